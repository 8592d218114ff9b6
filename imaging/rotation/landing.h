// Where a turned source pixel lands: the rule's trig, the plain turn that
// stands in for it, and the frame the turned picture is drawn in. No threads,
// no pixel writes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/rotation/placement.h"

namespace imaging {

inline constexpr double kPi = 3.141592653589793;

// The rule's radians: degrees times 1/180 times pi, in that order.
inline double AngleInRadians(double angle) { return angle * (1.0 / 180.0) * kPi; }

struct Target {
  double x, y;
};

// Where the turned picture goes: the destination's size, and where the
// source's coordinates land in it (whole pixels, so the shares stay the same).
struct Frame {
  int width = 0, height = 0;
  int ox = 0, oy = 0;
  Placement Place(double X, double Y) const {
    // Adding nothing keeps a -0.0 as it is, so the default frame changes no bit.
    return imaging::Place(ox == 0 ? X : X + ox, oy == 0 ? Y : Y + oy);
  }
  Placement Place(Target t) const { return Place(t.x, t.y); }
};

// One turn of a picture, worked out once and passed whole: the angle in the
// rule's radians, its cos and sin (exact at whole quarter turns), the centre
// it turns about and the frame it is drawn in.
struct Turn {
  double radians = 0;
  double cos = 1, sin = 0;
  std::int32_t cx = 0, cy = 0;
  Frame frame;
};

// The turn by `degrees` about (cx, cy), in the picture's own frame until the
// caller sets another.
Turn TurnAbout(double degrees, std::int32_t cx, std::int32_t cy);

// The rule's landing place of source pixel (x, y), its trig in full:
// theta = radians +- acos(dx / dist), then the centre plus dist times cos and sin.
Target ExactTarget(int x, int y, const Turn& turn);

// A placement's top-left target and four weights (each at most 255 * 256).
struct Landing {
  std::int32_t px, py;
  std::uint16_t w00, w10, w01, w11;
};

inline Landing LandingOf(const Placement& at) {
  const Weights w = SharesOf(at.raz_x, at.raz_y).weights;
  const auto u16 = [](unsigned v) { return static_cast<std::uint16_t>(v); };
  return {at.px, at.py, u16(w.w00), u16(w.w10), u16(w.w01), u16(w.w11)};
}

// What the walks below share: where a pixel lands, in whichever form gives
// the rule's placement (top-left target and 1/256 steps past it) to the bit.
//
// The rule's trig equals the plain turn cx + dx cos - dy sin
// (and likewise y) up to its rounding errors, which a bound covers: the
// roundings of acos, of the radians plus it, of cos and sin and of the products
// and sums, and acos's steepness near +-1 (dist / |dy|). Where the plain turn
// lies farther than that bound from every 1/256 step the rule lands in the same
// step, so the plain turn stands in for it; elsewhere the trig runs in full.
// The trace, which prints the fractions themselves, asks for the full trig.
class TurnedPlaces {
 protected:
  // For a picture `height` rows high.
  TurnedPlaces(int height, const Turn& turn);

  // A column's plain turn and the bound on its distance from the rule's
  // landing place: fixed + steep / max(1, |dy|), in 1/256 steps.
  struct ColumnBound {
    double x0, y0;  // the turned column's point at dy = 0
    double fixed, steep;
  };
  ColumnBound BoundFor(std::int32_t dx) const;
  static double InverseAbsDy(double y, std::int32_t cy) { return 1.0 / std::max(1.0, std::fabs(y - cy)); }
  // The plain turn of a pixel dy rows from the centre in the column of
  // `bound`, where it gives the rule's placement.
  bool PlainTurn(std::int32_t dy, double inverse_abs_dy, const ColumnBound& bound, Target& t) const;
  // The rule's trig, given acos(dx / dist).
  Target RuleTarget(std::int32_t dx, std::int32_t dy, double dist, double acos_dx_by_dist) const;

  const int height_;
  const double radians_, cos_, sin_;
  const std::int32_t cx_, cy_;
  const Frame frame_;
  const bool plain_turn_;
};

// Where each pixel of one column lands.
class ColumnTargets : TurnedPlaces {
 public:
  // The most rows worked out at once: a tall picture's columns go in
  // segments, so its working memory does not grow with its height.
  static constexpr int kSegmentRows = 1 << 16;

  // Throws EOSError when the memory cannot be had.
  ColumnTargets(int height, const Turn& turn);

  // Works out rows [y0, y1) of column x, at most kSegmentRows of them; the
  // centre pixel is left out (it is copied, not turned).
  void WorkOut(int x, int y0, int y1);
  double X(int y) const { return x_[static_cast<size_t>(y - y0_)]; }
  double Y(int y) const { return y_[static_cast<size_t>(y - y0_)]; }
  // Where pixel (x, y) of the rows last worked out lands in the frame.
  Landing LandingAt(int y) const { return LandingOf(frame_.Place(X(y), Y(y))); }

 private:
  void CoverRows(int y0, int y1);
  void Store(int y, Target t) {
    x_[static_cast<size_t>(y - y0_)] = t.x;
    y_[static_cast<size_t>(y - y0_)] = t.y;
  }

  int y0_ = 0, y1_ = -1;  // the rows the buffers are set up for
  std::int64_t least_abs_dy_ = 0;
  std::vector<double> x_, y_, inverse_abs_dy_, acos_by_abs_dy_;
  std::vector<std::uint8_t> acos_known_;
};

// Where each pixel of one row lands, the same as ColumnTargets to the bit,
// for a source that arrives a row at a time. A landing is the 1/256 step the
// place lies in, so where the plain turn is far from the steps only its
// step is worked out, for the whole row at once.
class RowTargets : TurnedPlaces {
 public:
  // For a width x height picture. Throws EOSError when the memory cannot be had.
  RowTargets(int width, int height, const Turn& turn);

  // Where pixels [x0, x1) of row y land in the frame, into `row` (pixel x at
  // row[x - x0]); the centre pixel is left out. Any number of threads at once.
  void WorkOut(int y, int x0, int x1, Landing* row) const;

 private:
  // Where pixel x of the row dy from the centre's lands by the rule's trig.
  Landing ByTrig(int x, std::int32_t dy) const;

  // Each column's bound, as arrays a loop over the row goes through in step.
  std::vector<double> x0_, y0_, fixed_, steep_;
  // Whether every step of the frame fits an int, which the row's loop counts in.
  bool steps_fit_ = false;
};

}  // namespace imaging
