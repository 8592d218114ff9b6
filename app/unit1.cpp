/*
 * Builds the main window from child widgets placed by hand and connects their signals to the
 * handlers that load, copy, rotate, merge colours in, magnify and save pictures. The left large
 * pane is the source of a rotation and the right one receives the result; a right press on either
 * fills the small pane belonging to it. A rotation and a bitmap save both let window events
 * through while they work, so busy_ is what keeps a second command from changing the pictures they
 * use. The constructor creates the large panes before the status bar, whose zoom buttons hold
 * pointers to them, and connects the command handlers near its end. Every resize recomputes the
 * layout from the starting geometry, not from the current positions.
 */
#include "app/unit1.h"

#include <QActionGroup>
#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <thread>

#include "app/error_box.h"
#include "app/metafile_display.h"
#include "app/picture_dialog.h"
#include "app/texts.h"
#include "app/turn_choices.h"
#include "app/turn_pacing.h"
#include "app/work_off_thread.h"
#include "app/vector_state.h"
#include "base/error_text.h"
#include "base/messages.h"
#include "base/numbers.h"
#include "imaging/codecs/metafile_reader.h"
#include "imaging/magnifier.h"
#include "imaging/merge_colours.h"
#include "imaging/picture_files.h"
#include "imaging/rotation/rotate_image.h"
#include "log/log_file.h"
#include "resources/start_pictures.h"

// The destructor of the form this points to sets it back to null, so it does not dangle once that
// form is gone.
TForm1* Form1 = nullptr;
TPoint SelectionStart;

namespace {

// The starting client size. LayOut measures growth against these two values, and the fixed
// coordinates in the constructor assume them, so they have to change together.
constexpr int kClientWidth = 532;
constexpr int kClientHeight = 448;
constexpr int kStatusBarHeight = 19;

// The parent owns the button and deletes it, as with the other widgets made by these helpers.
QPushButton* MakeButton(QWidget* parent, const char* caption, int left, int top, int width, int height) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setGeometry(left, top, width, height);
  button->setAutoDefault(true);  // Enter presses the focused button
  button->setDefault(false);
  return button;
}

QLineEdit* MakeEdit(QWidget* parent, const char* text, const char* hint, int left, int top) {
  auto* edit = new QLineEdit(QString::fromUtf8(text), parent);
  edit->setGeometry(left, top, 73, 21);
  edit->setToolTip(QString::fromUtf8(hint));
  return edit;
}

PicturePane* MakePane(QWidget* parent, int left, int top, int width, int height) {
  auto* pane = new PicturePane(parent);
  pane->setGeometry(left, top, width, height);
  return pane;
}

// Taken from the system's locale; it serves both for reading the typed angle and for writing the
// log's size, so the two agree.
std::string DecimalSeparator() { return QLocale::system().decimalPoint().toStdString(); }

// Converts to the byte encoding the file system uses for names, which is what the loaders and
// savers taking std::string receive.
std::string LocalName(const QString& name) { return QFile::encodeName(name).toStdString(); }

// The first local file among dropped things.
QString DroppedFile(const QMimeData* data) {
  // An empty result means there is nothing to open. Both drag handlers rely on that to turn away
  // text, web links and other data without a local file.
  if (data == nullptr || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return url.toLocalFile();
  return {};
}

}  // namespace

QString StartPictureFile(const QString& program_folder) {
  const QString name = QStringLiteral("1.bmp");
  if (QFileInfo::exists(name)) return name;
  // locate() tries the user's data folder before the system's and gives an empty string when none
  // of them has the file.
  const QString data = QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("povorot/1.bmp"));
  if (!data.isEmpty()) return data;
  // cleanPath resolves the ".." in the text of the path: a program folder of /usr/bin gives
  // /usr/share/povorot/1.bmp.
  const QString beside = QDir::cleanPath(program_folder + QStringLiteral("/../share/povorot/1.bmp"));
  if (QFileInfo::exists(beside)) return beside;
  return name;
}

