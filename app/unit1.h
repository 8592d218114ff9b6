// The main window: its sixteen components and eleven handlers.
#pragma once

#include <QWidget>
#include <cstdint>

#include "app/picture_pane.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QStatusBar;
class PictureDialog;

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

  // What "Открыть" does once a name is chosen: the picture into the left pane,
  // with the size warning. Throws the loader's errors; the pane keeps its picture.
  void OpenPicture(const QString& file_name);

  // The status bar's five panels, left to right.
  QLabel* Panel(int index) const { return panels_[index]; }
  bool RotationRunning() const { return rotating_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void WireHandlers();

  QLabel* panels_[5];
  // A rotation's pass lets the window handle events; commands that would replace
  // or change the pictures it works on wait for it to end (they are ignored).
  bool rotating_ = false;
};

extern TForm1* Form1;
// Where the last left press on Image1 or Image2 was.
extern TPoint SelectionStart;
