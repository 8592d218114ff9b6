// The main window driven as a user would, offscreen.
#include <QLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QToolTip>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/error_box.h"
#include "app/picture_dialog.h"
#include "app/modal_helper.h"
#include "app/input_events.h"
#include "app/texts.h"
#include "app/unit1.h"
#include "imaging/codecs/bmp_writer.h"
#include "imaging/picture_files.h"
#include "imaging/rotation/rotate_image.h"
#include "log/log_file.h"
#include "resources/start_pictures.h"

namespace {

// Values copied out of a message box while it is still open, so a test can check them after the
// box has been closed. CollectBoxes() makes one entry per box, in the order the boxes appeared.
struct BoxSeen {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  QPoint centre;            // of its frame
  bool button_icons = false;
};

// Closes every message box, remembering what it showed.
std::vector<BoxSeen> CollectBoxes(const std::function<void()>& action) {
  // An empty result means the action raised no message box, which several tests check for as their
  // proof of success.
  std::vector<BoxSeen> seen;
  AnswerModals(
      [&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // Inside a lambda QVERIFY returns from the lambda alone: a modal that is not a message box
        // marks the test failed and adds no entry, but the action under test carries on.
        QVERIFY(box != nullptr);
        // The wait runs the event loop, so the frame geometry read below is the final one.
        QTest::qWait(20);  // placed once shown
        bool icons = false;
        for (QAbstractButton* button : box->buttons()) icons = icons || !button->icon().isNull();
        // The entry has to be taken before accept(), while the box still stands where the user
        // would see it.
        seen.push_back({box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size()),
                        box->frameGeometry().center(), icons});
        box->accept();
      },
      action);
  return seen;
}

// Sizes are compared first, which keeps the second bitmap's GetPixel within its bounds. Only
// colours count here; a test that cares about transparency asks AlphaAt itself.
bool SamePixels(const imaging::Bitmap& a, const imaging::Bitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
  return true;
}

