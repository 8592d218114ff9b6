#include "imaging/rotate_image.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/errors.h"
#include "base/messages.h"
#include "base/numbers.h"
#include "log/log_file.h"

imaging::Snapshot SourceSnapshot;

namespace imaging {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr int toch = 256;
// Pending trace lines are appended at least this often, to bound memory.
constexpr size_t kMaxPendingTrace = 1 << 20;
// More than any one line takes (the longest holds five reals).
constexpr size_t kLineRoom = 1 << 12;

// Writes trace lines straight into a buffer, which goes to the log whole. A
// full buffer is handed to a writer thread while the next one fills, so the
// disk's time overlaps the rotation's; Flush() appends in the caller's thread
// and returns when everything so far is in the log.
class Trace {
 public:
  Trace(std::string file_name, std::string separator)
      : log_(std::move(file_name)), separator_(std::move(separator)),
        buffers_{std::unique_ptr<char[]>(new char[kMaxPendingTrace + kLineRoom]),
                 std::unique_ptr<char[]>(new char[kMaxPendingTrace + kLineRoom])},
        start_(buffers_[0].get()), end_(start_) {}
  ~Trace() {
    if (!writer_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    writer_.join();
  }
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  template <size_t N>
  Trace& operator<<(const char (&label)[N]) {
    std::memcpy(end_, label, N - 1);
    end_ += N - 1;
    return *this;
  }
  Trace& operator<<(int value) {
    end_ = base::FormatInteger(end_, value);
    return *this;
  }
  Trace& operator<<(double value) {
    end_ = base::FormatGeneral(end_, value, separator_);
    return *this;
  }
  void EndLine() {
    end_[0] = '\r';
    end_[1] = '\n';
    end_ += 2;
    if (static_cast<size_t>(end_ - start_) >= kMaxPendingTrace) HandOver();
  }
  void Close() {
    Flush();
    log_.Close();
  }
  // Appends what is pending; on an error nothing stays pending.
  void Flush() {
    WaitForWriter();
    const size_t size = static_cast<size_t>(end_ - start_);
    if (size == 0) return;
    end_ = start_;
    log_.Append(std::string_view(start_, size));
  }

 private:
  // Hands the full buffer to the writer and goes on in the other one. An error
  // of the previous hand-over comes out here.
  void HandOver() {
    WaitForWriter();
    if (!writer_.joinable()) {
      try {
        writer_ = std::thread([this] { Write(); });
      } catch (const std::system_error&) {
        Flush();  // no thread to be had: the caller's thread appends
        return;
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_ = std::string_view(start_, static_cast<size_t>(end_ - start_));
    }
    changed_.notify_all();
    current_ ^= 1;
    start_ = end_ = buffers_[current_].get();
  }

  // Waits until the writer has nothing in hand, then reports its error.
  void WaitForWriter() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return pending_.empty(); });
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

  void Write() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stop_ || !pending_.empty(); });
      if (pending_.empty()) return;  // stopping with nothing in hand
      const std::string_view block = pending_;
      lock.unlock();
      std::exception_ptr error;
      try {
        log_.Append(block);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      if (error) error_ = error;
      pending_ = {};
      changed_.notify_all();
    }
  }

  applog::LogAppender log_;
  std::string separator_;
  std::unique_ptr<char[]> buffers_[2];
  int current_ = 0;
  char* start_;
  char* end_;
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string_view pending_;   // the writer's block, empty when it is idle
  std::exception_ptr error_;   // the writer's last failure, not yet reported
  bool stop_ = false;
};

unsigned AddCapped(unsigned current, unsigned share) {
  const unsigned sum = current + share;
  return sum > 255 ? 255 : sum;
}

// The four targets' weights in 1/65536: lev or prav times soot_y_2 or soot_y_1.
struct Weights {
  unsigned w00, w10, w01, w11;
};

// A colour plus the shares of (R, G, B) at `weight`, each channel capped.
TColor Spread(TColor c, unsigned R, unsigned G, unsigned B, unsigned weight) {
  return MakeColor(AddCapped(RedOf(c), (R * weight) >> 16), AddCapped(GreenOf(c), (G * weight) >> 16),
                   AddCapped(BlueOf(c), (B * weight) >> 16));
}

