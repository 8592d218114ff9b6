// The metafile player against reference renderings of the sample corpus.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QSet>
#include <QTest>
#include <cstring>
#include <limits>
#include <fstream>
#include <functional>
#include <iterator>

#include "base/errors.h"
#include "imaging/codecs/metafile_reader.h"
#include "imaging/picture_files.h"
#include "metafile/metafile_drawing.h"
#include "peak_memory.h"
#include "imaging/render.h"
#include "app/metafile_fixtures.h"

namespace {

constexpr std::uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kNullPen = 0x80000008;

// As Emf, with the frame starting `frame_origin` (0.01 mm) from the device's
// origin and the header's micrometre size of the device given apart.
imaging::Metafile EmfWithMicrometres(std::int32_t frame_origin, std::int32_t micrometres,
                                     const std::function<void(RecordWriter&)>& body) {
  RecordWriter w;
  w.Record(1, {0, 0, 0, 0,  // bounds: not used for placing
               frame_origin, frame_origin, frame_origin + 2540, frame_origin + 2540,
               0x464D4520, 0x10000, 0, 0, 0x00000010, 0, 0, 0,
               960, 960, 254, 254,
               0, 0, 0,                        // pixel format, OpenGL
               micrometres, micrometres});
  body(w);
  w.Record(14, {0, 16, 20});
  const auto size = static_cast<std::uint32_t>(w.bytes.size());
  std::memcpy(w.bytes.data() + 48, &size, 4);
  return Read(w.bytes);
}

void SolidBrush(RecordWriter& w, std::int32_t index, std::uint32_t colour) {
  w.Record(39, {index, 0, static_cast<std::int32_t>(colour), 0});  // EMR_CREATEBRUSHINDIRECT
}
void Select(RecordWriter& w, std::uint32_t index) { w.Record(37, {static_cast<std::int32_t>(index)}); }
// Shapes after this are filled with `colour` and have no outline.
void FillWithoutPen(RecordWriter& w, std::uint32_t colour) {
  SolidBrush(w, 1, colour);
  Select(w, 1);
  Select(w, kNullPen);
}


// A record whose fields went into `record` after a placeholder size: its
// size set, appended to `w`.
void AppendRecord(RecordWriter& w, RecordWriter& record) {
  const auto size = static_cast<std::uint32_t>(record.bytes.size());
  std::memcpy(record.bytes.data() + 4, &size, 4);
  w.bytes.insert(w.bytes.end(), record.bytes.begin(), record.bytes.end());
}

// EMR_EXTCREATEFONTINDIRECTW into slot 1, a 48-pixel font of `face` and
// `charset`, selected.
void EmfFont(RecordWriter& w, const std::u16string& face, std::uint8_t charset) {
  RecordWriter font;
  font.Record(82, {1, -48, 0, 0, 0, 400, static_cast<std::int32_t>(std::uint32_t{charset} << 24), 0});
  for (char16_t c : face) font.U16(c);
  for (size_t i = face.size(); i < 32 + 64 + 32 + 80; ++i) font.U16(0);  // rest of the face, full name, style, script
  AppendRecord(w, font);
  Select(w, 1);
}

// Text drawn by EMR_EXTTEXTOUTW at (10, 20) in a 48-pixel font of `face` and
// `charset`, on the 96 x 96 EMF.
QImage EmfWideText(const std::u16string& face, std::uint8_t charset, const std::u16string& text) {
  return metafile::DrawMetafile(Emf([&](RecordWriter& w) {
    EmfFont(w, face, charset);
    // EMR_EXTTEXTOUTW: bounds, mode, scales, reference, count, string at 76, no options, rect or dx
    RecordWriter text_out;
    text_out.Record(84, {0, 0, 0, 0, 1, 0x3F800000, 0x3F800000, 10, 20, static_cast<std::int32_t>(text.size()), 76, 0,
                         0, 0, 0, 0, 0});
    for (char16_t c : text) text_out.U16(c);
    if (text.size() % 2 != 0) text_out.U16(0);
    AppendRecord(w, text_out);
  }), 96, 96);
}

// A 96 x 96 placeable WMF (96 units per inch) with the given records.
imaging::Metafile Wmf(const std::function<void(RecordWriter&)>& body) {
  RecordWriter records;
  body(records);
  records.U32(3);
  records.U16(0);  // META_EOF
  RecordWriter w;
  w.U32(0x9AC6CDD7);
  w.U16(0);
  for (std::uint32_t v : {0u, 0u, 96u, 96u, 96u}) w.U16(v);  // box, units per inch
  w.U32(0);
  std::uint16_t checksum = 0;
  for (size_t i = 0; i < 20; i += 2) checksum ^= static_cast<std::uint16_t>(w.bytes[i] | (w.bytes[i + 1] << 8));
  w.U16(checksum);
  w.U16(1);
  w.U16(9);
  w.U16(0x0300);
  w.U32(static_cast<std::uint32_t>((18 + records.bytes.size()) / 2));
  w.U16(4);  // objects
  w.U32(16);
  w.U16(0);
  w.bytes.insert(w.bytes.end(), records.bytes.begin(), records.bytes.end());
  return Read(w.bytes);
}

// A WMF record of 16-bit words.
void WmfWords(RecordWriter& w, std::uint16_t function, std::initializer_list<std::uint16_t> words) {
  w.U32(static_cast<std::uint32_t>(3 + words.size()));
  w.U16(function);
  for (std::uint16_t v : words) w.U16(v);
}

// META_CREATEFONTINDIRECT: a font `height` pixels high (as a character
// height), normal weight, in `charset`, with face `face`.
void WmfFont(RecordWriter& w, std::uint16_t height, std::uint8_t charset, const std::string& face) {
  RecordWriter f;
  for (std::uint32_t v : {0x10000u - height, 0u, 0u, 0u, 400u}) f.U16(v);
  for (std::uint8_t b : {std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}, charset}) f.bytes.push_back(b);
  f.U32(0);  // precisions, quality, pitch
  for (size_t i = 0; i < 32; ++i) f.bytes.push_back(i < face.size() ? static_cast<std::uint8_t>(face[i]) : 0);
  w.U32(static_cast<std::uint32_t>(3 + f.bytes.size() / 2));
  w.U16(0x02FB);
  w.bytes.insert(w.bytes.end(), f.bytes.begin(), f.bytes.end());
}

