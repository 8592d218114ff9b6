// Pixel reads and writes over a 500 x 500 picture, per pixel.
#include <benchmark/benchmark.h>

#include "imaging/raster.h"

namespace {

imaging::Bitmap MakePicture(int bits) {
  if (bits == 8) {
    std::vector<imaging::TColor> palette;
    // The entries differ in every channel's formula: entry 200 is red 200, green 55 and blue 1400
    // & 255 = 120.
    for (unsigned i = 0; i < 256; ++i) palette.push_back(imaging::MakeColor(i, 255 - i, (i * 7) & 255));
    return imaging::Bitmap::Indexed(500, 500, 8, palette);
  }
  return imaging::Bitmap(500, 500);
}

void BM_GetPixel(benchmark::State& state) {
  const imaging::Bitmap b = MakePicture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    imaging::TColor sum = 0;
    for (int x = 0; x < 500; ++x)
      for (int y = 0; y < 500; ++y) sum += b.GetPixel(x, y);
    // Using the sum keeps the compiler from dropping the reads that feed it.
    benchmark::DoNotOptimize(sum);
  }
  // 500 x 500 pixels an iteration, so the reported item rate is pixels per second.
  state.SetItemsProcessed(state.iterations() * 250000);
  state.SetLabel(std::to_string(state.range(0)) + " bits");
}
BENCHMARK(BM_GetPixel)->Arg(24)->Arg(8);

void BM_SetPixel(benchmark::State& state) {
  imaging::Bitmap b = MakePicture(static_cast<int>(state.range(0)));
  // Steps of 7 share no factor with 256, so the red value goes through all 256 levels before one
  // repeats.
  unsigned n = 0;
  for (auto _ : state) {
    for (int x = 0; x < 500; ++x)
      for (int y = 0; y < 500; ++y) b.SetPixel(x, y, imaging::MakeColor((n += 7) & 255, 40, 200));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 250000);
  state.SetLabel(std::to_string(state.range(0)) + " bits");
}
BENCHMARK(BM_SetPixel)->Arg(24)->Arg(8);

}  // namespace