// The same on three bytes in place, in their stored order.
void Spread(std::uint8_t* p, unsigned first, unsigned second, unsigned third, unsigned weight) {
  p[0] = static_cast<std::uint8_t>(AddCapped(p[0], (first * weight) >> 16));
  p[1] = static_cast<std::uint8_t>(AddCapped(p[1], (second * weight) >> 16));
  p[2] = static_cast<std::uint8_t>(AddCapped(p[2], (third * weight) >> 16));
}

// floor() for values well inside the int range, without a library call.
int Floor(double v) {
  const int t = static_cast<int>(v);
  return t > v ? t - 1 : t;
}

// Copies the source into the snapshot. Tiles keep both the row-major source
// and the column-major copy in cache, which matters for large pictures.
void TakeSnapshot(const Bitmap& source, Snapshot& snapshot) {
  constexpr int kTile = 64;
  const int w = source.Width(), h = source.Height();
  for (int x0 = 0; x0 < w; x0 += kTile)
    for (int y0 = 0; y0 < h; y0 += kTile) {
      const int x1 = std::min(x0 + kTile, w), y1 = std::min(y0 + kTile, h);
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          const TColor c = source.GetPixel(x, y);
          std::uint8_t* p = snapshot.At(x, y);
          p[0] = static_cast<std::uint8_t>(RedOf(c));
          p[1] = static_cast<std::uint8_t>(GreenOf(c));
          p[2] = static_cast<std::uint8_t>(BlueOf(c));
        }
    }
}

// "bl!" for every black source pixel, column by column.
void TraceBlackSources(const Snapshot& snapshot, Trace& trace) {
  for (int x = 0; x < snapshot.Width(); ++x) {
    for (int y = 0; y < snapshot.Height(); ++y) {
      const std::uint8_t* p = snapshot.At(x, y);
      if ((p[0] | p[1] | p[2]) == 0) {
        trace << "bl! i:" << x << " j:" << y;
        trace.EndLine();
      }
    }
  }
}

// Where each pixel of one column lands. The trig runs back to back before the
// column is spread, with the same values; acos(dx / dist) depends on |dy| only,
// so rows mirrored about the centre share it.
class ColumnTargets {
 public:
  // Throws EOSError when the memory cannot be had.
  explicit ColumnTargets(int height) {
    try {
      x_.resize(static_cast<size_t>(height));
      y_.resize(static_cast<size_t>(height));
      acos_by_abs_dy_.resize(static_cast<size_t>(height) + 1);
      acos_known_.resize(static_cast<size_t>(height) + 1);
    } catch (const std::bad_alloc&) {
      throw EOSError(base::SystemErrorMessage(ENOMEM));
    }
  }

  void WorkOut(int x, int height, double alpha, std::int32_t cx, std::int32_t cy) {
    const std::int32_t dx = x - cx;
    std::fill(acos_known_.begin(), acos_known_.end(), 0);
    for (int y = 0; y < height; ++y) {
      const std::int32_t dy = y - cy;
      // dx and dy are whole numbers, so squaring them is exact, as pow(v, 2.0) is.
      const double dist = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
      if (dist == 0) continue;  // the centre pixel is copied, not turned
      const auto abs_dy = static_cast<size_t>(dy < 0 ? -static_cast<std::int64_t>(dy) : dy);
      if (abs_dy >= acos_known_.size()) {
        // A centre outside the picture: no mirrored row to share with.
        StoreTarget(y, alpha + Signed(std::acos(dx / dist), dx, dy), dist, cx, cy);
        continue;
      }
      if (!acos_known_[abs_dy]) {
        acos_by_abs_dy_[abs_dy] = std::acos(dx / dist);
        acos_known_[abs_dy] = 1;
      }
      StoreTarget(y, alpha + Signed(acos_by_abs_dy_[abs_dy], dx, dy), dist, cx, cy);
    }
  }
  double X(int y) const { return x_[static_cast<size_t>(y)]; }
  double Y(int y) const { return y_[static_cast<size_t>(y)]; }

 private:
  static double Signed(double theta0, std::int32_t dx, std::int32_t dy) {
    return (dx <= 0 && dy < 0) || (dx > 0 && dy <= 0) ? -theta0 : theta0;
  }
  void StoreTarget(int y, double theta, double dist, std::int32_t cx, std::int32_t cy) {
    x_[static_cast<size_t>(y)] = cx + dist * std::cos(theta);
    y_[static_cast<size_t>(y)] = cy + dist * std::sin(theta);
  }

