/*
 * Turns the bytes of pen, brush and font records into the values that go into the player's object
 * table. Each reader takes its fields in stored order, at the width the caller names, so an unused
 * field must still be read or skipped to keep the later ones aligned.
 */
#include "metafile/gdi_objects.h"

namespace metafile {
namespace {

// A signed or unsigned field of the record's width.
std::int32_t Signed(ByteReader& r, FieldWidth width) { return width == FieldWidth::k16 ? r.I16() : r.I32(); }
std::uint32_t Unsigned(ByteReader& r, FieldWidth width) { return width == FieldWidth::k16 ? r.U16() : r.U32(); }

constexpr int kFaceChars = 32;

}  // namespace

GdiObject ReadLogPen(ByteReader& r, FieldWidth width) {
  LogPen pen;
  pen.style = Unsigned(r, width) & PS_STYLE_MASK;
  pen.width = Signed(r, width);
  Signed(r, width);  // the width's y, unused
  pen.color = ColorRef(r.U32());
  return pen;
}

GdiObject ReadLogBrush(ByteReader& r, FieldWidth width) {
  LogBrush brush;
  brush.style = Unsigned(r, width);
  brush.color = ColorRef(r.U32());
  brush.hatch = Unsigned(r, width);
  return brush;
}

GdiObject ReadLogFont(ByteReader& r, FieldWidth width) {
  LogFont font;
  font.height = Signed(r, width);
  font.width = Signed(r, width);
  font.escapement = Signed(r, width);
  Signed(r, width);  // orientation
  font.weight = Signed(r, width);
  font.italic = r.U8() != 0;
  font.underline = r.U8() != 0;
  font.strike_out = r.U8() != 0;
  font.charset = r.U8();
  r.Skip(4);  // precisions, quality, pitch and family
  // Both loops stop at a zero, after 32 characters or when the record runs out, so a face name
  // without a terminator ends at its last stored character.
  if (width == FieldWidth::k16) {
    QByteArray face;
    while (r.Remaining() > 0 && face.size() < kFaceChars) {
      const char c = static_cast<char>(r.U8());
      if (c == 0) break;
      face += c;
    }
    font.face = QString::fromLatin1(face);
  } else {
    for (int i = 0; i < kFaceChars && r.Remaining() >= 2; ++i) {
      const std::uint16_t c = r.U16();
      if (c == 0) break;
      // UTF-16 units are appended one by one, which keeps surrogate pairs intact.
      font.face += QChar(static_cast<char16_t>(c));
    }
  }
  return font;
}

}  // namespace metafile
