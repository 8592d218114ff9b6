#include "metafile/emfplus_objects.h"

#include <cmath>
#include <cstring>

#include "base/errors.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/png_codec.h"
#include "imaging/picture_formats.h"
#include "metafile/record_reader.h"

namespace metafile::emfplus {

using imaging::codecs::ThrowStreamRead;

namespace {

// Optional parts of gradient brushes, in the order they follow.
enum BrushDataFlags : std::uint32_t {
  kBrushPath = 0x01,
  kBrushTransform = 0x02,
  kBrushPresetColours = 0x04,
  kBrushBlendH = 0x08,
  kBrushBlendV = 0x10,
  kBrushFocusScales = 0x40,
};

// Optional parts of a pen, in the order they follow.
enum PenDataFlags : std::uint32_t {
  kPenTransform = 0x0001,
  kPenStartCap = 0x0002,
  kPenEndCap = 0x0004,
  kPenJoin = 0x0008,
  kPenMiterLimit = 0x0010,
  kPenLineStyle = 0x0020,
  kPenDashedLineCap = 0x0040,
  kPenDashOffset = 0x0080,
  kPenDashedLine = 0x0100,
  kPenNonCenter = 0x0200,
  kPenCompoundLine = 0x0400,
  kPenCustomStartCap = 0x0800,
  kPenCustomEndCap = 0x1000,
};

// Regions nest their combinations; deeper or larger trees than these are no
// drawing's (a few nodes each in every file seen), and each combination costs
// as much as the shapes it combines.
constexpr int kMaxRegionDepth = 64;
constexpr int kMaxRegionNodes = 1024;
// More bands across a compound line, or a custom cap of more points, would make
// every line drawn with the pen cost many times its own length.
constexpr size_t kMaxCompoundPositions = 32;
constexpr int kMaxCapElements = 256;
constexpr int kMaxDashes = 64;

// A count of items of `each` bytes that must all be there.
std::uint32_t Count(ByteReader& r, size_t each) {
  const std::uint32_t n = r.U32();
  if (n > r.Remaining() / each) ThrowStreamRead();
  return n;
}

std::vector<float> Floats(ByteReader& r, std::uint32_t n) {
  std::vector<float> v(n);
  for (float& f : v) f = F32(r);
  return v;
}

// EmfPlusInteger7 or EmfPlusInteger15: one byte of 7 signed bits, or two
// (big-endian) of 15 when the first has its top bit set.
int RelativeCoordinate(ByteReader& r) {
  const std::uint8_t b = r.U8();
  if ((b & 0x80) == 0) return (b & 0x40) ? b - 0x80 : b;
  const int v = ((b & 0x7F) << 8) | r.U8();
  return (v & 0x4000) ? v - 0x8000 : v;
}

// Preset colours (positions with colours) or blend factors (positions with
// shares of the end colour) between `from` at 0 and `to` at 1.
QGradientStops Blend(ByteReader& r, bool preset, QColor from, QColor to) {
  const std::uint32_t n = Count(r, 8);
  const std::vector<float> positions = Floats(r, n);
  QGradientStops stops;
  for (std::uint32_t i = 0; i < n; ++i) {
    const double at = std::clamp<double>(positions[i], 0, 1);
    if (preset) {
      stops.append({at, Argb(r.U32())});
      continue;
    }
    const double f = std::clamp<double>(F32(r), 0, 1);
    const auto mix = [f](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * f)); };
    stops.append({at, QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()),
                             mix(from.alpha(), to.alpha()))});
  }
  return stops;
}

QPainterPath ReadPathObject(ByteReader& r);
Image ReadImageObject(ByteReader& r);

void ReadLinearGradient(ByteReader& r, Brush& b) {
  const std::uint32_t flags = r.U32();
  b.wrap = r.U32();
  b.rect = ReadRect(r, false);
  b.colour = Argb(r.U32());
  const QColor end = Argb(r.U32());
  r.Skip(8);  // reserved
  b.stops = {{0, b.colour}, {1, end}};
  if (flags & kBrushTransform) b.transform = ReadMatrix(r);
  if (flags & kBrushPresetColours) {
    b.stops = Blend(r, true, b.colour, end);
  } else if (flags & (kBrushBlendH | kBrushBlendV)) {
    b.stops = Blend(r, false, b.colour, end);
  }
}

