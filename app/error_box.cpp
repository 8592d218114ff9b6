#include "app/error_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <exception>

#include "app/texts.h"
#include "base/error_text.h"

QString ApplicationTitle() {
  const QByteArray path = QCoreApplication::applicationFilePath().toUtf8();
  return QString::fromStdString(base::ApplicationTitle(path.toStdString()));
}

void ShowErrorBox(QWidget* owner, const std::string& message) {
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(),
                  QString::fromStdString(base::ErrorBoxText(message)), QMessageBox::Ok, owner);
  box.exec();
}

void ShowPlainMessage(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text);
  QPushButton* ok = box.addButton(QString::fromUtf8(texts::kOk), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
}

void RunGuarded(QWidget* owner, const std::function<void()>& body) noexcept {
  try {
    try {
      body();
    } catch (const std::exception& e) {
      ShowErrorBox(owner, e.what());
    } catch (...) {
      ShowErrorBox(owner, std::string());
    }
  } catch (...) {
    // Showing the box failed (out of memory): nothing more can be done here.
  }
}
