// Writes a colourful 24-bit BMP of the given size for the whole-process
// benchmarks. Usage: make_picture OUT.bmp WIDTH HEIGHT
#include <cstdlib>

#include "imaging/picture_files.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
  imaging::Bitmap b(w, h);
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
