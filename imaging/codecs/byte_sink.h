// Where an encoder's bytes go, in order: memory or straight to a file, so a
// large picture is never held twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging::codecs {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes all `size` bytes or throws (EWriteError, EOSError).
  virtual void Write(const std::uint8_t* data, size_t size) = 0;
};

class VectorSink final : public ByteSink {
 public:
  void Write(const std::uint8_t* data, size_t size) override { bytes_.insert(bytes_.end(), data, data + size); }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace imaging::codecs
