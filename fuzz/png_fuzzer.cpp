// Arbitrary bytes through the PNG reader, and what it reads back through the writer.
#include <cstddef>
#include <cstdint>

#include "base/errors.h"
#include "imaging/codecs/png_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  try {
    // A small cap keeps big but legal pictures from slowing the search down.
    const imaging::Bitmap b = imaging::codecs::ReadPng(data, size, 1 << 24);
    const auto written = imaging::codecs::WritePng(b);
    const imaging::Bitmap back = imaging::codecs::ReadPng(written.data(), written.size());
    if (back.Width() != b.Width() || back.Height() != b.Height()) __builtin_trap();
  } catch (const base::Error&) {
  }
  return 0;
}
