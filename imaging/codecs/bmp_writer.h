// Writes a Bitmap as a BMP file in its own pixel format.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/codecs/byte_sink.h"
#include "imaging/codecs/encoding.h"
#include "imaging/raster.h"

namespace imaging::codecs {

// An unchanged bitmap read from a run-length file gives back that file's bytes;
// the empty bitmap gives no bytes; otherwise a bottom-up file with a 40-byte
// header, the colour table of indexed formats, and masks where they are not the
// format's defaults. The rows go out one at a time.
void WriteBmp(const Bitmap& bitmap, const Encoding& encoding, ByteSink& sink);
std::vector<std::uint8_t> WriteBmp(const Bitmap& bitmap);

}  // namespace imaging::codecs
