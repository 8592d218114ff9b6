// How a turn run on the window's thread shares it: the window's events taken
// every few milliseconds, the growing result repainted at most once a display
// frame, the progress bar shown once the turn has taken a while.
#pragma once

#include <QElapsedTimer>

class PicturePane;
class QProgressBar;

// A long piece of work shows its progress once it has taken this long.
inline constexpr int kProgressAfterMilliseconds = 250;

class TurnPacing {
 public:
  TurnPacing(PicturePane* result, QProgressBar* progress);

  // For RotateOptions::progress: `turned` of `all` columns done.
  void Progress(int turned, int all) {
    columns_done_ = turned;
    columns_ = all;
  }
  // For RotateOptions::process_messages.
  void TakeMessages();

 private:
  PicturePane* result_;
  QProgressBar* progress_;
  QElapsedTimer frame_, started_, since_events_;
  int columns_done_ = 0, columns_ = 1;
};
