// Fresh memory that is about to be written whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace base {

// Maps in the whole pages of a fresh buffer before it is written, in one call.
// A page fault per page costs more than filling the page (several microseconds
// each on a virtual machine); this costs about half as much. Does nothing where
// the system cannot.
void MapPagesForWriting(void* data, std::size_t size);

// Maps in every page of a buffer that another thread is writing, large ones
// too, leaving what it holds as it is: a helper running ahead of the writer,
// a piece at a time, takes the system's cost of clearing the pages off the
// writer's hands. Does nothing where the system cannot.
void MapPagesAhead(void* data, std::size_t size);

// Makes `bytes` `size` zero bytes; memory it has to take fresh is mapped in
// as above. Throws std::bad_alloc as assign() does.
void AssignZeros(std::vector<std::uint8_t>& bytes, std::size_t size);

// An allocator for byte buffers that are written whole or wanted zero: blocks
// come from calloc, which takes large ones from the system already zero, and
// new elements are left as they are, so a fresh buffer reads as zero without a
// pass over it. Reused capacity keeps what it held: see AssignZeros.
template <typename T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <typename U>
  ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    void* p = std::calloc(n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    MapPagesForWriting(p, n * sizeof(T));
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
      ::new (static_cast<void*>(p)) U;  // fresh memory is zero already
    } else {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  }
  friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) { return true; }
  friend bool operator!=(const ZeroedAllocator&, const ZeroedAllocator&) { return false; }
};

using ZeroedBytes = std::vector<std::uint8_t, ZeroedAllocator<std::uint8_t>>;

// Makes `bytes` `size` zero bytes: fresh memory as the system gives it, reused
// capacity written over. Throws std::bad_alloc.
void AssignZeros(ZeroedBytes& bytes, std::size_t size);

}  // namespace base
