#include "metafile/gdi_player.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>

#include "metafile/record_reader.h"

namespace metafile {
namespace {

constexpr int kMaxSavedStates = 4096;
constexpr size_t kMaxObjects = 65536;
// Coordinates beyond this many pixels from the picture are nothing a file means.
constexpr double kFarAway = 1e6;
// Transform factors beyond this turn any coordinate a file holds into one far away.
constexpr double kLargestFactor = 1e7;
// A clip of more rectangles than this makes every later operation slow; records
// that would make it more complex are skipped.
constexpr int kMaxClipRects = 4000;

// Every factor finite and within range, and the mapping invertible.
bool Sane(const QTransform& t) {
  for (double v : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()})
    if (!std::isfinite(v) || std::abs(v) > kFarAway * kLargestFactor) return false;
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
  return rop2 >= 1 && rop2 <= 16 ? kModes[rop2 - 1] : QPainter::CompositionMode_SourceOver;
}

// A ternary raster operation on 32-bit pixels: bit i of `index` is the result
// for pattern, source and destination bits (4, 2 and 1 in i).
std::uint32_t Rop3(std::uint32_t index, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  std::uint32_t result = 0;
  for (std::uint32_t i = 0; i < 8; ++i)
    if (index & (1u << i)) result |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  return result;
}

bool Finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

QPainterPath Rect(const QRectF& r) {
  QPainterPath p;
  p.addRect(r.normalized());
  return p;
}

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

double Scale(const QTransform& t) { return std::sqrt(std::abs(t.determinant())); }

// The interface works in whole device pixels: every point of a line or polygon
// lands on a pixel before anything is drawn. Curve handles stay where they are.
// Curves as the interface strokes them with a wide pen: runs of straight lines.
// (Offsetting the curves themselves costs several times more.)
QPainterPath Flattened(const QPainterPath& p) {
  bool curved = false;
  for (int i = 0; i < p.elementCount() && !curved; ++i) curved = p.elementAt(i).type == QPainterPath::CurveToElement;
  if (!curved) return p;
  QPainterPath lines;
  for (const QPolygonF& part : p.toSubpathPolygons()) {
    if (part.isEmpty()) continue;
    const bool closed = part.size() > 2 && part.first() == part.last();
    lines.moveTo(part.first());
    for (qsizetype i = 1; i < part.size() - (closed ? 1 : 0); ++i) lines.lineTo(part[i]);
    if (closed) lines.closeSubpath();
  }
  return lines;
}

QPainterPath Snapped(QPainterPath p) {
  for (int i = 0; i < p.elementCount(); ++i) {
    const QPainterPath::Element e = p.elementAt(i);
    const bool handle = e.type == QPainterPath::CurveToElement ||
                        (e.type == QPainterPath::CurveToDataElement && i + 1 < p.elementCount() &&
                         p.elementAt(i + 1).type == QPainterPath::CurveToDataElement);
    if (!handle) p.setElementPositionAt(i, std::round(e.x), std::round(e.y));
  }
  return p;
}

// A font that draws the Symbol face's own code points (0x20 to 0xFF).
constexpr char kSymbolEncodedFamily[] = "Standard Symbols PS";

bool SymbolEncodedFontInstalled() {
  static const bool installed = QFontDatabase::hasFamily(QString::fromLatin1(kSymbolEncodedFamily));
  return installed;
}

QString MapFace(const QString& face) {
  const QString f = face.trimmed().toLower();
  if (f.isEmpty() || f == "arial" || f == "helvetica" || f == "ms sans serif" || f == "microsoft sans serif" ||
      f == "tahoma" || f == "verdana" || f == "segoe ui" || f == "calibri" || f == "system" || f == "ms shell dlg" ||
      f == "arial narrow" || f == "univers")
    return QStringLiteral("Liberation Sans");
  if (f == "times new roman" || f == "times" || f == "tms rmn" || f == "ms serif" || f == "cambria" ||
      f == "georgia" || f == "book antiqua" || f == "garamond")
    return QStringLiteral("Liberation Serif");
  if (f == "courier new" || f == "courier" || f == "consolas" || f == "lucida console" || f == "fixedsys" ||
      f == "terminal")
    return QStringLiteral("Liberation Mono");
  if (f == "symbol" || f.startsWith("wingdings") || f == "mt extra") return QStringLiteral("DejaVu Sans");
  return face;
}

}  // namespace