// Binary mode keeps bytes equal to a newline from being translated on any platform. An existing
// file is replaced, and a relative path is taken from the current folder, which
// startUpLoadReadsTheCurrentFolder relies on.
void WriteBytes(const QString& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path.toStdString(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// Qt Test runs init() before and cleanup() after each test function and each data row, so every
// case gets a new window and a new temporary folder. Tests click, type and send mouse events to
// the form's public widgets, then compare pictures, texts, boxes and the log with expected values,
// often computed by calling the imaging library directly. The globals ProgramDir, SelectionStart
// and Form1 and the XDG variables outlive a test, so init() sets them afresh.
class TestUnit1 : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    form_ = std::make_unique<TForm1>();
    Form1 = form_.get();
    // The trailing slash matters if a file name is simply appended: the tests look for the trace
    // at the temporary folder's /log.dat.
    ProgramDir = dir_->path().toStdString() + "/";
    // A drag start left by an earlier test would spoil the checks that a press did not move it.
    SelectionStart = {};
    // No installed start picture can answer for a missing one.
    qputenv("XDG_DATA_HOME", (dir_->path() + "/data-home").toUtf8());
    // Both variables name folders that do not exist. The lookup tests set them again to folders
    // they have filled.
    qputenv("XDG_DATA_DIRS", (dir_->path() + "/data-dirs").toUtf8());
  }
  // The window goes first, while its folder still exists; the folder itself is replaced by the
  // next init() or removed with the test object.
  void cleanup() {
    form_.reset();
    ProgramDir.clear();
  }

  // Rectangles are x, y, width, height at the starting size of 532 by 448. The caption is checked
  // for buttons and edits and left empty for the rest. The status bar's 429 + 19 = 448 puts it on
  // the window's bottom edge.
  void layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Image1") << "Image1" << QRect(8, 16, 201, 201) << "";
    QTest::newRow("Image2") << "Image2" << QRect(216, 16, 201, 201) << "";
    QTest::newRow("Image3") << "Image3" << QRect(8, 224, 161, 153) << "";
    QTest::newRow("Image4") << "Image4" << QRect(264, 224, 153, 153) << "";
    QTest::newRow("Button1") << "Button1" << QRect(440, 16, 75, 25) << "Открыть";
    QTest::newRow("Button2") << "Button2" << QRect(440, 48, 75, 25) << "Сохранить";
    QTest::newRow("Button3") << "Button3" << QRect(176, 232, 75, 25) << "Копировать";
    QTest::newRow("Button4") << "Button4" << QRect(176, 264, 73, 25) << "Повернуть на";
    QTest::newRow("Button5") << "Button5" << QRect(440, 80, 75, 25) << "Помощь";
    QTest::newRow("Button6") << "Button6" << QRect(440, 112, 75, 25) << "Выход";
    QTest::newRow("Edit1") << "Edit1" << QRect(176, 288, 73, 21) << "30";
    QTest::newRow("Edit2") << "Edit2" << QRect(176, 320, 73, 21) << "40";
    QTest::newRow("TrackBar1") << "TrackBar1" << QRect(0, 384, 417, 45) << "";
    QTest::newRow("StatusBar1") << "StatusBar1" << QRect(0, 429, 532, 19) << "";
  }
  void layout() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    const std::map<QString, QWidget*> widgets = {
        {"Image1", form_->Image1}, {"Image2", form_->Image2}, {"Image3", form_->Image3}, {"Image4", form_->Image4},
        {"Button1", form_->Button1}, {"Button2", form_->Button2}, {"Button3", form_->Button3},
        {"Button4", form_->Button4}, {"Button5", form_->Button5}, {"Button6", form_->Button6},
        {"Edit1", form_->Edit1}, {"Edit2", form_->Edit2}, {"TrackBar1", form_->TrackBar1},
        {"StatusBar1", form_->StatusBar1}};
    // A name missing from the map makes at() throw, where operator[] would hand back a null
    // widget.
    QWidget* w = widgets.at(name);
    QCOMPARE(w->geometry(), geometry);
    if (auto* button = qobject_cast<QPushButton*>(w)) {
      QCOMPARE(button->text(), caption);
      QVERIFY(!button->isDefault());
      // With autoDefault set, Return presses the button that has the focus, which
      // sliderThenEnterRotates depends on; no button may claim Return for the whole window.
      QVERIFY(button->autoDefault());
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) QCOMPARE(edit->text(), caption);
    if (qobject_cast<PicturePane*>(w) != nullptr) {
      QCOMPARE(w->focusPolicy(), Qt::NoFocus);
      QCOMPARE(w->cursor().shape(), Qt::CrossCursor);
    }
  }

  void windowAndControls() {
    QCOMPARE(form_->windowTitle(), QString("Form1"));
    QCOMPARE(form_->size(), QSize(532, 448));
    QCOMPARE(form_->Edit1->toolTip(), QString("градусов"));
    QCOMPARE(form_->Edit2->toolTip(), QString("Точность сглаживания (0-255, рекомендуется 20-50)"));
    QCOMPARE(form_->TrackBar1->minimum(), 0);
    QCOMPARE(form_->TrackBar1->maximum(), 90);
    QCOMPARE(form_->TrackBar1->value(), 0);
    QCOMPARE(form_->TrackBar1->tickPosition(), QSlider::TicksBelow);
    QCOMPARE(form_->TrackBar1->tickInterval(), 1);
    QCOMPARE(form_->TrackBar1->singleStep(), 1);
    QCOMPARE(form_->TrackBar1->pageStep(), 2);
    // This also fixes the panel order the other tests index by: 0 to 2 are red, green and blue, 3
    // is X and 4 is Y. The dash is part of the label, not a minus sign.
    const QStringList start = {"R-0", "G-0", "B-0", "X-0", "Y-0"};
    for (int i = 0; i < 5; ++i) {
      QCOMPARE(form_->Panel(i)->text(), start[i]);
      QCOMPARE(form_->Panel(i)->width(), 50);
    }
    QVERIFY(form_->StatusBar1->isSizeGripEnabled());
    QCOMPARE(form_->StatusBar1->focusPolicy(), Qt::NoFocus);
  }

  // The two large panes take what the window has beyond its starting size;
  // the rest keeps its place beside and below them, the status bar the bottom.
  void windowGrows_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("image1");
    QTest::addColumn<QRect>("image2");
    QTest::addColumn<QPoint>("button1");
    QTest::addColumn<QPoint>("button4");
    QTest::addColumn<QRect>("image4");
    QTest::addColumn<QRect>("trackBar");
    QTest::addColumn<QRect>("statusBar");
    QTest::newRow("starting size") << QSize(532, 448) << QRect(8, 16, 201, 201) << QRect(216, 16, 201, 201)
                                   << QPoint(440, 16) << QPoint(176, 264) << QRect(264, 224, 153, 153)
                                   << QRect(0, 384, 417, 45) << QRect(0, 429, 532, 19);
    // The extra 568 by 402 is shared out: each large pane gains 568 / 2 = 284 in width (201 + 284
    // = 485) and the full 402 in height (603). Image2 and the middle column move right by 284, the
    // right column and Image4 by 568, and what lies below the panes moves down by 402.
    QTest::newRow("1100 x 850") << QSize(1100, 850) << QRect(8, 16, 485, 603) << QRect(500, 16, 485, 603)
                                << QPoint(1008, 16) << QPoint(460, 666) << QRect(832, 626, 153, 153)
                                << QRect(0, 786, 985, 45) << QRect(0, 831, 1100, 19);
    // One extra pixel cannot be halved: Image1 keeps 201 and Image2 takes it, growing to 202. The
    // middle column therefore stays at 176, while the right column moves to 441.
    QTest::newRow("odd extra width") << QSize(533, 449) << QRect(8, 16, 201, 202) << QRect(216, 16, 202, 202)
                                     << QPoint(441, 16) << QPoint(176, 265) << QRect(265, 225, 153, 153)
                                     << QRect(0, 385, 418, 45) << QRect(0, 430, 533, 19);
    // Below the starting size the extra counts as zero instead of going negative, so the controls
    // may be covered or cut off but do not overlap each other anew. The bar still follows the
    // bottom: 300 - 19 = 281.
    QTest::newRow("smaller moves nothing but the bar")
        << QSize(400, 300) << QRect(8, 16, 201, 201) << QRect(216, 16, 201, 201) << QPoint(440, 16)
        << QPoint(176, 264) << QRect(264, 224, 153, 153) << QRect(0, 384, 417, 45) << QRect(0, 281, 400, 19);
  }
  void windowGrows() {
    QFETCH(QSize, size);
    form_->show();
    form_->resize(size);
    // QTEST compares with the named column of the current data row, so that column needs no
    // QFETCH.
    QTEST(form_->Image1->geometry(), "image1");
    QTEST(form_->Image2->geometry(), "image2");
    QTEST(form_->Button1->pos(), "button1");
    QTEST(form_->Button4->pos(), "button4");
    QTEST(form_->Image4->geometry(), "image4");
    QTEST(form_->TrackBar1->geometry(), "trackBar");
    QTEST(form_->StatusBar1->geometry(), "statusBar");
    // The offsets are the starting distances, 112 - 16 = 96 here and 320 - 264 = 56 below: both
    // columns move as blocks without stretching.
    QCOMPARE(form_->Button6->pos(), form_->Button1->pos() + QPoint(0, 96));
    QCOMPARE(form_->Edit2->pos(), form_->Button4->pos() + QPoint(0, 56));
    // Image3 keeps its left edge and size at any window width and shares only its vertical
    // position with Image4.
    QCOMPARE(form_->Image3->geometry(), QRect(QPoint(8, form_->Image4->y()), QSize(161, 153)));
    // Back to the starting size, the starting layout.
    form_->resize(532, 448);
    // Growth has to be worked out from the starting size each time. If it were added to the
    // current geometry, rounding or the clamp at small sizes would leave the panes displaced here.
    QCOMPARE(form_->Image2->geometry(), QRect(216, 16, 201, 201));
    QCOMPARE(form_->Button6->geometry(), QRect(440, 112, 75, 25));
  }

  void tabOrderAndStartFocus() {
    form_->show();
    QApplication::setActiveWindow(form_.get());
    // Keyboard focus exists only in an active window; without this wait focusWidget() could still
    // be null.
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QCOMPARE(QApplication::focusWidget(), form_->Button1);
    // The order differs from the layout: the slider comes between the two edits. It starts with
    // the button after the focused one and ends on Button1, so the loop also proves that Tab wraps
    // around. The panes take no focus and are not in it.
    const std::vector<QWidget*> order = {form_->Button2, form_->Button3, form_->Button4, form_->Edit1,
                                         form_->TrackBar1, form_->Edit2, form_->Button5, form_->Button6,
                                         form_->Button1};
    for (QWidget* expected : order) {
      // The key goes to whichever widget holds the focus now, so each step builds on the one
      // before.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), expected);
    }
  }

  void startPictures() {
    const imaging::Bitmap* star = form_->Image1->picture().AsBitmap();
    QVERIFY(star != nullptr);
    QCOMPARE(star->Width(), 44);
    QCOMPARE(star->BitsPerPixel(), 24);
    // The star has 44 * 44 = 1936 pixels. The five colours checked below cover 1906 of them, and
    // the total of 14 colours leaves 30 pixels to the nine others.
    std::map<imaging::TColor, int> counts;
    for (int y = 0; y < 44; ++y)
      for (int x = 0; x < 44; ++x) ++counts[star->GetPixel(x, y)];
    QCOMPARE(counts[imaging::MakeColor(51, 204, 204)], 1149);
    QCOMPARE(counts[imaging::MakeColor(255, 255, 0)], 591);
    QCOMPARE(counts[imaging::MakeColor(255, 128, 0)], 159);
    QCOMPARE(counts[imaging::MakeColor(255, 204, 0)], 6);
    QCOMPARE(counts[imaging::MakeColor(255, 51, 102)], 1);
    // Indexing the map with an absent colour would add an entry and raise this size, but the
    // comparison of its count would have failed already.
    QCOMPARE(static_cast<int>(counts.size()), 14);
    // The two magnifier panes start with one black pixel instead of an empty picture; the "start
    // pixel" rows of readout_data build on that.
    for (PicturePane* pane : {form_->Image3, form_->Image4}) {
      const imaging::Bitmap* black = pane->picture().AsBitmap();
      QVERIFY(black != nullptr);
      QCOMPARE(black->Width(), 1);
      QCOMPARE(black->GetPixel(0, 0), imaging::TColor{0});
    }
    QVERIFY(form_->Image2->picture().Empty());
  }

  void sliderThenEnterRotates() {
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // Setting the value from code has the effect of a user's move: the angle goes into Edit1 and
    // the focus to Button4, so that Return turns the picture at once.
    form_->TrackBar1->setValue(45);
    QCOMPARE(form_->Edit1->text(), QString("45"));
    QCOMPARE(QApplication::focusWidget(), form_->Button4);
    QTest::keyClick(form_->Button4, Qt::Key_Return);

    imaging::Bitmap expected;
    const imaging::Bitmap star = resources::StarBitmap();
    imaging::RotateOptions options;
    // The reference turn writes its trace to a file of its own, so the log.dat found at the end
    // can only come from the window.
    options.log_file_name = (dir_->path() + "/expected.dat").toStdString();
    // The centre is half of the star's 44 pixels, and the default options stand for the window's
    // untouched menu choices.
    imaging::RotateImage(star, expected, 45, 22, 22, options);
    const imaging::Bitmap* result = form_->Image2->picture().AsBitmap();
    QVERIFY(result != nullptr);
    QVERIFY(SamePixels(*result, expected));
    QVERIFY(std::filesystem::exists(dir_->path().toStdString() + "/log.dat"));
  }

  // Both kinds of box stand in the middle of the screen, with plain buttons.
  void boxesAreCentredWithPlainButtons() {
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    form_->Edit1->setText("abc");
    // A bad angle gives the error box and Button5 the help box, so one loop can check both kinds.
    auto boxes = CollectBoxes([&] { form_->Button4->click(); });
    const auto help = CollectBoxes([&] { form_->Button5->click(); });
    boxes.insert(boxes.end(), help.begin(), help.end());
    QCOMPARE(boxes.size(), size_t{2});
    for (const BoxSeen& box : boxes) {
      // The horizontal and vertical distances are added and may come to 2, which leaves room for
      // halving odd sizes: one pixel off each way passes, two and one does not.
      QVERIFY2((box.centre - centre).manhattanLength() <= 2, qPrintable(box.text));
      QVERIFY(!box.button_icons);
    }
  }

  // A file named on the command line opens as "Открыть" would open it; a bad
  // one shows the error box and leaves the pane as it was.
  void fileFromTheCommandLine() {
    form_->OpenPicture(QStringLiteral(POVOROT_TEST_DATA "/png/basn2c08.png"));
    QCOMPARE(form_->Image1->picture().Width(), 32);
    // The guard goes inside the collector: RunGuarded turns the failed load into a box, and
    // CollectBoxes has to be waiting to close it.
    const auto boxes = CollectBoxes(
        [&] { RunGuarded(form_.get(), [&] { form_->OpenPicture(QStringLiteral(POVOROT_TEST_DATA "/png/xcrn0g04.png")); }); });
    QCOMPARE(boxes.size(), size_t{1});
    // Still the 32 pixels of the first picture, so the failed load did not clear or replace it.
    QCOMPARE(form_->Image1->picture().Width(), 32);
  }

  void hintsUseTheWindowFont() { QCOMPARE(QToolTip::font(), form_->font()); }

  void badAngleShowsTheErrorBox() {
    form_->Edit1->setText("abc");
    const auto boxes = CollectBoxes([&] { form_->Button4->click(); });
    QCOMPARE(boxes.size(), size_t{1});
    QCOMPARE(boxes[0].text, QString("'abc' is not a valid floating point value."));
    // The expected title is the name of the test program, not the window's "Form1".
    QCOMPARE(boxes[0].title, QString("tst_unit1"));
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes[0].buttons, 1);
    // The angle is read before the trace is opened, so a rejected one leaves no log behind.
    QVERIFY(!std::filesystem::exists(dir_->path().toStdString() + "/log.dat"));
  }

  // The status bar's choices reach the rotation and hold until changed.
  void turnChoicesReachTheRotation() {
    // Picks a menu entry by its visible text, as a user would. QFAIL leaves only this lambda: the
    // test is marked failed under the missing text, and its remaining lines still run.
    const auto choose = [&](const char* text) {
      for (QAction* a : form_->TurnChoicesButton()->menu()->actions())
        if (a->text() == QString::fromUtf8(text)) return a->trigger();
      QFAIL(text);
    };
    form_->Image1->setPicture(imaging::Picture(imaging::Bitmap(40, 30)));
    form_->Edit1->setText("30");
    form_->Button4->click();
    QCOMPARE(form_->Image2->picture().Width(), 40);
    choose(texts::kCanvasExpand);
    choose(texts::kBackgroundTransparent);
    form_->Button4->click();
    const imaging::Bitmap* turned = form_->Image2->picture().AsBitmap();
    // Turned by 30 degrees, 40 by 30 pixels span about 40 * 0.866 + 30 * 0.5 = 49.6 across and 40
    // * 0.5 + 30 * 0.866 = 46.0 down, so a canvas of 51 by 47 holds the whole picture.
    QCOMPARE(turned->Width(), 51);
    QCOMPARE(turned->Height(), 47);
    QVERIFY(turned->HasAlpha());
    // The corner of the larger canvas lies outside the turned rectangle and shows the background,
    // here fully transparent.
    QCOMPARE(turned->AlphaAt(0, 0), 0u);
    // Both choices go back to their opposites before the spreading is tested, which shows as well
    // that they can be undone.
    choose(texts::kCanvasSame);
    choose(texts::kBackgroundBlack);
    form_->Button4->click();
    QCOMPARE(form_->Image2->picture().Width(), 40);
    QVERIFY(!form_->Image2->picture().AsBitmap()->HasAlpha());
    // The smooth spreading traces nothing, and holds for the next turn.
    const std::string log = dir_->path().toStdString() + "/log.dat";
    // The log already holds the three turns above, and this is the size that smooth turns must
    // leave alone.
    const auto log_size = std::filesystem::file_size(log);
    choose(texts::kSpreadSmooth);
    // The second turn shows that the choice is kept and not used up by the first.
    for (int turn = 0; turn < 2; ++turn) {
      form_->Button4->click();
      QCOMPARE(std::filesystem::file_size(log), log_size);
      // A white picture stays white inside: no pattern.
      QCOMPARE(form_->Image2->picture().AsBitmap()->GetPixel(20, 15), imaging::kWhite);
    }
    choose(texts::kSpreadExact);
    form_->Button4->click();
    // A single exact turn makes the file larger than the earlier three together, so turns are
    // added to the log and do not start it over.
    QVERIFY(std::filesystem::file_size(log) > log_size);
  }

  void sizeText_data() {
    QTest::addColumn<qulonglong>("bytes");
    QTest::addColumn<QString>("text");
    // Zero is shown as zero, but a single byte already counts as 1 КБ, so a log with something in
    // it is not reported as empty.
    QTest::newRow("empty") << 0ull << "0 КБ";
    QTest::newRow("one byte") << 1ull << "1 КБ";
    QTest::newRow("1.5 KiB") << 1536ull << "2 КБ";
    // 1048575 bytes are 1023.999 КБ, which would round to 1024 КБ; the text moves on to the next
    // unit instead. The row just under 1 GiB checks the same step from МБ to ГБ.
    QTest::newRow("just under 1 MiB") << 1048575ull << "1 МБ";
    QTest::newRow("843 MiB") << 843ull * 1048576 << "843 МБ";
    QTest::newRow("just under 1 GiB") << (1ull << 30) - 1 << "1,0 ГБ";
    // Nine quarters of a GiB are 2.25, shown with one decimal and rounded up to 2,3. The smaller
    // units are shown without decimals.
    QTest::newRow("2.25 GiB") << 9ull * (1ull << 28) << "2,3 ГБ";
  }
  void sizeText() {
    QFETCH(qulonglong, bytes);
    // The separator is passed in, so the expected texts do not depend on the machine's locale.
    QTEST(SizeText(bytes, ","), "text");
  }

  // After a turn the status bar tells the log's size; its menu turns the
  // trace off for the session.
  void logButtonShowsTheSizeAndSwitchesTheTrace() {
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // Before the first turn there is no log whose size could be told.
    QVERIFY(form_->LogButton()->isHidden());
    form_->Image1->setPicture(imaging::Picture(imaging::Bitmap(40, 30)));
    form_->Button4->click();
    const std::string log = dir_->path().toStdString() + "/log.dat";
    const auto size = std::filesystem::file_size(log);
    QVERIFY(!form_->LogButton()->isHidden());
    // The window is expected to use the system's decimal separator, so the test builds its text
    // with the same one.
    const QString size_text = SizeText(size, QLocale::system().decimalPoint());
    const QString whole = QString::fromUtf8(texts::kLogSize).arg(size_text);
    // At the starting size the readouts may be shortened, but none is cut
    // short; a wider window shows them whole.
    QVERIFY(form_->LogButton()->text() == whole || form_->LogButton()->text() == size_text);
    // Showing the log button changed the bar's contents. Pending layout requests are delivered and
    // the layout is forced through, so the widths below are settled ones.
    QCoreApplication::sendPostedEvents();
    form_->StatusBar1->layout()->activate();
    for (QToolButton* button : {form_->ZoomButton(0), form_->ZoomButton(1), form_->LogButton()})
      QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
    const QSize starting = form_->size();
    form_->resize(1200, 800);
    QCOMPARE(form_->LogButton()->text(), whole);
    QVERIFY(form_->ZoomButton(0)->text().startsWith(QString::fromUtf8("Слева")));
    form_->resize(starting);
    QAction* trace = nullptr;
    // The entry is found by its label, so the order of the menu may change without breaking the
    // test.
    for (QAction* a : form_->LogButton()->menu()->actions())
      if (a->text() == QString::fromUtf8(texts::kLogTrace)) trace = a;
    QVERIFY(trace != nullptr && trace->isChecked());
    trace->trigger();
    form_->Button4->click();
    // With the trace off a turn must leave the file at exactly its old size, neither growing nor
    // emptied.
    QCOMPARE(std::filesystem::file_size(log), size);
    trace->trigger();
    form_->Button4->click();
    // A second trigger switches the trace on again, and the next turn adds to what the file
    // already held.
    QVERIFY(std::filesystem::file_size(log) > size);
    // Offscreen no program opens folders: the folder is said instead.
    QAction* folder = nullptr;
    for (QAction* a : form_->LogButton()->menu()->actions())
      if (a->text() == QString::fromUtf8(texts::kLogShowFolder)) folder = a;
    QVERIFY(folder != nullptr);
    const auto boxes = CollectBoxes([&] { folder->trigger(); });
    QCOMPARE(boxes.size(), size_t{1});
    QCOMPARE(boxes[0].text, QString::fromUtf8(texts::kLogFolderIs).arg(QFileInfo(QString::fromStdString(log)).absolutePath()));
  }

  // A log that cannot take the trace says so, and names the log: the same
  // words as a failed save would not tell them apart.
  void failedLogNamesTheLog() {
    // On Linux this device can be opened, but writes to it fail as if the disk were full. Systems
    // without it skip the test.
    if (!std::filesystem::exists("/dev/full")) QSKIP("no /dev/full");
    const std::string log = dir_->path().toStdString() + "/log.dat";
    // The link stands where the window will open its log, so the failure comes from writing and
    // not from opening. It has to be made before the turn.
    std::filesystem::create_symlink("/dev/full", log);
    form_->Image1->setPicture(imaging::Picture(imaging::Bitmap(40, 30)));
    form_->Edit1->setText("30");
    const auto boxes = CollectBoxes([&] { form_->Button4->click(); });
    QCOMPARE(boxes.size(), size_t{1});
    QCOMPARE(boxes[0].text, QString::fromStdString("Stream write error.\n" + log));
  }

  // A picture over 500 turns in the window exactly as the command-line tool
  // turns it: the same pixels and the same trace bytes.
  void largePictureTurnsAsTheCommandLineDoes() {
    // The three channels repeat with different periods and directions, so a shifted or mirrored
    // result would not match by chance.
    imaging::Bitmap source(1200, 900);
    for (int y = 0; y < 900; ++y)
      for (int x = 0; x < 1200; ++x)
        source.SetPixel(x, y, imaging::MakeColor(static_cast<unsigned>(x * 7 % 256), static_cast<unsigned>(y * 5 % 256),
                                                 static_cast<unsigned>((x + y) % 256)));
    for (int x = 590; x < 610; ++x) source.SetPixel(x, 440, 0);  // a few black pixels trace too
    const std::string folder = dir_->path().toStdString();
    {
      // The inner block closes the file, so its last bytes are on disk before the other program
      // reads it.
      std::ofstream out(folder + "/large.bmp", std::ios::binary);
      const auto bytes = imaging::codecs::WriteBmp(source);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    form_->Image1->setPicture(imaging::Picture(source));
    form_->Edit1->setText("17");
    const auto boxes = CollectBoxes([&] { form_->Button4->click(); });
    // No box means that neither the turn nor the writing of its trace reported an error.
    QCOMPARE(boxes.size(), size_t{0});

    QProcess cli;
    // Picture and angle are the same as in the window. The trace goes to cli.dat, so the two logs
    // can be compared afterwards.
    cli.start(QStringLiteral(POVOROT_CLI),
              {"rotate", QString::fromStdString(folder + "/large.bmp"), QString::fromStdString(folder + "/turned.bmp"),
               "--angle", "17", "--log", QString::fromStdString(folder + "/cli.dat")});
    // The wait returns false after two minutes, or if the program never started; only after it is
    // the exit code meaningful.
    QVERIFY(cli.waitForFinished(120000));
    QCOMPARE(cli.exitCode(), 0);
    const imaging::Picture turned = imaging::LoadPicture(folder + "/turned.bmp");
    QVERIFY(SamePixels(*form_->Image2->picture().AsBitmap(), *turned.AsBitmap()));
    // Reads a whole file as raw bytes. A file that cannot be opened gives an empty string.
    const auto read = [](const std::string& name) {
      std::ifstream in(name, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string window_log = read(folder + "/log.dat");
    // Without this check two missing or empty logs would compare equal and the test would pass
    // without proving anything.
    QVERIFY(window_log.size() > 1000);
    QVERIFY(window_log == read(folder + "/cli.dat"));
  }

  void rotationIgnoresCommandsThatArriveMidPass() {
    const imaging::Bitmap source = [] {
      imaging::Bitmap b(300, 300);
      for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) b.SetPixel(x, y, imaging::MakeColor(x % 256, y % 256, (x * y) % 256));
      return b;
    }();
    form_->Image1->setPicture(imaging::Picture(source));
    // The drag sent to Image2 during the turn thus has a picture to land on.
    form_->Image2->setPicture(imaging::Picture(imaging::Bitmap(3, 3)));
    int interruptions = 0;
    // The timer is queued before the click, and click() does not return until the turn is done. It
    // can therefore fire in time only because the turn handles events as it goes, which
    // RotationRunning() confirms.
    QTimer::singleShot(0, [&] {
      QVERIFY(form_->RotationRunning());
      // One of each kind of command: a copy into the result, a second turn, a merge drag on the
      // result pane, and a move for the readout.
      form_->Button3->click();
      form_->Button4->click();
      SendMouse(form_->Image2, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {0, 0});
      SendMouse(form_->Image2, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {50, 50});
      SendMouse(form_->Image2, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {150, 1});
      ++interruptions;
    });
    form_->Button4->click();
    // Zero would mean that the turn never handled events, or that the check inside the timer
    // failed, as a failed QVERIFY returns before the count.
    QCOMPARE(interruptions, 1);
    QVERIFY(!form_->RotationRunning());
    imaging::Bitmap expected;
    imaging::RotateOptions options;
    options.log_file_name = (dir_->path() + "/expected.dat").toStdString();
    // 30 is the starting text of Edit1, and 150 is half of the 300 pixels. The result must equal a
    // turn that nobody disturbed.
    imaging::RotateImage(source, expected, 30, 150, 150, options);
    QVERIFY(SamePixels(*form_->Image2->picture().AsBitmap(), expected));
  }

  // During a turn nothing can write its unfinished result or drop a file on
  // it: saving by button and by shortcut opens no dialog, and a drag is
  // refused from its start.
  void nothingSavedOrDroppedMidPass() {
    form_->show();
    QApplication::setActiveWindow(form_.get());
    // Ctrl+S reaches its shortcut only in an active window; otherwise the absence of a dialog
    // would prove nothing.
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    form_->Image1->setPicture(imaging::Picture(imaging::Bitmap(300, 300)));
    int modals = 0, checks = 0;
    // It starts as true, so the final check fails if the timer's code never gets as far as the
    // drag.
    bool drag_accepted = true;
    QTimer::singleShot(0, [&] {
      QVERIFY(form_->RotationRunning());
      // Should a dialog open after all, it is counted and dismissed, so the test fails instead of
      // waiting for an answer.
      AnswerModals(
          [&](QWidget* w) {
            ++modals;
            if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
          },
          [&] {
            form_->Button2->click();
            QTest::keyClick(form_.get(), Qt::Key_S, Qt::ControlModifier);
          });
      QMimeData data;
      data.setUrls({QUrl::fromLocalFile(QStringLiteral(POVOROT_TEST_DATA "/png/basn2c08.png"))});
      QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      // Only the entry of the drag is sent: a refused entry is followed by no drop, so this is
      // where the window must say no.
      QApplication::sendEvent(form_.get(), &enter);
      drag_accepted = enter.isAccepted();
      ++checks;
    });
    form_->Button4->click();
    QCOMPARE(checks, 1);
    QCOMPARE(modals, 0);
    QVERIFY(!drag_accepted);
    QCOMPARE(form_->Image1->picture().Width(), 300);
  }

  void readout_data() {
    QTest::addColumn<QString>("pane");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<bool>("leftHeld");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("star pixel") << "Image1" << QPoint(0, 0) << false << QStringList{"R-51", "G-204", "B-204", "X-0", "Y-0"};
    // The star ends at 44 pixels. Beyond it the readout shows white but still counts the position.
    QTest::newRow("beyond the star") << "Image1" << QPoint(100, 100) << false
                                     << QStringList{"R-255", "G-255", "B-255", "X-100", "Y-100"};
    // A drag keeps reporting to its pane outside its edges, so positions can be negative: "X-"
    // followed by -7 gives "X--7".
    QTest::newRow("dragged past the left edge") << "Image1" << QPoint(-7, 5) << true
                                                << QStringList{"R-255", "G-255", "B-255", "X--7", "Y-5"};
    QTest::newRow("empty right pane") << "Image2" << QPoint(3, 4) << false
                                      << QStringList{"R-255", "G-255", "B-255", "X-3", "Y-4"};
    QTest::newRow("black start pixel") << "Image3" << QPoint(0, 0) << false << QStringList{"R-0", "G-0", "B-0", "X-0", "Y-0"};
    // In a magnifier pane the colour is looked up at the pointer itself, and (5, 5) lies outside
    // the single pixel, while the position is counted in squares of ten: 5 / 10 = 0.
    QTest::newRow("outside the start pixel") << "Image3" << QPoint(5, 5) << false
                                             << QStringList{"R-255", "G-255", "B-255", "X-0", "Y-0"};
    // Integer division rounds towards zero, so -7 / 10 is square 0. The next row is the first kind
    // to go negative: -15 / 10 = -1.
    QTest::newRow("magnifier drag -7") << "Image4" << QPoint(-7, 3) << true
                                       << QStringList{"R-255", "G-255", "B-255", "X-0", "Y-0"};
    QTest::newRow("magnifier drag -15") << "Image4" << QPoint(-15, 3) << true
                                        << QStringList{"R-255", "G-255", "B-255", "X--1", "Y-0"};
  }
  void readout() {
    QFETCH(QString, pane);
    QFETCH(QPoint, position);
    QFETCH(bool, leftHeld);
    QFETCH(QStringList, texts);
    const std::map<QString, PicturePane*> panes = {
        {"Image1", form_->Image1}, {"Image2", form_->Image2}, {"Image3", form_->Image3}, {"Image4", form_->Image4}};
    PicturePane* target = panes.at(pane);
    // A real drag begins with a press, so the pane gets one before the move that reports the
    // button as held.
    if (leftHeld) SendMouse(target, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {1, 1});
    SendMouse(target, QEvent::MouseMove, Qt::NoButton, leftHeld ? Qt::LeftButton : Qt::NoButton, position);
    for (int i = 0; i < 5; ++i) QCOMPARE(form_->Panel(i)->text(), texts[i]);
  }

  void readoutTakesAnIconAsRaster() {
    imaging::Icon icon;
    icon.width = icon.height = 2;
    // Four opaque pixels; the hex pairs 11 and 22 are the 17 and 34 expected in the readout.
    icon.argb.assign(4, 0xFF112233);
    form_->Image1->setPicture(imaging::Picture(icon));
    SendMouse(form_->Image1, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {1, 1});
    // The icon became its drawing, so the readout shows its colour.
    QCOMPARE(form_->Panel(0)->text(), QString("R-17"));
    QCOMPARE(form_->Panel(1)->text(), QString("G-34"));
    QCOMPARE(form_->Image1->picture().Kind(), imaging::PictureKind::kBitmap);
    QCOMPARE(form_->Image1->picture().Width(), 2);
  }

  void magnifier() {
    // The press lies beyond the 44-pixel star, yet the view must begin at the star's pixel (0, 0).
    SendMouse(form_->Image1, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {150, 150});
    SendMouse(form_->Image1, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, {150, 150});
    const imaging::Bitmap* view = form_->Image3->picture().AsBitmap();
    QCOMPARE(view->Width(), 200);
    const imaging::Bitmap star = resources::StarBitmap();
    // The view shows 20 by 20 pixels as squares of ten. Steps of 3 hit each square at least three
    // times per direction, for example x = 27 falls in the square of column 2.
    for (int y = 0; y < 200; y += 3)
      for (int x = 0; x < 200; x += 3) QCOMPARE(view->GetPixel(x, y), star.GetPixel(x / 10, y / 10));
    // A right press must leave the start of a left drag as init() set it.
    QCOMPARE(SelectionStart.x, 0);
    // The empty right pane magnifies to black; a right press on Image4 does nothing.
    SendMouse(form_->Image2, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {5, 5});
    QCOMPARE(form_->Image4->picture().AsBitmap()->GetPixel(199, 199), imaging::TColor{0});
    // With one pixel put back, a magnified view would show at once as a width of 200.
    form_->Image4->setPicture(imaging::Picture(imaging::Bitmap(1, 1)));
    SendMouse(form_->Image4, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {5, 5});
    QCOMPARE(form_->Image4->picture().Width(), 1);
    // Over the magnified view the readout counts squares.
    SendMouse(form_->Image3, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {157, 43});
    QCOMPARE(form_->Panel(3)->text(), QString("X-15"));
    QCOMPARE(form_->Panel(4)->text(), QString("Y-4"));
  }

  void mergeDrag() {
    // At 255, the top of the range in the hint of Edit2, the colours under a drag take over the
    // whole picture, so a merge cannot be missed.
    form_->Edit2->setText("255");
    SendMouse(form_->Image1, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {20, 20});
    SendMouse(form_->Image1, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {10, 30});
    // This drag ended to the left of its start (20 to 10), which selects nothing even though it
    // went down.
    QVERIFY(SamePixels(*form_->Image1->picture().AsBitmap(), resources::StarBitmap()));
    SendMouse(form_->Image1, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {20, 20});
    SendMouse(form_->Image1, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {21, 21});
    const imaging::Bitmap* merged = form_->Image1->picture().AsBitmap();
    // The second drag covers yellow pixels in the middle of the star, and with the widest
    // tolerance the background turns yellow too.
    for (int y = 0; y < 44; ++y)
      for (int x = 0; x < 44; ++x) QCOMPARE(merged->GetPixel(x, y), imaging::MakeColor(255, 255, 0));
    QCOMPARE(form_->Image1->cursor().shape(), Qt::CrossCursor);
    // Presses and releases on Image4 change nothing.
    SendMouse(form_->Image4, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {7, 7});
    // Still 20 from the last press on Image1, not the 7 of the press on Image4.
    QCOMPARE(SelectionStart.x, 20);
  }

  // On a picture shown shrunk, the readout and the merge work in picture pixels.
  void largePictureReadoutAndMergeInPicturePixels() {
    imaging::Bitmap wide(2000, 1000);
    for (int y = 0; y < 1000; ++y)
      for (int x = 0; x < 2000; ++x)
        wide.SetPixel(x, y, x < 1000 ? imaging::MakeColor(0, 0, 200) : imaging::MakeColor(200, 0, 0));
    // One odd pixel in the red half proves that the readout finds the exact picture pixel and does
    // not read the shrunken drawing, where it could be blended away.
    wide.SetPixel(1492, 199, imaging::MakeColor(1, 2, 3));
    form_->Image1->setPicture(imaging::Picture(wide));
    // The width of 2000 is fitted to the pane's 201, and 1000 * 201 / 2000 = 100.5 rows are drawn
    // as 101.
    QCOMPARE(form_->Image1->renderedImage().size(), QSize(201, 101));
    QCOMPARE(form_->ZoomButton(0)->text(), QString("Слева 10%"));
    // Centred: 50 rows above it. 150 * 2000 / 201 = 1492.5, 20 * 2000 / 201 = 199.0
    SendMouse(form_->Image1, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {150, 50 + 20});
    QCOMPARE(form_->Panel(0)->text(), QString("R-1"));
    QCOMPARE(form_->Panel(3)->text(), QString("X-1492"));
    QCOMPARE(form_->Panel(4)->text(), QString("Y-199"));
    // Below the picture: outside it, as beyond any picture.
    SendMouse(form_->Image1, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {5, 50 + 150});
    QCOMPARE(form_->Panel(0)->text(), QString("R-255"));
    // The position is scaled beyond the picture as well: 150 * 2000 / 201 = 1492, past the last of
    // its 1000 rows, hence the white above.
    QCOMPARE(form_->Panel(4)->text(), QString("Y-1492"));
    // A drag over the red half merges towards red everywhere.
    form_->Edit2->setText("255");
    SendMouse(form_->Image1, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {160, 50 + 30});
    SendMouse(form_->Image1, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {161, 50 + 31});
    // The press is stored in picture pixels too: 160 * 2000 / 201 = 1592.
    QCOMPARE(SelectionStart.x, 1592);
    // The pixel was blue and lies far from the drag, so red here shows that the merge reached the
    // other half.
    QCOMPARE(form_->Image1->picture().AsBitmap()->GetPixel(3, 900), imaging::MakeColor(200, 0, 0));
  }

  // Zoom keys act on the large pane under the pointer or the one it was over last.
  void zoomKeys() {
    form_->show();
    QApplication::setActiveWindow(form_.get());
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    form_->Image2->setPicture(imaging::Picture(imaging::Bitmap(1000, 600)));
    // The move makes Image2 the pane that the keys below act on.
    SendMouse(form_->Image2, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {3, 3});
    // Fitted to the pane, 1000 pixels in 201 are 20%.
    QCOMPARE(form_->ZoomButton(1)->text(), QString("Справа 20%"));
    QTest::keyClick(form_.get(), Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(form_->ZoomButton(1)->text(), QString("Справа 100%"));
    QTest::keyClick(form_.get(), Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(form_->ZoomButton(1)->text(), QString("Справа 67%"));
    QTest::keyClick(form_.get(), Qt::Key_Equal, Qt::ControlModifier);
    // Two steps up from 67% pass through 100% and reach 150%.
    QTest::keyClick(form_.get(), Qt::Key_Equal, Qt::ControlModifier);
    QCOMPARE(form_->ZoomButton(1)->text(), QString("Справа 150%"));
    QTest::keyClick(form_.get(), Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(form_->ZoomButton(1)->text(), QString("Справа 20%"));
    // The left pane was not under the pointer and keeps its own zoom.
    QCOMPARE(form_->ZoomButton(0)->text(), QString("Слева 100%"));
    // The menu does the same for its own pane.
    const QList<QAction*> actions = form_->ZoomButton(0)->menu()->actions();
    QCOMPARE(actions.size(), 6);  // four zooms, a separator, the EMF+ choice
    actions[2]->trigger();
    QCOMPARE(form_->ZoomButton(0)->text(), QString("Слева 150%"));
  }

  // A metafile whose EMF and EMF+ records both draw is offered, in its pane's
  // menu, drawn from its EMF+ records; other pictures are not.
  void emfPlusChoiceRedrawsTheMetafile() {
    QMenu* menu = form_->ZoomButton(0)->menu();
    // The test finds the choice by position: it has to stay the last entry of the menu.
    QAction* choice = menu->actions().last();
    form_->Image1->setPicture(imaging::Picture(imaging::Bitmap(40, 30)));
    // The entry is brought up to date when the menu is about to open. Sending the signal by hand
    // does that without a popup that would wait for input.
    emit menu->aboutToShow();
    QVERIFY(!choice->isVisible());

    form_->OpenPicture(QStringLiteral(POVOROT_TEST_DATA "/metafiles/emf-printerref-EA-test-file-101.emf"));
    // Kept as an image of its own, so the later drawings can be compared with it.
    const QImage plain = form_->Image1->renderedImage();
    emit menu->aboutToShow();
    QVERIFY(choice->isVisible());
    QVERIFY(!choice->isChecked());
    choice->trigger();
    QVERIFY(form_->Image1->picture().AsMetafile()->emf_plus);
    // The flag alone would not do; the pane must really have been drawn again.
    QVERIFY(form_->Image1->renderedImage() != plain);
    emit menu->aboutToShow();
    QVERIFY(choice->isChecked());
    choice->trigger();
    QVERIFY(!form_->Image1->picture().AsMetafile()->emf_plus);
    // Switching back must give exactly the first drawing, so nothing of the EMF+ one may remain.
    QCOMPARE(form_->Image1->renderedImage(), plain);
  }

  // Ctrl+O, Ctrl+S, F1 and Ctrl+Q do what their buttons do.
  void commandShortcuts() {
    form_->show();
    QApplication::setActiveWindow(form_.get());
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    // Closing a dialog can leave the window inactive, and an inactive window would not react to
    // the next shortcut.
    const auto activate = [&] {
      QApplication::setActiveWindow(form_.get());
      return QTest::qWaitForWindowActive(form_.get());
    };
    // Returns the class name of the dialog that the key opened, or an empty string when none came
    // or the window could not be activated. Rejecting it means no file is opened or saved.
    const auto dialog_for = [&](int key, Qt::KeyboardModifiers modifiers) {
      QString seen;
      if (!activate()) return seen;
      AnswerModals(
          [&](QWidget* w) {
            seen = w->metaObject()->className();
            if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
          },
          [&] { QTest::keyClick(form_.get(), static_cast<Qt::Key>(key), modifiers); });
      return seen;
    };
    QCOMPARE(dialog_for(Qt::Key_O, Qt::ControlModifier), QString("PictureDialog"));
    // Both dialogs have the same class name, so the open dialog is told apart by its mode.
    QCOMPARE(form_->OpenPictureDialog1->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(dialog_for(Qt::Key_S, Qt::ControlModifier), QString("PictureDialog"));
    QVERIFY(activate());
    const auto boxes = CollectBoxes([&] { QTest::keyClick(form_.get(), Qt::Key_F1); });
    QCOMPARE(boxes.size(), size_t{1});
    QVERIFY(boxes[0].text.startsWith("Вас приветствует"));
    QVERIFY(activate());
    // The key is sent from inside the loop started below, since quitting has no effect on a loop
    // that is not running yet.
    QTimer::singleShot(0, [&] { QTest::keyClick(form_.get(), Qt::Key_Q, Qt::ControlModifier); });
    // If the loop is not ended within five seconds it stops with 7, and the comparison fails
    // instead of hanging.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(7); });
    QCOMPARE(QCoreApplication::exec(), 0);
  }

  // A dropped file opens into the left pane; a bad one shows the error box.
  void droppedFileOpens() {
    // Sends the two events a real drop consists of. The mime data is shared by both and has to
    // outlive them; a refused entry returns before the drop.
    const auto drop = [&](const QString& file) {
      QMimeData data;
      data.setUrls({QUrl::fromLocalFile(file)});
      QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(form_.get(), &enter);
      QVERIFY(enter.isAccepted());
      QDropEvent dropped(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(form_.get(), &dropped);
    };
    auto boxes = CollectBoxes([&] { drop(QStringLiteral(POVOROT_TEST_DATA "/png/basn2c08.png")); });
    QCOMPARE(boxes.size(), size_t{0});
    QCOMPARE(form_->Image1->picture().Width(), 32);
    // There is no RunGuarded around this call: the handling of the drop has to show the box for a
    // bad file itself.
    boxes = CollectBoxes([&] { drop(QStringLiteral(POVOROT_TEST_DATA "/png/xcrn0g04.png")); });
    QCOMPARE(boxes.size(), size_t{1});
    QCOMPARE(form_->Image1->picture().Width(), 32);
  }

  void startUpLoad_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("width");
    // A width of -1 means that Image2 must stay empty, and an empty message means that no box may
    // appear.
    QTest::newRow("missing") << QByteArray() << false << "Cannot open file 1.bmp." << -1;
    QTest::newRow("not a bitmap") << QByteArray("XYZ1..........................") << true << "Bitmap image is not valid." << -1;
    // An existing file without content is no error: it loads as a bitmap of width 0, which is not
    // the same as an empty picture.
    QTest::newRow("zero length") << QByteArray() << true << "" << 0;
  }
  void startUpLoad() {
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    QFETCH(QString, message);
    QFETCH(int, width);
    const QString cwd = QDir::currentPath();
    // FormCreate() looks for "1.bmp" in the current folder, so the test moves there and goes back
    // before it checks the outcome, as a failed check would return at once.
    QDir::setCurrent(dir_->path());
    QFile::remove("1.bmp");
    if (exists) {
      // The file object ends with this block, which closes the file and writes out its bytes
      // before the load.
      QFile file("1.bmp");
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(content);
    }
    const auto boxes = CollectBoxes([&] { RunGuarded(form_.get(), [&] { form_->FormCreate(form_.get()); }); });
    QDir::setCurrent(cwd);
    if (message.isEmpty()) {
      QCOMPARE(boxes.size(), size_t{0});
    } else {
      QCOMPARE(boxes.size(), size_t{1});
      QCOMPARE(boxes[0].text, message);
    }
    if (width < 0) {
      QVERIFY(form_->Image2->picture().Empty());
    } else {
      QCOMPARE(form_->Image2->picture().Kind(), imaging::PictureKind::kBitmap);
      QCOMPARE(form_->Image2->picture().Width(), width);
    }
  }

  void startUpLoadReadsTheCurrentFolder() {
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir_->path());
    WriteBytes("1.bmp", imaging::codecs::WriteBmp(imaging::Bitmap(5, 3)));
    // Called without a guard, as no error is expected here.
    form_->FormCreate(form_.get());
    QDir::setCurrent(cwd);
    QCOMPARE(form_->Image2->picture().Width(), 5);
  }

  // Where "1.bmp" comes from: the current folder, then the data folders, then
  // the share folder beside the program; the plain name when none has one.
  void startPictureLookup_data() {
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("chosen");
    // Each row leaves out the winner of the row before, so the next place in line has to answer.
    QTest::newRow("current folder first") << QStringList{"cwd", "home", "dirs", "beside"} << "cwd";
    QTest::newRow("user's data folder") << QStringList{"home", "dirs", "beside"} << "home";
    QTest::newRow("system's data folders, in order") << QStringList{"dirs", "beside"} << "dirs";
    QTest::newRow("beside the program") << QStringList{"beside"} << "beside";
    QTest::newRow("nowhere") << QStringList{} << "none";
  }
  void startPictureLookup() {
    QFETCH(QStringList, present);
    QFETCH(QString, chosen);
    const QString root = dir_->path();
    const std::map<QString, QString> places = {{"cwd", root + "/work/1.bmp"},
                                               {"home", root + "/home/povorot/1.bmp"},
                                               {"dirs", root + "/second/povorot/1.bmp"},
                                               {"beside", root + "/opt/share/povorot/1.bmp"}};
    // The folders are made for every row, so a folder without the file in it must not be chosen.
    for (const auto& [name, path] : places) QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QVERIFY(QDir().mkpath(root + "/opt/bin"));
    for (const QString& name : present) WriteBytes(places.at(name), imaging::codecs::WriteBmp(imaging::Bitmap(2, 2)));
    qputenv("XDG_DATA_HOME", (root + "/home").toUtf8());
    // The first of the two system folders does not exist, so the search has to go on to the
    // second.
    qputenv("XDG_DATA_DIRS", (root + "/first:" + root + "/second").toUtf8());
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(root + "/work");
    // The argument stands for the program's own folder; the shared data lie next to it, under
    // opt/share.
    const QString found = StartPictureFile(root + "/opt/bin");
    QDir::setCurrent(cwd);
    if (chosen == "none") {
      // The result is the same plain name as for the current folder. Here no such file exists, and
      // opening it gives the usual error with that name.
      QCOMPARE(found, QString("1.bmp"));
    } else if (chosen == "cwd") {
      QCOMPARE(found, QString("1.bmp"));
    } else {
      // Canonical paths make different spellings equal, such as one that goes through "bin/.." to
      // reach the share folder.
      QCOMPARE(QFileInfo(found).canonicalFilePath(), QFileInfo(places.at(chosen)).canonicalFilePath());
    }
  }

  // An installed start picture answers for a missing one, but not for a bad one.
  void startUpFindsTheInstalledPicture() {
    const QString root = dir_->path();
    QVERIFY(QDir().mkpath(root + "/home/povorot"));
    QVERIFY(QDir().mkpath(root + "/work"));
    WriteBytes(root + "/home/povorot/1.bmp", imaging::codecs::WriteBmp(imaging::Bitmap(7, 2)));
    qputenv("XDG_DATA_HOME", (root + "/home").toUtf8());
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(root + "/work");
    auto boxes = CollectBoxes([&] { RunGuarded(form_.get(), [&] { form_->FormCreate(form_.get()); }); });
    QCOMPARE(boxes.size(), size_t{0});
    QCOMPARE(form_->Image2->picture().Width(), 7);
    // A damaged file in the current folder comes before the good installed one and must be
    // reported, not passed over.
    WriteBytes(root + "/work/1.bmp", {'B', 'M', 1, 2, 3});
    // The pane is emptied first, so the 7-pixel picture of the first load cannot be taken for a
    // result of the second.
    form_->Image2->setPicture(imaging::Picture());
    boxes = CollectBoxes([&] { RunGuarded(form_.get(), [&] { form_->FormCreate(form_.get()); }); });
    QDir::setCurrent(cwd);
    QCOMPARE(boxes.size(), size_t{1});
    QVERIFY(form_->Image2->picture().Empty());
  }

  void help() {
    const auto boxes = CollectBoxes([&] { form_->Button5->click(); });
    QCOMPARE(boxes.size(), size_t{1});
    QCOMPARE(boxes[0].title, QString("tst_unit1"));
    // Unlike the error box, which shows the critical icon.
    QCOMPARE(boxes[0].icon, QMessageBox::NoIcon);
    QCOMPARE(boxes[0].buttons, 1);
    // The text is compared byte for byte, so its spelling, the double spaces before line breaks
    // and the final newline all belong to what is expected.
    QCOMPARE(boxes[0].text.toUtf8(),
             QByteArray("Вас приветствует Кружанок!  \n"
                        "Жмите \"Повернуть на \", чтобы повернуть рисунок слева  \n"
                        "в рисунок справа.  \n"
                        "Жмите правую кнопку мышки для увеличения.  \n"
                        "Жмите и ведите левую кнопку мышки для выбора  \n"
                        "учатска , откуда будут браться цвета для сглаживания.  \n"
                        "Открыть и Сохранить - тут все понятно.  \n"
                        "Трек бар внизу - для быстрого выбора угла (комбинируйте с Enter)\n"));
  }

  void plainBoxAnswersEnterAndEscape() {
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
      const int seen = AnswerModals(
          [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box != nullptr);
            QCOMPARE(box->buttons().front()->text(), QString("OK"));
            // The box is not accepted by the test: the key itself has to close it, or
            // ShowPlainMessage() would not return.
            QTest::keyClick(box, static_cast<Qt::Key>(key));
          },
          [&] { ShowPlainMessage("x"); });
      // AnswerModals() reports how many modals it handled; one means the key did not lead to a
      // second box.
      QCOMPARE(seen, 1);
    }
  }

  void copyIsIndependent() {
    form_->Button3->click();
    QVERIFY(SamePixels(*form_->Image2->picture().AsBitmap(), resources::StarBitmap()));
    form_->Edit2->setText("255");
    // Press and release on the same spot select that one pixel. Its colour, 51, 204, 204, is then
    // expected at (22, 22) of the copy.
    SendMouse(form_->Image2, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {0, 0});
    SendMouse(form_->Image2, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {0, 0});
    QCOMPARE(form_->Image2->picture().AsBitmap()->GetPixel(22, 22), imaging::MakeColor(51, 204, 204));
    // The merge changed the copy alone, so the two panes do not share their pixels.
    QVERIFY(SamePixels(*form_->Image1->picture().AsBitmap(), resources::StarBitmap()));
    // An empty picture is copied like any other and clears Image2 instead of leaving the old copy
    // there.
    form_->Image1->setPicture(imaging::Picture());
    form_->Button3->click();
    QVERIFY(form_->Image2->picture().Empty());
  }

  void exitButtonEndsTheLoop() {
    // The click waits in the queue until the loop below runs, because Button6 can end only a
    // running loop. As with Ctrl+Q, 0 is a proper exit and 7 means the time ran out.
    QTimer::singleShot(0, form_->Button6, &QPushButton::click);
    QTimer::singleShot(5000, [] { QCoreApplication::exit(7); });
    QCOMPARE(QCoreApplication::exec(), 0);
  }

 private:
  // Declared before the window, so it is destroyed after it.
  std::unique_ptr<QTemporaryDir> dir_;
  // The global Form1 points to this object without owning it.
  std::unique_ptr<TForm1> form_;
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestUnit1)
#include "tst_unit1.moc"
