// The least any exact rotation program must do, as a whole process: read a
// 24-bit BMP, work out every pixel's new place with acos, cos and sin, spread
// it over its four targets, write a 24-bit BMP. No trace, no checks beyond
// what the benchmark's own picture needs. Usage: bare_kernel IN.bmp OUT.bmp ANGLE
#include <cmath>
#include <cstdlib>

#include "bare_bmp.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  bare::Bmp bmp;
  if (!bare::Read(argv[1], bmp)) return 1;
  const int w = bmp.width, h = bmp.height;
  const size_t stride = bmp.stride;
  std::vector<std::uint8_t> out(stride * static_cast<size_t>(h), 0);

  const double alpha = std::atof(argv[3]) / 180.0 * 3.141592653589793;
  const int cx = w / 2, cy = h / 2;
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      const int dx = x - cx, dy = y - cy;
      const double dist = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
      if (dist == 0) continue;
      double theta = std::acos(dx / dist);
      if ((dx <= 0 && dy < 0) || (dx > 0 && dy <= 0)) theta = -theta;
      const double X = cx + dist * std::cos(alpha + theta), Y = cy + dist * std::sin(alpha + theta);
      const int px = static_cast<int>(std::floor(X)), py = static_cast<int>(std::floor(Y));
      if (px < 0 || py < 0 || px + 1 >= w || py + 1 >= h) continue;
      const unsigned fx = static_cast<unsigned>((X - px) * 256), fy = static_cast<unsigned>((Y - py) * 256);
      const unsigned weights[4] = {(256 - fx) * (255 - fy), fx * (255 - fy), (256 - fx) * fy, fx * fy};
      const std::uint8_t* s = bmp.At(x, y);
      for (int k = 0; k < 4; ++k) {
        std::uint8_t* d = out.data() + static_cast<size_t>(h - 1 - (py + k / 2)) * stride + 3 * static_cast<size_t>(px + k % 2);
        for (int c = 0; c < 3; ++c) {
          const unsigned v = d[c] + ((s[c] * weights[k]) >> 16);
          d[c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
        }
      }
    }

  return bare::Write(argv[2], bmp, &out) ? 0 : 1;
}
