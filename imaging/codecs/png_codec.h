// PNG files: read through libpng into a Bitmap, written from one with the
// image data deflated on every core, and the straight-alpha decoding that icon
// files' PNG entries need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/codecs/byte_sink.h"
#include "imaging/codecs/encoding.h"
#include "imaging/raster.h"

namespace imaging::codecs {

struct ArgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, straight alpha, top row first
};

bool IsPng(const std::uint8_t* data, size_t size);

// Throws EReadError when the data ends early and EInvalidGraphic (with
// `invalid_message`) when libpng refuses it or it claims more pixels than
// `max_pixels`.
ArgbImage DecodePng(const std::uint8_t* data, size_t size, const char* invalid_message,
                    std::uint64_t max_pixels);

// A PNG file as a bitmap; an empty file is not one. Palette and grey pictures of 1, 2, 4 and 8 bits become
// indexed bitmaps (2 bits widen to 4; grey gets a grey colour table); 16-bit
// samples are rounded to 8; truecolour becomes 24-bit; anything with alpha
// (an alpha channel or a tRNS chunk) becomes 32-bit with an alpha mask.
// Color profiles and gamma are ignored. Throws EReadError "Stream read error"
// when the data ends early (or cannot hold the rows it declares),
// EInvalidGraphic "PNG image is not valid" for anything libpng refuses, EOSError
// when the pixels would need more than `max_pixel_bytes`.
Bitmap ReadPng(const std::uint8_t* data, size_t size, std::uint64_t max_pixel_bytes = kMaxPixelBytes);

// The bitmap as a PNG file at its own depth: a palette PNG for indexed bitmaps,
// RGB for 16/24/32-bit ones, RGBA when it has an alpha mask. Lossless: reading
// the file back gives the same pixels. The empty bitmap gives no bytes.
void WritePng(const Bitmap& bitmap, const Encoding& encoding, ByteSink& sink);
std::vector<std::uint8_t> WritePng(const Bitmap& bitmap);

// Refuses, from the file's first bytes, what cannot be a PNG file of
// `file_size` bytes: no signature, or far more bytes than IHDR's rows need.
void CheckPngFileSize(const std::uint8_t* head, size_t head_size, std::uint64_t file_size);

}  // namespace imaging::codecs