GdiObject StockObject(std::uint32_t index) {
  const auto brush = [](QColor c, std::uint32_t style = BS_SOLID) {
    BrushSpec b;
    b.style = style;
    b.color = c;
    return GdiObject(b);
  };
  const auto pen = [](QColor c, std::uint32_t style = PS_SOLID) {
    PenSpec p;
    p.style = style;
    p.color = c;
    return GdiObject(p);
  };
  const auto font = [](const char* face) {
    FontSpec f;
    f.height = -13;
    f.face = QString::fromLatin1(face);
    return GdiObject(f);
  };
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
    default: return std::monostate();
  }
}

GdiPlayer::GdiPlayer(QImage* canvas, const QTransform& device_to_picture, QSizeF device_pixels_per_mm)
    : canvas_(canvas), device_to_picture_(device_to_picture), device_per_mm_(device_pixels_per_mm) {
  painter_.begin(canvas_);
  painter_.setRenderHint(QPainter::TextAntialiasing);
  dc_.pen = std::get<PenSpec>(StockObject(kStockObject | BLACK_PEN));
  dc_.brush = std::get<BrushSpec>(StockObject(kStockObject | WHITE_BRUSH));
  dc_.font = std::get<FontSpec>(StockObject(kStockObject | SYSTEM_FONT));
}

GdiPlayer::~GdiPlayer() { painter_.end(); }

QTransform GdiPlayer::LogicalToPicture() const { return dc_.world * PageToPicture(); }

QTransform GdiPlayer::PageToPicture() const {
  double sx = 1, sy = 1;
  const QPointF we = dc_.window_ext, ve = dc_.viewport_ext;
  const auto ratio = [](double v, double w) { return w == 0 ? 1.0 : v / w; };
  switch (dc_.map_mode) {
    case MM_LOMETRIC: sx = 0.1 * device_per_mm_.width(), sy = -0.1 * device_per_mm_.height(); break;
    case MM_HIMETRIC: sx = 0.01 * device_per_mm_.width(), sy = -0.01 * device_per_mm_.height(); break;
    case MM_LOENGLISH: sx = 0.254 * device_per_mm_.width(), sy = -0.254 * device_per_mm_.height(); break;
    case MM_HIENGLISH: sx = 0.0254 * device_per_mm_.width(), sy = -0.0254 * device_per_mm_.height(); break;
    case MM_TWIPS: sx = 25.4 / 1440 * device_per_mm_.width(), sy = -25.4 / 1440 * device_per_mm_.height(); break;
    case MM_ISOTROPIC: {
      sx = ratio(ve.x(), we.x());
      sy = ratio(ve.y(), we.y());
      const double s = std::min(std::abs(sx), std::abs(sy));
      sx = std::copysign(s, sx);
      sy = std::copysign(s, sy);
      break;
    }
    case MM_ANISOTROPIC: sx = ratio(ve.x(), we.x()), sy = ratio(ve.y(), we.y()); break;
    default: break;
  }
  const QPointF wo = dc_.window_org, vo = dc_.viewport_org;
  const QTransform page(sx, 0, 0, sy, vo.x() - wo.x() * sx, vo.y() - wo.y() * sy);
  return page * device_to_picture_;
}

