// Shared helpers of the EMF and WMF readers: bounded reads inside one record,
// DIBs out of records, region data, colours.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "imaging/codecs/byte_reader.h"
#include "imaging/raster.h"

namespace metafile {

using imaging::codecs::ByteReader;

// COLORREF: red in the low byte.
inline QColor ColorRef(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The most pixels a DIB in a record may have: pattern brushes and anything
// else whose destination is not known.
inline constexpr std::uint64_t kSmallDibPixels = std::uint64_t{1} << 20;

// How many pixels a bitmap shown over `shown` (picture pixels) may have:
// enough to shrink a photo into a thumbnail, not the billions a forged header
// claims.
inline std::uint64_t ImageBudget(const QRectF& shown, const QRect& canvas) {
  constexpr std::uint64_t kPerShownPixel = 256, kFewest = std::uint64_t{1} << 22, kMost = std::uint64_t{1} << 25;
  const QRectF visible = shown.intersected(QRectF(canvas));
  const double area = visible.isValid() ? std::ceil(visible.width()) * std::ceil(visible.height()) : 0;
  return std::clamp(static_cast<std::uint64_t>(area) * kPerShownPixel, kFewest, kMost);
}

// A DIB whose header and pixels lie at the given places of a record; a null
// image when they are not there, not a DIB, or larger than `max_pixels`.
// Keeps the alpha of 32-bit pixels.
QImage DecodeDib(const std::uint8_t* info, size_t info_size, const std::uint8_t* bits, size_t bits_size,
                 std::uint64_t max_pixels, bool keep_alpha = false);
// A decoded bitmap as 32-bit pixels; the alpha of 32-bit pixels when asked.
QImage ImageOfBitmap(const imaging::Bitmap& b, bool keep_alpha);
// A packed DIB: header, colour table and pixels back to back.
QImage DecodePackedDib(const std::uint8_t* data, size_t size, std::uint64_t max_pixels);

// A Bitmap16 object, a device-dependent bitmap: Type, Width, Height, WidthBytes
// (16-bit fields), Planes, BitsPixel (bytes) in `fields`, and its rows
// top-down, WidthBytes apart, in `bits`. One bit a pixel draws 0 as `zero` and
// 1 as `one` (the DC's text and background colours, as a monochrome bitmap
// does on a colour device); 4 and 8 bits index the 16 standard VGA colours; 16
// bits are 5 each of R, G, B; 24 and 32 bits are B, G, R. A null image when the
// bits are not there or there are more than `max_pixels`.
QImage DecodeBitmap16(const std::uint8_t* fields, size_t fields_size, const std::uint8_t* bits, size_t bits_size,
                      QRgb zero, QRgb one, std::uint64_t max_pixels);

// RGNDATA (a header and rectangles, device units) as a path.
QPainterPath ReadRegionData(ByteReader& r, size_t size);

// Bytes of text in a Windows code page to Unicode; the font's character set picks
// the page. A symbol font's bytes stay its own code points (0x20 to 0xFF).
QString DecodeAnsi(const std::uint8_t* bytes, size_t count, int charset, const QString& face);

}  // namespace metafile
