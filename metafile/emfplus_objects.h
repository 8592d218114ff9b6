// The objects of the EMF+ object table (brushes, pens, paths, regions, fonts,
// images, string formats), read from their serialised form. Every count is
// checked against the bytes that hold it before anything is made of it.
#pragma once

#include <QBrush>
#include <QColor>
#include <QGradientStops>
#include <QImage>
#include <QPainterPath>
#include <QString>
#include <QTransform>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "imaging/codecs/byte_reader.h"

namespace metafile::emfplus {

using imaging::codecs::ByteReader;

float F32(ByteReader& r);
// ARGB: blue in the low byte, alpha in the high.
QColor Argb(std::uint32_t v);

enum class Unit : std::uint32_t { kWorld, kDisplay, kPixel, kPoint, kInch, kDocument, kMillimeter };

// Device pixels a unit is at `dpi`; a display unit is a pixel on a screen.
double PixelsPerUnit(std::uint32_t unit, double dpi, bool display);

// Points of a drawing record or path: 32-bit floats, 16-bit integers
// (`compressed`) or each relative to the one before (`relative`).
std::vector<QPointF> ReadPoints(ByteReader& r, std::uint32_t count, bool compressed, bool relative);
// A rectangle as x, y, width, height: floats or 16-bit integers.
QRectF ReadRect(ByteReader& r, bool compressed);
QTransform ReadMatrix(ByteReader& r);

struct Brush {
  enum class Kind { kSolid, kHatch, kTexture, kPathGradient, kLinearGradient };
  Kind kind = Kind::kSolid;
  QColor colour = Qt::black;  // solid; hatch's lines
  QColor back;                // hatch's background
  std::uint32_t hatch = 0;
  // Linear: 0 at the rectangle's left, 1 at its right. Path: 0 at the centre,
  // 1 at the boundary.
  QGradientStops stops;
  QRectF rect;
  std::uint32_t wrap = 0;  // tile, flip x, flip y, flip both, clamp
  QTransform transform;
  QPointF centre;
  QPainterPath boundary;
  QImage texture;
};

// A custom line cap: a shape in pen widths whose +y runs along the line at its
// end, with the end at the origin.
struct LineCap {
  QPainterPath shape;
  bool fill = true;
};

struct Pen {
  double width = 1;
  std::uint32_t unit = 0;
  Qt::PenCapStyle cap = Qt::FlatCap;
  Qt::PenJoinStyle join = Qt::MiterJoin;
  double miter_limit = 10;
  QVector<qreal> dashes;  // in widths; empty is a solid line
  double dash_offset = 0;
  std::vector<double> compound;  // pairs of positions across the width, 0 to 1
  std::optional<LineCap> start_cap, end_cap;
  bool inset = false;  // drawn inside a closed shape rather than about its edge
  Brush brush;
};

struct Path {
  QPainterPath path;
};

// World units; an infinite region has `infinite` set and no path.
struct Region {
  QPainterPath path;
  bool infinite = false;
};

struct Font {
  double em_size = 12;
  std::uint32_t unit = 0;
  bool bold = false, italic = false, underline = false, strike_out = false;
  QString family;
};

// A picture as stored: kept coded, decoded when drawn at the size shown.
struct Image {
  enum class Kind { kPixels, kCompressed, kMetafile };
  Kind kind = Kind::kPixels;
  int width = 0, height = 0, stride = 0;
  std::uint32_t pixel_format = 0;
  std::vector<QRgb> palette;
  std::shared_ptr<const std::vector<std::uint8_t>> data;  // pixels, a coded file or a metafile
  bool enhanced = false;                                  // a metafile's kind
};

struct StringFormat {
  std::uint32_t flags = 0;
  std::uint32_t align = 0, line_align = 0;  // near, centre, far
  double leading = 1.0 / 6, trailing = 1.0 / 6;  // margins in ems
};

using Object = std::variant<std::monostate, Brush, Pen, Path, Region, Font, Image, StringFormat>;

enum ObjectType : std::uint32_t {
  kBrushObject = 1,
  kPenObject,
  kPathObject,
  kRegionObject,
  kImageObject,
  kFontObject,
  kStringFormatObject,
};

// An object of the given type from its serialised bytes; an empty object for
// types the player does not draw with. Throws EReadError when the bytes end
// before the object does.
Object ReadObject(std::uint32_t type, ByteReader& r);

// Decodes an image's pixels (not a metafile), or a null image when they are
// not there, not understood or more than `max_pixels`.
QImage DecodeImage(const Image& image, std::uint64_t max_pixels);

}  // namespace metafile::emfplus
