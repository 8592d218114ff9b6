/*
 * Plays EMF+ records one at a time onto the painter of a GdiPlayer. Play sends each record to a
 * handler by type; the handler reads the record's bytes and either changes the state or builds a
 * path in world units. Object records fill numbered slots that later drawing records name, so an
 * object has to arrive before the records that use it. Paths go through Fill or Stroke, which turn
 * a stored brush or pen into Qt's and paint inside a Paint, the scope that loads clip, hints and
 * transform from state_. Saves and containers push copies of state_, and Restore brings them back
 * by index.
 */
#include "metafile/emfplus_player.h"

#include <QFont>
#include <QPainterPathStroker>
#include <QRawFont>
#include <algorithm>
#include <cmath>

#include "base/errors.h"
#include "metafile/gdi_constants.h"
#include "metafile/gdi_shared.h"
#include "metafile/players.h"
#include "metafile/record_reader.h"

namespace metafile {

using imaging::codecs::PlusRecord;
using namespace imaging::codecs;  // the EMF+ record types
using namespace emfplus;
using namespace gdi_detail;  // the players' limits

namespace {


// Bounds the memory a long run of save records can take. A save beyond it is ignored.
constexpr size_t kMaxSavedStates = 4096;

// The low byte of the flags names an object slot: a pen, a path or a region, depending on the
// record.
std::uint8_t Id(std::uint16_t flags) { return static_cast<std::uint8_t>(flags & 0xFF); }

// Cardinal spline through `points` as Béziers, as the format's curves are.
QPainterPath Curve(const std::vector<QPointF>& points, double tension, bool closed, size_t first, size_t segments) {
  // Each segment runs between neighbouring points, its control points set by the points on either
  // side. The curve passes through its points, and a tension of 0 gives straight lines. A closed
  // curve ignores `segments`.
  QPainterPath path;
  const size_t n = points.size();
  // An empty path is a valid answer here, as Fill and Stroke drop it.
  if (n < 2 || first >= n) return path;
  // Neighbours beyond the ends: a closed curve wraps round, an open one repeats its end point.
  // With 4 points, index -1 is point 3 when closed and point 0 when open. The extra addition is
  // needed because % keeps the sign of a negative index.
  const auto at = [&](long i) {
    if (closed) return points[static_cast<size_t>((i % static_cast<long>(n) + static_cast<long>(n)) % static_cast<long>(n))];
    return points[static_cast<size_t>(std::clamp<long>(i, 0, static_cast<long>(n) - 1))];
  };
  // With tension 0.5, t is 1/6. For an open curve through (0,0), (3,0), (6,3) the first segment's
  // control points are (0.5,0) and (2,-0.5).
  const double t = tension / 3;
  // A closed curve has one segment more than an open one, back to its first point. The minimum
  // keeps a segment count from the file within the points there are.
  const size_t last = closed ? n : std::min(n - 1, first + segments);
  path.moveTo(points[first]);
  for (size_t i = first; i < last; ++i) {
    const auto k = static_cast<long>(i);
    const QPointF p0 = at(k - 1), p1 = at(k), p2 = at(k + 1), p3 = at(k + 2);
    path.cubicTo(p1 + (p2 - p0) * t, p2 - (p3 - p1) * t, p2);
  }
  // The last segment already ends on the first point; closing makes a pen join there instead of
  // putting two caps.
  if (closed) path.closeSubpath();
  return path;
}

// The format's hatch styles as 8 x 8 patterns, a row a byte, the high bit left.
const std::uint8_t kHatches[53][8] = {
    {0xFF, 0, 0, 0, 0, 0, 0, 0},                              // horizontal
    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},         // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},         // forward diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},         // backward diagonal
    {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},         // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},         // diagonal cross
    {0x80, 0, 0, 0, 0x08, 0, 0, 0},                           // 5 percent
    {0x80, 0, 0x08, 0, 0x80, 0, 0x08, 0},                     // 10
    {0x88, 0, 0x22, 0, 0x88, 0, 0x22, 0},                     // 20
    {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22},         // 25
    {0xAA, 0x44, 0xAA, 0x11, 0xAA, 0x44, 0xAA, 0x11},         // 30
    {0xAA, 0x55, 0xAA, 0x54, 0xAA, 0x55, 0xAA, 0x45},         // 40
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},         // 50
    {0xEE, 0x55, 0xBB, 0x55, 0xEE, 0x55, 0xBB, 0x55},         // 60
    {0x77, 0xDD, 0x77, 0xDF, 0x77, 0xDD, 0x77, 0xFD},         // 70
    {0xEE, 0xBB, 0xEE, 0xBB, 0xEE, 0xBB, 0xEE, 0xBB},         // 75
    {0xF7, 0xFF, 0x7F, 0xFF, 0xF7, 0xFF, 0x7F, 0xFF},         // 80
    {0xFF, 0xF7, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF},         // 90
    {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11},         // light downward diagonal
    {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88},         // light upward diagonal
    {0xCC, 0x66, 0x33, 0x99, 0xCC, 0x66, 0x33, 0x99},         // dark downward diagonal
    {0x33, 0x66, 0xCC, 0x99, 0x33, 0x66, 0xCC, 0x99},         // dark upward diagonal
    {0xC1, 0xE0, 0x70, 0x38, 0x1C, 0x0E, 0x07, 0x83},         // wide downward diagonal
    {0x83, 0x07, 0x0E, 0x1C, 0x38, 0x70, 0xE0, 0xC1},         // wide upward diagonal
    {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88},         // light vertical
    {0xFF, 0, 0, 0, 0xFF, 0, 0, 0},                           // light horizontal
    {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA},         // narrow vertical
    {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0},                     // narrow horizontal
    {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC},         // dark vertical
    {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0},                     // dark horizontal
    {0, 0, 0x88, 0x44, 0x22, 0x11, 0, 0},                     // dashed downward diagonal
    {0, 0, 0x11, 0x22, 0x44, 0x88, 0, 0},                     // dashed upward diagonal
    {0xF0, 0, 0, 0, 0x0F, 0, 0, 0},                           // dashed horizontal
    {0x80, 0x80, 0x80, 0x80, 0x08, 0x08, 0x08, 0x08},         // dashed vertical
    {0x80, 0x04, 0x40, 0x02, 0x20, 0x01, 0x10, 0x08},         // small confetti
    {0xB1, 0x30, 0x03, 0x1B, 0xD8, 0xC0, 0x0C, 0x8D},         // large confetti
    {0x81, 0x42, 0x24, 0x18, 0x81, 0x42, 0x24, 0x18},         // zigzag
    {0, 0x18, 0xA4, 0x03, 0, 0x18, 0xA4, 0x03},               // wave
    {0x01, 0x02, 0x04, 0x08, 0x18, 0x24, 0x42, 0x81},         // diagonal brick
    {0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08},         // horizontal brick
    {0x88, 0x54, 0x22, 0x45, 0x88, 0x14, 0x22, 0x51},         // weave
    {0xAA, 0x55, 0xAA, 0x55, 0xF0, 0xF0, 0xF0, 0xF0},         // plaid
    {0, 0x10, 0x08, 0x10, 0, 0x01, 0x80, 0x01},               // divot
    {0xAA, 0, 0x80, 0, 0x80, 0, 0x80, 0},                     // dotted grid
    {0x80, 0, 0x22, 0, 0x08, 0, 0x22, 0},                     // dotted diamond
    {0x03, 0x84, 0x48, 0x30, 0x0C, 0x02, 0x01, 0x01},         // shingle
    {0xFF, 0x66, 0xFF, 0x99, 0xFF, 0x66, 0xFF, 0x99},         // trellis
    {0x77, 0x89, 0x8F, 0x8F, 0x77, 0x98, 0xF8, 0xF8},         // sphere
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},         // small grid
    {0x99, 0x66, 0x66, 0x99, 0x99, 0x66, 0x66, 0x99},         // small checker board
    {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F},         // large checker board
    {0x82, 0x44, 0x28, 0x10, 0x28, 0x44, 0x82, 0x01},         // outlined diamond
    {0x10, 0x38, 0x7C, 0xFE, 0x7C, 0x38, 0x10, 0},            // solid diamond
};

