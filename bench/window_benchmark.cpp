// A 500 x 500 rotation through the window (offscreen, repainting as it grows)
// against the core alone; a 6000 x 4000 photo through the window, with the
// longest gap between two repaints of the growing result; the save dialog's
// answer to typing while it previews a large photo.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

#include "app/picture_dialog.h"
#include "app/picture_scaling.h"
#include "app/unit1.h"
#include "app/vector_state.h"
#include "imaging/picture_files.h"
#include "imaging/rotation/rotate_image.h"
#include "log/log_file.h"

namespace {

imaging::Bitmap Colorful() {
  imaging::Bitmap b(500, 500);
  for (int x = 0; x < 500; ++x)
    for (int y = 0; y < 500; ++y)
      b.SetPixel(x, y, imaging::MakeColor(static_cast<unsigned>(x * 7 % 255 + 1), static_cast<unsigned>(y * 3 % 255 + 1),
                                          static_cast<unsigned>((x + y) % 255 + 1)));
  return b;
}

void BM_RotateThroughTheWindow(benchmark::State& state) {
  QTemporaryDir dir;
  TForm1 form;
  form.show();
  ProgramDir = dir.path().toStdString() + "/";
  form.Image1->setPicture(imaging::Picture(Colorful()));
  for (auto _ : state) {
    form.Button4->click();
    QCoreApplication::processEvents();  // the last repaint
  }
  ProgramDir.clear();
}
BENCHMARK(BM_RotateThroughTheWindow)->Unit(benchmark::kMillisecond);

void BM_RotateCoreAlone(benchmark::State& state) {
  QTemporaryDir dir;
  const imaging::Bitmap source = Colorful();
  imaging::Bitmap destination;
  imaging::RotateOptions options;
  options.log_file_name = (dir.path() + "/log.dat").toStdString();
  ClearUpperVectorState();  // as the window does; Qt's start-up leaves it set
  for (auto _ : state) imaging::RotateImage(source, destination, 30, 250, 250, options);
}
BENCHMARK(BM_RotateCoreAlone)->Unit(benchmark::kMillisecond);

// Photo-like: smooth gradients and a little noise, as bench/make_picture makes.
imaging::Bitmap Photo(int w, int h) {
  imaging::Bitmap b(w, h);
  std::uint32_t state = 12345;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* p = b.RowData(y);
    for (int x = 0; x < w; ++x, p += 3) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>((state >> 24) % 9) - 4;
      const auto channel = [noise](int v) { return static_cast<std::uint8_t>(std::clamp(v + noise, 0, 255)); };
      p[2] = channel(x * 255 / (w - 1));
      p[1] = channel(y * 255 / (h - 1));
      p[0] = channel((x + y) * 255 / (w + h - 2));
    }
  }
  b.NoteRawWrites();
  return b;
}

// Notes when the right pane is painted.
class PaintClock : public QObject {
 public:
  explicit PaintClock(QElapsedTimer& clock) : clock_(clock) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      const qint64 now = clock_.nsecsElapsed();
      longest_gap = std::max(longest_gap, now - last);
      last = now;
      ++paints;
    }
    return false;
  }
  qint64 last = 0;
  qint64 longest_gap = 0;
  int paints = 0;

 private:
  QElapsedTimer& clock_;
};

