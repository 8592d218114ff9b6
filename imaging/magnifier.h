// The magnifier's copy and the status-bar readout texts.
#pragma once

#include <array>
#include <string>

#include "imaging/raster.h"

namespace imaging {

inline constexpr int kMagnifiedBlock = 20;
inline constexpr int kMagnification = 10;

// `destination` becomes 200 x 200: source pixel (i, j) of the top-left 20 x 20
// fills the square at (10 i, 10 j); positions outside the source are black.
void MagnifyTopLeft(const Bitmap& source, Bitmap& destination);

// "R-", "G-", "B-" with the colour's channels, "X-", "Y-" with the position,
// divided by 10 (truncating toward zero) over a magnifier pane.
std::array<std::string, 5> ReadoutTexts(TColor color, int x, int y, bool over_magnifier);

}  // namespace imaging