  std::vector<double> x_, y_, acos_by_abs_dy_;
  std::vector<std::uint8_t> acos_known_;
};

// Where one source pixel lands: its top-left target, the fractions, and the
// four targets' shares (the per-pixel names are the design's).
struct Placement {
  int px, py;
  double raz_x, raz_y;
  std::uint8_t soot_y_1, soot_y_2;
  std::int32_t prav, lev;
  Weights weights;
};

Placement Place(double X, double Y) {
  Placement at{};
  at.px = Floor(X);
  at.py = Floor(Y);
  at.raz_x = X - at.px;
  at.raz_y = Y - at.py;
  // Just below a whole number the fraction rounds to 1: that is the next pixel.
  if (at.raz_x >= 1.0) {
    ++at.px;
    at.raz_x = 0;
  }
  if (at.raz_y >= 1.0) {
    ++at.py;
    at.raz_y = 0;
  }
  at.soot_y_1 = static_cast<std::uint8_t>(at.raz_y * toch);
  // 255, not 256: the four weights add up to 255, so white arrives as 254.
  at.soot_y_2 = static_cast<std::uint8_t>(255 - at.soot_y_1);
  at.prav = static_cast<std::int32_t>(toch * at.raz_x);
  at.lev = toch - at.prav;
  // trunc(k * weight / 256) with weights in 1/256 steps, as whole numbers.
  at.weights = {static_cast<unsigned>(at.lev * at.soot_y_2), static_cast<unsigned>(at.prav * at.soot_y_2),
                static_cast<unsigned>(at.lev * at.soot_y_1), static_cast<unsigned>(at.prav * at.soot_y_1)};
  return at;
}

// Adds the pixel's shares to its four targets; `old00` gets the top-left
// target's colour before. True when that target is black after.
bool SpreadOver(Bitmap& destination, bool raw24, const Placement& at, unsigned R, unsigned G, unsigned B,
                TColor& old00) {
  const int px = at.px, py = at.py;
  const Weights& weights = at.weights;
  if (raw24 && px >= 0 && py >= 0 && px + 1 < destination.Width() && py + 1 < destination.Height()) {
    // All four targets inside a 24-bit picture: add to the bytes in place.
    std::uint8_t* p00 = destination.RowData(py) + 3 * static_cast<size_t>(px);
    std::uint8_t* p01 = destination.RowData(py + 1) + 3 * static_cast<size_t>(px);
    old00 = MakeColor(p00[2], p00[1], p00[0]);
    Spread(p00, B, G, R, weights.w00);
    Spread(p00 + 3, B, G, R, weights.w10);
    Spread(p01, B, G, R, weights.w01);
    Spread(p01 + 3, B, G, R, weights.w11);
    return (p00[0] | p00[1] | p00[2]) == 0;
  }
  old00 = destination.GetPixel(px, py);
  const TColor c10 = destination.GetPixel(px + 1, py);
  const TColor c01 = destination.GetPixel(px, py + 1);
  const TColor c11 = destination.GetPixel(px + 1, py + 1);
  destination.SetPixel(px, py, Spread(old00, R, G, B, weights.w00));
  destination.SetPixel(px + 1, py, Spread(c10, R, G, B, weights.w10));
  destination.SetPixel(px, py + 1, Spread(c01, R, G, B, weights.w01));
  destination.SetPixel(px + 1, py + 1, Spread(c11, R, G, B, weights.w11));
  return destination.GetPixel(px, py) == 0;
}

