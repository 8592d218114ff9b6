#include "log/log_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>

#include "base/errors.h"
#include "test_support.h"

namespace {

using testing_support::ReadText;
using testing_support::ScopedEnv;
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
// What was there stays byte for byte; only a missing final line break is added.
TEST_F(LogFileTest, AppendsWithoutRewriting) {
  const struct {
    const char* name;
    bool exists;
    std::string before;
    std::string text;
    std::string after;
  } cases[] = {
      {"no file", false, "", "abc", "abc\r\n"},
      {"empty file", true, "", "n", "n\r\n"},
      {"no final line end", true, "a\nb", "c", "a\nb\r\nc\r\n"},
      {"CR CR LF", true, "x\r\r\ny\n", "z", "x\r\r\ny\nz\r\n"},
      {"ends with an empty line", true, "a\r\n\r\n", "b", "a\r\n\r\nb\r\n"},
      {"lone CR at the end", true, "a\r", "b", "a\rb\r\n"},
      {"a zero byte is kept", true, std::string("a\0b\n", 4), "c", std::string("a\0b\nc\r\n", 7)},
      {"line with a CR inside", false, "", "p\rq", "p\r\nq\r\n"},
      {"line with CR LF inside", true, "o\n", "p\r\nq", "o\np\r\nq\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(LogPath());
    if (c.exists) WriteFile(LogPath(), c.before);
    applog::AppendLogLine(c.text);
    EXPECT_EQ(ReadText(LogPath()), c.after);
  }
}

TEST_F(LogFileTest, OthersLinesStayAsWritten) {
  applog::AppendLogLine("one");
  {
    std::ofstream out(LogPath(), std::ios::binary | std::ios::app);
    out << "two\nthree";
  }
  applog::AppendLogLine("four");
  applog::AppendLogLine("five");
  EXPECT_EQ(ReadText(LogPath()), "one\r\ntwo\nthree\r\nfour\r\nfive\r\n");
}

TEST_F(LogFileTest, FileReplacedByAnotherIsAppendedTo) {
  applog::AppendLogLine("mine");
  std::filesystem::remove(LogPath());
  WriteFile(LogPath(), "theirs\n");
  applog::AppendLogLine("next");
  EXPECT_EQ(ReadText(LogPath()), "theirs\nnext\r\n");
}

// Runs `body` in a child process; true when it ended with exit code 0.
template <typename Body>
bool InChild(Body body) {
  const pid_t child = ::fork();
  if (child == 0) {
    int code = 1;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writers in several processes, ours in batches and another program's bare LF
// lines (without a lock): every line arrives whole, none is lost.
TEST_F(LogFileTest, ConcurrentWritersLoseNothing) {
  constexpr int kWriters = 3, kBatches = 200, kLines = 20;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t child = ::fork();
    if (child == 0) {
      for (int b = 0; b < kBatches; ++b) {
        applog::LogBatch batch(LogPath());
        for (int l = 0; l < kLines; ++l) batch.AddLine("w" + std::to_string(w) + " b" + std::to_string(b) + " l" + std::to_string(l));
        batch.Flush();
      }
      ::_exit(0);
    }
    children.push_back(child);
  }
  {
    const int fd = ::open(LogPath().c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
    for (int i = 0; i < 2000; ++i) {
      const std::string line = "other " + std::to_string(i) + "\n";
      ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    ::close(fd);
  }
  for (pid_t child : children) ::waitpid(child, nullptr, 0);

  const std::string text = ReadText(LogPath());
  size_t ours = 0, others = 0;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(start, end - start);
    if (line.rfind("other ", 0) == 0) {
      ++others;
    } else if (line == "\r") {
      // The unlocked writer was caught half-way through a line, so ours began
      // on a line of its own.
    } else {
      ASSERT_TRUE(line.size() > 2 && line[0] == 'w' && line.back() == '\r') << "split line at " << start << ": " << testing::PrintToString(text.substr(start > 60 ? start - 60 : 0, 120));
      ++ours;
    }
    start = end + 1;
  }
  EXPECT_EQ(ours, size_t{kWriters * kBatches * kLines});
  EXPECT_EQ(others, 2000u);
}

// A log behind a symbolic link, with another program's LF lines, on a disk that
// fills up (a file-size limit here): the error is reported and every earlier
// byte is still there.
TEST_F(LogFileTest, FullDiskLosesNoEarlierLine) {
  std::string before;
  for (int i = 0; i < 1000; ++i) before += "earlier line " + std::to_string(i) + "\n";
  WriteFile(dir_ / "real.dat", before);
  std::filesystem::create_symlink(dir_ / "real.dat", LogPath());
  const bool reported = InChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(before.size() + 100), static_cast<rlim_t>(before.size() + 100)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    applog::LogBatch batch(LogPath());
    for (int i = 0; i < 100; ++i) batch.AddLine("new line " + std::to_string(i));
    try {
      batch.Flush();
    } catch (const EWriteError&) {
      return 0;
    }
    return 1;
  });
  EXPECT_TRUE(reported);
  EXPECT_EQ(ReadText(dir_ / "real.dat"), before);
  EXPECT_TRUE(std::filesystem::is_symlink(LogPath()));
}

// Killed in the middle of an append: what was there before is all still there.
TEST_F(LogFileTest, KilledWriterLeavesEarlierLines) {
  std::string before;
  for (int i = 0; i < 1000; ++i) before += "earlier " + std::to_string(i) + "\n";
  WriteFile(LogPath(), before);
  const pid_t child = ::fork();
  if (child == 0) {
    for (;;) {
      applog::LogBatch batch(LogPath());
      for (int i = 0; i < 100000; ++i) batch.AddLine("a long enough line of the trace");
      batch.Flush();
    }
  }
  // Killed as soon as its appends have begun.
  for (int i = 0; i < 2000 && std::filesystem::file_size(LogPath()) == before.size(); ++i) ::usleep(5000);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  const std::string after = ReadText(LogPath());
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_GT(after.size(), before.size());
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

// Sets an environment variable for one test, putting back what was there.
std::string PasswordHome() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// Beside the program when its folder can take the log; else in the user's
// state folder, made as needed; never in an installed program's folder.
TEST_F(LogFileTest, WhereTheLogGoes) {
  const std::string dir = dir_.path();
  const struct {
    std::string program_dir;
    const char* state_home;  // nullptr: unset
    const char* home;
    std::string expected;
  } cases[] = {
      {dir + "/", nullptr, nullptr, dir + "/log.dat"},
      {dir + "/not-there/", "STATE", "HOME", dir + "/state/povorot/log.dat"},
      {"/usr/bin/", "STATE", "HOME", dir + "/state/povorot/log.dat"},
      {dir + "/not-there/", nullptr, "HOME", dir + "/home/.local/state/povorot/log.dat"},
      {dir + "/not-there/", "relative/state", "HOME", dir + "/home/.local/state/povorot/log.dat"},
      {"/usr/bin/", nullptr, nullptr, PasswordHome() + "/.local/state/povorot/log.dat"},
      {"/usr/bin/", nullptr, "relative/home", PasswordHome() + "/.local/state/povorot/log.dat"},
  };
  const auto value = [&](const char* v) -> std::string {
    if (v == nullptr) return {};
    if (std::string(v) == "STATE") return dir + "/state";
    if (std::string(v) == "HOME") return dir + "/home";
    return v;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program_dir + " " + (c.state_home ? c.state_home : "-") + " " + (c.home ? c.home : "-"));
    ProgramDir = c.program_dir;
    const std::string state_home = value(c.state_home), home = value(c.home);
    ScopedEnv state("XDG_STATE_HOME", c.state_home ? state_home.c_str() : nullptr);
    ScopedEnv home_env("HOME", c.home ? home.c_str() : nullptr);
    EXPECT_EQ(applog::LogFileName(), c.expected);
  }
  ProgramDir = dir + "/not-there/";
  ScopedEnv state("XDG_STATE_HOME", (dir + "/state").c_str());
  applog::AppendLogLine("x");
  EXPECT_EQ(ReadText(dir + "/state/povorot/log.dat"), "x\r\n");
}

// A log that would block its writers is refused at once; a device that takes
// everything is fine.
TEST_F(LogFileTest, OnlyFilesAndCharacterDevices) {
  ::mkfifo(LogPath().c_str(), 0600);
  try {
    applog::AppendLogLine("x");
    FAIL() << "a pipe was taken as the log";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + LogPath());
  }
  EXPECT_NO_THROW(applog::AppendLogBlock("/dev/null", "x\r\n", true));
}

TEST_F(LogFileTest, MissingFolderCannotBeCreated) {
  ProgramDir = dir_ / "missing/";
  ScopedEnv state("XDG_STATE_HOME", "/proc/no-such-folder");
  EXPECT_THROW(applog::AppendLogLine("x"), EFCreateError);
}

// Permissions hold for users, not root: these append as another user under root.
std::string AppendAsAnotherUser() {
  return testing_support::InChild(true, 0, [] {
    return testing_support::Outcome([] {
      applog::AppendLogLine("x");
      return std::string("appended");
    });
  });
}

TEST_F(LogFileTest, ReadOnlyFileKeepsItsContent) {
  WriteFile(LogPath(), "kept\r\n");
  ::chmod(dir_.path().c_str(), 0777);  // the folder takes the log; the file refuses it
  ::chmod(LogPath().c_str(), 0444);
  if (::geteuid() == 0 && ::chown(LogPath().c_str(), testing_support::kOtherUser, testing_support::kOtherUser) != 0)
    FAIL() << "chown";
  const std::string outcome = AppendAsAnotherUser();
  EXPECT_EQ(outcome, "Cannot create file " + LogPath());
  EXPECT_EQ(ReadText(LogPath()), "kept\r\n");
}

TEST_F(LogFileTest, WriteOnlyFileIsAppendedTo) {
  WriteFile(LogPath(), "a\n");
  ::chmod(dir_.path().c_str(), 0755);
  ::chmod(LogPath().c_str(), 0200);
  if (::geteuid() == 0 && ::chown(LogPath().c_str(), testing_support::kOtherUser, testing_support::kOtherUser) != 0)
    FAIL() << "chown";
  const std::string outcome = AppendAsAnotherUser();
  EXPECT_EQ(outcome, "appended");
  ::chmod(LogPath().c_str(), 0600);
  EXPECT_EQ(ReadText(LogPath()), "a\nx\r\n");
}

TEST_F(LogFileTest, FullDeviceKeepsEarlierLines) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP();
  // /dev/full accepts opening for writing and fails every write.
  applog::LogBatch batch("/dev/full");
  batch.AddLine("x");
  try {
    batch.Flush();
    FAIL() << "no error";
  } catch (const EWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Stream write error");
    EXPECT_EQ(e.File(), "/dev/full") << "a failed append must say it was the log";
  }
  EXPECT_TRUE(batch.Empty());
}

