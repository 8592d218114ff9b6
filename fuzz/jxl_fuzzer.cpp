// Arbitrary bytes through the JPEG XL reader.
#include <cstddef>
#include <cstdint>

#include "base/errors.h"
#include "imaging/codecs/jxl_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  try {
    // A small cap keeps big but legal pictures from slowing the search down.
    imaging::codecs::ReadJxl(data, size, 1 << 24);
  } catch (const base::Error&) {
  }
  return 0;
}
