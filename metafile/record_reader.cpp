#include "metafile/record_reader.h"

#include <iconv.h>

#include <exception>

#include "base/errors.h"
#include "imaging/codecs/bmp_reader.h"
#include "metafile/symbol_fonts.h"

namespace metafile {

namespace {

QRgb ToRgb(imaging::TColor c, int alpha = 255) {
  return qRgba(static_cast<int>(imaging::RedOf(c)), static_cast<int>(imaging::GreenOf(c)),
               static_cast<int>(imaging::BlueOf(c)), alpha);
}

// One row of a decoded bitmap as 32-bit pixels; the common layouts directly,
// the others pixel by pixel.
void ConvertRow(const imaging::Bitmap& b, int y, bool alpha, const std::vector<QRgb>& palette, QRgb* line) {
  const std::uint8_t* row = b.RowData(y);
  const int w = b.Width();
  const int bpp = b.BitsPerPixel();
  if (b.IsIndexed()) {
    const int per_byte = 8 / bpp;
    const unsigned mask = (1u << bpp) - 1;
    for (int x = 0; x < w; ++x) {
      const unsigned shift = static_cast<unsigned>(8 - bpp * (x % per_byte + 1));
      const unsigned index = (row[x / per_byte] >> shift) & mask;
      line[x] = index < palette.size() ? palette[index] : palette.empty() ? qRgb(0, 0, 0) : palette[0];
    }
  } else if (bpp == 24) {
    for (int x = 0; x < w; ++x, row += 3) line[x] = qRgb(row[2], row[1], row[0]);
  } else if (bpp == 32 && b.Masks() == imaging::kMasks888) {
    for (int x = 0; x < w; ++x, row += 4) line[x] = qRgba(row[2], row[1], row[0], alpha ? row[3] : 255);
  } else {
    for (int x = 0; x < w; ++x) line[x] = ToRgb(b.GetPixel(x, y));
  }
}

// Pixel `x` of a Bitmap16 row of `bpp` bits a pixel (see DecodeBitmap16).
QRgb Bitmap16Pixel(const std::uint8_t* row, unsigned x, unsigned bpp, QRgb zero, QRgb one) {
  // The 16 colours every VGA device has, in its palette order.
  static const QRgb kVga[16] = {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
                                qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
                                qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
                                qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
  switch (bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1 ? one : zero;
    case 4: return kVga[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
    case 8: return row[x] < 16 ? kVga[row[x]] : qRgb(0, 0, 0);
    case 16: {  // 5 bits each of red, green and blue
      const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
      const auto five = [](unsigned c) { return static_cast<int>((c << 3) | (c >> 2)); };
      return qRgb(five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31));
    }
    default: {
      const std::uint8_t* p = row + x * (bpp / 8);
      return qRgb(p[2], p[1], p[0]);
    }
  }
}

}  // namespace

QImage ImageOfBitmap(const imaging::Bitmap& b, bool keep_alpha) {
  const bool alpha = keep_alpha && b.BitsPerPixel() == 32 && b.Masks() == imaging::kMasks888;
  QImage image(b.Width(), b.Height(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (image.isNull()) return {};
  std::vector<QRgb> palette;
  for (const imaging::TColor c : b.Palette()) palette.push_back(ToRgb(c));
  for (int y = 0; y < b.Height(); ++y) ConvertRow(b, y, alpha, palette, reinterpret_cast<QRgb*>(image.scanLine(y)));
  return image;
}

QImage DecodeDib(const std::uint8_t* info, size_t info_size, const std::uint8_t* bits, size_t bits_size,
                 std::uint64_t max_pixels, bool keep_alpha) {
  try {
    return ImageOfBitmap(imaging::codecs::ReadDibParts(info, info_size, bits, bits_size, max_pixels), keep_alpha);
  } catch (const base::Error&) {
    return {};
  }
}

QImage DecodeBitmap16(const std::uint8_t* fields, size_t fields_size, const std::uint8_t* bits, size_t bits_size,
                      QRgb zero, QRgb one, std::uint64_t max_pixels) {
  try {
    ByteReader r(fields, fields_size);
    r.I16();  // Type
    const int width = r.I16(), height = r.I16(), width_bytes = r.I16();
    const unsigned planes = r.U8(), bpp = r.U8();
    if (width <= 0 || height <= 0 || planes != 1 ||
        (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
      return {};
    const auto row_bits = static_cast<std::uint64_t>(width) * bpp;
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > max_pixels || width_bytes <= 0 ||
        static_cast<std::uint64_t>(width_bytes) * 8 < row_bits ||
        static_cast<std::uint64_t>(width_bytes) * static_cast<std::uint64_t>(height) > bits_size)
      return {};
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return {};
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = bits + static_cast<size_t>(y) * static_cast<size_t>(width_bytes);
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < width; ++x) line[x] = Bitmap16Pixel(row, static_cast<unsigned>(x), bpp, zero, one);
    }
    return image;
  } catch (const base::Error&) {
    return {};
  }
}

QImage DecodePackedDib(const std::uint8_t* data, size_t size, std::uint64_t max_pixels) {
  try {
    const size_t offset = imaging::codecs::DibPixelsOffset(data, size);
    return DecodeDib(data, offset, data + offset, size - offset, max_pixels);
  } catch (const base::Error&) {
    return {};
  }
}

QPainterPath ReadRegionData(ByteReader& r, size_t size) {
  QPainterPath region;
  if (size < 32) return region;
  r.U32();  // dwSize
  r.U32();  // iType
  const std::uint32_t count = r.U32();
  r.U32();  // nRgnSize
  r.Skip(16);  // rcBound
  const size_t fits = (size - 32) / 16;
  const size_t n = count < fits ? count : fits;
  for (size_t i = 0; i < n && i < 10000; ++i) {
    const double left = r.I32(), top = r.I32(), right = r.I32(), bottom = r.I32();
    region.addRect(QRectF(QPointF(left, top), QPointF(right, bottom)).normalized());
  }
  // Overlapping rectangles count once under the winding rule.
  region.setFillRule(Qt::WindingFill);
  return region;
}

QString DecodeAnsi(const std::uint8_t* bytes, size_t count, int charset, const QString& face) {
  // A symbol font's bytes are its own code points; the drawing maps them.
  if (SymbolSetOf(charset, face) != SymbolSet::kNone)
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count));
  const char* page = "CP1252";
  switch (charset) {
    case 204: page = "CP1251"; break;
    case 238: page = "CP1250"; break;
    case 161: page = "CP1253"; break;
    case 162: page = "CP1254"; break;
    case 177: page = "CP1255"; break;
    case 178: page = "CP1256"; break;
    case 186: page = "CP1257"; break;
    case 255: page = "CP437"; break;
    default: break;
  }
  iconv_t cd = iconv_open("UTF-16LE", page);
  if (cd == reinterpret_cast<iconv_t>(-1)) return QString::fromLatin1(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count));
  std::vector<char> in(bytes, bytes + count);
  std::vector<char16_t> out(count + 1);
  char* in_ptr = in.data();
  auto* out_ptr = reinterpret_cast<char*>(out.data());
  size_t in_left = count, out_left = out.size() * 2;
  while (in_left > 0) {
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1)) {
      if (in_left == 0 || out_left < 2) break;
      ++in_ptr;  // a byte the page does not define: skip it
      --in_left;
    }
  }
  iconv_close(cd);
  const auto produced = static_cast<qsizetype>((reinterpret_cast<char16_t*>(out_ptr) - out.data()));
  return QString::fromUtf16(out.data(), produced);
}

}  // namespace metafile
