// The rotation's copy of its source, sized to it: column by column, each pixel
// as red, green, blue, with its alpha in a plane of its own when the source
// has alpha.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/memory.h"

namespace imaging {

class Snapshot {
 public:
  // Throws EOSError when the memory cannot be had.
  void Reset(int width, int height, bool with_alpha = false);
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool HasAlpha() const { return !alpha_.empty(); }
  std::uint8_t* At(int x, int y) { return pixels_.data() + 3 * Index(x, y); }
  const std::uint8_t* At(int x, int y) const { return pixels_.data() + 3 * Index(x, y); }
  // Only with alpha.
  std::uint8_t* AlphaAt(int x, int y) { return alpha_.data() + Index(x, y); }
  const std::uint8_t* AlphaAt(int x, int y) const { return alpha_.data() + Index(x, y); }

 private:
  size_t Index(int x, int y) const {
    return static_cast<size_t>(x) * static_cast<size_t>(height_) + static_cast<size_t>(y);
  }

  int width_ = 0;
  int height_ = 0;
  base::ZeroedBytes pixels_;
  base::ZeroedBytes alpha_;
};

}  // namespace imaging
