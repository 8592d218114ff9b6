// The large panes' view: which picture pixel each pane pixel shows, how the
// picture is drawn at each scale, and zooming and scrolling by hand.
#include <QColorSpace>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <memory>

#include "app/picture_pane.h"
#include "app/picture_scaling.h"
#include "app/picture_view.h"
#include "imaging/picture_files.h"
#include "app/input_events.h"

namespace {

// Columns and rows numbered into the colour, so a pixel tells where it came from.
imaging::Bitmap Numbered(int width, int height) {
  imaging::Bitmap b(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      b.SetPixel(x, y, imaging::MakeColor(static_cast<unsigned>(x % 256), static_cast<unsigned>(y % 256), 7));
  return b;
}

// 0 is the fitted view; others are whole numbers or their inverses.
PictureView ViewOf(QSize picture, QSize pane, double scale, QPointF anchor = {}) {
  PictureView view;
  view.setPictureSize(picture);
  view.setPaneSize(pane);
  view.setBarExtent(12);
  if (scale >= 1) view.zoomTo(ViewScale{std::llround(scale), 1}, anchor);
  if (scale > 0 && scale < 1) view.zoomTo(ViewScale{1, std::llround(1 / scale)}, anchor);
  return view;
}

}  // namespace

class TestPicturePane : public QObject {
  Q_OBJECT

 private slots:
  // Scale 0 is the fitted view. Expected pixels: floor(position / scale), the
  // scale being the pane's side over the picture's longer side when fitted.
  void mapping_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("pane");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPoint>("scroll");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QSize>("shown");
    const QSize pane(201, 201);
    QTest::newRow("fits: 1:1") << QSize(44, 44) << pane << 0.0 << QPoint() << QPoint(10, 20) << QPoint(10, 20)
                               << QSize(44, 44);
    QTest::newRow("fits: beyond the picture") << QSize(44, 44) << pane << 0.0 << QPoint() << QPoint(100, 150)
                                              << QPoint(100, 150) << QSize(44, 44);
    QTest::newRow("fits: left of it") << QSize(44, 44) << pane << 0.0 << QPoint() << QPoint(-7, 5) << QPoint(-7, 5)
                                      << QSize(44, 44);
    QTest::newRow("exactly the pane") << QSize(201, 201) << pane << 0.0 << QPoint() << QPoint(200, 200)
                                      << QPoint(200, 200) << QSize(201, 201);
    // 201 / 6000, shown 201 x 134, centred: 33 rows above it. 200 * 6000 / 201 = 5970.1
    QTest::newRow("photo fitted: right edge, above it") << QSize(6000, 4000) << pane << 0.0 << QPoint() << QPoint(200, 0)
                                                        << QPoint(5970, -986) << QSize(201, 134);
    QTest::newRow("photo fitted: its top row") << QSize(6000, 4000) << pane << 0.0 << QPoint() << QPoint(0, 33)
                                               << QPoint(0, 0) << QSize(201, 134);
    QTest::newRow("photo fitted: middle") << QSize(6000, 4000) << pane << 0.0 << QPoint() << QPoint(100, 100)
                                          << QPoint(2985, 2000) << QSize(201, 134);
    QTest::newRow("photo fitted: its bottom row") << QSize(6000, 4000) << pane << 0.0 << QPoint() << QPoint(0, 166)
                                                  << QPoint(0, 3970) << QSize(201, 134);
    QTest::newRow("photo fitted: below it") << QSize(6000, 4000) << pane << 0.0 << QPoint() << QPoint(0, 167)
                                            << QPoint(0, 4000) << QSize(201, 134);
    // 201 / 600, shown 101 wide, centred: 50 columns before it.
    QTest::newRow("tall picture fitted") << QSize(300, 600) << pane << 0.0 << QPoint() << QPoint(100, 200)
                                         << QPoint(149, 597) << QSize(101, 201);
    QTest::newRow("wide pane") << QSize(1000, 500) << QSize(300, 201) << 0.0 << QPoint() << QPoint(299, 100)
                               << QPoint(996, 250) << QSize(300, 150);
    QTest::newRow("photo at 100%") << QSize(6000, 4000) << pane << 1.0 << QPoint() << QPoint(37, 41)
                                   << QPoint(37, 41) << QSize(6000, 4000);
    QTest::newRow("photo at 100%, scrolled") << QSize(6000, 4000) << pane << 1.0 << QPoint(500, 300)
                                             << QPoint(37, 41) << QPoint(537, 341) << QSize(6000, 4000);
    QTest::newRow("scrolled no further than the end") << QSize(300, 250) << pane << 1.0 << QPoint(5000, 5000)
                                                      << QPoint(0, 0) << QPoint(111, 61) << QSize(300, 250);
    QTest::newRow("4x: squares of 4") << QSize(100, 100) << pane << 4.0 << QPoint() << QPoint(9, 13) << QPoint(2, 3)
                                      << QSize(400, 400);
    QTest::newRow("4x scrolled") << QSize(100, 100) << pane << 4.0 << QPoint(40, 8) << QPoint(0, 0) << QPoint(10, 2)
                                 << QSize(400, 400);
    QTest::newRow("half") << QSize(1000, 1000) << pane << 0.5 << QPoint() << QPoint(3, 200) << QPoint(6, 400)
                          << QSize(500, 500);
  }
  void mapping() {
    QFETCH(QSize, picture);
    QFETCH(QSize, pane);
    QFETCH(double, scale);
    QFETCH(QPoint, scroll);
    QFETCH(QPoint, position);
    PictureView view = ViewOf(picture, pane, scale);
    view.scrollTo(scroll);
    QTEST(view.pictureAt(position), "pixel");
    QTEST(view.displaySize(), "shown");
    // The drawing agrees: the display pixel at `position` is drawn from the pixel the pointer names.
    const imaging::Bitmap source = Numbered(picture.width(), picture.height());
    const QImage drawn = ScaleVisible(source, view, ScalingQuality::kExact);
    const QPoint pixel = view.pictureAt(position);
    if (QRect(QPoint(), drawn.size()).contains(position) && scale >= 1.0) {
      const QRgb expected = qRgb(pixel.x() % 256, pixel.y() % 256, 7);
      QCOMPARE(drawn.pixel(position), expected);
    }
  }

