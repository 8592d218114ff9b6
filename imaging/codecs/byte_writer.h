// Little-endian writes onto a growing byte vector, the counterpart of ByteReader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/memory.h"
#include "base/little_endian.h"

namespace imaging::codecs {

using base::StoreLE16;
using base::StoreLE32;

// Each write appends at the end; nothing already written is revisited.
class ByteWriter {
 public:
  // `reserve` sets capacity only: Size() starts at 0, and writing more than that still works by
  // growing the vector.
  explicit ByteWriter(size_t reserve = 0) {
    out_.reserve(reserve);
    base::MapPagesForWriting(out_.data(), reserve);
  }

  void U8(std::uint32_t v) { out_.push_back(static_cast<std::uint8_t>(v)); }
  // Grows first, then stores into the new last two bytes, so 0x4D42 lands as 42 4D.
  void U16(std::uint32_t v) {
    out_.resize(out_.size() + 2);
    StoreLE16(out_.data() + out_.size() - 2, v);
  }
  void U32(std::uint32_t v) {
    out_.resize(out_.size() + 4);
    StoreLE32(out_.data() + out_.size() - 4, v);
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  // `p` must not point into this writer's own bytes, as the insert may move them.
  void Bytes(const std::uint8_t* p, size_t n) { out_.insert(out_.end(), p, p + n); }
  void Zeros(size_t n) { out_.insert(out_.end(), n, 0); }

  // Zeros up to `size` bytes in all (row padding).
  void PadTo(size_t size) {
    // `size` is a total, not a count to add: with 10 bytes written, 12 adds two and 8 adds none.
    if (size > out_.size()) out_.resize(size, 0);
  }
  // Valid only until the next write, which may reallocate.
  const std::uint8_t* Data() const { return out_.data(); }

  size_t Size() const { return out_.size(); }
  std::vector<std::uint8_t> Take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
};

}  // namespace imaging::codecs
