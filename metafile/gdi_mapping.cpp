// The device context: mapping from logical units to the picture (window, viewport,
// world transform), each change kept only when the mapping it gives is sane.
#include "metafile/gdi_player.h"

#include <cmath>

#include "metafile/gdi_shared.h"

namespace metafile {

using namespace gdi_detail;

// Qt applies the left factor first: a point goes through the world transform, then the page
// mapping.
QTransform GdiPlayer::LogicalToPicture() const { return dc_.world * PageToPicture(); }

QTransform GdiPlayer::PageToPicture() const {
  double sx = 1, sy = 1;
  const QPointF we = dc_.window_ext, ve = dc_.viewport_ext;
  // A zero window extent counts as a scale of 1 instead of dividing by zero.
  const auto ratio = [](double v, double w) { return w == 0 ? 1.0 : v / w; };
  switch (dc_.map_mode) {
    // The metric and English modes give a unit a fixed physical size, and their y axis points up,
    // hence the minus. At 4 device pixels per millimetre a unit here is 0.4 pixels.
    case MM_LOMETRIC: sx = 0.1 * device_per_mm_.width(), sy = -0.1 * device_per_mm_.height(); break;
    case MM_HIMETRIC: sx = 0.01 * device_per_mm_.width(), sy = -0.01 * device_per_mm_.height(); break;
    case MM_LOENGLISH: sx = 0.254 * device_per_mm_.width(), sy = -0.254 * device_per_mm_.height(); break;
    case MM_HIENGLISH: sx = 0.0254 * device_per_mm_.width(), sy = -0.0254 * device_per_mm_.height(); break;
    case MM_TWIPS: sx = 25.4 / 1440 * device_per_mm_.width(), sy = -25.4 / 1440 * device_per_mm_.height(); break;
    // Both axes take the smaller scale but keep their own direction: ratios of 2 and -1 become 1
    // and -1.
    case MM_ISOTROPIC: {
      sx = ratio(ve.x(), we.x());
      sy = ratio(ve.y(), we.y());
      const double s = std::min(std::abs(sx), std::abs(sy));
      sx = std::copysign(s, sx);
      sy = std::copysign(s, sy);
      break;
    }
    case MM_ANISOTROPIC: sx = ratio(ve.x(), we.x()), sy = ratio(ve.y(), we.y()); break;
    // MM_TEXT ends here, with one device pixel per unit and y pointing down.
    default: break;
  }
  const QPointF wo = dc_.window_org, vo = dc_.viewport_org;
  // The offset puts the window origin on the viewport origin: with wo = 10, vo = 5 and a scale of
  // 2 it is -15, and 10 * 2 - 15 = 5.
  const QTransform page(sx, 0, 0, sy, vo.x() - wo.x() * sx, vo.y() - wo.y() * sy);
  return page * device_to_picture_;
}

void GdiPlayer::SetMapMode(int mode) {
  if (mode >= MM_TEXT && mode <= MM_ANISOTROPIC) dc_.map_mode = mode;
}
// Each change of the page mapping is kept only when the mapping it gives is sane.
template <typename Change>
void GdiPlayer::ChangeMapping(Change change) {
  // All four values are saved, so whichever of them the change touches can be put back.
  const QPointF before[4] = {dc_.window_org, dc_.window_ext, dc_.viewport_org, dc_.viewport_ext};
  change();
  // The test covers the full mapping, so a change may be refused because of the world transform it
  // meets.
  if (!Finite(dc_.window_org) || !Finite(dc_.window_ext) || !Finite(dc_.viewport_org) ||
      !Finite(dc_.viewport_ext) || !Sane(LogicalToPicture())) {
    dc_.window_org = before[0];
    dc_.window_ext = before[1];
    dc_.viewport_org = before[2];
    dc_.viewport_ext = before[3];
  }
}

void GdiPlayer::SetWindowOrg(double x, double y) {
  ChangeMapping([&] { dc_.window_org = {x, y}; });
}
void GdiPlayer::SetWindowExt(double x, double y) {
  // A zero extent is dropped here, as `ratio` would otherwise turn it into a scale of 1.
  if (x != 0 && y != 0) ChangeMapping([&] { dc_.window_ext = {x, y}; });
}
void GdiPlayer::SetViewportOrg(double x, double y) {
  ChangeMapping([&] { dc_.viewport_org = {x, y}; });
}
void GdiPlayer::SetViewportExt(double x, double y) {
  if (x != 0 && y != 0) ChangeMapping([&] { dc_.viewport_ext = {x, y}; });
}
void GdiPlayer::OffsetWindowOrg(double dx, double dy) {
  ChangeMapping([&] { dc_.window_org += QPointF(dx, dy); });
}
void GdiPlayer::OffsetViewportOrg(double dx, double dy) {
  ChangeMapping([&] { dc_.viewport_org += QPointF(dx, dy); });
}
void GdiPlayer::ScaleWindowExt(double xn, double xd, double yn, double yd) {
  // Zero numerators are refused as well as zero divisors, since they would leave an extent of
  // zero.
  if (xd != 0 && yd != 0 && xn != 0 && yn != 0)
    ChangeMapping([&] { dc_.window_ext = {dc_.window_ext.x() * xn / xd, dc_.window_ext.y() * yn / yd}; });
}
void GdiPlayer::ScaleViewportExt(double xn, double xd, double yn, double yd) {
  if (xd != 0 && yd != 0 && xn != 0 && yn != 0)
    ChangeMapping([&] { dc_.viewport_ext = {dc_.viewport_ext.x() * xn / xd, dc_.viewport_ext.y() * yn / yd}; });
}
void GdiPlayer::SetWorldTransform(const QTransform& t) {
  // Checked after composition too: the result is what reaches the painter.
  if (Sane(t) && Sane(t * PageToPicture())) dc_.world = t;
}
void GdiPlayer::ModifyWorldTransform(const QTransform& t, int mode) {
  switch (mode) {
    case MWT_IDENTITY: dc_.world = QTransform(); break;
    // The order decides what the new transform acts on: with a world that doubles and a t that
    // shifts by 10, the origin lands at 20 here but at 10 in the case below.
    case MWT_LEFTMULTIPLY: SetWorldTransform(t * dc_.world); break;
    case MWT_RIGHTMULTIPLY: SetWorldTransform(dc_.world * t); break;
    case MWT_SET: SetWorldTransform(t); break;
    default: break;
  }
}

}  // namespace metafile
