// PNG decoding through libpng, for the PNG-compressed entries of icon files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

}  // namespace imaging::codecs
