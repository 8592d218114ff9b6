// GIF through giflib: the first frame on its logical screen, with its
// transparency. Written with at most 256 colours: a picture of few colours
// keeps them exactly, others are quantised by libimagequant.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/codecs/byte_sink.h"
#include "imaging/codecs/encoding.h"
#include "imaging/codecs/probe.h"
#include "imaging/raster.h"

#include "imaging/codecs/signatures.h"

namespace imaging::codecs {

// Throws EInvalidGraphic "GIF image is not valid" for what giflib refuses or
// a frame outside its screen, "The picture is W x H pixels; ..." past
// `max_pixel_bytes` (from the headers, before decoding).
Bitmap ReadGif(const std::uint8_t* data, size_t size, std::uint64_t max_pixel_bytes = kMaxPixelBytes);

// Pixels with alpha below half are the transparent colour. Throws
// EInvalidOperation past 65535 a side.
// What the headers say, without decoding. Throws as ReadGif does.
Probe ProbeGif(const std::uint8_t* data, size_t size);

void WriteGif(const Bitmap& bitmap, const Encoding& encoding, ByteSink& sink);

}  // namespace imaging::codecs
