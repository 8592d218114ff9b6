// The colour merge done the straightforward way, as a whole process: read a
// 24-bit BMP, run one pass over the whole picture for every position of the
// rectangle (column by column), write the BMP. Usage:
// bare_merge IN.bmp OUT.bmp X0 Y0 X1 Y1 TOLERANCE
#include <cstdlib>

#include "bare_bmp.h"

int main(int argc, char** argv) {
  if (argc != 8) return 2;
  bare::Bmp bmp;
  if (!bare::Read(argv[1], bmp)) return 1;
  const int w = bmp.width, h = bmp.height;
  const int x0 = std::atoi(argv[3]), y0 = std::atoi(argv[4]), x1 = std::atoi(argv[5]), y1 = std::atoi(argv[6]);
  const int t = std::atoi(argv[7]);
  for (int rx = x0; rx <= x1; ++rx)
    for (int ry = y0; ry <= y1; ++ry) {
      std::uint8_t reference[3];
      for (int c = 0; c < 3; ++c) reference[c] = bmp.At(rx, ry)[c];
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          std::uint8_t* p = bmp.At(x, y);
          bool near = true;
          for (int c = 0; c < 3; ++c) near = near && std::abs(p[c] - reference[c]) <= t;
          if (near)
            for (int c = 0; c < 3; ++c) p[c] = reference[c];
        }
    }
  return bare::Write(argv[2], bmp) ? 0 : 1;
}
