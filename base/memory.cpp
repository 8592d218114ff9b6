#include "base/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

namespace base {

namespace {

// Whether the system hands out large pages where a program asks for them.
bool LargePagesOnRequest() {
  static const bool on = [] {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(setting, line);
    return !line.empty() && line.find("[never]") == std::string::npos;
  }();
  return on;
}

}  // namespace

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
  if (last <= first) return;
  const auto map = [](std::uintptr_t from, std::uintptr_t to) {
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  };
#ifdef MADV_HUGEPAGE
  // A picture walked down its columns touches a new row, and so a new small
  // page, at every step: with large pages the address translations stay cached.
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const std::uintptr_t large_first = (begin + kLargePage - 1) / kLargePage * kLargePage;
  const std::uintptr_t large_last = (begin + size) / kLargePage * kLargePage;
  if (large_last > large_first && LargePagesOnRequest() &&
      ::madvise(reinterpret_cast<void*>(large_first), large_last - large_first, MADV_HUGEPAGE) == 0) {
    // A large page faults in once, where it is first written. Mapping them all
    // here would hold the caller (the window) for as long as the system takes
    // to find and clear them, over a tenth of a second for a photo.
    map(first, large_first);
    map(large_last, last);
    return;
  }
#endif
  map(first, last);
#else
  (void)data;
  (void)size;
#endif
}

void MapPagesAhead(void* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::uintptr_t kPiece = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = (begin + size) / page * page;
  for (std::uintptr_t at = first; at < last; at += kPiece)
    ::madvise(reinterpret_cast<void*>(at), std::min(kPiece, last - at), MADV_POPULATE_WRITE);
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
