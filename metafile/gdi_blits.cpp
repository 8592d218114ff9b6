// The device context: pattern and bitmap blits and region fills.
#include "metafile/gdi_player.h"

#include <algorithm>
#include <cmath>

#include "metafile/gdi_shared.h"

namespace metafile {

using namespace gdi_detail;

namespace {

// How much the mapping stretches a length, as the mean of its two axes.
double Scale(const QTransform& t) { return std::sqrt(std::abs(t.determinant())); }

// A ternary raster operation on 32-bit pixels: bit i of `index` is the result
// for pattern, source and destination bits (4, 2 and 1 in i).
std::uint32_t Rop3(std::uint32_t index, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  // Each i names one combination of the three bits, and its term has ones just where the pixels
  // hold that combination, so 32 bits are worked out at once. Index 0x5A has bits 1, 3, 4 and 6
  // set: those are the cases where pattern and destination differ, which gives p ^ d.
  std::uint32_t result = 0;
  for (std::uint32_t i = 0; i < 8; ++i)
    if (index & (1u << i)) result |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  return result;
}

}  // namespace

void GdiPlayer::PatBlt(const QRectF& logical, std::uint32_t rop) {
  // The null image makes StretchImage return without drawing if the operation needs a source; the
  // empty source rectangle is then never read.
  StretchImage(logical, QImage(), QRectF(), rop);
}

void GdiPlayer::StretchImage(const QRectF& dest, const QImage& image, const QRectF& source, std::uint32_t rop) {
  const QTransform t = LogicalToPicture();
  // Two opposite corners are mapped, so the target stays an upright rectangle even under a
  // rotating world transform.
  const QPointF p0 = t.map(dest.topLeft()), p1 = t.map(dest.bottomRight());
  const QRectF target = QRectF(p0, p1).normalized();
  if (!Reasonable(target) || target.width() <= 0 || target.height() <= 0) return;
  // Whole device pixels, the far edges left out.
  const QRect pixels(QPoint(static_cast<int>(std::lround(target.left())), static_cast<int>(std::lround(target.top()))),
                     QPoint(static_cast<int>(std::lround(target.right())) - 1,
                            static_cast<int>(std::lround(target.bottom())) - 1));
  // A sliver can round away: from 10.2 to 10.4 both edges round to 10, the last pixel becomes 9
  // and nothing is drawn.
  if (pixels.isEmpty()) return;
  const std::uint32_t index = RopIndex(rop);
  const bool uses_source = RopUsesSource(index);
  if (uses_source && image.isNull()) return;

  QImage shown = image;
  QRectF from = source;
  // Taken from the corners as mapped, since normalized() has dropped the direction from the
  // target.
  const bool flip_x = p1.x() < p0.x(), flip_y = p1.y() < p0.y();
  if (uses_source && (flip_x || flip_y)) {
    shown = image.mirrored(flip_x, flip_y);
    // The whole image was mirrored, so the source rectangle moves to the other side: in an image
    // 100 wide, 10 to 30 becomes 70 to 90.
    if (flip_x) from.moveLeft(image.width() - from.right());
    if (flip_y) from.moveTop(image.height() - from.bottom());
  }
  // Smoothing is for clear reductions: 301 source pixels across 200 are smoothed, 300 are not, and
  // enlargements keep hard pixel edges.
  const bool shrinking = from.width() > 1.5 * pixels.width() || from.height() > 1.5 * pixels.height();
  // This also resets the painter's transform, which the drawing below relies on because `pixels`
  // is already in picture pixels.
  PrepareClip();
  if (index == kRopSourceCopy) {  // the source as it is, with its alpha where it has one
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, shrinking);
    painter_.drawImage(QRectF(pixels), shown, from);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
    return;
  }
  if (index == kRopDestination) return;

  BlendRop3(pixels, shown, from, index, shrinking);
}

