// EXIF orientation (1-8), applied to a picture's pixels as photo viewers show
// it, for every reader whose file says how its picture is turned: one turn or
// mirror for whole pictures, and the placing of decoded rows for readers
// that turn while they decode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/raster.h"

namespace imaging::codecs {

// What EXIF orientation `orientation` does to the stored picture to show it
// upright: whether its rows become columns (5-8), and whether its x and y
// axes run backwards. Values outside 1-8 do nothing.
struct OrientationAxes {
  bool swap = false, mirror_x = false, mirror_y = false;
};
OrientationAxes AxesOf(int orientation);

// The EXIF orientation (1-8) of an APP1 "Exif" segment's data; 1 when it has none.
int ExifOrientation(const std::uint8_t* data, size_t size);

// The bitmap turned and mirrored as EXIF orientation `orientation` asks for
// display, in its own format (16-bit masked pictures lose an alpha bit's
// worth: they go through their colours).
Bitmap Oriented(const Bitmap& bitmap, int orientation);

// Places source rows [first, first + count) of a `w` x `h` picture, `bytes`
// (1, 3 or 4) a pixel and `stride` bytes apart, where EXIF orientation 2-8
// puts them in `out` (already of the turned size).
void PlaceRows(const std::uint8_t* rows, size_t stride, int first, int count, int w, int h, int orientation,
               size_t bytes, Bitmap* out);

}  // namespace imaging::codecs
