#include "base/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<std::uint8_t> Pattern(size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}

// Mapping pages in must never change what they already hold, whole pages or
// the parts of pages at a buffer's ends.
TEST(MapPagesForWriting, KeepsWhatIsWritten) {
  for (const size_t offset : {size_t{0}, size_t{1}, size_t{4093}}) {
    std::vector<std::uint8_t> bytes = Pattern(1 << 20);
    base::MapPagesForWriting(bytes.data() + offset, bytes.size() - offset - 3);
    EXPECT_EQ(bytes, Pattern(1 << 20)) << offset;
  }
  base::MapPagesForWriting(nullptr, 0);
}

TEST(AssignZeros, Table) {
  struct Case {
    size_t before, after;
  } cases[] = {{0, 0}, {0, 100}, {0, 1 << 20}, {1 << 20, 100}, {100, 1 << 20}, {1 << 20, 1 << 20}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = Pattern(c.before);
    const std::uint8_t* before = bytes.data();
    base::AssignZeros(bytes, c.after);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(c.after, 0)) << c.before << " -> " << c.after;
    if (c.after <= c.before && c.before != 0) {
      EXPECT_EQ(bytes.data(), before) << "reuses what it has";
    }
    // The same for buffers that take fresh memory zero from the system: what
    // reused capacity held must not show through.
    const std::vector<std::uint8_t> pattern = Pattern(c.before);
    base::ZeroedBytes zeroed(pattern.begin(), pattern.end());
    zeroed.resize(c.before / 2);
    base::AssignZeros(zeroed, c.after);
    EXPECT_EQ(std::vector<std::uint8_t>(zeroed.begin(), zeroed.end()), std::vector<std::uint8_t>(c.after, 0))
        << "zeroed " << c.before << " -> " << c.after;
  }
}

}  // namespace
