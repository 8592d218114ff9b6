// Answers the modal boxes and dialogs that a step of a GUI test opens.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

// Runs `action`; each modal widget that opens meanwhile is passed to `answer`,
// which must close it.
inline int AnswerModals(const std::function<void(QWidget*)>& answer, const std::function<void()>& action) {
  int seen = 0;
  QWidget* last = nullptr;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == last || !modal->isVisible()) return;
    last = modal;
    ++seen;
    answer(modal);
    last = nullptr;
  });
  timer.start();
  action();
  timer.stop();
  return seen;
}
