// TIFF through libtiff: strips and tiles, 1 to 16 bits, grey, RGB, palette,
// CMYK and alpha, any compression libtiff reads; the first page. Written with
// Deflate, alpha where the picture has it, its profile, XMP and resolution.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/codecs/byte_sink.h"
#include "imaging/codecs/encoding.h"
#include "imaging/codecs/probe.h"
#include "imaging/raster.h"

#include "imaging/codecs/signatures.h"

namespace imaging::codecs {

// The first page, its file_pages the file's count. Throws EInvalidGraphic
// "TIFF image is not valid" for what libtiff refuses, "The picture is W x H
// pixels; ..." past `max_pixel_bytes` (from the headers, before decoding).
Bitmap ReadTiff(const std::uint8_t* data, size_t size, std::uint64_t max_pixel_bytes = kMaxPixelBytes);

// What the headers say, without decoding. Throws as ReadTiff does.
Probe ProbeTiff(const std::uint8_t* data, size_t size);

void WriteTiff(const Bitmap& bitmap, const Encoding& encoding, ByteSink& sink);

}  // namespace imaging::codecs
