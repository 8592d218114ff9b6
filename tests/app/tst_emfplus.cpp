// Metafiles drawn from their EMF+ records: files that have nothing else, the
// choice for files that have both, the graphics state, objects and records,
// and records that claim more than they hold.
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QTest>
#include <cstring>
#include <limits>

#include "app/metafile_fixtures.h"
#include "imaging/codecs/metafile_records.h"
#include "imaging/picture_files.h"
#include "metafile/metafile_drawing.h"
#include "peak_memory.h"

namespace {

constexpr std::uint32_t kVersion = 0xDBC01002;
constexpr std::uint32_t kBlue = 0xFF0000FF, kRed = 0xFFFF0000;
constexpr QRgb kWhite = 0xFFFFFFFF;

std::int32_t F(double v) {
  const auto f = static_cast<float>(v);
  std::int32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}
std::int32_t I(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// EMF+ records, later carried by an EMF comment record.
struct Plus {
  Plus& Record(std::uint16_t type, std::uint16_t flags, std::initializer_list<std::int32_t> fields) {
    std::vector<std::uint8_t> data;
    for (std::int32_t v : fields)
      for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
    return Raw(type, flags, data);
  }
  Plus& Raw(std::uint16_t type, std::uint16_t flags, std::vector<std::uint8_t> data) {
    while (data.size() % 4 != 0) data.push_back(0);
    RecordWriter w;
    w.U16(type);
    w.U16(flags);
    w.U32(static_cast<std::uint32_t>(12 + data.size()));
    w.U32(static_cast<std::uint32_t>(data.size()));
    bytes.insert(bytes.end(), w.bytes.begin(), w.bytes.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
  std::vector<std::uint8_t> bytes;
};

void Comment(RecordWriter& w, const Plus& records) {
  const auto n = static_cast<std::uint32_t>(records.bytes.size());
  w.U32(70);  // EMR_COMMENT
  w.U32(16 + n);
  w.U32(4 + n);
  w.U32(0x2B464D45);  // "EMF+"
  w.bytes.insert(w.bytes.end(), records.bytes.begin(), records.bytes.end());
}

// The 96 x 96 EMF of the metafile tests, its device pixels the picture's, with
// EMF+ records in pixels after a header; `emf` adds plain records after them.
imaging::Metafile PlusFile(const std::function<void(Plus&)>& body, const std::function<void(RecordWriter&)>& emf = {}) {
  return Emf([&](RecordWriter& w) {
    Plus p;
    p.Record(0x4001, 1, {I(kVersion), 1, 96, 96});   // header: dual, a display at 96 dpi
    p.Record(0x4030, 2, {F(1)});                      // page unit: pixels
    body(p);
    Comment(w, p);
    if (emf) emf(w);
    Plus end;
    end.Record(0x4002, 0, {});
    Comment(w, end);
  });
}

QImage Draw(const imaging::Metafile& m, bool emf_plus = false) {
  imaging::Metafile chosen = m;
  chosen.emf_plus = emf_plus;
  return metafile::DrawMetafile(chosen, 96, 96);
}

void SolidBrush(Plus& p, int id, std::uint32_t argb) { p.Record(0x4008, static_cast<std::uint16_t>(0x100 | id), {I(kVersion), 0, I(argb)}); }
void FillRect(Plus& p, QRectF r, std::uint32_t argb) {
  p.Record(0x400A, 0x8000, {I(argb), 1, F(r.x()), F(r.y()), F(r.width()), F(r.height())});
}
// A pen of `width` world units: `extra` is its optional data after the width,
// `flags` saying which; a solid brush of `argb`.
void PenObject(Plus& p, int id, float width, std::uint32_t argb, std::uint32_t flags = 0,
               std::initializer_list<std::int32_t> extra = {}) {
  std::vector<std::int32_t> fields = {I(kVersion), 0, I(flags), 0, F(width)};
  fields.insert(fields.end(), extra.begin(), extra.end());
  fields.insert(fields.end(), {I(kVersion), 0, I(argb)});
  RecordWriter w;
  for (std::int32_t v : fields) w.I32(v);
  p.Raw(0x4008, static_cast<std::uint16_t>(0x200 | id), w.bytes);
}
void Line(Plus& p, int pen, QPointF a, QPointF b) {
  p.Record(0x400D, static_cast<std::uint16_t>(pen), {2, F(a.x()), F(a.y()), F(b.x()), F(b.y())});
}

bool Painted(const QImage& drawn, QPoint at) { return drawn.pixel(at) != kWhite; }

// The file with its EMF records removed, but for those an EMF+ GetDC record
// hands the drawing to: what a program writes that records only EMF+.
std::vector<std::uint8_t> EmfPlusOnly(const std::vector<std::uint8_t>& dual) {
  std::vector<std::uint8_t> out;
  std::uint32_t records = 0;
  bool handed = false;
  imaging::codecs::WalkEmfRecords(dual.data(), dual.size(), [&](const imaging::codecs::MetaRecord& r) {
    bool plus = false;
    imaging::codecs::WalkEmfPlusRecords(r, [&](const imaging::codecs::PlusRecord& p) {
      plus = true;
      handed = p.type == 0x4004;
    });
    if (r.type == 1 || r.type == 14 || r.type == 70 || handed) {
      out.insert(out.end(), r.bytes, r.bytes + r.size);
      ++records;
    }
  });
  const auto size = static_cast<std::uint32_t>(out.size());
  std::memcpy(out.data() + 48, &size, 4);
  std::memcpy(out.data() + 52, &records, 4);
  return out;
}

}  // namespace

class TestEmfPlus : public QObject {
  Q_OBJECT

 private slots:
  // Each sample that has EMF+ records, stripped of its plain drawing, draws
  // close to the other renderer's drawing of the whole file, which draws the
  // EMF+ records; a white page scores 10 to 114 against it. Limits sit a
  // quarter above today's scores. A dual file asked for its EMF+ records draws
  // exactly what its stripped copy draws.
  void samplesDrawFromEmfPlusAlone_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("limit");
    QTest::newRow("bitmaps") << "emf-emfplus-bitmaps-test-160.emf" << 0.6;
    QTest::newRow("clip") << "emf-emfplus-clip-test-179.emf" << 9.0;
    QTest::newRow("dual") << "emf-emfplus-dual-test-000.emf" << 2.2;
    QTest::newRow("tiny") << "emf-emfplus-tiny-test-182.emf" << 17.7;
    QTest::newRow("printerref") << "emf-printerref-EA-test-file-101.emf" << 2.1;
  }
  void samplesDrawFromEmfPlusAlone() {
    QFETCH(QString, name);
    QFETCH(double, limit);
    const std::vector<std::uint8_t> dual = ReadBytes(Data("metafiles/" + name));
    const imaging::Metafile alone = Read(EmfPlusOnly(dual));
    const QImage drawn = metafile::DrawMetafile(alone, alone.width, alone.height);
    const QImage other(Data("metafiles/reference/" + name + ".png"));
    QImage white(drawn.size(), QImage::Format_RGB32);
    white.fill(Qt::white);
    const double difference = Difference(drawn, other);
    qInfo("%s: %.2f (white page %.2f)", qPrintable(name), difference, Difference(white, other));
    QVERIFY2(difference <= limit, qPrintable(QString::number(difference)));

    imaging::Metafile asked = Read(dual);
    asked.emf_plus = true;
    QCOMPARE(metafile::DrawMetafile(asked, alone.width, alone.height), drawn);
  }

  // Which records draw: a dual file its EMF records unless asked; a file whose
  // only drawing is EMF+ those; EMF records a GetDC hands the drawing to, both.
  void choiceOfRecords_data() {
    QTest::addColumn<bool>("plainRectangle");
    QTest::addColumn<bool>("handed");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("plusDraws");
    QTest::addColumn<bool>("plainDraws");
    QTest::newRow("dual") << true << false << false << false << true;
    QTest::newRow("dual, asked") << true << false << true << true << false;
    QTest::newRow("EMF+ only") << false << false << false << true << false;
    QTest::newRow("handed to GDI") << true << true << false << true << true;
  }
  void choiceOfRecords() {
    QFETCH(bool, plainRectangle);
    QFETCH(bool, handed);
    QFETCH(bool, asked);
    QFETCH(bool, plusDraws);
    QFETCH(bool, plainDraws);
    const imaging::Metafile m = PlusFile(
        [&](Plus& p) {
          FillRect(p, QRectF(50, 0, 46, 96), kBlue);
          if (handed) p.Record(0x4004, 0, {});
        },
        [&](RecordWriter& w) {
          if (!plainRectangle) return;
          w.Record(39, {1, 0, 0x0000FF, 0});  // a red brush
          w.Record(37, {1});
          w.Record(43, {0, 0, 40, 96});  // EMR_RECTANGLE
        });
    const QImage drawn = Draw(m, asked);
    QCOMPARE(drawn.pixel(70, 50) == qRgb(0, 0, 255), plusDraws);
    QCOMPARE(drawn.pixel(20, 50) == qRgb(255, 0, 0), plainDraws);
  }

  // World and page transforms, saved states and containers: a 10 x 10 square
  // at the origin lands where they put it.
  void transformsPlaceShapes_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<QPoint>("inside");
    QTest::addColumn<bool>("atOrigin");
    QTest::newRow("identity") << 0 << QPoint(5, 5) << true;
    QTest::newRow("translate") << 1 << QPoint(45, 5) << false;
    QTest::newRow("scale, then translate prepended") << 2 << QPoint(85, 15) << false;
    QTest::newRow("scale, then translate appended") << 3 << QPoint(55, 15) << false;
    QTest::newRow("rotate, translate appended") << 4 << QPoint(45, 5) << false;
    QTest::newRow("millimetres") << 5 << QPoint(30, 30) << true;
    QTest::newRow("saved and restored") << 6 << QPoint(5, 5) << true;
    QTest::newRow("container") << 7 << QPoint(65, 65) << false;
    QTest::newRow("set, multiplied") << 8 << QPoint(65, 45) << false;
  }
  void transformsPlaceShapes() {
    QFETCH(int, step);
    QFETCH(QPoint, inside);
    QFETCH(bool, atOrigin);
    const QImage drawn = Draw(PlusFile([&](Plus& p) {
      switch (step) {
        case 1: p.Record(0x402D, 0, {F(40), F(0)}); break;
        case 2: p.Record(0x402E, 0, {F(2), F(2)}).Record(0x402D, 0, {F(40), F(0)}); break;
        case 3: p.Record(0x402E, 0, {F(2), F(2)}).Record(0x402D, 0x2000, {F(40), F(0)}); break;
        case 4: p.Record(0x402F, 0, {F(90)}).Record(0x402D, 0x2000, {F(50), F(0)}); break;
        case 5: p.Record(0x4030, 6, {F(1)}); break;
        case 6: p.Record(0x4025, 0, {7}).Record(0x402D, 0, {F(40), F(40)}).Record(0x4026, 0, {7}); break;
        case 7: p.Record(0x4027, 0x0200, {F(60), F(60), F(20), F(20), F(0), F(0), F(10), F(10), 3}); break;
        case 8: p.Record(0x402A, 0, {F(1), F(0), F(0), F(1), F(20), F(40)}).Record(0x402C, 0x2000, {F(1), F(0), F(0), F(1), F(40), F(0)}); break;
        default: break;
      }
      FillRect(p, QRectF(0, 0, 10, 10), kBlue);
    }), true);
    QVERIFY2(drawn.pixel(inside) == qRgb(0, 0, 255), qPrintable(QString("(%1, %2)").arg(inside.x()).arg(inside.y())));
    int blue = 0;
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 96; ++x) blue += drawn.pixel(x, y) == qRgb(0, 0, 255);
    QVERIFY(blue >= 100);
    QCOMPARE(drawn.pixel(2, 2) == qRgb(0, 0, 255), atOrigin);
  }

