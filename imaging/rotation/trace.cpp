#include "imaging/rotation/trace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "base/errors.h"
#include "base/memory.h"
#include "base/messages.h"
#include "base/numbers.h"

namespace imaging {

// Kept to 32 bytes: the rest of a turned pixel's lines follows from these.
struct RotationTrace::Event {
  // kBlackPixel: a black source pixel's line. kBlackTarget: that line when the
  // pixel is black, then the nine lines of its top-left target left black.
  enum Kind : std::uint8_t { kRule, kBlackSource, kBlackPixel, kBlackTarget };
  Kind kind;
  std::uint8_t r, g, b;
  TColor old00;
  int x, y;
  double raz_x, raz_y;
};

namespace {

// Events per chunk, and chunks in all: what the trace holds in memory at most
// (about 1.5 MB of lines when every pixel is traced).
constexpr size_t kChunkEvents = 1024;
constexpr size_t kChunks = 4;
// More than any one event's lines take (the longest line holds five reals).
constexpr size_t kEventRoom = 1 << 12;
// Room for a black pixel's lines, so that a chunk of them fits without growing:
// fresh memory costs more than writing into it.
constexpr size_t kBlackPixelText = 384;

// A real that is a whole number of 256ths, by its numerator.
struct Whole256ths {
  std::uint32_t numerator;
};

// Writes lines at a position that has room for them.
class LineWriter {
 public:
  LineWriter(char* at, std::string_view separator) : end_(at), separator_(separator) {}

  template <size_t N>
  LineWriter& operator<<(const char (&label)[N]) {
    std::memcpy(end_, label, N - 1);
    end_ += N - 1;
    return *this;
  }
  LineWriter& operator<<(int value) {
    end_ = base::FormatInteger(end_, value);
    return *this;
  }
  LineWriter& operator<<(double value) {
    end_ = base::FormatGeneral(end_, value, separator_);
    return *this;
  }
  LineWriter& operator<<(Whole256ths value) {
    end_ = base::FormatWhole256ths(end_, value.numerator, separator_);
    return *this;
  }
  void EndLine() {
    end_[0] = '\r';
    end_[1] = '\n';
    end_ += 2;
  }
  char* End() const { return end_; }

 private:
  char* end_;
  std::string_view separator_;
};

// Counts the bytes LineWriter would write, each real at its longest: how much
// room a trace needs is worked out from the very lines it writes.
class LineMeasure {
 public:
  explicit LineMeasure(std::string_view separator) : separator_(separator.size()) {}

  template <size_t N>
  LineMeasure& operator<<(const char (&)[N]) {
    bytes_ += N - 1;
    return *this;
  }
  LineMeasure& operator<<(int value) {
    char digits[24];
    bytes_ += static_cast<std::uint64_t>(base::FormatInteger(digits, value) - digits);
    return *this;
  }
  // "-1.23456789012345E-308": sign, 15 digits, the separator, a three-digit exponent.
  LineMeasure& operator<<(double) {
    bytes_ += 21 + separator_;
    return *this;
  }
  // At most 255 and eight places of 256ths: "254.99609375".
  LineMeasure& operator<<(Whole256ths) {
    bytes_ += 11 + separator_;
    return *this;
  }
  void EndLine() { bytes_ += 2; }
  std::uint64_t Bytes() const { return bytes_; }

