// The device context of the Windows graphics interface as the metafile records
// drive it: mapping, objects, paths, clipping and drawing, on a QPainter. The
// EMF and WMF readers translate their records into these calls.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "metafile/gdi_constants.h"
#include "metafile/symbol_fonts.h"

namespace metafile {

// The format's LOGPEN (and EXTLOGPEN's extras) as a record gives it.
struct LogPen {
  std::uint32_t style = 0;  // PS_* style, end cap, join and type bits
  double width = 0;         // logical units; 0 is one device pixel
  QColor color = Qt::black;
  bool cosmetic = false;
  std::vector<double> dashes;  // PS_USERSTYLE, in pen widths
  // An extended pen paints its lines with a brush: BS_HATCHED with `hatch`,
  // or a pattern of pixels; solid otherwise.
  std::uint32_t brush_style = 0;
  std::uint32_t hatch = 0;
  QImage pattern;
};

// The format's LOGBRUSH, a pattern brush's bitmap included.
struct LogBrush {
  std::uint32_t style = 0;  // BS_SOLID, BS_NULL, BS_HATCHED, BS_PATTERN, BS_DIBPATTERN...
  QColor color = Qt::white;
  std::uint32_t hatch = 0;
  QImage pattern;  // BS_PATTERN and BS_DIBPATTERN
};

// The format's LOGFONT, as far as drawing uses it.
struct LogFont {
  double height = -12;  // logical units; negative is the character height
  double width = 0;
  double escapement = 0;  // tenths of a degree
  int weight = 400;
  bool italic = false, underline = false, strike_out = false;
  int charset = 1;
  QString face;
  bool operator==(const LogFont& o) const {
    return height == o.height && width == o.width && escapement == o.escapement && weight == o.weight &&
           italic == o.italic && underline == o.underline && strike_out == o.strike_out && charset == o.charset &&
           face == o.face;
  }
};

struct PaletteSpec {
  std::vector<QColor> colors;
};

struct RegionSpec {
  QPainterPath device;  // device units
};

// An entry of the object table; the empty state is a free slot.
using GdiObject = std::variant<std::monostate, LogPen, LogBrush, LogFont, PaletteSpec, RegionSpec>;

class GdiPlayer {
 public:
  // `device_to_picture` maps the recording device's pixels onto the picture;
  // `device_pixels_per_mm` serves the metric mapping modes.
  GdiPlayer(QImage* canvas, const QTransform& device_to_picture, QSizeF device_pixels_per_mm);
  ~GdiPlayer();

  // State.
  void SetMapMode(int mode);
  void SetWindowOrg(double x, double y);
  void SetWindowExt(double x, double y);
  void SetViewportOrg(double x, double y);
  void SetViewportExt(double x, double y);
  void OffsetWindowOrg(double dx, double dy);
  void OffsetViewportOrg(double dx, double dy);
  void ScaleWindowExt(double xnum, double xden, double ynum, double yden);
  void ScaleViewportExt(double xnum, double xden, double ynum, double yden);
  void SetWorldTransform(const QTransform& t);
  void ModifyWorldTransform(const QTransform& t, int mode);
  void SetBkMode(int mode) { dc_.bk_mode = mode; }
  void SetBkColor(QColor c) { dc_.bk_color = c; }
  void SetTextColor(QColor c) { dc_.text_color = c; }
  QColor TextColor() const { return dc_.text_color; }
  QColor BkColor() const { return dc_.bk_color; }
  void SetTextAlign(std::uint32_t align) { dc_.text_align = align; }
  void SetPolyFillMode(int mode) { dc_.fill_mode = mode; }
  void SetRop2(int rop) { dc_.rop2 = rop; }
  void SetArcDirection(int direction) { dc_.arc_clockwise = direction == AD_CLOCKWISE; }
  void SetMiterLimit(double limit) { dc_.miter_limit = limit; }
  void SetTextCharExtra(double extra) { dc_.char_extra = extra; }
  void SaveDC();
  void RestoreDC(int which);

  // Objects: the table has a fixed size; WMF puts new objects in the lowest free slot.
  void ResizeObjectTable(size_t size);
  void CreateObject(std::uint32_t index, GdiObject object);
  int CreateObjectInFreeSlot(GdiObject object);
  void SelectObject(std::uint32_t index);  // stock objects have the top bit set
  void DeleteObject(std::uint32_t index);
  // The brush or region an index names (stock brushes too); null for anything else.
  std::optional<LogBrush> BrushObject(std::uint32_t index) const;
  const RegionSpec* RegionObject(std::uint32_t index) const;

  // Paths.
  void BeginPath();
  void EndPath() { path_open_ = false; }
  void AbortPath();
  void CloseFigure();
  void FillPath();
  void StrokePath();
  void StrokeAndFillPath();
  void SelectClipPath(int mode);

  // Clipping: rectangles in logical units, regions in device units.
  void IntersectClipRect(const QRectF& logical);
  void ExcludeClipRect(const QRectF& logical);
  void SelectClipRegion(const QPainterPath* device_region, int mode);
  void OffsetClipRegion(double dx, double dy);

