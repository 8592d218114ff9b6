#include "imaging/file_writing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "base/errors.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteFile;

using testing_support::kOtherUser;

const std::string kOld = "the old picture";
const std::string kNew = std::string(200, 'n');

imaging::ContentWriter Writes(const std::string& text) {
  return [text](imaging::codecs::ByteSink& sink) {
    sink.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
}

std::string Outcome(const std::string& name, const imaging::ContentWriter& write) {
  return testing_support::Outcome([&] {
    imaging::WriteFileSafely(name, write);
    return std::string("ok");
  });
}

// The save's outcome in a child process: as another user where the case needs
// one (root can only be refused as someone else), under a file-size limit as a
// full disk would be.
std::string SaveInChild(const std::string& name, bool other_user, rlim_t size_limit) {
  return testing_support::InChild(other_user, size_limit, [&] { return Outcome(name, Writes(kNew)); });
}

// A file and its folder that the other user may write but not replace.
void GiveToOtherUser(const std::string& path) {
  if (::geteuid() == 0 && ::chown(path.c_str(), kOtherUser, kOtherUser) != 0) ADD_FAILURE() << "chown " << path;
}

// A file the other user may write, in a folder that takes no new file.
std::string InLockedFolder(const TempDir& d) {
  fs::create_directory(d / "locked");
  WriteFile(d / "locked/x.bmp", kOld);
  GiveToOtherUser(d / "locked/x.bmp");
  ::chmod((d / "locked").c_str(), 0555);
  return d / "locked/x.bmp";
}

// Every kind of target a save may meet, and what must be there afterwards.
TEST(WriteFileSafely, TargetKinds) {
  const bool root = ::geteuid() == 0;
  const struct Case {
    const char* what;
    std::function<std::string(const TempDir&)> make;  // gives the name saved to
    bool other_user;
    rlim_t size_limit;
    const char* outcome;  // "ok" or the start of the error
    std::string after;    // the target's content afterwards, followed through links
    bool needs_root;
  } cases[] = {
      {"a new file", [](const TempDir& d) { return d / "new.bmp"; }, false, 0, "ok", kNew, false},
      {"an existing file",
       [](const TempDir& d) {
         WriteFile(d / "old.bmp", kOld);
         return d / "old.bmp";
       },
       false, 0, "ok", kNew, false},
      {"a read-only file in a writable folder",
       [](const TempDir& d) {
         WriteFile(d / "ro.bmp", kOld);
         ::chmod((d / "ro.bmp").c_str(), 0444);
         GiveToOtherUser(d / "ro.bmp");
         ::chmod(d.path().c_str(), 0777);
         return d / "ro.bmp";
       },
       true, 0, "Cannot create file", kOld, false},
      {"a writable file in a folder that takes no new file",
       InLockedFolder,
       true, 0, "ok", kNew, false},
      {"the same, with no room for the new bytes",
       InLockedFolder,
       true, 64, "Stream write error", kOld, false},
      {"another user's writable file in a sticky folder",
       [](const TempDir& d) {
         fs::create_directory(d / "sticky");
         ::chmod((d / "sticky").c_str(), 01777);
         WriteFile(d / "sticky/shared.bmp", kOld);
         ::chmod((d / "sticky/shared.bmp").c_str(), 0666);
         return d / "sticky/shared.bmp";
       },
       true, 0, "ok", kNew, true},
      {"a pipe nobody reads",
       [](const TempDir& d) {
         ::mkfifo((d / "pipe.bmp").c_str(), 0666);
         return d / "pipe.bmp";
       },
       false, 0, "Cannot create file", "", false},
      {"a name of the longest length",
       [](const TempDir& d) { return d / (std::string(251, 'a') + ".bmp"); }, false, 0, "ok", kNew, false},
      {"a dangling symbolic link",
       [](const TempDir& d) {
         fs::create_symlink("made.bmp", d / "link.bmp");
         return d / "link.bmp";
       },
       false, 0, "ok", kNew, false},
      {"a folder", [](const TempDir& d) { fs::create_directory(d / "dir.bmp"); return d / "dir.bmp"; }, false, 0,
       "Cannot create file", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !root) {
      std::cout << "skipped as a user: " << c.what << " needs a file of another user\n";
      continue;
    }
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::string name = c.make(dir);
    struct stat before {};
    const bool existed = ::lstat(name.c_str(), &before) == 0;
    const std::string outcome = SaveInChild(name, c.other_user, c.size_limit);
    EXPECT_EQ(outcome.substr(0, std::string(c.outcome).size()), c.outcome) << outcome;
    if (!c.after.empty()) {
      EXPECT_EQ(ReadText(name), c.after);
    }
    struct stat after {};
    if (existed && ::lstat(name.c_str(), &after) == 0) {
      EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << "the target changed kind";
    }
    std::error_code ignored;
    fs::permissions(dir / "locked", fs::perms::owner_all, ignored);
  }
}

// While the content is being written, no second name is in the folder, so a
// killed save leaves nothing behind.
TEST(WriteFileSafely, NothingNamedWhileWriting) {
  TempDir dir;
  {
    const int probe = ::open(dir.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0) GTEST_SKIP() << "this filesystem has no unnamed files";
    ::close(probe);
  }
  WriteFile(dir / "old.bmp", kOld);
  for (const std::string name : {"old.bmp", "new.bmp"}) {
    SCOPED_TRACE(name);
    size_t entries_while_writing = 0;
    imaging::WriteFileSafely(dir / name, [&](imaging::codecs::ByteSink& sink) {
      Writes(kNew)(sink);
      entries_while_writing = static_cast<size_t>(std::distance(fs::directory_iterator(dir.path()), {}));
    });
    EXPECT_EQ(entries_while_writing, 1u);
    EXPECT_EQ(ReadText(dir / name), kNew);
  }
}

// A writer's own error leaves the old file and no other.
TEST(WriteFileSafely, WritersErrorKeepsTheOldFile) {
  TempDir dir;
  WriteFile(dir / "old.bmp", kOld);
  const std::string outcome = Outcome(dir / "old.bmp", [](imaging::codecs::ByteSink& sink) {
    Writes("partial")(sink);
    throw EInvalidOperation("refused half-way");
  });
  EXPECT_EQ(outcome, "refused half-way");
  EXPECT_EQ(ReadText(dir / "old.bmp"), kOld);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
