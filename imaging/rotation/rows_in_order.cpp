#include "imaging/rotation/rows_in_order.h"

#include <algorithm>
#include <cmath>

namespace imaging {

ExactRowsInOrder::ExactRowsInOrder(int width, int height, const Turn& turn, Bitmap& destination)
    : width_(width), height_(height), turn_(turn), destination_(destination), whole_(destination),
      targets_(width, height, turn),
      has_centre_(turn.cx >= 0 && turn.cx < width && turn.cy >= 0 && turn.cy < height) {
  if (has_centre_) {
    for (int dy = -kReach; dy <= kReach; ++dy)
      for (int dx = -kReach; dx <= kReach; ++dx) {
        const int x = turn.cx + dx, y = turn.cy + dy;
        if (x >= 0 && x < width && y >= 0 && y < height)
          targets_.WorkOut(y, x, x + 1, &near_landings_[dy + kReach][dx + kReach]);
      }
  }
  finished_ = Finished(0);
}

// Along a row the plain turn moves by (cos, sin) a pixel: the pixels whose
// place lies more than two pixels outside the frame (their four targets, by
// the plain turn or the rule's trig a hair from it, all outside) are an
// interval's complement, widened by a pixel for safety.
ExactRowsInOrder::Span ExactRowsInOrder::SpanOf(int y) const {
  const double dy = y - turn_.cy, cx = turn_.cx;
  const double start_x = cx - cx * turn_.cos - dy * turn_.sin + turn_.frame.ox;
  const double start_y = turn_.cy - cx * turn_.sin + dy * turn_.cos + turn_.frame.oy;
  double low = 0, high = width_ - 1.0;
  // Keeps the x where start + x step lies in [-2, size + 1].
  const auto keep = [&](double start, double step, double size) {
    if (step == 0) {
      if (start < -2 || start > size + 1) high = -1;
      return;
    }
    double a = (-2 - start) / step, b = (size + 1 - start) / step;
    if (a > b) std::swap(a, b);
    low = std::max(low, a);
    high = std::min(high, b);
  };
  keep(start_x, turn_.cos, destination_.Width());
  keep(start_y, turn_.sin, destination_.Height());
  if (!(low <= high)) return {0, 0};
  return {static_cast<int>(std::max(0.0, std::floor(low) - 1)),
          static_cast<int>(std::min(static_cast<double>(width_), std::ceil(high) + 2))};
}

void ExactRowsInOrder::Place(int first, int count, Landing* landings, Span* spans) const {
  for (int y = first; y < first + count; ++y) {
    const Span span = SpanOf(y);
    spans[y - first] = span;
    Landing* row = landings + static_cast<size_t>(y - first) * static_cast<size_t>(width_);
    if (span.first < span.end) targets_.WorkOut(y, span.first, span.end, row + span.first);
  }
}

void ExactRowsInOrder::Spread(const std::uint8_t* rows, size_t stride, int first, int count, const Landing* landings,
                              const Span* spans) {
  for (int y = first; y < first + count; ++y) {
    const std::uint8_t* row = rows + static_cast<size_t>(y - first) * stride;
    const Span span = spans[y - first];
    const Landing* at = landings + static_cast<size_t>(y - first) * static_cast<size_t>(width_) + span.first;
    const std::uint8_t* bgr = row + 3 * static_cast<size_t>(span.first);
    for (int x = span.first; x < span.end; ++x, bgr += 3, ++at) {
      if (x == turn_.cx && y == turn_.cy) continue;  // remade once its neighbours are in
      if (whole_.Inside(*at)) {
        whole_.AddInside(*at, bgr[0] | std::uint32_t{bgr[1]} << 8 | std::uint32_t{bgr[2]} << 16);
        continue;
      }
      TColor old00;
      whole_.Add(*at, bgr[2], bgr[1], bgr[0], old00);
    }
    if (has_centre_ && std::abs(y - turn_.cy) <= kReach) KeepNearCentre(row, y);
  }
  rows_in_ = first + count;
  if (has_centre_ && !centre_made_ && (rows_in_ > turn_.cy + kReach || rows_in_ == height_)) RemakeCentre();
  finished_ = Finished(rows_in_);
}

void ExactRowsInOrder::KeepNearCentre(const std::uint8_t* row, int y) {
  for (int x = std::max(0, turn_.cx - kReach); x <= std::min(width_ - 1, turn_.cx + kReach); ++x)
    std::copy_n(row + 3 * static_cast<size_t>(x), 3, near_centre_[y - turn_.cy + kReach][x - turn_.cx + kReach]);
}

// The centre's target as the column-by-column pass leaves it: the centre's
// colour, copied there when its turn came, plus the shares of the pixels
// after it in that order.
void ExactRowsInOrder::RemakeCentre() {
  centre_made_ = true;
  const int tx = turn_.cx + turn_.frame.ox, ty = turn_.cy + turn_.frame.oy;
  if (tx < 0 || tx >= destination_.Width() || ty < 0 || ty >= destination_.Height()) return;
  std::uint8_t* target = destination_.RowData(ty) + 3 * static_cast<size_t>(tx);
  std::copy_n(near_centre_[kReach][kReach], 3, target);
  for (int dx = 0; dx <= kReach; ++dx) {
    for (int dy = dx == 0 ? 1 : -kReach; dy <= kReach; ++dy) {
      const int x = turn_.cx + dx, y = turn_.cy + dy;
      if (x >= width_ || y < 0 || y >= height_) continue;
      const Landing& at = near_landings_[dy + kReach][dx + kReach];
      const std::uint8_t* bgr = near_centre_[dy + kReach][dx + kReach];
      const unsigned weights[2][2] = {{at.w00, at.w10}, {at.w01, at.w11}};
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
          if (at.px + i == tx && at.py + j == ty) imaging::Spread(target, bgr[0], bgr[1], bgr[2], weights[j][i]);
    }
  }
}

// The destination rows the plain turn of source rows [y0, y1) lands on (the
// rule's trig lies within a hair of it), with the row below each place,
// which its shares reach, and a row's margin either side.
ExactRowsInOrder::Span ExactRowsInOrder::PlacesOf(int y0, int y1) const {
  const double across[2] = {(0.0 - turn_.cx) * turn_.sin, (width_ - 1.0 - turn_.cx) * turn_.sin};
  const double down[2] = {(y0 - 1.0 * turn_.cy) * turn_.cos, (y1 - 1.0 - turn_.cy) * turn_.cos};
  const double centre = turn_.cy + turn_.frame.oy;
  const double lowest = centre + std::min(across[0], across[1]) + std::min(down[0], down[1]);
  const double highest = centre + std::max(across[0], across[1]) + std::max(down[0], down[1]);
  const double rows = turn_.frame.height;
  return {static_cast<int>(std::clamp(std::floor(lowest) - 1, 0.0, rows)),
          static_cast<int>(std::clamp(std::floor(highest) + 3, 0.0, rows))};
}

ExactRowsInOrder::Span ExactRowsInOrder::Reached(int rows_in) const {
  return rows_in <= 0 ? Span{0, 0} : PlacesOf(0, std::min(rows_in, height_));
}

int ExactRowsInOrder::Finished(int rows_in) const {
  if (rows_in >= height_) return turn_.frame.height;
  const int finished = PlacesOf(rows_in, height_).first;
  return has_centre_ && !centre_made_ ? std::clamp(turn_.cy + turn_.frame.oy, 0, finished) : finished;
}

}  // namespace imaging
