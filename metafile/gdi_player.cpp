/*
 * Replays metafile drawing calls through a QPainter on a borrowed canvas. Most shapes become a
 * path in logical units and go to Draw, which adds them to the open path or maps and paints them
 * with the current clip, raster mode, brush and pen. That state lives in dc_, which SaveDC and
 * RestoreDC copy whole, and SelectObject fills it with copies from the object table. After
 * BeginPath, shapes collect in path_ until a fill, stroke or clip call consumes it, so objects
 * must be selected before the call that paints with them.
 */
#include "metafile/gdi_player.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>

#include "metafile/gdi_shared.h"
#include "metafile/record_reader.h"

namespace metafile {

using namespace gdi_detail;

namespace gdi_detail {

// Every factor finite and within range, and the mapping invertible.
bool Sane(const QTransform& t) {
  for (double v : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()})
    if (!std::isfinite(v) || std::abs(v) > kFarAway * kLargestFactor) return false;
  // Scale and shear factors get this tighter limit; the looser one above leaves room for large
  // translations.
  for (double v : {t.m11(), t.m12(), t.m21(), t.m22()})
    if (std::abs(v) > kLargestFactor) return false;
  const double determinant = t.determinant();
  return std::isfinite(determinant) && determinant != 0 && t.isInvertible();
}

// The sixteen binary raster operations (R2_BLACK = 1 ... R2_WHITE = 16) as the
// painter's modes; the pen or brush is the source.
QPainter::CompositionMode Rop2Mode(int rop2) {
  static const QPainter::CompositionMode kModes[] = {
      QPainter::RasterOp_ClearDestination,          // R2_BLACK
      QPainter::RasterOp_NotSourceAndNotDestination,  // R2_NOTMERGEPEN
      QPainter::RasterOp_NotSourceAndDestination,   // R2_MASKNOTPEN
      QPainter::RasterOp_NotSource,                 // R2_NOTCOPYPEN
      QPainter::RasterOp_SourceAndNotDestination,   // R2_MASKPENNOT
      QPainter::RasterOp_NotDestination,            // R2_NOT
      QPainter::RasterOp_SourceXorDestination,      // R2_XORPEN
      QPainter::RasterOp_NotSourceOrNotDestination,  // R2_NOTMASKPEN
      QPainter::RasterOp_SourceAndDestination,      // R2_MASKPEN
      QPainter::RasterOp_NotSourceXorDestination,   // R2_NOTXORPEN
      QPainter::CompositionMode_Destination,        // R2_NOP
      QPainter::RasterOp_NotSourceOrDestination,    // R2_MERGENOTPEN
      QPainter::CompositionMode_SourceOver,         // R2_COPYPEN
      QPainter::RasterOp_SourceOrNotDestination,    // R2_MERGEPENNOT
      QPainter::RasterOp_SourceOrDestination,       // R2_MERGEPEN
      QPainter::RasterOp_SetDestination,            // R2_WHITE
  };
  // The table starts at operation 1, so R2_COPYPEN, 13, reads entry 12. A number outside 1 to 16
  // paints as a plain copy.
  return rop2 >= 1 && rop2 <= 16 ? kModes[rop2 - 1] : QPainter::CompositionMode_SourceOver;
}


bool Finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// The finite checks come first; the bounds are strict, so an edge exactly at kFarAway is refused.
bool Reasonable(const QRectF& r) {
  return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.right()) &&
         std::isfinite(r.bottom()) && std::abs(r.left()) < kFarAway && std::abs(r.right()) < kFarAway &&
         std::abs(r.top()) < kFarAway && std::abs(r.bottom()) < kFarAway;
}

QPainterPath Rect(const QRectF& r) {
  QPainterPath p;
  p.addRect(r.normalized());
  return p;
}

}  // namespace gdi_detail

namespace {

// SaveDC ignores further saves at this depth, so a relative restore then counts back from the last
// state kept.
constexpr int kMaxSavedStates = 4096;
// Bounds the memory that an object index or table size taken from a record can claim.
constexpr size_t kMaxObjects = 65536;
// One subpath through each list of points, closed or open; empty lists add nothing.
QPainterPath PathThrough(const std::vector<std::vector<QPointF>>& parts, bool closed) {
  QPainterPath p;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    p.moveTo(part[0]);
    for (size_t i = 1; i < part.size(); ++i) p.lineTo(part[i]);
    if (closed) p.closeSubpath();
  }
  return p;
}

