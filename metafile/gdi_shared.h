// What the metafile players' own files share: their limits and a few small
// rules. Nothing outside the players includes this.
#pragma once

#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QTransform>

namespace metafile::gdi_detail {

// Coordinates beyond this many pixels from the picture are nothing a file means.
inline constexpr double kFarAway = 1e6;
// Transform factors beyond this turn any coordinate a file holds into one far away.
inline constexpr double kLargestFactor = 1e7;
// A clip of more rectangles than this makes every later operation slow; records
// that would make it more complex are skipped.
inline constexpr int kMaxClipRects = 4000;

// Every factor finite and within range, and the mapping invertible.
bool Sane(const QTransform& t);
bool Finite(QPointF p);
// Within kFarAway of the picture, every side finite.
bool Reasonable(const QRectF& picture_rect);
// The rectangle, normalised, as a path.
QPainterPath Rect(const QRectF& r);
// The sixteen binary raster operations (R2_BLACK = 1 ... R2_WHITE = 16) as the
// painter's modes; the pen or brush is the source.
QPainter::CompositionMode Rop2Mode(int rop2);

}  // namespace metafile::gdi_detail
