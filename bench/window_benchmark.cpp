// A 500 x 500 rotation through the window (offscreen, repainting as it grows)
// against the core alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdlib>

#include "app/unit1.h"
#include "app/vector_state.h"
#include "imaging/rotate_image.h"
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

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
