#include "log/log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/errors.h"
#include "test_support.h"

namespace {

using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteFile;

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ProgramDir = dir_.path() + "/"; }
  void TearDown() override { ProgramDir.clear(); }
  std::string LogPath() const { return dir_ / "log.dat"; }

  TempDir dir_;
};

// Each row: the file before (or none), the appended text, the bytes after.
TEST_F(LogFileTest, SplitsAndRewritesLineEnds) {
  const struct {
    const char* name;
    bool exists;
    std::string before;
    std::string text;
    std::string after;
  } cases[] = {
      {"no file", false, "", "abc", "abc\r\n"},
      {"empty file", true, "", "n", "n\r\n"},
      {"no final line end", true, "a\nb", "c", "a\r\nb\r\nc\r\n"},
      {"CR CR LF", true, "x\r\r\ny", "z", "x\r\n\r\ny\r\nz\r\n"},
      {"ends with an empty line", true, "a\r\n\r\n", "b", "a\r\n\r\nb\r\n"},
      {"LF CR is two line ends", true, "a\n\rb", "c", "a\r\n\r\nb\r\nc\r\n"},
      {"lone CR at the end", true, "a\r", "b", "a\r\nb\r\n"},
      {"a zero byte is kept", true, std::string("a\0b\n", 4), "c", std::string("a\0b\r\nc\r\n", 8)},
      {"line with a CR inside", false, "", "p\rq", "p\rq\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(LogPath());
    if (c.exists) WriteFile(LogPath(), c.before);
    applog::AppendLogLine(c.text);
    EXPECT_EQ(ReadText(LogPath()), c.after);
  }
}

TEST_F(LogFileTest, InnerLineEndsBecomeLinesAtTheNextAppend) {
  applog::AppendLogLine("p\rq");
  applog::AppendLogLine("r");
  EXPECT_EQ(ReadText(LogPath()), "p\r\nq\r\nr\r\n");
}

TEST_F(LogFileTest, NoticesChangesMadeByOthersBetweenAppends) {
  applog::AppendLogLine("one");
  // Another program appends a bare LF line; same size would hide nothing else.
  {
    std::ofstream out(LogPath(), std::ios::binary | std::ios::app);
    out << "two\nthree";
  }
  applog::AppendLogLine("four");
  EXPECT_EQ(ReadText(LogPath()), "one\r\ntwo\r\nthree\r\nfour\r\n");
  applog::AppendLogLine("five");
  EXPECT_EQ(ReadText(LogPath()), "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n");
}

TEST_F(LogFileTest, FileReplacedByAnotherIsReadAgain) {
  applog::AppendLogLine("mine");
  std::filesystem::remove(LogPath());
  WriteFile(LogPath(), "theirs\n");
  applog::AppendLogLine("next");
  EXPECT_EQ(ReadText(LogPath()), "theirs\r\nnext\r\n");
}

TEST_F(LogFileTest, BatchWritesWhatSeparateAppendsWould) {
  WriteFile(LogPath(), "old\n");
  applog::LogBatch batch(LogPath());
  batch.AddLine("a\rb");
  batch.AddLine("c");
  batch.AddLine("d\ne");
  batch.Flush();
  const std::string batched = ReadText(LogPath());

  WriteFile(LogPath(), "old\n");
  for (const char* line : {"a\rb", "c", "d\ne"}) applog::AppendLogLine(line);
  EXPECT_EQ(batched, ReadText(LogPath()));
}

TEST_F(LogFileTest, FolderNamedLikeTheLogCannotBeCreated) {
  std::filesystem::create_directory(LogPath());
  try {
    applog::AppendLogLine("x");
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + LogPath());
  }
}

TEST_F(LogFileTest, MissingFolderCannotBeCreated) {
  ProgramDir = dir_ / "missing/";
  EXPECT_THROW(applog::AppendLogLine("x"), EFCreateError);
}

TEST_F(LogFileTest, ReadOnlyFileKeepsItsContent) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes to read-only files";
  WriteFile(LogPath(), "kept\r\n");
  ::chmod(LogPath().c_str(), 0444);
  try {
    applog::AppendLogLine("x");
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + LogPath());
  }
  EXPECT_EQ(ReadText(LogPath()), "kept\r\n");
}

TEST_F(LogFileTest, UnreadableFileCannotBeOpened) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads unreadable files";
  WriteFile(LogPath(), "a\n");
  ::chmod(LogPath().c_str(), 0200);
  EXPECT_THROW(applog::AppendLogLine("x"), EFOpenError);
}

TEST_F(LogFileTest, FullDeviceKeepsEarlierLines) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP();
  // /dev/full accepts opening for writing and fails every write.
  applog::LogBatch batch("/dev/full");
  batch.AddLine("x");
  EXPECT_THROW(batch.Flush(), EWriteError);
  EXPECT_TRUE(batch.Empty());
}

TEST(NormaliseLineEnds, Table) {
  EXPECT_EQ(applog::NormaliseLineEnds(""), "");
  EXPECT_EQ(applog::NormaliseLineEnds("a"), "a\r\n");
  EXPECT_EQ(applog::NormaliseLineEnds("\n\n"), "\r\n\r\n");
  EXPECT_EQ(applog::NormaliseLineEnds("a\r\nb\r\n"), "a\r\nb\r\n");
}

}  // namespace
