// Where a turned source pixel lands and what its four targets get: the rule the
// rotation spreads by and its trace explains. The per-pixel names are the ones
// the trace prints.
#pragma once

#include <cstdint>

namespace imaging {

// Steps in a pixel's width.
inline constexpr int toch = 256;

// The four targets' weights in 1/65536: lev or prav times soot_y_2 or soot_y_1.
struct Weights {
  unsigned w00, w10, w01, w11;
};

// The targets' shares, from where in the top-left target the pixel lands.
// Whole ints throughout: small fields make the compiler copy this through memory.
struct Shares {
  std::int32_t soot_y_1, soot_y_2;  // 0 to 255
  std::int32_t prav, lev;
  Weights weights;
};

inline Shares SharesOf(double raz_x, double raz_y) {
  const std::int32_t soot_y_1 = static_cast<std::uint8_t>(raz_y * toch);
  // 255, not 256: the four weights add up to 255, so white arrives as 254.
  const std::int32_t soot_y_2 = 255 - soot_y_1;
  const auto prav = static_cast<std::int32_t>(toch * raz_x);
  const std::int32_t lev = toch - prav;
  // trunc(k * weight / 256) with weights in 1/256 steps, as whole numbers.
  const Weights weights{static_cast<unsigned>(lev * soot_y_2), static_cast<unsigned>(prav * soot_y_2),
                        static_cast<unsigned>(lev * soot_y_1), static_cast<unsigned>(prav * soot_y_1)};
  return Shares{soot_y_1, soot_y_2, prav, lev, weights};
}

// A channel plus a share, capped at 255.
inline unsigned AddCapped(unsigned current, unsigned share) {
  const unsigned sum = current + share;
  return sum > 255 ? 255 : sum;
}

// The top-left target and the fractions past it.
struct Placement {
  int px, py;
  double raz_x, raz_y;
};

// floor() without a library call, for values well inside the int range.
inline int FloorOf(double v) {
  const int t = static_cast<int>(v);
  return t > v ? t - 1 : t;
}

inline Placement Place(double X, double Y) {
  Placement at{FloorOf(X), FloorOf(Y), 0, 0};
  at.raz_x = X - at.px;
  at.raz_y = Y - at.py;
  // Just below a whole number the fraction rounds to 1: that is the next pixel.
  if (at.raz_x >= 1.0) {
    ++at.px;
    at.raz_x = 0;
  }
  if (at.raz_y >= 1.0) {
    ++at.py;
    at.raz_y = 0;
  }
  return at;
}

}  // namespace imaging
