// The exception types every layer throws; what() is the exact user-facing text.
// No catching happens here: the window's guard and the CLI's main are the only catchers.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace base {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;

  // The file a failure concerns where the text does not name it: a failed
  // append to the log must not read like a failed save.
  const std::string& File() const { return file_; }
  void SetFile(std::string file) { file_ = std::move(file); }

 private:
  std::string file_;
};

}  // namespace base

// Global, with the names the program has always reported them by.
class EConvertError : public base::Error { using Error::Error; };
class EFOpenError : public base::Error { using Error::Error; };
class EFCreateError : public base::Error { using Error::Error; };
class EWriteError : public base::Error { using Error::Error; };
class EReadError : public base::Error { using Error::Error; };
class EInvalidGraphic : public base::Error { using Error::Error; };
class EInvalidOperation : public base::Error { using Error::Error; };
class EOSError : public base::Error { using Error::Error; };
