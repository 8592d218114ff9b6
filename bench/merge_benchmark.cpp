// The rectangle merge against one straightforward pass per position.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "imaging/merge_colours.h"

namespace {

// Smooth gradients plus noise, like a photo.
imaging::Bitmap PhotoLike() {
  imaging::Bitmap b(500, 500);
  std::uint32_t state = 12345;
  for (int y = 0; y < 500; ++y)
    for (int x = 0; x < 500; ++x) {
      // The fixed seed and wrapping unsigned arithmetic give the same picture on every run. The
      // top byte modulo 9, less 4, is a noise of -4 to 4: a top byte of 255 gives 3 - 4 = -1.
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>((state >> 24) % 9) - 4;
      const auto channel = [noise](int v) { return static_cast<unsigned>(std::clamp(v + noise, 0, 255)); };
      // Dividing by the last index stretches each ramp over 0 to 255, and 998 is the largest x +
      // y. One noise value shifts all three channels of a pixel together.
      b.SetPixel(x, y, imaging::MakeColor(channel(x * 255 / 499), channel(y * 255 / 499), channel((x + y) * 255 / 998)));
    }
  return b;
}

void ReferenceRectangle(imaging::Bitmap& b, int x0, int y0, int x1, int y1, std::uint8_t tolerance) {
  // Each position's colour is read just before its own pass, so it already carries what earlier
  // passes changed. The column-by-column order is therefore part of the result.
  for (int x = x0; x <= x1; ++x)
    for (int y = y0; y <= y1; ++y) imaging::MergeSimilarColours(b, b.GetPixel(x, y), tolerance);
}

// Times `merge` on a fresh copy of the photo-like picture each iteration.
template <typename Merge>
void TimeMerges(benchmark::State& state, Merge merge) {
  const imaging::Bitmap original = PhotoLike();
  for (auto _ : state) {
    // A merge alters its picture, so without a new copy later iterations would time one that is
    // already merged. The copying is kept off the clock.
    state.PauseTiming();
    imaging::Bitmap b = original;
    state.ResumeTiming();
    merge(b);
  }
}

void BM_MergeRectangle(benchmark::State& state) {
  // Both corners are included: an argument of 100 gives 299, which is 100 positions each way from
  // 200.
  const int last = 200 + static_cast<int>(state.range(0)) - 1;
  TimeMerges(state, [last](imaging::Bitmap& b) { imaging::MergeRectangle(b, 200, 200, last, last, 40); });
  state.SetLabel(std::to_string(state.range(0)) + "x" + std::to_string(state.range(0)) + " of 500x500, tolerance 40");
}
BENCHMARK(BM_MergeRectangle)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_MergeWholePicture(benchmark::State& state) {
  TimeMerges(state, [](imaging::Bitmap& b) { imaging::MergeRectangle(b, 0, 0, 499, 499, 40); });
  state.SetLabel("500x500 of 500x500, tolerance 40");
}
BENCHMARK(BM_MergeWholePicture)->Unit(benchmark::kMillisecond);

void BM_ReferenceMerge(benchmark::State& state) {
  const int last = 200 + static_cast<int>(state.range(0)) - 1;
  TimeMerges(state, [last](imaging::Bitmap& b) { ReferenceRectangle(b, 200, 200, last, last, 40); });
  state.SetLabel(std::to_string(state.range(0)) + "x" + std::to_string(state.range(0)) + " of 500x500, tolerance 40");
}
// One iteration is already 10,000 passes over 250,000 pixels, so the count is fixed at 1 instead
// of being left to the library.
BENCHMARK(BM_ReferenceMerge)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

// One straightforward pass costs the same at any position: the whole picture's
// reference time is this times 250,000.
void BM_ReferenceOnePass(benchmark::State& state) {
  imaging::Bitmap b = PhotoLike();
  for (auto _ : state) imaging::MergeSimilarColours(b, b.GetPixel(250, 250), 40);
  state.SetLabel("one pass over 500x500");
}
BENCHMARK(BM_ReferenceOnePass)->Unit(benchmark::kMicrosecond);

}  // namespace