// The interface works in whole device pixels: every point of a line or polygon
// lands on a pixel before anything is drawn. Curve handles stay where they are.
// Curves as the interface strokes them with a wide pen: runs of straight lines.
// (Offsetting the curves themselves costs several times more.)
QPainterPath Flattened(const QPainterPath& p) {
  // A path without curves is returned unchanged, which keeps its subpaths exactly as built.
  bool curved = false;
  for (int i = 0; i < p.elementCount() && !curved; ++i) curved = p.elementAt(i).type == QPainterPath::CurveToElement;
  if (!curved) return p;
  QPainterPath lines;
  for (const QPolygonF& part : p.toSubpathPolygons()) {
    if (part.isEmpty()) continue;
    // A closed subpath comes back with its first point repeated at the end. The repeat is dropped
    // and the subpath closed instead, so the pen makes a join there, not two end caps: A B C A
    // becomes A B C and a close.
    const bool closed = part.size() > 2 && part.first() == part.last();
    lines.moveTo(part.first());
    for (qsizetype i = 1; i < part.size() - (closed ? 1 : 0); ++i) lines.lineTo(part[i]);
    if (closed) lines.closeSubpath();
  }
  return lines;
}

// Rounds end points to whole pixels in a copy of the path and leaves the control handles of curves
// alone.
QPainterPath Snapped(QPainterPath p) {
  for (int i = 0; i < p.elementCount(); ++i) {
    const QPainterPath::Element e = p.elementAt(i);
    // A cubic is stored as three elements: CurveTo with the first handle, then two data elements
    // with the second handle and the end point. A data element followed by another is therefore a
    // handle, and the last one is the end point that gets rounded.
    const bool handle = e.type == QPainterPath::CurveToElement ||
                        (e.type == QPainterPath::CurveToDataElement && i + 1 < p.elementCount() &&
                         p.elementAt(i + 1).type == QPainterPath::CurveToDataElement);
    if (!handle) p.setElementPositionAt(i, std::round(e.x), std::round(e.y));
  }
  return p;
}

}  // namespace

GdiObject StockObject(std::uint32_t index) {
  const auto brush = [](QColor c, std::uint32_t style = BS_SOLID) {
    LogBrush b;
    b.style = style;
    b.color = c;
    return GdiObject(b);
  };
  const auto pen = [](QColor c, std::uint32_t style = PS_SOLID) {
    LogPen p;
    p.style = style;
    p.color = c;
    return GdiObject(p);
  };
  const auto font = [](const char* face) {
    LogFont f;
    f.height = -13;
    f.face = QString::fromLatin1(face);
    return GdiObject(f);
  };
  // The flag bit is stripped, so an index works with or without it.
  switch (index & ~kStockObject) {
    case WHITE_BRUSH: return brush(Qt::white);
    case LTGRAY_BRUSH: return brush(QColor(192, 192, 192));
    case GRAY_BRUSH: return brush(QColor(128, 128, 128));
    case DKGRAY_BRUSH: return brush(QColor(64, 64, 64));
    case BLACK_BRUSH: return brush(Qt::black);
    case NULL_BRUSH: return brush(Qt::white, BS_NULL);
    case WHITE_PEN: return pen(Qt::white);
    case BLACK_PEN: return pen(Qt::black);
    case NULL_PEN: return pen(Qt::black, PS_NULL);
    case OEM_FIXED_FONT: case ANSI_FIXED_FONT: case SYSTEM_FIXED_FONT: return font("Courier New");
    case ANSI_VAR_FONT: case SYSTEM_FONT: case DEVICE_DEFAULT_FONT: case DEFAULT_GUI_FONT: return font("Arial");
    case DEFAULT_PALETTE: return PaletteSpec();
    case DC_BRUSH: return brush(Qt::white);
    case DC_PEN: return pen(Qt::black);
    // An unknown index gives the empty state, which matches no object type when callers test for
    // one.
    default: return std::monostate();
  }
}

GdiPlayer::GdiPlayer(QImage* canvas, const QTransform& device_to_picture, QSizeF device_pixels_per_mm)
    : canvas_(canvas), device_to_picture_(device_to_picture), device_per_mm_(device_pixels_per_mm) {
  painter_.begin(canvas_);
  painter_.setRenderHint(QPainter::TextAntialiasing);
  // std::get throws on the wrong type, so these three indices must keep yielding a pen, a brush
  // and a font.
  dc_.pen = std::get<LogPen>(StockObject(kStockObject | BLACK_PEN));
  dc_.brush = std::get<LogBrush>(StockObject(kStockObject | WHITE_BRUSH));
  dc_.font = std::get<LogFont>(StockObject(kStockObject | SYSTEM_FONT));
}

