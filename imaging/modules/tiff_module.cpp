// The TIFF module: libtiff behind the format table.
#include "imaging/codec_modules.h"
#include "imaging/codecs/tiff_codec.h"

namespace {
const imaging::CodecEntry kEntries[] = {{"TIFF", imaging::codecs::ReadTiff, imaging::codecs::WriteTiff,
                                          imaging::codecs::ProbeTiff}};
}  // namespace

POVOROT_CODEC_MODULE(kEntries)