QImage HatchImage(std::uint32_t style, QColor fore, QColor back) {
  QImage image(8, 8, QImage::Format_ARGB32);
  // A style outside the table falls back to the first pattern, so the index stays within the 53
  // rows.
  const std::uint8_t* rows = kHatches[style < 53 ? style : 0];
  // The high bit is the leftmost pixel: a row of 0x80 sets only x = 0.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) image.setPixel(x, y, ((rows[y] >> (7 - x)) & 1) ? fore.rgba() : back.rgba());
  return image;
}

// Whether every figure of a path is closed: only those have an inside for a pen.
bool AllClosed(const QPainterPath& path) {
  // Curves are flattened first, and a figure counts as closed when its last point equals its
  // first. A path with no figures is not closed.
  const QList<QPolygonF> parts = path.toSubpathPolygons();
  return !parts.isEmpty() && std::all_of(parts.begin(), parts.end(), [](const QPolygonF& p) { return p.isClosed(); });
}

// The custom caps of a pen `width` world units wide at the open ends of `world`.
void DrawCaps(QPainter& painter, const QPainterPath& world, const emfplus::Pen& spec, double width, const QPen& pen) {
  // `before` is the neighbour of `end` on the line, so the direction points outwards from the line
  // at either end.
  const auto place = [&](const emfplus::LineCap& cap, QPointF end, QPointF before) {
    const QPointF d = end - before;
    const double length = std::hypot(d.x(), d.y());
    // Two equal points give no direction to turn the cap to. The negated test also refuses a NaN
    // length.
    if (!(length > 0)) return;
    const QPointF u = d / length * width;
    // Turns the cap's +y to the line's direction and scales it by the pen width. For a line from
    // (0,0) to (10,0) and width 2, u is (2,0): the cap's (0,1) lands on (12,0) and its (1,0) on
    // (10,2).
    const QPainterPath shape = QTransform(-u.y(), u.x(), u.x(), u.y(), end.x(), end.y()).map(cap.shape);
    if (cap.fill) {
      painter.fillPath(shape, pen.brush());
    } else {
      painter.strokePath(shape, pen);
    }
  };
  for (const QPolygonF& part : world.toSubpathPolygons()) {
    // A closed figure has no ends to cap, and a single point has no neighbour to take a direction
    // from.
    if (part.size() < 2 || part.isClosed()) continue;
    if (spec.end_cap) place(*spec.end_cap, part.last(), part[part.size() - 2]);
    if (spec.start_cap) place(*spec.start_cap, part.first(), part[1]);
  }
}

