// The colour merge: pixels near a reference colour take that colour.
#pragma once

#include <cstdint>

#include "imaging/raster.h"

namespace imaging {

// Channel band of a reference channel value: [v - t, v + t] clipped to 0..255.
struct ChannelBand {
  unsigned low;
  unsigned high;
};
ChannelBand BandOf(unsigned value, std::uint8_t tolerance);

// One pass over the whole image: every pixel whose red, green and blue each lie
// in the reference's bands is written with the reference colour.
void MergeSimilarColours(Bitmap& image, TColor reference, std::uint8_t tolerance);

// The merge of a dragged rectangle: for each column x0..x1 (outer) and row y0..y1
// (inner), the pixel there, as earlier passes left it, is the reference of a
// pass. Empty when x1 < x0 or y1 < y0. Positions outside the image are skipped.
// Gives exactly the pixels of those passes run one by one, at a cost that grows
// with the colours near each reference rather than with the image's area.
void MergeRectangle(Bitmap& image, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                    std::int32_t y1, std::uint8_t tolerance);

}  // namespace imaging
