// Writes a drawn picture as a placeable Windows metafile.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/picture.h"

namespace imaging::codecs {

// Placeable header (96 units per inch, box 0, 0, W, H), the standard header,
// window origin and extent, one StretchDIB of `drawn` as a 24-bit DIB, and EOF.
std::vector<std::uint8_t> WritePlaceableWmf(const Bitmap& drawn, const Metafile& source);

}  // namespace imaging::codecs
