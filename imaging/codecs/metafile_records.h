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

// An EMF+ record inside an EMF comment: its type, flags and data (after its
// 12-byte header).
struct PlusRecord {
  std::uint16_t type = 0;
  std::uint16_t flags = 0;
  const std::uint8_t* data = nullptr;
  size_t size = 0;
};

// The comment identifier "EMF+" that carries EMF+ records.
inline constexpr std::uint32_t kEmfPlusComment = 0x2B464D45;

// The EMF+ records an EMF comment record carries (none when it carries
// something else): each at least its header, its data within its size, its
// size within the comment. Stops at the first that is not.
template <typename Visit>
void WalkEmfPlusRecords(const MetaRecord& comment, Visit&& visit) {
  if (comment.type != EMR_GDICOMMENT || comment.size < 16) return;
  ByteReader head(comment.bytes + 8, 8);
  const std::uint32_t data_size = head.U32();
  if (head.U32() != kEmfPlusComment || data_size < 4 || data_size > comment.size - 12) return;
  const std::uint8_t* data = comment.bytes + 16;
  const size_t end = data_size - 4;
  for (size_t pos = 0; end - pos >= 12;) {
    ByteReader r(data + pos, 12);
    PlusRecord record;
    record.type = r.U16();
    record.flags = r.U16();
    const std::uint32_t size = r.U32();
    const std::uint32_t record_data = r.U32();
    if (size < 12 || size > end - pos || record_data > size - 12) return;
    record.data = data + pos + 12;
    record.size = record_data;
    visit(record);
    pos += size;
  }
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