// Painting ends here, so the canvas must outlive the player.
GdiPlayer::~GdiPlayer() { painter_.end(); }

// The copy covers mapping, clip, position and selected objects, but not the open path or the
// object table.
void GdiPlayer::SaveDC() {
  if (saved_.size() < kMaxSavedStates) saved_.push_back(dc_);
}

void GdiPlayer::RestoreDC(int which) {
  // A negative number counts back from the newest state, a positive one counts from 1 at the
  // oldest. With three saved, -1 gives index 2 and 1 gives index 0; 0 gives -1 and is refused.
  const long index = which < 0 ? static_cast<long>(saved_.size()) + which : static_cast<long>(which) - 1;
  if (index < 0 || index >= static_cast<long>(saved_.size())) return;
  dc_ = saved_[static_cast<size_t>(index)];
  // The restored state goes too, along with those saved after it, so it can't be restored twice.
  saved_.resize(static_cast<size_t>(index));
}

void GdiPlayer::ResizeObjectTable(size_t size) { objects_.resize(std::min(size, kMaxObjects)); }

void GdiPlayer::CreateObject(std::uint32_t index, GdiObject object) {
  if (index >= kMaxObjects) return;
  // The table grows to reach the index; slots skipped on the way hold the empty state and count as
  // free.
  if (index >= objects_.size()) objects_.resize(index + 1);
  objects_[index] = std::move(object);
}

// Returns the slot used, or -1 when the table is full. If slot 1 of three was deleted, the next
// object lands in slot 1, not at the end.
int GdiPlayer::CreateObjectInFreeSlot(GdiObject object) {
  for (size_t i = 0; i < objects_.size(); ++i)
    if (std::holds_alternative<std::monostate>(objects_[i])) {
      objects_[i] = std::move(object);
      return static_cast<int>(i);
    }
  if (objects_.size() >= kMaxObjects) return -1;
  objects_.push_back(std::move(object));
  return static_cast<int>(objects_.size() - 1);
}

// The pointer leads into the table, so creating, deleting or resizing objects can invalidate it.
const GdiObject* GdiPlayer::Object(std::uint32_t index) const {
  if (index & kStockObject) return nullptr;
  if (index < objects_.size() && !std::holds_alternative<std::monostate>(objects_[index])) return &objects_[index];
  return nullptr;
}

// For a stock index the result points at the caller's `stock`, which must live as long as the
// pointer is used.
const GdiObject* GdiPlayer::Named(std::uint32_t index, GdiObject& stock) const {
  if (!(index & kStockObject)) return Object(index);
  stock = StockObject(index);
  return &stock;
}

// Returns a copy because a stock brush exists just in the local variable here.
std::optional<LogBrush> GdiPlayer::BrushObject(std::uint32_t index) const {
  GdiObject stock;
  const GdiObject* o = Named(index, stock);
  if (const auto* brush = o != nullptr ? std::get_if<LogBrush>(o) : nullptr) return *brush;
  return std::nullopt;
}

// The selected font decides the decoding, so a record's font must be selected before its text is
// decoded.
QString GdiPlayer::DecodeText(const std::uint8_t* bytes, size_t count) const {
  return DecodeAnsi(bytes, count, dc_.font.charset, dc_.font.face);
}

const RegionSpec* GdiPlayer::RegionObject(std::uint32_t index) const {
  const GdiObject* o = Object(index);
  return o != nullptr ? std::get_if<RegionSpec>(o) : nullptr;
}

// Objects are copied into the device context, so deleting or replacing the table entry later
// leaves the selection as it was. An empty slot or a palette changes nothing, and a region
// replaces the clip.
void GdiPlayer::SelectObject(std::uint32_t index) {
  GdiObject stock;
  const GdiObject* o = Named(index, stock);
  if (o == nullptr) return;
  if (const auto* pen = std::get_if<LogPen>(o)) {
    dc_.pen = *pen;
    // The width is measured under the mapping in force now, so selecting the same pen under
    // another scale can give another width.
    dc_.pen_pixels = PenPixels(*pen);
  } else if (const auto* brush = std::get_if<LogBrush>(o)) {
    dc_.brush = *brush;
  } else if (const auto* font = std::get_if<LogFont>(o)) {
    dc_.font = *font;
  } else if (const auto* region = std::get_if<RegionSpec>(o)) {
    SelectClipRegion(&region->device, RGN_COPY);
  }
}

