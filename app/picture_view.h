// Where a picture stands in a pane: the scale it is shown at and how far it is
// scrolled. Pure geometry, shared by the drawing and the pointer so that both
// always agree on which picture pixel a pane pixel shows.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QSize>
#include <algorithm>
#include <cstdint>

// Display pixels per picture pixel, as a fraction: kept exact so that a fitted
// picture fills its pane to the last pixel and no further.
struct ViewScale {
  std::int64_t display = 1;
  std::int64_t picture = 1;
  double value() const { return static_cast<double>(display) / static_cast<double>(picture); }
};

class PictureView {
 public:
  // The scales zoom steps through, smallest first.
  static constexpr ViewScale kSteps[] = {{1, 64}, {1, 32}, {1, 16}, {1, 12}, {1, 8},  {1, 6},  {1, 4},
                                         {1, 3},  {1, 2},  {2, 3},  {1, 1},  {3, 2},  {2, 1},  {3, 1},
                                         {4, 1},  {6, 1},  {8, 1},  {12, 1}, {16, 1}, {24, 1}, {32, 1}};

  void setPictureSize(QSize size);
  void setPaneSize(QSize size);
  // The thickness of a scroll bar, taken from the pane when one is needed.
  void setBarExtent(int extent);

  QSize pictureSize() const { return picture_; }
  QSize paneSize() const { return pane_; }

  // The whole picture in the pane, never enlarged: 1:1 from the top-left
  // corner when it fits, else shrunk and centred on its shorter side.
  void fit();
  bool fitted() const { return fitted_; }
  // Shows the picture at `scale`, keeping the picture point under `anchor` (pane
  // coordinates) where it is. The room left beside the picture may shrink but
  // not grow, so a step in from a centred view holds the point too.
  void zoomTo(ViewScale scale, QPointF anchor);
  void zoomIn(QPointF anchor);
  void zoomOut(QPointF anchor);

  double scale() const { return exactScale().value(); }
  ViewScale exactScale() const;
  // The picture at its scale, in display pixels: the columns and rows that show
  // some picture pixel.
  QSize displaySize() const;
  // The part of the pane the picture is drawn in: the pane less the scroll bars.
  QSize viewportSize() const;
  bool needsHorizontalBar() const;
  bool needsVerticalBar() const;
  // The display pixel at the viewport's top-left corner, along a side the
  // picture overfills.
  QPoint offset() const { return {std::max(position_.x(), 0), std::max(position_.y(), 0)}; }
  // Where the picture's top-left corner stands in the viewport, along a side
  // it does not fill: anywhere that keeps it whole, centred when fitted.
  QPoint origin() const { return {std::max(-position_.x(), 0), std::max(-position_.y(), 0)}; }
  QPoint maximumOffset() const;
  // Scrolls along the sides the picture overfills; the others stay.
  void scrollTo(QPoint offset);

  // The picture column shown by display column `d` (0 is the picture's left
  // edge); also for columns outside the picture, as the pointer needs.
  int sourceColumn(int d) const { return SourceIndex(d, exactScale()); }
  int sourceRow(int d) const { return SourceIndex(d, exactScale()); }
  // The picture pixel under a pane position.
  QPoint pictureAt(QPoint pane_position) const;

 private:
  static int SourceIndex(int d, ViewScale scale);
  static int DisplayLength(int length, ViewScale scale);
  ViewScale fitScale() const;
  void clampOffset();
  // A position along a side kept in bounds: the picture whole where it fits,
  // the viewport full where it overfills, give or take `slack`.
  static int Clamped(int position, int shown, int viewport, int slack = 0);

  QSize picture_;
  QSize pane_;
  int bar_extent_ = 0;
  bool fitted_ = true;
  ViewScale scale_;
  // The display coordinate at the viewport's top-left corner: past the
  // picture's start where it overfills a side, before it (negative) where the
  // picture stands inside.
  QPoint position_;
};
