// The metafile player against reference renderings of the sample corpus.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTest>
#include <fstream>
#include <iterator>

#include "imaging/codecs/metafile_reader.h"
#include "imaging/picture_files.h"
#include "metafile/metafile_drawing.h"

namespace {

QString Data(const QString& relative) { return QStringLiteral(POVOROT_TEST_DATA "/") + relative; }

imaging::Metafile Load(const QString& name) {
  std::ifstream in(Data("metafiles/" + name).toStdString(), std::ios::binary);
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                  std::istreambuf_iterator<char>());
  return imaging::codecs::ReadMetafile(bytes);
}

// Mean absolute difference per channel (0 to 255) after a 4 x 4 box blur of
// both, so that anti-aliasing and font hinting count little and misplaced or
// missing shapes count a lot.
double Difference(const QImage& a, const QImage& b) {
  const QSize small(std::max(1, a.width() / 4), std::max(1, a.height() / 4));
  const QImage x = a.convertToFormat(QImage::Format_RGB32).scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QImage y = b.convertToFormat(QImage::Format_RGB32).scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  double sum = 0;
  for (int row = 0; row < small.height(); ++row)
    for (int col = 0; col < small.width(); ++col) {
      const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * small.width() * small.height());
}

}  // namespace

class TestMetafile : public QObject {
  Q_OBJECT

 private slots:
  void matchesReference_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("limit");
    // Limits sit a quarter above what the player scores today; a lost shape or
    // a wrong mapping goes well past them. The references come from another
    // renderer: it draws EMF+ records where we draw their GDI twins (emfplus-clip
    // sits a few pixels apart), draws hairlines thinner than the one pixel GDI
    // draws (ant, linesfill), shows hatched and bitmap brushes as solid black
    // (fulltest) and blurs bitmaps it shrinks (stretchdib, textbitmap).
    QTest::newRow("chart-bitmap") << "emf-chart-bitmap-test-011.emf" << 3.5;
    QTest::newRow("chart") << "emf-chart-test-119.emf" << 3.6;
    QTest::newRow("emfplus-bitmaps") << "emf-emfplus-bitmaps-test-160.emf" << 1.8;
    QTest::newRow("emfplus-clip") << "emf-emfplus-clip-test-179.emf" << 71.8;
    QTest::newRow("emfplus-dual") << "emf-emfplus-dual-test-000.emf" << 5.2;
    QTest::newRow("emfplus-tiny") << "emf-emfplus-tiny-test-182.emf" << 17.4;
    QTest::newRow("geopen-152") << "emf-geopen-test-152.emf" << 3.0;
    QTest::newRow("geopen-154") << "emf-geopen-test-154.emf" << 6.6;
    QTest::newRow("linesfill") << "emf-linesfill-test-007.emf" << 22.4;
    QTest::newRow("pillow") << "emf-pillow-drawing.emf" << 4.3;
    QTest::newRow("printerref") << "emf-printerref-EA-test-file-101.emf" << 7.3;
    QTest::newRow("rtfjs-1") << "emf-rtfjs-image-1.emf" << 7.8;
    QTest::newRow("rtfjs-8") << "emf-rtfjs-image-8.emf" << 6.4;
    QTest::newRow("strokepath") << "emf-strokepath-test-186.emf" << 4.8;
    QTest::newRow("xform-023") << "emf-xform-test-023.emf" << 3.4;
    QTest::newRow("xform-124") << "emf-xform-test-124.emf" << 2.3;
    QTest::newRow("oversize") << "emf-oversize-test-166.emf" << 4.7;
    QTest::newRow("libuemf") << "emf-libuemf-ref.emf" << 15.3;
    QTest::newRow("broken-handles") << "emf-broken-handles-bad_corrupted_2014-12-13-105759.emf" << 6.1;
    QTest::newRow("van") << "wmf-libwmf-2doorvan.wmf" << 7.6;
    QTest::newRow("ant") << "wmf-libwmf-ant.wmf" << 14.4;
    QTest::newRow("arrow") << "wmf-libwmf-arrow01.wmf" << 1.7;
    QTest::newRow("sample") << "wmf-libwmf-sample.wmf" << 4.4;
    QTest::newRow("formula") << "wmf-libwmf-formula1.wmf" << 13.1;
    QTest::newRow("fulltest") << "wmf-libwmf-fulltest.wmf" << 15.4;
    QTest::newRow("pillow-wmf") << "wmf-pillow-drawing.wmf" << 2.6;
    QTest::newRow("stretchdib") << "wmf-stretchdib-rtfjs-bm0.wmf" << 28.6;
    QTest::newRow("textbitmap") << "wmf-textbitmap-rtfjs-bm2.wmf" << 16.3;
    QTest::newRow("embedded-emf") << "wmf-embedded-emf-rtfjs.wmf" << 13.5;
    QTest::newRow("car") << "wmf-oversize-rtfjs-car-1.wmf" << 1.1;
    QTest::newRow("libuemf-wmf") << "wmf-libuemf-ref.wmf" << 12.4;
  }
  void matchesReference() {
    QFETCH(QString, name);
    QFETCH(double, limit);
    const imaging::Metafile m = Load(name);
    const QImage drawn = metafile::DrawMetafile(m, m.width, m.height);
    const QImage reference(Data("metafiles/reference/" + name + ".png"));
    QVERIFY(!reference.isNull());
    QCOMPARE(drawn.size(), reference.size());
    const double difference = Difference(drawn, reference);
    qInfo("%s: %.2f", qPrintable(name), difference);
    QVERIFY2(difference <= limit, qPrintable(QString::number(difference)));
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
