// WebP through libwebp: lossy, lossless, alpha, the first frame of an
// animation; EXIF, profile and XMP kept both ways.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/codecs/byte_sink.h"
#include "imaging/codecs/encoding.h"
#include "imaging/codecs/probe.h"
#include "imaging/raster.h"

#include "imaging/codecs/signatures.h"

namespace imaging::codecs {

// The largest side a WebP file holds.
inline constexpr int kMaxWebpSide = 16383;

// Throws EInvalidGraphic "WebP image is not valid" for what libwebp refuses,
// "The picture is W x H pixels; ..." past `max_pixel_bytes` (from the
// headers, before decoding).
Bitmap ReadWebp(const std::uint8_t* data, size_t size, std::uint64_t max_pixel_bytes = kMaxPixelBytes);

// Lossless when the picture has alpha or came from a lossless file, else at
// quality 90. Throws EInvalidOperation past kMaxWebpSide.
// What the headers say, without decoding. Throws as ReadWebp does.
Probe ProbeWebp(const std::uint8_t* data, size_t size);

void WriteWebp(const Bitmap& bitmap, const Encoding& encoding, ByteSink& sink);

}  // namespace imaging::codecs