// The gradient varies along one axis only, so the flip modes all come to a reflection.
QGradient::Spread SpreadOf(std::uint32_t wrap) {
  switch (wrap) {
    case 0: return QGradient::RepeatSpread;
    case 4: return QGradient::PadSpread;
    default: return QGradient::ReflectSpread;
  }
}

}  // namespace


EmfPlusPlayer::Paint::Paint(const EmfPlusPlayer& player) : painter_(player.gdi_.Painter()) {
  painter_.save();
  // The clip is a region of the picture's pixels, and Qt reads a clip through the transform in
  // force. It must therefore be set under the identity, before the world transform goes on at the
  // end.
  painter_.setTransform(QTransform());
  if (player.state_.clip) {
    painter_.setClipRegion(*player.state_.clip);
  } else {
    // The painter is shared with the GDI player, so a clip left on it has to be turned off when
    // this state has none.
    painter_.setClipping(false);
  }
  painter_.setRenderHint(QPainter::Antialiasing, player.state_.antialias);
  painter_.setRenderHint(QPainter::TextAntialiasing, player.state_.text_antialias);
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, player.state_.smooth_images);
  painter_.setCompositionMode(player.state_.source_copy ? QPainter::CompositionMode_Source
                                                        : QPainter::CompositionMode_SourceOver);
  painter_.setTransform(player.Total());
}

EmfPlusPlayer::EmfPlusPlayer(GdiPlayer& gdi) : gdi_(gdi) {}

QTransform EmfPlusPlayer::Page() const {
  // The two axes are scaled apart because the header may give different resolutions. At 96 dpi, a
  // page in inches with a scale of 0.5 makes one unit 48 pixels.
  const double sx = PixelsPerUnit(state_.page_unit, dpi_x_, display_) * state_.page_scale;
  const double sy = PixelsPerUnit(state_.page_unit, dpi_y_, display_) * state_.page_scale;
  return QTransform::fromScale(sx, sy);
}

// Qt applies the leftmost matrix first: the world transform, then the containers around it, then
// the page. With a world shift of 10 and a page scale of 2, the origin lands on 20, not 10.
QTransform EmfPlusPlayer::WorldToDevice() const { return state_.world * state_.outer * Page(); }
// Adds the step from device to picture. Painting and clipping use this one; Stroke also needs
// WorldToDevice, to size pens given in device units.
QTransform EmfPlusPlayer::Total() const { return WorldToDevice() * gdi_.DeviceToPicture(); }

QPainterPath EmfPlusPlayer::Everything() const { return Rect(QRectF(gdi_.NearCanvas())); }

void EmfPlusPlayer::Play(const PlusRecord& record) {
  if (ended_) return;
  // Holds for one record only: the next record played sets it afresh.
  hands_to_gdi_ = record.type == EmfPlusGetDC;
  // A read past the record's end throws, which ends this record alone. What the handler changed
  // before the throw stays, so handlers read their values before they store them.
  try {
    switch (record.type) {
      case EmfPlusHeader: Header(record); break;
      case EmfPlusEndOfFile: ended_ = true; break;
      case EmfPlusObject: StoreObject(record); break;
      case EmfPlusClear: case EmfPlusFillRects: case EmfPlusDrawRects: case EmfPlusFillPolygon: case EmfPlusDrawLines: case EmfPlusFillRegion:
      case EmfPlusFillPath: case EmfPlusDrawPath: Draw(record); break;
      case EmfPlusFillEllipse: case EmfPlusDrawEllipse: case EmfPlusFillPie: case EmfPlusDrawPie: case EmfPlusDrawArc: Shapes(record); break;
      case EmfPlusFillClosedCurve: case EmfPlusDrawClosedCurve: case EmfPlusDrawCurve: case EmfPlusDrawBeziers: Curves(record); break;
      case EmfPlusDrawImage: case EmfPlusDrawImagePoints: Picture(record); break;
      case EmfPlusDrawString: Text(record); break;
      case EmfPlusDrawDriverString: DriverText(record); break;
      case EmfPlusSetWorldTransform: case EmfPlusResetWorldTransform: case EmfPlusMultiplyWorldTransform:
      case EmfPlusTranslateWorldTransform: case EmfPlusScaleWorldTransform: case EmfPlusRotateWorldTransform:
      case EmfPlusSetPageTransform: Transform(record); break;
      case EmfPlusResetClip: case EmfPlusSetClipRect: case EmfPlusSetClipPath: case EmfPlusSetClipRegion: case EmfPlusOffsetClip: Clip(record); break;
      default: StateRecord(record); break;
    }
  } catch (const base::Error&) {
    // A record whose data does not hold what it says is skipped.
  }
}

