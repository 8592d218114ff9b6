#include "imaging/rotation/landing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "base/messages.h"

namespace imaging {
namespace {

double SignedAngle(double theta0, std::int32_t dx, std::int32_t dy) {
  return (dx <= 0 && dy < 0) || (dx > 0 && dy <= 0) ? -theta0 : theta0;
}

Target PolarTarget(double theta, double dist, std::int32_t cx, std::int32_t cy) {
  return {cx + dist * std::cos(theta), cy + dist * std::sin(theta)};
}

constexpr double kUnitRoundoff = 1.0 / 9007199254740992.0;  // 2^-53

// True when `steps` (a coordinate in 1/256 steps) and everything within
// `margin` of it lie in one step.
bool FarFromSteps(double steps, double margin) {
  auto whole = static_cast<std::int64_t>(steps);
  if (steps < static_cast<double>(whole)) --whole;
  const double past = steps - static_cast<double>(whole);
  return past >= margin && past + margin < 1;
}

}  // namespace

Turn TurnAbout(double degrees, std::int32_t cx, std::int32_t cy) {
  Turn turn;
  turn.radians = AngleInRadians(degrees);
  turn.cx = cx;
  turn.cy = cy;
  const double rest = std::fmod(degrees, 360.0);
  if (rest == 0) {
    turn.cos = 1, turn.sin = 0;
  } else if (rest == 90 || rest == -270) {
    turn.cos = 0, turn.sin = 1;
  } else if (rest == 180 || rest == -180) {
    turn.cos = -1, turn.sin = 0;
  } else if (rest == 270 || rest == -90) {
    turn.cos = 0, turn.sin = -1;
  } else {
    turn.cos = std::cos(turn.radians);
    turn.sin = std::sin(turn.radians);
  }
  return turn;
}

Target ExactTarget(int x, int y, const Turn& turn) {
  const std::int32_t cx = turn.cx, cy = turn.cy;
  const std::int32_t dx = x - cx, dy = y - cy;
  // dx and dy are whole numbers, so squaring them is exact, as pow(v, 2.0) is.
  const double dist = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
  return PolarTarget(turn.radians + SignedAngle(std::acos(dx / dist), dx, dy), dist, cx, cy);
}

TurnedPlaces::TurnedPlaces(int height, const Turn& turn)
    : height_(height), radians_(turn.radians), cos_(turn.cos), sin_(turn.sin), cx_(turn.cx), cy_(turn.cy),
      frame_(turn.frame),
      // Beyond this the bound grows past any use; the trig runs in full.
      plain_turn_(std::fabs(turn.radians) < 1.0e4) {}

TurnedPlaces::ColumnBound TurnedPlaces::BoundFor(std::int32_t dx) const {
  const double fdx = dx;
  // At least the distance of any pixel of the column from the centre, and
  // the size of any coordinate in the sums.
  const double reach = std::fabs(fdx) + std::max(std::fabs(static_cast<double>(cy_)),
                                                 std::fabs(static_cast<double>(height_ - 1 - cy_)));
  const double sizes = 4 * reach + 3 * (std::fabs(static_cast<double>(cx_)) + std::fabs(static_cast<double>(cy_))) +
                       std::abs(frame_.ox) + std::abs(frame_.oy);
  // The roundings of acos, of the radians plus it, of cos, sin, products and sums
  // (each a few units in the last place of the value it works on), and
  // acos's steepness near +-1, which multiplies the rounding of dx / dist by
  // dist / |dy|; four times their sum, for safety.
  const double fixed = 4 * kUnitRoundoff * (2 * reach * (32 + 2 * std::fabs(radians_)) + 4 * reach + 4 * sizes);
  const double steep = 16 * kUnitRoundoff * fdx * fdx;
  return {cx_ + fdx * cos_, cy_ + fdx * sin_, fixed * toch, steep * toch};
}

bool TurnedPlaces::PlainTurn(std::int32_t dy, double inverse_abs_dy, const ColumnBound& bound, Target& t) const {
  const double fdy = dy;
  const double X = bound.x0 - fdy * sin_;
  const double Y = bound.y0 + fdy * cos_;
  const double margin = bound.fixed + bound.steep * inverse_abs_dy;
  if (!FarFromSteps((X + frame_.ox) * toch, margin) || !FarFromSteps((Y + frame_.oy) * toch, margin)) return false;
  t = {X, Y};
  return true;
}

Target TurnedPlaces::RuleTarget(std::int32_t dx, std::int32_t dy, double dist, double acos_dx_by_dist) const {
  return PolarTarget(radians_ + SignedAngle(acos_dx_by_dist, dx, dy), dist, cx_, cy_);
}

ColumnTargets::ColumnTargets(int height, const Turn& turn) : TurnedPlaces(height, turn) {
  const auto rows = static_cast<size_t>(std::min(height, kSegmentRows));
  try {
    x_.resize(rows);
    y_.resize(rows);
    inverse_abs_dy_.resize(rows);
    acos_by_abs_dy_.resize(rows + 1);
    acos_known_.resize(rows + 1);
  } catch (const std::bad_alloc&) {
    base::ThrowOutOfMemory();
  }
}

// Sets the per-row tables up for rows [y0, y1): once for a picture whose
// columns fit in one segment, at each segment for a taller one.
void ColumnTargets::CoverRows(int y0, int y1) {
  if (y0 == y0_ && y1 == y1_) return;
  y0_ = y0;
  y1_ = y1;
  for (int y = y0; y < y1; ++y) inverse_abs_dy_[static_cast<size_t>(y - y0)] = InverseAbsDy(y, cy_);
  // |dy| over the rows starts here, and the mirrored rows share acos.
  const std::int64_t first = std::int64_t{y0} - cy_, last = std::int64_t{y1} - 1 - cy_;
  least_abs_dy_ = first <= 0 && last >= 0 ? 0 : std::min(std::llabs(first), std::llabs(last));
}

void ColumnTargets::WorkOut(int x, int y0, int y1) {
  CoverRows(y0, y1);
  const std::int32_t dx = x - cx_;
  std::fill(acos_known_.begin(), acos_known_.end(), 0);
  const ColumnBound bound = BoundFor(dx);
  for (int y = y0; y < y1; ++y) {
    const std::int32_t dy = y - cy_;
    if (dx == 0 && dy == 0) continue;
    Target t;
    if (plain_turn_ && PlainTurn(dy, inverse_abs_dy_[static_cast<size_t>(y - y0_)], bound, t)) {
      Store(y, t);
      continue;
    }
    const double dist = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    const auto slot = static_cast<size_t>(std::llabs(dy) - least_abs_dy_);
    double theta0;
    if (slot >= acos_known_.size()) {
      // A centre outside the picture: no mirrored row to share with.
      theta0 = std::acos(dx / dist);
    } else {
      // acos(dx / dist) depends on |dy| only, so rows mirrored about the
      // centre share it.
      if (!acos_known_[slot]) {
        acos_by_abs_dy_[slot] = std::acos(dx / dist);
        acos_known_[slot] = 1;
      }
      theta0 = acos_by_abs_dy_[slot];
    }
    Store(y, RuleTarget(dx, dy, dist, theta0));
  }
}

RowTargets::RowTargets(int width, int height, const Turn& turn) : TurnedPlaces(height, turn) {
  const auto columns = static_cast<size_t>(width);
  try {
    for (auto* v : {&x0_, &y0_, &fixed_, &steep_}) v->resize(columns);
  } catch (const std::bad_alloc&) {
    base::ThrowOutOfMemory();
  }
  for (int x = 0; x < width; ++x) {
    const ColumnBound bound = BoundFor(x - cx_);
    const auto at = static_cast<size_t>(x);
    x0_[at] = bound.x0, y0_[at] = bound.y0, fixed_[at] = bound.fixed, steep_[at] = bound.steep;
  }
  // No landing place lies farther out than this.
  const double farthest = std::fabs(static_cast<double>(cx_)) + std::fabs(static_cast<double>(cy_)) +
                          std::abs(frame_.ox) + std::abs(frame_.oy) + 2.0 * (width + height + 2);
  steps_fit_ = plain_turn_ && farthest * toch < 0x1p30;
}

namespace {

// The landing in whole 1/256 steps kx, ky of the frame: Place's whole pixel
// and the step past it, and SharesOf's weights.
Landing LandingOfSteps(std::int32_t kx, std::int32_t ky) {
  const std::int32_t prav = kx & 255, soot_y_1 = ky & 255;
  const std::int32_t lev = toch - prav, soot_y_2 = 255 - soot_y_1;
  const auto u16 = [](std::int32_t v) { return static_cast<std::uint16_t>(v); };
  return {(kx - prav) / toch, (ky - soot_y_1) / toch, u16(lev * soot_y_2), u16(prav * soot_y_2), u16(lev * soot_y_1),
          u16(prav * soot_y_1)};
}

}  // namespace

Landing RowTargets::ByTrig(int x, std::int32_t dy) const {
  const std::int32_t dx = x - cx_;
  const double dist = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
  return LandingOf(frame_.Place(RuleTarget(dx, dy, dist, std::acos(dx / dist))));
}

void RowTargets::WorkOut(int y, int x0, int x1, Landing* row) const {
  const std::int32_t dy = y - cy_;
  const double fdy = dy, inverse_abs_dy = InverseAbsDy(y, cy_);
  // Near a step the rule's trig decides; the centre pixel is not turned.
  const auto near = [&](int x) {
    if (x != cx_ || dy != 0) row[x - x0] = ByTrig(x, dy);
  };
  if (!steps_fit_) {
    // Coordinates too far out for the steps' whole numbers: PlainTurn as it is.
    for (int x = x0; x < x1; ++x) {
      const auto at = static_cast<size_t>(x);
      Target t;
      if (plain_turn_ && PlainTurn(dy, inverse_abs_dy, {x0_[at], y0_[at], fixed_[at], steep_[at]}, t)) {
        row[x - x0] = LandingOf(frame_.Place(t.x, t.y));
      } else {
        near(x);
      }
    }
  } else {
    // PlainTurn and the frame's Place in 1/256 steps, the row's products
    // taken once: the same roundings, and where the plain turn is far from
    // the steps, only its step.
    const double across = fdy * sin_, down = fdy * cos_;
    const double ox = frame_.ox, oy = frame_.oy;
    int x = x0;
#if defined(__SSE2__) && defined(__x86_64__)
    // Two pixels at a time. A whole step is the coordinate rounded to the
    // nearest by a sum's own rounding (exact below 2^51), less one where
    // that went up.
    const __m128d v_across = _mm_set1_pd(across), v_down = _mm_set1_pd(down), v_ox = _mm_set1_pd(ox),
                  v_oy = _mm_set1_pd(oy), v_toch = _mm_set1_pd(toch), v_inverse = _mm_set1_pd(inverse_abs_dy),
                  v_one = _mm_set1_pd(1.0), v_rounder = _mm_set1_pd(0x1.8p52);
    const auto whole_steps = [&](__m128d v) {
      const __m128d nearest = _mm_sub_pd(_mm_add_pd(v, v_rounder), v_rounder);
      return _mm_sub_pd(nearest, _mm_and_pd(_mm_cmpgt_pd(nearest, v), v_one));
    };
    for (; x + 2 <= x1; x += 2) {
      const auto at = static_cast<size_t>(x);
      const __m128d sx = _mm_mul_pd(_mm_add_pd(_mm_sub_pd(_mm_loadu_pd(&x0_[at]), v_across), v_ox), v_toch);
      const __m128d sy = _mm_mul_pd(_mm_add_pd(_mm_add_pd(_mm_loadu_pd(&y0_[at]), v_down), v_oy), v_toch);
      const __m128d kx = whole_steps(sx), ky = whole_steps(sy);
      const __m128d past_x = _mm_sub_pd(sx, kx), past_y = _mm_sub_pd(sy, ky);
      const __m128d margin = _mm_add_pd(_mm_loadu_pd(&fixed_[at]), _mm_mul_pd(_mm_loadu_pd(&steep_[at]), v_inverse));
      const __m128d far = _mm_and_pd(
          _mm_and_pd(_mm_cmpge_pd(past_x, margin), _mm_cmplt_pd(_mm_add_pd(past_x, margin), v_one)),
          _mm_and_pd(_mm_cmpge_pd(past_y, margin), _mm_cmplt_pd(_mm_add_pd(past_y, margin), v_one)));
      const int plain = _mm_movemask_pd(far);
      std::int32_t kxs[4], kys[4];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(kxs), _mm_cvttpd_epi32(kx));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(kys), _mm_cvttpd_epi32(ky));
      for (int i = 0; i < 2; ++i) {
        if (plain & (1 << i)) {
          row[x + i - x0] = LandingOfSteps(kxs[i], kys[i]);
        } else {
          near(x + i);
        }
      }
    }
#endif
    for (; x < x1; ++x) {
      const auto at = static_cast<size_t>(x);
      const double sx = (x0_[at] - across + ox) * toch, sy = (y0_[at] + down + oy) * toch;
      const double margin = fixed_[at] + steep_[at] * inverse_abs_dy;
      if (FarFromSteps(sx, margin) && FarFromSteps(sy, margin)) {
        row[x - x0] = LandingOfSteps(FloorOf(sx), FloorOf(sy));
      } else {
        near(x);
      }
    }
  }
}

}  // namespace imaging
