// The TIFF module: libtiff behind the format table.
#include "imaging/codec_modules.h"
#include "imaging/codecs/tiff_codec.h"

namespace {
const imaging::CodecEntry kEntries[] = {{"TIFF", imaging::codecs::ReadTiff, imaging::codecs::WriteTiff}};
}  // namespace

POVOROT_EXPORT const imaging::CodecModule* povorot_codec_module() {
  static constexpr imaging::CodecModule kModule = imaging::ModuleOf(kEntries);
  return &kModule;
}
