#include "imaging/merge_colours.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/memory.h"
#include "base/work_crew.h"

namespace imaging {
namespace {

// Set bits, without the library call the compiler makes for the baseline
// instruction set.
inline std::uint32_t CountBits(std::uint64_t v) {
  v -= (v >> 1) & 0x5555555555555555u;
  v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<std::uint32_t>((v * 0x0101010101010101u) >> 56);
}

bool InBand(TColor c, const ChannelBand (&band)[3]) {
  const unsigned r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
  return r >= band[0].low && r <= band[0].high && g >= band[1].low && g <= band[1].high &&
         b >= band[2].low && b <= band[2].high;
}

// The colours a picture has, numbered in colour order: a bit for each of the
// 2^24 colours and the count of set bits before each 64-bit word, so a
// colour's number is a look-up and a population count (3 MB in all, whatever
// the picture's size; no hashing, nothing kept per pixel).
class ColorIndex {
 public:
  // Fresh zero memory, mapped in one call: a fault per page would cost more
  // than the whole merge of a small rectangle.
  ColorIndex() : bits_(kWords) {}

  void Add(TColor c) { bits_[c >> 6] |= std::uint64_t{1} << (c & 63); }
  bool Has(TColor c) const { return (bits_[c >> 6] >> (c & 63)) & 1; }
  // The colours of another index, gathered on another thread.
  void AddAll(const ColorIndex& other) {
    for (size_t i = 0; i < kWords; ++i) bits_[i] |= other.bits_[i];
  }

  // After the last Add: numbers the colours; returns how many there are.
  std::uint32_t Number() {
    before_.resize(kWords + 1);
    for (size_t i = 0; i < kWords; ++i) before_[i + 1] = before_[i] + CountBits(bits_[i]);
    return before_[kWords];
  }

  std::uint32_t NumberOf(TColor c) const {
    const std::uint64_t below = bits_[c >> 6] & ((std::uint64_t{1} << (c & 63)) - 1);
    return before_[c >> 6] + CountBits(below);
  }

  // Calls `f` with each colour, in colour order (which is number order).
  template <typename F>
  void ForEach(F f) const {
    for (size_t i = 0; i < kWords; ++i)
      for (std::uint64_t w = bits_[i]; w != 0; w &= w - 1)
        f(static_cast<TColor>((i << 6) | static_cast<size_t>(__builtin_ctzll(w))));
  }

 private:
  static constexpr size_t kWords = (size_t{1} << 24) / 64;
  std::vector<std::uint64_t, base::ZeroedAllocator<std::uint64_t>> bits_;
  std::vector<std::uint32_t, base::ZeroedAllocator<std::uint32_t>> before_;
};

// Every pixel's colour of rows [first, last), row by row (straight from the
// bytes for 24 bits).
template <typename F>
void ForEachPixel(const Bitmap& image, int first, int last, F f) {
  const int w = image.Width();
  for (int y = first; y < last; ++y) {
    if (image.Format() == PixelFormat::k24) {
      const std::uint8_t* p = image.RowData(y);
      for (int x = 0; x < w; ++x, p += 3) f(x, y, MakeColor(p[2], p[1], p[0]));
    } else {
      for (int x = 0; x < w; ++x) f(x, y, image.GetPixel(x, y));
    }
  }
}

// Runs job(member, first row, last row) over bands of the image's rows, one a
// member of `crew`, or over all rows here without one.
template <typename F>
void ByRowBands(const Bitmap& image, base::WorkCrew* crew, F job) {
  if (crew == nullptr) {
    job(0, 0, image.Height());
    return;
  }
  const std::int64_t h = image.Height(), members = crew->Members();
  crew->Run([&](int member) {
    job(member, static_cast<int>(h * member / members), static_cast<int>(h * (member + 1) / members));
  });
}

// Pixels of one colour form a class. A pass turns every class in the band into
// the reference's class, so classes only ever merge, and a pass costs only the
// classes in the grid cells the band covers.
class ColorClasses {
 public:
  // `crew` shares the passes over the pixels of a 24-bit image.
  ColorClasses(const Bitmap& image, base::WorkCrew* crew) : image_(image), crew_(crew) {
    std::vector<ColorIndex> others(crew_ != nullptr ? static_cast<size_t>(crew_->Members() - 1) : 0);
    ByRowBands(image, crew_, [&](int member, int first, int last) {
      ColorIndex& index = member == 0 ? index_ : others[static_cast<size_t>(member - 1)];
      ForEachPixel(image, first, last, [&](int, int, TColor c) { index.Add(c); });
    });
    for (const ColorIndex& other : others) index_.AddAll(other);
    classes_.reserve(index_.Number());
    index_.ForEach([&](TColor c) {
      const int id = static_cast<int>(classes_.size());
      classes_.push_back(Class{c, id, false});
      cells_[CellOf(c)].push_back(id);
    });
  }

  int ClassAt(int x, int y) const { return static_cast<int>(index_.NumberOf(image_.GetPixel(x, y))); }

  // One pass with the colour at (x, y) as the reference.
  void Pass(int x, int y, std::uint8_t tolerance) {
    const int ref = Find(ClassAt(x, y));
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
    if (image.Format() != PixelFormat::k24) {
      ForEachPixel(image, 0, image.Height(), [&](int x, int y, TColor c) {
        const Class& k = classes_[Find(static_cast<int>(index_.NumberOf(c)))];
        if (k.touched) image.SetPixel(x, y, k.color);
      });
      return;
    }
    // Each class's final colour worked out once, so the rows can be written
    // on several threads without the look-ups writing anything; most pixels
    // keep theirs, and one bit tells.
    std::vector<TColor, base::ZeroedAllocator<TColor>> final_color(classes_.size());
    ColorIndex changed;
    size_t k = 0;
    index_.ForEach([&](TColor c) {
      const Class& root = classes_[Find(static_cast<int>(k))];
      final_color[k++] = root.color;
      if (root.touched) changed.Add(c);
    });
    ByRowBands(image, crew_, [&](int, int first, int last) {
      for (int y = first; y < last; ++y) {
        std::uint8_t* p = image.RowData(y);
        for (int x = 0; x < image.Width(); ++x, p += 3) {
          const TColor old = MakeColor(p[2], p[1], p[0]);
          if (!changed.Has(old)) continue;
          const TColor c = final_color[index_.NumberOf(old)];
          p[0] = static_cast<std::uint8_t>(BlueOf(c));
          p[1] = static_cast<std::uint8_t>(GreenOf(c));
          p[2] = static_cast<std::uint8_t>(RedOf(c));
        }
      }
    });
    image.NoteRawWrites();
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
  int Find(int k) {
    while (classes_[k].parent != k) {
      classes_[k].parent = classes_[classes_[k].parent].parent;
      k = classes_[k].parent;
    }
    return k;
  }

  const Bitmap& image_;
  base::WorkCrew* const crew_;
  ColorIndex index_;
  std::vector<Class, base::ZeroedAllocator<Class>> classes_;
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
  std::optional<base::WorkCrew> crew;
  const int cores = base::CrewForPixels(image.Height(), static_cast<std::int64_t>(image.Width()) * image.Height());
  if (image.Format() == PixelFormat::k24 && cores > 1) crew.emplace(cores);
  ColorClasses classes(image, crew ? &*crew : nullptr);
  for (std::int32_t x = first_x; x <= last_x; ++x)
    for (std::int32_t y = first_y; y <= last_y; ++y) classes.Pass(x, y, tolerance);
  classes.WriteBack(image);
}

}  // namespace imaging