TForm1::TForm1(QWidget* owner) : QWidget(owner) {
  setWindowTitle(QString::fromUtf8(texts::kFormCaption));
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(11);
  setFont(font);
  // Hints speak in the window's font.
  QToolTip::setFont(font);
  // The window is still hidden here, so Qt holds back the resize event until it is shown. LayOut
  // therefore does not run before the children it moves exist.
  resize(kClientWidth, kClientHeight);
  move(322, 117);

  Image1 = MakePane(this, 8, 16, 201, 201);
  Image2 = MakePane(this, 216, 16, 201, 201);
  Image1->setZoomable(true);
  Image2->setZoomable(true);
  OpenPictureDialog1 = new PictureDialog(PictureDialog::Kind::kOpen, this);
  SavePictureDialog1 = new PictureDialog(PictureDialog::Kind::kSave, this);
  Button1 = MakeButton(this, texts::kOpen, 440, 16, 75, 25);
  Button2 = MakeButton(this, texts::kSave, 440, 48, 75, 25);
  Button3 = MakeButton(this, texts::kCopy, 176, 232, 75, 25);
  Button4 = MakeButton(this, texts::kRotate, 176, 264, 73, 25);
  Edit1 = MakeEdit(this, texts::kAngleText, texts::kAngleHint, 176, 288);
  TrackBar1 = new QSlider(Qt::Horizontal, this);
  TrackBar1->setGeometry(0, 384, 417, 45);
  TrackBar1->setRange(0, 90);
  TrackBar1->setValue(0);
  TrackBar1->setTickPosition(QSlider::TicksBelow);
  TrackBar1->setTickInterval(1);
  TrackBar1->setSingleStep(1);
  TrackBar1->setPageStep(2);
  // Needs Image1 and Image2 to exist already: the zoom buttons store pointers to them, and
  // FitStatusTexts reads their zoom texts before this call returns.
  AddStatusBar();
  Image3 = MakePane(this, 8, 224, 161, 153);
  Image4 = MakePane(this, 264, 224, 153, 153);
  Edit2 = MakeEdit(this, base::kDefaultToleranceText.data(), texts::kToleranceHint, 176, 320);
  Button5 = MakeButton(this, texts::kHelp, 440, 80, 75, 25);
  Button6 = MakeButton(this, texts::kExit, 440, 112, 75, 25);

  Image1->setPicture(imaging::Picture(resources::StarBitmap()));
  Image3->setPicture(imaging::Picture(resources::BlackPixelBitmap()));
  Image4->setPicture(imaging::Picture(resources::BlackPixelBitmap()));

  // setTabOrder links two widgets at a time, so the nine entries are joined as eight neighbouring
  // pairs. A new control is put into the keyboard order by its place in this array.
  const QWidget* const order[] = {Button1, Button2, Button3, Button4, Edit1, TrackBar1, Edit2, Button5, Button6};
  for (size_t i = 1; i < std::size(order); ++i)
    QWidget::setTabOrder(const_cast<QWidget*>(order[i - 1]), const_cast<QWidget*>(order[i]));
  Button1->setFocus();

  // Connected after the starting values are set, so that filling in the slider does not run
  // TrackBar1Change, which would overwrite the starting angle text and move the focus to Button4.
  WireHandlers();
  AddShortcuts();
  setAcceptDrops(true);
  ProgramDir = base::FolderOf(LocalName(QCoreApplication::applicationFilePath()));
}

