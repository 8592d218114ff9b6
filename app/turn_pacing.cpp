#include "app/turn_pacing.h"

#include <QCoreApplication>
#include <QProgressBar>

#include "app/picture_pane.h"
#include "app/vector_state.h"

namespace {

// Repaints of the growing result: at most one a display frame.
constexpr int kFrameMilliseconds = 16;
// A rotation takes the window's events at most this often.
constexpr int kEventMilliseconds = 4;

}  // namespace

TurnPacing::TurnPacing(PicturePane* result, QProgressBar* progress) : result_(result), progress_(progress) {
  frame_.start();
  started_.start();
}

void TurnPacing::TakeMessages() {
  // Events are taken at a message point once a few milliseconds have passed
  // since the last time: often enough to stay responsive, rarely enough that a
  // large picture does not spend its time in the event loop.
  if (since_events_.isValid() && since_events_.elapsed() < kEventMilliseconds) return;
  if (frame_.elapsed() >= kFrameMilliseconds) {
    result_->refreshIfChanged();
    if (started_.elapsed() >= kProgressAfterMilliseconds) {
      progress_->setRange(0, columns_);
      progress_->setValue(columns_done_);
      progress_->show();
    }
    frame_.restart();
  }
  QCoreApplication::processEvents();
  ClearUpperVectorState();
  since_events_.start();
}