// Stops run from the centre (0) to the boundary (1); the file's positions run
// the other way.
void ReadPathGradient(ByteReader& r, Brush& b) {
  const std::uint32_t flags = r.U32();
  b.wrap = r.U32();
  b.colour = Argb(r.U32());
  b.centre = ReadPoints(r, 1, false, false)[0];
  const std::uint32_t surrounding = Count(r, 4);
  QColor edge = b.colour;
  for (std::uint32_t i = 0; i < surrounding; ++i) {
    const QColor c = Argb(r.U32());
    if (i == 0) edge = c;
  }
  if (flags & kBrushPath) {
    const std::uint32_t size = Count(r, 1);
    ByteReader path(r.Bytes(size), size);
    b.boundary = ReadPathObject(path);
  } else {
    const std::uint32_t n = Count(r, 8);
    const std::vector<QPointF> points = ReadPoints(r, n, false, false);
    b.boundary.addPolygon(QPolygonF(QVector<QPointF>(points.begin(), points.end())));
    b.boundary.closeSubpath();
  }
  b.stops = {{0, b.colour}, {1, edge}};
  if (flags & kBrushTransform) b.transform = ReadMatrix(r);
  if (flags & (kBrushPresetColours | kBrushBlendH)) {
    QGradientStops stops = Blend(r, flags & kBrushPresetColours, edge, b.colour);
    for (auto& stop : stops) stop.first = 1 - stop.first;
    std::sort(stops.begin(), stops.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    b.stops = stops;
  }
}

Brush ReadBrush(ByteReader& r) {
  r.U32();  // version
  Brush b;
  switch (r.U32()) {
    case 0: b.colour = Argb(r.U32()); break;
    case 1:
      b.kind = Brush::Kind::kHatch;
      b.hatch = r.U32();
      b.colour = Argb(r.U32());
      b.back = Argb(r.U32());
      break;
    case 2: {
      b.kind = Brush::Kind::kTexture;
      const std::uint32_t flags = r.U32();
      b.wrap = r.U32();
      if (flags & kBrushTransform) b.transform = ReadMatrix(r);
      const Image image = ReadImageObject(r);
      b.texture = DecodeImage(image, kSmallDibPixels);
      break;
    }
    case 3: b.kind = Brush::Kind::kPathGradient; ReadPathGradient(r, b); break;
    case 4: b.kind = Brush::Kind::kLinearGradient; ReadLinearGradient(r, b); break;
    default: break;
  }
  return b;
}

Qt::PenCapStyle Cap(std::int32_t cap) {
  switch (cap) {
    case 1: return Qt::SquareCap;
    case 2: case 3: return Qt::RoundCap;  // round; a triangle's point is drawn round
    default: return Qt::FlatCap;          // flat, and under the anchors
  }
}

// The anchor caps: a square, a disc, a diamond or an arrowhead two widths
// across, centred on the line's end (the arrow ends there).
std::optional<LineCap> Anchor(std::int32_t cap) {
  LineCap out;
  switch (cap) {
    case 0x11: out.shape.addRect(-1, -1, 2, 2); break;
    case 0x12: out.shape.addEllipse(QPointF(0, 0), 1, 1); break;
    case 0x13: out.shape.addPolygon(QPolygonF({{0, -1}, {1, 0}, {0, 1}, {-1, 0}})); break;
    case 0x14: out.shape.addPolygon(QPolygonF({{-1, -2}, {0, 0}, {1, -2}})); break;
    default: return std::nullopt;
  }
  out.shape.closeSubpath();
  return out;
}

Qt::PenJoinStyle Join(std::uint32_t join) {
  switch (join) {
    case 1: return Qt::BevelJoin;
    case 2: return Qt::RoundJoin;
    case 3: return Qt::SvgMiterJoin;
    default: return Qt::MiterJoin;
  }
}

// EmfPlusCustomLineCap: an adjustable arrow, or a fill or line path of its own.
std::optional<LineCap> ReadLineCapIn(ByteReader& cap) {
  cap.U32();  // version
  LineCap out;
  if (cap.U32() == 1) {  // adjustable arrow
    const double width = F32(cap), height = F32(cap);
    cap.Skip(4);  // middle inset
    out.fill = cap.U32() != 0;
    if (!(std::abs(width) < 1e4 && std::abs(height) < 1e4)) return std::nullopt;
    out.shape.moveTo(-width / 2, -height);
    out.shape.lineTo(0, 0);
    out.shape.lineTo(width / 2, -height);
    if (out.fill) out.shape.closeSubpath();
    return out;
  }
  const std::uint32_t flags = cap.U32();
  cap.Skip(44);  // base cap and inset, stroke caps, join and miter limit, width scale, hot spots
  if (!(flags & 3)) return std::nullopt;
  out.fill = (flags & 1) != 0;
  const std::uint32_t length = Count(cap, 1);
  ByteReader path(cap.Bytes(length), length);
  out.shape = ReadPathObject(path);
  if (out.shape.elementCount() > kMaxCapElements) return std::nullopt;
  return out;
}

std::optional<LineCap> ReadLineCap(ByteReader& r) {
  const std::uint32_t size = Count(r, 1);
  ByteReader cap(r.Bytes(size), size);
  try {
    return ReadLineCapIn(cap);
  } catch (const base::Error&) {
    return std::nullopt;  // the pen draws without it
  }
}

Pen ReadPen(ByteReader& r) {
  r.U32();  // version
  r.U32();  // type
  Pen p;
  const std::uint32_t flags = r.U32();
  p.unit = r.U32();
  p.width = F32(r);
  if (flags & kPenTransform) ReadMatrix(r);  // widens the line unevenly; drawn evenly
  if (flags & kPenStartCap) {
    const std::int32_t cap = r.I32();
    p.cap = Cap(cap);
    p.start_cap = Anchor(cap);
  }
  if (flags & kPenEndCap) p.end_cap = Anchor(r.I32());  // the start's cap style serves both ends
  if (flags & kPenJoin) p.join = Join(r.U32());
  if (flags & kPenMiterLimit) p.miter_limit = F32(r);
  std::int32_t style = 0;
  if (flags & kPenLineStyle) style = r.I32();
  if (flags & kPenDashedLineCap) r.I32();
  if (flags & kPenDashOffset) p.dash_offset = F32(r);
  std::vector<float> custom;
  if (flags & kPenDashedLine) custom = Floats(r, Count(r, 4));
  if (flags & kPenNonCenter) p.inset = r.I32() == 1;
  if (flags & kPenCompoundLine) {
    const std::vector<float> c = Floats(r, Count(r, 4));
    if (c.size() <= kMaxCompoundPositions) p.compound.assign(c.begin(), c.end());
  }
  if (flags & kPenCustomStartCap)
    if (auto cap = ReadLineCap(r)) p.start_cap = cap;
  if (flags & kPenCustomEndCap)
    if (auto cap = ReadLineCap(r)) p.end_cap = cap;
  switch (style) {
    case 1: p.dashes = {3, 1}; break;
    case 2: p.dashes = {1, 1}; break;
    case 3: p.dashes = {3, 1, 1, 1}; break;
    case 4: p.dashes = {3, 1, 1, 1, 1, 1}; break;
    case 5:
      for (float f : custom)
        if (std::isfinite(f) && f > 0 && p.dashes.size() < kMaxDashes) p.dashes.append(std::min<double>(f, 1e4));
      if (p.dashes.size() % 2 == 1) p.dashes.append(p.dashes.back());
      break;
    default: break;
  }
  p.brush = ReadBrush(r);
  return p;
}

// Point types: 0 starts a figure, 1 a line, 3 a Bézier point; 0x80 closes.
QPainterPath Assemble(const std::vector<QPointF>& points, const std::vector<std::uint8_t>& types) {
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  for (size_t i = 0; i < points.size(); ++i) {
    const std::uint8_t kind = types[i] & 0x07;
    std::uint8_t last = types[i];
    if (kind == 0 || path.elementCount() == 0) {
      path.moveTo(points[i]);
    } else if (kind == 3 && i + 2 < points.size()) {
      path.cubicTo(points[i], points[i + 1], points[i + 2]);
      last = types[i + 2];
      i += 2;
    } else {
      path.lineTo(points[i]);
    }
    if (last & 0x80) path.closeSubpath();
  }
  return path;
}

QPainterPath ReadPathObject(ByteReader& r) {
  r.U32();  // version
  const std::uint32_t count = r.U32();
  const std::uint32_t flags = r.U32();
  const bool relative = flags & 0x0800, rle = flags & 0x1800;
  const std::vector<QPointF> points = ReadPoints(r, count, flags & 0x4000, relative);
  std::vector<std::uint8_t> types;
  types.reserve(count);
  while (types.size() < count) {
    if (!rle) {
      types.push_back(r.U8());
      continue;
    }
    const std::uint8_t run = r.U8(), type = r.U8();
    const size_t n = std::min<size_t>(run & 0x3F, count - types.size());
    types.insert(types.end(), n, type);
  }
  return Assemble(points, types);
}

QPainterPath BigRect() {
  QPainterPath p;
  p.addRect(QRectF(-1e6, -1e6, 2e6, 2e6));
  return p;
}

Region ReadRegionNode(ByteReader& r, int depth, int& nodes) {
  if (depth > kMaxRegionDepth || ++nodes > kMaxRegionNodes) ThrowStreamRead();
  const std::uint32_t type = r.U32();
  Region out;
  switch (type) {
    case 0x10000000: out.path.addRect(ReadRect(r, false).normalized()); return out;
    case 0x10000001: {
      const std::uint32_t size = Count(r, 1);
      ByteReader path(r.Bytes(size), size);
      out.path = ReadPathObject(path);
      return out;
    }
    case 0x10000002: return out;
    case 0x10000003: out.infinite = true; return out;
    default: break;
  }
  const Region a = ReadRegionNode(r, depth + 1, nodes), b = ReadRegionNode(r, depth + 1, nodes);
  const QPainterPath pa = a.infinite ? BigRect() : a.path, pb = b.infinite ? BigRect() : b.path;
  switch (type) {
    case 1:  // intersection
      if (a.infinite || b.infinite) return a.infinite ? b : a;
      out.path = pa.intersected(pb);
      break;
    case 2:  // union
      if (a.infinite || b.infinite) out.infinite = true;
      else out.path = pa.united(pb);
      break;
    case 3: out.path = pa.united(pb).subtracted(pa.intersected(pb)); break;
    case 4: out.path = pa.subtracted(pb); break;
    case 5: out.path = pb.subtracted(pa); break;
    default: ThrowStreamRead();
  }
  return out;
}

Region ReadRegion(ByteReader& r) {
  r.U32();  // version
  r.U32();  // node count: the tree itself says where it ends
  int nodes = 0;
  return ReadRegionNode(r, 0, nodes);
}

Font ReadFont(ByteReader& r) {
  r.U32();  // version
  Font f;
  f.em_size = F32(r);
  f.unit = r.U32();
  const std::uint32_t style = r.U32();
  f.bold = style & 1, f.italic = style & 2, f.underline = style & 4, f.strike_out = style & 8;
  r.U32();  // reserved
  const std::uint32_t length = Count(r, 2);
  for (std::uint32_t i = 0; i < length; ++i) f.family += QChar(static_cast<char16_t>(r.U16()));
  return f;
}

StringFormat ReadStringFormat(ByteReader& r) {
  r.U32();  // version
  StringFormat f;
  f.flags = r.U32();
  r.U32();  // language
  f.align = r.U32();
  f.line_align = r.U32();
  r.Skip(16);  // digit substitution and language, first tab offset, hotkey prefix
  f.leading = F32(r);
  f.trailing = F32(r);
  return f;
}

std::shared_ptr<const std::vector<std::uint8_t>> Rest(ByteReader& r, size_t n) {
  const std::uint8_t* p = r.Bytes(n);
  return std::make_shared<const std::vector<std::uint8_t>>(p, p + n);
}

Image ReadImageObject(ByteReader& r) {
  r.U32();  // version
  Image image;
  const std::uint32_t type = r.U32();
  if (type == 2) {
    image.kind = Image::Kind::kMetafile;
    const std::uint32_t kind = r.U32();
    const std::uint32_t size = Count(r, 1);
    if (kind < 2 || kind > 5) return {};  // a metafile without a placeable header has no size
    image.enhanced = kind >= 3;
    image.data = Rest(r, size);
    return image;
  }
  if (type != 1) return {};
  image.width = r.I32();
  image.height = r.I32();
  image.stride = r.I32();
  image.pixel_format = r.U32();
  image.kind = r.U32() == 1 ? Image::Kind::kCompressed : Image::Kind::kPixels;
  if (image.kind == Image::Kind::kPixels && (image.pixel_format & 0x00010000)) {  // indexed: a palette first
    r.U32();  // palette flags
    const std::uint32_t n = Count(r, 4);
    for (std::uint32_t i = 0; i < n && i < 256; ++i) image.palette.push_back(Argb(r.U32()).rgba());
    if (n > 256) r.Skip(4 * (n - 256));
  }
  image.data = Rest(r, r.Remaining());
  return image;
}

// A stored pixel of `bits` bits as ARGB (straight alpha).
QRgb Pixel(const std::uint8_t* row, int x, std::uint32_t format, const std::vector<QRgb>& palette) {
  const auto index = [&](unsigned i) { return i < palette.size() ? palette[i] : qRgb(0, 0, 0); };
  switch (format) {
    case 0x00030101: return index((row[x >> 3] >> (7 - (x & 7))) & 1);
    case 0x00030402: return index((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F);
    case 0x00030803: return index(row[x]);
    case 0x00101004: {
      const int g = row[2 * x + 1];
      return qRgb(g, g, g);
    }
    case 0x00021005: case 0x00061007: {
      const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
      const auto five = [](unsigned c) { return static_cast<int>((c << 3) | (c >> 2)); };
      const int a = format == 0x00061007 && !(v & 0x8000) ? 0 : 255;
      return qRgba(five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31), a);
    }
    case 0x00021006: {
      const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
      return qRgb(static_cast<int>(((v >> 11) & 31) * 255 / 31), static_cast<int>(((v >> 5) & 63) * 255 / 63),
                  static_cast<int>((v & 31) * 255 / 31));
    }
    case 0x00021808: return qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    case 0x00022009: return qRgb(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    case 0x0026200A: return qRgba(row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]);
    case 0x000E200B: return qUnpremultiply(qRgba(row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]));
    default: {  // 48 and 64 bits: the high byte of each 16-bit sample
      const int bytes = format == 0x0010300C ? 6 : 8;
      const std::uint8_t* p = row + bytes * x;
      const QRgb c = qRgba(p[5], p[3], p[1], bytes == 8 ? p[7] : 255);
      return format == 0x001A400E ? qUnpremultiply(c) : c;
    }
  }
}

