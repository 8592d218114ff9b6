// The main window: its sixteen components and eleven handlers.
#pragma once

#include <QWidget>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "app/picture_pane.h"
#include "imaging/rotation/rotate_image.h"

class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSlider;
class QStatusBar;
class QToolButton;
class TurnChoices;
class PictureDialog;

// A size in bytes as the status bar shows it: whole KiB (at least 1 when there
// is any) or MiB, GiB with one decimal after `separator`, each rounded.
QString SizeText(std::uint64_t bytes, const QString& separator);

// Where "1.bmp" is read from at start: the current folder's, else the first of
// the user's and the system's data folders (povorot/1.bmp), else the one in the
// share/povorot/ beside `program_folder`; the plain name when none has one, so
// that loading it reports the missing file.
QString StartPictureFile(const QString& program_folder);

// A point in pane coordinates.
struct TPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* owner = nullptr);
  ~TForm1() override;

  PicturePane* Image1;
  PicturePane* Image2;
  PictureDialog* OpenPictureDialog1;
  PictureDialog* SavePictureDialog1;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* Button4;
  QLineEdit* Edit1;
  QSlider* TrackBar1;
  QStatusBar* StatusBar1;
  PicturePane* Image3;
  PicturePane* Image4;
  QLineEdit* Edit2;
  QPushButton* Button5;
  QPushButton* Button6;

  void Button1Click(QObject* Sender);
  void Button2Click(QObject* Sender);
  void Button3Click(QObject* Sender);
  void Button4Click(QObject* Sender);
  void FormCreate(QObject* Sender);
  void TrackBar1Change(QObject* Sender);
  void Image1MouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
  void Image2MouseDown(QObject* Sender, TMouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  void Image2MouseUp(QObject* Sender, TMouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  void Button5Click(QObject* Sender);
  void Button6Click(QObject* Sender);

  // What "Открыть" does once a name is chosen: the picture into the left pane.
  // Throws the loader's errors; the pane keeps its picture.
  void OpenPicture(const QString& file_name);

  // The status bar's five panels, left to right.
  QLabel* Panel(int index) const { return panels_[index]; }
  // The status bar's zoom of Image1 (0) and Image2 (1), with its menu.
  QToolButton* ZoomButton(int index) const { return zoom_buttons_[index]; }
  QToolButton* LogButton() const { return log_button_; }
  QToolButton* TurnChoicesButton() const;
  QProgressBar* Progress() const { return progress_; }
  bool RotationRunning() const { return busy_ && !saving_; }
  bool SaveRunning() const { return saving_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void WireHandlers();
  void AddShortcuts();
  void AddStatusBar();
  void AddZoomButtons();
  // The pane's menu entry that draws a metafile from its EMF+ records.
  void AddEmfPlusChoice(QMenu* menu, PicturePane* pane);
  // The log's size after each turn, with its folder and the trace's switch.
  void AddLogButton();
  void ShowLogSize();
  // The zoom and log readouts whole, or shortened as the status bar's width asks.
  void FitStatusTexts();
  // Gives what the window has beyond its starting size to the two large panes.
  void LayOut();
  // The large pane that the zoom keys act on: the one under the pointer, else
  // the one it was over last.
  PicturePane* ZoomTarget() const;

  QLabel* panels_[5];
  QToolButton* zoom_buttons_[2] = {nullptr, nullptr};
  TurnChoices* turn_choices_;
  bool trace_ = true;  // for the session
  QToolButton* log_button_ = nullptr;
  QString log_size_;
  QProgressBar* progress_;
  PicturePane* last_hovered_ = nullptr;
  // A rotation's pass, or a save off the window's thread, lets the window
  // handle events; commands that would replace or change the pictures they
  // work on wait for them to end (they are ignored).
  bool busy_ = false;
  bool saving_ = false;
};

extern TForm1* Form1;
// Where the last left press on Image1 or Image2 was.
extern TPoint SelectionStart;