// The readout's panels, the progress bar, the zoom, the turn choices and the log.
void TForm1::AddStatusBar() {
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setFont(QApplication::font());
  StatusBar1->setSizeGripEnabled(true);
  StatusBar1->setFocusPolicy(Qt::NoFocus);
  const char* const start_texts[] = {"R-0", "G-0", "B-0", "X-0", "Y-0"};
  // The order of the panels, red, green, blue, X, Y, must match the order of the texts from
  // ReadoutTexts, which Image1MouseMove copies across by index.
  for (int i = 0; i < 5; ++i) {
    panels_[i] = new QLabel(QString::fromLatin1(start_texts[i]), StatusBar1);
    panels_[i]->setFixedWidth(50);
    panels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatusBar1->addWidget(panels_[i]);
  }
  progress_ = new QProgressBar(StatusBar1);
  progress_->setTextVisible(false);  // the zoom beside it needs the room
  progress_->setFixedWidth(48);
  progress_->hide();
  StatusBar1->addWidget(progress_);
  // log_button_ is still null when this calls FitStatusTexts, which is why that method tests for
  // it.
  AddZoomButtons();
  turn_choices_ = new TurnChoices(this);
  AddLogButton();
  // The bar is a plain child and not part of a main window's layout, so its place is set by hand
  // here and again in LayOut.
  StatusBar1->setGeometry(0, kClientHeight - kStatusBarHeight, kClientWidth, kStatusBarHeight);
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::WireHandlers() {
  // Turns a member handler into a callable that runs it inside RunGuarded. The connections below
  // capture it by copy, since they outlive this function, and pass the widget itself as the
  // handler's Sender.
  const auto guarded = [this](auto handler) {
    return [this, handler](auto... args) { RunGuarded(this, [&] { (this->*handler)(args...); }); };
  };
  connect(Button1, &QPushButton::clicked, this, [=] { guarded(&TForm1::Button1Click)(Button1); });
  connect(Button2, &QPushButton::clicked, this, [=] { guarded(&TForm1::Button2Click)(Button2); });
  connect(Button3, &QPushButton::clicked, this, [=] { guarded(&TForm1::Button3Click)(Button3); });
  connect(Button4, &QPushButton::clicked, this, [=] { guarded(&TForm1::Button4Click)(Button4); });
  connect(Button5, &QPushButton::clicked, this, [=] { guarded(&TForm1::Button5Click)(Button5); });
  connect(Button6, &QPushButton::clicked, this, [=] { guarded(&TForm1::Button6Click)(Button6); });
  connect(TrackBar1, &QSlider::valueChanged, this, [=] { guarded(&TForm1::TrackBar1Change)(TrackBar1); });
  for (PicturePane* pane : {Image1, Image2, Image3, Image4})
    connect(pane, &PicturePane::mouseMoved, this,
            [=](PicturePane* p, Qt::KeyboardModifiers s, int x, int y) {
              guarded(&TForm1::Image1MouseMove)(static_cast<QObject*>(p), s, x, y);
            });
  // A second connection on the same signal, for the two large panes alone: ZoomTarget falls back
  // on the pane remembered here when the pointer is over neither of them.
  for (PicturePane* pane : {Image1, Image2})
    connect(pane, &PicturePane::mouseMoved, this, [this, pane] { last_hovered_ = pane; });
  for (PicturePane* pane : {Image1, Image2, Image4}) {
    connect(pane, &PicturePane::mousePressed, this,
            [=](PicturePane* p, TMouseButton b, Qt::KeyboardModifiers s, int x, int y) {
              guarded(&TForm1::Image2MouseDown)(static_cast<QObject*>(p), b, s, x, y);
            });
    connect(pane, &PicturePane::mouseReleased, this,
            [=](PicturePane* p, TMouseButton b, Qt::KeyboardModifiers s, int x, int y) {
              guarded(&TForm1::Image2MouseUp)(static_cast<QObject*>(p), b, s, x, y);
            });
  }
}

void TForm1::AddZoomButtons() {
  const char* const hints[] = {texts::kLeftZoomHint, texts::kRightZoomHint};
  PicturePane* const panes[] = {Image1, Image2};
  for (int i = 0; i < 2; ++i) {
    PicturePane* pane = panes[i];
    auto* button = new QToolButton(StatusBar1);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setToolTip(QString::fromUtf8(hints[i]));
    button->setMaximumHeight(kStatusBarHeight - 2);
    auto* menu = new QMenu(button);
    // The pane is given as the receiver, so Qt drops these connections if the pane is destroyed.
    menu->addAction(QString::fromUtf8(texts::kZoomFit), pane, &PicturePane::fitToPane);
    menu->addAction(QString::fromUtf8(texts::kZoomActual), pane, &PicturePane::showActualSize);
    menu->addAction(QString::fromUtf8(texts::kZoomIn), pane, [pane] { pane->zoomIn(); });
    menu->addAction(QString::fromUtf8(texts::kZoomOut), pane, [pane] { pane->zoomOut(); });
    AddEmfPlusChoice(menu, pane);
    button->setMenu(menu);
    StatusBar1->addPermanentWidget(button);
    zoom_buttons_[i] = button;
    // The button's text contains the pane's zoom, so a change of view can alter its width and the
    // whole bar has to be fitted again.
    connect(pane, &PicturePane::viewChanged, this, &TForm1::FitStatusTexts);
  }
  // Sets both texts for the first time. It has to follow the loop, because FitStatusTexts does
  // nothing while either button is missing.
  FitStatusTexts();
}

void TForm1::AddEmfPlusChoice(QMenu* menu, PicturePane* pane) {
  menu->addSeparator();
  QAction* choice = menu->addAction(QString::fromUtf8(texts::kDrawEmfPlus));
  choice->setCheckable(true);
  // Offered while the pane shows a metafile whose EMF and EMF+ records both draw.
  connect(menu, &QMenu::aboutToShow, choice, [choice, pane] {
    // Looked up each time the menu opens, because the pane may have been given another picture
    // since. A picture that is not a metafile gives null, and the entry is then hidden.
    const imaging::Metafile* m = pane->picture().AsMetafile();
    bool both = false;
    if (m != nullptr && m->enhanced && m->file) {
      const auto content = imaging::codecs::ScanEmfPlus(m->file->data(), m->file->size());
      both = content.has_emf_plus && content.emf_draws;
    }
    choice->setVisible(both);
    choice->setChecked(both && m->emf_plus);
  });
  // Listens to triggered and not to toggled: setChecked in the aboutToShow handler emits toggled,
  // so merely opening the menu could otherwise replace the picture.
  connect(choice, &QAction::triggered, pane, [pane](bool checked) {
    // Changes a copy and hands it back through setPicture, so the pane takes it in like any new
    // picture. Nothing is set when the picture is no metafile or already has the chosen state.
    imaging::Picture picture = pane->picture();
    imaging::Metafile* m = picture.AsMetafile();
    if (m == nullptr || m->emf_plus == checked) return;
    m->emf_plus = checked;
    pane->setPicture(std::move(picture));
  });
}

QString SizeText(std::uint64_t bytes, const QString& separator) {
  constexpr std::uint64_t kUnit = 1024;
  // Adding half a unit before dividing rounds to the nearest: 1536 bytes give (1536 + 512) / 1024
  // = 2. A single byte would round to 0, so max lifts it to 1, while an empty file stays at 0.
  const std::uint64_t kib = bytes == 0 ? 0 : std::max<std::uint64_t>(1, (bytes + kUnit / 2) / kUnit);
  if (kib < kUnit) return QString::fromUtf8(texts::kKilobytes).arg(kib);
  // Each unit is chosen by the rounded value of the one below, so "1024" of a unit is never shown.
  // 1048064 bytes, or 1023.5 KiB, round to 1024 KiB and are shown as 1 MiB.
  const std::uint64_t mib = (bytes + kUnit * kUnit / 2) / (kUnit * kUnit);
  if (mib < kUnit) return QString::fromUtf8(texts::kMegabytes).arg(mib);
  // Counted in tenths with integers, so the only decimal sign is the given separator. 1.5 GiB
  // makes 15 tenths, split into 1 and 5. The smallest size that gets here, 1023.5 MiB, makes 10
  // tenths and shows as 1.0.
  const std::uint64_t tenths = (bytes * 10 + kUnit * kUnit * kUnit / 2) / (kUnit * kUnit * kUnit);
  return QString::fromUtf8(texts::kGigabytes).arg(QString::number(tenths / 10) + separator + QString::number(tenths % 10));
}

void TForm1::AddLogButton() {
  log_button_ = new QToolButton(StatusBar1);
  log_button_->setAutoRaise(true);
  log_button_->setFocusPolicy(Qt::NoFocus);
  log_button_->setPopupMode(QToolButton::InstantPopup);
  log_button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  log_button_->setToolTip(QString::fromUtf8(texts::kLogHint));
  log_button_->setMaximumHeight(kStatusBarHeight - 2);
  auto* menu = new QMenu(log_button_);
  menu->addAction(QString::fromUtf8(texts::kLogShowFolder), this, [this] {
    RunGuarded(this, [] {
      const QString folder = QFileInfo(QString::fromStdString(applog::LogFileName())).absolutePath();
      // A desktop without a file manager opens nothing: the path then, to copy.
      if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        ShowPlainMessage(QString::fromUtf8(texts::kLogFolderIs).arg(folder), true);
    });
  });
  QAction* trace = menu->addAction(QString::fromUtf8(texts::kLogTrace));
  trace->setCheckable(true);
  // Set before the connection below, so the starting state does not come back as a change. The new
  // value takes effect at the next rotation, which copies trace_ into its options.
  trace->setChecked(trace_);
  connect(trace, &QAction::toggled, this, [this](bool on) { trace_ = on; });
  log_button_->setMenu(menu);
  StatusBar1->addPermanentWidget(log_button_);
  // Shown from the first turn on: until then the log is none of the window's business.
  log_button_->hide();
}

void TForm1::ShowLogSize() {
  struct stat st {};
  std::uint64_t bytes = 0;
  // This runs from the cleanup object in Button4Click, and an exception leaving a destructor would
  // end the program. When the name cannot be had or the file does not exist, the size stays 0.
  try {
    if (::stat(applog::LogFileName().c_str(), &st) == 0) bytes = static_cast<std::uint64_t>(st.st_size);
  } catch (const std::exception&) {
    // No home folder: no log to tell of.
  }
  log_size_ = SizeText(bytes, QString::fromStdString(DecimalSeparator()));
  // Shown before the texts are fitted, because FitStatusTexts leaves a hidden log button out.
  log_button_->show();
  FitStatusTexts();
}

void TForm1::FitStatusTexts() {
  if (zoom_buttons_[0] == nullptr || zoom_buttons_[1] == nullptr) return;
  // Text that has not changed is not set again, which spares the bar a new layout on each resize
  // or change of view.
  const auto set = [](QToolButton* button, const QString& text) {
    if (button->text() != text) button->setText(text);
  };
  // isHidden tells whether the button itself was hidden, even while the window is not on screen
  // yet; isVisible would be false until then.
  const bool log = log_button_ != nullptr && !log_button_->isHidden();
  const auto needed = [this] {
    // Each item of the bar with the few pixels the bar sets between items.
    constexpr int kBetweenItems = 6;
    int width = 0;
    // Counts the bar's direct children, the size grip among them, and skips hidden ones such as
    // the idle progress bar. The size hints follow the current texts, so the sum is taken anew
    // after each shortening.
    for (const QWidget* w : StatusBar1->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (w->isVisibleTo(StatusBar1)) width += w->sizeHint().width() + kBetweenItems;
    return width;
  };
  // Whole where the bar has room; else shortened, the log's name first, then
  // the panes' (their tooltips name them), rather than every text cut short.
  set(zoom_buttons_[0], QString::fromUtf8(texts::kLeftZoom).arg(Image1->zoomText()));
  set(zoom_buttons_[1], QString::fromUtf8(texts::kRightZoom).arg(Image2->zoomText()));
  // Each call starts again from the long texts, so that names dropped in a narrow window come back
  // when it is widened.
  if (log) set(log_button_, QString::fromUtf8(texts::kLogSize).arg(log_size_));
  if (needed() <= StatusBar1->width()) return;
  if (log) set(log_button_, log_size_);
  if (needed() <= StatusBar1->width()) return;
  set(zoom_buttons_[0], Image1->zoomText());
  set(zoom_buttons_[1], Image2->zoomText());
}

QToolButton* TForm1::TurnChoicesButton() const { return turn_choices_->button(); }

void TForm1::AddShortcuts() {
  const auto add = [this](QKeySequence keys, auto action) {
    connect(new QShortcut(keys, this), &QShortcut::activated, this, action);
  };
  // Going through click() gives the keys the same path as the mouse, with the same RunGuarded
  // wrapper and the same busy_ checks in the handlers.
  add(QKeySequence(Qt::CTRL | Qt::Key_O), [this] { Button1->click(); });
  add(QKeySequence(Qt::CTRL | Qt::Key_S), [this] { Button2->click(); });
  add(QKeySequence(Qt::Key_F1), [this] { Button5->click(); });
  add(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { Button6->click(); });
  add(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { ZoomTarget()->fitToPane(); });
  add(QKeySequence(Qt::CTRL | Qt::Key_1), [this] { ZoomTarget()->showActualSize(); });
  add(QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { ZoomTarget()->zoomIn(); });
  // On many keyboards plus is Shift with the equals key, so Ctrl and that key zoom in without
  // Shift as well.
  add(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { ZoomTarget()->zoomIn(); });
  add(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { ZoomTarget()->zoomOut(); });
}

PicturePane* TForm1::ZoomTarget() const {
  // widgetAt returns the innermost widget, which may be a child of a pane, so the parents are
  // climbed until a large pane is found or the chain ends.
  for (QWidget* w = QApplication::widgetAt(QCursor::pos()); w != nullptr; w = w->parentWidget())
    if (w == Image1 || w == Image2) return static_cast<PicturePane*>(w);
  return last_hovered_ != nullptr ? last_hovered_ : Image1;
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void TForm1::LayOut() {
  // Below the starting size nothing moves; above it the two large panes share
  // the extra width equally and take all the extra height, and the controls
  // keep their places beside and below them.
  const int dx = std::max(0, width() - kClientWidth);
  const int dy = std::max(0, height() - kClientHeight);
  // Integer division leaves an odd pixel to the right pane. With dx = 101 the left grows by 50 and
  // the right by 51: Image1 ends at 259, Image2 starts at 266 and ends at 518, which keeps the gap
  // of 7.
  const int left_share = dx / 2;
  Image1->setGeometry(8, 16, 201 + left_share, 201 + dy);
  Image2->setGeometry(216 + left_share, 16, 201 + dx - left_share, 201 + dy);
  int top = 16;
  for (QPushButton* button : {Button1, Button2, Button5, Button6}) {
    button->move(440 + dx, top);
    top += 32;
  }
  Button3->move(176 + left_share, 232 + dy);
  Button4->move(176 + left_share, 264 + dy);
  // Button4 starts at 176 and is 73 wide, so the arrow at 250 sits one pixel to its right and has
  // to move by the same shares.
  turn_choices_->button()->move(250 + left_share, 264 + dy);
  Edit1->move(176 + left_share, 288 + dy);
  Edit2->move(176 + left_share, 320 + dy);
  Image3->move(8, 224 + dy);
  Image4->move(264 + dx, 224 + dy);
  TrackBar1->setGeometry(0, 384 + dy, 417 + dx, 45);
  StatusBar1->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);
  // The bar's width has just changed, so whether the long texts fit must be decided again.
  FitStatusTexts();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  // Refused from its start during a turn: the source keeps its file, and the
  // pointer says no drop.
  if (busy_) return;
  // Qt sends the drop only to a widget that accepted the drag, so whatever is not accepted here
  // does not reach dropEvent.
  if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QString file = DroppedFile(event->mimeData());
  // The rotation reads the left picture while it runs.
  if (file.isEmpty() || busy_) return;
  event->acceptProposedAction();
  // This event comes straight from Qt and not through WireHandlers, so it needs its own RunGuarded
  // around the loader's errors.
  RunGuarded(this, [&] { OpenPicture(file); });
}

// Fills the right pane, while the constructor gives the left one its built-in picture. A failure
// to load leaves this method as an exception.
void TForm1::FormCreate(QObject*) {
  Image2->setPicture(imaging::LoadPicture(LocalName(StartPictureFile(QCoreApplication::applicationDirPath()))));
}

void TForm1::Button1Click(QObject*) {
  if (busy_) return;
  if (!OpenPictureDialog1->Execute()) return;
  OpenPicture(OpenPictureDialog1->FileName());
}

void TForm1::OpenPicture(const QString& file_name) { Image1->setPicture(imaging::LoadPicture(LocalName(file_name))); }

void TForm1::Button2Click(QObject*) {
  // A turn's result is whole only when the turn is done.
  if (busy_) return;
  // A cancelled dialog ends the command before anything is written or any flag is set.
  if (!SavePictureDialog1->Execute()) return;
  const std::string name = LocalName(SavePictureDialog1->FileName());
  const imaging::Picture& picture = Image2->picture();
  // Drawings are made into pixels by Qt on this thread; they and icons are
  // small by their formats' limits.
  const imaging::SaveChoices choices = SavePictureDialog1->Choices();
  if (picture.AsBitmap() == nullptr) return imaging::SavePicture(picture, name, MetafileRenderer(), choices);
  // The picture stays unchanged meanwhile: every command that would change it waits.
  busy_ = saving_ = true;
  struct Done {
    TForm1& form;
    // Runs on every way out, an exception from the save included; otherwise the commands that test
    // busy_ would stay ignored for the rest of the session.
    ~Done() { form.busy_ = form.saving_ = false; }
  } done{*this};
  // The work borrows the pane's own picture by reference, not a copy, so the picture must not be
  // replaced until this call is over.
  RunOffThread(progress_, [&] { imaging::SavePicture(picture, name, {}, choices); });
}

void TForm1::Button3Click(QObject*) {
  if (busy_) return;
  Image2->setPicture(Image1->picture());
}

void TForm1::Button4Click(QObject*) {
  // The rotation takes window events while it runs, so a second click can arrive in the middle of
  // the first call and must end here.
  if (busy_) return;
  imaging::Bitmap& left = Image1->raster();
  const int h = left.Height();
  const int w = left.Width();
  // The rotation's centre, in whole pixels: a width of 201 gives 100, and a width of 200 gives 100
  // too.
  const std::int32_t cx = w / 2;
  const std::int32_t cy = h / 2;
  const std::string separator = DecimalSeparator();
  // The angle is read and checked before busy_ is set and before the right picture is touched, so
  // an error raised by either step leaves the earlier result in place.
  const double angle = base::ParseReal(Edit1->text().toStdString(), separator);
  imaging::CheckAngle(angle);
  imaging::Bitmap& right = Image2->raster();
  // A transparent result's format was the rotation's choice, not the pane's:
  // the next rotation starts from the plain 24 bits again.
  if (right.HasAlpha()) right = imaging::Bitmap();

  // The flag and the draft state are set just before the object that undoes them is made, with
  // nothing else between, so an exception from the rotation cannot leave them on.
  busy_ = true;
  Image2->setDraft(true);
  struct Done {
    TForm1& form;
    ~Done() {
      form.busy_ = false;
      form.progress_->hide();
      form.Image2->setDraft(false);
      form.ShowLogSize();
    }
  } done{*this};
  // Made right before the rotation because its constructor starts the clocks for the repaints and
  // the progress bar. The callbacks below hold it by reference, so it has to live until
  // RotateImage returns.
  TurnPacing pacing(Image2, progress_);
  imaging::RotateOptions options;
  options.decimal_separator = separator;
  options.canvas = turn_choices_->canvas();
  options.background = turn_choices_->background();
  options.spreading = turn_choices_->spreading();
  options.trace = trace_;
  options.progress = [&pacing](int turned, int all) { pacing.Progress(turned, all); };
  options.process_messages = [&pacing] { pacing.TakeMessages(); };
  ClearUpperVectorState();
  try {
    imaging::RotateImage(left, right, angle, cx, cy, options);
  } catch (...) {
    // Shows whatever the rotation had written before it failed, then passes the error on to
    // RunGuarded.
    Image2->refreshIfChanged();
    throw;
  }
  // TakeMessages repaints at most once in 16 milliseconds, so the last columns may not have been
  // shown yet.
  Image2->refreshIfChanged();
}

void TForm1::TrackBar1Change(QObject*) {
  // The slider writes the angle as text and the rotation reads the text alone, so angles beyond 0
  // to 90 or with a fraction can still be typed. Typing does not move the slider.
  Edit1->setText(QString::number(TrackBar1->value()));
  // With the focus here, Enter starts the rotation right after the slider was moved.
  Button4->setFocus();
}

void TForm1::Image1MouseMove(QObject* Sender, Qt::KeyboardModifiers, int X, int Y) {
  auto* pane = qobject_cast<PicturePane*>(Sender);
  if (pane == nullptr) return;
  const imaging::TColor color = pane->raster().GetPixel(X, Y);
  // The last argument tells ReadoutTexts whether the pointer is over one of the two small panes,
  // Image3 or Image4.
  const auto readout = imaging::ReadoutTexts(color, X, Y, pane == Image3 || pane == Image4);
  for (int i = 0; i < 5; ++i) {
    const QString text = QString::fromStdString(readout[static_cast<size_t>(i)]);
    if (panels_[i]->text() != text) panels_[i]->setText(text);
  }
}

void TForm1::Image2MouseDown(QObject* Sender, TMouseButton Button, Qt::KeyboardModifiers, int X, int Y) {
  auto* pane = qobject_cast<PicturePane*>(Sender);
  // Also covers a Sender that is not a pane: the cast then gives null, which equals neither.
  if (pane != Image1 && pane != Image2) return;
  if (Button == TMouseButton::mbLeft) {
    // Both large panes share this one point. The release handler takes it as the first corner of
    // the rectangle and the place of release as the opposite one.
    SelectionStart = {X, Y};
  } else if (Button == TMouseButton::mbRight) {
    PicturePane* view = pane == Image1 ? Image3 : Image4;
    imaging::MagnifyTopLeft(pane->raster(), view->raster());
    view->refreshIfChanged();
  }
}

void TForm1::Image2MouseUp(QObject* Sender, TMouseButton Button, Qt::KeyboardModifiers, int X, int Y) {
  auto* pane = qobject_cast<PicturePane*>(Sender);
  if (Button != TMouseButton::mbLeft || (pane != Image1 && pane != Image2)) return;
  // A rotation reads the left picture and writes the right one, and a save reads the right one, so
  // a rectangle finished meanwhile is dropped and not merged later.
  if (busy_) return;
  pane->setCursor(Qt::WaitCursor);
  // The merge runs on this thread and holds up the window, so pending events are handled first to
  // let the wait cursor appear.
  QCoreApplication::processEvents();
  ClearUpperVectorState();
  const std::uint8_t tolerance = base::ToleranceFromText(Edit2->text().toStdString());
  const TPoint start = SelectionStart;
  imaging::MergeRectangle(pane->raster(), start.x, start.y, X, Y, tolerance);
  pane->refreshIfChanged();
  pane->setCursor(Qt::CrossCursor);
}

void TForm1::Button5Click(QObject*) { ShowPlainMessage(QString::fromUtf8(texts::kHelpText)); }

void TForm1::Button6Click(QObject*) { QCoreApplication::quit(); }
