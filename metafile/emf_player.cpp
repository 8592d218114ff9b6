// Enhanced metafile records onto the device context.
#include <array>
#include <cstring>

#include "base/errors.h"
#include "imaging/codecs/metafile_format.h"
#include "imaging/codecs/metafile_reader.h"
#include "imaging/codecs/metafile_records.h"
#include "metafile/emf_record.h"
#include "metafile/emf_records.h"
#include "metafile/emfplus_player.h"
#include "metafile/gdi_objects.h"
#include "metafile/gdi_player.h"
#include "metafile/players.h"
#include "metafile/record_reader.h"

namespace metafile {

using namespace imaging::codecs;  // the formats' record types and headers

namespace {

void PolyPoly(Record& rec, GdiPlayer& dc, bool small, bool polygon) {
  const EmrPolyPolyHead head = ReadPolyPolyHead(rec.r());
  if (head.parts > rec.r().Remaining() / 4) imaging::codecs::ThrowStreamRead();
  std::vector<std::uint32_t> counts(head.parts);
  std::uint64_t sum = 0;
  for (auto& c : counts) sum += (c = rec.r().U32());
  if (sum > head.points) return;
  std::vector<QPointF> all = rec.Points(head.points, small);
  std::vector<std::vector<QPointF>> parts;
  size_t next = 0;
  for (std::uint32_t c : counts) {
    parts.emplace_back(all.begin() + static_cast<long>(next), all.begin() + static_cast<long>(next + c));
    next += c;
  }
  if (polygon) {
    dc.PolyPolygon(parts);
  } else {
    dc.PolyPolyline(parts);
  }
}

LogBrush PatternBrush(Record& rec, const DibPlace& dib, bool mono) {
  LogBrush brush;
  brush.style = BS_PATTERN;
  brush.pattern = rec.Dib(dib, kSmallDibPixels);
  if (mono && !brush.pattern.isNull()) brush.pattern = brush.pattern.convertToFormat(QImage::Format_RGB32);
  return brush;
}

void Text(Record& rec, GdiPlayer& dc, bool wide) {
  const EmrExtTextOut t = ReadExtTextOut(rec.r());
  const std::uint32_t off_string = t.off_string, options = t.options, off_dx = t.off_dx;
  const size_t n = std::min<size_t>(t.chars, 65536);
  QString text;
  if (wide) {
    const std::uint8_t* p = rec.at(off_string, n * 2);
    for (size_t i = 0; i < n; ++i) text += QChar(static_cast<char16_t>(base::LoadLE16(p + 2 * i)));
  } else {
    text = dc.DecodeText(rec.at(off_string, n), n);
  }
  std::vector<double> dx;
  const size_t step = (options & ETO_PDY) ? 8 : 4;  // x and y pairs
  if (off_dx != 0 && off_dx < rec.size() && n * step <= rec.size() - off_dx) {
    ByteReader d(rec.at(off_dx, n * step), n * step);
    for (size_t i = 0; i < n; ++i) {
      dx.push_back(d.I32());
      if (step == 8) d.I32();
    }
  }
  const bool has_rect = t.rect.width() != 0 || t.rect.height() != 0;
  dc.TextOut(t.reference, text, dx, options, has_rect ? std::optional<QRectF>(t.rect) : std::nullopt);
}

// One handler a record type; `type` tells apart the types a handler shares.
using Handler = void (*)(std::uint32_t type, Record& rec, GdiPlayer& dc);

void Poly(std::uint32_t type, Record& rec, GdiPlayer& dc) {
  const bool small = type >= EMR_POLYBEZIER16;
  rec.r().Skip(16);  // bounds
  const auto points = rec.Points(rec.r().U32(), small);
  switch (small ? type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : type) {
    case EMR_POLYBEZIER: dc.PolyBezier(points); break;
    case EMR_POLYGON: dc.Polygon(points); break;
    case EMR_POLYLINE: dc.Polyline(points); break;
    case EMR_POLYBEZIERTO: dc.PolyBezierTo(points); break;
    default: dc.PolylineTo(points); break;
  }
}

void PolyPolyRecord(std::uint32_t type, Record& rec, GdiPlayer& dc) {
  const bool small = type == EMR_POLYPOLYLINE16 || type == EMR_POLYPOLYGON16;
  PolyPoly(rec, dc, small, type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16);
}

void Mapping(std::uint32_t type, Record& rec, GdiPlayer& dc) {
  const QPointF p = rec.PointL();
  switch (type) {
    case EMR_SETWINDOWEXTEX: dc.SetWindowExt(p.x(), p.y()); break;
    case EMR_SETWINDOWORGEX: dc.SetWindowOrg(p.x(), p.y()); break;
    case EMR_SETVIEWPORTEXTEX: dc.SetViewportExt(p.x(), p.y()); break;
    default: dc.SetViewportOrg(p.x(), p.y()); break;
  }
}

void ScaleExtent(std::uint32_t type, Record& rec, GdiPlayer& dc) {
  const EmrScaleExtent e = ReadScaleExtent(rec.r());
  if (type == EMR_SCALEWINDOWEXTEX) {
    dc.ScaleWindowExt(e.x_num, e.x_denom, e.y_num, e.y_denom);
  } else {
    dc.ScaleViewportExt(e.x_num, e.x_denom, e.y_num, e.y_denom);
  }
}

// Records of one 32-bit value that sets a mode of the device context.
void Mode(std::uint32_t type, Record& rec, GdiPlayer& dc) {
  const std::uint32_t v = rec.r().U32();
  switch (type) {
    case EMR_SETMAPMODE: dc.SetMapMode(static_cast<int>(v)); break;
    case EMR_SETBKMODE: dc.SetBkMode(static_cast<int>(v)); break;
    case EMR_SETPOLYFILLMODE: dc.SetPolyFillMode(static_cast<int>(v)); break;
    case EMR_SETROP2: dc.SetRop2(static_cast<int>(v)); break;
    case EMR_SETTEXTALIGN: dc.SetTextAlign(v); break;
    case EMR_SETTEXTCOLOR: dc.SetTextColor(ColorRef(v)); break;
    case EMR_SETBKCOLOR: dc.SetBkColor(ColorRef(v)); break;
    case EMR_SETARCDIRECTION: dc.SetArcDirection(static_cast<int>(v)); break;
    case EMR_SETMITERLIMIT: dc.SetMiterLimit(v); break;
    case EMR_SELECTCLIPPATH: dc.SelectClipPath(static_cast<int>(v)); break;
    case EMR_SELECTOBJECT: dc.SelectObject(v); break;
    case EMR_DELETEOBJECT: dc.DeleteObject(v); break;
    case EMR_RESTOREDC: dc.RestoreDC(static_cast<std::int32_t>(v)); break;
    default: break;
  }
}

// Records without parameters.
void Bare(std::uint32_t type, Record&, GdiPlayer& dc) {
  switch (type) {
    case EMR_SAVEDC: dc.SaveDC(); break;
    case EMR_BEGINPATH: dc.BeginPath(); break;
    case EMR_ENDPATH: dc.EndPath(); break;
    case EMR_CLOSEFIGURE: dc.CloseFigure(); break;
    case EMR_FILLPATH: dc.FillPath(); break;
    case EMR_STROKEANDFILLPATH: dc.StrokeAndFillPath(); break;
    case EMR_STROKEPATH: dc.StrokePath(); break;
    default: dc.AbortPath(); break;
  }
}

void SetPixel(std::uint32_t, Record& rec, GdiPlayer& dc) {
  const QPointF p = rec.PointL();
  dc.SetPixel(p, ColorRef(rec.r().U32()));
}

void OffsetClip(std::uint32_t, Record& rec, GdiPlayer& dc) {
  const QPointF p = rec.PointL();
  dc.OffsetClipRegion(p.x(), p.y());
}

void MoveTo(std::uint32_t, Record& rec, GdiPlayer& dc) { dc.MoveTo(rec.PointL()); }
void LineTo(std::uint32_t, Record& rec, GdiPlayer& dc) { dc.LineTo(rec.PointL()); }

void ClipRect(std::uint32_t type, Record& rec, GdiPlayer& dc) {
  if (type == EMR_EXCLUDECLIPRECT) {
    dc.ExcludeClipRect(rec.RectL());
  } else {
    dc.IntersectClipRect(rec.RectL());
  }
}

void WorldTransform(std::uint32_t type, Record& rec, GdiPlayer& dc) {
  const bool set = type == EMR_SETWORLDTRANSFORM;
  const EmrWorldTransform t = ReadWorldTransform(rec.r(), !set);
  if (set) {
    dc.SetWorldTransform(t.xform);
  } else {
    dc.ModifyWorldTransform(t.xform, static_cast<int>(t.mode));
  }
}

// Object records start with the index of the table entry they fill.
void CreatePen(std::uint32_t, Record& rec, GdiPlayer& dc) {
  const std::uint32_t index = rec.r().U32();
  dc.CreateObject(index, ReadLogPen(rec.r(), FieldWidth::k32));
}

void CreateBrush(std::uint32_t, Record& rec, GdiPlayer& dc) {
  const std::uint32_t index = rec.r().U32();
  dc.CreateObject(index, ReadLogBrush(rec.r(), FieldWidth::k32));
}

void CreateFont(std::uint32_t, Record& rec, GdiPlayer& dc) {
  const std::uint32_t index = rec.r().U32();
  dc.CreateObject(index, ReadLogFont(rec.r(), FieldWidth::k32));
}

void CreatePatternBrush(std::uint32_t type, Record& rec, GdiPlayer& dc) {
  const EmrCreatePatternBrush b = ReadCreatePatternBrush(rec.r());
  dc.CreateObject(b.index, PatternBrush(rec, b.dib, type == EMR_CREATEMONOBRUSH));
}

void CreatePalette(std::uint32_t, Record& rec, GdiPlayer& dc) { dc.CreateObject(rec.r().U32(), PaletteSpec()); }

void ExtCreatePen(std::uint32_t, Record& rec, GdiPlayer& dc) {
  ByteReader& r = rec.r();
  const EmrExtCreatePen p = ReadExtCreatePen(r);
  LogPen pen;
  pen.style = p.style;
  pen.width = p.width;
  pen.brush_style = p.brush_style;
  pen.color = ColorRef(p.color);
  pen.hatch = p.hatch;
  for (std::uint32_t i = 0; i < p.dashes && i < 32 && r.Remaining() >= 4; ++i) pen.dashes.push_back(r.U32());
  pen.cosmetic = (pen.style & PS_TYPE_MASK) == PS_COSMETIC;
  if (pen.brush_style == BS_NULL) pen.style = (pen.style & ~PS_STYLE_MASK) | PS_NULL;  // a hollow brush draws nothing
  if (pen.brush_style == BS_PATTERN || pen.brush_style == BS_DIBPATTERN || pen.brush_style == BS_DIBPATTERNPT) {
    try {
      pen.pattern = rec.Dib(p.dib, kSmallDibPixels);
    } catch (const base::Error&) {
      // a pattern that is not there leaves the pen solid
    }
  }
  dc.CreateObject(p.index, pen);
}

void AngleArc(std::uint32_t, Record& rec, GdiPlayer& dc) {
  const EmrAngleArc a = ReadAngleArc(rec.r());
  dc.AngleArc(a.center, a.radius, a.start, a.sweep);
}

// EMR_ELLIPSE and EMR_RECTANGLE hold a box (rclBox, 8); EMR_ROUNDRECT adds
// szlCorner (24).
void BoxShape(std::uint32_t type, Record& rec, GdiPlayer& dc) {
  const QRectF box = rec.RectL();
  switch (type) {
    case EMR_ELLIPSE: dc.Ellipse(box); break;
    case EMR_RECTANGLE: dc.Rectangle(box); break;
    default: {
      const QPointF corner = rec.PointL();
      dc.RoundRect(box, QSizeF(corner.x(), corner.y()));
      break;
    }
  }
}

void Arc(std::uint32_t type, Record& rec, GdiPlayer& dc) {
  const EmrArc a = ReadArc(rec.r());
  const auto kind = type == EMR_ARC     ? GdiPlayer::ArcKind::kArc
                    : type == EMR_CHORD ? GdiPlayer::ArcKind::kChord
                    : type == EMR_PIE   ? GdiPlayer::ArcKind::kPie
                                        : GdiPlayer::ArcKind::kArcTo;
  dc.Arc(a.box, a.start, a.end, kind);
}

void Region(std::uint32_t type, Record& rec, GdiPlayer& dc) {
  ByteReader& r = rec.r();
  const bool with_brush = type == EMR_FILLRGN || type == EMR_FRAMERGN;
  const EmrRegion g = ReadRegionHead(r, with_brush, type == EMR_FRAMERGN);
  const QPainterPath region = ReadRegionData(r, std::min<size_t>(g.cb_region, r.Remaining()));
  const LogBrush brush = with_brush ? dc.BrushObject(g.brush).value_or(dc.CurrentBrush()) : dc.CurrentBrush();
  switch (type) {
    case EMR_INVERTRGN: dc.InvertRegion(region); break;
    case EMR_FRAMERGN: dc.FrameRegion(region, brush, g.stroke.width(), g.stroke.height()); break;
    default: dc.FillRegion(region, brush); break;
  }
}

void SelectClipRegion(std::uint32_t, Record& rec, GdiPlayer& dc) {
  ByteReader& r = rec.r();
  const EmrExtSelectClipRgn c = ReadExtSelectClipRgn(r);
  const int mode = static_cast<int>(c.mode);
  if (c.cb_region == 0) {
    dc.SelectClipRegion(nullptr, mode);
  } else {
    const QPainterPath region = ReadRegionData(r, std::min<size_t>(c.cb_region, r.Remaining()));
    dc.SelectClipRegion(&region, mode);
  }
}

void TextRecord(std::uint32_t type, Record& rec, GdiPlayer& dc) { Text(rec, dc, type == EMR_EXTTEXTOUTW); }

// Comments (EMF+ among them) and records that draw nothing have no handler.
const std::array<Handler, EMR_GRADIENTFILL + 1>& Handlers() {
  static const auto table = [] {
    std::array<Handler, EMR_GRADIENTFILL + 1> t{};
    for (std::uint32_t type : {EMR_POLYBEZIER, EMR_POLYGON, EMR_POLYLINE, EMR_POLYBEZIERTO, EMR_POLYLINETO,
                               EMR_POLYBEZIER16, EMR_POLYGON16, EMR_POLYLINE16, EMR_POLYBEZIERTO16,
                               EMR_POLYLINETO16})
      t[type] = Poly;
    for (std::uint32_t type : {EMR_POLYPOLYLINE, EMR_POLYPOLYGON, EMR_POLYPOLYLINE16, EMR_POLYPOLYGON16})
      t[type] = PolyPolyRecord;
    for (std::uint32_t type : {EMR_SETWINDOWEXTEX, EMR_SETWINDOWORGEX, EMR_SETVIEWPORTEXTEX, EMR_SETVIEWPORTORGEX})
      t[type] = Mapping;
    t[EMR_SCALEVIEWPORTEXTEX] = t[EMR_SCALEWINDOWEXTEX] = ScaleExtent;
    for (std::uint32_t type : {EMR_SETMAPMODE, EMR_SETBKMODE, EMR_SETPOLYFILLMODE, EMR_SETROP2, EMR_SETTEXTALIGN,
                               EMR_SETTEXTCOLOR, EMR_SETBKCOLOR, EMR_SETARCDIRECTION, EMR_SETMITERLIMIT,
                               EMR_SELECTCLIPPATH, EMR_SELECTOBJECT, EMR_DELETEOBJECT, EMR_RESTOREDC})
      t[type] = Mode;
    for (std::uint32_t type : {EMR_SAVEDC, EMR_BEGINPATH, EMR_ENDPATH, EMR_CLOSEFIGURE, EMR_FILLPATH,
                               EMR_STROKEANDFILLPATH, EMR_STROKEPATH, EMR_ABORTPATH})
      t[type] = Bare;
    t[EMR_SETPIXELV] = SetPixel;
    t[EMR_OFFSETCLIPRGN] = OffsetClip;
    t[EMR_MOVETOEX] = MoveTo;
    t[EMR_LINETO] = LineTo;
    t[EMR_EXCLUDECLIPRECT] = t[EMR_INTERSECTCLIPRECT] = ClipRect;
    t[EMR_SETWORLDTRANSFORM] = t[EMR_MODIFYWORLDTRANSFORM] = WorldTransform;
    t[EMR_CREATEPEN] = CreatePen;
    t[EMR_EXTCREATEPEN] = ExtCreatePen;
    t[EMR_CREATEBRUSHINDIRECT] = CreateBrush;
    t[EMR_CREATEMONOBRUSH] = t[EMR_CREATEDIBPATTERNBRUSHPT] = CreatePatternBrush;
    t[EMR_EXTCREATEFONTINDIRECTW] = CreateFont;
    t[EMR_CREATEPALETTE] = CreatePalette;
    t[EMR_ANGLEARC] = AngleArc;
    for (std::uint32_t type : {EMR_ELLIPSE, EMR_RECTANGLE, EMR_ROUNDRECT}) t[type] = BoxShape;
    for (std::uint32_t type : {EMR_ARC, EMR_CHORD, EMR_PIE, EMR_ARCTO}) t[type] = Arc;
    for (std::uint32_t type : {EMR_FILLRGN, EMR_FRAMERGN, EMR_INVERTRGN, EMR_PAINTRGN}) t[type] = Region;
    t[EMR_EXTSELECTCLIPRGN] = SelectClipRegion;
    for (std::uint32_t type : {EMR_BITBLT, EMR_STRETCHBLT, EMR_MASKBLT, EMR_SETDIBITSTODEVICE, EMR_STRETCHDIBITS,
                               EMR_ALPHABLEND, EMR_TRANSPARENTBLT})
      t[type] = BlitRecord;
    t[EMR_EXTTEXTOUTA] = t[EMR_EXTTEXTOUTW] = TextRecord;
    return t;
  }();
  return table;
}

void Play(std::uint32_t type, Record& rec, GdiPlayer& dc) {
  const auto& handlers = Handlers();
  if (type < handlers.size() && handlers[type] != nullptr) handlers[type](type, rec, dc);
}

}  // namespace

void PlayEmf(const std::vector<std::uint8_t>& file, QSize picture, QImage* canvas, bool emf_plus) {
  const EmfHeader h = ReadEmfHeader(file.data(), file.size());
  double device_x = h.device.cx, device_y = h.device.cy, mm_x = h.millimeters.cx, mm_y = h.millimeters.cy;
  // The platform places the frame with the reference device's millimetre size,
  // not with the finer micrometre size that some files add (and some fill with
  // garbage); the micrometres serve only when the millimetres are missing.
  if ((mm_x <= 0 || mm_y <= 0) && h.micrometers.cx > 0 && h.micrometers.cy > 0)
    mm_x = h.micrometers.cx / 1000.0, mm_y = h.micrometers.cy / 1000.0;
  if (device_x <= 0 || device_y <= 0 || mm_x <= 0 || mm_y <= 0) device_x = device_y = 96, mm_x = mm_y = 25.4;
  const QSizeF per_mm(device_x / mm_x, device_y / mm_y);
  const double frame_l = h.frame.left, frame_t = h.frame.top, frame_r = h.frame.right, frame_b = h.frame.bottom;
  const double bounds_l = h.bounds.left, bounds_t = h.bounds.top, bounds_r = h.bounds.right,
               bounds_b = h.bounds.bottom;

  // The frame (0.01 mm) in the recording device's pixels is what the picture shows.
  QRectF frame(QPointF(frame_l / 100 * per_mm.width(), frame_t / 100 * per_mm.height()),
               QPointF(frame_r / 100 * per_mm.width(), frame_b / 100 * per_mm.height()));
  if (frame.width() <= 0 || frame.height() <= 0) frame = QRectF(QPointF(bounds_l, bounds_t), QPointF(bounds_r, bounds_b));
  if (frame.width() <= 0 || frame.height() <= 0) return;
  const double sx = picture.width() / frame.width(), sy = picture.height() / frame.height();
  GdiPlayer dc(canvas, QTransform(sx, 0, 0, sy, -frame.left() * sx, -frame.top() * sy), per_mm);
  dc.ResizeObjectTable(h.handles);

  const size_t end = std::min<size_t>(h.bytes, file.size());
  const EmfPlusContent content = ScanEmfPlus(file.data(), end);
  // A dual file's EMF records draw the same picture as its EMF+ records.
  const bool plus = content.has_emf_plus && (emf_plus || !content.emf_draws);
  EmfPlusPlayer plus_player(dc);
  WalkEmfRecords(file.data(), end, [&](const MetaRecord& r) {
    if (r.type == EMR_EOF) return;
    if (plus) {
      bool carried = false;
      WalkEmfPlusRecords(r, [&](const PlusRecord& p) {
        carried = true;
        plus_player.Play(p);
      });
      if (carried || !plus_player.HandsToGdi()) return;
    }
    try {
      Record rec(r.bytes, r.size);
      Play(r.type, rec, dc);
    } catch (const base::Error&) {
      // A record whose data does not fit is skipped.
    }
  });
}

}  // namespace metafile
