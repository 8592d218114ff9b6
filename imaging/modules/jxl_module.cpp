// The JPEG XL module: libjxl behind the format table.
#include "imaging/codec_modules.h"
#include "imaging/codecs/jxl_codec.h"

namespace {
const imaging::CodecEntry kEntries[] = {{"JPEG XL", imaging::codecs::ReadJxl, imaging::codecs::WriteJxl,
                                          imaging::codecs::ProbeJxl}};
}  // namespace

POVOROT_CODEC_MODULE(kEntries)
