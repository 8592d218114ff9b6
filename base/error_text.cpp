/*
 * Turns exceptions and paths into display text by plain string rules, telling exception kinds
 * apart by their dynamic type.
 */
#include "base/error_text.h"

#include <cerrno>
#include <new>
#include <stdexcept>

#include "base/errors.h"
#include "base/messages.h"

namespace base {

std::string MessageOf(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr || dynamic_cast<const std::length_error*>(&e) != nullptr)
    return SystemErrorMessage(ENOMEM);
  return e.what();
}

std::string FileOf(const std::exception& e) {
  const auto* error = dynamic_cast<const Error*>(&e);
  return error != nullptr ? error->File() : std::string();
}

std::string ErrorBoxText(std::string_view message) {
  std::string out(message);
  // Compared unsigned, so a UTF-8 byte of 0x80 or more counts as above '.': "failed" gains a stop,
  // while "failed!" and "(40)" stay as they are.
  if (!out.empty() && static_cast<unsigned char>(out.back()) > static_cast<unsigned char>('.'))
    out += '.';
  return out;
}

std::string ApplicationTitle(std::string_view executable_path) {
  std::string_view name = executable_path;
  if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  // The folder is gone by now, so its dots do not count: "/opt/v1.2/MyTool.bin.x" leaves "MyTool",
  // which the loop below turns into "Mytool".
  if (const auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  std::string title(name);
  for (size_t i = 1; i < title.size(); ++i)
    if (title[i] >= 'A' && title[i] <= 'Z') title[i] = static_cast<char>(title[i] - 'A' + 'a');
  return title;
}

std::string FolderOf(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash + 1));
}

}  // namespace base
