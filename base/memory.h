// Fresh memory that is about to be written whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace base {

// Maps in the whole pages of a fresh buffer before it is written, in one call.
// A page fault per page costs more than filling the page (several microseconds
// each on a virtual machine); this costs about half as much. Does nothing where
// the system cannot.
void MapPagesForWriting(void* data, std::size_t size);

// Makes `bytes` `size` zero bytes; memory it has to take fresh is mapped in
// as above. Throws std::bad_alloc as assign() does.
void AssignZeros(std::vector<std::uint8_t>& bytes, std::size_t size);

}  // namespace base