void EmfPlusPlayer::Header(const PlusRecord& record) {
  ByteReader r(record.data, record.size);
  r.U32();  // version
  display_ = (r.U32() & 1) != 0;
  const double x = r.U32(), y = r.U32();
  // Both resolutions are taken or neither. A zero would make the page scale zero for units
  // measured by it and leave a transform with no inverse.
  if (x >= 1 && x <= 1e5 && y >= 1 && y <= 1e5) dpi_x_ = x, dpi_y_ = y;
}

void EmfPlusPlayer::StoreObject(const PlusRecord& record) {
  const std::uint8_t id = Id(record.flags);
  const std::uint32_t type = (record.flags >> 8) & 0x7F;
  if (id >= objects_.size()) return;
  ByteReader r(record.data, record.size);
  const bool continued = (record.flags & kContinued) != 0;
  // Slot and type together, without the top bit, so that the pieces of one object compare equal.
  const std::uint16_t kind = record.flags & 0x7FFF;
  // The last piece may come without the continued flag, and then has no total in front. It is
  // known by having the same kind as the bytes being gathered.
  if (continued || (!pending_.empty() && kind == pending_flags_)) {
    if (continued) {
      const std::uint32_t total = r.U32();
      // A piece of another object, or one with another total, starts a new gathering and drops the
      // unfinished one.
      if (pending_.empty() || kind != pending_flags_ || total != pending_size_) {
        pending_.clear();
        pending_flags_ = kind;
        pending_size_ = total;
      }
    }
    // The gathered bytes come from the file, so the file bounds them.
    const size_t n = std::min<size_t>(r.Remaining(), pending_size_ - std::min<size_t>(pending_size_, pending_.size()));
    const std::uint8_t* p = r.Bytes(n);
    pending_.insert(pending_.end(), p, p + n);
    if (continued && pending_.size() < pending_size_) return;
    std::vector<std::uint8_t> whole;
    // Empties pending_ before the object is read. If the reading throws, no old bytes are left to
    // be joined to the next object.
    whole.swap(pending_);
    ByteReader all(whole.data(), whole.size());
    Store(id, ReadObject(type, all));
    return;
  }
  // A whole object ends any unfinished gathering. If the read below throws, Store is not reached
  // and the slot keeps what it had.
  pending_.clear();
  Store(id, ReadObject(type, r));
}

void EmfPlusPlayer::Store(std::uint8_t id, emfplus::Object object) {
  objects_[id] = std::move(object);
  // These are kept by slot beside the object, so they must go with it, or a reused slot would
  // answer with the state of its former picture.
  decoded_[id] = QImage();
  refused_[id] = 0;
}

QBrush EmfPlusPlayer::MakeBrush(const emfplus::Brush& b) const {
  switch (b.kind) {
    case emfplus::Brush::Kind::kSolid: return QBrush(b.colour);
    case emfplus::Brush::Kind::kHatch: {
      QBrush brush(HatchImage(b.hatch, b.colour, b.back));
      // Hatches lie on the device's pixels, whatever the transform.
      brush.setTransform(Total().inverted());
      return brush;
    }
    case emfplus::Brush::Kind::kLinearGradient: {
      // The colours change along x only, so any height would do for the axis; the brush's own
      // transform turns it. A rectangle from x = 10 to 30 has stop 0 at 10 and stop 1 at 30.
      const QPointF middle(0, b.rect.center().y());
      QLinearGradient g(QPointF(b.rect.left(), middle.y()), QPointF(b.rect.right(), middle.y()));
      g.setStops(b.stops);
      g.setSpread(SpreadOf(b.wrap));
      QBrush brush(g);
      brush.setTransform(b.transform);
      return brush;
    }
    case emfplus::Brush::Kind::kPathGradient: {
      // The boundary's box as a unit circle around the centre colour.
      const QRectF box = b.boundary.boundingRect();
      // A boundary without width or height would make the scale below singular, and the inverse
      // needed for the centre would not exist.
      if (box.width() <= 0 || box.height() <= 0) return QBrush(b.colour);
      // Maps the unit circle to the ellipse that fits the box. For a box of 40 by 20 at the
      // origin, (1,0) goes to (40,10).
      const QTransform unit =
          QTransform::fromScale(box.width() / 2, box.height() / 2) * QTransform::fromTranslate(box.center().x(), box.center().y());
      // The centre becomes the focal point, in the circle's own units: (30,10) in that 40 by 20
      // box is (0.5,0). The box's corners lie outside the circle and take the last stop's colour.
      QRadialGradient g(QPointF(0, 0), 1, unit.inverted().map(b.centre));
      g.setStops(b.stops);
      QBrush brush(g);
      brush.setTransform(unit * b.transform);
      return brush;
    }
    case emfplus::Brush::Kind::kTexture: {
      if (b.texture.isNull()) return Qt::NoBrush;
      QBrush brush(b.texture);
      brush.setTransform(b.transform);
      return brush;
    }
  }
  return QBrush();
}

