// The GIF module: giflib and libimagequant behind the format table.
#include "imaging/codec_modules.h"
#include "imaging/codecs/gif_codec.h"

namespace {
const imaging::CodecEntry kEntries[] = {{"GIF", imaging::codecs::ReadGif, imaging::codecs::WriteGif,
                                          imaging::codecs::ProbeGif}};
}  // namespace

POVOROT_CODEC_MODULE(kEntries)