// Argument: the window's width and height (the starting size, or grown).
void BM_LargePhotoThroughTheWindow(benchmark::State& state) {
  QTemporaryDir dir;
  TForm1 form;
  form.resize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  form.show();
  ProgramDir = dir.path().toStdString() + "/";
  form.Image1->setPicture(imaging::Picture(Photo(6000, 4000)));
  QCoreApplication::processEvents();
  QElapsedTimer clock;
  PaintClock paints(clock);
  form.Image2->installEventFilter(&paints);
  // A timer that wants to run every millisecond tells how long the window
  // could not take its events.
  QTimer beat;
  beat.setInterval(1);
  qint64 last_beat = 0, longest_wait = 0;
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longest_wait = std::max(longest_wait, now - last_beat);
    last_beat = now;
  });
  for (auto _ : state) {
    paints.last = 0;
    paints.longest_gap = 0;
    paints.paints = 0;
    last_beat = longest_wait = 0;
    clock.start();
    beat.start();
    form.Button4->click();
    QCoreApplication::processEvents();  // the last, exact repaint
    beat.stop();
  }
  state.counters["repaint_gap_ms"] = static_cast<double>(paints.longest_gap) / 1e6;
  state.counters["event_wait_ms"] = static_cast<double>(longest_wait) / 1e6;
  state.counters["repaints"] = paints.paints;
  ProgramDir.clear();
}
BENCHMARK(BM_LargePhotoThroughTheWindow)->Args({532, 448})->Args({1100, 850})->Unit(benchmark::kMillisecond)->Iterations(2);

// Drawing a 6000 x 4000 photo fitted into a pane: exactly, and as a draft.
void BM_FitPhoto(benchmark::State& state) {
  const imaging::Bitmap photo = Photo(6000, 4000);
  PictureView view;
  view.setPictureSize(QSize(6000, 4000));
  view.setPaneSize(QSize(static_cast<int>(state.range(0)), static_cast<int>(state.range(0))));
  const auto quality = state.range(1) != 0 ? ScalingQuality::kDraft : ScalingQuality::kExact;
  for (auto _ : state) benchmark::DoNotOptimize(ScaleVisible(photo, view, quality));
}
BENCHMARK(BM_FitPhoto)->ArgsProduct({{201, 600}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_LargePhotoCoreAlone(benchmark::State& state) {
  QTemporaryDir dir;
  const imaging::Bitmap source = Photo(6000, 4000);
  imaging::Bitmap destination;
  imaging::RotateOptions options;
  options.log_file_name = (dir.path() + "/log.dat").toStdString();
  ClearUpperVectorState();
  for (auto _ : state) imaging::RotateImage(source, destination, 30, 3000, 2000, options);
}
BENCHMARK(BM_LargePhotoCoreAlone)->Unit(benchmark::kMillisecond)->Iterations(2);

// From "Сохранить" to a typed name taken, with a 28 MB PNG photo the last
// choice: the dialog previews that photo as it opens, which must not hold up
// the typing.
void BM_SaveDialogTakesATypedName(benchmark::State& state) {
  QTemporaryDir dir;
  TForm1 form;
  form.show();
  ProgramDir = dir.path().toStdString() + "/";
  const std::string photo = dir.path().toStdString() + "/photo.png";
  imaging::SavePicture(imaging::Picture(Photo(7680, 4320)), photo);
  state.counters["photo_mb"] = static_cast<double>(QFileInfo(QString::fromStdString(photo)).size()) / 1e6;
  // What the typing would wait for were the photo decoded on the window's thread.
  QElapsedTimer decode;
  decode.start();
  benchmark::DoNotOptimize(imaging::LoadPicture(photo));
  state.counters["whole_decode_ms"] = static_cast<double>(decode.nsecsElapsed()) / 1e6;
  const auto type_and_take = [&](const QString& name) {
    QTimer::singleShot(0, [&form, name] {
      auto* edit = form.SavePictureDialog1->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      edit->setText(name);
      QTest::keyClick(edit, Qt::Key_Return);
    });
    return form.SavePictureDialog1->Execute();
  };
  type_and_take(QString::fromStdString(photo));  // the last choice
  QElapsedTimer clock;
  for (auto _ : state) {
    clock.start();
    const bool taken = type_and_take(dir.path() + "/typed.png");
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    if (!taken) state.SkipWithError("the typed name was not taken");
    // The next round's last choice is the photo again.
    type_and_take(QString::fromStdString(photo));
    QThreadPool::globalInstance()->waitForDone();
  }
  ProgramDir.clear();
}
BENCHMARK(BM_SaveDialogTakesATypedName)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