// The nine lines that explain a top-left target left black.
void TraceBlackTarget(Trace& trace, const Placement& at, unsigned R, unsigned G, unsigned B, TColor old00, int x,
                      int y) {
  const double raz_x = at.raz_x, raz_y = at.raz_y;
  const std::uint8_t soot_y_1 = at.soot_y_1, soot_y_2 = at.soot_y_2;
  const std::int32_t prav = at.prav, lev = at.lev;
  const double d00 = lev * soot_y_2 / 256.0;
  const double d01 = lev * soot_y_1 / 256.0;
  const double d10 = prav * soot_y_2 / 256.0;
  const double d11 = prav * soot_y_1 / 256.0;
  const int r00 = static_cast<int>((R * at.weights.w00) >> 16);
  const int g00 = static_cast<int>((G * at.weights.w00) >> 16);
  const int b00 = static_cast<int>((B * at.weights.w00) >> 16);
  trace << "(_(_(_(_)_)_)_)";
  trace.EndLine();
  trace << "raz_x:" << raz_x << " raz_y:" << raz_y << " raz_x*toch:" << raz_x * toch;
  trace.EndLine();
  trace << " soot_y_1:" << int{soot_y_1} << " soot_y_2:" << int{soot_y_2};
  trace.EndLine();
  trace << " prav:" << prav << " lev:" << lev;
  trace.EndLine();
  trace << "d00:" << d00 << " d01:" << d01 << " d10:" << d10 << " d11:" << d11
        << "  sum:" << ((d00 + d01) + d10) + d11;
  trace.EndLine();
  trace << "r00:" << r00 << " g00:" << g00 << " b00:" << b00
        << " r00ok:" << static_cast<int>(AddCapped(RedOf(old00), static_cast<unsigned>(r00)))
        << " g00ok:" << static_cast<int>(AddCapped(GreenOf(old00), static_cast<unsigned>(g00)))
        << " b00ok:" << static_cast<int>(AddCapped(BlueOf(old00), static_cast<unsigned>(b00)));
  trace.EndLine();
  trace << "r:" << static_cast<int>(R) << " g:" << static_cast<int>(G) << " b:" << static_cast<int>(B);
  trace.EndLine();
  trace << "r*d00/256=" << R * d00 / 256 << " g*d00/256=" << G * d00 / 256 << " b*d00/256=" << B * d00 / 256;
  trace.EndLine();
  trace << "i:" << x << " j:" << y;
  trace.EndLine();
}

}  // namespace

void Snapshot::Reset(int width, int height) {
  try {
    pixels_.assign(3 * static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    throw EOSError(base::SystemErrorMessage(ENOMEM));
  }
  width_ = width;
  height_ = height;
}

double PointDistance(double a, double b, double c, double d) {
  return std::sqrt(std::pow(c - a, 2.0) + std::pow(d - b, 2.0));
}

void RotateImage(const Bitmap& source, Bitmap& destination, double angle, std::int32_t cx,
                 std::int32_t cy, const RotateOptions& options) {
  const int w = source.Width();
  const int h = source.Height();
  // The working memory first, so running out changes nothing.
  ColumnTargets targets(h);
  SourceSnapshot.Reset(w, h);

  Trace trace(options.log_file_name.empty() ? applog::LogFileName() : options.log_file_name,
              options.decimal_separator);
  trace << "-----------------------------------------------";
  trace.EndLine();
  trace.Flush();

  const double alpha = angle * (1.0 / 180.0) * kPi;
  destination.SetWidth(w);
  destination.SetHeight(h);

  TakeSnapshot(source, SourceSnapshot);
  TraceBlackSources(SourceSnapshot, trace);
  destination.Fill(0);

  const bool raw24 = destination.Format() == PixelFormat::k24;
  for (int x = 0; x < w; ++x) {
    targets.WorkOut(x, h, alpha, cx, cy);

    // The next y with (x + y) mod kMessagePeriod = 0.
    int next_message_row = (kMessagePeriod - x % kMessagePeriod) % kMessagePeriod;
    for (int y = 0; y < h; ++y) {
      if (y == next_message_row) {
        next_message_row += kMessagePeriod;
        destination.NoteRawWrites();
        // Whoever looks in while the rotation runs finds the trace up to here;
        // without a caller looking in, the trace goes out a full buffer at a time.
        if (options.process_messages) {
          trace.Flush();
          options.process_messages();
        }
      }
      const std::uint8_t* source_rgb = SourceSnapshot.At(x, y);
      const unsigned R = source_rgb[0];
      const unsigned G = source_rgb[1];
      const unsigned B = source_rgb[2];
      if (x == cx && y == cy) {
        destination.SetPixel(x, y, MakeColor(R, G, B));
        continue;
      }
      const double X = targets.X(y);
      const double Y = targets.Y(y);
      if (R == 0 && G == 0 && B == 0) {
        trace << "r:" << 0 << " g:" << 0 << " b:" << 0;
        trace.EndLine();
      }
      const Placement at = Place(X, Y);
      TColor old00;
      const bool black00 = SpreadOver(destination, raw24, at, R, G, B, old00);
      if (black00) TraceBlackTarget(trace, at, R, G, B, old00, x, y);
    }
  }
  destination.NoteRawWrites();
  trace.Flush();
  trace.Close();
}

}  // namespace imaging
