#include "imaging/codecs/orientation.h"

#include <algorithm>
#include <cstring>

#include "imaging/codecs/exif.h"

namespace imaging::codecs {
namespace {

// Rows turned at a time by Oriented: source and destination stay in the cache.
constexpr int kOrientBandRows = 256;

// Copies `count` pixels of `Bytes` bytes, `from_step` and `to_step` bytes apart.
template <size_t Bytes>
void CopyPixels(const std::uint8_t* from, std::ptrdiff_t from_step, std::uint8_t* to, std::ptrdiff_t to_step,
                int count) {
  for (int i = 0; i < count; ++i, from += from_step, to += to_step)
    for (size_t k = 0; k < Bytes; ++k) to[k] = from[k];
}

// Where source rows [first, first + count) of a `w` x `h` picture land in `out`,
// turned by EXIF orientation 2-8. A source column becomes a destination row
// for 5-8; those go through the band in tiles of columns, so both sides stay
// in the cache.
template <size_t Bytes>
void PlaceRowsOf(const std::uint8_t* rows, size_t stride, int first, int count, int w, int h, int orientation,
                 Bitmap* out) {
  const auto [swap, mirror_x, mirror_y] = AxesOf(orientation);
  constexpr auto kPixel = static_cast<std::ptrdiff_t>(Bytes);
  if (!swap) {
    for (int i = 0; i < count; ++i) {
      const int y = first + i;
      std::uint8_t* dest = out->RowData(mirror_y ? h - 1 - y : y);
      const std::uint8_t* src = rows + static_cast<size_t>(i) * stride;
      if (mirror_x) {
        CopyPixels<Bytes>(src, kPixel, dest + Bytes * static_cast<size_t>(w - 1), -kPixel, w);
      } else {
        std::memcpy(dest, src, Bytes * static_cast<size_t>(w));
      }
    }
    return;
  }
  // Source row y is destination column y (or h - 1 - y); source column x is
  // destination row x (or w - 1 - x).
  const int first_column = mirror_y ? h - 1 - first : first;
  constexpr int kTile = 32;
  for (int x0 = 0; x0 < w; x0 += kTile)
    for (int x = x0; x < std::min(w, x0 + kTile); ++x) {
      std::uint8_t* dest = out->RowData(mirror_x ? w - 1 - x : x) + Bytes * static_cast<size_t>(first_column);
      CopyPixels<Bytes>(rows + Bytes * static_cast<size_t>(x), static_cast<std::ptrdiff_t>(stride), dest,
                        mirror_y ? -kPixel : kPixel, count);
    }
}

}  // namespace

OrientationAxes AxesOf(int orientation) {
  if (orientation < 1 || orientation > 8) return {};
  return {orientation >= 5, orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8,
          orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7};
}

void PlaceRows(const std::uint8_t* rows, size_t stride, int first, int count, int w, int h, int orientation,
               size_t bytes, Bitmap* out) {
  if (bytes == 1) {
    PlaceRowsOf<1>(rows, stride, first, count, w, h, orientation, out);
  } else if (bytes == 3) {
    PlaceRowsOf<3>(rows, stride, first, count, w, h, orientation, out);
  } else {
    PlaceRowsOf<4>(rows, stride, first, count, w, h, orientation, out);
  }
}


int ExifOrientation(const std::uint8_t* data, size_t size) {
  static const std::uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (size < 14 || std::memcmp(data, kExif, 6) != 0) return 1;
  return TiffOrientation(data + 6, size - 6);
}

Bitmap Oriented(const Bitmap& in, int orientation) {
  if (orientation < 2 || orientation > 8) return in;
  const int w = in.Width(), h = in.Height();
  const auto [swap, mirror_x, mirror_y] = AxesOf(orientation);
  const int out_w = swap ? h : w, out_h = swap ? w : h;
  Bitmap out;
  size_t bytes = 0;
  if (in.Format() == PixelFormat::kIndexed8) {
    out = Bitmap::Indexed(out_w, out_h, 8, in.Palette());
    bytes = 1;
  } else if (in.Format() == PixelFormat::k24) {
    out = Bitmap::Zeroed(out_w, out_h, PixelFormat::k24);
    bytes = 3;
  } else if (in.Format() == PixelFormat::kMasked32) {
    out = Bitmap::Masked(out_w, out_h, 32, in.Masks());
    bytes = 4;
  }
  if (bytes != 0) {
    for (int first = 0; first < h; first += kOrientBandRows)
      PlaceRows(in.RowData(first), in.Stride(), first, std::min(kOrientBandRows, h - first), w, h, orientation, bytes, &out);
  } else {
    // Fewer bits a pixel: indices moved one by one, a small picture's way.
    out = in.IsIndexed() ? Bitmap::Indexed(out_w, out_h, in.BitsPerPixel(), in.Palette())
                         : Bitmap::Masked(out_w, out_h, in.BitsPerPixel(), in.Masks());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int tx = swap ? (mirror_y ? h - 1 - y : y) : (mirror_x ? w - 1 - x : x);
        const int ty = swap ? (mirror_x ? w - 1 - x : x) : (mirror_y ? h - 1 - y : y);
        if (in.IsIndexed()) {
          out.SetIndexAt(tx, ty, in.IndexAt(x, y));
        } else {
          out.SetPixel(tx, ty, in.GetPixel(x, y));
        }
      }
  }
  out.NoteRawWrites();
  out.facts = in.facts;
  if (swap) out.facts.resolution = in.facts.resolution.Swapped();
  return out;
}

}  // namespace imaging::codecs
