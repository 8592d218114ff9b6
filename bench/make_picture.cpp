// Writes a 24-bit BMP of the given size for the whole-process benchmarks:
// colourful stripes, with "photo" smooth gradients plus noise, like a photo, or
// with "black" all black (every pixel traced).
// Usage: make_picture OUT.bmp WIDTH HEIGHT [photo|black]
#include <algorithm>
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