QString Where(QPoint p, const QImage& drawn) {
  return QString("pixel (%1, %2) is #%3").arg(p.x()).arg(p.y()).arg(drawn.pixel(p) & 0xFFFFFF, 6, 16, QChar('0'));
}

void WmfBrush(RecordWriter& w, std::uint32_t colour) {
  w.U32(7);
  w.U16(0x02FC);  // META_CREATEBRUSHINDIRECT
  w.U16(0);
  w.U32(colour);
  w.U16(0);
}
void WmfIndexRecord(RecordWriter& w, std::uint16_t function, std::uint16_t index) {
  w.U32(4);
  w.U16(function);
  w.U16(index);
}

}  // namespace

Q_DECLARE_METATYPE(imaging::Metafile)

class TestMetafile : public QObject {
  Q_OBJECT

 private slots:
  void matchesReference_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("gdiLimit");
    QTest::addColumn<double>("otherLimit");
    // gdiLimit is against the platform's own player, otherLimit against another
    // renderer. Limits sit a quarter above what the player scores today; a lost
    // shape or a wrong mapping goes well past them. The platform's drawings
    // differ in glyph shapes and draw a 1-pixel font as a 9 x 4 block
    // (emfplus-tiny, 3 without that text). The other renderer anti-aliases,
    // draws EMF+ records where we draw their GDI twins (emfplus-clip), draws
    // hairlines thinner than one pixel (ant, linesfill), shows hatched and
    // bitmap brushes as solid black (fulltest) and blurs bitmaps it shrinks
    // (stretchdib, textbitmap).
    QTest::newRow("chart-bitmap") << "emf-chart-bitmap-test-011.emf" << 2.1 << 2.2;
    QTest::newRow("chart") << "emf-chart-test-119.emf" << 2.4 << 1.8;
    QTest::newRow("emfplus-bitmaps") << "emf-emfplus-bitmaps-test-160.emf" << 2.8 << 2.1;
    QTest::newRow("emfplus-clip") << "emf-emfplus-clip-test-179.emf" << 3.3 << 16.2;
    QTest::newRow("emfplus-dual") << "emf-emfplus-dual-test-000.emf" << 2.1 << 4.6;
    QTest::newRow("emfplus-tiny") << "emf-emfplus-tiny-test-182.emf" << 16.2 << 30.7;
    QTest::newRow("geopen-152") << "emf-geopen-test-152.emf" << 1.3 << 2.2;
    QTest::newRow("geopen-154") << "emf-geopen-test-154.emf" << 5.1 << 5.3;
    QTest::newRow("linesfill") << "emf-linesfill-test-007.emf" << 4.2 << 27.8;
    QTest::newRow("pillow") << "emf-pillow-drawing.emf" << 3.1 << 3.0;
    QTest::newRow("printerref") << "emf-printerref-EA-test-file-101.emf" << 1.7 << 6.0;
    QTest::newRow("rtfjs-1") << "emf-rtfjs-image-1.emf" << 2.1 << 7.2;
    QTest::newRow("rtfjs-8") << "emf-rtfjs-image-8.emf" << 2.1 << 5.0;
    QTest::newRow("strokepath") << "emf-strokepath-test-186.emf" << 2.7 << 4.8;
    QTest::newRow("xform-023") << "emf-xform-test-023.emf" << 1.8 << 2.2;
    QTest::newRow("xform-124") << "emf-xform-test-124.emf" << 1.0 << 1.0;
    QTest::newRow("oversize") << "emf-oversize-test-166.emf" << 1.3 << 2.4;
    QTest::newRow("libuemf") << "emf-libuemf-ref.emf" << 2.7 << 18.2;
    QTest::newRow("broken-handles") << "emf-broken-handles-bad_corrupted_2014-12-13-105759.emf" << 2.9 << 6.5;
    QTest::newRow("van") << "wmf-libwmf-2doorvan.wmf" << 8.1 << 14.3;
    QTest::newRow("ant") << "wmf-libwmf-ant.wmf" << 1.9 << 14.3;
    QTest::newRow("arrow") << "wmf-libwmf-arrow01.wmf" << 2.3 << 2.0;
    QTest::newRow("sample") << "wmf-libwmf-sample.wmf" << 1.6 << 3.0;
    QTest::newRow("formula") << "wmf-libwmf-formula1.wmf" << 6.3 << 9.6;
    QTest::newRow("fulltest") << "wmf-libwmf-fulltest.wmf" << 7.0 << 15.5;
    QTest::newRow("pillow-wmf") << "wmf-pillow-drawing.wmf" << 1.1 << 1.5;
    QTest::newRow("stretchdib") << "wmf-stretchdib-rtfjs-bm0.wmf" << 7.0 << 27.7;
    QTest::newRow("textbitmap") << "wmf-textbitmap-rtfjs-bm2.wmf" << 4.8 << 15.5;
    QTest::newRow("embedded-emf") << "wmf-embedded-emf-rtfjs.wmf" << 0.5 << 12.5;
    QTest::newRow("car") << "wmf-oversize-rtfjs-car-1.wmf" << 1.2 << 1.0;
    QTest::newRow("libuemf-wmf") << "wmf-libuemf-ref.wmf" << 5.0 << 13.5;
  }
  void matchesReference() {
    QFETCH(QString, name);
    QFETCH(double, gdiLimit);
    QFETCH(double, otherLimit);
    const imaging::Metafile m = Load(name);
    const QImage drawn = metafile::DrawMetafile(m, m.width, m.height);
    const QImage gdi(Data("metafiles/reference-gdi/" + name + ".png"));
    const QImage other(Data("metafiles/reference/" + name + ".png"));
    QVERIFY(!gdi.isNull() && !other.isNull());
    QCOMPARE(drawn.size(), gdi.size());
    QCOMPARE(drawn.size(), other.size());
    const double gdiDifference = Difference(drawn, gdi);
    const double otherDifference = Difference(drawn, other);
    qInfo("%s: %.2f gdi, %.2f other", qPrintable(name), gdiDifference, otherDifference);
    QVERIFY2(gdiDifference <= gdiLimit, qPrintable(QString::number(gdiDifference)));
    QVERIFY2(otherDifference <= otherLimit, qPrintable(QString::number(otherDifference)));
  }

  void emfRecordsDrawWhereTheyShould() {
    // A red rectangle without a pen; the rest stays white.
    QImage drawn = metafile::DrawMetafile(Emf([](RecordWriter& w) {
      FillWithoutPen(w, kRed);
      w.Record(43, {10, 10, 50, 30});  // EMR_RECTANGLE
    }), 96, 96);
    QCOMPARE(drawn.pixel(20, 20), qRgb(255, 0, 0));
    QCOMPARE(drawn.pixel(60, 20), qRgb(255, 255, 255));
    QCOMPARE(drawn.pixel(5, 5), qRgb(255, 255, 255));

    // A clip rectangle keeps the fill left of x = 30.
    drawn = metafile::DrawMetafile(Emf([](RecordWriter& w) {
      FillWithoutPen(w, kRed);
      w.Record(30, {0, 0, 30, 96});  // EMR_INTERSECTCLIPRECT
      w.Record(43, {10, 10, 50, 30});
    }), 96, 96);
    QCOMPARE(drawn.pixel(20, 20), qRgb(255, 0, 0));
    QCOMPARE(drawn.pixel(40, 20), qRgb(255, 255, 255));

    // A restored state brings back the brush that was selected when it was saved.
    drawn = metafile::DrawMetafile(Emf([](RecordWriter& w) {
      SolidBrush(w, 1, kRed);
      SolidBrush(w, 2, kBlue);
      Select(w, 1);
      Select(w, kNullPen);
      w.Record(33, {});    // EMR_SAVEDC
      Select(w, 2);
      w.Record(34, {-1});  // EMR_RESTOREDC
      w.Record(43, {10, 10, 50, 30});
    }), 96, 96);
    QCOMPARE(drawn.pixel(20, 20), qRgb(255, 0, 0));

    // An anisotropic mapping with the y axis up: logical y 10..30 of a 100-high
    // window lands at picture rows 67..86.
    drawn = metafile::DrawMetafile(Emf([](RecordWriter& w) {
      w.Record(17, {8});          // EMR_SETMAPMODE MM_ANISOTROPIC
      w.Record(10, {0, 100});     // window origin
      w.Record(9, {100, -100});   // window extent
      w.Record(11, {96, 96});     // viewport extent
      FillWithoutPen(w, kBlue);
      w.Record(43, {10, 10, 50, 30});
    }), 96, 96);
    QCOMPARE(drawn.pixel(20, 76), qRgb(0, 0, 255));
    QCOMPARE(drawn.pixel(20, 20), qRgb(255, 255, 255));
  }


  // Where strokes and fills land, pixel by pixel, as the platform's player puts
  // them (probes read off its drawings of the same records).
  void pixelRules_data() {
    QTest::addColumn<imaging::Metafile>("metafile");
    QTest::addColumn<QList<QPoint>>("black");
    QTest::addColumn<QList<QPoint>>("red");
    QTest::addColumn<QList<QPoint>>("white");
    const auto red_brush = [](RecordWriter& w) {
      SolidBrush(w, 1, kRed);
      Select(w, 1);
    };
    QTest::newRow("outlined rectangle: edges on the coordinates, both ends in")
        << Emf([&](RecordWriter& w) {
             red_brush(w);
             w.Record(43, {10, 10, 30, 20});
           })
        << QList<QPoint>{{10, 15}, {30, 15}, {20, 10}, {20, 20}} << QList<QPoint>{{11, 11}, {29, 19}}
        << QList<QPoint>{{9, 15}, {31, 15}, {20, 9}, {20, 21}};
    QTest::newRow("rectangle without pen: right and bottom edge out")
        << Emf([&](RecordWriter& w) {
             FillWithoutPen(w, kRed);
             w.Record(43, {40, 10, 60, 20});
           })
        << QList<QPoint>{} << QList<QPoint>{{40, 10}, {59, 19}} << QList<QPoint>{{60, 15}, {50, 20}, {39, 15}};
    QTest::newRow("ellipse: inside its box but the last column and row")
        << Emf([&](RecordWriter& w) {
             red_brush(w);
             w.Record(42, {10, 30, 30, 50});
           })
        << QList<QPoint>{{10, 40}, {29, 40}, {20, 30}, {20, 49}} << QList<QPoint>{{20, 40}}
        << QList<QPoint>{{9, 40}, {30, 40}, {20, 29}, {20, 50}};
    QTest::newRow("line: one pixel, no anti-aliasing, last pixel left out")
        << Emf([](RecordWriter& w) {
             w.Record(27, {70, 30});  // EMR_MOVETOEX
             w.Record(54, {70, 45});  // EMR_LINETO
             w.Record(27, {40, 30});
             w.Record(54, {60, 45});
           })
        << QList<QPoint>{{70, 30}, {70, 44}, {40, 30}, {59, 44}} << QList<QPoint>{}
        << QList<QPoint>{{70, 45}, {69, 40}, {71, 40}, {70, 29}, {60, 45}};
    // A window of 600 units shows a pen 8 units wide as 1.28 pixels; the
    // width is fixed when the pen is selected, from the device pixels of the
    // logical origin and of x = 8: with the origin at -8 they are 1 and 3.
    QTest::newRow("pen width in whole pixels, fixed when selected")
        << Wmf([](RecordWriter& w) {
             WmfWords(w, 0x0103, {8});            // META_SETMAPMODE MM_ANISOTROPIC
             WmfWords(w, 0x020C, {600, 600});     // META_SETWINDOWEXT
             WmfWords(w, 0x020B, {0xFFF8, 0xFFF8});  // META_SETWINDOWORG -8, -8
             WmfWords(w, 0x02FA, {0, 8, 8, 0, 0});   // META_CREATEPENINDIRECT black, 8 wide
             WmfIndexRecord(w, 0x012D, 0);        // META_SELECTOBJECT
             WmfWords(w, 0x0214, {100, 100});     // META_MOVETO
             WmfWords(w, 0x0213, {100, 500});     // META_LINETO
             WmfWords(w, 0x020B, {0, 0});
             WmfWords(w, 0x0214, {300, 100});
             WmfWords(w, 0x0213, {300, 500});
           })
        << QList<QPoint>{{40, 16}, {40, 17}, {40, 47}, {40, 48}} << QList<QPoint>{}
        << QList<QPoint>{{40, 15}, {40, 18}, {40, 46}, {40, 49}};
    // The frame is placed with the reference device's millimetres; the finer
    // micrometre field here is garbage and would move the rectangle 50 pixels.
    QTest::newRow("frame placed by the millimetre size")
        << EmfWithMicrometres(2540, 500000, [&](RecordWriter& w) {
             FillWithoutPen(w, kRed);
             w.Record(43, {106, 106, 126, 116});
           })
        << QList<QPoint>{} << QList<QPoint>{{10, 10}, {29, 19}} << QList<QPoint>{{9, 10}, {30, 19}, {10, 9}};
  }
  void pixelRules() {
    QFETCH(imaging::Metafile, metafile);
    QFETCH(QList<QPoint>, black);
    QFETCH(QList<QPoint>, red);
    QFETCH(QList<QPoint>, white);
    const QImage drawn = metafile::DrawMetafile(metafile, 96, 96);
    for (const QPoint& p : black) QVERIFY2(drawn.pixel(p) == qRgb(0, 0, 0), qPrintable(Where(p, drawn)));
    for (const QPoint& p : red) QVERIFY2(drawn.pixel(p) == qRgb(255, 0, 0), qPrintable(Where(p, drawn)));
    for (const QPoint& p : white) QVERIFY2(drawn.pixel(p) == qRgb(255, 255, 255), qPrintable(Where(p, drawn)));
  }

  // A red fill over a blue one under each binary raster operation, and the
  // pattern blits over blue: every channel is a bitwise function of pen or
  // pattern (P), destination (D) and, for blits, source.
  void rasterOperations_data() {
    QTest::addColumn<int>("rop2");
    QTest::addColumn<std::uint32_t>("patblt");
    QTest::addColumn<QRgb>("expected");
    const QRgb kP = qRgb(255, 0, 0), kD = qRgb(0, 0, 255);
    const auto rgb = [](QRgb v) { return qRgb(qRed(v), qGreen(v), qBlue(v)); };
    const struct { const char* name; int rop2; QRgb value; } binary[] = {
        {"R2_BLACK", 1, 0}, {"R2_NOTMERGEPEN", 2, ~(kP | kD)}, {"R2_MASKNOTPEN", 3, ~kP & kD},
        {"R2_NOTCOPYPEN", 4, ~kP}, {"R2_MASKPENNOT", 5, kP & ~kD}, {"R2_NOT", 6, ~kD},
        {"R2_XORPEN", 7, kP ^ kD}, {"R2_NOTMASKPEN", 8, ~(kP & kD)}, {"R2_MASKPEN", 9, kP & kD},
        {"R2_NOTXORPEN", 10, ~(kP ^ kD)}, {"R2_NOP", 11, kD}, {"R2_MERGENOTPEN", 12, ~kP | kD},
        {"R2_COPYPEN", 13, kP}, {"R2_MERGEPENNOT", 14, kP | ~kD}, {"R2_MERGEPEN", 15, kP | kD},
        {"R2_WHITE", 16, 0xFFFFFF},
    };
    for (const auto& b : binary) QTest::newRow(b.name) << b.rop2 << 0u << rgb(b.value);
    const struct { const char* name; std::uint32_t rop; QRgb value; } blits[] = {
        {"PATCOPY", 0x00F00021, kP}, {"PATINVERT", 0x005A0049, kP ^ kD}, {"DSTINVERT", 0x00550009, ~kD},
        {"BLACKNESS", 0x00000042, 0}, {"WHITENESS", 0x00FF0062, 0xFFFFFF},
    };
    for (const auto& b : blits) QTest::newRow(b.name) << 13 << b.rop << rgb(b.value);
  }
  void rasterOperations() {
    QFETCH(int, rop2);
    QFETCH(std::uint32_t, patblt);
    QFETCH(QRgb, expected);
    const QImage drawn = metafile::DrawMetafile(Emf([&](RecordWriter& w) {
      FillWithoutPen(w, kBlue);
      w.Record(43, {0, 0, 96, 96});
      SolidBrush(w, 2, kRed);
      Select(w, 2);
      w.Record(20, {rop2});  // EMR_SETROP2
      if (patblt != 0) {
        // EMR_BITBLT without a bitmap: a pattern blit
        w.Record(76, {0, 0, 0, 0, 10, 10, 40, 40, static_cast<std::int32_t>(patblt), 0, 0,
                      0x3F800000, 0, 0, 0x3F800000, 0, 0, 0, 0, 0, 0, 0, 0, 0});
      } else {
        w.Record(43, {10, 10, 50, 50});
      }
    }), 96, 96);
    QCOMPARE(drawn.pixel(30, 30), expected);
    QCOMPARE(drawn.pixel(70, 70), qRgb(0, 0, 255));
  }

  // A WMF region's header has 16-bit fields; a region whose scans do not fit
  // its record is skipped and draws nothing.
  void wmfRegionRecords_data() {
    QTest::addColumn<bool>("whole");
    QTest::newRow("well formed") << true;
    QTest::newRow("scan counts disagree") << false;
  }
  void wmfRegionRecords() {
    QFETCH(bool, whole);
    const QImage drawn = metafile::DrawMetafile(Wmf([&](RecordWriter& w) {
      WmfBrush(w, kRed);  // slot 0
      // META_CREATEREGION: nextInChain, type 6, count, size, 1 scan, maxScan,
      // bounds, then the scan: 2 x values, rows 10..30, columns 10..40.
      WmfWords(w, 0x06FF, {0, 6, 0, 34, 1, 2, 10, 10, 40, 30, 2, 10, 30, 10, 40,
                           static_cast<std::uint16_t>(whole ? 2 : 4)});
      WmfWords(w, 0x0228, {1, 0});  // META_FILLREGION region 1 with brush 0
    }), 96, 96);
    QCOMPARE(drawn.pixel(20, 20), whole ? qRgb(255, 0, 0) : qRgb(255, 255, 255));
    QCOMPARE(drawn.pixel(5, 5), qRgb(255, 255, 255));
    QCOMPARE(drawn.pixel(50, 20), qRgb(255, 255, 255));
  }

  // The text decoding follows the device context's font: the face "Symbol"
  // draws its own characters whatever character set the file names, and a
  // restored state brings back the font it saved, in both formats.
  void textFollowsTheSelectedFont() {
    const auto wmf_text = [](std::uint8_t charset, const char* face, bool saved_state) {
      return metafile::DrawMetafile(Wmf([&](RecordWriter& w) {
        const auto font = [&](std::uint8_t set, const char* name) { WmfFont(w, 48, set, name); };
        if (saved_state) {
          font(0, "Arial");
          WmfIndexRecord(w, 0x012D, 0);
          w.U32(3);
          w.U16(0x001E);  // META_SAVEDC
          font(charset, face);
          WmfIndexRecord(w, 0x012D, 1);
          WmfWords(w, 0x0127, {0xFFFF});  // META_RESTOREDC -1
        } else {
          font(charset, face);
          WmfIndexRecord(w, 0x012D, 0);
        }
        WmfWords(w, 0x0521, {2, 0x6261, 20, 10});  // META_TEXTOUT "ab" at (10, 20)
      }), 96, 96);
    };
    const QImage symbol = wmf_text(2, "Symbol", false);
    const QImage latin = wmf_text(0, "Arial", false);
    QVERIFY(symbol != latin);
    QCOMPARE(wmf_text(0, "Symbol", false), symbol);
    QCOMPARE(wmf_text(2, "Symbol", true), latin);

    // EMR_EXTTEXTOUTA decodes with the selected font's character set: 0xE0 is
    // "а" in Cyrillic and "à" in Western text.
    const auto emf_text = [](std::uint8_t charset) {
      return metafile::DrawMetafile(Emf([&](RecordWriter& w) {
        EmfFont(w, u"Arial", charset);
        // EMR_EXTTEXTOUTA: bounds, mode, scales, reference (10, 20), 1 char at 76, no options, no rect, no dx
        w.Record(83, {0, 0, 0, 0, 1, 0x3F800000, 0x3F800000, 10, 20, 1, 76, 0, 0, 0, 0, 0, 0, 0xE0});
      }), 96, 96);
    };
    QVERIFY(emf_text(204) != emf_text(0));
  }

  // Symbol faces draw what their codes stand for in Unicode, in a font that
  // has those characters, whether the text carries the codes as bytes, in the
  // private area (wide text) or names the ANSI character set.
  void symbolFacesDrawTheirUnicodeEquivalents_data() {
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("charset");
    QTest::addColumn<QString>("codes");
    QTest::addColumn<QString>("unicode");
    const auto add = [](const char* row, const char* face, int charset, char16_t code, char32_t equivalent) {
      QTest::newRow(row) << QString::fromLatin1(face) << charset << QString(QChar(code))
                         << QString::fromUcs4(&equivalent, 1);
    };
    add("Wingdings smiling face", "Wingdings", 2, 0x4A, 0x263A);
    add("Wingdings check mark", "Wingdings", 2, 0xFC, 0x2713);
    add("Wingdings in the private area", "Wingdings", 2, 0xF04A, 0x263A);
    add("Wingdings, ANSI character set", "wingdings", 0, 0x4A, 0x263A);
    add("Wingdings envelope (beyond the BMP)", "Wingdings", 2, 0x2A, 0x1F582);
    add("Wingdings 2 ballot box with check", "Wingdings 2", 2, 0x52, 0x2611);
    add("Wingdings 2 circled one", "Wingdings 2", 2, 0x6A, 0x2460);
    add("Wingdings 3 up triangle", "Wingdings 3", 2, 0x70, 0x25B2);
    add("Wingdings 3 leftwards arrow", "Wingdings 3", 2, 0x21, 0x2B60);
    add("Webdings heavy check mark", "Webdings", 2, 0x61, 0x2714);
    add("Webdings globe", "Webdings", 2, 0xFC, 0x1F30D);
    add("Marlett close", "Marlett", 2, 0x72, 0x1F5D9);
    add("Marlett minimize", "Marlett", 2, 0x30, 0x1F5D5);
    add("Symbol alpha", "Symbol", 2, 0x61, 0x03B1);
  }
  void symbolFacesDrawTheirUnicodeEquivalents() {
    QFETCH(QString, face);
    QFETCH(int, charset);
    QFETCH(QString, codes);
    QFETCH(QString, unicode);
    const QImage drawn = EmfWideText(face.toStdU16String(), static_cast<std::uint8_t>(charset), codes.toStdU16String());
    const QImage plain = EmfWideText(u"Arial", 0, codes.toStdU16String());
    QVERIFY(drawn != plain);
    if (face == "Symbol") return;  // drawn by its own encoding, not by equivalents
    QCOMPARE(drawn, EmfWideText(u"Symbola", 0, unicode.toStdU16String()));
  }

  // A code with no Unicode equivalent shows the missing-glyph box, the same
  // for every such code.
  void symbolCodesWithoutEquivalentShowABox() {
    const QImage wingdings_logo = EmfWideText(u"Wingdings", 2, u"\u00FF");
    const QImage webdings_gap = EmfWideText(u"Webdings", 2, u"\u007F");
    QCOMPARE(wingdings_logo, webdings_gap);
    QVERIFY(wingdings_logo != EmfWideText(u"Wingdings", 2, u" "));
  }

  // An extended pen with a hatched brush paints its lines with the hatch, over
  // the background colour when the background mode is opaque (pixels as the
  // platform's player draws them).
  void hatchedPenPaintsItsHatch() {
    const QImage drawn = metafile::DrawMetafile(Emf([](RecordWriter& w) {
      // EMR_EXTCREATEPEN: geometric, flat ends, 12 wide, BS_HATCHED red HS_CROSS
      w.Record(95, {1, 0, 0, 0, 0, 0x10200, 12, 2, static_cast<std::int32_t>(kRed), 4, 0});
      Select(w, 1);
      w.Record(25, {static_cast<std::int32_t>(kBlue)});  // EMR_SETBKCOLOR
      w.Record(18, {2});                                  // EMR_SETBKMODE OPAQUE
      w.Record(27, {10, 20});
      w.Record(54, {80, 20});
      w.Record(18, {1});                                  // TRANSPARENT
      w.Record(27, {10, 50});
      w.Record(54, {80, 50});
    }), 96, 96);
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255);
    const struct { int x, y; QRgb color; } probes[] = {
        {12, 14, red}, {11, 14, blue}, {13, 25, blue}, {30, 19, red}, {12, 26, white},
        {12, 44, red}, {11, 44, white}, {30, 51, red}, {13, 55, white},
    };
    for (const auto& p : probes) QVERIFY2(drawn.pixel(p.x, p.y) == p.color, qPrintable(Where({p.x, p.y}, drawn)));
  }

  // Equation editors build tall brackets from the Symbol font's pieces, one
  // font height apart; they join into one stroke, row after row.
  void symbolBracketPiecesJoin() {
    const QImage drawn = metafile::DrawMetafile(Wmf([](RecordWriter& w) {
      WmfFont(w, 24, 2, "Symbol");
      WmfIndexRecord(w, 0x012D, 0);
      WmfWords(w, 0x012E, {24});  // META_SETTEXTALIGN TA_BASELINE
      const std::uint16_t pieces[] = {0xE6, 0xE7, 0xE8};  // left parenthesis: top, extension, bottom
      for (int i = 0; i < 3; ++i)
        WmfWords(w, 0x0521, {1, pieces[i], static_cast<std::uint16_t>(30 + 24 * i), 20});  // META_TEXTOUT
    }), 96, 96);
    int first = -1, last = -1;
    for (int y = 0; y < 96; ++y) {
      bool ink = false;
      for (int x = 10; x < 45 && !ink; ++x) ink = qGray(drawn.pixel(x, y)) < 160;
      if (ink && first < 0) first = y;
      if (ink) last = y;
      if (!ink && first >= 0 && last == y - 1) {
        // a gap ends the stroke: it must be the bottom of the last piece
        for (int below = y; below < 96; ++below)
          for (int x = 10; x < 45; ++x) QVERIFY2(qGray(drawn.pixel(x, below)) >= 160, qPrintable(Where({x, below}, drawn)));
        break;
      }
    }
    QVERIFY(first >= 0);
    QVERIFY2(last - first >= 60, qPrintable(QString("stroke from row %1 to %2").arg(first).arg(last)));
  }

  // META_CREATEPATTERNBRUSH carries a device-dependent bitmap: one bit a pixel
  // in the DC's text (0) and background (1) colours, rows top-down, a whole
  // number of 16-bit words each; 24 bits as B, G, R.
  void wmfDeviceDependentPatternBrushes() {
    const auto pattern_brush = [](RecordWriter& w, std::uint16_t width, std::uint16_t bits_and_planes,
                                  std::uint16_t width_bytes, const std::vector<std::uint16_t>& rows) {
      std::vector<std::uint16_t> words = {0, width, static_cast<std::uint16_t>(rows.size() * 2 / width_bytes),
                                          width_bytes, bits_and_planes, 0, 0};
      words.resize(words.size() + 9, 0);  // 18 reserved bytes
      words.insert(words.end(), rows.begin(), rows.end());
      w.U32(static_cast<std::uint32_t>(3 + words.size()));
      w.U16(0x01F9);
      for (std::uint16_t v : words) w.U16(v);
    };
    const QImage drawn = metafile::DrawMetafile(Wmf([&](RecordWriter& w) {
      WmfWords(w, 0x0209, {0x00FF, 0x0000});  // META_SETTEXTCOLOR red
      WmfWords(w, 0x0201, {0x0000, 0x00FF});  // META_SETBKCOLOR blue
      // An 8 x 8 one-bit pattern of stripes two pixels wide, painted over
      // (10, 10)-(42, 42) by META_PATBLT PATCOPY.
      pattern_brush(w, 8, 0x0101, 2, std::vector<std::uint16_t>(8, 0x00CC));
      WmfWords(w, 0x012D, {0});                               // META_SELECTOBJECT
      WmfWords(w, 0x061D, {0x0021, 0x00F0, 32, 32, 10, 10});  // META_PATBLT
      // A 2 x 1 24-bit pattern, green then white, over (50, 50)-(82, 82).
      pattern_brush(w, 2, 0x1801, 6, {0xFF00, 0xFF00, 0xFFFF});
      WmfWords(w, 0x012D, {1});
      WmfWords(w, 0x061D, {0x0021, 0x00F0, 32, 32, 50, 50});
    }), 96, 96);
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255);
    QSet<QRgb> stripes, checks;
    for (int x = 10; x < 42; ++x) stripes.insert(drawn.pixel(x, 20));
    QCOMPARE(stripes, (QSet<QRgb>{red, blue}));
    QCOMPARE(drawn.pixel(20, 20), drawn.pixel(20, 30));  // stripes run down the rows
    for (int x = 50; x < 82; ++x) checks.insert(drawn.pixel(x, 60));
    QCOMPARE(checks, (QSet<QRgb>{qRgb(0, 255, 0), qRgb(255, 255, 255)}));
  }

  // META_BITBLT and META_STRETCHBLT carry a Bitmap16 straight after their
  // fields: one bit a pixel in the DC's text (0) and background (1) colours,
  // 16 bits as 5-5-5, 24 bits as B, G, R; rows top-down, so the source's y
  // counts from the top.
  void wmfDeviceDependentBlits() {
    const QImage drawn = metafile::DrawMetafile(Wmf([&](RecordWriter& w) {
      WmfWords(w, 0x0209, {0x00FF, 0x0000});  // META_SETTEXTCOLOR red
      WmfWords(w, 0x0201, {0x0000, 0x00FF});  // META_SETBKCOLOR blue
      // META_BITBLT SRCCOPY of 8 x 2 pixels from (2, 1) of a 16 x 4 one-bit
      // bitmap to (10, 10); row 1 holds stripes two pixels wide, the others 0.
      WmfWords(w, 0x0922, {0x0020, 0x00CC, 1, 2, 2, 8, 10, 10,  // operation, source, size, destination
                           0, 16, 4, 2, 0x0101, 0x0000, 0xCCCC, 0x0000, 0x0000});
      // META_STRETCHBLT of a 2 x 1 24-bit bitmap, green then white, over 32 x 16 at (50, 50).
      WmfWords(w, 0x0B23, {0x0020, 0x00CC, 1, 2, 0, 0, 16, 32, 50, 50,  // operation, source, destination
                           0, 2, 1, 6, 0x1801, 0xFF00, 0xFF00, 0xFFFF});
      // A 16-bit pixel (5 bits each of R, G, B): pure green over 8 x 8 at (50, 10).
      WmfWords(w, 0x0B23, {0x0020, 0x00CC, 1, 1, 0, 0, 8, 8, 10, 50, 0, 1, 1, 2, 0x1001, 0x03E0});
    }), 96, 96);
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), green = qRgb(0, 255, 0), white = qRgb(255, 255, 255);
    const struct { int x, y; QRgb color; } probes[] = {
        {10, 10, red}, {12, 10, blue}, {14, 10, red}, {17, 10, blue}, {13, 11, red}, {17, 11, red}, {18, 10, white},
        {10, 12, white}, {52, 52, green}, {65, 65, green}, {66, 52, white}, {81, 65, white}, {82, 60, white},
        {60, 66, white}, {50, 10, green}, {57, 17, green}, {58, 17, white},
    };
    for (const auto& p : probes) QVERIFY2(drawn.pixel(p.x, p.y) == p.color, qPrintable(Where({p.x, p.y}, drawn)));
  }

  void wmfObjectsTakeTheLowestFreeSlot() {
    const QImage drawn = metafile::DrawMetafile(Wmf([](RecordWriter& w) {
      WmfBrush(w, kRed);                     // slot 0
      WmfBrush(w, kBlue);                    // slot 1
      WmfIndexRecord(w, 0x01F0, 0);          // META_DELETEOBJECT 0
      WmfBrush(w, 0x00FF00);                 // green, into slot 0 again
      w.U32(8);
      w.U16(0x02FA);                         // META_CREATEPENINDIRECT: a null pen, slot 2
      w.U16(5);
      w.U16(0);
      w.U16(0);
      w.U32(0);
      WmfIndexRecord(w, 0x012D, 0);          // META_SELECTOBJECT
      WmfIndexRecord(w, 0x012D, 2);
      w.U32(7);
      w.U16(0x041B);                         // META_RECTANGLE: bottom, right, top, left
      for (std::uint32_t v : {30u, 50u, 10u, 10u}) w.U16(v);
    }), 96, 96);
    QCOMPARE(drawn.pixel(20, 20), qRgb(0, 255, 0));
    QCOMPARE(drawn.pixel(70, 70), qRgb(255, 255, 255));
  }

  void damagedRecordsAreSkippedAlone() {
    // A polygon claiming a million points in a short record draws nothing, and
    // the rectangle after it still draws.
    const QImage drawn = metafile::DrawMetafile(Emf([](RecordWriter& w) {
      FillWithoutPen(w, kRed);
      w.Record(86, {0, 0, 10, 10, 1000000, 0});  // EMR_POLYGON16 with too few points
      w.Record(43, {10, 10, 50, 30});
    }), 96, 96);
    QCOMPARE(drawn.pixel(20, 20), qRgb(255, 0, 0));
  }

  // Numbers a painting library cannot take (NaN, infinity, 1e38) never reach it:
  // the record holding them is skipped and what follows draws as without it.
  void hostileNumbersAreSkipped_data() {
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("consumer");
    const struct {
      const char* name;
      float value;
    } values[] = {{"NaN", std::numeric_limits<float>::quiet_NaN()},
                  {"infinity", std::numeric_limits<float>::infinity()},
                  {"1e38", 1e38f}};
    const char* consumers[] = {"set, exclude clip", "modify, intersect clip", "set, clip path", "modify, draw"};
    for (const auto& v : values)
      for (int c = 0; c < 4; ++c) QTest::newRow((std::string(v.name) + ": " + consumers[c]).c_str()) << v.value << c;
  }
  void hostileNumbersAreSkipped() {
    QFETCH(float, value);
    QFETCH(int, consumer);
    const auto f = [](float v) {
      std::int32_t bits;
      std::memcpy(&bits, &v, 4);
      return bits;
    };
    const std::int32_t one = f(1.0f), zero = f(0.0f), bad = f(value);
    const QImage drawn = metafile::DrawMetafile(Emf([&](RecordWriter& w) {
      FillWithoutPen(w, kRed);
      if (consumer == 0 || consumer == 2) {
        w.Record(35, {bad, zero, zero, one, zero, zero});  // EMR_SETWORLDTRANSFORM
      } else {
        w.Record(36, {one, zero, zero, one, bad, bad, 4});  // EMR_MODIFYWORLDTRANSFORM, MWT_SET
        w.Record(36, {bad, zero, zero, bad, zero, zero, 2});  // MWT_LEFTMULTIPLY
      }
      if (consumer == 0) w.Record(29, {40, 0, 96, 96});  // EMR_EXCLUDECLIPRECT
      if (consumer == 1) w.Record(30, {0, 0, 40, 96});   // EMR_INTERSECTCLIPRECT
      if (consumer == 2) {
        w.Record(59, {});                 // EMR_BEGINPATH
        w.Record(43, {0, 0, 60, 96});
        w.Record(60, {});                 // EMR_ENDPATH
        w.Record(67, {5});                // EMR_SELECTCLIPPATH, RGN_COPY
      }
      w.Record(43, {10, 10, 50, 30});
    }), 96, 96);
    // With the transform skipped, the rectangle lands where the identity puts it,
    // clipped by what the clip records ask for.
    QCOMPARE(drawn.pixel(20, 20), qRgb(255, 0, 0));
    QCOMPARE(drawn.pixel(45, 20), consumer == 0 || consumer == 1 ? qRgb(255, 255, 255) : qRgb(255, 0, 0));
    QCOMPARE(drawn.pixel(60, 20), qRgb(255, 255, 255));
  }

  // Clipping stays cheap with many rectangles: each hole is kept up to a limit,
  // after which further holes are skipped rather than slowing every record.
  void manyClipRectanglesStayCheap() {
    const QImage drawn = metafile::DrawMetafile(Wmf([](RecordWriter& w) {
      for (int i = 0; i < 20000; ++i) {
        const int x = (i * 7) % 96, y = (i * 13) % 96;
        w.U32(7);
        w.U16(0x0415);  // META_EXCLUDECLIPRECT: bottom, right, top, left
        for (int v : {y + 1, x + 1, y, x}) w.U16(static_cast<std::uint32_t>(v));
      }
      WmfBrush(w, kRed);
      WmfIndexRecord(w, 0x012D, 0);  // META_SELECTOBJECT
      w.U32(7);
      w.U16(0x041B);  // META_RECTANGLE: bottom, right, top, left
      for (int v : {96, 96, 0, 0}) w.U16(static_cast<std::uint32_t>(v));
    }), 96, 96);
    QCOMPARE(drawn.pixel(0, 0), qRgb(255, 255, 255));  // the first hole
    QCOMPARE(drawn.pixel(7, 13), qRgb(255, 255, 255));  // the second
    int red = 0;
    for (int y = 1; y < 95; ++y)
      for (int x = 1; x < 95; ++x) red += drawn.pixel(x, y) == qRgb(255, 0, 0);
    QVERIFY(red > 0);
  }

  // A bitmap in a record claiming 32768 x 32768 run-length pixels for a 96 x 96
  // picture is skipped before anything is decoded; the next record draws.
  // A blit whose operation reads the destination works on the part of the
  // canvas it covers, not on its whole 20000 x 20000 pixels.
  void blitFarLargerThanTheCanvas() {
    const QImage drawn = metafile::DrawMetafile(Emf([](RecordWriter& w) {
      w.Record(76, {0, 0, 0, 0, -10000, -10000, 20000, 20000, 0x00550009, 0, 0,  // EMR_BITBLT DSTINVERT
                    0x3F800000, 0, 0, 0x3F800000, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    }), 96, 96);
    QCOMPARE(drawn.pixel(0, 0), qRgb(0, 0, 0));
    QCOMPARE(drawn.pixel(95, 95), qRgb(0, 0, 0));
  }

  // Files the fuzzer found costly: blits and a clip path reaching far beyond a
  // small canvas (4 GB and a minute before).
  void farReachingShapesStayCheap_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("blit") << "emf_rop_blit_far_larger_than_canvas.emf";
    QTest::newRow("clip path") << "emf_clip_path_far_taller_than_canvas.emf";
  }
  void farReachingShapesStayCheap() {
    QFETCH(QString, name);
    const imaging::Metafile found = imaging::codecs::ReadMetafile(std::make_shared<const std::vector<std::uint8_t>>(
        ReadBytes(QStringLiteral(POVOROT_TEST_DATA "/../../fuzz/regressions/") + name)));
    QVERIFY(!metafile::DrawMetafile(found, std::min(found.width, 96), std::min(found.height, 96)).isNull());
    QVERIFY(!metafile::DrawMetafile(found, found.width, found.height).isNull());
  }

  void hugeBitmapInARecordIsSkipped() {
    const QImage drawn = metafile::DrawMetafile(Emf([](RecordWriter& w) {
      const std::int32_t header = 80, palette = 8, bits = 2;
      w.U32(81);  // EMR_STRETCHDIBITS
      w.U32(static_cast<std::uint32_t>(header + 40 + palette + bits + 2));
      for (std::int32_t v : {0, 0, 95, 95, 0, 0, 0, 0, 32768, 32768, header, 40 + palette, header + 40 + palette, bits,
                             0, 0x00CC0020, 96, 96})
        w.I32(v);
      for (std::int32_t v : {40, 32768, 32768}) w.I32(v);
      w.U16(1);
      w.U16(8);
      for (std::int32_t v : {1, 0, 0, 0, 2, 0}) w.I32(v);  // BI_RLE8, two colours
      w.I32(0x0000FF);
      w.I32(0xFF0000);
      w.U16(0x0100);  // end of bitmap
      w.U16(0);       // padding to 4 bytes
      FillWithoutPen(w, kRed);
      w.Record(43, {10, 10, 50, 30});
    }), 96, 96);
    QCOMPARE(drawn.pixel(20, 20), qRgb(255, 0, 0));
    QCOMPARE(drawn.pixel(80, 80), qRgb(255, 255, 255));
  }

  // A drawing larger than a placeable metafile can hold is refused before any
  // canvas is made.
  void hugeEnhancedMetafileIsNotSavedAsWmf() {
    imaging::Metafile m = Emf([](RecordWriter&) {});
    m.width = m.height = 100000;
    bool drawn = false;
    try {
      imaging::EncodePicture(imaging::Picture(m), "x.wmf", [&](const imaging::Metafile&) {
        drawn = true;
        return imaging::Bitmap();
      });
      QFAIL("no error");
    } catch (const EInvalidOperation& e) {
      QCOMPARE(QString::fromUtf8(e.what()), QString("A Windows metafile can hold at most 32767 x 32767 pixels"));
    }
    QVERIFY(!drawn);
    QVERIFY_THROWS_EXCEPTION(EOSError, metafile::DrawToBitmap(m));
  }

  // A drawing becomes a bitmap in its canvas's own memory: about 4 bytes a
  // pixel at the peak, not a canvas and two bitmaps (10).
  void drawingTakesOneCanvas() {
    imaging::Metafile m = Emf([](RecordWriter& w) {
      FillWithoutPen(w, kRed);
      w.Record(43, {0, 0, 48, 96});  // EMR_RECTANGLE: the left half
    });
    m.width = 301;
    m.height = 40000;
    imaging::Bitmap drawn;
    const long growth = testing_support::PeakGrowthMiB(
        [&] { drawn = imaging::RenderPicture(imaging::Picture(m), metafile::DrawToBitmap); });
    const QImage reference = metafile::DrawMetafile(m, m.width, m.height);
    QCOMPARE(drawn.Width(), reference.width());
    QCOMPARE(drawn.Height(), reference.height());
    for (int y : {0, 1, 20000, 39999})
      for (int x : {0, 100, 149, 150, 151, 300}) {
        const imaging::TColor c = drawn.GetPixel(x, y);
        QCOMPARE(qRgb(imaging::RedOf(c), imaging::GreenOf(c), imaging::BlueOf(c)), reference.pixel(x, y));
      }
    const long canvas_mib = 4L * m.width * m.height >> 20;
    QVERIFY2(growth < canvas_mib * 3 / 2, qPrintable(QString("%1 MiB for a %2 MiB canvas").arg(growth).arg(canvas_mib)));
  }

  void blankDrawingIsWhite() {
    const imaging::Metafile m = Load("emf-oversize-empty-test-030.emf");
    const QImage drawn = metafile::DrawMetafile(m, m.width, m.height);
    QCOMPARE(drawn.size(), QSize(635, 762));
    QCOMPARE(drawn.pixel(300, 300), qRgb(255, 255, 255));
  }

  void enhancedSavedAsWindowsMetafileDrawsTheSame() {
    const QString out = QDir::tempPath() + "/povorot-emf-as.wmf";
    imaging::SavePicture(imaging::Picture(Load("emf-xform-test-124.emf")), out.toStdString(), metafile::DrawToBitmap);
    const imaging::Picture again = imaging::LoadPicture(out.toStdString());
    QFile::remove(out);
    const imaging::Metafile* m = again.AsMetafile();
    QVERIFY(m != nullptr);
    QVERIFY(!m->enhanced);
    QCOMPARE(QSize(m->width, m->height), QSize(157, 111));
    const QImage original = metafile::DrawMetafile(Load("emf-xform-test-124.emf"), 157, 111);
    QVERIFY(Difference(metafile::DrawMetafile(*m, 157, 111), original) < 1.0);
  }
};

QTEST_MAIN(TestMetafile)
#include "tst_metafile.moc"
