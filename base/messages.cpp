#include "base/messages.h"

#include <cstring>

namespace base {

std::string FormatMessage(std::string_view pattern, std::string_view arg) {
  std::string out(pattern);
  if (const auto pos = out.find("%s"); pos != std::string::npos) out.replace(pos, 2, arg);
  return out;
}

std::string SystemErrorMessage(int error_number) {
  std::string out(kSystemError);
  out.replace(out.find("%d"), 2, std::to_string(error_number));
  return FormatMessage(out, std::strerror(error_number));
}

}  // namespace base
