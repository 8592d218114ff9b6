/*
 * Computes which picture pixel stands at which display pixel, from a picture size, a pane size and
 * either a fitted or a chosen scale. While the view is fitted, the scale is worked out anew from
 * the sizes at each reading; zoomTo replaces it with a stored one. Sizes, bars and viewport are
 * derived on demand, and position_ is the one stored result, so whatever changes an input brings
 * it back into bounds before returning.
 */
#include "app/picture_view.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>

namespace {

// Rounds down where C++ division rounds towards zero: -1 / 3 gives -1, not 0, so a pointer just
// left of the picture does not seem to be on its first column.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Cross-multiplying compares the fractions without rounding; both denominators must be positive.
bool Less(ViewScale a, ViewScale b) { return a.display * b.picture < b.display * a.picture; }
// Fitted scales are not reduced, so equality has to hold across forms: 500/1000 is the same as
// 1/2.
bool Same(ViewScale a, ViewScale b) { return a.display * b.picture == b.display * a.picture; }

}  // namespace

int PictureView::SourceIndex(int d, ViewScale scale) {
  const std::int64_t index = FloorDiv(static_cast<std::int64_t>(d) * scale.picture, scale.display);
  constexpr std::int64_t kLimit = std::numeric_limits<int>::max() / 2;
  return static_cast<int>(std::clamp(index, -kLimit, kLimit));
}

int PictureView::DisplayLength(int length, ViewScale scale) {
  // Negating twice turns the floor into a ceiling: 10 pixels at 2/3 take 7 display pixels, as
  // index 6 shows pixel 9 and index 7 would show 10. A picture that is not empty thus keeps at
  // least one pixel.
  if (length <= 0) return 0;
  // The first display index whose picture index is past the end.
  const std::int64_t d = -FloorDiv(-static_cast<std::int64_t>(length) * scale.display, scale.picture);
  return static_cast<int>(std::min<std::int64_t>(d, std::numeric_limits<int>::max() / 2));
}

void PictureView::setPictureSize(QSize size) {
  if (size == picture_) return;
  picture_ = size;
  clampOffset();
}

void PictureView::setPaneSize(QSize size) {
  if (size == pane_) return;
  pane_ = size;
  clampOffset();
}

void PictureView::setBarExtent(int extent) {
  bar_extent_ = std::max(extent, 0);
  clampOffset();
}

ViewScale PictureView::fitScale() const {
  const int w = picture_.width(), h = picture_.height(), pw = pane_.width(), ph = pane_.height();
  // Anything empty, or a picture that fits already, gets 1:1. Otherwise, 4000 x 3000 in 800 x 500
  // compares 2,400,000 with 2,000,000 and takes the height's 500/3000, shown as 667 x 500.
  if (w <= 0 || h <= 0 || pw <= 0 || ph <= 0 || (w <= pw && h <= ph)) return {};
  // The side that is shorter relative to its pane decides.
  if (static_cast<std::int64_t>(pw) * h <= static_cast<std::int64_t>(ph) * w) return {pw, w};
  return {ph, h};
}

ViewScale PictureView::exactScale() const { return fitted_ ? fitScale() : scale_; }

void PictureView::fit() {
  fitted_ = true;
  clampOffset();
}

void PictureView::zoomTo(ViewScale scale, QPointF anchor) {
  // The old scale, sizes and room must be read before fitted_ and scale_ change, because all of
  // them are derived from those two.
  const double old_scale = this->scale();
  // The room beside the picture now, before and after it, on each side.
  const QSize old_shown = displaySize(), old_viewport = viewportSize();
  const auto room_along = [](int position, int shown, int viewport) {
    return std::max({0, -position, viewport - (shown - position)});
  };
  const QSize room(room_along(position_.x(), old_shown.width(), old_viewport.width()),
                   room_along(position_.y(), old_shown.height(), old_viewport.height()));
  const QPointF picture_point = (anchor + QPointF(position_)) / old_scale;
  fitted_ = false;
  scale_ = scale;
  if (Less(scale_, kSteps[0])) scale_ = kSteps[0];
  if (Less(kSteps[std::size(kSteps) - 1], scale_)) scale_ = kSteps[std::size(kSteps) - 1];
  // Reaching the fitted scale by zooming makes the view fitted again, so it follows later changes
  // of the pane's size.
  if (Same(scale_, fitScale())) fitted_ = true;
  // With the anchor at 100, position 50 and a step from 1 to 2, the picture point is 150 and the
  // new position 200, which puts that point under the anchor again.
  const QPointF wanted = picture_point * this->scale() - anchor;
  position_ = QPoint(static_cast<int>(std::lround(wanted.x())), static_cast<int>(std::lround(wanted.y())));
  if (fitted_) return clampOffset();
  const QSize shown = displaySize(), viewport = viewportSize();
  position_ = QPoint(Clamped(position_.x(), shown.width(), viewport.width(), room.width()),
                     Clamped(position_.y(), shown.height(), viewport.height(), room.height()));
}

