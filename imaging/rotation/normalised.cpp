#include "imaging/rotation/normalised.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/messages.h"
#include "imaging/rotation/placement.h"

namespace imaging {
namespace {

// Rows a band works at once; bands go to whichever core is free.
constexpr int kBandRows = 32;
// Destination columns a tile takes before the next row: few enough that the
// source pixels its rows read stay in the cache between rows.
constexpr int kTileColumns = 256;

// A kernel's weights along one axis for a point (0 to 1) past the source
// pixel it lies in.
struct AxisWeights {
  float w[4];
};

// The resampling kernels, each its taps along an axis, how many of them come
// before the pixel the point lies in, and their weights.
// The tent (bilinear): the two pixels around the point.
struct Tent {
  static constexpr int kTaps = 2, kBefore = 0;
  static void Weights(float f, AxisWeights& a) {
    a.w[0] = 1 - f;
    a.w[1] = f;
  }
};
// Catmull-Rom's cubic (bicubic): the cubic through the neighbours with their slopes.
struct Cubic {
  static constexpr int kTaps = 4, kBefore = 1;
  static void Weights(float f, AxisWeights& a) {
    const float f2 = f * f, f3 = f2 * f;
    a.w[0] = -0.5f * f3 + f2 - 0.5f * f;
    a.w[1] = 1.5f * f3 - 2.5f * f2 + 1;
    a.w[2] = -1.5f * f3 + 2 * f2 + 0.5f * f;
    a.w[3] = 0.5f * f3 - 0.5f * f2;
  }
};

// A destination pixel gets weight k(u) k(v) of each source pixel, where
// (u, v) is its offset from the source pixel's landing place turned back
// into the source's axes. That offset is the same for every source pixel
// once the destination pixel is turned back into the source, so the source
// pixels reaching it are the 2 x 2 (tent) or 4 x 4 (cubic) around that
// point: each destination pixel sums just those, with the weights their
// spreading gives it, and divides by the weight received.
template <typename Kernel>
class BandGatherer {
 public:
  explicit BandGatherer(const NormalisedInput& input)
      : in_(input), width_(input.turn.frame.width), alpha_(input.source.alpha != nullptr) {
    try {
      rows_.resize(4 * static_cast<size_t>(kBandRows) * static_cast<size_t>(width_));
    } catch (const std::bad_alloc&) {
      base::ThrowOutOfMemory();
    }
  }

  // Rows [r0, r1) worked and handed over.
  void Gather(int r0, int r1, const NormalisedRow& out) {
    for (int x0 = 0; x0 < width_; x0 += kTileColumns)
      for (int y = r0; y < r1; ++y) Row(y, x0, std::min(width_, x0 + kTileColumns), Out(y - r0));
    for (int y = r0; y < r1; ++y) out(y, Out(y - r0));
  }

 private:
  float* Out(int band_row) { return &rows_[4 * static_cast<size_t>(band_row) * static_cast<size_t>(width_)]; }

  // Destination pixels [x0, x1) of row y.
  void Row(int y, int x0, int x1, float* rgba) {
    const Turn& turn = in_.turn;
    const double c = turn.cos, s = turn.sin;
    const double ty = y - turn.cy - turn.frame.oy;
    const int w = in_.source.width, h = in_.source.height;
    for (int x = x0; x < x1; ++x) {
      float* p = rgba + 4 * x;
      const double tx = x - turn.cx - turn.frame.ox;
      const double ux = turn.cx + c * tx + s * ty, uy = turn.cy - s * tx + c * ty;
      // Far outside, the integers below would overflow.
      if (ux < -kSize || ux > w + 1 || uy < -kSize || uy > h + 1) {
        p[0] = p[1] = p[2] = p[3] = 0;
        continue;
      }
      const int ix = FloorOf(ux), iy = FloorOf(uy);
      const double fx = ix, fy = iy;
      const int sx = ix - Kernel::kBefore, sy = iy - Kernel::kBefore;
      AxisWeights wx, wy;
      Kernel::Weights(static_cast<float>(ux - fx), wx);
      Kernel::Weights(static_cast<float>(uy - fy), wy);
      if (!alpha_ && sx >= 0 && sy >= 0 && sx + kSize <= w && sy + kSize <= h) {
#if defined(__SSE2__)
        if constexpr (kSize == 4) {
          InsideCubic(sx, sy, wx, wy, p);
          continue;
        }
#endif
        Inside(sx, sy, wx, wy, p);
      } else {
        Edge(sx, sy, wx, wy, p);
      }
    }
  }

