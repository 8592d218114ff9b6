// An encoder's work cut into bands of rows: each made on whichever core is
// free, a few a core at a time, and taken in order on the caller's thread, so
// the output streams out in order and never holds more than a round of bands.
#pragma once

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/work_crew.h"

namespace base {

// make(band, member, slot) fills `slot` (a Slot, reused between rounds) on
// member `member` of `crew`; take(band, slot) gets the slots in band order.
// Throws what they throw.
template <typename Slot, typename Make, typename Take>
void BandsInOrder(WorkCrew& crew, int bands, Make make, Take take) {
  std::vector<Slot> round(static_cast<size_t>(std::min(bands, 4 * crew.Members())));
  for (int first = 0; first < bands; first += static_cast<int>(round.size())) {
    const int count = std::min(bands - first, static_cast<int>(round.size()));
    std::atomic<int> next{0};
    crew.Run([&](int member) {
      for (int i; (i = next.fetch_add(1)) < count;) make(first + i, member, round[static_cast<size_t>(i)]);
    });
    for (int i = 0; i < count; ++i) take(first + i, round[static_cast<size_t>(i)]);
  }
}

}  // namespace base
