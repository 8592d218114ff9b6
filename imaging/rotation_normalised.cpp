#include "imaging/rotation_normalised.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "base/messages.h"
#include "imaging/placement.h"
#include "imaging/rotation_spread.h"

namespace imaging {
namespace {

// Rows a band accumulates at once: few enough to stay in the cache, many
// enough that the source pixels landing near two bands, spread by both, are few.
constexpr int kBandRows = 32;

// Adds `weight` times `value` to the four floats at `p`.
inline void Accumulate(float* p, float weight, const float* value) {
#if defined(__SSE2__) && defined(__x86_64__)
  _mm_storeu_ps(p, _mm_add_ps(_mm_loadu_ps(p), _mm_mul_ps(_mm_set1_ps(weight), _mm_loadu_ps(value))));
#else
  for (int k = 0; k < 4; ++k) p[k] += weight * value[k];
#endif
}

// One member's band of destination rows: its accumulators and its work.
class BandSpreader {
 public:
  BandSpreader(const NormalisedInput& input, const TurnedKernel& kernel)
      : in_(input), kernel_(kernel), width_(input.frame.width), alpha_(input.snapshot.HasAlpha()) {
    const size_t cells = static_cast<size_t>(kBandRows) * static_cast<size_t>(width_);
    try {
      sums_.resize(4 * cells);
      if (alpha_) weights_.resize(cells);
    } catch (const std::bad_alloc&) {
      base::ThrowOutOfMemory();
    }
  }

  // Rows [r0, r1) spread, divided and handed over.
  void Spread(int r0, int r1, const NormalisedRow& out) {
    // The sums are zero: fresh, or cleared as each row was handed over.
    r0_ = r0;
    r1_ = r1;
    // The landing rows whose targets reach the band.
    const int lo = r0 - (kernel_.Size() - 1 - kernel_.Before()), hi = r1 + kernel_.Before();
    const Snapshot& snapshot = in_.snapshot;
    const double c = in_.turn.cos, s = in_.turn.sin;
    const int h = snapshot.Height();
    for (int x = 0; x < snapshot.Width(); ++x) {
      const double dx = x - in_.cx;
      const double bx = in_.cx + in_.frame.ox + dx * c + in_.cy * s;
      const double by = in_.cy + in_.frame.oy + dx * s - in_.cy * c;
      // The column's rows landing near the band, a row wider for safety; each
      // is checked below.
      int y0 = 0, y1 = h;
      if (std::fabs(c) > 1e-9) {
        const double a = (lo - 1 - by) / c, b = (hi + 1 - by) / c;
        y0 = static_cast<int>(std::max(0.0, std::floor(std::min(a, b)) - 1));
        y1 = static_cast<int>(std::min(static_cast<double>(h), std::ceil(std::max(a, b)) + 2));
      } else if (by < lo - 1 || by > hi + 1) {
        continue;
      }
      for (int y = y0; y < y1; ++y) {
        const Placement at = Place(bx - y * s, by + y * c);
        if (at.py < lo || at.py >= hi) continue;
        float value[4];
        const std::uint8_t* rgb = snapshot.At(x, y);
        const float a = alpha_ ? *snapshot.AlphaAt(x, y) * (1.0f / 255) : 1.0f;
        value[0] = rgb[0] * a;
        value[1] = rgb[1] * a;
        value[2] = rgb[2] * a;
        value[3] = a;
        AddTaps(at, value);
      }
    }
    for (int y = r0; y < r1; ++y) Divide(y, out);
  }

 private:
  void Add(int px, int py, float weight, const float* value) {
    if (py < r0_ || py >= r1_ || px < 0 || px >= width_) return;
    const size_t cell = static_cast<size_t>(py - r0_) * static_cast<size_t>(width_) + static_cast<size_t>(px);
    Accumulate(&sums_[4 * cell], weight, value);
    if (alpha_) weights_[cell] += weight;
  }

  void AddTaps(const Placement& at, const float* value) {
    const TurnedKernel::Taps taps = kernel_.At(at.raz_x, at.raz_y);
    const int size = kernel_.Size(), x0 = at.px - kernel_.Before();
    for (int j = 0; j < size; ++j) {
      const int row = at.py - kernel_.Before() + j;
      if (row < r0_ || row >= r1_) continue;
      const int first = taps.span[2 * j], end = taps.span[2 * j + 1];
      const float* weight = taps.weight + j * size;
      if (x0 + first >= 0 && x0 + end <= width_ && !alpha_) {
        float* p = &sums_[4 * (static_cast<size_t>(row - r0_) * static_cast<size_t>(width_) +
                               static_cast<size_t>(x0 + first))];
        for (int i = first; i < end; ++i, p += 4) Accumulate(p, weight[i], value);
        continue;
      }
      for (int i = first; i < end; ++i) Add(x0 + i, row, weight[i], value);
    }
  }

