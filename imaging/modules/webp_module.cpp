// The WebP module: libwebp behind the format table.
#include "imaging/codec_modules.h"
#include "imaging/codecs/webp_codec.h"

namespace {
const imaging::CodecEntry kEntries[] = {{"WebP", imaging::codecs::ReadWebp, imaging::codecs::WriteWebp,
                                          imaging::codecs::ProbeWebp}};
}  // namespace

POVOROT_CODEC_MODULE(kEntries)
