// Placeable Windows metafile records onto the device context. Parameters come
// last-first in many records, as the format stores them.
#include "base/errors.h"
#include "imaging/codecs/metafile_format.h"
#include "metafile/gdi_player.h"
#include "metafile/players.h"
#include "metafile/record_reader.h"

namespace metafile {

using namespace imaging::codecs;  // the formats' record types and headers

namespace {

QRectF LastFirstRect(ByteReader& r) {  // bottom, right, top, left
  const double bottom = r.I16(), right = r.I16(), top = r.I16(), left = r.I16();
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QPointF LastFirstPoint(ByteReader& r) {  // y, x
  const double y = r.I16();
  return {static_cast<double>(r.I16()), y};
}

std::vector<QPointF> Points(ByteReader& r, size_t count) {
  if (count > r.Remaining() / 4) imaging::codecs::ThrowStreamRead();
  std::vector<QPointF> points;
  for (size_t i = 0; i < count; ++i) {
    const double x = r.I16();
    points.emplace_back(x, r.I16());
  }
  return points;
}

// The scan lines of a WMF Region object as a path. Its header fields are 16-bit
// words; a region whose scans do not fit the record, or whose two counts of a
// scan disagree, is damaged and its record skipped.
QPainterPath ReadRegion(ByteReader& r) {
  r.Skip(8);  // nextInChain, ObjectType, ObjectCount, RegionSize
  const std::uint16_t scans = r.U16();
  r.U16();    // maxScan
  r.Skip(8);  // bounding rectangle
  QPainterPath region;
  for (std::uint16_t s = 0; s < scans; ++s) {
    const std::uint16_t count = r.U16();
    const double top = r.I16(), bottom = r.I16();
    if (count % 2 != 0 || count > r.Remaining() / 2) imaging::codecs::ThrowStreamRead();
    for (std::uint16_t i = 0; i < count; i += 2) {
      const double left = r.I16(), right = r.I16();
      region.addRect(QRectF(QPointF(left, top), QPointF(right, bottom)).normalized());
    }
    if (r.U16() != count) imaging::codecs::ThrowStreamRead();
  }
  region.setFillRule(Qt::WindingFill);
  return region;
}

class WmfPlayer {
 public:
  WmfPlayer(GdiPlayer& dc) : dc_(dc) {}

  void Play(std::uint16_t function, const std::uint8_t* params, size_t size, std::uint32_t record_words) {
    ByteReader r(params, size);
    switch (function) {
      case META_SAVEDC: dc_.SaveDC(); break;
      case META_RESTOREDC: dc_.RestoreDC(r.I16()); break;
      case META_SETBKMODE: dc_.SetBkMode(r.U16()); break;
      case META_SETROP2: dc_.SetRop2(r.U16()); break;
      case META_SETPOLYFILLMODE: dc_.SetPolyFillMode(r.U16()); break;
      case META_SETTEXTCHAREXTRA: dc_.SetTextCharExtra(r.I16()); break;
      case META_SETTEXTALIGN: dc_.SetTextAlign(r.U16()); break;
      case META_SETBKCOLOR: dc_.SetBkColor(ColorRef(r.U32())); break;
      case META_SETTEXTCOLOR: dc_.SetTextColor(ColorRef(r.U32())); break;
      // The window maps onto the whole picture; the file's own mapping mode and
      // viewport belong to the device it was made for.
      case META_SETWINDOWORG: { const QPointF p = LastFirstPoint(r); dc_.SetWindowOrg(p.x(), p.y()); break; }
      case META_SETWINDOWEXT: { const QPointF p = LastFirstPoint(r); dc_.SetWindowExt(p.x(), p.y()); break; }
      case META_OFFSETWINDOWORG: { const QPointF p = LastFirstPoint(r); dc_.OffsetWindowOrg(p.x(), p.y()); break; }
      case META_SCALEWINDOWEXT: {
        const double yd = r.I16(), yn = r.I16(), xd = r.I16(), xn = r.I16();
        dc_.ScaleWindowExt(xn, xd, yn, yd);
        break;
      }
      case META_LINETO: dc_.LineTo(LastFirstPoint(r)); break;
      case META_MOVETO: dc_.MoveTo(LastFirstPoint(r)); break;
      case META_EXCLUDECLIPRECT: dc_.ExcludeClipRect(LastFirstRect(r)); break;
      case META_INTERSECTCLIPRECT: dc_.IntersectClipRect(LastFirstRect(r)); break;
      case META_OFFSETCLIPRGN: { const QPointF p = LastFirstPoint(r); dc_.OffsetClipRegion(p.x(), p.y()); break; }
      case META_RECTANGLE: dc_.Rectangle(LastFirstRect(r)); break;
      case META_ELLIPSE: dc_.Ellipse(LastFirstRect(r)); break;
      case META_ROUNDRECT: {
        const double h = r.I16(), w = r.I16();
        dc_.RoundRect(LastFirstRect(r), QSizeF(w, h));
        break;
      }
      case META_ARC: case META_PIE: case META_CHORD: {
        const QPointF end = LastFirstPoint(r), start = LastFirstPoint(r);
        const QRectF box = LastFirstRect(r);
        dc_.Arc(box, start, end,
                function == META_ARC   ? GdiPlayer::ArcKind::kArc
                : function == META_PIE ? GdiPlayer::ArcKind::kPie
                                       : GdiPlayer::ArcKind::kChord);
        break;
      }
      case META_SETPIXEL: {
        const QColor c = ColorRef(r.U32());
        dc_.SetPixel(LastFirstPoint(r), c);
        break;
      }
      case META_POLYGON: case META_POLYLINE: {
        const auto points = Points(r, r.U16());
        if (function == META_POLYGON) dc_.Polygon(points);
        else dc_.Polyline(points);
        break;
      }
      case META_POLYPOLYGON: {
        const std::uint16_t polys = r.U16();
        std::vector<std::uint16_t> counts;
        for (std::uint16_t i = 0; i < polys; ++i) counts.push_back(r.U16());
        std::vector<std::vector<QPointF>> parts;
        for (std::uint16_t c : counts) parts.push_back(Points(r, c));
        dc_.PolyPolygon(parts);
        break;
      }
      case META_CREATEPENINDIRECT: {
        GdiObject o;
        o.kind = GdiObject::kPen;
        o.pen.style = r.U16() & 0xF;  // a plain pen's ends and joins are always round
        o.pen.width = r.I16();
        r.I16();
        o.pen.color = ColorRef(r.U32());
        dc_.CreateObjectInFreeSlot(o);
        break;
      }
      case META_CREATEBRUSHINDIRECT: {
        GdiObject o;
        o.kind = GdiObject::kBrush;
        o.brush.style = r.U16();
        o.brush.color = ColorRef(r.U32());
        o.brush.hatch = r.U16();
        dc_.CreateObjectInFreeSlot(o);
        break;
      }
      case META_CREATEFONTINDIRECT: {
        GdiObject o;
        o.kind = GdiObject::kFont;
        o.font.height = r.I16();
        o.font.width = r.I16();
        o.font.escapement = r.I16();
        r.I16();
        o.font.weight = r.I16();
        o.font.italic = r.U8() != 0;
        o.font.underline = r.U8() != 0;
        o.font.strike_out = r.U8() != 0;
        o.font.charset = r.U8();
        r.Skip(4);
        QByteArray face;
        while (r.Remaining() > 0 && face.size() < 32) {
          const char c = static_cast<char>(r.U8());
          if (c == 0) break;
          face += c;
        }
        o.font.face = QString::fromLatin1(face);
        dc_.CreateObjectInFreeSlot(o);
        break;
      }
      case META_DIBCREATEPATTERNBRUSH: {
        GdiObject o;
        o.kind = GdiObject::kBrush;
        o.brush.style = 3;
        r.U16();  // style
        r.U16();  // colour usage
        o.brush.pattern = DecodePackedDib(params + 4, size - 4, kSmallDibPixels);
        dc_.CreateObjectInFreeSlot(o);
        break;
      }
      case META_CREATEPATTERNBRUSH: {
        GdiObject o;
        o.kind = GdiObject::kBrush;
        o.brush.style = 0;
        o.brush.color = Qt::gray;
        dc_.CreateObjectInFreeSlot(o);
        break;
      }
      case META_CREATEPALETTE: {
        GdiObject o;
        o.kind = GdiObject::kPalette;
        dc_.CreateObjectInFreeSlot(o);
        break;
      }
      case META_CREATEREGION: {
        GdiObject o;
        o.kind = GdiObject::kRegion;
        o.region = dc_.LogicalToPicture().map(ReadRegion(r)) * dc_.DeviceToPicture().inverted();
        dc_.CreateObjectInFreeSlot(o);
        break;
      }
      case META_SELECTOBJECT: case META_SELECTPALETTE: dc_.SelectObject(r.U16()); break;
      case META_DELETEOBJECT: dc_.DeleteObject(r.U16()); break;
      case META_SELECTCLIPREGION: {
        const GdiObject* o = dc_.Object(r.U16());
        dc_.SelectClipRegion(o != nullptr && o->kind == GdiObject::kRegion ? &o->region : nullptr, 5);
        break;
      }
      case META_FILLREGION: case META_PAINTREGION: case META_INVERTREGION: case META_FRAMEREGION: {
        const std::uint16_t region_index = r.U16();
        BrushSpec brush = dc_.CurrentBrush();
        if (function == META_FILLREGION || function == META_FRAMEREGION) {
          const GdiObject* b = dc_.Object(r.U16());
          if (b == nullptr || b->kind != GdiObject::kBrush) break;
          brush = b->brush;
        }
        const GdiObject* region = dc_.Object(region_index);
        if (region == nullptr || region->kind != GdiObject::kRegion) break;
        if (function == META_INVERTREGION) {
          dc_.InvertRegion(region->region);
        } else if (function == META_FRAMEREGION) {
          const double h = r.I16(), w = r.I16();
          dc_.FrameRegion(region->region, brush, w, h);
        } else {
          dc_.FillRegion(region->region, brush);
        }
        break;
      }
      case META_TEXTOUT: {
        const std::uint16_t count = r.U16();
        const std::uint8_t* bytes = r.Bytes(count);
        if (count & 1) r.Skip(1);
        const QPointF p = LastFirstPoint(r);
        dc_.TextOut(p, Text(bytes, count), {}, 0, std::nullopt);
        break;
      }
      case META_EXTTEXTOUT: {
        const QPointF p = LastFirstPoint(r);
        const std::uint16_t count = r.U16();
        const std::uint16_t options = r.U16();
        std::optional<QRectF> rect;
        if (options & 0x0006) {  // ETO_OPAQUE or ETO_CLIPPED
          const double left = r.I16(), top = r.I16(), right = r.I16(), bottom = r.I16();
          rect = QRectF(QPointF(left, top), QPointF(right, bottom));
        }
        const std::uint8_t* bytes = r.Bytes(count);
        if (count & 1) r.Skip(1);
        std::vector<double> dx;
        if (r.Remaining() >= 2u * count)
          for (std::uint16_t i = 0; i < count; ++i) dx.push_back(r.I16());
        dc_.TextOut(p, Text(bytes, count), dx, options, rect);
        break;
      }
      case META_PATBLT: {
        const std::uint32_t rop = r.U32();
        const double h = r.I16(), w = r.I16(), y = r.I16(), x = r.I16();
        dc_.PatBlt(QRectF(x, y, w, h), rop);
        break;
      }
      case META_DIBBITBLT: case META_DIBSTRETCHBLT: case META_STRETCHDIB: case META_SETDIBTODEV:
        Blit(function, r, params, size, record_words);
        break;
      default: break;
    }
  }

 private:
  QString Text(const std::uint8_t* bytes, size_t count) const {
    return DecodeAnsi(bytes, count, dc_.CurrentFont().charset, dc_.CurrentFont().face);
  }

  void Blit(std::uint16_t function, ByteReader& r, const std::uint8_t* params, size_t size,
            std::uint32_t record_words) {
    // Without a bitmap the record is (function >> 8) + 3 words long.
    const bool has_bitmap = record_words != static_cast<std::uint32_t>((function >> 8) + 3);
    if (function == META_SETDIBTODEV) {
      r.U16();  // colour usage
      r.U16();  // scan count
      r.U16();  // start scan
      const double ys = r.I16(), xs = r.I16(), h = r.I16(), w = r.I16(), y = r.I16(), x = r.I16();
      const QImage image =
          DecodePackedDib(params + r.Position(), size - r.Position(), dc_.DibBudget(QRectF(x, y, w, h)));
      dc_.StretchImage(QRectF(x, y, w, h), image, QRectF(xs, image.height() - ys - h, w, h), 0x00CC0020);
      return;
    }
    const std::uint32_t rop = r.U32();
    if (function == META_STRETCHDIB) r.U16();  // colour usage
    double src_h = 0, src_w = 0;
    if (function != META_DIBBITBLT) {
      src_h = r.I16();
      src_w = r.I16();
    }
    const double ys = r.I16(), xs = r.I16();
    if (!has_bitmap) r.I16();
    const double h = r.I16(), w = r.I16(), y = r.I16(), x = r.I16();
    if (function == META_DIBBITBLT) src_h = h, src_w = w;
    if (!has_bitmap) {
      dc_.PatBlt(QRectF(x, y, w, h), rop);
      return;
    }
    const QImage image =
        DecodePackedDib(params + r.Position(), size - r.Position(), dc_.DibBudget(QRectF(x, y, w, h)));
    const double top = function == META_STRETCHDIB ? image.height() - ys - src_h : ys;
    dc_.StretchImage(QRectF(x, y, w, h), image, QRectF(xs, top, src_w, src_h), rop);
  }

 private:
  GdiPlayer& dc_;
};

}  // namespace

void PlayWmf(const std::vector<std::uint8_t>& file, QSize picture, QImage* canvas) {
  const PlaceableHeader box = ReadPlaceableHeader(file.data(), file.size());
  const MetaHeader header = ReadMetaHeader(file.data() + META_PLACEABLE_SIZE, file.size() - META_PLACEABLE_SIZE);
  const double left = box.left, top = box.top, right = box.right, bottom = box.bottom;

  GdiPlayer dc(canvas, QTransform(), QSizeF(96 / 25.4, 96 / 25.4));
  dc.ResizeObjectTable(header.objects);
  dc.SetMapMode(MM_ANISOTROPIC);
  dc.SetWindowOrg(left, top);
  dc.SetWindowExt(right - left, bottom - top);
  dc.SetViewportOrg(0, 0);
  dc.SetViewportExt(picture.width(), picture.height());
  WmfPlayer player(dc);

  size_t pos = META_PLACEABLE_SIZE + METAHEADER_SIZE;
  while (pos + 6 <= file.size()) {
    ByteReader head(file.data() + pos, 6);
    const std::uint32_t words = head.U32();
    const std::uint16_t function = head.U16();
    if (words < 3 || words > (file.size() - pos) / 2) break;
    if (function == META_EOF) break;
    try {
      player.Play(function, file.data() + pos + 6, static_cast<size_t>(words) * 2 - 6, words);
    } catch (const base::Error&) {
      // A record whose data does not fit is skipped.
    }
    pos += static_cast<size_t>(words) * 2;
  }
}

}  // namespace metafile