  // Drawing, in logical units.
  void MoveTo(QPointF p);
  void LineTo(QPointF p);
  void Polyline(const std::vector<QPointF>& points);
  void PolylineTo(const std::vector<QPointF>& points);
  void Polygon(const std::vector<QPointF>& points);
  void PolyPolygon(const std::vector<std::vector<QPointF>>& polygons);
  void PolyPolyline(const std::vector<std::vector<QPointF>>& lines);
  void PolyBezier(const std::vector<QPointF>& points);
  void PolyBezierTo(const std::vector<QPointF>& points);
  void Rectangle(const QRectF& r);
  void RoundRect(const QRectF& r, QSizeF corner);
  void Ellipse(const QRectF& r);
  enum class ArcKind { kArc, kChord, kPie, kArcTo };
  void Arc(const QRectF& r, QPointF start, QPointF end, ArcKind kind);
  void AngleArc(QPointF centre, double radius, double start_degrees, double sweep_degrees);
  void SetPixel(QPointF p, QColor c);
  // `dx`, when given, holds each character's advance in logical units.
  void TextOut(QPointF p, const QString& text, const std::vector<double>& dx, std::uint32_t options,
               const std::optional<QRectF>& rect);
  void PatBlt(const QRectF& logical, std::uint32_t rop);
  // `source` is the source rectangle in the image's pixels.
  void StretchImage(const QRectF& dest, const QImage& image, const QRectF& source, std::uint32_t rop);
  void FillRegion(const QPainterPath& device_region, const LogBrush& brush);
  void FrameRegion(const QPainterPath& device_region, const LogBrush& brush, double w, double h);
  void InvertRegion(const QPainterPath& device_region);

  // How many pixels a bitmap drawn into `logical_dest` may have: enough to shrink
  // a photo into a thumbnail, not the billions a forged header claims.
  std::uint64_t DibBudget(const QRectF& logical_dest) const;

  const LogBrush& CurrentBrush() const { return dc_.brush; }
  // Text bytes of a record in the selected font's character set.
  QString DecodeText(const std::uint8_t* bytes, size_t count) const;
  QTransform LogicalToPicture() const;
  QTransform DeviceToPicture() const { return device_to_picture_; }
  // The painter and canvas, for a player of other records that draws between
  // this one's; it leaves the painter's state as it found it.
  QPainter& Painter() { return painter_; }
  QRect CanvasRect() const { return canvas_->rect(); }
  // The pixels a shape in picture coordinates covers (a pixel belongs when its
  // centre is inside); nothing for shapes that are not finite or lie far off.
  std::optional<QRegion> PixelsOf(const QPainterPath& picture_shape) const;
  // The pixels that can ever be drawn or moved onto the canvas.
  QRect NearCanvas() const;

 private:
  // A blit's ternary raster operation other than copying or keeping: pattern,
  // source and destination combined pixel by pixel over `pixels`.
  void BlendRop3(const QRect& pixels, const QImage& shown, const QRectF& from, std::uint32_t index, bool shrinking);
  struct DeviceContext {
    int map_mode = MM_TEXT;
    QPointF window_org{0, 0}, window_ext{1, 1}, viewport_org{0, 0}, viewport_ext{1, 1};
    QTransform world;
    LogPen pen;
    double pen_pixels = 1;  // the selected pen's width on the device
    LogBrush brush;
    LogFont font;
    QColor text_color = Qt::black, bk_color = Qt::white;
    int bk_mode = OPAQUE;
    std::uint32_t text_align = 0;
    int fill_mode = ALTERNATE;
    int rop2 = R2_COPYPEN;
    bool arc_clockwise = false;
    double miter_limit = 10;
    double char_extra = 0;
    QPointF position{0, 0};
    std::optional<QRegion> clip;  // picture pixels, as the interface keeps it
  };

  // A font made for a logical font at a mapping's scale, with its metrics.
  struct TextFont {
    LogFont spec;
    double sx, sy;
    QFont font;
    QFontMetricsF metrics;
    SymbolSet symbols;    // what its codes stand for, when not Unicode
    bool symbol_encoded;  // draws the Symbol face's own codes
  };
  const TextFont& FontFor(const LogFont& spec, double sx, double sy);
  const GdiObject* Object(std::uint32_t index) const;
  // The object an index names; a stock object is made in `stock`.
  const GdiObject* Named(std::uint32_t index, GdiObject& stock) const;
  template <typename Change>
  void ChangeMapping(Change change);
  // `snap` puts the shape's points on whole pixels first.
  void Draw(const QPainterPath& logical, bool fill, bool stroke, bool snap = true);
  // The logical box whose curve covers the pixels the interface gives it.
  QRectF CurveBox(const QRectF& logical) const;
  void PrepareClip();
  // Combines the clip with a region of picture pixels; `mode` as RGN_*.
  void CombineClip(const QRegion& region, int mode);
  // The page mapping (window to viewport) and the device's, without the world transform.
  QTransform PageToPicture() const;
  QPen MakePen() const;
  double PenPixels(const LogPen& spec) const;
  QBrush MakeBrush(const LogBrush& spec) const;
  void AddToPath(const QPainterPath& logical);

  QImage* canvas_;
  QPainter painter_;
  QTransform device_to_picture_;
  QSizeF device_per_mm_;
  DeviceContext dc_;
  std::vector<DeviceContext> saved_;
  std::vector<GdiObject> objects_;
  std::vector<TextFont> fonts_;  // references stay valid until the next FontFor
  bool path_open_ = false;
  QPainterPath path_;  // logical units
};

// `clip` (none: no clipping, as all of `near`) combined with `region` by an
// RGN_* mode, as the interface combines regions. Returns false, leaving it as
// it was, where the result would have more rectangles than every later record
// should pay for.
bool CombineClipRegion(std::optional<QRegion>& clip, const QRegion& region, int mode, const QRect& near);

// The installed family that stands in for a Windows face.
QString MapFace(const QString& face);

// The stock objects of the graphics interface.
GdiObject StockObject(std::uint32_t index);

}  // namespace metafile