 private:
  std::uint64_t bytes_ = 0;
  const std::uint64_t separator_;
};

template <typename Out>
void WriteRule(Out& out) {
  out << "-----------------------------------------------";
  out.EndLine();
}

template <typename Out>
void WriteBlackSource(Out& out, int x, int y) {
  out << "bl! i:" << x << " j:" << y;
  out.EndLine();
}

template <typename Out>
void WriteBlackPixel(Out& out) {
  out << "r:0 g:0 b:0";
  out.EndLine();
}

// The nine lines that explain a top-left target left black.
template <typename Out>
void WriteBlackTarget(Out& out, double raz_x, double raz_y, unsigned R, unsigned G, unsigned B, TColor old00,
                      int x, int y) {
  const Shares at = SharesOf(raz_x, raz_y);
  const std::int32_t soot_y_1 = at.soot_y_1, soot_y_2 = at.soot_y_2, prav = at.prav, lev = at.lev;
  // d00 = lev * soot_y_2 / 256 and so on, and their sum, are whole 256ths (exact
  // as reals too): their text is written from the weights.
  const Weights& w = at.weights;
  out << "(_(_(_(_)_)_)_)";
  out.EndLine();
  out << "raz_x:" << raz_x << " raz_y:" << raz_y << " raz_x*toch:" << raz_x * toch;
  out.EndLine();
  out << " soot_y_1:" << soot_y_1 << " soot_y_2:" << soot_y_2;
  out.EndLine();
  out << " prav:" << prav << " lev:" << lev;
  out.EndLine();
  out << "d00:" << Whole256ths{w.w00} << " d01:" << Whole256ths{w.w01} << " d10:" << Whole256ths{w.w10}
      << " d11:" << Whole256ths{w.w11} << "  sum:" << Whole256ths{((w.w00 + w.w01) + w.w10) + w.w11};
  out.EndLine();
  if ((R | G | B) == 0) {
    // A black pixel's shares are all zero: only the target's colour varies.
    out << "r00:0 g00:0 b00:0 r00ok:" << static_cast<int>(RedOf(old00)) << " g00ok:" << static_cast<int>(GreenOf(old00))
        << " b00ok:" << static_cast<int>(BlueOf(old00));
    out.EndLine();
    out << "r:0 g:0 b:0\r\nr*d00/256=0 g*d00/256=0 b*d00/256=0";
    out.EndLine();
  } else {
    const int r00 = static_cast<int>((R * w.w00) >> 16);
    const int g00 = static_cast<int>((G * w.w00) >> 16);
    const int b00 = static_cast<int>((B * w.w00) >> 16);
    out << "r00:" << r00 << " g00:" << g00 << " b00:" << b00
        << " r00ok:" << static_cast<int>(AddCapped(RedOf(old00), static_cast<unsigned>(r00)))
        << " g00ok:" << static_cast<int>(AddCapped(GreenOf(old00), static_cast<unsigned>(g00)))
        << " b00ok:" << static_cast<int>(AddCapped(BlueOf(old00), static_cast<unsigned>(b00)));
    out.EndLine();
    out << "r:" << static_cast<int>(R) << " g:" << static_cast<int>(G) << " b:" << static_cast<int>(B);
    out.EndLine();
    const double d00 = w.w00 / 256.0;
    out << "r*d00/256=" << R * d00 / 256 << " g*d00/256=" << G * d00 / 256 << " b*d00/256=" << B * d00 / 256;
    out.EndLine();
  }
  out << "i:" << x << " j:" << y;
  out.EndLine();
}

}  // namespace

struct RotationTrace::Chunk {
  std::unique_ptr<Event[]> events{new Event[kChunkEvents]};
  size_t count = 0;
  bool claimed = false;  // a thread is writing its lines, or has
  bool written = false;  // its lines are in `text`
  std::unique_ptr<char[]> text;
  size_t capacity = 0;
  size_t size = 0;

  void ReserveText(size_t room) {
    if (capacity - size >= room) return;
    const size_t larger = std::max(2 * capacity, size + room);
    std::unique_ptr<char[]> more;
    try {
      more.reset(new char[larger]);
    } catch (const std::bad_alloc&) {
      base::ThrowOutOfMemory();
    }
    base::MapPagesForWriting(more.get(), larger);
    if (size != 0) std::memcpy(more.get(), text.get(), size);
    text = std::move(more);
    capacity = larger;
  }
};

RotationTrace::RotationTrace(std::string file_name, std::string decimal_separator, bool in_background)
    : log_(std::move(file_name)), separator_(std::move(decimal_separator)), in_background_(in_background),
      silent_(false) {
  try {
    chunks_.reserve(kChunks);
    for (size_t i = 0; i < kChunks; ++i) {
      chunks_.push_back(std::make_unique<Chunk>());
      free_.push_back(chunks_.back().get());
    }
  } catch (const std::bad_alloc&) {
    base::ThrowOutOfMemory();
  }
}

RotationTrace::~RotationTrace() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    failed_ = true;  // only an error leaves lines unflushed: they are not wanted
  }
  changed_.notify_all();
  if (helper_.joinable()) helper_.join();
}

// A full chunk is sealed when the next event is asked for, once its last one is
// filled in.
RotationTrace::RotationTrace()
    : log_(std::string()), in_background_(false), silent_(true), scratch_(std::make_unique<Event>()) {}

RotationTrace::Event& RotationTrace::NextEvent() {
  if (silent_) return *scratch_;
  if (current_ == nullptr || current_->count == kChunkEvents) {
    if (current_ != nullptr) Seal();
    Acquire();
  }
  return current_->events[current_->count++];
}

void RotationTrace::Rule() { NextEvent().kind = Event::kRule; }

void RotationTrace::BlackSource(int x, int y) {
  Event& e = NextEvent();
  e.kind = Event::kBlackSource;
  e.x = x;
  e.y = y;
}

void RotationTrace::Turned(double raz_x, double raz_y, unsigned R, unsigned G, unsigned B, TColor old00, bool black00,
                           int x, int y) {
  Event& e = NextEvent();
  e.kind = black00 ? Event::kBlackTarget : Event::kBlackPixel;
  e.r = static_cast<std::uint8_t>(R);
  e.g = static_cast<std::uint8_t>(G);
  e.b = static_cast<std::uint8_t>(B);
  e.old00 = old00;
  e.x = x;
  e.y = y;
  e.raz_x = raz_x;
  e.raz_y = raz_y;
}

