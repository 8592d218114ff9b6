// Arbitrary bytes through the BMP reader, and what it reads back through the writer.
#include <cstddef>
#include <cstdint>

#include "base/errors.h"
#include "imaging/codecs/bmp_reader.h"
#include "imaging/codecs/bmp_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  try {
    auto file = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    imaging::Bitmap b = imaging::codecs::ReadBmp(file);
    // Keep big but legal pictures from slowing the search down.
    if (static_cast<long long>(b.Width()) * b.Height() > (1 << 22)) return 0;
    const auto written = imaging::codecs::WriteBmp(b);
    imaging::codecs::ReadBmp(written.data(), written.size());
  } catch (const base::Error&) {
  }
  return 0;
}
