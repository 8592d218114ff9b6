// The device context: clipping, kept as device pixels.
#include "metafile/gdi_player.h"

#include <QRegion>
#include <algorithm>

#include "metafile/gdi_shared.h"

namespace metafile {

using namespace gdi_detail;

std::optional<QRegion> GdiPlayer::PixelsOf(const QPainterPath& picture_shape) const {
  const QRectF bounds = picture_shape.boundingRect();
  if (!Reasonable(bounds)) return std::nullopt;
  // A region is built a pixel row at a time: a shape far taller than the canvas
  // is cut to what lies near it first.
  const QRect near = NearCanvas();
  QPainterPath shape = picture_shape;
  if (!QRectF(near).contains(bounds)) {
    QPainterPath box;
    box.addRect(QRectF(near));
    shape = picture_shape.intersected(box);
  }
  // A pixel belongs when its centre is inside, as the interface decides.
  const QPolygonF polygon = shape.toFillPolygon().translated(-0.5, -0.5);
  const QRegion pixels(polygon.toPolygon(), shape.fillRule() == Qt::WindingFill ? Qt::WindingFill : Qt::OddEvenFill);
  return pixels.intersected(near);
}

QRect GdiPlayer::NearCanvas() const {
  return canvas_->rect().adjusted(-canvas_->width() - 2, -canvas_->height() - 2, canvas_->width() + 2,
                                  canvas_->height() + 2);
}

bool CombineClipRegion(std::optional<QRegion>& clip, const QRegion& r, int mode, const QRect& near) {
  // With no clip, everything near the canvas may be drawn.
  const QRegion all = clip ? *clip : QRegion(near);
  const bool grows = mode == RGN_OR || mode == RGN_XOR || mode == RGN_DIFF;
  if (grows && all.rectCount() >= kMaxClipRects) return false;
  QRegion result;
  switch (mode) {
    case RGN_AND: result = all.intersected(r); break;
    case RGN_OR: result = clip ? all.united(r) : all; break;
    case RGN_XOR: result = all.xored(r); break;
    case RGN_DIFF: result = all.subtracted(r); break;
    case RGN_COPY: result = r; break;
    default: return false;
  }
  if (result.rectCount() > kMaxClipRects) return false;
  clip = result;
  return true;
}

void GdiPlayer::CombineClip(const QRegion& r, int mode) { CombineClipRegion(dc_.clip, r, mode, NearCanvas()); }

void GdiPlayer::IntersectClipRect(const QRectF& logical) {
  if (const auto r = PixelsOf(LogicalToPicture().map(Rect(logical)))) CombineClip(*r, RGN_AND);
}

void GdiPlayer::ExcludeClipRect(const QRectF& logical) {
  if (const auto r = PixelsOf(LogicalToPicture().map(Rect(logical)))) CombineClip(*r, RGN_DIFF);
}

void GdiPlayer::SelectClipRegion(const QPainterPath* device_region, int mode) {
  if (device_region == nullptr) {
    if (mode == RGN_COPY) dc_.clip.reset();  // no region: no clipping
    return;
  }
  if (const auto r = PixelsOf(device_to_picture_.map(*device_region))) CombineClip(*r, mode);
}

void GdiPlayer::OffsetClipRegion(double dx, double dy) {
  if (!dc_.clip) return;
  const QTransform t = LogicalToPicture();
  const QPointF d = t.map(QPointF(dx, dy)) - t.map(QPointF(0, 0));
  if (!Reasonable(QRectF(d, QSizeF(1, 1)))) return;
  dc_.clip->translate(qRound(d.x()), qRound(d.y()));
}

void GdiPlayer::PrepareClip() {
  painter_.setTransform(QTransform());
  if (dc_.clip) {
    painter_.setClipRegion(*dc_.clip);
  } else {
    painter_.setClipping(false);
  }
}

}  // namespace metafile