void PictureView::zoomIn(QPointF anchor) {
  const ViewScale now = exactScale();
  for (ViewScale step : kSteps)
    if (Less(now, step)) return zoomTo(step, anchor);
}

void PictureView::zoomOut(QPointF anchor) {
  const ViewScale now = exactScale();
  const ViewScale fit_scale = fitScale();
  // Through the fitted view where it lies between two steps, then on down.
  std::optional<ViewScale> next;
  // The steps ascend, so the last match is the largest one below the current scale. From 1/2 with
  // a fitted scale of 0.4, the first step goes to 0.4 and the next to 1/3.
  for (ViewScale step : kSteps)
    if (Less(step, now)) next = step;
  if (Less(fit_scale, now) && (!next || Less(*next, fit_scale))) next = fit_scale;
  if (next) zoomTo(*next, anchor);
}

QSize PictureView::displaySize() const {
  const ViewScale s = exactScale();
  return {DisplayLength(picture_.width(), s), DisplayLength(picture_.height(), s)};
}

// Measures against the pane, not viewportSize, which itself asks both bar methods. With a pane of
// 100 x 100, bars of 15 and a picture shown as 90 x 120, the vertical bar leaves 85 columns, so
// this one is needed too.
bool PictureView::needsHorizontalBar() const {
  if (fitted_) return false;
  const QSize shown = displaySize();
  if (shown.width() > pane_.width()) return true;
  // A vertical bar narrows the pane and may call for the other one.
  return shown.height() > pane_.height() && shown.width() > pane_.width() - bar_extent_;
}

bool PictureView::needsVerticalBar() const {
  if (fitted_) return false;
  const QSize shown = displaySize();
  if (shown.height() > pane_.height()) return true;
  return shown.width() > pane_.width() && shown.height() > pane_.height() - bar_extent_;
}

QSize PictureView::viewportSize() const {
  return {std::max(0, pane_.width() - (needsVerticalBar() ? bar_extent_ : 0)),
          std::max(0, pane_.height() - (needsHorizontalBar() ? bar_extent_ : 0))};
}

QPoint PictureView::maximumOffset() const {
  const QSize shown = displaySize();
  const QSize viewport = viewportSize();
  return {std::max(0, shown.width() - viewport.width()), std::max(0, shown.height() - viewport.height())};
}

void PictureView::scrollTo(QPoint offset) {
  const QSize shown = displaySize(), viewport = viewportSize();
  if (shown.width() > viewport.width()) position_.setX(offset.x());
  if (shown.height() > viewport.height()) position_.setY(offset.y());
  // Clamps without slack, so scrolling also gives up any extra room zoomTo had kept.
  clampOffset();
}

// Without slack, 300 shown in 200 allows positions 0 to 100, and 150 shown in 200 allows -50 to 0.
// A negative slack could cross the bounds, which std::clamp does not accept.
int PictureView::Clamped(int position, int shown, int viewport, int slack) {
  if (shown >= viewport) return std::clamp(position, -slack, shown - viewport + slack);
  return std::clamp(position, shown - viewport - slack, slack);
}

void PictureView::clampOffset() {
  const QSize shown = displaySize(), viewport = viewportSize();
  if (fitted_) {
    // A picture shown at 1:1 keeps to the top-left corner, as panes always
    // showed it; a shrunk one stands in the middle of the room it leaves.
    const bool shrunk = !Same(fitScale(), ViewScale{});
    position_ = shrunk ? QPoint(-(viewport.width() - shown.width()) / 2, -(viewport.height() - shown.height()) / 2)
                       : QPoint();
    return;
  }
  position_ = QPoint(Clamped(position_.x(), shown.width(), viewport.width()),
                     Clamped(position_.y(), shown.height(), viewport.height()));
}

// The result may be negative or past the picture's end when the position lies beside it, so
// callers that read pixels must check it.
QPoint PictureView::pictureAt(QPoint pane_position) const {
  return {sourceColumn(pane_position.x() + position_.x()), sourceRow(pane_position.y() + position_.y())};
}
