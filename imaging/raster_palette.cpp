// The nearest colour of an indexed bitmap's palette, for colours written to it.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "imaging/raster.h"

namespace imaging {
namespace {

int SquaredDistance(TColor a, TColor b) {
  const int dr = static_cast<int>(RedOf(a)) - static_cast<int>(RedOf(b));
  const int dg = static_cast<int>(GreenOf(a)) - static_cast<int>(GreenOf(b));
  const int db = static_cast<int>(BlueOf(a)) - static_cast<int>(BlueOf(b));
  return dr * dr + dg * dg + db * db;
}

}  // namespace

// For each cell of a 16 x 16 x 16 grid over RGB, the palette entries that can be
// the nearest to some colour in the cell: an entry is left out only when even its
// nearest point of the cell lies farther than another entry's farthest point.
struct Bitmap::PaletteIndex {
  static constexpr unsigned kShift = 4;
  static constexpr unsigned kCells = 256 >> kShift;
  std::vector<std::uint32_t> start;  // kCells^3 + 1 offsets into `entries`
  std::vector<std::uint8_t> entries;

  explicit PaletteIndex(const std::vector<TColor>& palette) {
    start.reserve(kCells * kCells * kCells + 1);
    const auto axis = [](unsigned v, unsigned low, unsigned high, bool farthest) {
      if (farthest) return std::max(v > low ? v - low : low - v, v > high ? v - high : high - v);
      return v < low ? low - v : (v > high ? v - high : 0u);
    };
    std::vector<std::uint32_t> nearest(palette.size());
    for (unsigned r = 0; r < kCells; ++r)
      for (unsigned g = 0; g < kCells; ++g)
        for (unsigned b = 0; b < kCells; ++b) {
          const unsigned lo[3] = {r << kShift, g << kShift, b << kShift};
          std::uint32_t best_far = ~0u;
          for (size_t i = 0; i < palette.size(); ++i) {
            const unsigned c[3] = {RedOf(palette[i]), GreenOf(palette[i]), BlueOf(palette[i])};
            std::uint32_t near = 0, far = 0;
            for (int k = 0; k < 3; ++k) {
              const unsigned dn = axis(c[k], lo[k], lo[k] + (1u << kShift) - 1, false);
              const unsigned df = axis(c[k], lo[k], lo[k] + (1u << kShift) - 1, true);
              near += dn * dn;
              far += df * df;
            }
            nearest[i] = near;
            best_far = std::min(best_far, far);
          }
          start.push_back(static_cast<std::uint32_t>(entries.size()));
          for (size_t i = 0; i < palette.size(); ++i)
            if (nearest[i] <= best_far) entries.push_back(static_cast<std::uint8_t>(i));
        }
    start.push_back(static_cast<std::uint32_t>(entries.size()));
  }

  size_t CellOf(TColor c) const {
    return ((RedOf(c) >> kShift) * kCells + (GreenOf(c) >> kShift)) * kCells + (BlueOf(c) >> kShift);
  }
};

unsigned Bitmap::NearestIndex(TColor color) noexcept {
  if (color == cached_color_) return cached_index_;
  if (!palette_index_) {
    try {
      palette_index_ = std::make_shared<const PaletteIndex>(palette_);
    } catch (const std::bad_alloc&) {
      // Without the index every entry is a candidate.
    }
  }
  unsigned best = 0;
  int best_distance = 1 << 30;
  if (palette_index_) {
    const size_t cell = palette_index_->CellOf(color);
    for (std::uint32_t k = palette_index_->start[cell]; k < palette_index_->start[cell + 1]; ++k) {
      const unsigned i = palette_index_->entries[k];
      const int d = SquaredDistance(palette_[i], color);
      if (d < best_distance) {
        best_distance = d;
        best = i;
      }
    }
    cached_color_ = color;
    cached_index_ = best;
    return best;
  }
  for (size_t i = 0; i < palette_.size(); ++i) {
    const int d = SquaredDistance(palette_[i], color);
    if (d < best_distance) {
      best_distance = d;
      best = static_cast<unsigned>(i);
      if (d == 0) break;
    }
  }
  cached_color_ = color;
  cached_index_ = best;
  return best;
}

}  // namespace imaging
