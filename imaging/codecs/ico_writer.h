// Writes a bitmap as a Windows icon file with one 32-bit entry.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/raster.h"

namespace imaging::codecs {

inline constexpr int kMaxIconSide = 256;

// One entry: a 32-bit DIB (its alpha where the bitmap has an alpha mask, else
// opaque) and an AND mask marking the fully transparent pixels. Throws
// EInvalidGraphic "Icon image is not valid" for the empty bitmap and
// EInvalidOperation for a side above kMaxIconSide.
std::vector<std::uint8_t> WriteIco(const Bitmap& bitmap);

}  // namespace imaging::codecs