void EmfPlusPlayer::Fill(const QPainterPath& world, BrushRef ref) {
  // The mapped bounds are tested before any brush is built or the painter touched, so an extreme
  // shape or transform costs nothing.
  if (world.isEmpty() || !Sane(Total()) || !Reasonable(Total().mapRect(world.boundingRect()))) return;
  QPainterPath shape = world;
  QBrush brush;
  // A direct reference holds the ARGB colour itself; otherwise the value is a slot number, and a
  // slot without a brush paints nothing.
  if (ref.direct) {
    brush = QBrush(Argb(ref.value));
  } else if (const auto* b = Get<emfplus::Brush>(ref.value)) {
    brush = MakeBrush(*b);
    // A path gradient paints only inside its boundary.
    if (b->kind == emfplus::Brush::Kind::kPathGradient) shape = shape.intersected(b->transform.map(b->boundary));
  } else {
    return;
  }
  Paint paint(*this);
  paint->fillPath(shape, brush);
}

void EmfPlusPlayer::Stroke(const QPainterPath& world, std::uint32_t pen_id) {
  const emfplus::Pen* spec = Get<emfplus::Pen>(pen_id);
  if (spec == nullptr || world.isEmpty()) return;
  const QTransform total = Total();
  if (!Sane(total) || !Reasonable(total.mapRect(world.boundingRect()))) return;
  // The width in world units: a pen of another unit keeps its size on the device.
  double width = spec->width;
  // Unit 0 is already in world units. Other units become device pixels, then are divided by the
  // mean scale of the transform. A pen of 2 points at 96 dpi is 2.67 pixels; under a scale of 4
  // that is 0.67 world units.
  if (spec->unit != 0) {
    const QTransform d = WorldToDevice();
    width *= PixelsPerUnit(spec->unit, dpi_x_, display_) / std::sqrt(std::abs(d.determinant()));
  }
  // The square root of the area scale, a mean of the two axes when they differ.
  const double picture_scale = std::sqrt(std::abs(total.determinant()));
  QPen pen(MakeBrush(spec->brush), width, Qt::SolidLine, spec->cap, spec->join);
  // The device draws nothing thinner than a pixel.
  if (!(width * picture_scale >= 1)) pen.setWidthF(0);
  pen.setMiterLimit(spec->miter_limit);
  if (!spec->dashes.isEmpty()) {
    // Qt also counts dashes in pen widths, so the lengths go over unchanged.
    pen.setDashPattern(spec->dashes);
    pen.setDashOffset(spec->dash_offset);
  }
  Paint paint(*this);
  // Caps come before the inset clip and the doubled width below, which would cut them off or
  // enlarge them. They are at least a pixel wide, like the line.
  if (spec->start_cap || spec->end_cap) DrawCaps(*paint, world, *spec, std::max(width, 1 / picture_scale), pen);
  // An inset pen's whole width lies inside the shape: twice as wide, clipped to it.
  if (spec->inset && pen.widthF() > 0 && AllClosed(world)) {
    // Intersecting keeps the clip of the state. A pen of width 4 is then drawn 8 wide, and the 4
    // that fall outside the shape are cut away.
    paint->setClipPath(world, Qt::IntersectClip);
    pen.setWidthF(2 * width);
    // The compound bands below are measured from `width`, so it has to grow with the pen.
    width *= 2;
  }
  if (spec->compound.size() < 2 || pen.widthF() == 0) {
    paint->strokePath(world, pen);
    return;
  }
  // A compound line: bands across the width, each a difference of two strokes
  // about the middle.
  QPainterPath bands;
  // Made from the pen, so that each band has its cap, join and dashes.
  QPainterPathStroker stroker(pen);
  // Positions go in pairs; an odd one at the end is left out.
  for (size_t i = 0; i + 1 < spec->compound.size(); i += 2) {
    const double a = spec->compound[i] - 0.5, b = spec->compound[i + 1] - 0.5;
    // Distances from the middle of the line. At width 10, the pair 0 and 0.2 gives outer 0.5 and
    // inner 0.3: a stroke of 10 less a stroke of 6. The pair 0.25 and 0.75 spans the middle, so
    // inner is 0 and the band is a solid stroke of 5.
    const double outer = std::max(std::abs(a), std::abs(b)), inner = a * b <= 0 ? 0 : std::min(std::abs(a), std::abs(b));
    stroker.setWidth(2 * outer * width);
    QPainterPath band = stroker.createStroke(world);
    if (inner > 0) {
      stroker.setWidth(2 * inner * width);
      band = band.subtracted(stroker.createStroke(world));
    }
    bands = bands.united(band);
  }
  paint->fillPath(bands, pen.brush());
}