QImage DecodePixels(const Image& image, std::uint64_t max_pixels) {
  const std::uint32_t f = image.pixel_format;
  const unsigned bits = (f >> 8) & 0xFF;
  static const std::uint32_t kKnown[] = {0x00030101, 0x00030402, 0x00030803, 0x00101004, 0x00021005,
                                         0x00021006, 0x00061007, 0x00021808, 0x00022009, 0x0026200A,
                                         0x000E200B, 0x0010300C, 0x0034400D, 0x001A400E};
  if (std::find(std::begin(kKnown), std::end(kKnown), f) == std::end(kKnown)) return {};
  if (image.width <= 0 || image.height <= 0) return {};
  const auto w = static_cast<std::uint64_t>(image.width), h = static_cast<std::uint64_t>(image.height);
  const std::uint64_t stride = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(image.stride)));
  if (w * h > max_pixels || stride < (w * bits + 7) / 8 || stride * h > image.data->size()) return {};
  QImage out(image.width, image.height, QImage::Format_ARGB32);
  if (out.isNull()) return {};
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.data->data() + static_cast<size_t>(y) * stride;
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < image.width; ++x) line[x] = Pixel(row, x, f, image.palette);
  }
  return out;
}

QImage DecodeCoded(const Image& image, std::uint64_t max_pixels) {
  const std::uint8_t* data = image.data->data();
  const size_t size = image.data->size();
  try {
    if (imaging::codecs::IsPng(data, size)) {
      const imaging::codecs::ArgbImage argb = imaging::codecs::DecodePng(data, size, "", max_pixels);
      QImage out(argb.width, argb.height, QImage::Format_ARGB32);
      if (out.isNull()) return {};
      for (int y = 0; y < argb.height; ++y)
        std::memcpy(out.scanLine(y), argb.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(argb.width),
                    static_cast<size_t>(argb.width) * 4);
      return out;
    }
    if (size > 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
      return ImageOfBitmap(imaging::codecs::ReadJpeg(data, size, max_pixels * 3), false);
    if (size > 14 && data[0] == 'B' && data[1] == 'M') return DecodePackedDib(data + 14, size - 14, max_pixels);
    // Any other format of the table (GIF, TIFF, ...), its size read from its
    // headers before anything is decoded.
    for (const imaging::PictureFormat& format : imaging::PictureFormats()) {
      if (format.Has(imaging::kDrawn) || format.probe == nullptr || !format.recognise(data, size)) continue;
      const imaging::codecs::Probe probe = format.probe(image.data);
      if (probe.width <= 0 || probe.height <= 0 ||
          static_cast<std::uint64_t>(probe.width) * static_cast<std::uint64_t>(probe.height) > max_pixels)
        return {};
      const imaging::Picture picture = format.read(image.data);
      const imaging::Bitmap* bitmap = picture.AsBitmap();
      return bitmap != nullptr ? ImageOfBitmap(*bitmap, true) : QImage();
    }
  } catch (const base::Error&) {
  }
  return {};
}

}  // namespace

