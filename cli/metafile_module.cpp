/*
 * Returns a renderer that hands a metafile's bytes to a function found in a separately loaded
 * module and lets it paint straight into the rows of a new bitmap. The lookup happens inside the
 * returned lambda, so making the renderer loads nothing, and a picture over the pixel cap is
 * refused before the module is touched.
 */
#include "cli/metafile_module.h"

#include <cerrno>
#include <cstring>

#include "base/errors.h"
#include "base/messages.h"
#include "imaging/modules.h"
#include "metafile/render_module.h"

namespace cli {
namespace {

// The entry point, or null with `error` set when it cannot be had.
PovorotRenderMetafile LoadEntry(std::string& error) {
  return reinterpret_cast<PovorotRenderMetafile>(imaging::ModuleSymbol(POVOROT_METAFILE_MODULE, POVOROT_RENDER_SYMBOL, error));
}

}  // namespace

imaging::MetafileRenderer ModuleMetafileRenderer() {
  return [](const imaging::Metafile& m) {
    if (!imaging::FitsPixelCap(m.width, m.height, 32)) base::ThrowOutOfMemory();
    std::string error;
    const PovorotRenderMetafile render = LoadEntry(error);
    if (render == nullptr)
      throw EInvalidOperation(base::FormatMessage(base::kNoMetafileModule, error));
    const std::vector<std::uint8_t>& file = *m.file;
    return imaging::Bitmap::FromDrawing(m.width, m.height, [&](std::uint8_t* rows, size_t stride) {
      const int kind = (m.enhanced ? POVOROT_METAFILE_ENHANCED : 0) | (m.emf_plus ? POVOROT_METAFILE_EMF_PLUS : 0);
      const int result = render(file.data(), file.size(), kind, m.width, m.height, rows, stride);
      // The module reports failure as a system error number, zero meaning that the rows are drawn.
      if (result != 0) throw EOSError(base::SystemErrorMessage(result));
    });
  };
}

}  // namespace cli
