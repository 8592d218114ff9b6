// The size a picture file can have by its headers, so that a file claiming a
// small picture yet gigabytes long is refused before it is read.
#pragma once

#include <cstdint>

namespace imaging::codecs {

// Whether a file of `file_size` bytes is larger than its headers let it be
// (`largest`), with room for the trailing bytes some writers leave.
inline bool LargerThanHeadersAllow(std::uint64_t file_size, std::uint64_t largest) {
  constexpr std::uint64_t kSlack = std::uint64_t{1} << 20;
  return largest < (std::uint64_t{1} << 60) && file_size > largest + largest / 8 + kSlack;
}

}  // namespace imaging::codecs
