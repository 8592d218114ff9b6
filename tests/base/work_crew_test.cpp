#include "base/work_crew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

// Inside a crew's job every core is taken: a job there gets one, on the
// caller's member and the helpers alike, and the budget is back after.
TEST(WorkCrew, JobsInsideACrewGetOneCore) {
  const int everywhere = base::CrewFor(1000);
  base::WorkCrew crew(2);
  std::vector<int> inside(2, -1);
  crew.Run([&](int member) { inside[static_cast<size_t>(member)] = base::CrewFor(1000); });
  EXPECT_EQ(inside, std::vector<int>({1, 1}));
  EXPECT_EQ(base::CrewFor(1000), everywhere);
  EXPECT_EQ(base::CrewForPixels(1000, base::kWorthACrewPixels - 1), 1);
  EXPECT_EQ(base::CrewForPixels(1000, base::kWorthACrewPixels), everywhere);
}

// A member's exception reaches the caller, and the crew serves the next job.
TEST(WorkCrew, ExceptionReachesTheCaller) {
  base::WorkCrew crew(3);
  EXPECT_THROW(crew.Run([](int member) {
                 if (member == 2) throw std::runtime_error("helper");
               }),
               std::runtime_error);
  std::atomic<int> ran{0};
  crew.Run([&](int) { ++ran; });
  EXPECT_EQ(ran, 3);
}

}  // namespace
