// The smooth and sharp spreading: every source pixel's colour spread over its
// neighbourhood, and each destination pixel's colour the weighted mean of what
// it received, so no pattern is left. The sums are taken per destination pixel
// (the source pixels whose spreading reaches it are known from where it turns
// back to), so nothing is scattered and no accumulator is kept. Worked by
// bands of destination rows, each on whichever core is free: the same picture
// on any number of cores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/work_crew.h"
#include "imaging/raster.h"
#include "imaging/rotation/area.h"
#include "imaging/rotation/snapshot.h"

namespace imaging {

enum class Spreading { kExact, kSmooth, kSharp };

// Where the spreading reads its colours: the rotation's snapshot (straight,
// not premultiplied, colours), or a 24-bit picture without alpha read in
// place. Pixel (x, y) starts origin + x step_x + y step_y bytes in.
struct ColourSource {
  const std::uint8_t* origin;
  std::ptrdiff_t step_x, step_y;
  int width, height;
  bool blue_first;         // B, G, R bytes (a picture's) rather than R, G, B (a snapshot's)
  const Snapshot* alpha;   // the snapshot, where it has alpha; else null

  static ColourSource Of(const Snapshot& snapshot);
  // Only for 24-bit pictures.
  static ColourSource Of(const Bitmap& picture);
  const std::uint8_t* At(int x, int y) const { return origin + x * step_x + y * step_y; }
};

struct NormalisedInput {
  ColourSource source;
  Turn turn;
  Spreading spreading;  // smooth or sharp
};

// One destination row: for each pixel, red, green, blue (0 to 255, straight)
// and the received alpha (0 to 1; 0 where nothing arrived). Rows come in
// bands, each band's rows in order, bands on several threads at once.
using NormalisedRow = std::function<void(int y, const float* rgba)>;

// Spreads the source over the turn's frame and hands
// over every row. `look_in(done, total)` runs on the caller's thread between
// rounds of bands. Throws EOSError when memory runs out, and what the others throw.
void SpreadNormalised(const NormalisedInput& input, base::WorkCrew* crew, const NormalisedRow& row,
                      const std::function<void(int done, int total)>& look_in);

}  // namespace imaging
