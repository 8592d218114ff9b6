// How a turned source pixel's colour reaches its targets: the exact rule's
// capped shares, with the centre-pixel rule and the trace condition in one
// place, and the kernels of the smooth and sharp spreading beside it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "imaging/rotation/placement.h"
#include "imaging/raster.h"
#include "imaging/rotation/area.h"
#include "imaging/rotation/landing.h"
#include "imaging/rotation/snapshot.h"

namespace imaging {

// A colour plus the shares of (R, G, B) at `weight`, each channel capped.
inline TColor Spread(TColor c, unsigned R, unsigned G, unsigned B, unsigned weight) {
  return MakeColor(AddCapped(RedOf(c), (R * weight) >> 16), AddCapped(GreenOf(c), (G * weight) >> 16),
                   AddCapped(BlueOf(c), (B * weight) >> 16));
}

// The same on three bytes in place, in their stored order.
inline void Spread(std::uint8_t* p, unsigned first, unsigned second, unsigned third, unsigned weight) {
  p[0] = static_cast<std::uint8_t>(AddCapped(p[0], (first * weight) >> 16));
  p[1] = static_cast<std::uint8_t>(AddCapped(p[1], (second * weight) >> 16));
  p[2] = static_cast<std::uint8_t>(AddCapped(p[2], (third * weight) >> 16));
}

// The same on two neighbouring pixels at once, `left` weighing the first and
// `right` the second. The two bytes after them are read and written back
// unchanged, so they must belong to the same row.
inline void SpreadPair(std::uint8_t* p, unsigned first, unsigned second, unsigned third, unsigned left,
                       unsigned right) {
#if defined(__SSE2__) && defined(__x86_64__)
  // (channel * weight) >> 16 is the high half of a 16-bit product; the capped
  // add is the saturating one.
  const __m128i channels = _mm_setr_epi16(static_cast<short>(first), static_cast<short>(second),
                                          static_cast<short>(third), 0, static_cast<short>(first),
                                          static_cast<short>(second), static_cast<short>(third), 0);
  const __m128i weights = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<short>(left)),
                                             _mm_set1_epi16(static_cast<short>(right)));
  const __m128i shares = _mm_mulhi_epu16(channels, weights);
  // Bytes s0 s1 s2 0 s4 s5 s6 0 become s0 s1 s2 s4 s5 s6 0 0.
  const auto packed = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(shares, shares)));
  const std::uint64_t six = (packed & 0xFFFFFFu) | ((packed >> 8) & 0xFFFFFF000000u);
  __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  bytes = _mm_adds_epu8(bytes, _mm_cvtsi64_si128(static_cast<long long>(six)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), bytes);
#else
  Spread(p, first, second, third, left);
  Spread(p + 3, first, second, third, right);
#endif
}

// A pixel's shares for all four of its targets at once: SpreadPair on the
// row at `p` with w00 and w10 and on the row `stride` bytes below with w01
// and w11, to the same bytes. `bgr` holds the pixel's stored bytes, the
// first lowest.
inline void SpreadSquare(std::uint8_t* p, size_t stride, std::uint32_t bgr, const Landing& at) {
#if defined(__SSE2__) && defined(__x86_64__)
  // Channels B G R B G R - -, weights w w w w' w' w' 0 0 on each row.
  __m128i channels = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bgr)), _mm_setzero_si128());
  channels = _mm_unpacklo_epi64(channels, channels);
  channels = _mm_shufflehi_epi16(_mm_shufflelo_epi16(channels, _MM_SHUFFLE(0, 2, 1, 0)), _MM_SHUFFLE(3, 3, 2, 1));
  const __m128i four = _mm_setr_epi16(static_cast<short>(at.w00), static_cast<short>(at.w10),
                                      static_cast<short>(at.w01), static_cast<short>(at.w11), static_cast<short>(at.w00),
                                      static_cast<short>(at.w10), static_cast<short>(at.w01), static_cast<short>(at.w11));
  const __m128i six = _mm_setr_epi16(-1, -1, -1, -1, -1, -1, 0, 0);
  const __m128i top = _mm_and_si128(
      _mm_shufflehi_epi16(_mm_shufflelo_epi16(four, _MM_SHUFFLE(1, 0, 0, 0)), _MM_SHUFFLE(1, 1, 1, 1)), six);
  const __m128i bottom = _mm_and_si128(
      _mm_shufflehi_epi16(_mm_shufflelo_epi16(four, _MM_SHUFFLE(3, 2, 2, 2)), _MM_SHUFFLE(3, 3, 3, 3)), six);
  const __m128i shares = _mm_packus_epi16(_mm_mulhi_epu16(channels, top), _mm_mulhi_epu16(channels, bottom));
  std::uint8_t* below = p + stride;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p),
                   _mm_adds_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), shares));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(below), _mm_adds_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(below)),
                                                                    _mm_srli_si128(shares, 8)));
#else
  const unsigned first = bgr & 0xFF, second = (bgr >> 8) & 0xFF, third = (bgr >> 16) & 0xFF;
  SpreadPair(p, first, second, third, at.w00, at.w10);
  SpreadPair(p + stride, first, second, third, at.w01, at.w11);
#endif
}

// A 24-bit row's shares for two neighbouring targets, the first at px; a
// target outside [0, width) is lost.
inline void SpreadPairInRow(std::uint8_t* row, int width, int px, unsigned R, unsigned G, unsigned B, unsigned left,
                            unsigned right) {
  if (px >= 0 && px + 2 < width) {
    SpreadPair(row + 3 * static_cast<size_t>(px), B, G, R, left, right);
    return;
  }
  if (px >= 0 && px < width) Spread(row + 3 * static_cast<size_t>(px), B, G, R, left);
  if (px + 1 >= 0 && px + 1 < width) Spread(row + 3 * static_cast<size_t>(px) + 3, B, G, R, right);
}

