// Peak resident memory of a piece of code, for tests that a file costs memory
// in proportion to its picture.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace testing_support {

// How far the process's resident memory peaks above where it stood, in MiB,
// while `body` runs (-1 where the system cannot tell).
template <typename F>
long PeakGrowthMiB(F body) {
  const auto status_kib = [](const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return -1L;
  };
  {
    std::ofstream reset("/proc/self/clear_refs");  // 5: the peak starts again from now
    reset << "5";
    if (!reset.flush()) return -1;
  }
  const long before = status_kib("VmRSS:");
  body();
  const long peak = status_kib("VmHWM:");
  return before < 0 || peak < 0 ? -1 : (peak - before) / 1024;
}

}  // namespace testing_support