  void fittedViewNeedsNoBarsAndZoomedOneDoes() {
    PictureView view = ViewOf(QSize(6000, 4000), QSize(201, 201), 0);
    QVERIFY(!view.needsHorizontalBar() && !view.needsVerticalBar());
    QCOMPARE(view.viewportSize(), QSize(201, 201));
    view.zoomTo(ViewScale{}, QPointF());
    QVERIFY(view.needsHorizontalBar() && view.needsVerticalBar());
    QCOMPARE(view.viewportSize(), QSize(189, 189));
    QCOMPARE(view.maximumOffset(), QPoint(6000 - 189, 4000 - 189));
    // Wide but short: the horizontal bar alone, and the height it takes.
    view = ViewOf(QSize(1000, 150), QSize(201, 201), 1.0);
    QVERIFY(view.needsHorizontalBar() && !view.needsVerticalBar());
    // Short enough only while no bar takes its room.
    view = ViewOf(QSize(1000, 195), QSize(201, 201), 1.0);
    QVERIFY(view.needsHorizontalBar() && view.needsVerticalBar());
  }

  // Zooming keeps the picture point under the anchor where it is, within the
  // new scale's rounding; zooming out ends at the fitted view.
  void zoomKeepsThePointUnderTheAnchor_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QPoint>("anchor");
    QTest::newRow("middle") << QSize(6000, 4000) << QPoint(100, 60);
    QTest::newRow("top left") << QSize(6000, 4000) << QPoint(0, 33);  // the picture's corner, centred
    QTest::newRow("right") << QSize(6000, 4000) << QPoint(190, 50);
    // Still shorter than the pane after the first steps: it moves inside it.
    QTest::newRow("short photo, middle") << QSize(6000, 2000) << QPoint(100, 100);
    QTest::newRow("short photo, low") << QSize(6000, 2000) << QPoint(60, 125);
    QTest::newRow("small picture") << QSize(150, 100) << QPoint(120, 90);
  }
  void zoomKeepsThePointUnderTheAnchor() {
    QFETCH(QSize, picture);
    QFETCH(QPoint, anchor);
    PictureView view = ViewOf(picture, QSize(201, 201), 0);
    const auto under_anchor = [&] { return (QPointF(anchor) + QPointF(view.offset() - view.origin())) / view.scale(); };
    for (int step = 0; step < 12 && view.scale() < 32; ++step) {
      const QPointF before = under_anchor();
      view.zoomIn(anchor);
      const QPointF after = under_anchor();
      QVERIFY2(std::abs(after.x() - before.x()) <= 1 / view.scale() + 1e-6, qPrintable(QString::number(step)));
      QVERIFY2(std::abs(after.y() - before.y()) <= 1 / view.scale() + 1e-6, qPrintable(QString::number(step)));
    }
    if (picture == QSize(6000, 4000)) QCOMPARE(view.scale(), 3.0);  // twelve steps up from 201 / 6000
    for (int step = 0; step < 30 && !view.fitted(); ++step) view.zoomOut(anchor);
    QVERIFY(view.fitted());
    QCOMPARE(view.offset(), QPoint());
  }

  // Shrinking averages the pixels a display pixel covers; enlarging gives
  // sharp squares; 1:1 is the picture itself.
  void scaling() {
    imaging::Bitmap b(4, 2);
    b.SetPixel(0, 0, imaging::MakeColor(0, 0, 0));
    b.SetPixel(1, 0, imaging::MakeColor(255, 255, 255));
    b.SetPixel(0, 1, imaging::MakeColor(255, 255, 255));
    b.SetPixel(1, 1, imaging::MakeColor(255, 255, 255));
    for (int x = 2; x < 4; ++x)
      for (int y = 0; y < 2; ++y) b.SetPixel(x, y, imaging::MakeColor(200, 100, 40));
    const QImage half = ScaleVisible(b, ViewOf(QSize(4, 2), QSize(2, 2), 0), ScalingQuality::kExact);
    QCOMPARE(half.size(), QSize(2, 1));
    QCOMPARE(half.pixel(0, 0), qRgb(191, 191, 191));  // (0 + 3 * 255) / 4, rounded
    QCOMPARE(half.pixel(1, 0), qRgb(200, 100, 40));

    const QImage triple = ScaleVisible(b, ViewOf(QSize(4, 2), QSize(201, 201), 3.0), ScalingQuality::kExact);
    QCOMPARE(triple.size(), QSize(12, 6));
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 12; ++x) {
        const imaging::TColor c = b.GetPixel(x / 3, y / 3);
        QCOMPARE(triple.pixel(x, y), qRgb(int(imaging::RedOf(c)), int(imaging::GreenOf(c)), int(imaging::BlueOf(c))));
      }
    // Drafts sample a few pixels of each run; on an even area they agree.
    imaging::Bitmap even(3000, 2000);
    even.Fill(imaging::MakeColor(10, 20, 30));
    const QImage draft = ScaleVisible(even, ViewOf(QSize(3000, 2000), QSize(201, 201), 0), ScalingQuality::kDraft);
    QCOMPARE(draft.size(), QSize(201, 134));
    QCOMPARE(draft.pixel(200, 133), qRgb(10, 20, 30));
  }

  // Transparency shows the pane's background; the pixels keep their colours.
  // A picture whose file carried a colour profile is shown in the screen's
  // colours; its pixels keep the file's numbers.
  void profiledPictureShowsInScreenColours() {
    imaging::Bitmap b(4, 4);
    b.Fill(imaging::MakeColor(100, 150, 200));
    auto metadata = std::make_shared<imaging::Metadata>();
    const QByteArray adobe = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    metadata->icc.assign(adobe.begin(), adobe.end());
    b.facts.metadata = metadata;
    PicturePane pane;
    pane.resize(20, 20);
    pane.setPicture(imaging::Picture(b));
    const QColor shown = pane.renderedImage().pixelColor(1, 1);
    QVERIFY2(std::abs(shown.red() - 100) + std::abs(shown.green() - 150) + std::abs(shown.blue() - 200) > 20,
             qPrintable(shown.name()));
    QCOMPARE(pane.picture().AsBitmap()->GetPixel(1, 1), imaging::MakeColor(100, 150, 200));
    // Without a profile, the numbers as they are.
    b.facts.metadata.reset();
    pane.setPicture(imaging::Picture(b));
    QCOMPARE(pane.renderedImage().pixelColor(1, 1), QColor(100, 150, 200));
  }

  void transparentPictureShowsTheBackground() {
    const imaging::Picture picture = imaging::LoadPicture(POVOROT_TEST_DATA "/png/basn6a08.png");
    const imaging::Bitmap* b = picture.AsBitmap();
    QVERIFY(b != nullptr && b->HasAlpha());
    PicturePane pane;
    pane.setZoomable(true);
    pane.resize(201, 201);
    pane.setPicture(picture);
    const QImage shown = pane.grab().toImage();
    const QColor background = pane.palette().window().color();
    // basn6a08's top-left pixel is fully transparent, its colour not the background's.
    QCOMPARE(b->AlphaAt(0, 0), 0u);
    QVERIFY(b->GetPixel(0, 0) != imaging::MakeColor(unsigned(background.red()), unsigned(background.green()),
                                                     unsigned(background.blue())));
    QCOMPARE(QColor(shown.pixel(0, 0)).rgb(), background.rgb());
    // An opaque pixel shows its own colour.
    int opaque_x = -1;
    for (int x = 0; x < b->Width() && opaque_x < 0; ++x)
      if (b->AlphaAt(x, b->Height() - 1) == 255) opaque_x = x;
    QVERIFY(opaque_x >= 0);
    const imaging::TColor c = b->GetPixel(opaque_x, b->Height() - 1);
    QCOMPARE(QColor(shown.pixel(opaque_x, b->Height() - 1)).rgb(),
             qRgb(int(imaging::RedOf(c)), int(imaging::GreenOf(c)), int(imaging::BlueOf(c))));
  }

  // Ctrl + wheel zooms about the pointer, the wheel then scrolls, the middle
  // button drags; a new picture is fitted again.
  void zoomAndScrollByHand() {
    PicturePane pane;
    pane.setZoomable(true);
    pane.resize(201, 201);
    pane.setPicture(imaging::Picture(Numbered(2000, 1000)));
    QCOMPARE(pane.zoomText(), QString("10%"));  // 201 / 2000, rounded
    const QPoint pointer(120, 40);
    const QPoint before = pane.pictureAt(pointer);
    int changes = 0;
    connect(&pane, &PicturePane::viewChanged, this, [&] { ++changes; });
    SendWheel(&pane, pointer, 1, Qt::ControlModifier);
    QCOMPARE(pane.view().scale(), 1.0 / 8);
    QVERIFY(changes > 0);
    // Only sideways: at 1/8 the picture is shorter than the pane and cannot scroll.
    QVERIFY(std::abs(pane.pictureAt(pointer).x() - before.x()) <= 8);
    pane.showActualSize();
    QCOMPARE(pane.zoomText(), QString("100%"));
    const QPoint start = pane.view().offset();
    SendWheel(&pane, pointer, -1, Qt::NoModifier);
    QCOMPARE(pane.view().offset(), start + QPoint(0, 40));
    SendMouse(&pane, QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, {100, 100});
    SendMouse(&pane, QEvent::MouseMove, Qt::NoButton, Qt::MiddleButton, {70, 90});
    SendMouse(&pane, QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::NoButton, {70, 90});
    QCOMPARE(pane.view().offset(), start + QPoint(30, 50));
    QCOMPARE(pane.pictureAt({0, 0}), start + QPoint(30, 50));
    pane.setPicture(imaging::Picture(Numbered(10, 10)));
    QVERIFY(pane.view().fitted());
    QCOMPARE(pane.zoomText(), QString("100%"));
  }

  // A plain pane (the magnifier's) shows its picture unscaled and maps nothing.
  void plainPaneShowsTheTopLeftPart() {
    PicturePane pane;
    pane.resize(161, 153);
    pane.setPicture(imaging::Picture(Numbered(200, 200)));
    QCOMPARE(pane.renderedImage().size(), QSize(161, 153));
    QCOMPARE(pane.pictureAt({157, 43}), QPoint(157, 43));
    SendWheel(&pane, {5, 5}, 1, Qt::ControlModifier);
    QCOMPARE(pane.zoomText(), QString("100%"));
  }
};

QTEST_MAIN(TestPicturePane)
#include "tst_picture_pane.moc"
