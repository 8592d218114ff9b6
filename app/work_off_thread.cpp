/*
 * Spins a local event loop on the caller's thread while a worker runs the job, then joins the
 * worker and rethrows whatever exception it stored.
 */
#include "app/work_off_thread.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressBar>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <thread>

#include "app/turn_pacing.h"

void RunOffThread(QProgressBar* progress, const std::function<void()>& work) {
  struct Done {
    QProgressBar* progress;
    ~Done() {
      progress->hide();
      progress->setRange(0, 1);
      QApplication::restoreOverrideCursor();
    }
  } done{progress};
  QApplication::setOverrideCursor(Qt::BusyCursor);
  QEventLoop loop;
  std::atomic<bool> finished{false};
  std::exception_ptr error;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    // Set before the quit is posted, so a loop that ends with this still false was ended by the
    // program itself. Queueing the quit keeps one sent before exec() starts from being lost.
    finished = true;
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  QTimer::singleShot(kProgressAfterMilliseconds, &loop, [progress] {
    progress->setRange(0, 0);  // busy, with no measure of how far
    progress->show();
  });
  loop.exec();
  // The unfinished file is an unnamed one, which the system drops with the process.
  if (!finished) std::_Exit(0);
  worker.join();
  if (error) std::rethrow_exception(error);
}
