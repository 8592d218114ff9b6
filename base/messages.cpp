/*
 * Builds message texts by replacing placeholders in fixed patterns, and throws the common failures
 * as their own exception types.
 */
#include "base/messages.h"

#include <cerrno>
#include <cstring>

#include "base/errors.h"

namespace base {

std::string FormatMessage(std::string_view pattern, std::string_view arg) {
  std::string out(pattern);
  // A pattern without "%s" comes back unchanged.
  if (const auto pos = out.find("%s"); pos != std::string::npos) out.replace(pos, 2, arg);
  return out;
}

std::string SystemErrorMessage(int error_number) {
  std::string out(kSystemError);
  // The number goes in first, so the system's own text, filled in last, is never searched for a
  // placeholder.
  out.replace(out.find("%d"), 2, std::to_string(error_number));
  return FormatMessage(out, std::strerror(error_number));
}

void ThrowOutOfMemory() { throw EOSError(SystemErrorMessage(ENOMEM)); }

void ThrowCannotCreate(const std::string& name) { throw EFCreateError(FormatMessage(kCannotCreateFile, name)); }

void ThrowWriteFailed(const std::string& file) {
  EWriteError error{std::string(kStreamWriteError)};
  error.SetFile(file);
  throw error;
}

}  // namespace base
