#include "base/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace base {

void MapPagesForWriting(void* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  // Below this a few faults cost less than the call.
  constexpr std::size_t kWorthIt = std::size_t{1} << 16;
  if (size < kWorthIt) return;
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // Only pages wholly inside the buffer: its neighbours are not ours to map.
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = (begin + size) / page * page;
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

void AssignZeros(std::vector<std::uint8_t>& bytes, std::size_t size) {
  if (bytes.capacity() < size) {
    std::vector<std::uint8_t> fresh;
    fresh.reserve(size);
    MapPagesForWriting(fresh.data(), size);
    bytes.swap(fresh);
  }
  bytes.assign(size, 0);
}

void AssignZeros(ZeroedBytes& bytes, std::size_t size) {
  if (bytes.capacity() < size) {
    ZeroedBytes fresh;
    fresh.resize(size);  // calloc'd: zero without a write
    bytes.swap(fresh);
    return;
  }
  bytes.assign(size, 0);
}

}  // namespace base
