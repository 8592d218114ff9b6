// Bounds-checked little-endian reads over a byte span: any read past the end
// throws "Stream read error", so codecs need no length check per field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/errors.h"
#include "base/messages.h"
#include "base/little_endian.h"

namespace imaging::codecs {

using base::LoadLE16;
using base::LoadLE32;

[[noreturn]] inline void ThrowStreamRead() {
  throw EReadError(std::string(base::kStreamReadError));
}

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t Size() const { return size_; }
  size_t Position() const { return pos_; }
  size_t Remaining() const { return size_ - pos_; }

  void Seek(size_t pos) {
    if (pos > size_) ThrowStreamRead();
    pos_ = pos;
  }
  void Skip(size_t n) { Seek(Need(n)); }

  // The next `n` bytes, which must all be there.
  const std::uint8_t* Bytes(size_t n) {
    const size_t end = Need(n);
    const std::uint8_t* p = data_ + pos_;
    pos_ = end;
    return p;
  }

  std::uint8_t U8() { return *Bytes(1); }
  std::uint16_t U16() { return LoadLE16(Bytes(2)); }
  std::uint32_t U32() { return LoadLE32(Bytes(4)); }
  std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }

 private:
  size_t Need(size_t n) const {
    if (n > size_ - pos_) ThrowStreamRead();
    return pos_ + n;
  }

  const std::uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace imaging::codecs
