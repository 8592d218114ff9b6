// The GIF module: giflib and libimagequant behind the format table.
#include "imaging/codec_modules.h"
#include "imaging/codecs/gif_codec.h"

namespace {
const imaging::CodecEntry kEntries[] = {{"GIF", imaging::codecs::ReadGif, imaging::codecs::WriteGif}};
}  // namespace

POVOROT_EXPORT const imaging::CodecModule* povorot_codec_module() {
  static constexpr imaging::CodecModule kModule = imaging::ModuleOf(kEntries);
  return &kModule;
}