void EmfPlusPlayer::Draw(const PlusRecord& record) {
  ByteReader r(record.data, record.size);
  const std::uint16_t f = record.flags;
  const bool compressed = f & kCompressed, relative = f & kRelative;
  // Reads four bytes from the record, so it must be called where the brush field stands, before
  // the counts and points.
  const auto brush = [&] { return BrushRef{(f & kDirectColour) != 0, r.U32()}; };
  switch (record.type) {
    case EmfPlusClear: {
      Paint paint(*this);
      // The canvas rectangle is in picture pixels, not world units. The clip that Paint has set
      // still holds.
      paint->setTransform(QTransform());
      // Source mode replaces what is there, so clearing to a transparent colour really clears.
      paint->setCompositionMode(QPainter::CompositionMode_Source);
      paint->fillRect(QRectF(gdi_.CanvasRect()), Argb(r.U32()));
      break;
    }
    case EmfPlusFillRects: case EmfPlusDrawRects: {
      // Only filling records have a brush field; drawing ones name their pen in the flags.
      const BrushRef b = record.type == EmfPlusFillRects ? brush() : BrushRef{};
      const std::uint32_t n = r.U32();
      // Dividing the bytes left avoids the overflow that multiplying the count could bring. With
      // 40 bytes left, 5 compressed rectangles fit, or 2 of floats.
      if (n > r.Remaining() / (compressed ? 8 : 16)) return;
      QPainterPath p;
      for (std::uint32_t i = 0; i < n; ++i) p.addRect(ReadRect(r, compressed).normalized());
      if (record.type == EmfPlusFillRects) {
        Fill(p, b);
      } else {
        Stroke(p, Id(f));
      }
      break;
    }
    case EmfPlusFillPolygon: case EmfPlusDrawLines: {
      const BrushRef b = record.type == EmfPlusFillPolygon ? brush() : BrushRef{};
      const std::vector<QPointF> points = ReadPoints(r, r.U32(), compressed, relative);
      if (points.empty()) return;
      QPainterPath p;
      p.addPolygon(QPolygonF(QVector<QPointF>(points.begin(), points.end())));
      if (record.type == EmfPlusFillPolygon) {
        p.closeSubpath();
        Fill(p, b);
      } else {
        // This flag bit closes a line here, while for a filled closed curve it chooses the winding
        // rule.
        if (f & kClosedOrWinding) p.closeSubpath();
        Stroke(p, Id(f));
      }
      break;
    }
    case EmfPlusFillRegion: {
      const BrushRef b = brush();
      // An infinite region becomes the canvas area, taken back to world units because Fill applies
      // Total again.
      if (const auto* region = Get<emfplus::Region>(Id(f)))
        Fill(region->infinite ? Total().inverted().map(Everything()) : region->path, b);
      break;
    }
    case EmfPlusFillPath: {
      const BrushRef b = brush();
      if (const auto* path = Get<emfplus::Path>(Id(f))) Fill(path->path, b);
      break;
    }
    default:  // EmfPlusDrawPath
      // The path is named in the flags here and the pen in the data.
      if (const auto* path = Get<emfplus::Path>(Id(f))) Stroke(path->path, r.U32());
      break;
  }
}

void EmfPlusPlayer::Shapes(const PlusRecord& record) {
  ByteReader r(record.data, record.size);
  const std::uint16_t f = record.flags;
  const bool fill = record.type == EmfPlusFillEllipse || record.type == EmfPlusFillPie;
  const BrushRef brush = fill ? BrushRef{(f & kDirectColour) != 0, r.U32()} : BrushRef{};
  double start = 0, sweep = 0;
  const bool arc = record.type != EmfPlusFillEllipse && record.type != EmfPlusDrawEllipse;
  // The angles stand before the box in the record, so they have to be read first.
  if (arc) {
    start = F32(r);
    sweep = std::clamp<double>(F32(r), -360, 360);
  }
  const QRectF box = ReadRect(r, f & kCompressed);
  QPainterPath p;
  if (!arc) {
    p.addEllipse(box);
  } else if (record.type == EmfPlusDrawArc) {
    // Qt measures angles counter-clockwise and the format clockwise, hence the minus signs: start
    // 0 and sweep 90 run from the right of the box to its bottom. Moving to the arc's start first
    // avoids a line leading in from the origin.
    p.arcMoveTo(box, -start);
    p.arcTo(box, -start, -sweep);
  } else {
    // From the centre, arcTo adds the line out to the arc's start, and closing adds the one back.
    p.moveTo(box.center());
    p.arcTo(box, -start, -sweep);
    p.closeSubpath();
  }
  if (fill) {
    Fill(p, brush);
  } else {
    Stroke(p, Id(f));
  }
}

