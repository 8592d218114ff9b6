// Writes a drawn picture as a placeable Windows metafile.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/picture.h"

namespace imaging::codecs {

// A placeable metafile's box holds 16-bit signed coordinates.
inline constexpr int kMaxWmfSide = 0x7FFF;

// Placeable header (96 units per inch, box 0, 0, W, H), the standard header,
// window origin and extent, one StretchDIB of `drawn` as a 24-bit DIB, and EOF.
// Throws EInvalidOperation when a side exceeds kMaxWmfSide.
std::vector<std::uint8_t> WritePlaceableWmf(const Bitmap& drawn);

}  // namespace imaging::codecs