// Every other operation combines pattern, source and destination pixel by
// pixel, on the part of the canvas the blit covers.
void GdiPlayer::BlendRop3(const QRect& pixels, const QImage& shown, const QRectF& from, std::uint32_t index,
                          bool shrinking) {
  const bool uses_source = RopUsesSource(index);
  const bool uses_pattern = RopUsesPattern(index);
  // Cutting to the canvas first keeps the buffers below no larger than the canvas, however big the
  // blit is.
  const QRect area = pixels.intersected(canvas_->rect());
  if (area.isEmpty()) return;
  QImage source_pixels, pattern_pixels;
  if (uses_source) {
    source_pixels = QImage(area.size(), QImage::Format_RGB32);
    if (source_pixels.isNull()) return;
    // The buffer has no alpha, so transparent parts of the source are combined as white.
    source_pixels.fill(Qt::white);
    QPainter p(&source_pixels);
    p.setRenderHint(QPainter::SmoothPixmapTransform, shrinking);
    // The full target is shifted, not the cut one, so the scale holds: a blit starting at x = -10
    // is drawn at -10 here and its visible part lines up.
    p.drawImage(QRectF(pixels.translated(-area.topLeft())), shown, from);
  }
  if (uses_pattern) {
    pattern_pixels = QImage(area.size(), QImage::Format_RGB32);
    if (pattern_pixels.isNull()) return;
    // The gaps between hatch lines take the background colour, whatever the background mode.
    pattern_pixels.fill(dc_.brush.style == BS_HATCHED ? dc_.bk_color : QColor(Qt::white));
    QPainter p(&pattern_pixels);
    // Counts the pattern from the canvas's corner instead of the area's, so neighbouring blits
    // continue one another's pattern.
    p.setBrushOrigin(-area.topLeft());
    p.fillRect(pattern_pixels.rect(), MakeBrush(dc_.brush));
  }
  // Starts as a copy of the destination; the loop reads each pixel from it before overwriting it.
  QImage result = canvas_->copy(area).convertToFormat(QImage::Format_RGB32);
  if (result.isNull()) return;
  for (int y = 0; y < result.height(); ++y) {
    auto* d = reinterpret_cast<QRgb*>(result.scanLine(y));
    const auto* s = uses_source ? reinterpret_cast<const QRgb*>(source_pixels.constScanLine(y)) : nullptr;
    const auto* p = uses_pattern ? reinterpret_cast<const QRgb*>(pattern_pixels.constScanLine(y)) : nullptr;
    // An operand the operation ignores may be passed as 0 without changing the result. The alpha
    // byte goes through the operation too, and XOR of two opaque pixels would clear it, so it is
    // set again.
    for (int x = 0; x < result.width(); ++x)
      d[x] = Rop3(index, p != nullptr ? p[x] : 0, s != nullptr ? s[x] : 0, d[x]) | 0xFF000000u;
  }
  painter_.setCompositionMode(QPainter::CompositionMode_Source);
  painter_.drawImage(area.topLeft(), result);
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void GdiPlayer::FillRegion(const QPainterPath& device_region, const LogBrush& brush) {
  // Regions come in device units, so the window, viewport and world transform play no part here.
  const QPainterPath p = device_to_picture_.map(device_region);
  if (!Reasonable(p.boundingRect())) return;
  PrepareClip();
  painter_.setCompositionMode(Rop2Mode(dc_.rop2));
  if (brush.style == BS_HATCHED && dc_.bk_mode == OPAQUE) painter_.fillPath(p, dc_.bk_color);
  painter_.fillPath(p, MakeBrush(brush));
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void GdiPlayer::FrameRegion(const QPainterPath& device_region, const LogBrush& brush, double w, double h) {
  const QPainterPath p = device_to_picture_.map(device_region);
  if (!Reasonable(p.boundingRect())) return;
  PrepareClip();
  // One width serves both directions, the larger of the two, and never under a pixel: w = 1 and h
  // = 2 at a scale of 3 give 6.
  const double width = std::max(1.0, std::max(std::abs(w), std::abs(h)) * Scale(LogicalToPicture()));
  QPainterPathStroker stroker;
  // A stroke lies half on each side of the outline; doubled and then cut to the region, it leaves
  // a band of the full width inside.
  stroker.setWidth(width * 2);
  painter_.fillPath(stroker.createStroke(p).intersected(p), MakeBrush(brush));
}

void GdiPlayer::InvertRegion(const QPainterPath& device_region) {
  const QPainterPath p = device_to_picture_.map(device_region);
  if (!Reasonable(p.boundingRect())) return;
  PrepareClip();
  painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
  // The raster operation looks at the destination alone, so the colour given here has no effect.
  painter_.fillPath(p, Qt::white);
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

}  // namespace metafile
