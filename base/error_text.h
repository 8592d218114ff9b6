// Rules for how errors and titles read in message boxes, shared by the window
// and the command-line tool so both show the same text.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace base {

// The text an exception stands for: running out of memory (std::bad_alloc, or a
// container asked for more than it can hold) reads as the system's error 12,
// like every other out-of-memory path; anything else is its what().
std::string MessageOf(const std::exception& e);

// The file an error concerns beyond its text (base::Error::File()), else empty.
std::string FileOf(const std::exception& e);

// The message as the error box shows it: a full stop is appended when the message
// is not empty and its last character's code is above that of ".".
std::string ErrorBoxText(std::string_view message);

// The application title from the executable's path: the file name without its
// folder and without everything from its first dot on; the first character as it
// is, every later ASCII letter in lower case.
std::string ApplicationTitle(std::string_view executable_path);

// The folder of an executable path up to and including its last "/" (or "\"),
// empty when there is none.
std::string FolderOf(std::string_view path);

}  // namespace base