void EmfPlusPlayer::Curves(const PlusRecord& record) {
  ByteReader r(record.data, record.size);
  const std::uint16_t f = record.flags;
  const bool compressed = f & kCompressed, relative = f & kRelative;
  switch (record.type) {
    case EmfPlusFillClosedCurve: {
      const BrushRef brush{(f & kDirectColour) != 0, r.U32()};
      const double tension = F32(r);
      QPainterPath p = Curve(ReadPoints(r, r.U32(), compressed, relative), tension, true, 0, 0);
      p.setFillRule((f & kClosedOrWinding) ? Qt::WindingFill : Qt::OddEvenFill);
      Fill(p, brush);
      break;
    }
    case EmfPlusDrawClosedCurve: {
      const double tension = F32(r);
      Stroke(Curve(ReadPoints(r, r.U32(), compressed, relative), tension, true, 0, 0), Id(f));
      break;
    }
    case EmfPlusDrawCurve: {
      const double tension = F32(r);
      const std::uint32_t offset = r.U32(), segments = r.U32();
      // Offset and segments choose part of the curve, but all the points shape it. With 6 points,
      // offset 1 and 2 segments, it runs from point 1 to point 3 and still uses points 0 and 4 for
      // its tangents.
      Stroke(Curve(ReadPoints(r, r.U32(), compressed, false), tension, false, offset, segments), Id(f));
      break;
    }
    default: {  // EmfPlusDrawBeziers
      const std::vector<QPointF> points = ReadPoints(r, r.U32(), compressed, relative);
      if (points.empty()) return;
      QPainterPath p(points[0]);
      // After the first point, each segment takes three: 7 points make two segments. Points left
      // over are dropped.
      for (size_t i = 1; i + 2 < points.size(); i += 3) p.cubicTo(points[i], points[i + 1], points[i + 2]);
      Stroke(p, Id(f));
      break;
    }
  }
}

void EmfPlusPlayer::Transform(const PlusRecord& record) {
  ByteReader r(record.data, record.size);
  const bool append = record.flags & kAppend;
  QTransform m;
  switch (record.type) {
    case EmfPlusSetWorldTransform: m = ReadMatrix(r); if (Sane(m)) state_.world = m; return;
    case EmfPlusResetWorldTransform: state_.world = QTransform(); return;
    case EmfPlusSetPageTransform: {
      const double scale = F32(r);
      // Zero, negative and NaN scales fail the test, and the unit then stays as it was too.
      if (scale > 0 && scale < 1e6) state_.page_unit = record.flags & 0xFF, state_.page_scale = scale;
      return;
    }
    case EmfPlusMultiplyWorldTransform: m = ReadMatrix(r); break;
    case EmfPlusTranslateWorldTransform: {
      // Read in a statement of its own because C++ does not fix the order in which arguments are
      // evaluated; the scale below does the same.
      const double dx = F32(r);
      m = QTransform::fromTranslate(dx, F32(r));
      break;
    }
    case EmfPlusScaleWorldTransform: {
      const double sx = F32(r);
      m = QTransform::fromScale(sx, F32(r));
      break;
    }
    default: m.rotate(F32(r)); break;  // EmfPlusRotateWorldTransform
  }
  // Appending applies the new matrix after the world transform, otherwise it goes before. Under a
  // world scale of 2, a shift of 10 moves the drawing by 10 when appended and by 20 when not.
  const QTransform world = append ? state_.world * m : m * state_.world;
  if (Sane(world)) state_.world = world;
}

void EmfPlusPlayer::Restore(std::uint32_t index) {
  // Searches from the newest, so a repeated index finds its latest save. The match and all saved
  // after it are dropped; an unknown index changes nothing.
  for (size_t i = saved_.size(); i-- > 0;) {
    if (saved_[i].index != index) continue;
    state_ = saved_[i].state;
    saved_.resize(i);
    return;
  }
}

