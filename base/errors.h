// The exception types every layer throws; what() is the exact user-facing text.
// No catching happens here: the window's guard and the CLI's main are the only catchers.
#pragma once

#include <stdexcept>
#include <string>

namespace base {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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