  // All taps in the source, no alpha: whole numbers, the weights in steps of
  // 1/1024 of a pixel's share, which cost no visible precision and keep the
  // sums well inside 32 bits.
  void Inside(int sx, int sy, const AxisWeights& wx, const AxisWeights& wy, float* p) const {
    int qx[kSize], qy[kSize], total_x = 0, total_y = 0;
    for (int i = 0; i < kSize; ++i) {
      // Rounded, with no weight below -1.
      qx[i] = static_cast<int>(wx.w[i] * 1024 + 1024.5f) - 1024;
      qy[i] = static_cast<int>(wy.w[i] * 1024 + 1024.5f) - 1024;
      total_x += qx[i];
      total_y += qy[i];
    }
    std::int32_t sum[3] = {0, 0, 0};
    const ColourSource& source = in_.source;
    for (int i = 0; i < kSize; ++i) {
      const std::uint8_t* column = source.At(sx + i, sy);
      std::int32_t col[3] = {0, 0, 0};
      for (int j = 0; j < kSize; ++j, column += source.step_y)
        for (int k = 0; k < 3; ++k) col[k] += qy[j] * column[k];
      for (int k = 0; k < 3; ++k) sum[k] += qx[i] * col[k];
    }
    const float total = static_cast<float>(total_x * total_y);
    const float floats[3] = {static_cast<float>(sum[0]), static_cast<float>(sum[1]), static_cast<float>(sum[2])};
    Finish(floats, total, total, p);
  }

#if defined(__SSE2__)
  // The cubic's 4 x 4 taps, all in the source, no alpha, four lanes at once:
  // each run of four pixels that lie next to each other in memory (a row in
  // place, a column of the copy) is twelve bytes, summed across the runs
  // first, then weighed along them.
  void InsideCubic(int sx, int sy, const AxisWeights& wx, const AxisWeights& wy, float* p) const {
    const ColourSource& source = in_.source;
    const bool rows = source.step_x == 3;
    const AxisWeights& along = rows ? wx : wy;
    const AxisWeights& across = rows ? wy : wx;
    const std::ptrdiff_t next = rows ? source.step_y : source.step_x;
    const std::uint8_t* run = source.At(sx, sy);
    __m128 sums[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    const __m128i zero = _mm_setzero_si128();
    for (int j = 0; j < 4; ++j, run += next) {
      std::uint64_t first;
      std::uint32_t last;
      std::memcpy(&first, run, 8);
      std::memcpy(&last, run + 8, 4);
      const __m128i bytes = _mm_set_epi64x(static_cast<long long>(last), static_cast<long long>(first));
      const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
      const __m128 weight = _mm_set1_ps(across.w[j]);
      sums[0] = _mm_add_ps(sums[0], _mm_mul_ps(weight, _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero))));
      sums[1] = _mm_add_ps(sums[1], _mm_mul_ps(weight, _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero))));
      sums[2] = _mm_add_ps(sums[2], _mm_mul_ps(weight, _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero))));
    }
    // Lanes hold bytes 0-3, 4-7 and 8-11 of a run: pixel i's byte k is byte 3 i + k.
    const float* a = along.w;
    float t[12];
    _mm_storeu_ps(t, _mm_mul_ps(sums[0], _mm_setr_ps(a[0], a[0], a[0], a[1])));
    _mm_storeu_ps(t + 4, _mm_mul_ps(sums[1], _mm_setr_ps(a[1], a[1], a[2], a[2])));
    _mm_storeu_ps(t + 8, _mm_mul_ps(sums[2], _mm_setr_ps(a[2], a[3], a[3], a[3])));
    const float sum[3] = {t[0] + t[3] + t[6] + t[9], t[1] + t[4] + t[7] + t[10], t[2] + t[5] + t[8] + t[11]};
    const float total = (a[0] + a[1] + a[2] + a[3]) * (across.w[0] + across.w[1] + across.w[2] + across.w[3]);
    Finish(sum, total, total, p);
  }
