/*
 * Keeps helper threads waiting between jobs and starts all of them on a job at once by raising a
 * round number under one mutex. Run publishes the job, does share 0 on the caller's thread and
 * then sleeps until the count of busy helpers reaches zero, while Serve is the loop each helper
 * runs on the other side. A thread-local flag marks threads inside a job, so that CrewFor gives
 * nested work a single core.
 */
#include "base/work_crew.h"

#include <sched.h>

#include <algorithm>

namespace base {

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<int>(hardware) : 1;
}

namespace {
// Whether this thread is running a crew's job.
thread_local bool t_in_crew = false;
}  // namespace

int CrewFor(std::int64_t pieces, bool worth_a_crew) {
  if (!worth_a_crew || pieces < 2 || t_in_crew) return 1;
  return static_cast<int>(std::min<std::int64_t>(UsableCores(), pieces));
}

WorkCrew::WorkCrew(int members) : members_(members < 1 ? 1 : members) {
  helpers_.reserve(static_cast<size_t>(members_ - 1));
  for (int m = 1; m < members_; ++m) helpers_.emplace_back([this, m] { Serve(m); });
}

WorkCrew::~WorkCrew() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

void WorkCrew::Serve(int member) {
  t_in_crew = true;
  std::uint64_t seen = 0;
  for (;;) {
    const std::function<void(int)>* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Comparing rounds means a helper that was not yet waiting when Run notified still finds the
      // new job, and a spurious wake-up does not run the old one twice.
      start_.wait(lock, [&] { return stop_ || round_ != seen; });
      if (stop_) return;
      seen = round_;
      job = job_;
    }
    std::exception_ptr error;
    try {
      (*job)(member);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (error && !error_) error_ = error;
    if (--running_ == 0) done_.notify_one();
  }
}

void WorkCrew::Run(const std::function<void(int member)>& job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = &job;
    running_ = members_ - 1;
    ++round_;
    error_ = nullptr;
  }
  start_.notify_all();
  std::exception_ptr mine;
  const bool was_in_crew = t_in_crew;
  t_in_crew = true;
  try {
    job(0);
  } catch (...) {
    // An exception here must not leave Run yet: helpers may still be calling through job_, which
    // points at the caller's function.
    mine = std::current_exception();
  }
  t_in_crew = was_in_crew;
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return running_ == 0; });
  if (mine) std::rethrow_exception(mine);
  if (error_) std::rethrow_exception(error_);
}

}  // namespace base