float F32(ByteReader& r) {
  const std::uint32_t bits = r.U32();
  float f;
  std::memcpy(&f, &bits, 4);
  return std::isfinite(f) ? f : 0.0f;
}

QColor Argb(std::uint32_t v) { return QColor::fromRgba(v); }

double PixelsPerUnit(std::uint32_t unit, double dpi, bool display) {
  switch (unit) {
    case 1: return display ? 1 : dpi / 100;
    case 3: return dpi / 72;
    case 4: return dpi;
    case 5: return dpi / 300;
    case 6: return dpi / 25.4;
    default: return 1;  // world and pixel
  }
}

std::vector<QPointF> ReadPoints(ByteReader& r, std::uint32_t count, bool compressed, bool relative) {
  const size_t least = relative ? 2 : compressed ? 4 : 8;
  if (count > r.Remaining() / least) ThrowStreamRead();
  std::vector<QPointF> points;
  points.reserve(count);
  QPointF at(0, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (relative) {
      const int dx = RelativeCoordinate(r);
      at += QPointF(dx, RelativeCoordinate(r));
    } else if (compressed) {
      const double x = r.I16();
      at = QPointF(x, r.I16());
    } else {
      const double x = F32(r);
      at = QPointF(x, F32(r));
    }
    points.push_back(at);
  }
  return points;
}