TEST(NormaliseLineEnds, Table) {
  EXPECT_EQ(applog::NormaliseLineEnds(""), "");
  EXPECT_EQ(applog::NormaliseLineEnds("a"), "a\r\n");
  EXPECT_EQ(applog::NormaliseLineEnds("\n\n"), "\r\n\r\n");
  EXPECT_EQ(applog::NormaliseLineEnds("a\r\nb\r\n"), "a\r\nb\r\n");
}

}  // namespace

// The limit in bytes, with binary multiples; anything else is the default.
TEST(LogLimit, Table) {
  const struct {
    const char* text;
    std::uint64_t bytes;
  } cases[] = {
      {nullptr, 1ull << 30}, {"1000", 1000}, {"64K", 64 << 10}, {"64k", 64 << 10}, {"2M", 2 << 20},
      {"3G", 3ull << 30},    {"", 1ull << 30}, {"-5", 1ull << 30}, {"12X", 1ull << 30}, {"99999999999999999999", 1ull << 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "unset" : c.text);
    ScopedEnv limit("POVOROT_LOG_LIMIT", c.text);
    EXPECT_EQ(applog::LogLimit(), c.bytes);
  }
}

// A log that the coming bytes would take past the limit becomes log.dat.1,
// replacing an older one, whole; otherwise nothing changes.
TEST_F(LogFileTest, RoomIsMadeByStartingANewLog) {
  const std::string log = LogPath(), older = log + ".1";
  WriteFile(older, "an older generation\r\n");
  applog::MakeRoomInLog(log, 500, 1000);  // no log yet
  EXPECT_FALSE(std::filesystem::exists(log));
  WriteFile(log, std::string(900, 'x') + "\r\n");
  applog::MakeRoomInLog(log, 98, 1000);  // 902 + 98 fits
  EXPECT_EQ(std::filesystem::file_size(log), 902u);
  applog::MakeRoomInLog(log, 99, 1000);
  EXPECT_FALSE(std::filesystem::exists(log));
  EXPECT_EQ(ReadText(older), std::string(900, 'x') + "\r\n");
  applog::AppendLogLine("first of the new");
  EXPECT_EQ(ReadText(log), "first of the new\r\n");
  // A trace larger than the limit itself still begins a log of its own.
  applog::MakeRoomInLog(log, 5000, 1000);
  EXPECT_EQ(ReadText(older), "first of the new\r\n");
}
