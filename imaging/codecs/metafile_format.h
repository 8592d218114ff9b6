// Record types and headers of the enhanced (EMF) and Windows (WMF) metafile
// formats, spelled as the formats do; shared by the reader, the writer and the
// player.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/codecs/byte_reader.h"

namespace imaging::codecs {

inline constexpr std::uint32_t ENHMETA_SIGNATURE = 0x464D4520;  // " EMF"
inline constexpr std::uint32_t META_PLACEABLE_KEY = 0x9AC6CDD7;
inline constexpr size_t META_PLACEABLE_SIZE = 22;
inline constexpr size_t METAHEADER_SIZE = 18;
// The fields of ENHMETAHEADER every version has, and those with the micrometre size.
inline constexpr size_t ENHMETAHEADER_MIN_SIZE = 88;
inline constexpr size_t ENHMETAHEADER_MICROMETRES_SIZE = 108;

// Enhanced metafile record types.
enum : std::uint32_t {
  EMR_HEADER = 1, EMR_POLYBEZIER, EMR_POLYGON, EMR_POLYLINE, EMR_POLYBEZIERTO, EMR_POLYLINETO, EMR_POLYPOLYLINE,
  EMR_POLYPOLYGON, EMR_SETWINDOWEXTEX, EMR_SETWINDOWORGEX, EMR_SETVIEWPORTEXTEX, EMR_SETVIEWPORTORGEX,
  EMR_SETBRUSHORGEX, EMR_EOF, EMR_SETPIXELV, EMR_SETMAPPERFLAGS, EMR_SETMAPMODE, EMR_SETBKMODE,
  EMR_SETPOLYFILLMODE, EMR_SETROP2, EMR_SETSTRETCHBLTMODE, EMR_SETTEXTALIGN, EMR_SETCOLORADJUSTMENT,
  EMR_SETTEXTCOLOR, EMR_SETBKCOLOR, EMR_OFFSETCLIPRGN, EMR_MOVETOEX, EMR_SETMETARGN, EMR_EXCLUDECLIPRECT,
  EMR_INTERSECTCLIPRECT, EMR_SCALEVIEWPORTEXTEX, EMR_SCALEWINDOWEXTEX, EMR_SAVEDC, EMR_RESTOREDC,
  EMR_SETWORLDTRANSFORM, EMR_MODIFYWORLDTRANSFORM, EMR_SELECTOBJECT, EMR_CREATEPEN, EMR_CREATEBRUSHINDIRECT,
  EMR_DELETEOBJECT, EMR_ANGLEARC, EMR_ELLIPSE, EMR_RECTANGLE, EMR_ROUNDRECT, EMR_ARC, EMR_CHORD, EMR_PIE,
  EMR_SELECTPALETTE, EMR_CREATEPALETTE, EMR_SETPALETTEENTRIES, EMR_RESIZEPALETTE, EMR_REALIZEPALETTE,
  EMR_EXTFLOODFILL, EMR_LINETO, EMR_ARCTO, EMR_POLYDRAW, EMR_SETARCDIRECTION, EMR_SETMITERLIMIT, EMR_BEGINPATH,
  EMR_ENDPATH, EMR_CLOSEFIGURE, EMR_FILLPATH, EMR_STROKEANDFILLPATH, EMR_STROKEPATH, EMR_FLATTENPATH,
  EMR_WIDENPATH, EMR_SELECTCLIPPATH, EMR_ABORTPATH,
  EMR_GDICOMMENT = 70, EMR_FILLRGN, EMR_FRAMERGN, EMR_INVERTRGN, EMR_PAINTRGN, EMR_EXTSELECTCLIPRGN,
  EMR_BITBLT, EMR_STRETCHBLT, EMR_MASKBLT, EMR_PLGBLT, EMR_SETDIBITSTODEVICE, EMR_STRETCHDIBITS,
  EMR_EXTCREATEFONTINDIRECTW, EMR_EXTTEXTOUTA, EMR_EXTTEXTOUTW, EMR_POLYBEZIER16, EMR_POLYGON16,
  EMR_POLYLINE16, EMR_POLYBEZIERTO16, EMR_POLYLINETO16, EMR_POLYPOLYLINE16, EMR_POLYPOLYGON16,
  EMR_POLYDRAW16, EMR_CREATEMONOBRUSH, EMR_CREATEDIBPATTERNBRUSHPT, EMR_EXTCREATEPEN,
  EMR_ALPHABLEND = 114, EMR_TRANSPARENTBLT = 116, EMR_GRADIENTFILL = 118,
};

// EMF+ record types, carried in EMF comment records.
enum EmfPlusRecordType : std::uint16_t {
  EmfPlusHeader = 0x4001, EmfPlusEndOfFile, EmfPlusComment, EmfPlusGetDC, EmfPlusMultiFormatStart,
  EmfPlusMultiFormatSection, EmfPlusMultiFormatEnd, EmfPlusObject, EmfPlusClear, EmfPlusFillRects, EmfPlusDrawRects,
  EmfPlusFillPolygon, EmfPlusDrawLines, EmfPlusFillEllipse, EmfPlusDrawEllipse, EmfPlusFillPie, EmfPlusDrawPie,
  EmfPlusDrawArc, EmfPlusFillRegion, EmfPlusFillPath, EmfPlusDrawPath, EmfPlusFillClosedCurve,
  EmfPlusDrawClosedCurve, EmfPlusDrawCurve, EmfPlusDrawBeziers, EmfPlusDrawImage, EmfPlusDrawImagePoints,
  EmfPlusDrawString, EmfPlusSetRenderingOrigin, EmfPlusSetAntiAliasMode, EmfPlusSetTextRenderingHint,
  EmfPlusSetTextContrast, EmfPlusSetInterpolationMode, EmfPlusSetPixelOffsetMode, EmfPlusSetCompositingMode,
  EmfPlusSetCompositingQuality, EmfPlusSave, EmfPlusRestore, EmfPlusBeginContainer, EmfPlusBeginContainerNoParams,
  EmfPlusEndContainer, EmfPlusSetWorldTransform, EmfPlusResetWorldTransform, EmfPlusMultiplyWorldTransform,
  EmfPlusTranslateWorldTransform, EmfPlusScaleWorldTransform, EmfPlusRotateWorldTransform, EmfPlusSetPageTransform,
  EmfPlusResetClip, EmfPlusSetClipRect, EmfPlusSetClipPath, EmfPlusSetClipRegion, EmfPlusOffsetClip,
  EmfPlusDrawDriverString,
};

// Windows metafile record functions.
enum : std::uint16_t {
  META_EOF = 0x0000, META_SAVEDC = 0x001E, META_REALIZEPALETTE = 0x0035, META_SETPALENTRIES = 0x0037,
  META_CREATEPALETTE = 0x00F7, META_SETBKMODE = 0x0102, META_SETMAPMODE = 0x0103, META_SETROP2 = 0x0104,
  META_SETRELABS = 0x0105, META_SETPOLYFILLMODE = 0x0106, META_SETSTRETCHBLTMODE = 0x0107,
  META_SETTEXTCHAREXTRA = 0x0108, META_RESTOREDC = 0x0127, META_INVERTREGION = 0x012A, META_PAINTREGION = 0x012B,
  META_SELECTCLIPREGION = 0x012C, META_SELECTOBJECT = 0x012D, META_SETTEXTALIGN = 0x012E,
  META_RESIZEPALETTE = 0x0139, META_DIBCREATEPATTERNBRUSH = 0x0142, META_SETLAYOUT = 0x0149,
  META_DELETEOBJECT = 0x01F0, META_CREATEPATTERNBRUSH = 0x01F9, META_SETBKCOLOR = 0x0201,
  META_SETTEXTCOLOR = 0x0209, META_SETTEXTJUSTIFICATION = 0x020A, META_SETWINDOWORG = 0x020B,
  META_SETWINDOWEXT = 0x020C, META_SETVIEWPORTORG = 0x020D, META_SETVIEWPORTEXT = 0x020E,
  META_OFFSETWINDOWORG = 0x020F, META_OFFSETVIEWPORTORG = 0x0211, META_LINETO = 0x0213, META_MOVETO = 0x0214,
  META_OFFSETCLIPRGN = 0x0220, META_FILLREGION = 0x0228, META_SETMAPPERFLAGS = 0x0231,
  META_SELECTPALETTE = 0x0234, META_CREATEPENINDIRECT = 0x02FA, META_CREATEFONTINDIRECT = 0x02FB,
  META_CREATEBRUSHINDIRECT = 0x02FC, META_POLYGON = 0x0324, META_POLYLINE = 0x0325, META_SCALEWINDOWEXT = 0x0410,
  META_SCALEVIEWPORTEXT = 0x0412, META_EXCLUDECLIPRECT = 0x0415, META_INTERSECTCLIPRECT = 0x0416,
  META_ELLIPSE = 0x0418, META_FLOODFILL = 0x0419, META_RECTANGLE = 0x041B, META_SETPIXEL = 0x041F,
  META_FRAMEREGION = 0x0429, META_ANIMATEPALETTE = 0x0436, META_TEXTOUT = 0x0521, META_POLYPOLYGON = 0x0538,
  META_EXTFLOODFILL = 0x0548, META_ROUNDRECT = 0x061C, META_PATBLT = 0x061D, META_ESCAPE = 0x0626,
  META_CREATEREGION = 0x06FF, META_ARC = 0x0817, META_PIE = 0x081A, META_CHORD = 0x0830, META_BITBLT = 0x0922,
  META_DIBBITBLT = 0x0940, META_EXTTEXTOUT = 0x0A32, META_STRETCHBLT = 0x0B23, META_DIBSTRETCHBLT = 0x0B41,
  META_SETDIBTODEV = 0x0D33, META_STRETCHDIB = 0x0F43,
};

// A rectangle or a size of 32-bit fields, in the order the file keeps them.
struct RectL {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct SizeL {
  std::int32_t cx = 0, cy = 0;
};

// ENHMETAHEADER, the first record of an enhanced metafile.
struct EmfHeader {
  std::uint32_t size = 0;        // offset 4: this record's size
  RectL bounds;                  // offset 8: what is drawn, reference device pixels
  RectL frame;                   // offset 24: the picture, 0.01 mm
  std::uint32_t signature = 0;   // offset 40
  std::uint32_t bytes = 0;       // offset 48: the file's size
  std::uint16_t handles = 0;     // offset 56: object table size
  std::uint32_t description_chars = 0, description_offset = 0;  // offset 60
  SizeL device;                  // offset 72: reference device, pixels
  SizeL millimeters;             // offset 80: reference device, millimetres
  SizeL micrometers;             // offset 100: the same in micrometres, when the header has it
};
// Reads the header from the start of the file; EReadError when fewer than its
// common fields are there.
EmfHeader ReadEmfHeader(const std::uint8_t* data, size_t size);

// The 22-byte header in front of a placeable Windows metafile.
struct PlaceableHeader {
  std::uint32_t key = 0;                            // offset 0
  std::int16_t left = 0, top = 0, right = 0, bottom = 0;  // offset 6: box in metafile units
  std::uint16_t units_per_inch = 0;                 // offset 14
  std::uint16_t checksum = 0;                       // offset 20: XOR of the ten words before it
  bool checksum_matches = false;
};
PlaceableHeader ReadPlaceableHeader(const std::uint8_t* data, size_t size);
// The XOR of the header's first ten 16-bit words, which its checksum must equal.
std::uint16_t PlaceableChecksum(const std::uint8_t* header);

// METAHEADER, after the placeable header.
struct MetaHeader {
  std::uint16_t type = 0;          // offset 0: 1 in memory, 2 on disk
  std::uint16_t header_words = 0;  // offset 2: 9
  std::uint16_t version = 0;       // offset 4
  std::uint32_t size_words = 0;    // offset 6: the metafile's size in 16-bit words
  std::uint16_t objects = 0;       // offset 10: object table size
  std::uint32_t max_record = 0;    // offset 12: largest record, in words
};
MetaHeader ReadMetaHeader(const std::uint8_t* data, size_t size);

}  // namespace imaging::codecs
