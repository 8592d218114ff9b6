// The device context: pens and brushes as the painter's, sized and styled as
// the interface would.
#include "metafile/gdi_player.h"

#include <algorithm>
#include <cmath>

#include "metafile/gdi_shared.h"

namespace metafile {

using namespace gdi_detail;

namespace {

// A wide pen's ends and joins, as its style asks.
void SetEndsAndJoins(QPen& pen, std::uint32_t style, double miter_limit) {
  switch (style & PS_ENDCAP_MASK) {
    case PS_ENDCAP_SQUARE: pen.setCapStyle(Qt::SquareCap); break;
    case PS_ENDCAP_FLAT: pen.setCapStyle(Qt::FlatCap); break;
    default: pen.setCapStyle(Qt::RoundCap); break;
  }
  switch (style & PS_JOIN_MASK) {
    case PS_JOIN_BEVEL: pen.setJoinStyle(Qt::BevelJoin); break;
    case PS_JOIN_MITER:
      pen.setJoinStyle(Qt::MiterJoin);
      pen.setMiterLimit(miter_limit);
      break;
    default: pen.setJoinStyle(Qt::RoundJoin); break;
  }
}

// The pen's dashes: the stock patterns, or the file's own in pen widths.
void SetDashes(QPen& pen, const LogPen& spec, bool cosmetic) {
  switch (spec.style & PS_STYLE_MASK) {
    case PS_DASH: pen.setStyle(Qt::DashLine); break;
    case PS_DOT: case PS_ALTERNATE: pen.setStyle(Qt::DotLine); break;
    case PS_DASHDOT: pen.setStyle(Qt::DashDotLine); break;
    case PS_DASHDOTDOT: pen.setStyle(Qt::DashDotDotLine); break;
    case PS_USERSTYLE:
      if (!spec.dashes.empty()) {
        QVector<qreal> pattern;
        const double unit = cosmetic || spec.width <= 0 ? 1.0 : spec.width;
        for (double d : spec.dashes) pattern << std::max(d / unit, 0.1);
        if (pattern.size() % 2) pattern << pattern.back();
        pen.setDashPattern(pattern);
      }
      break;
    default: break;
  }
}

}  // namespace

QPen GdiPlayer::MakePen() const {
  const LogPen& spec = dc_.pen;
  const std::uint32_t style = spec.style & PS_STYLE_MASK;
  if (style == PS_NULL) return Qt::NoPen;
  QPen pen(spec.color);
  const double width = dc_.pen_pixels;
  // A hatched or patterned pen paints its lines with that brush.
  if (spec.brush_style == BS_HATCHED) {
    LogBrush hatch;
    hatch.style = BS_HATCHED;
    hatch.color = spec.color;
    hatch.hatch = spec.hatch;
    pen.setBrush(MakeBrush(hatch));
  } else if (!spec.pattern.isNull()) {
    pen.setBrush(QBrush(spec.pattern));
  }
  // Every pen is at least one pixel; a one-pixel pen leaves out the last pixel
  // of a line, as a flat end on a pixel-centred line does.
  const bool cosmetic = spec.cosmetic || spec.width <= 0 || !(width > 1);
  if (cosmetic) {
    pen.setCosmetic(true);
    pen.setWidthF(1);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
  } else {
    // Whole device pixels, centred on the pixel the line runs through.
    const double limit = 4.0 * (canvas_->width() + canvas_->height());
    pen.setWidthF(std::min(width, limit));
  }
  if (!cosmetic) SetEndsAndJoins(pen, spec.style, dc_.miter_limit);
  SetDashes(pen, spec, cosmetic);
  return pen;
}

// The interface fixes a pen's width in pixels when the pen is selected: the
// distance of two device points, each rounded to a pixel, the logical origin and
// a point one pen width along x from it.
double GdiPlayer::PenPixels(const LogPen& spec) const {
  const QTransform t = LogicalToPicture();
  const QPointF from = t.map(QPointF(0, 0)), to = t.map(QPointF(spec.width, 0));
  const double pixels = std::round(
      std::hypot(std::round(to.x()) - std::round(from.x()), std::round(to.y()) - std::round(from.y())));
  return std::isfinite(pixels) ? pixels : 1;
}

QBrush GdiPlayer::MakeBrush(const LogBrush& spec) const {
  switch (spec.style) {
    case BS_SOLID: return QBrush(spec.color);
    case BS_NULL: return Qt::NoBrush;
    case BS_HATCHED: {
      static const Qt::BrushStyle kHatches[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                                Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
      return QBrush(spec.color, spec.hatch < 6 ? kHatches[spec.hatch] : Qt::SolidPattern);
    }
    default:
      if (!spec.pattern.isNull()) return QBrush(spec.pattern);
      return QBrush(spec.color);
  }
}

}  // namespace metafile
