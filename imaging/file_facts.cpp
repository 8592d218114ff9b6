/*
 * Converts a picture's resolution between the units that file formats use. Every conversion checks
 * Known() first: an unknown density becomes 0 per metre, or is returned unchanged.
 */
#include "imaging/file_facts.h"

#include <cmath>
#include <limits>

namespace imaging {
namespace {

constexpr double kMetresAnInch = 0.0254;

double PerMetre(double value, Resolution::Unit unit) {
  switch (unit) {
    case Resolution::Unit::kInch:
      return value / kMetresAnInch;
    case Resolution::Unit::kCentimetre:
      return value * 100;
    case Resolution::Unit::kMetre:
      return value;
    case Resolution::Unit::kUnknown:
      break;
  }
  return 0;
}

// Written as !(value > 0) so that NaN also gives 0. Large values are capped before lround, keeping
// the cast in range.
std::int32_t Whole(double value) {
  if (!(value > 0)) return 0;
  return value >= std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                           : static_cast<std::int32_t>(std::lround(value));
}

// The whole dots per inch that, written in pixels per metre, give `per_metre`
// (300 dpi is stored as 11811): 0 where there are none.
double WholeDpiOf(double per_metre) {
  // 11811 * 0.0254 rounds to 300, and 300 / 0.0254 rounds back to 11811, so 300 is returned. 1000
  // gives 25, which comes back as 984, so the result is 0.
  const double dpi = std::round(per_metre * kMetresAnInch);
  return dpi > 0 && std::round(dpi / kMetresAnInch) == std::round(per_metre) ? dpi : 0;
}

}  // namespace

double Resolution::XPerMetre() const { return Known() ? PerMetre(x, unit) : 0; }
double Resolution::YPerMetre() const { return Known() ? PerMetre(y, unit) : 0; }
std::int32_t Resolution::WholeXPerMetre() const { return Whole(XPerMetre()); }
std::int32_t Resolution::WholeYPerMetre() const { return Whole(YPerMetre()); }

Resolution Resolution::InInchesOrCentimetres() const {
  if (unit != Unit::kMetre || !Known()) return *this;
  const double dpi_x = WholeDpiOf(x), dpi_y = WholeDpiOf(y);
  // Both axes must convert, as they share one unit.
  if (dpi_x > 0 && dpi_y > 0) return {dpi_x, dpi_y, Unit::kInch};
  return {x / 100, y / 100, Unit::kCentimetre};
}

}  // namespace imaging
