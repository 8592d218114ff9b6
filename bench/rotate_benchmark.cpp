// The rotation against what it cannot avoid: the trig of every pixel, and for a
// black picture the bytes of its trace written through one buffered stream.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "imaging/rotation/rotate_image.h"
#include "log/log_file.h"

namespace {

std::string TempLogName(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("povorot-bench-") + name)).string();
}

imaging::Bitmap Colorful(int side) {
  imaging::Bitmap b(side, side);
  // Each channel stays within 1 to 255, so no pixel is black: at x = 73 red is 511 % 255 + 1 = 2.
  for (int x = 0; x < side; ++x)
    for (int y = 0; y < side; ++y)
      b.SetPixel(x, y, imaging::MakeColor(static_cast<unsigned>(x * 7 % 255 + 1), static_cast<unsigned>(y * 3 % 255 + 1),
                                          static_cast<unsigned>((x + y) % 255 + 1)));
  return b;
}

void BM_RotateImage(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const double angle = static_cast<double>(state.range(1));
  const imaging::Bitmap source = Colorful(side);
  imaging::Bitmap destination;
  imaging::RotateOptions options;
  options.log_file_name = TempLogName("colourful.dat");
  for (auto _ : state) {
    // No iteration finds the trace of the one before. The removal is inside the timed part here.
    std::filesystem::remove(options.log_file_name);
    imaging::RotateImage(source, destination, angle, side / 2, side / 2, options);
  }
  std::filesystem::remove(options.log_file_name);
  state.SetLabel(std::to_string(side) + "x" + std::to_string(side) + " at " + std::to_string(state.range(1)));
}
// Each pair is the side in pixels and the angle in degrees. The turn is about side / 2, so 44
// turns about (22, 22).
BENCHMARK(BM_RotateImage)->Args({44, 30})->Args({200, 30})->Args({500, 30})->Args({500, 45})->Args({500, 90})
    ->Unit(benchmark::kMillisecond);

// The trig the rotation must do per pixel, and nothing else.
void BM_BareTrigKernel(benchmark::State& state) {
  const int side = 500;
  // 30 degrees in radians, about 0.5236.
  const double alpha = 30 * (1.0 / 180.0) * 3.141592653589793;
  for (auto _ : state) {
    double sum = 0;
    for (int x = 0; x < side; ++x)
      for (int y = 0; y < side; ++y) {
        const int dx = x - side / 2, dy = y - side / 2;
        const double dist = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
        // At the centre, (250, 250), the distance is zero and dx / dist would be 0 / 0.
        if (dist == 0) continue;
        const double theta = alpha + std::acos(dx / dist);
        sum += std::cos(theta) + std::sin(theta);
      }
    // The sum has no meaning as a number; handing it over keeps the trigonometry from being
    // optimised away.
    benchmark::DoNotOptimize(sum);
  }
  state.SetLabel("500x500 acos, cos, sin");
}
BENCHMARK(BM_BareTrigKernel)->Unit(benchmark::kMillisecond);

// An all-black picture traces about 2.4 million lines.
void BM_RotateBlackWithTrace(benchmark::State& state) {
  const imaging::Bitmap source(500, 500);
  imaging::Bitmap black = source;
  black.Fill(0);
  imaging::Bitmap destination;
  imaging::RotateOptions options;
  options.log_file_name = TempLogName("black.dat");
  for (auto _ : state) {
    state.PauseTiming();
    // Removing the old trace before each turn, off the clock, also means that the file left after
    // the loop comes from the last iteration alone.
    std::filesystem::remove(options.log_file_name);
    state.ResumeTiming();
    imaging::RotateImage(black, destination, 30, 250, 250, options);
  }
  // The size has to be taken before the file is removed on the next line.
  state.counters["log_bytes"] = static_cast<double>(std::filesystem::file_size(options.log_file_name));
  std::filesystem::remove(options.log_file_name);
  state.SetLabel("500x500 black, full trace");
}
BENCHMARK(BM_RotateBlackWithTrace)->Unit(benchmark::kMillisecond);

// The same bytes through one buffered stream.
void BM_BufferedWriteOfTheSameTrace(benchmark::State& state) {
  imaging::Bitmap black(500, 500);
  black.Fill(0);
  imaging::Bitmap destination;
  imaging::RotateOptions options;
  options.log_file_name = TempLogName("black-source.dat");
  std::filesystem::remove(options.log_file_name);
  // An untimed rotation with the same angle and centre as BM_RotateBlackWithTrace supplies the
  // bytes to write.
  imaging::RotateImage(black, destination, 30, 250, 250, options);
  std::ifstream in(options.log_file_name, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::filesystem::remove(options.log_file_name);
  // Written line by line, as a plain logger would.
  std::vector<std::string_view> lines;
  // Each view keeps its newline: in "ab\ncd\n" the first has start 0 and end 2, so length 3. Text
  // after the last newline would be left out. The views point into bytes, which must stay alive
  // and unchanged while they are used.
  for (size_t start = 0, end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
    lines.emplace_back(bytes.data() + start, end + 1 - start);
  const std::string name = TempLogName("buffered.dat");
  for (auto _ : state) {
    // The stream is opened, truncated and, at the end of the iteration, flushed and closed by its
    // destructor, so all of that counts in the time.
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    for (auto line : lines) out.write(line.data(), static_cast<std::streamsize>(line.size()));
  }
  std::filesystem::remove(name);
  // The number of lines written per iteration, not a total over all iterations.
  state.counters["lines"] = static_cast<double>(lines.size());
}
BENCHMARK(BM_BufferedWriteOfTheSameTrace)->Unit(benchmark::kMillisecond);

}  // namespace
