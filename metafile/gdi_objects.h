// The objects both metafile formats define (LOGPEN, LOGBRUSH, LOGFONT), read
// from a record; the formats differ in the width of their fields.
#pragma once

#include "metafile/gdi_player.h"
#include "metafile/record_reader.h"

namespace metafile {

// WMF records hold 16-bit fields and ANSI face names, EMF records 32-bit
// fields and UTF-16 face names.
enum class FieldWidth { k16, k32 };

// LOGPEN: style, width (a point whose x counts), colour. A plain pen's ends and
// joins are always round, whatever bits its style has.
GdiObject ReadLogPen(ByteReader& r, FieldWidth width);
// LOGBRUSH: style, colour, hatch.
GdiObject ReadLogBrush(ByteReader& r, FieldWidth width);
// LOGFONT: height, width, escapement, orientation, weight, four flag bytes,
// four bytes of precision and pitch, then the face name of up to 32 characters.
GdiObject ReadLogFont(ByteReader& r, FieldWidth width);

}  // namespace metafile
