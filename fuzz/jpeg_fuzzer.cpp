// Arbitrary bytes through the JPEG reader, and what it reads back through the writer.
#include <cstddef>
#include <cstdint>

#include "base/errors.h"
#include "imaging/codecs/jpeg_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  try {
    // A small cap keeps big but legal pictures from slowing the search down.
    const imaging::Bitmap b = imaging::codecs::ReadJpeg(data, size, 1 << 22);
    const auto written = imaging::codecs::WriteJpeg(b);
    const imaging::Bitmap back = imaging::codecs::ReadJpeg(written.data(), written.size());
    if (back.Width() != b.Width() || back.Height() != b.Height()) __builtin_trap();
  } catch (const base::Error&) {
  }
  return 0;
}
