// Writes a 24-bit BMP of the given size for the whole-process benchmarks:
// colourful stripes, with "photo" smooth gradients plus noise, like a photo, or
// with "black" all black (every pixel traced), or with "detail" a blend of
// waves up to a tenth of the finest a picture holds, like a sharp photo's
// detail without its noise, for measuring what a turn keeps.
// Usage: make_picture OUT.bmp WIDTH HEIGHT [photo|black|detail]
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "imaging/picture_files.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
  imaging::Bitmap b(w, h);
  if (argc == 5 && std::string(argv[4]) == "black") {
    b.Fill(0);
    imaging::SavePicture(imaging::Picture(std::move(b)), argv[1]);
    return 0;
  }
  if (argc == 5 && std::string(argv[4]) == "detail") {
    // cycles per pixel across and down, for each wave of each channel
    const double waves[3][3][2] = {{{0.013, 0.004}, {0.061, -0.093}, {-0.12, 0.07}},
                                   {{0.007, 0.021}, {0.15, 0.035}, {0.047, 0.11}},
                                   {{-0.017, 0.011}, {0.083, 0.128}, {-0.031, -0.16}}};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        unsigned rgb[3];
        for (int k = 0; k < 3; ++k) {
          double v = 128;
          for (int i = 0; i < 3; ++i)
            v += (60 - 18 * i) *
                 std::sin(3.141592653589793 * (waves[k][i][0] * x + waves[k][i][1] * y) + i + k);
          rgb[k] = static_cast<unsigned>(std::clamp(static_cast<int>(std::lround(v)), 0, 255));
        }
        b.SetPixel(x, y, imaging::MakeColor(rgb[0], rgb[1], rgb[2]));
      }
    imaging::SavePicture(imaging::Picture(std::move(b)), argv[1]);
    return 0;
  }
  if (argc == 5) {
    std::uint32_t state = 12345;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        state = state * 1664525u + 1013904223u;
        const int noise = static_cast<int>((state >> 24) % 9) - 4;
        const auto channel = [noise](int v) { return static_cast<unsigned>(std::clamp(v + noise, 0, 255)); };
        b.SetPixel(x, y, imaging::MakeColor(channel(x * 255 / (w - 1)), channel(y * 255 / (h - 1)),
                                            channel((x + y) * 255 / (w + h - 2))));
      }
    imaging::SavePicture(imaging::Picture(std::move(b)), argv[1]);
    return 0;
  }
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = b.RowData(y);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<std::uint8_t>((x + y) % 255 + 1);
      row[3 * x + 1] = static_cast<std::uint8_t>(y * 3 % 255 + 1);
      row[3 * x + 2] = static_cast<std::uint8_t>(x * 7 % 255 + 1);
    }
  }
  b.NoteRawWrites();
  imaging::SavePicture(imaging::Picture(std::move(b)), argv[1]);
  return 0;
}