QRectF ReadRect(ByteReader& r, bool compressed) {
  if (compressed) {
    const double x = r.I16(), y = r.I16(), w = r.I16();
    return QRectF(x, y, w, r.I16());
  }
  const double x = F32(r), y = F32(r), w = F32(r);
  return QRectF(x, y, w, F32(r));
}

QTransform ReadMatrix(ByteReader& r) {
  double m[6];
  for (double& v : m) v = F32(r);
  return QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
}

Object ReadObject(std::uint32_t type, ByteReader& r) {
  switch (type) {
    case kBrushObject: return ReadBrush(r);
    case kPenObject: return ReadPen(r);
    case kPathObject: return Path{ReadPathObject(r)};
    case kRegionObject: return ReadRegion(r);
    case kImageObject: return ReadImageObject(r);
    case kFontObject: return ReadFont(r);
    case kStringFormatObject: return ReadStringFormat(r);
    default: return {};
  }
}

QImage DecodeImage(const Image& image, std::uint64_t max_pixels) {
  if (!image.data) return {};
  switch (image.kind) {
    case Image::Kind::kPixels: return DecodePixels(image, max_pixels);
    case Image::Kind::kCompressed: return DecodeCoded(image, max_pixels);
    default: return {};
  }
}

}  // namespace metafile::emfplus