void GdiPlayer::SetMapMode(int mode) {
  if (mode >= MM_TEXT && mode <= MM_ANISOTROPIC) dc_.map_mode = mode;
}
// Each change of the page mapping is kept only when the mapping it gives is sane.
template <typename Change>
void GdiPlayer::ChangeMapping(Change change) {
  const QPointF before[4] = {dc_.window_org, dc_.window_ext, dc_.viewport_org, dc_.viewport_ext};
  change();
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
    case MWT_LEFTMULTIPLY: SetWorldTransform(t * dc_.world); break;
    case MWT_RIGHTMULTIPLY: SetWorldTransform(dc_.world * t); break;
    case MWT_SET: SetWorldTransform(t); break;
    default: break;
  }
}

void GdiPlayer::SaveDC() {
  if (saved_.size() < kMaxSavedStates) saved_.push_back(dc_);
}

void GdiPlayer::RestoreDC(int which) {
  const long index = which < 0 ? static_cast<long>(saved_.size()) + which : static_cast<long>(which) - 1;
  if (index < 0 || index >= static_cast<long>(saved_.size())) return;
  dc_ = saved_[static_cast<size_t>(index)];
  saved_.resize(static_cast<size_t>(index));
}

void GdiPlayer::ResizeObjectTable(size_t size) { objects_.resize(std::min(size, kMaxObjects)); }

void GdiPlayer::CreateObject(std::uint32_t index, GdiObject object) {
  if (index >= kMaxObjects) return;
  if (index >= objects_.size()) objects_.resize(index + 1);
  objects_[index] = std::move(object);
}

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

const GdiObject* GdiPlayer::Object(std::uint32_t index) const {
  if (index & kStockObject) return nullptr;
  if (index < objects_.size() && !std::holds_alternative<std::monostate>(objects_[index])) return &objects_[index];
  return nullptr;
}

const GdiObject* GdiPlayer::Named(std::uint32_t index, GdiObject& stock) const {
  if (!(index & kStockObject)) return Object(index);
  stock = StockObject(index);
  return &stock;
}

std::optional<BrushSpec> GdiPlayer::BrushObject(std::uint32_t index) const {
  GdiObject stock;
  const GdiObject* o = Named(index, stock);
  if (const auto* brush = o != nullptr ? std::get_if<BrushSpec>(o) : nullptr) return *brush;
  return std::nullopt;
}

QString GdiPlayer::DecodeText(const std::uint8_t* bytes, size_t count) const {
  return DecodeAnsi(bytes, count, dc_.font.charset, dc_.font.face);
}

const RegionSpec* GdiPlayer::RegionObject(std::uint32_t index) const {
  const GdiObject* o = Object(index);
  return o != nullptr ? std::get_if<RegionSpec>(o) : nullptr;
}

void GdiPlayer::SelectObject(std::uint32_t index) {
  GdiObject stock;
  const GdiObject* o = Named(index, stock);
  if (o == nullptr) return;
  if (const auto* pen = std::get_if<PenSpec>(o)) {
    dc_.pen = *pen;
    dc_.pen_pixels = PenPixels(*pen);
  } else if (const auto* brush = std::get_if<BrushSpec>(o)) {
    dc_.brush = *brush;
  } else if (const auto* font = std::get_if<FontSpec>(o)) {
    dc_.font = *font;
  } else if (const auto* region = std::get_if<RegionSpec>(o)) {
    SelectClipRegion(&region->device, RGN_COPY);
  }
}

void GdiPlayer::DeleteObject(std::uint32_t index) {
  if (index < objects_.size()) objects_[index] = std::monostate();
}

// Paths.

