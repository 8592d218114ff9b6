#include "app/error_box.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <exception>

#include "app/texts.h"
#include "base/error_text.h"

QString ApplicationTitle() {
  const QByteArray path = QCoreApplication::applicationFilePath().toUtf8();
  return QString::fromStdString(base::ApplicationTitle(path.toStdString()));
}

void CentreOnScreen(QWidget* window) {
  QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QPoint centre = screen->availableGeometry().center();
  // Before showing, the frame a window manager adds is not known yet: centre the
  // client area, then the whole frame once it is shown.
  window->adjustSize();
  window->move(centre - QPoint(window->width() / 2, window->height() / 2));
  // A window manager reports the frame some moments after showing.
  for (int delay : {0, 50, 200})
    QTimer::singleShot(delay, window, [window, centre] {
      const QRect frame = window->frameGeometry();
      const QPoint wanted = centre - QPoint(frame.width() / 2, frame.height() / 2);
      if (frame.topLeft() != wanted) window->move(wanted);
    });
}

namespace {

// The platform's boxes have plain buttons; some styles put icons on them.
void PlainButtons(QMessageBox& box) {
  for (QAbstractButton* button : box.buttons()) button->setIcon(QIcon());
}

}  // namespace

void ShowErrorBox(QWidget* owner, const std::string& message, const std::string& file) {
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  std::string text = base::ErrorBoxText(message);
  if (!file.empty()) text += "\n" + file;
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), QString::fromStdString(text), QMessageBox::Ok, owner);
  PlainButtons(box);
  CentreOnScreen(&box);
  box.exec();
}

void ShowPlainMessage(const QString& text, bool selectable) {
  QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text);
  if (selectable) box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QPushButton* ok = box.addButton(QString::fromUtf8(texts::kOk), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  PlainButtons(box);
  CentreOnScreen(&box);
  box.exec();
}

bool AskYesNo(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::Question, ApplicationTitle(), text, QMessageBox::NoButton, owner);
  QPushButton* yes = box.addButton(QString::fromUtf8(texts::kYes), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QString::fromUtf8(texts::kNo), QMessageBox::NoRole);
  box.setDefaultButton(no);
  box.setEscapeButton(no);
  PlainButtons(box);
  CentreOnScreen(&box);
  box.exec();
  return box.clickedButton() == yes;
}

void RunGuarded(QWidget* owner, const std::function<void()>& body) noexcept {
  try {
    try {
      body();
    } catch (const std::exception& e) {
      ShowErrorBox(owner, base::MessageOf(e), base::FileOf(e));
    } catch (...) {
      ShowErrorBox(owner, std::string());
    }
  } catch (...) {
    // Showing the box failed (out of memory): nothing more can be done here.
  }
}
