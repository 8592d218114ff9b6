// A few threads that take one job at a time together, for passes over a
// picture split by the cores the process may use.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace base {

// The cores this process may run on (its affinity), at least 1.
int UsableCores();

// A job over fewer pixels than this takes one core: starting helpers would
// cost more than they save.
inline constexpr std::int64_t kWorthACrewPixels = std::int64_t{1} << 18;

// How many cores a job of `pieces` that can go on at once gets: every usable
// core, but no more than the pieces, and one when the job is too small to be
// `worth_a_crew`. Inside a crew's job it is one: that crew already has every
// core (a batch turning a file a core), and a crew of every core inside each
// member would only make the cores take turns. The one place the process's
// threads are budgeted.
int CrewFor(std::int64_t pieces, bool worth_a_crew = true);
// The same for a job over `pixels` pixels.
inline int CrewForPixels(std::int64_t pieces, std::int64_t pixels) {
  return CrewFor(pieces, pixels >= kWorthACrewPixels);
}

class WorkCrew {
 public:
  // `members` workers: the caller's thread and members - 1 helpers.
  explicit WorkCrew(int members);
  ~WorkCrew();
  WorkCrew(const WorkCrew&) = delete;
  WorkCrew& operator=(const WorkCrew&) = delete;

  int Members() const { return members_; }
  // Runs job(0) here and job(1) ... job(members - 1) on the helpers, and
  // returns when all are done; the first exception a member threw is thrown here.
  void Run(const std::function<void(int member)>& job);

 private:
  void Serve(int member);

  const int members_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  const std::function<void(int)>* job_ = nullptr;
  std::uint64_t round_ = 0;
  int running_ = 0;
  bool stop_ = false;
  std::exception_ptr error_;
  std::vector<std::thread> helpers_;
};

}  // namespace base
