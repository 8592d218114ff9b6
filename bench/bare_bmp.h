// The bare benchmark programs' file handling: a 24-bit bottom-up BMP read
// whole and written back, with no checks beyond what their own pictures need.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace bare {

struct Bmp {
  std::vector<std::uint8_t> file;  // the whole file
  std::uint32_t offset = 0;        // where the pixel rows start
  int width = 0;
  int height = 0;
  size_t stride = 0;
  // The B, G, R bytes of (x, y), y counted from the top.
  std::uint8_t* At(int x, int y) {
    return file.data() + offset + static_cast<size_t>(height - 1 - y) * stride + 3 * static_cast<size_t>(x);
  }
};

inline std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline bool Read(const char* name, Bmp& bmp) {
  std::FILE* in = std::fopen(name, "rb");
  if (in == nullptr) return false;
  std::uint8_t buf[1 << 16];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) bmp.file.insert(bmp.file.end(), buf, buf + n);
  std::fclose(in);
  if (bmp.file.size() < 54) return false;
  bmp.offset = Le32(&bmp.file[10]);
  bmp.width = static_cast<int>(Le32(&bmp.file[18]));
  bmp.height = static_cast<int>(Le32(&bmp.file[22]));
  bmp.stride = (static_cast<size_t>(bmp.width) * 3 + 3) / 4 * 4;
  return true;
}

// The file's headers followed by `pixels` (bottom-up rows), or the file as it is.
inline bool Write(const char* name, const Bmp& bmp, const std::vector<std::uint8_t>* pixels = nullptr) {
  std::FILE* out = std::fopen(name, "wb");
  if (out == nullptr) return false;
  if (pixels != nullptr) {
    std::fwrite(bmp.file.data(), 1, bmp.offset, out);
    std::fwrite(pixels->data(), 1, pixels->size(), out);
  } else {
    std::fwrite(bmp.file.data(), 1, bmp.file.size(), out);
  }
  return std::fclose(out) == 0;
}

}  // namespace bare