  // Divides row y's sums in place, hands them over, and clears them for the
  // next band while they are in the cache.
  void Divide(int y, const NormalisedRow& out) {
    const size_t first = static_cast<size_t>(y - r0_) * static_cast<size_t>(width_);
    float* sums = &sums_[4 * first];
    for (size_t x = 0; x < static_cast<size_t>(width_); ++x) {
      float* p = sums + 4 * x;
      // A sharp kernel's fringe can bring next to nothing, or less.
      const float weight = alpha_ ? weights_[first + x] : p[3];
      if (p[3] <= 1e-4f || weight <= 1e-4f) {
        p[0] = p[1] = p[2] = p[3] = 0;
        continue;
      }
      const float inverse = 1.0f / p[3];
      for (int k = 0; k < 3; ++k) p[k] = std::min(255.0f, std::max(0.0f, p[k] * inverse));
      p[3] = alpha_ ? std::min(1.0f, std::max(0.0f, p[3] / weight)) : 1.0f;
    }
    out(y, sums);
    std::fill(sums, sums + 4 * static_cast<size_t>(width_), 0.0f);
    if (alpha_) std::fill(weights_.begin() + static_cast<std::ptrdiff_t>(first),
                          weights_.begin() + static_cast<std::ptrdiff_t>(first + static_cast<size_t>(width_)), 0.0f);
  }

  const NormalisedInput& in_;
  const TurnedKernel& kernel_;
  const int width_;
  const bool alpha_;
  int r0_ = 0, r1_ = 0;
  std::vector<float> sums_;     // red, green, blue and alpha, each times its weight
  std::vector<float> weights_;  // the weights, with alpha
};

}  // namespace

TurnedKernel::TurnedKernel(int radius, const Turn& turn) : size_(2 * radius + 2), before_(radius) {
  const auto weight = [radius](double t) {
    t = std::fabs(t);
    if (radius == 1) return std::max(0.0, 1 - t);
    // Catmull-Rom: the cubic through the neighbours with their slopes.
    if (t < 1) return (1.5 * t - 2.5) * t * t + 1;
    if (t < 2) return ((-0.5 * t + 2.5) * t - 4) * t + 2;
    return 0.0;
  };
  const auto entries = static_cast<size_t>((kSteps + 1) * (kSteps + 1)), side = static_cast<size_t>(size_);
  try {
    weights_.resize(entries * side * side);
    spans_.resize(entries * 2 * side);
  } catch (const std::bad_alloc&) {
    base::ThrowOutOfMemory();
  }
  for (int sy = 0; sy <= kSteps; ++sy)
    for (int sx = 0; sx <= kSteps; ++sx) {
      const auto entry = static_cast<size_t>(sy * (kSteps + 1) + sx);
      for (int j = 0; j < size_; ++j) {
        int first = size_, end = 0;
        for (int i = 0; i < size_; ++i) {
          // The target's offset from the landing place, turned back.
          const double dx = i - before_ - static_cast<double>(sx) / kSteps;
          const double dy = j - before_ - static_cast<double>(sy) / kSteps;
          const double w = weight(turn.cos * dx + turn.sin * dy) * weight(-turn.sin * dx + turn.cos * dy);
          weights_[(entry * side + static_cast<size_t>(j)) * side + static_cast<size_t>(i)] = static_cast<float>(w);
          if (w != 0) {
            first = std::min(first, i);
            end = i + 1;
          }
        }
        spans_[entry * 2 * side + 2 * static_cast<size_t>(j)] = static_cast<std::uint8_t>(std::min(first, end));
        spans_[entry * 2 * side + 2 * static_cast<size_t>(j) + 1] = static_cast<std::uint8_t>(end);
      }
    }
}

void SpreadNormalised(const NormalisedInput& input, base::WorkCrew* crew, const NormalisedRow& row,
                      const std::function<void(int done, int total)>& look_in) {
  const int members = crew != nullptr ? crew->Members() : 1;
  const int bands = (input.frame.height + kBandRows - 1) / kBandRows;
  const TurnedKernel kernel(input.spreading == Spreading::kSharp ? 2 : 1, input.turn);
  std::vector<BandSpreader> spreaders;
  try {
    spreaders.reserve(static_cast<size_t>(members));
  } catch (const std::bad_alloc&) {
    base::ThrowOutOfMemory();
  }
  for (int m = 0; m < members; ++m) spreaders.emplace_back(input, kernel);
  const int round = 4 * members;
  for (int first = 0; first < bands; first += round) {
    if (look_in) look_in(first, bands);
    const int count = std::min(round, bands - first);
    std::atomic<int> next{0};
    const auto work = [&](int member) {
      for (int i; (i = next.fetch_add(1)) < count;) {
        const int r0 = (first + i) * kBandRows;
        spreaders[static_cast<size_t>(member)].Spread(r0, std::min(input.frame.height, r0 + kBandRows), row);
      }
    };
    if (crew != nullptr) {
      crew->Run(work);
    } else {
      work(0);
    }
  }
}

}  // namespace imaging