void EmfPlusPlayer::StateRecord(const PlusRecord& record) {
  ByteReader r(record.data, record.size);
  const std::uint16_t f = record.flags;
  switch (record.type) {
    case EmfPlusSetAntiAliasMode: state_.antialias = f & 1; break;
    case EmfPlusSetTextRenderingHint: state_.text_antialias = (f & 0xFF) != 1 && (f & 0xFF) != 2; break;
    case EmfPlusSetInterpolationMode: state_.smooth_images = (f & 0xFF) != 5; break;
    case EmfPlusSetCompositingMode: state_.source_copy = (f & 0xFF) == 1; break;
    case EmfPlusSave: case EmfPlusBeginContainerNoParams: case EmfPlusBeginContainer: {
      QTransform container;
      if (record.type == EmfPlusBeginContainer) {
        const QRectF dest = ReadRect(r, false), source = ReadRect(r, false);
        // An empty source cannot be scaled to the destination, so the container is not opened and
        // nothing is saved.
        if (source.width() == 0 || source.height() == 0) return;
        // Moves the source's corner to the origin, scales, then moves to the destination. From
        // (0,0) 100 by 50 to (10,20) 200 by 100, the point (50,25) goes to (110,70).
        container = QTransform::fromTranslate(-source.left(), -source.top()) *
                    QTransform::fromScale(dest.width() / source.width(), dest.height() / source.height()) *
                    QTransform::fromTranslate(dest.left(), dest.top());
      }
      const std::uint32_t index = r.U32();
      if (saved_.size() >= kMaxSavedStates) return;
      // The copy is taken before the container changes anything, so ending the container brings
      // back the transforms around it.
      saved_.push_back({index, state_});
      if (record.type != EmfPlusSave) {
        // The world transform so far is folded into `outer` and starts again at the identity.
        // Setting or resetting it inside the container then leaves the container's placing alone.
        const QTransform outer = container * state_.world * state_.outer;
        if (Sane(outer)) state_.outer = outer;
        state_.world = QTransform();
      }
      break;
    }
    case EmfPlusRestore: case EmfPlusEndContainer: Restore(r.U32()); break;
    default: break;  // origins, qualities, contrast, pixel offsets and comments change nothing drawn here
  }
}

// Clipping is by whole pixels, as the format's own player clips, combined as
// the device context combines its regions, within its limit.
void EmfPlusPlayer::CombineClip(const QPainterPath& shape, std::uint32_t mode, bool infinite) {
  const QRect near = gdi_.NearCanvas();
  // An infinite shape stands for the whole canvas area. When no pixels can be made of a shape, the
  // clip stays as it was.
  const std::optional<QRegion> next = infinite ? std::optional<QRegion>(QRegion(near)) : gdi_.PixelsOf(shape);
  if (!next) return;
  // Indexed by the record's mode, so the order matters.
  static const int kModes[] = {RGN_COPY, RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF};
  if (mode < 5) {
    CombineClipRegion(state_.clip, *next, kModes[mode], near);
  } else if (mode == 5) {  // complement: what the new region has and the clip has not
    // The same difference with its sides exchanged: the new region is the one cut from. No clip
    // counts as the whole canvas area, and the state changes only if the combining succeeds.
    std::optional<QRegion> complement = next;
    if (CombineClipRegion(complement, state_.clip.value_or(QRegion(near)), RGN_DIFF, near)) state_.clip = complement;
  }
  // Replacing with everything, or adding everything, leaves no limit, which the state shows by
  // having no clip rather than a canvas-sized one.
  if (infinite && (mode == 0 || mode == 2)) state_.clip.reset();
}

void EmfPlusPlayer::Clip(const PlusRecord& record) {
  ByteReader r(record.data, record.size);
  const std::uint16_t f = record.flags;
  const std::uint32_t mode = (f >> 8) & 0x0F;
  // The clip is kept in picture pixels, so shapes are mapped as the record is played and later
  // transforms do not move it.
  const QTransform total = Total();
  if (!Sane(total)) return;
  switch (record.type) {
    case EmfPlusResetClip: state_.clip.reset(); break;
    case EmfPlusSetClipRect: CombineClip(total.map(Rect(ReadRect(r, false))), mode); break;
    case EmfPlusSetClipPath:
      if (const auto* path = Get<emfplus::Path>(Id(f))) CombineClip(total.map(path->path), mode);
      break;
    case EmfPlusSetClipRegion:
      if (const auto* region = Get<emfplus::Region>(Id(f))) CombineClip(total.map(region->path), mode, region->infinite);
      break;
    default:  // EmfPlusOffsetClip
      if (state_.clip) {
        const double dx = F32(r), dy = F32(r);
        // The difference of two mapped points drops the translation and keeps scale and turn:
        // under a scale of 2 and a shift of 100, an offset of 5 gives 110 - 100 = 10.
        const QPointF shift = total.map(QPointF(dx, dy)) - total.map(QPointF(0, 0));
        // The size is tested before the shift is rounded to whole pixels, as a huge value would
        // not fit an integer.
        if (Reasonable(QRectF(shift, QSizeF(1, 1)))) state_.clip = state_.clip->translated(shift.toPoint());
      }
      break;
  }
}

}  // namespace metafile