  // The clip's combinations: A (x < 48) then B (24 <= x < 72) by each mode, a
  // fill of everything after; probed in A alone, both, B alone and neither.
  void clipCombinations_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("painted");
    QTest::newRow("replace") << 0 << "-++-";
    QTest::newRow("intersect") << 1 << "-+--";
    QTest::newRow("union") << 2 << "+++-";
    QTest::newRow("xor") << 3 << "+-+-";
    QTest::newRow("exclude") << 4 << "+---";
    QTest::newRow("complement") << 5 << "--+-";
    QTest::newRow("reset") << -1 << "++++";
  }
  void clipCombinations() {
    QFETCH(int, mode);
    QFETCH(QString, painted);
    const QImage drawn = Draw(PlusFile([&](Plus& p) {
      p.Record(0x4032, 0, {F(0), F(0), F(48), F(96)});
      if (mode >= 0) {
        p.Record(0x4032, static_cast<std::uint16_t>(mode << 8), {F(24), F(0), F(48), F(96)});
      } else {
        p.Record(0x4031, 0, {});
      }
      FillRect(p, QRectF(0, 0, 96, 96), kBlue);
    }), true);
    QString seen;
    for (int x : {12, 36, 60, 84}) seen += Painted(drawn, QPoint(x, 50)) ? '+' : '-';
    QCOMPARE(seen, painted);
  }

  // Brushes: hatch lines on their background, a linear gradient from its start
  // colour to its end, a path gradient from its centre outwards.
  void brushesPaintTheirKind() {
    const QImage hatch = Draw(PlusFile([](Plus& p) {
      p.Record(0x4008, 0x0101, {I(kVersion), 1, 0, I(kRed), I(kBlue)});  // horizontal hatch
      p.Record(0x400A, 0, {1, 1, F(0), F(0), F(96), F(96)});
    }), true);
    QCOMPARE(hatch.pixel(10, 0), qRgb(255, 0, 0));
    QCOMPARE(hatch.pixel(10, 3), qRgb(0, 0, 255));

    const QImage linear = Draw(PlusFile([](Plus& p) {
      p.Record(0x4008, 0x0101, {I(kVersion), 4, 0, 4, F(0), F(0), F(96), F(96), I(kRed), I(kBlue), 0, 0});
      p.Record(0x400A, 0, {1, 1, F(0), F(0), F(96), F(96)});
    }), true);
    QVERIFY(qRed(linear.pixel(1, 50)) > 240 && qBlue(linear.pixel(1, 50)) < 15);
    QVERIFY(qBlue(linear.pixel(94, 50)) > 240 && qRed(linear.pixel(94, 50)) < 15);

    const QImage radial = Draw(PlusFile([](Plus& p) {
      // Centre red at (48, 48), surrounded by blue, bounded by a square.
      p.Record(0x4008, 0x0101, {I(kVersion), 3, 0, 0, I(kRed), F(48), F(48), 1, I(kBlue), 4, F(8), F(8), F(88), F(8),
                                F(88), F(88), F(8), F(88)});
      p.Record(0x400A, 0, {1, 1, F(0), F(0), F(96), F(96)});
    }), true);
    QVERIFY(qRed(radial.pixel(48, 48)) > 240);
    QVERIFY(qBlue(radial.pixel(48, 10)) > 200);
    QCOMPARE(radial.pixel(4, 4), kWhite);  // outside the boundary: nothing
  }

  // Pens: width in world units, dashes, compound lines, an arrow cap, an
  // anchor, a pen drawn inside its shape.
  void pensDrawTheirLines() {
    const QImage solid = Draw(PlusFile([](Plus& p) {
      PenObject(p, 1, 10, kRed);
      Line(p, 1, {10, 48}, {70, 48});
    }), true);
    QCOMPARE(solid.pixel(40, 44), qRgb(255, 0, 0));
    QCOMPARE(solid.pixel(40, 38), kWhite);
    QCOMPARE(solid.pixel(80, 48), kWhite);

    const QImage dashed = Draw(PlusFile([](Plus& p) {
      PenObject(p, 1, 4, kRed, 0x20, {1});  // dashes
      Line(p, 1, {0, 48}, {96, 48});
    }), true);
    int changes = 0;
    for (int x = 1; x < 96; ++x) changes += Painted(dashed, {x, 48}) != Painted(dashed, {x - 1, 48});
    QVERIFY2(changes >= 10, qPrintable(QString::number(changes)));

    const QImage compound = Draw(PlusFile([](Plus& p) {
      PenObject(p, 1, 20, kRed, 0x400, {4, F(0), F(0.25f), F(0.75f), F(1)});  // two bands
      Line(p, 1, {10, 48}, {86, 48});
    }), true);
    QCOMPARE(compound.pixel(48, 48), kWhite);
    QCOMPARE(compound.pixel(48, 40), qRgb(255, 0, 0));
    QCOMPARE(compound.pixel(48, 56), qRgb(255, 0, 0));

    const QImage arrow = Draw(PlusFile([](Plus& p) {
      // An adjustable arrow 4 widths wide and high at the end of a 2-wide line.
      PenObject(p, 1, 2, kRed, 0x1000, {40, I(kVersion), 1, F(4), F(4), F(0), 1, 0, 0, 0, F(10)});
      Line(p, 1, {10, 48}, {80, 48});
    }), true);
    QCOMPARE(arrow.pixel(74, 50), qRgb(255, 0, 0));  // beside the line, inside the head
    QCOMPARE(arrow.pixel(40, 50), kWhite);

    const QImage anchor = Draw(PlusFile([](Plus& p) {
      PenObject(p, 1, 4, kRed, 0x4, {0x12});  // a round anchor at the end
      Line(p, 1, {10, 48}, {80, 48});
    }), true);
    QCOMPARE(anchor.pixel(80, 51), qRgb(255, 0, 0));
    QCOMPARE(anchor.pixel(80, 55), kWhite);
    QCOMPARE(anchor.pixel(40, 51), kWhite);

    const QImage inset = Draw(PlusFile([](Plus& p) {
      PenObject(p, 1, 10, kRed, 0x200, {1});  // inside the shape
      p.Record(0x400B, 1, {1, F(20), F(20), F(40), F(40)});
    }), true);
    QCOMPARE(inset.pixel(17, 40), kWhite);
    QCOMPARE(inset.pixel(27, 40), qRgb(255, 0, 0));
    QCOMPARE(inset.pixel(40, 40), kWhite);
  }

  // Paths, regions and curves from the object table, with relative points.
  void pathsRegionsAndCurves() {
    const QImage drawn = Draw(PlusFile([](Plus& p) {
      SolidBrush(p, 1, kBlue);
      // A path of relative points (0x0800): a 20 x 20 square from (10, 10).
      p.Raw(0x4008, 0x0302, {0x02, 0x10, 0xC0, 0xDB, 4, 0, 0, 0, 0x00, 0x08, 0, 0,
                             10, 10, 20, 0, 0, 20, 0x6C, 0,  // (10,10) (30,10) (30,30) (10,30)
                             0x41, 0x00, 0x42, 0x01, 0x41, 0x81});  // start, 2 lines, a line closing
      p.Record(0x4014, 2, {1});
      // A region: the union of two rectangles.
      p.Record(0x4008, 0x0403, {I(kVersion), 3, 2, 0x10000000, F(50), F(10), F(10), F(10), 0x10000000, F(70), F(10), F(10), F(10)});
      p.Record(0x4013, 3, {1});
      // A closed curve through four points.
      p.Record(0x4016, 0x8000, {I(kBlue), F(0.5f), 4, F(20), F(60), F(40), F(60), F(40), F(80), F(20), F(80)});
    }), true);
    QCOMPARE(drawn.pixel(20, 20), qRgb(0, 0, 255));
    QCOMPARE(drawn.pixel(35, 20), kWhite);
    QCOMPARE(drawn.pixel(55, 15), qRgb(0, 0, 255));
    QCOMPARE(drawn.pixel(75, 15), qRgb(0, 0, 255));
    QCOMPARE(drawn.pixel(65, 15), kWhite);
    QCOMPARE(drawn.pixel(30, 70), qRgb(0, 0, 255));
  }

  // Text in a font object and a brush; driver strings by their character codes.
  void textDrawsInItsBrush() {
    const auto font = [](Plus& p) {
      RecordWriter f;
      for (std::int32_t v : {I(kVersion), F(24), 2, 1, 0, 5}) f.I32(v);  // 24 pixels, bold, "Arial"
      for (char16_t c : std::u16string(u"Arial")) f.U16(c);
      p.Raw(0x4008, 0x0601, f.bytes);
    };
    const QImage text = Draw(PlusFile([&](Plus& p) {
      font(p);
      RecordWriter s;
      for (std::int32_t v : {I(kRed), -1, 4, F(10), F(10), F(80), F(40)}) s.I32(v);
      for (char16_t c : std::u16string(u"HHHH")) s.U16(c);
      p.Raw(0x401C, 0x8001, s.bytes);
    }), true);
    const QImage driver = Draw(PlusFile([&](Plus& p) {
      font(p);
      RecordWriter s;
      for (std::int32_t v : {I(kRed), 1, 0, 2}) s.I32(v);
      s.U16('H');
      s.U16('H');
      for (std::int32_t v : {F(10), F(40), F(40), F(40)}) s.I32(v);
      p.Raw(0x4036, 0x8001, s.bytes);
    }), true);
    for (const QImage& drawn : {text, driver}) {
      int red = 0, outside = 0;
      for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) {
          if (!Painted(drawn, {x, y})) continue;
          (QRect(8, 8, 84, 44).contains(x, y) ? red : outside) += 1;
        }
      QVERIFY2(red > 60, qPrintable(QString::number(red)));
      QCOMPARE(outside, 0);
    }
  }

  // Images: pixels stored in the record, a PNG inside it, a metafile inside it.
  void imagesDraw_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("24-bit pixels") << 0;
    QTest::newRow("PNG") << 1;
    QTest::newRow("metafile") << 2;
    QTest::newRow("GIF") << 3;
  }
  void imagesDraw() {
    QFETCH(int, kind);
    RecordWriter image;
    image.I32(I(kVersion));
    if (kind == 2) {
      const std::vector<std::uint8_t> inner = *PlusFile([](Plus& p) { FillRect(p, QRectF(0, 0, 48, 96), kBlue); }).file;
      for (std::int32_t v : {2, 3, static_cast<std::int32_t>(inner.size())}) image.I32(v);
      image.bytes.insert(image.bytes.end(), inner.begin(), inner.end());
    } else {
      // Blue on the left, red on the right, 2 x 1 pixels.
      QImage two(2, 1, QImage::Format_RGB32);
      two.setPixel(0, 0, qRgb(0, 0, 255));
      two.setPixel(1, 0, qRgb(255, 0, 0));
      for (std::int32_t v : {1, 2, 1, 8, 0x00021808, kind == 0 ? 0 : 1}) image.I32(v);
      if (kind == 0) {
        for (int b : {255, 0, 0, 0, 0, 255, 0, 0}) image.bytes.push_back(static_cast<std::uint8_t>(b));  // B, G, R a pixel, padded
      } else if (kind == 3) {
        imaging::Bitmap pixels(2, 1);
        pixels.SetPixel(0, 0, imaging::MakeColor(0, 0, 255));
        pixels.SetPixel(1, 0, imaging::MakeColor(255, 0, 0));
        const std::vector<std::uint8_t> gif = imaging::EncodePicture(imaging::Picture(pixels), "two.gif");
        image.bytes.insert(image.bytes.end(), gif.begin(), gif.end());
      } else {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        two.save(&buffer, "PNG");
        image.bytes.insert(image.bytes.end(), png.begin(), png.end());
      }
    }
    const QImage drawn = Draw(PlusFile([&](Plus& p) {
      p.Raw(0x4008, 0x0501, image.bytes);
      p.Record(0x4021, 5, {});  // nearest neighbour
      const float w = kind == 2 ? 96 : 2, h = kind == 2 ? 96 : 1;
      p.Record(0x401A, 1, {-1, 2, F(0), F(0), F(w), F(h), F(0), F(0), F(96), F(96)});
    }), true);
    QCOMPARE(drawn.pixel(20, 50), qRgb(0, 0, 255));
    QCOMPARE(drawn.pixel(75, 50), kind == 2 ? kWhite : qRgb(255, 0, 0));
  }

  // An object too large for one record comes in parts, gathered before use.
  void continuedObjectsAreGathered() {
    RecordWriter path;
    for (std::int32_t v : {I(kVersion), 4, 0, F(10), F(10), F(60), F(10), F(60), F(60), F(10), F(60)}) path.I32(v);
    path.U32(0x81010100);  // start, line, line, line closing
    const std::vector<std::uint8_t> whole = path.bytes;
    const auto part = [&](size_t from, size_t to) {
      RecordWriter r;
      r.U32(static_cast<std::uint32_t>(whole.size()));
      r.bytes.insert(r.bytes.end(), whole.begin() + static_cast<long>(from), whole.begin() + static_cast<long>(to));
      return r.bytes;
    };
    const QImage drawn = Draw(PlusFile([&](Plus& p) {
      p.Raw(0x4008, 0x8302, part(0, 20));
      p.Raw(0x4008, 0x8302, part(20, whole.size()));
      p.Record(0x4014, 0x8002, {I(kBlue)});
    }), true);
    QCOMPARE(drawn.pixel(30, 30), qRgb(0, 0, 255));
  }

  // Records that claim more than they hold, or more than any drawing needs,
  // are skipped quickly and cheaply; the fill after them still draws.
  void hostileRecordsAreSkipped_data() {
    QTest::addColumn<int>("kind");
    // Whether it claims memory (checked), rather than time.
    QTest::addColumn<bool>("claims");
    QTest::newRow("object beyond the table") << 0 << true;
    QTest::newRow("path of 2^31 points") << 1 << true;
    QTest::newRow("pixels of 100000 x 100000") << 2 << true;
    QTest::newRow("PNG of 100000 x 100000") << 3 << true;
    QTest::newRow("continued object of 4 GB") << 4 << true;
    QTest::newRow("region nested 100000 deep") << 5 << true;
    QTest::newRow("record larger than its comment") << 6 << true;
    QTest::newRow("NaN transform") << 7 << false;
    QTest::newRow("100000 saved states") << 8 << true;
    QTest::newRow("100000 rectangles claimed") << 9 << true;
    QTest::newRow("20000 clip pixels united") << 10 << false;
    QTest::newRow("region of 20000 rectangles") << 11 << true;
  }
  void hostileRecordsAreSkipped() {
    QFETCH(int, kind);
    QFETCH(bool, claims);
    const auto body = [&](Plus& p) {
      switch (kind) {
        case 0: p.Record(0x4008, 0x01C8, {I(kVersion), 0, I(kRed)}).Record(0x400A, 0, {200, 1, F(0), F(0), F(96), F(96)}); break;
        case 1: p.Record(0x4008, 0x0301, {I(kVersion), 0x7FFFFFFF, 0, F(1), F(2)}).Record(0x4014, 0x8001, {I(kRed)}); break;
        case 2: p.Record(0x4008, 0x0501, {I(kVersion), 1, 100000, 100000, 400000, 0x0026200A, 0, 1, 2, 3})
                    .Record(0x401A, 1, {-1, 2, F(0), F(0), F(100000), F(100000), F(0), F(0), F(96), F(96)}); break;
        case 3: {
          // A PNG header claiming 100000 x 100000 pixels and no data.
          RecordWriter r;
          for (std::int32_t v : {I(kVersion), 1, 100000, 100000, 0, 0x0026200A, 1}) r.I32(v);
          for (int b : {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52, 0, 1,
                        0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 6, 0, 0, 0, 0, 0, 0, 0})
            r.bytes.push_back(static_cast<std::uint8_t>(b));
          p.Raw(0x4008, 0x0501, r.bytes);
          p.Record(0x401A, 1, {-1, 2, F(0), F(0), F(100000), F(100000), F(0), F(0), F(96), F(96)});
          break;
        }
        case 4:
          for (int i = 0; i < 100; ++i) p.Record(0x4008, 0x8301, {-1, I(kVersion), 1, 0});
          break;
        case 5: {
          RecordWriter r;
          r.I32(I(kVersion));
          r.I32(100000);
          for (int i = 0; i < 100000; ++i) r.I32(1);
          p.Raw(0x4008, 0x0401, r.bytes);
          p.Record(0x4034, 1, {});
          break;
        }
        case 6: p.bytes.insert(p.bytes.end(), {std::uint8_t{0x0A}, std::uint8_t{0x40}, std::uint8_t{0}, std::uint8_t{0x80}, std::uint8_t{0xFF}, std::uint8_t{0xFF}, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0xF0}, std::uint8_t{0xFF}, std::uint8_t{0}, std::uint8_t{0}}); break;
        case 7: p.Record(0x402A, 0, {F(std::numeric_limits<float>::quiet_NaN()), 0, 0, F(1), 0, 0}); break;
        case 8: for (int i = 0; i < 100000; ++i) p.Record(0x4025, 0, {i}); break;
        case 9: p.Record(0x400A, 0x8000, {I(kRed), 100000, F(0), F(0), F(96), F(96)}); break;
        case 10:
          p.Record(0x4032, 0, {F(0), F(0), F(1), F(1)});
          for (int i = 0; i < 20000; ++i)
            p.Record(0x4032, 0x0200, {F(2 * (i % 56) - 7.75), F(2 * ((i / 56) % 56) - 7.75), F(1), F(1)});
          p.Record(0x4031, 0, {});
          break;
        case 11: {
          // A balanced union of rectangles: the tree is shallow, its leaves many.
          RecordWriter r;
          r.I32(I(kVersion));
          r.I32(40000);
          const std::function<void(int)> node = [&](int leaves) {
            if (leaves == 1) {
              for (std::int32_t v : {0x10000000, F(50 + static_cast<int>(r.bytes.size() % 40)), F(50), F(0.5), F(0.5)}) r.I32(v);
              return;
            }
            r.I32(2);
            node(leaves / 2);
            node(leaves - leaves / 2);
          };
          node(20000);
          p.Raw(0x4008, 0x0401, r.bytes);
          p.Record(0x4013, 0x8001, {I(kRed)});
          break;
        }
        default: break;
      }
    };
    const imaging::Metafile m = Emf([&](RecordWriter& w) {
      Plus p;
      p.Record(0x4001, 0, {I(kVersion), 1, 96, 96});
      p.Record(0x4030, 2, {F(1)});
      body(p);
      Comment(w, p);
      Plus good;
      FillRect(good, QRectF(0, 0, 40, 40), kBlue);
      Comment(w, good);
    });
    QImage drawn;
    const long grown = testing_support::PeakGrowthMiB([&] { drawn = Draw(m); });
    QCOMPARE(drawn.pixel(20, 20), qRgb(0, 0, 255));
    QCOMPARE(drawn.pixel(60, 60), kWhite);
    if (claims) QVERIFY2(grown < 64, qPrintable(QString::number(grown) + " MiB"));
  }
};

QTEST_MAIN(TestEmfPlus)
#include "tst_emfplus.moc"
