#include "cli/metafile_module.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>

#include "base/errors.h"
#include "base/messages.h"
#include "metafile/render_module.h"

namespace cli {
namespace {

// The entry point, loaded once for the process; null with `error` set when it
// cannot be.
PovorotRenderMetafile LoadEntry(const std::string& executable_folder, std::string& error) {
  static PovorotRenderMetafile entry = nullptr;
  if (entry != nullptr) return entry;
  // Beside the tool (a build or a portable copy), then where an install put it
  // relative to the tool (wherever the install was moved), then where it was meant to go.
  for (const std::string& folder : {executable_folder, executable_folder + "../" POVOROT_MODULE_RELDIR "/",
                                    std::string(POVOROT_MODULE_DIR) + "/"}) {
    const std::string path = folder + POVOROT_METAFILE_MODULE;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      if (error.empty()) error = ::dlerror();
      continue;
    }
    entry = reinterpret_cast<PovorotRenderMetafile>(::dlsym(module, POVOROT_RENDER_SYMBOL));
    if (entry != nullptr) return entry;
    error = path + ": no " POVOROT_RENDER_SYMBOL;
  }
  return nullptr;
}

}  // namespace

imaging::MetafileRenderer ModuleMetafileRenderer(std::string executable_folder) {
  return [folder = std::move(executable_folder)](const imaging::Metafile& m) {
    if (!imaging::FitsPixelCap(m.width, m.height, 32)) base::ThrowOutOfMemory();
    std::string error;
    const PovorotRenderMetafile render = LoadEntry(folder, error);
    if (render == nullptr)
      throw EInvalidOperation(base::FormatMessage(base::kNoMetafileModule, error));
    const std::vector<std::uint8_t>& file = *m.file;
    return imaging::Bitmap::FromDrawing(m.width, m.height, [&](std::uint8_t* rows, size_t stride) {
      const int result = render(file.data(), file.size(), m.enhanced ? 1 : 0, m.width, m.height, rows, stride);
      if (result != 0) throw EOSError(base::SystemErrorMessage(result));
    });
  };
}

}  // namespace cli
