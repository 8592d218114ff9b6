// The rotation's diagnostic trace. The rotation records what it traces as small
// events; their lines are written into the log in the order recorded, by a
// helper thread while the rotation goes on, or in the rotation's own thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "imaging/rotation/placement.h"
#include "imaging/raster.h"
#include "log/log_file.h"

namespace imaging {

class RotationTrace {
 public:
  // `in_background`: a helper thread writes and appends the lines (started when
  // there are enough of them); otherwise only Flush() and a full pool of events
  // make them go out, in the caller's thread. Throws EOSError when the memory
  // cannot be had.
  RotationTrace(std::string file_name, std::string decimal_separator, bool in_background);
  // A trace that records nothing and opens no log.
  RotationTrace();
  ~RotationTrace();
  RotationTrace(const RotationTrace&) = delete;
  RotationTrace& operator=(const RotationTrace&) = delete;

  // Each of these records lines; any of them may throw the error of an earlier
  // append (see Flush()).

  // The line that opens every rotation's trace.
  void Rule();
  // "bl!" and the place of a black source pixel.
  void BlackSource(int x, int y);
  // Source pixel (x, y) of colour (R, G, B) as it is turned, landing at
  // fractions (raz_x, raz_y) past its top-left target: a line when it is black,
  // then, when that target is left black, the nine lines that explain it
  // (`old00` is the target's colour before).
  void Turned(double raz_x, double raz_y, unsigned R, unsigned G, unsigned B, TColor old00, bool black00, int x, int y);

  // The most bytes the trace of a width x height picture with `black` black
  // pixels takes: its opening line and, for each black pixel, its snapshot
  // line, its pass line and the nine lines of a target left black, every
  // number at its longest.
  static std::uint64_t BytesAtMost(int width, int height, std::uint64_t black, std::string_view decimal_separator);

  // Whether this trace records nothing (and what it would record need not be
  // worked out).
  bool Silent() const { return silent_; }

  // Returns when every line so far is in the log; throws the log's error if an
  // append failed (then nothing stays pending, and nothing after the failed
  // block is appended).
  void Flush();
  // Flush(), then closes the log, reporting a failed close.
  void Close();

 private:
  struct Event;
  struct Chunk;

  Event& NextEvent();
  void Seal();
  void Acquire();
  void Work();
  bool TryAppend(std::unique_lock<std::mutex>& lock);
  bool TryFormat(std::unique_lock<std::mutex>& lock);
  void WriteLines(Chunk& chunk) const;
  void StartHelper();
  void ThrowIfFailed();

  applog::LogAppender log_;
  const std::string separator_;
  const bool in_background_;
  const bool silent_;
  std::unique_ptr<Event> scratch_;  // what a silent trace records into

  // Owned by the recording thread: the chunk being filled, or null.
  Chunk* current_ = nullptr;

  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Chunk*> free_;   // ready to be filled
  std::deque<Chunk*> queue_;   // sealed, oldest first: written, then appended
  bool appending_ = false;     // someone is appending the queue's front
  std::exception_ptr error_;   // the first failed append, not yet reported
  bool failed_ = false;        // an append failed: the rest is dropped
  bool stop_ = false;
  std::thread helper_;
};

}  // namespace imaging
