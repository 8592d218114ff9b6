// Arbitrary bytes through metafile recognition and the record walk.
#include <cstddef>
#include <cstdint>

#include "base/errors.h"
#include "imaging/codecs/metafile_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  try {
    auto file = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    imaging::codecs::ReadMetafile(file);
  } catch (const base::Error&) {
  }
  return 0;
}