// Rows [first, last) of a 24-bit destination: the shares that land there are
// added in place, and the pixels whose top-left target is among them are
// traced (rows above and below the picture go to the bands at its top and
// bottom). One core's band is the whole picture.
class RowBand {
 public:
  RowBand(Bitmap& destination, int first, int last, bool traces_above, bool traces_below)
      : destination_(destination), width_(destination.Width()), first_(first), last_(last),
        traces_above_(traces_above), traces_below_(traces_below) {}
  explicit RowBand(Bitmap& destination) : RowBand(destination, 0, destination.Height(), true, true) {}

  bool Mine(int row) const { return row >= first_ && row < last_; }
  // Nearly every pixel: all four targets in the band, and the two bytes
  // after the right-hand pair in the row, which the pairs write back as
  // they were.
  bool Inside(const Landing& at) const {
    return at.py >= first_ && at.py + 1 < last_ && at.px >= 0 && at.px + 2 < width_;
  }
  // The shares of a pixel whose targets are Inside: its B, G, R bytes, the
  // first lowest. Nothing traced.
  void AddInside(const Landing& at, std::uint32_t bgr) const {
    SpreadSquare(destination_.RowData(at.py) + 3 * static_cast<size_t>(at.px), destination_.Stride(), bgr, at);
  }
  bool Traces(int row) const {
    return Mine(row) || (row < first_ && traces_above_) || (row >= last_ && traces_below_);
  }
  void Copy(int x, int y, TColor c) const {
    if (Mine(y)) destination_.SetPixel(x, y, c);
  }
  // Adds the pixel's shares to its targets in the band; `old00` gets the
  // top-left target's colour before where the band holds it. True when that
  // target is black after.
  bool Add(const Landing& at, unsigned R, unsigned G, unsigned B, TColor& old00) const {
    if (Inside(at)) {
      std::uint8_t* p00 = destination_.RowData(at.py) + 3 * static_cast<size_t>(at.px);
      old00 = MakeColor(p00[2], p00[1], p00[0]);
      SpreadSquare(p00, destination_.Stride(), B | G << 8 | R << 16, at);
      return (p00[0] | p00[1] | p00[2]) == 0;
    }
    const bool top = Mine(at.py), bottom = Mine(at.py + 1);
    const bool inside00 = top && at.px >= 0 && at.px < width_;
    const std::uint8_t* p00 = inside00 ? destination_.RowData(at.py) + 3 * static_cast<size_t>(at.px) : nullptr;
    if (inside00) old00 = MakeColor(p00[2], p00[1], p00[0]);
    if (top) SpreadPairInRow(destination_.RowData(at.py), width_, at.px, R, G, B, at.w00, at.w10);
    if (bottom) SpreadPairInRow(destination_.RowData(at.py + 1), width_, at.px, R, G, B, at.w01, at.w11);
    return inside00 && (p00[0] | p00[1] | p00[2]) == 0;
  }

 private:
  Bitmap& destination_;
  const int width_, first_, last_;
  const bool traces_above_, traces_below_;
};

// A destination of another format, pixel by pixel through its colour matching.
class PixelByPixel {
 public:
  explicit PixelByPixel(Bitmap& destination) : destination_(destination) {}

  void Copy(int x, int y, TColor c) const { destination_.SetPixel(x, y, c); }
  bool Traces(int) const { return true; }
  bool Add(const Landing& at, unsigned R, unsigned G, unsigned B, TColor& old00) const {
    const int px = at.px, py = at.py;
    old00 = destination_.GetPixel(px, py);
    const TColor c10 = destination_.GetPixel(px + 1, py);
    const TColor c01 = destination_.GetPixel(px, py + 1);
    const TColor c11 = destination_.GetPixel(px + 1, py + 1);
    destination_.SetPixel(px, py, Spread(old00, R, G, B, at.w00));
    destination_.SetPixel(px + 1, py, Spread(c10, R, G, B, at.w10));
    destination_.SetPixel(px, py + 1, Spread(c01, R, G, B, at.w01));
    destination_.SetPixel(px + 1, py + 1, Spread(c11, R, G, B, at.w11));
    return destination_.GetPixel(px, py) == 0;
  }

 private:
  Bitmap& destination_;
};

// One source pixel of the exact rule onto `targets`: the centre pixel is
// copied whole, any other adds its shares; where `targets` traces the pixel, a
// black pixel, or one whose top-left target is left black, goes to
// `traced(R, G, B, old00, black00)`, unless it is fully transparent.
//
// `Targets` offers Copy(x, y, colour), Add(landing, R, G, B, old00) returning
// whether the top-left target is black after, and Traces(row of that target).
template <typename Targets, typename Traced>
inline void LandSourcePixel(const Targets& targets, const Snapshot& snapshot, const Turn& turn, int x, int y,
                            const Landing& at, Traced&& traced) {
  const std::uint8_t* rgb = snapshot.At(x, y);
  const unsigned R = rgb[0], G = rgb[1], B = rgb[2];
  if (x == turn.cx && y == turn.cy) {
    targets.Copy(x + turn.frame.ox, y + turn.frame.oy, MakeColor(R, G, B));
    return;
  }
  TColor old00 = kInvalidColor;
  const bool black00 = targets.Add(at, R, G, B, old00);
  if (!targets.Traces(at.py)) return;
  if (!black00 && (R | G | B) != 0) return;
  // A fully transparent pixel is no black one: nothing of it shows, and a
  // transparent surround would fill the log.
  if (snapshot.HasAlpha() && *snapshot.AlphaAt(x, y) == 0) return;
  traced(R, G, B, old00, black00);
}

}  // namespace imaging