void GdiPlayer::BeginPath() {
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
  p.setFillRule(dc_.fill_mode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
  const QPainterPath device = LogicalToPicture().map(p) * device_to_picture_.inverted();
  SelectClipRegion(&device, mode);
  path_ = QPainterPath();
}

void GdiPlayer::AddToPath(const QPainterPath& logical) {
  QPainterPath p = logical;
  path_.addPath(p);
}

// Clipping.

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

void GdiPlayer::CombineClip(const QRegion& r, int mode) {
  // With no clip, everything near the canvas may be drawn.
  const QRegion all = dc_.clip ? *dc_.clip : QRegion(NearCanvas());
  const bool grows = mode == RGN_OR || mode == RGN_XOR || mode == RGN_DIFF;
  if (grows && all.rectCount() >= kMaxClipRects) return;
  QRegion result;
  switch (mode) {
    case RGN_AND: result = all.intersected(r); break;
    case RGN_OR: result = dc_.clip ? all.united(r) : all; break;
    case RGN_XOR: result = all.xored(r); break;
    case RGN_DIFF: result = all.subtracted(r); break;
    case RGN_COPY: result = r; break;
    default: return;
  }
  if (result.rectCount() > kMaxClipRects) return;
  dc_.clip = result;
}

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

// Pens and brushes.

QPen GdiPlayer::MakePen() const {
  const PenSpec& spec = dc_.pen;
  const std::uint32_t style = spec.style & PS_STYLE_MASK;
  if (style == PS_NULL) return Qt::NoPen;
  QPen pen(spec.color);
  const double width = dc_.pen_pixels;
  // A hatched or patterned pen paints its lines with that brush.
  if (spec.brush_style == BS_HATCHED) {
    BrushSpec hatch;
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
  if (!cosmetic) {
    switch (spec.style & PS_ENDCAP_MASK) {
      case PS_ENDCAP_SQUARE: pen.setCapStyle(Qt::SquareCap); break;
      case PS_ENDCAP_FLAT: pen.setCapStyle(Qt::FlatCap); break;
      default: pen.setCapStyle(Qt::RoundCap); break;
    }
    switch (spec.style & PS_JOIN_MASK) {
      case PS_JOIN_BEVEL: pen.setJoinStyle(Qt::BevelJoin); break;
      case PS_JOIN_MITER:
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setMiterLimit(dc_.miter_limit);
        break;
      default: pen.setJoinStyle(Qt::RoundJoin); break;
    }
  }
  switch (style) {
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
  return pen;
}

// The interface fixes a pen's width in pixels when the pen is selected: the
// distance of two device points, each rounded to a pixel, the logical origin and
// a point one pen width along x from it.
double GdiPlayer::PenPixels(const PenSpec& spec) const {
  const QTransform t = LogicalToPicture();
  const QPointF from = t.map(QPointF(0, 0)), to = t.map(QPointF(spec.width, 0));
  const double pixels = std::round(
      std::hypot(std::round(to.x()) - std::round(from.x()), std::round(to.y()) - std::round(from.y())));
  return std::isfinite(pixels) ? pixels : 1;
}

QBrush GdiPlayer::MakeBrush(const BrushSpec& spec) const {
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

std::uint64_t GdiPlayer::DibBudget(const QRectF& logical_dest) const {
  constexpr std::uint64_t kPerShownPixel = 256, kFewest = std::uint64_t{1} << 22, kMost = std::uint64_t{1} << 25;
  const QRectF shown = LogicalToPicture().mapRect(logical_dest.normalized());
  if (!Reasonable(shown)) return 0;
  const QRectF visible = shown.intersected(QRectF(canvas_->rect()));
  const auto area = static_cast<std::uint64_t>(std::ceil(visible.width()) * std::ceil(visible.height()));
  return std::clamp(area * kPerShownPixel, kFewest, kMost);
}

bool GdiPlayer::Reasonable(const QRectF& r) const {
  return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.right()) &&
         std::isfinite(r.bottom()) && std::abs(r.left()) < kFarAway && std::abs(r.right()) < kFarAway &&
         std::abs(r.top()) < kFarAway && std::abs(r.bottom()) < kFarAway;
}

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
  if (!Reasonable(mapped.boundingRect())) return;
  const QPainterPath picture = snap ? Snapped(mapped) : mapped;
  PrepareClip();
  painter_.setCompositionMode(Rop2Mode(dc_.rop2));
  if (fill && dc_.brush.style != BS_NULL) {
    if (dc_.brush.style == BS_HATCHED && dc_.bk_mode == OPAQUE) painter_.fillPath(picture, dc_.bk_color);
    painter_.fillPath(picture, MakeBrush(dc_.brush));
  }
  if (stroke) {
    QPen pen = MakePen();
    if (pen.style() != Qt::NoPen) {
      // A line of odd width has its middle pixel on the line's pixel.
      const bool odd = !pen.isCosmetic() && static_cast<long>(pen.widthF()) % 2 == 1;
      const QPainterPath line =
          pen.isCosmetic() ? picture : Flattened(odd ? picture.translated(0.5, 0.5) : picture);
      if (dc_.pen.brush_style == BS_HATCHED && dc_.bk_mode == OPAQUE) {
        QPen background = pen;
        background.setBrush(dc_.bk_color);
        painter_.strokePath(line, background);
      }
      painter_.strokePath(line, pen);
    }
  }
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Drawing.

void GdiPlayer::MoveTo(QPointF p) {
  dc_.position = p;
  if (path_open_) path_.moveTo(p);
}

void GdiPlayer::LineTo(QPointF p) {
  if (path_open_) {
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
  for (const QPointF& p : points) LineTo(p);
}

void GdiPlayer::Polygon(const std::vector<QPointF>& points) { PolyPolygon({points}); }

void GdiPlayer::PolyPolygon(const std::vector<std::vector<QPointF>>& polygons) {
  Draw(PathThrough(polygons, true), true, true);
}

void GdiPlayer::PolyPolyline(const std::vector<std::vector<QPointF>>& lines) {
  Draw(PathThrough(lines, false), false, true);
}

void GdiPlayer::PolyBezier(const std::vector<QPointF>& points) {
  if (points.empty()) return;
  QPainterPath p(points[0]);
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
  if (points.size() >= 3) dc_.position = points[points.size() - 1 - (points.size() % 3)];
}

void GdiPlayer::Rectangle(const QRectF& r) { Draw(Rect(r), true, true); }

QRectF GdiPlayer::CurveBox(const QRectF& logical) const {
  const QTransform t = LogicalToPicture();
  if (t.type() > QTransform::TxScale || path_open_) return logical.normalized();
  // Curves fill the pixels of their box but its last column and row.
  QRectF box = t.mapRect(logical.normalized());
  if (!Reasonable(box)) return logical.normalized();
  box = QRectF(QPointF(std::round(box.left()), std::round(box.top())),
               QPointF(std::round(box.right()) - 0.5, std::round(box.bottom()) - 0.5));
  if (box.width() < 0 || box.height() < 0) return logical.normalized();
  return t.inverted().mapRect(box);
}

void GdiPlayer::RoundRect(const QRectF& r, QSizeF corner) {
  QPainterPath p;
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
  if (r.width() <= 0 || r.height() <= 0) return;
  const QPointF c = r.center();
  // Parametric angles of the radial lines through the two points, as arcTo takes them.
  const auto angle = [&](QPointF p) {
    return std::atan2(-(p.y() - c.y()) / (r.height() / 2), (p.x() - c.x()) / (r.width() / 2)) * 180 / M_PI;
  };
  const double a0 = angle(start), a1 = angle(end);
  double sweep = std::fmod(a1 - a0 + 720.0, 360.0);
  if (sweep == 0) sweep = 360;
  if (dc_.arc_clockwise) sweep -= 360;
  QPainterPath p;
  if (kind == ArcKind::kPie) {
    p.moveTo(c);
    p.arcTo(r, a0, sweep);
    p.closeSubpath();
  } else {
    p.arcMoveTo(r, a0);
    if (kind == ArcKind::kArcTo) {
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
      path_.connectPath(p);
    } else {
      Draw(p, false, true);
    }
    dc_.position = p.currentPosition();
    return;
  }
  Draw(p, kind != ArcKind::kArc, true, false);
}

void GdiPlayer::AngleArc(QPointF centre, double radius, double start_degrees, double sweep_degrees) {
  const QRectF r(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  QPainterPath p(dc_.position);
  p.arcTo(r, start_degrees, sweep_degrees);
  if (path_open_) {
    path_.connectPath(p);
  } else {
    Draw(p, false, true);
  }
  dc_.position = p.currentPosition();
}

void GdiPlayer::SetPixel(QPointF p, QColor c) {
  const QPointF d = LogicalToPicture().map(p);
  if (!Reasonable(QRectF(d, QSizeF(1, 1)))) return;
  PrepareClip();
  painter_.fillRect(QRectF(std::floor(d.x()), std::floor(d.y()), 1, 1), c);
}

const GdiPlayer::TextFont& GdiPlayer::FontFor(const FontSpec& spec, double sx, double sy) {
  for (const TextFont& f : fonts_)
    if (f.spec == spec && f.sx == sx && f.sy == sy) return f;
  // Drawings change fonts a few dozen times at most; a file that makes more
  // than this many starts the list again.
  constexpr size_t kMaxFonts = 64;
  if (fonts_.size() >= kMaxFonts) fonts_.clear();

  QFont font(MapFace(spec.face));
  // The Symbol face with its own encoding keeps the shapes and joins of its
  // bracket pieces; any other symbol font is shown by Unicode equivalents.
  const bool symbol = IsSymbolFont(spec.charset, spec.face);
  const bool symbol_encoded = IsSymbolFace(spec.face) && SymbolEncodedFontInstalled();
  if (symbol_encoded) {
    font.setFamily(QString::fromLatin1(kSymbolEncodedFamily));
    font.setHintingPreference(QFont::PreferNoHinting);
  }
  double size = std::abs(spec.height) * sy;
  if (spec.height == 0) size = 16 * sy;
  size = std::clamp(size, 1.0, 4000.0);
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  if (spec.height > 0) {  // a cell height: the character height is smaller by the internal leading
    const QFontMetricsF m(font);
    const double cell = m.ascent() + m.descent();
    if (cell > 0) font.setPixelSize(std::max(1, static_cast<int>(std::lround(size * size / cell))));
  }
  font.setWeight(static_cast<QFont::Weight>(std::clamp(spec.weight == 0 ? 400 : spec.weight, 100, 900)));
  font.setItalic(spec.italic);
  font.setUnderline(spec.underline);
  font.setStrikeOut(spec.strike_out);
  if (spec.width > 0) {
    const QFontMetricsF m(font);
    const double natural = m.averageCharWidth();
    if (natural > 0) font.setStretch(std::clamp(static_cast<int>(std::lround(100 * spec.width * sx / natural)), 1, 4000));
  }
  fonts_.push_back(TextFont{spec, sx, sy, font, QFontMetricsF(font), symbol, symbol_encoded});
  return fonts_.back();
}

void GdiPlayer::TextOut(QPointF p, const QString& text, const std::vector<double>& dx, std::uint32_t options,
                        const std::optional<QRectF>& rect) {
  if (path_open_) return;
  const QTransform t = LogicalToPicture();
  PrepareClip();
  if (rect && (options & ETO_OPAQUE)) {
    const QRectF r = t.mapRect(rect->normalized());
    if (Reasonable(r)) painter_.fillRect(r, dc_.bk_color);
  }
  if (text.isEmpty()) return;
  if (rect && (options & ETO_CLIPPED)) {
    const auto r = PixelsOf(t.map(Rect(*rect)));
    if (!r) return;
    painter_.setClipRegion(dc_.clip ? dc_.clip->intersected(*r) : *r);
  }
  const QPointF reference = (dc_.text_align & TA_UPDATECP) ? dc_.position : p;
  const QPointF origin = t.map(reference);
  const double sx = std::hypot(t.m11(), t.m12()), sy = std::hypot(t.m21(), t.m22());
  if (!Reasonable(QRectF(origin, QSizeF(1, 1))) || sy <= 0) return;

  const FontSpec& spec = dc_.font;
  const TextFont& chosen = FontFor(spec, sx, sy);
  const QFont& font = chosen.font;
  const QFontMetricsF& metrics = chosen.metrics;
  QString shown = text;
  if (chosen.symbol) {
    // Wide text in a symbol font may carry its codes in the private area.
    for (QChar& c : shown)
      if (c.unicode() >= 0xF020 && c.unicode() <= 0xF0FF) c = QChar(c.unicode() - 0xF000);
    if (!chosen.symbol_encoded) shown = SymbolToUnicode(shown);
  }

  std::vector<double> offsets(static_cast<size_t>(shown.size()) + 1, 0);
  const bool spaced = dx.size() >= static_cast<size_t>(shown.size());
  for (qsizetype i = 0; i < shown.size(); ++i) {
    const double advance = spaced ? dx[static_cast<size_t>(i)] * sx
                                  : metrics.horizontalAdvance(shown.at(i)) + dc_.char_extra * sx;
    offsets[static_cast<size_t>(i) + 1] = offsets[static_cast<size_t>(i)] + advance;
  }
  const double total = spaced ? offsets.back() : metrics.horizontalAdvance(shown) + dc_.char_extra * sx * static_cast<double>(shown.size());
  double x0 = 0, y0 = metrics.ascent();
  if ((dc_.text_align & TA_CENTER) == TA_CENTER) {
    x0 = -total / 2;
  } else if (dc_.text_align & TA_RIGHT) {
    x0 = -total;
  }
  if ((dc_.text_align & TA_BASELINE) == TA_BASELINE) {
    y0 = 0;
  } else if (dc_.text_align & TA_BOTTOM) {
    y0 = -metrics.descent();
  }

  painter_.save();
  painter_.translate(origin);
  painter_.rotate(-spec.escapement / 10.0);
  if (dc_.bk_mode == OPAQUE)
    painter_.fillRect(QRectF(x0, y0 - metrics.ascent(), total, metrics.ascent() + metrics.descent()), dc_.bk_color);
  painter_.setFont(font);
  painter_.setPen(dc_.text_color);
  if (spaced) {
    for (qsizetype i = 0; i < shown.size(); ++i)
      painter_.drawText(QPointF(x0 + offsets[static_cast<size_t>(i)], y0), QString(shown.at(i)));
  } else {
    painter_.drawText(QPointF(x0, y0), shown);
  }
  painter_.restore();
  if (dc_.text_align & TA_UPDATECP) dc_.position = reference + QPointF(sx > 0 ? total / sx : 0, 0);
}

void GdiPlayer::PatBlt(const QRectF& logical, std::uint32_t rop) {
  StretchImage(logical, QImage(), QRectF(), rop);
}

void GdiPlayer::StretchImage(const QRectF& dest, const QImage& image, const QRectF& source, std::uint32_t rop) {
  const QTransform t = LogicalToPicture();
  const QPointF p0 = t.map(dest.topLeft()), p1 = t.map(dest.bottomRight());
  const QRectF target = QRectF(p0, p1).normalized();
  if (!Reasonable(target) || target.width() <= 0 || target.height() <= 0) return;
  // Whole device pixels, the far edges left out.
  const QRect pixels(QPoint(static_cast<int>(std::lround(target.left())), static_cast<int>(std::lround(target.top()))),
                     QPoint(static_cast<int>(std::lround(target.right())) - 1,
                            static_cast<int>(std::lround(target.bottom())) - 1));
  if (pixels.isEmpty()) return;
  const std::uint32_t index = RopIndex(rop);
  const bool uses_source = RopUsesSource(index);
  const bool uses_pattern = RopUsesPattern(index);
  if (uses_source && image.isNull()) return;

  QImage shown = image;
  QRectF from = source;
  const bool flip_x = p1.x() < p0.x(), flip_y = p1.y() < p0.y();
  if (uses_source && (flip_x || flip_y)) {
    shown = image.mirrored(flip_x, flip_y);
    if (flip_x) from.moveLeft(image.width() - from.right());
    if (flip_y) from.moveTop(image.height() - from.bottom());
  }
  const bool shrinking = from.width() > 1.5 * pixels.width() || from.height() > 1.5 * pixels.height();
  PrepareClip();
  if (index == kRopSourceCopy) {  // the source as it is, with its alpha where it has one
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, shrinking);
    painter_.drawImage(QRectF(pixels), shown, from);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
    return;
  }
  if (index == kRopDestination) return;

  // Every other operation combines pattern, source and destination pixel by
  // pixel, on the part of the canvas the blit covers.
  const QRect area = pixels.intersected(canvas_->rect());
  if (area.isEmpty()) return;
  QImage source_pixels, pattern_pixels;
  if (uses_source) {
    source_pixels = QImage(area.size(), QImage::Format_RGB32);
    if (source_pixels.isNull()) return;
    source_pixels.fill(Qt::white);
    QPainter p(&source_pixels);
    p.setRenderHint(QPainter::SmoothPixmapTransform, shrinking);
    p.drawImage(QRectF(pixels.translated(-area.topLeft())), shown, from);
  }
  if (uses_pattern) {
    pattern_pixels = QImage(area.size(), QImage::Format_RGB32);
    if (pattern_pixels.isNull()) return;
    pattern_pixels.fill(dc_.brush.style == BS_HATCHED ? dc_.bk_color : QColor(Qt::white));
    QPainter p(&pattern_pixels);
    p.setBrushOrigin(-area.topLeft());
    p.fillRect(pattern_pixels.rect(), MakeBrush(dc_.brush));
  }
  QImage result = canvas_->copy(area).convertToFormat(QImage::Format_RGB32);
  if (result.isNull()) return;
  for (int y = 0; y < result.height(); ++y) {
    auto* d = reinterpret_cast<QRgb*>(result.scanLine(y));
    const auto* s = uses_source ? reinterpret_cast<const QRgb*>(source_pixels.constScanLine(y)) : nullptr;
    const auto* p = uses_pattern ? reinterpret_cast<const QRgb*>(pattern_pixels.constScanLine(y)) : nullptr;
    for (int x = 0; x < result.width(); ++x)
      d[x] = Rop3(index, p != nullptr ? p[x] : 0, s != nullptr ? s[x] : 0, d[x]) | 0xFF000000u;
  }
  painter_.setCompositionMode(QPainter::CompositionMode_Source);
  painter_.drawImage(area.topLeft(), result);
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void GdiPlayer::FillRegion(const QPainterPath& device_region, const BrushSpec& brush) {
  const QPainterPath p = device_to_picture_.map(device_region);
  if (!Reasonable(p.boundingRect())) return;
  PrepareClip();
  painter_.setCompositionMode(Rop2Mode(dc_.rop2));
  if (brush.style == BS_HATCHED && dc_.bk_mode == OPAQUE) painter_.fillPath(p, dc_.bk_color);
  painter_.fillPath(p, MakeBrush(brush));
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void GdiPlayer::FrameRegion(const QPainterPath& device_region, const BrushSpec& brush, double w, double h) {
  const QPainterPath p = device_to_picture_.map(device_region);
  if (!Reasonable(p.boundingRect())) return;
  PrepareClip();
  const double width = std::max(1.0, std::max(std::abs(w), std::abs(h)) * Scale(LogicalToPicture()));
  QPainterPathStroker stroker;
  stroker.setWidth(width * 2);
  painter_.fillPath(stroker.createStroke(p).intersected(p), MakeBrush(brush));
}

void GdiPlayer::InvertRegion(const QPainterPath& device_region) {
  const QPainterPath p = device_to_picture_.map(device_region);
  if (!Reasonable(p.boundingRect())) return;
  PrepareClip();
  painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
  painter_.fillPath(p, Qt::white);
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

}  // namespace metafile
