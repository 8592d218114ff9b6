// The one walk over a metafile's records, for the reader's checks and both
// players: each record's header read once, its size held against what is left.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/codecs/byte_reader.h"
#include "imaging/codecs/metafile_format.h"

namespace imaging::codecs {

// One record, either format: its EMF type or WMF function, and all its bytes
// (header included).
struct MetaRecord {
  std::uint32_t type = 0;
  const std::uint8_t* bytes = nullptr;
  size_t size = 0;
};

// How a walk ended: at the end-of-file record (which was visited), at a record
// whose size does not fit (not visited), or with no room left for a header.
enum class WalkEnd { kEndRecord, kBroken, kRanOut };

// EMF records from `data` up to `end`: a type and a size of at least 8 bytes,
// in 32-bit fields.
template <typename Visit>
WalkEnd WalkEmfRecords(const std::uint8_t* data, size_t end, Visit&& visit) {
  for (size_t pos = 0; end >= pos && end - pos >= 8;) {
    ByteReader head(data + pos, 8);
    const std::uint32_t type = head.U32();
    const std::uint32_t size = head.U32();
    if (size < 8 || size > end - pos) return WalkEnd::kBroken;
    visit(MetaRecord{type, data + pos, size});
    if (type == EMR_EOF) return WalkEnd::kEndRecord;
    pos += size;
  }
  return WalkEnd::kRanOut;
}

// WMF records from `begin` up to `end`: a size in 16-bit words (at least the
// 3 of the header) and a function.
template <typename Visit>
WalkEnd WalkWmfRecords(const std::uint8_t* data, size_t begin, size_t end, Visit&& visit) {
  for (size_t pos = begin; end >= pos && end - pos >= 6;) {
    ByteReader head(data + pos, 6);
    const std::uint32_t words = head.U32();
    const std::uint16_t function = head.U16();
    if (words < 3 || words > (end - pos) / 2) return WalkEnd::kBroken;
    visit(MetaRecord{function, data + pos, static_cast<size_t>(words) * 2});
    if (function == META_EOF) return WalkEnd::kEndRecord;
    pos += static_cast<size_t>(words) * 2;
  }
  return WalkEnd::kRanOut;
}

}  // namespace imaging::codecs