// The slot becomes free for CreateObjectInFreeSlot. Stock indices lie beyond the table's largest
// size and are ignored.
void GdiPlayer::DeleteObject(std::uint32_t index) {
  if (index < objects_.size()) objects_[index] = std::monostate();
}

// Paths.

void GdiPlayer::BeginPath() {
  // Starting a path discards whatever an earlier one left behind.
  path_ = QPainterPath();
  path_open_ = true;
}
void GdiPlayer::AbortPath() {
  path_ = QPainterPath();
  path_open_ = false;
}
void GdiPlayer::CloseFigure() {
  if (path_open_) path_.closeSubpath();
}
void GdiPlayer::FillPath() {
  // The path must be closed to new shapes before Draw runs; while it is open, Draw would append
  // the path to itself and paint nothing. StrokePath and StrokeAndFillPath rely on the same order.
  path_open_ = false;
  Draw(path_, true, false);
  path_ = QPainterPath();
}
void GdiPlayer::StrokePath() {
  path_open_ = false;
  Draw(path_, false, true);
  path_ = QPainterPath();
}
void GdiPlayer::StrokeAndFillPath() {
  path_open_ = false;
  Draw(path_, true, true);
  path_ = QPainterPath();
}
void GdiPlayer::SelectClipPath(int mode) {
  path_open_ = false;
  QPainterPath p = path_;
  // The fill mode decides which enclosed areas count as inside, and so where the clip has holes.
  p.setFillRule(dc_.fill_mode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
  // SelectClipRegion takes device units, so the path goes from logical to picture coordinates and
  // then back through the inverse device mapping.
  const QPainterPath device = LogicalToPicture().map(p) * device_to_picture_.inverted();
  SelectClipRegion(&device, mode);
  path_ = QPainterPath();
}

// Points are stored unmapped; the mapping is applied when the path is painted or turned into a
// clip.
void GdiPlayer::AddToPath(const QPainterPath& logical) {
  QPainterPath p = logical;
  path_.addPath(p);
}

std::uint64_t GdiPlayer::DibBudget(const QRectF& logical_dest) const {
  const QRectF shown = LogicalToPicture().mapRect(logical_dest.normalized());
  // A destination that is not finite or lies too far off gets a budget of no pixels.
  if (!Reasonable(shown)) return 0;
  return ImageBudget(shown, canvas_->rect());
}

// An open path takes the shape and nothing is painted. Otherwise the shape is mapped, checked,
// snapped if asked, filled and then stroked, so the outline lies over the fill.
void GdiPlayer::Draw(const QPainterPath& logical, bool fill, bool stroke, bool snap) {
  if (path_open_) {
    AddToPath(logical);
    return;
  }
  if (dc_.rop2 == R2_NOP) return;
  const QTransform t = LogicalToPicture();
  QPainterPath shape = logical;
  shape.setFillRule(dc_.fill_mode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
  const QPainterPath mapped = t.map(shape);
  // The check precedes snapping and painting, so coordinates that are huge or not finite drop the
  // whole shape.
  if (!Reasonable(mapped.boundingRect())) return;
  const QPainterPath picture = snap ? Snapped(mapped) : mapped;
  PrepareClip();
  painter_.setCompositionMode(Rop2Mode(dc_.rop2));
  if (fill && dc_.brush.style != BS_NULL) {
    // A hatch covers just its lines; in opaque mode the gaps must show the background colour, so
    // that goes down first.
    if (dc_.brush.style == BS_HATCHED && dc_.bk_mode == OPAQUE) painter_.fillPath(picture, dc_.bk_color);
    painter_.fillPath(picture, MakeBrush(dc_.brush));
  }
  if (stroke) {
    QPen pen = MakePen();
    if (pen.style() != Qt::NoPen) {
      // A line of odd width has its middle pixel on the line's pixel.
      const bool odd = !pen.isCosmetic() && static_cast<long>(pen.widthF()) % 2 == 1;
      // A width of 3 on x = 10 is centred on 10.5 and covers pixels 9 to 11; a width of 2 stays on
      // 10 and covers 9 and 10.
      const QPainterPath line =
          pen.isCosmetic() ? picture : Flattened(odd ? picture.translated(0.5, 0.5) : picture);
      if (dc_.pen.brush_style == BS_HATCHED && dc_.bk_mode == OPAQUE) {
        // The same pen in the background colour keeps width, caps and dashes, so the gaps of the
        // hatch are filled along exactly the same line.
        QPen background = pen;
        background.setBrush(dc_.bk_color);
        painter_.strokePath(line, background);
      }
      painter_.strokePath(line, pen);
    }
  }
  // Later painting such as SetPixel sets no mode of its own and relies on this reset.
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Drawing.

void GdiPlayer::MoveTo(QPointF p) {
  dc_.position = p;
  if (path_open_) path_.moveTo(p);
}

void GdiPlayer::LineTo(QPointF p) {
  if (path_open_) {
    // An empty path would otherwise begin its line at the origin, not at the current position.
    if (path_.elementCount() == 0) path_.moveTo(dc_.position);
    path_.lineTo(p);
  } else {
    QPainterPath line(dc_.position);
    line.lineTo(p);
    Draw(line, false, true);
  }
  dc_.position = p;
}

void GdiPlayer::Polyline(const std::vector<QPointF>& points) { PolyPolyline({points}); }

void GdiPlayer::PolylineTo(const std::vector<QPointF>& points) {
  // Going through LineTo adds to an open path or strokes segment by segment, and leaves the
  // position on the last point. An empty list leaves it unmoved.
  for (const QPointF& p : points) LineTo(p);
}

void GdiPlayer::Polygon(const std::vector<QPointF>& points) { PolyPolygon({points}); }

void GdiPlayer::PolyPolygon(const std::vector<std::vector<QPointF>>& polygons) {
  // All polygons share one path, so the fill mode settles where they overlap or form holes.
  Draw(PathThrough(polygons, true), true, true);
}

void GdiPlayer::PolyPolyline(const std::vector<std::vector<QPointF>>& lines) {
  Draw(PathThrough(lines, false), false, true);
}

void GdiPlayer::PolyBezier(const std::vector<QPointF>& points) {
  if (points.empty()) return;
  QPainterPath p(points[0]);
  // The first point is the start and each curve takes three more. Seven points give two curves;
  // six give one, and the last two are ignored. The current position neither matters nor moves.
  for (size_t i = 1; i + 2 < points.size(); i += 3)
    p.cubicTo(points[i], points[i + 1], points[i + 2]);
  Draw(p, false, true);
}

void GdiPlayer::PolyBezierTo(const std::vector<QPointF>& points) {
  if (path_open_) {
    if (path_.elementCount() == 0) path_.moveTo(dc_.position);
    for (size_t i = 0; i + 2 < points.size(); i += 3) path_.cubicTo(points[i], points[i + 1], points[i + 2]);
  } else {
    QPainterPath p(dc_.position);
    for (size_t i = 0; i + 2 < points.size(); i += 3) p.cubicTo(points[i], points[i + 1], points[i + 2]);
    Draw(p, false, true);
  }
  // The position moves to the end of the last complete curve. With seven points that is index 7 -
  // 1 - 1 = 5, the seventh being left over; fewer than three points draw no curve and leave it
  // alone.
  if (points.size() >= 3) dc_.position = points[points.size() - 1 - (points.size() % 3)];
}

void GdiPlayer::Rectangle(const QRectF& r) { Draw(Rect(r), true, true); }

QRectF GdiPlayer::CurveBox(const QRectF& logical) const {
  const QTransform t = LogicalToPicture();
  // Rotated or sheared boxes have no pixel columns and rows to trim, and an open path is not
  // painted yet, so both keep the plain box.
  if (t.type() > QTransform::TxScale || path_open_) return logical.normalized();
  // Curves fill the pixels of their box but its last column and row.
  QRectF box = t.mapRect(logical.normalized());
  if (!Reasonable(box)) return logical.normalized();
  // A box from 10 to 20 becomes 10 to 19.5 on the canvas, the half pixel keeping the curve off the
  // last column and row.
  box = QRectF(QPointF(std::round(box.left()), std::round(box.top())),
               QPointF(std::round(box.right()) - 0.5, std::round(box.bottom()) - 0.5));
  // When both edges round to the same pixel, the trim makes the size -0.5; the untrimmed box is
  // used then.
  if (box.width() < 0 || box.height() < 0) return logical.normalized();
  // The result goes back to logical units because Draw maps it again. Callers pass snap as false,
  // since rounding the points would undo the trim.
  return t.inverted().mapRect(box);
}

void GdiPlayer::RoundRect(const QRectF& r, QSizeF corner) {
  QPainterPath p;
  // The corner is the full size of its ellipse, so a corner of 20 by 10 gives radii of 10 and 5;
  // the sign doesn't matter.
  p.addRoundedRect(CurveBox(r), std::abs(corner.width()) / 2, std::abs(corner.height()) / 2);
  Draw(p, true, true, false);
}

void GdiPlayer::Ellipse(const QRectF& r) {
  QPainterPath p;
  p.addEllipse(CurveBox(r));
  Draw(p, true, true, false);
}

void GdiPlayer::Arc(const QRectF& box, QPointF start, QPointF end, ArcKind kind) {
  const QRectF r = CurveBox(box);
  // The angles below divide by half the width and height, so an empty box must leave first.
  if (r.width() <= 0 || r.height() <= 0) return;
  const QPointF c = r.center();
  // Parametric angles of the radial lines through the two points, as arcTo takes them.
  const auto angle = [&](QPointF p) {
    // Dividing by the half sizes turns the ellipse into a circle, and y is negated because arcTo's
    // angles rise counterclockwise while y grows downwards. In a box 200 wide and 100 high, its
    // top right corner gives 45 degrees.
    return std::atan2(-(p.y() - c.y()) / (r.height() / 2), (p.x() - c.x()) / (r.width() / 2)) * 180 / M_PI;
  };
  const double a0 = angle(start), a1 = angle(end);
  // Adding 720 keeps the remainder positive: from 90 to 0 degrees is -90, then 630, then 270
  // counterclockwise.
  double sweep = std::fmod(a1 - a0 + 720.0, 360.0);
  if (sweep == 0) sweep = 360;
  // The clockwise way to the same end point is the rest of the circle, so 270 becomes -90.
  if (dc_.arc_clockwise) sweep -= 360;
  QPainterPath p;
  if (kind == ArcKind::kPie) {
    p.moveTo(c);
    // arcTo draws a line from the centre to the arc's start, and closing adds the other radius.
    p.arcTo(r, a0, sweep);
    p.closeSubpath();
  } else {
    p.arcMoveTo(r, a0);
    if (kind == ArcKind::kArcTo) {
      // The arc is preceded by a line from the current position to its start, so the two form one
      // connected subpath.
      QPainterPath lead(dc_.position);
      lead.lineTo(p.currentPosition());
      p = lead;
    }
    p.arcTo(r, a0, sweep);
    if (kind == ArcKind::kChord) p.closeSubpath();
  }
  if (kind == ArcKind::kArcTo) {
    if (path_open_) {
      if (path_.elementCount() == 0) path_.moveTo(dc_.position);
      // connectPath continues the current figure with a line instead of starting a new subpath.
      path_.connectPath(p);
    } else {
      Draw(p, false, true);
    }
    dc_.position = p.currentPosition();
    return;
  }
  // A plain arc is stroked but not filled; chords and pies get both. The position stays where it
  // was.
  Draw(p, kind != ArcKind::kArc, true, false);
}

void GdiPlayer::AngleArc(QPointF centre, double radius, double start_degrees, double sweep_degrees) {
  const QRectF r(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  QPainterPath p(dc_.position);
  // arcTo itself adds the line from the current position to the start of the arc, and the position
  // ends on the arc's last point.
  p.arcTo(r, start_degrees, sweep_degrees);
  if (path_open_) {
    path_.connectPath(p);
  } else {
    Draw(p, false, true);
  }
  dc_.position = p.currentPosition();
}

// Paints directly, bypassing Draw: an open path doesn't collect the pixel and the raster operation
// doesn't apply, but the clip does.
void GdiPlayer::SetPixel(QPointF p, QColor c) {
  const QPointF d = LogicalToPicture().map(p);
  if (!Reasonable(QRectF(d, QSizeF(1, 1)))) return;
  PrepareClip();
  // Rounding down picks the pixel that contains the point: (10.7, 3.2) fills pixel (10, 3).
  painter_.fillRect(QRectF(std::floor(d.x()), std::floor(d.y()), 1, 1), c);
}

}  // namespace metafile
