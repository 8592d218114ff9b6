#include "imaging/merge_colours.h"

#include <algorithm>
#include <vector>

namespace imaging {
namespace {

bool InBand(TColor c, const ChannelBand (&band)[3]) {
  const unsigned r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
  return r >= band[0].low && r <= band[0].high && g >= band[1].low && g <= band[1].high &&
         b >= band[2].low && b <= band[2].high;
}

// Colours to class numbers: open addressing, kept at most half full, growing
// with the colours seen; kInvalidColor, which no pixel reads as, marks a free slot.
class ColorTable {
 public:
  ColorTable() { Resize(12); }

  // The number of `color`, given `next` when it is new.
  int& Find(TColor color, int next) {
    size_t slot = Slot(color);
    while (keys_[slot] != kInvalidColor && keys_[slot] != color) slot = (slot + 1) & mask_;
    if (keys_[slot] == kInvalidColor) {
      if (2 * (++used_) > keys_.size()) {
        Resize(bits_ + 1);
        return Find(color, next);
      }
      keys_[slot] = color;
      ids_[slot] = next;
    }
    return ids_[slot];
  }

 private:
  size_t Slot(TColor color) const { return (color * 0x9E3779B1u) >> (32 - bits_); }
  void Resize(int bits) {
    std::vector<TColor> keys = std::move(keys_);
    std::vector<int> ids = std::move(ids_);
    bits_ = bits;
    mask_ = (size_t{1} << bits) - 1;
    keys_.assign(mask_ + 1, kInvalidColor);
    ids_.assign(mask_ + 1, 0);
    used_ = 0;
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i] != kInvalidColor) {
        size_t slot = Slot(keys[i]);
        while (keys_[slot] != kInvalidColor) slot = (slot + 1) & mask_;
        keys_[slot] = keys[i];
        ids_[slot] = ids[i];
        ++used_;
      }
  }

  int bits_ = 0;
  size_t mask_ = 0;
  size_t used_ = 0;
  std::vector<TColor> keys_;
  std::vector<int> ids_;
};

// Pixels of one colour form a class. A pass turns every class in the band into
// the reference's class, so classes only ever merge, and a pass costs only the
// classes in the grid cells the band covers.
class ColorClasses {
 public:
  explicit ColorClasses(const Bitmap& image) : width_(image.Width()) {
    const int w = image.Width(), h = image.Height();
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    class_of_pixel_.resize(n);
    ColorTable table;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const TColor c = image.GetPixel(x, y);
        int& id = table.Find(c, static_cast<int>(classes_.size()));
        if (id == static_cast<int>(classes_.size())) {
          classes_.push_back(Class{c, id, false});
          cells_[CellOf(c)].push_back(id);
        }
        class_of_pixel_[Index(x, y)] = id;
      }
  }

  TColor ColorAt(int x, int y) { return classes_[Find(class_of_pixel_[Index(x, y)])].color; }

  // One pass with the colour at (x, y) as the reference.
  void Pass(int x, int y, std::uint8_t tolerance) {
    const int ref = Find(class_of_pixel_[Index(x, y)]);
    // Colours of classes never change and the cells only lose classes, so a
    // class that was a reference before finds nothing new in its band: most
    // passes of a dragged rectangle start from a class already used.
    if (classes_[ref].touched) return;
    const TColor reference = classes_[ref].color;
    const ChannelBand band[3] = {BandOf(RedOf(reference), tolerance),
                                 BandOf(GreenOf(reference), tolerance),
                                 BandOf(BlueOf(reference), tolerance)};
    classes_[ref].touched = true;
    for (unsigned r = band[0].low >> kCellShift; r <= band[0].high >> kCellShift; ++r)
      for (unsigned g = band[1].low >> kCellShift; g <= band[1].high >> kCellShift; ++g)
        for (unsigned b = band[2].low >> kCellShift; b <= band[2].high >> kCellShift; ++b) {
          std::vector<int>& cell = cells_[(r * kCells + g) * kCells + b];
          for (size_t i = 0; i < cell.size();) {
            const int k = cell[i];
            if (k != ref && InBand(classes_[k].color, band)) {
              classes_[k].parent = ref;
              cell[i] = cell.back();
              cell.pop_back();
            } else {
              ++i;
            }
          }
        }
  }

  // Writes the final colour to every pixel some pass wrote.
  void WriteBack(Bitmap& image) {
    for (int y = 0; y < image.Height(); ++y)
      for (int x = 0; x < width_; ++x) {
        const Class& c = classes_[Find(class_of_pixel_[Index(x, y)])];
        if (c.touched) image.SetPixel(x, y, c.color);
      }
  }

 private:
  static constexpr unsigned kCellShift = 4;
  static constexpr unsigned kCells = 256 >> kCellShift;

  struct Class {
    TColor color = 0;
    int parent = 0;
    bool touched = false;  // some pass wrote this class's pixels
  };

  static size_t CellOf(TColor c) {
    return ((RedOf(c) >> kCellShift) * kCells + (GreenOf(c) >> kCellShift)) * kCells +
           (BlueOf(c) >> kCellShift);
  }
  size_t Index(int x, int y) const {
    return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
  }
  int Find(int k) {
    while (classes_[k].parent != k) {
      classes_[k].parent = classes_[classes_[k].parent].parent;
      k = classes_[k].parent;
    }
    return k;
  }

  int width_;
  std::vector<Class> classes_;
  std::vector<int> class_of_pixel_;
  std::vector<int> cells_[kCells * kCells * kCells];
};

}  // namespace

ChannelBand BandOf(unsigned value, std::uint8_t tolerance) {
  return {tolerance < value ? value - tolerance : 0u,
          value + tolerance < 255 ? value + tolerance : 255u};
}

void MergeSimilarColours(Bitmap& image, TColor reference, std::uint8_t tolerance) {
  const ChannelBand band[3] = {BandOf(RedOf(reference), tolerance),
                               BandOf(GreenOf(reference), tolerance),
                               BandOf(BlueOf(reference), tolerance)};
  const int w = image.Width(), h = image.Height();
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y)
      if (InBand(image.GetPixel(x, y), band)) image.SetPixel(x, y, reference);
}

void MergeRectangle(Bitmap& image, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                    std::int32_t y1, std::uint8_t tolerance) {
  if (x1 < x0 || y1 < y0) return;
  const std::int32_t first_x = std::max(x0, 0), last_x = std::min(x1, image.Width() - 1);
  const std::int32_t first_y = std::max(y0, 0), last_y = std::min(y1, image.Height() - 1);
  if (first_x > last_x || first_y > last_y) return;
  ColorClasses classes(image);
  for (std::int32_t x = first_x; x <= last_x; ++x)
    for (std::int32_t y = first_y; y <= last_y; ++y) classes.Pass(x, y, tolerance);
  classes.WriteBack(image);
}

}  // namespace imaging