void RotationTrace::Seal() {
  Chunk* chunk = std::exchange(current_, nullptr);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(chunk);
  }
  changed_.notify_all();
  if (in_background_ && !helper_.joinable()) StartHelper();
}

void RotationTrace::StartHelper() {
  try {
    helper_ = std::thread([this] { Work(); });
  } catch (const std::exception&) {
    // No thread to be had: the lines go out in the caller's thread when the
    // pool runs out, as they do without a helper.
  }
}

void RotationTrace::Acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ThrowIfFailed();
    if (!free_.empty()) {
      current_ = free_.back();
      free_.pop_back();
      current_->count = 0;
      current_->size = 0;
      current_->claimed = current_->written = false;
      return;
    }
    // Every chunk is taken: help with the oldest instead of waiting.
    if (TryAppend(lock) || TryFormat(lock)) continue;
    changed_.wait(lock);
  }
}

void RotationTrace::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (TryAppend(lock) || TryFormat(lock)) continue;
    if (stop_) return;
    changed_.wait(lock);
  }
}

// Appends the oldest chunk when its lines are written and nobody else is
// appending, so the log gets the chunks in order.
bool RotationTrace::TryAppend(std::unique_lock<std::mutex>& lock) {
  if (appending_ || queue_.empty() || !queue_.front()->written) return false;
  Chunk* chunk = queue_.front();
  std::exception_ptr error;
  if (!failed_) {
    appending_ = true;
    lock.unlock();
    try {
      log_.Append(std::string_view(chunk->text.get(), chunk->size));
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    appending_ = false;
  }
  queue_.pop_front();
  free_.push_back(chunk);
  if (error) {
    failed_ = true;
    error_ = error;
  }
  changed_.notify_all();
  return true;
}

// Writes the lines of the oldest chunk nobody has taken.
bool RotationTrace::TryFormat(std::unique_lock<std::mutex>& lock) {
  const auto unclaimed = std::find_if(queue_.begin(), queue_.end(), [](const Chunk* c) { return !c->claimed; });
  if (unclaimed == queue_.end()) return false;
  Chunk* chunk = *unclaimed;
  chunk->claimed = true;
  std::exception_ptr error;
  if (!failed_) {
    lock.unlock();
    try {
      WriteLines(*chunk);
    } catch (...) {
      error = std::current_exception();  // out of memory
    }
    lock.lock();
  }
  chunk->written = true;
  if (error && !failed_) {
    failed_ = true;
    error_ = error;
  }
  changed_.notify_all();
  return true;
}

void RotationTrace::WriteLines(Chunk& chunk) const {
  chunk.ReserveText(chunk.count * kBlackPixelText + kEventRoom);
  for (size_t i = 0; i < chunk.count; ++i) {
    chunk.ReserveText(kEventRoom);
    LineWriter out(chunk.text.get() + chunk.size, separator_);
    const Event& e = chunk.events[i];
    switch (e.kind) {
      case Event::kRule:
        WriteRule(out);
        break;
      case Event::kBlackSource:
        WriteBlackSource(out, e.x, e.y);
        break;
      case Event::kBlackPixel:
      case Event::kBlackTarget:
        if ((e.r | e.g | e.b) == 0) WriteBlackPixel(out);
        if (e.kind == Event::kBlackTarget) WriteBlackTarget(out, e.raz_x, e.raz_y, e.r, e.g, e.b, e.old00, e.x, e.y);
        break;
    }
    chunk.size = static_cast<size_t>(out.End() - chunk.text.get());
  }
}

std::uint64_t RotationTrace::BytesAtMost(int width, int height, std::uint64_t black,
                                         std::string_view decimal_separator) {
  LineMeasure rule(decimal_separator), pixel(decimal_separator);
  WriteRule(rule);
  // A black pixel at the far corner, its target's colour before white (three
  // digits each), landing mid-pixel (every share three digits).
  const int x = std::max(0, width - 1), y = std::max(0, height - 1);
  WriteBlackSource(pixel, x, y);
  WriteBlackPixel(pixel);
  WriteBlackTarget(pixel, 0.5, 0.5, 0, 0, 0, MakeColor(255, 255, 255), x, y);
  return rule.Bytes() + black * pixel.Bytes();
}

void RotationTrace::Flush() {
  if (silent_) return;
  if (current_ != nullptr && current_->count != 0) Seal();
  std::unique_lock<std::mutex> lock(mutex_);
  while (!queue_.empty()) {
    if (TryAppend(lock) || TryFormat(lock)) continue;
    changed_.wait(lock);
  }
  ThrowIfFailed();
}

// Reports a failure once; called with the lock held.
void RotationTrace::ThrowIfFailed() {
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void RotationTrace::Close() {
  if (silent_) return;
  Flush();
  log_.Close();
}

}  // namespace imaging
