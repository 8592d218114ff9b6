// The fields of the EMF records that carry bitmaps or text, named as the
// format names them, each with its offset from the record's start. A reader is positioned
// just past the record's type and size (offset 8) and reads the fields in
// order, so a record too short for them throws before anything is drawn.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <cstdint>

#include "imaging/codecs/byte_reader.h"

namespace metafile {

// Where a record keeps a DIB: its header and colour table, then its bits.
struct DibPlace {
  std::uint32_t off_bmi = 0, cb_bmi = 0, off_bits = 0, cb_bits = 0;
};

// EMR_BITBLT, EMR_STRETCHBLT, EMR_MASKBLT, EMR_ALPHABLEND and EMR_TRANSPARENTBLT
// begin alike.
struct EmrBlitHead {
  QRectF dest;              // 24: xDest, yDest, cxDest, cyDest (after rclBounds at 8)
  std::uint32_t operation;  // 40: the raster operation, BLENDFUNCTION or the transparent colour
  QPointF source;           // 44: xSrc, ySrc
                            // 52: xformSrc (24 bytes), 76: crBkColorSrc, 80: iUsageSrc
  DibPlace dib;             // 84: offBmiSrc, cbBmiSrc, offBitsSrc, cbBitsSrc
};

// EMR_STRETCHDIBITS; EMR_SETDIBITSTODEVICE has the same fields up to `dib`.
struct EmrStretchDiBits {
  QPointF dest;             // 24: xDest, yDest (after rclBounds at 8)
  QRectF source;            // 32: xSrc, ySrc, cxSrc, cySrc
  DibPlace dib;             // 48
  std::uint32_t operation;  // 68, after iUsageSrc at 64
  QSizeF dest_size;         // 72: cxDest, cyDest
};

// EMR_EXTTEXTOUTA and EMR_EXTTEXTOUTW: the record's head and its EMRTEXT.
struct EmrExtTextOut {
                              // 8: rclBounds, 24: iGraphicsMode, 28: exScale, 32: eyScale
  QPointF reference;          // 36: ptlReference
  std::uint32_t chars = 0;    // 44: nChars
  std::uint32_t off_string = 0;  // 48: offString
  std::uint32_t options = 0;  // 52: fOptions
  QRectF rect;                // 56: rcl (left, top, right, bottom)
  std::uint32_t off_dx = 0;   // 72: offDx
};

// POINTL and RECTL (left, top, right, bottom).
inline QPointF ReadPointL(imaging::codecs::ByteReader& r) {
  const double x = r.I32(), y = r.I32();
  return {x, y};
}

inline QRectF ReadRectL(imaging::codecs::ByteReader& r) {
  const double left = r.I32(), top = r.I32(), right = r.I32(), bottom = r.I32();
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

inline EmrExtTextOut ReadExtTextOut(imaging::codecs::ByteReader& r) {
  EmrExtTextOut t;
  r.Skip(16 + 4 + 4 + 4);  // rclBounds, iGraphicsMode, exScale, eyScale
  t.reference = ReadPointL(r);
  t.chars = r.U32();
  t.off_string = r.U32();
  t.options = r.U32();
  t.rect = ReadRectL(r);
  t.off_dx = r.U32();
  return t;
}

inline DibPlace ReadDibPlace(imaging::codecs::ByteReader& r) {
  DibPlace d;
  d.off_bmi = r.U32();
  d.cb_bmi = r.U32();
  d.off_bits = r.U32();
  d.cb_bits = r.U32();
  return d;
}

inline QRectF ReadRectXYWH(imaging::codecs::ByteReader& r) {
  const double x = r.I32(), y = r.I32(), w = r.I32(), h = r.I32();
  return {x, y, w, h};
}

inline EmrBlitHead ReadBlitHead(imaging::codecs::ByteReader& r) {
  EmrBlitHead h;
  r.Skip(16);  // rclBounds
  h.dest = ReadRectXYWH(r);
  h.operation = r.U32();
  const double xs = r.I32(), ys = r.I32();
  h.source = {xs, ys};
  r.Skip(24 + 4 + 4);  // xformSrc, crBkColorSrc, iUsageSrc
  h.dib = ReadDibPlace(r);
  return h;
}

// 100: cxSrc, cySrc, of EMR_STRETCHBLT, EMR_ALPHABLEND and EMR_TRANSPARENTBLT.
inline QSizeF ReadSourceSize(imaging::codecs::ByteReader& r) {
  const double w = r.I32(), h = r.I32();
  return {w, h};
}

// EMR_MASKBLT from 100: xMask, yMask, iUsageMask, then the mask's DIB.
inline DibPlace ReadMaskPlace(imaging::codecs::ByteReader& r) {
  r.Skip(4 + 4 + 4);
  return ReadDibPlace(r);
}

// EMR_SETDIBITSTODEVICE reads up to `dib`; EMR_STRETCHDIBITS to the end.
inline EmrStretchDiBits ReadDiBitsHead(imaging::codecs::ByteReader& r) {
  EmrStretchDiBits s;
  r.Skip(16);  // rclBounds
  s.dest = ReadPointL(r);
  s.source = ReadRectXYWH(r);
  s.dib = ReadDibPlace(r);
  return s;
}

inline void ReadStretchDiBitsTail(imaging::codecs::ByteReader& r, EmrStretchDiBits& s) {
  r.U32();  // iUsageSrc
  s.operation = r.U32();
  const double w = r.I32(), h = r.I32();
  s.dest_size = {w, h};
}

}  // namespace metafile
