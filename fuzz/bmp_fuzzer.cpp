// Arbitrary bytes through the BMP reader, and what it reads back through the writer.
#include <cstddef>
#include <cstdint>

#include "base/errors.h"
#include "imaging/codecs/bmp_reader.h"
#include "imaging/codecs/bmp_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  try {
    // A small cap keeps big but legal pictures (an 82-byte run-length file may
    // rightly ask for 800 MB) from slowing the search down.
    imaging::Bitmap b = imaging::codecs::ReadBmp(data, size, 1 << 24);
    const auto written = imaging::codecs::WriteBmp(b);
    imaging::codecs::ReadBmp(written.data(), written.size());
  } catch (const base::Error&) {
  }
  return 0;
}
