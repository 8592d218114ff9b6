#include "base/memory.h"

#include <sys/mman.h>
#include <unistd.h>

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

#ifdef MADV_POPULATE_WRITE
// The pages wholly inside [begin, begin + size), as [first, last): their
// neighbours are not ours to map.
struct Pages {
  std::uintptr_t first, last;
};
Pages WholePages(std::uintptr_t begin, std::size_t size, std::uintptr_t page) {
  return {(begin + page - 1) / page * page, (begin + size) / page * page};
}

void Populate(std::uintptr_t from, std::uintptr_t to) {
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

std::uintptr_t PageSize() {
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return page;
}
#endif

}  // namespace

void MapPagesForWriting(void* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  // Below this a few faults cost less than the call.
  constexpr std::size_t kWorthIt = std::size_t{1} << 16;
  if (size < kWorthIt) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const Pages small = WholePages(begin, size, PageSize());
  if (small.last <= small.first) return;
#ifdef MADV_HUGEPAGE
  // A picture walked down its columns touches a new row, and so a new small
  // page, at every step: with large pages the address translations stay cached.
  const Pages large = WholePages(begin, size, std::uintptr_t{2} << 20);
  if (large.last > large.first && LargePagesOnRequest() &&
      ::madvise(reinterpret_cast<void*>(large.first), large.last - large.first, MADV_HUGEPAGE) == 0) {
    // A large page faults in once, where it is first written. Mapping them all
    // here would hold the caller (the window) for as long as the system takes
    // to find and clear them, over a tenth of a second for a photo.
    Populate(small.first, large.first);
    Populate(large.last, small.last);
    return;
  }
#endif
  Populate(small.first, small.last);
#else
  (void)data;
  (void)size;
#endif
}

void MapPagesAhead(void* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  const Pages pages = WholePages(reinterpret_cast<std::uintptr_t>(data), size, PageSize());
  Populate(pages.first, pages.last);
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
