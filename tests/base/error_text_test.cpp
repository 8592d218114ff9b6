/*
 * Checks the helpers that prepare text for the user: when a message gains a full stop, how a title
 * and a folder are cut from a path, how placeholders are filled, and which text an exception
 * yields. The table tests trace each row, so a failure names its input.
 */
#include "base/error_text.h"
#include "base/errors.h"
#include "base/messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <stdexcept>

#include "base/messages.h"

namespace {

TEST(ErrorBoxText, FullStopRule) {
  // A closing letter, digit or slash gains a full stop, while other closing marks and the empty
  // text stay as they are. The Cyrillic row ends in a UTF-8 byte above 127, which an ASCII-only
  // letter test would miss.
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"", ""},
      {"Stream read error", "Stream read error."},
      {"Cannot open file 1.bmp", "Cannot open file 1.bmp."},
      {"Unknown picture file extension (.jpg)", "Unknown picture file extension (.jpg)"},
      {"Wow!", "Wow!"},
      {"Done.", "Done."},
      {"ends in a digit 7", "ends in a digit 7."},
      {"ends in a comma,", "ends in a comma,"},
      {"ends in a slash/", "ends in a slash/."},
      {"слишком большая картинка", "слишком большая картинка."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(base::ErrorBoxText(c.message), c.shown);
  }
}

TEST(ApplicationTitle, FromExecutableName) {
  // Both slash kinds separate folders, and the name ends at its first dot: MyApp.v2.exe is cut to
  // MyApp, then shown as Myapp because letters after the first are lowered.
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"/usr/bin/povorot", "povorot"},
      {"/opt/POVOROT.EXE", "Povorot"},
      {"C:\\Tools\\MyApp.v2.exe", "Myapp"},
      {"relative/Prog", "Prog"},
      {"noslash", "noslash"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(base::ApplicationTitle(c.path), c.title);
  }
}

TEST(FolderOf, KeepsTheSeparator) {
  EXPECT_EQ(base::FolderOf("/usr/bin/povorot"), "/usr/bin/");
  EXPECT_EQ(base::FolderOf("/povorot"), "/");
  EXPECT_EQ(base::FolderOf("C:\\povorot.exe"), "C:\\");
  EXPECT_EQ(base::FolderOf("povorot"), "");
}

TEST(Messages, Placeholders) {
  EXPECT_EQ(base::FormatMessage(base::kCannotOpenFile, "/tmp/x.bmp"), "Cannot open file /tmp/x.bmp");
  EXPECT_EQ(base::FormatMessage(base::kUnknownExtension, ""), "Unknown picture file extension (.)");
  EXPECT_EQ(base::SystemErrorMessage(12), "System Error.  Code: 12.\r\nCannot allocate memory");
}

// Every way of running out of memory reads as the system's error 12.
TEST(MessageOf, OutOfMemoryIsTheSystemError) {
  const std::string system = base::SystemErrorMessage(ENOMEM);
  EXPECT_EQ(base::MessageOf(std::bad_alloc()), system);
  EXPECT_EQ(base::MessageOf(std::length_error("vector::reserve")), system);
  EXPECT_EQ(base::MessageOf(EReadError("Stream read error")), "Stream read error");
}

}  // namespace
