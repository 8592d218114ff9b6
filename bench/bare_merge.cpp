// The colour merge done the straightforward way, as a whole process: read a
// 24-bit BMP, run one pass over the whole picture for every position of the
// rectangle (column by column), write the BMP. Usage:
// bare_merge IN.bmp OUT.bmp X0 Y0 X1 Y1 TOLERANCE
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::uint32_t Le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) return 2;
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) return 1;
  std::vector<std::uint8_t> file;
  std::uint8_t buf[1 << 16];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) file.insert(file.end(), buf, buf + n);
  std::fclose(in);
  const std::uint32_t offset = Le32(&file[10]);
  const int w = static_cast<int>(Le32(&file[18])), h = static_cast<int>(Le32(&file[22]));
  const size_t stride = (static_cast<size_t>(w) * 3 + 3) / 4 * 4;
  std::uint8_t* pixels = file.data() + offset;  // bottom-up rows of B, G, R
  const auto at = [&](int x, int y) { return pixels + static_cast<size_t>(h - 1 - y) * stride + 3 * static_cast<size_t>(x); };
  const int x0 = std::atoi(argv[3]), y0 = std::atoi(argv[4]), x1 = std::atoi(argv[5]), y1 = std::atoi(argv[6]);
  const int t = std::atoi(argv[7]);
  for (int rx = x0; rx <= x1; ++rx)
    for (int ry = y0; ry <= y1; ++ry) {
      std::uint8_t reference[3];
      for (int c = 0; c < 3; ++c) reference[c] = at(rx, ry)[c];
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          std::uint8_t* p = at(x, y);
          bool near = true;
          for (int c = 0; c < 3; ++c) near = near && std::abs(p[c] - reference[c]) <= t;
          if (near)
            for (int c = 0; c < 3; ++c) p[c] = reference[c];
        }
    }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) return 1;
  std::fwrite(file.data(), 1, file.size(), out);
  return std::fclose(out) == 0 ? 0 : 1;
}