#endif

  // Taps past the source's edge bring nothing; alpha weighs the colours.
  void Edge(int sx, int sy, const AxisWeights& wx, const AxisWeights& wy, float* p) const {
    const ColourSource& source = in_.source;
    const int w = source.width, h = source.height;
    float sum[3] = {0, 0, 0}, received = 0, total = 0;
    for (int i = 0; i < kSize; ++i) {
      const int x = sx + i;
      if (x < 0 || x >= w) continue;
      for (int j = 0; j < kSize; ++j) {
        const int y = sy + j;
        if (y < 0 || y >= h) continue;
        const float weight = wx.w[i] * wy.w[j];
        const std::uint8_t* rgb = source.At(x, y);
        const float a = alpha_ ? *source.alpha->AlphaAt(x, y) * (1.0f / 255) : 1.0f;
        for (int k = 0; k < 3; ++k) sum[k] += weight * (rgb[k] * a);
        received += weight * a;
        total += weight;
      }
    }
    Finish(sum, received, total, p);
  }

  // Straight red, green, blue and alpha from the sums (in the source's byte
  // order): colours times alpha, alpha, and the plain weight.
  void Finish(const float* sum, float received, float total, float* p) const {
    // A sharp kernel's fringe can bring next to nothing, or less.
    if (received <= 1e-4f || total <= 1e-4f) {
      p[0] = p[1] = p[2] = p[3] = 0;
      return;
    }
    const float inverse = 1.0f / received;
    const bool swap = in_.source.blue_first;
    for (int k = 0; k < 3; ++k) p[k] = std::min(255.0f, std::max(0.0f, sum[swap ? 2 - k : k] * inverse));
    p[3] = std::min(1.0f, std::max(0.0f, received / total));
  }

  static constexpr int kSize = Kernel::kTaps;
  const NormalisedInput& in_;
  const int width_;
  const bool alpha_;
  std::vector<float> rows_;  // the band's rows, four floats a pixel
};

// The bands spread over the crew, each member with a gatherer of its own.
template <typename Kernel>
void Spread(const NormalisedInput& input, base::WorkCrew* crew, const NormalisedRow& row,
            const std::function<void(int done, int total)>& look_in) {
  const int members = crew != nullptr ? crew->Members() : 1;
  const int bands = (input.turn.frame.height + kBandRows - 1) / kBandRows;
  std::vector<BandGatherer<Kernel>> gatherers;
  try {
    gatherers.reserve(static_cast<size_t>(members));
  } catch (const std::bad_alloc&) {
    base::ThrowOutOfMemory();
  }
  for (int m = 0; m < members; ++m) gatherers.emplace_back(input);
  const int round = 4 * members;
  for (int first = 0; first < bands; first += round) {
    if (look_in) look_in(first, bands);
    const int count = std::min(round, bands - first);
    std::atomic<int> next{0};
    const auto work = [&](int member) {
      for (int i; (i = next.fetch_add(1)) < count;) {
        const int r0 = (first + i) * kBandRows;
        gatherers[static_cast<size_t>(member)].Gather(r0, std::min(input.turn.frame.height, r0 + kBandRows), row);
      }
    };
    if (crew != nullptr) {
      crew->Run(work);
    } else {
      work(0);
    }
  }
}

}  // namespace

ColourSource ColourSource::Of(const Snapshot& snapshot) {
  const std::ptrdiff_t h = snapshot.Height();
  return {snapshot.At(0, 0), 3 * h, 3, snapshot.Width(), snapshot.Height(), false,
          snapshot.HasAlpha() ? &snapshot : nullptr};
}

ColourSource ColourSource::Of(const Bitmap& picture) {
  const std::uint8_t* origin = picture.RowData(0);
  const std::ptrdiff_t step_y = picture.Height() > 1 ? picture.RowData(1) - origin : 0;
  return {origin, 3, step_y, picture.Width(), picture.Height(), true, nullptr};
}

void SpreadNormalised(const NormalisedInput& input, base::WorkCrew* crew, const NormalisedRow& row,
                      const std::function<void(int done, int total)>& look_in) {
  // The kernel is chosen once, for the whole picture.
  if (input.spreading == Spreading::kSharp) return Spread<Cubic>(input, crew, row, look_in);
  Spread<Tent>(input, crew, row, look_in);
}

}  // namespace imaging
