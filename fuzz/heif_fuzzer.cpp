// Arbitrary bytes through the HEIF and AVIF reader, as either kind.
#include <cstddef>
#include <cstdint>

#include "base/errors.h"
#include "imaging/codecs/heif_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  for (const auto kind : {imaging::codecs::HeifKind::kHevc, imaging::codecs::HeifKind::kAv1}) {
    try {
      // A small cap keeps big but legal pictures from slowing the search down.
      imaging::codecs::ReadHeif(data, size, kind, 1 << 24);
    } catch (const base::Error&) {
    }
  }
  return 0;
}
