// JPEG XL through libjxl: the first frame with its orientation applied, alpha,
// deeper samples reduced to 8 bits; EXIF, profile and XMP kept both ways.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/codecs/byte_sink.h"
#include "imaging/codecs/encoding.h"
#include "imaging/codecs/probe.h"
#include "imaging/raster.h"

#include "imaging/codecs/signatures.h"

namespace imaging::codecs {

// Throws EInvalidGraphic "JPEG XL image is not valid" for what libjxl refuses,
// "The picture is W x H pixels; ..." past `max_pixel_bytes` (from the
// headers, before decoding).
Bitmap ReadJxl(const std::uint8_t* data, size_t size, std::uint64_t max_pixel_bytes = kMaxPixelBytes);

// Lossless unless the picture came from a lossy file, which is written at
// distance 1.0, visually lossless.
// What the headers say, without decoding. Throws as ReadJxl does.
Probe ProbeJxl(const std::uint8_t* data, size_t size);

void WriteJxl(const Bitmap& bitmap, const Encoding& encoding, ByteSink& sink);

}  // namespace imaging::codecs
