#include "imaging/rotation_passes.h"

#include <algorithm>
#include <new>
#include <vector>

#include "base/messages.h"
#include "imaging/rotate_image.h"
#include "imaging/rotation_spread.h"

namespace imaging {
namespace {

// The lines of the source pixel (x, y), with the fractions of the rule's trig.
void TraceTurned(const PassInput& in, RotationTrace& trace, int x, int y, unsigned R, unsigned G, unsigned B,
                 TColor old00, bool black00) {
  const Placement exact = in.frame.Place(ExactTarget(x, y, in.alpha, in.cx, in.cy));
  trace.Turned(exact.raz_x, exact.raz_y, R, G, B, old00, black00, x, y);
}

// Column by column, top to bottom, the caller looking in at each message point.
class OneCorePass {
 public:
  explicit OneCorePass(const PassInput& input)
      : in_(input), targets_(input.snapshot.Height(), input.alpha, input.cx, input.cy, input.frame) {}

  void Turn(RotationTrace& trace, const LookIn& look_in) {
    if (in_.destination.Format() == PixelFormat::k24) {
      TurnOnto(RowBand(in_.destination), trace, look_in);
    } else {
      TurnOnto(PixelByPixel(in_.destination), trace, look_in);
    }
  }

 private:
  template <typename Targets>
  void TurnOnto(const Targets& targets, RotationTrace& trace, const LookIn& look_in) {
    const int h = in_.snapshot.Height();
    for (int x = 0; x < in_.snapshot.Width(); ++x) {
      targets_.WorkOut(x);
      // The next y with (x + y) mod kMessagePeriod = 0.
      int next_message_row = (kMessagePeriod - x % kMessagePeriod) % kMessagePeriod;
      for (int y = 0; y < h; ++y) {
        if (y == next_message_row) {
          next_message_row += kMessagePeriod;
          look_in(x);
        }
        LandSourcePixel(targets, in_.snapshot, in_.frame, in_.cx, in_.cy, x, y, targets_.LandingAt(y),
                        [&](unsigned R, unsigned G, unsigned B, TColor old00, bool black00) {
                          TraceTurned(in_, trace, x, y, R, G, B, old00, black00);
                        });
      }
    }
  }

  const PassInput in_;
  ColumnTargets targets_;
};

// Chunks of about this many pixels: their landings stay in the cache, and the
// caller looks in every millisecond or two.
constexpr int kChunkPixels = 1 << 16;

// A chunk of columns' landings, column by column.
class Chunk {
 public:
  Chunk(const PassInput& input, int members) : in_(input) {
    const int h = input.snapshot.Height();
    columns_count_ = std::max(1, std::min(input.snapshot.Width(), kChunkPixels / std::max(1, h)));
    try {
      columns_.reserve(static_cast<size_t>(columns_count_));
      for (int k = 0; k < columns_count_; ++k) columns_.emplace_back(static_cast<size_t>(h));
      scratch_.reserve(static_cast<size_t>(members));
      for (int m = 0; m < members; ++m) scratch_.emplace_back(h, input.alpha, input.cx, input.cy, input.frame);
    } catch (const std::bad_alloc&) {
      base::ThrowOutOfMemory();
    }
  }
  int Columns() const { return columns_count_; }
  // Places every `stride`-th column of [x0, x1) from x0 + `offset`, with the
  // scratch of `member`.
  void Place(int x0, int x1, int offset, int stride, int member) {
    ColumnTargets& targets = scratch_[static_cast<size_t>(member)];
    for (int x = x0 + offset; x < x1; x += stride) {
      targets.WorkOut(x);
      std::vector<Landing>& column = columns_[static_cast<size_t>(x - x0)];
      for (int y = 0; y < in_.snapshot.Height(); ++y) column[static_cast<size_t>(y)] = targets.LandingAt(y);
    }
  }
  const Landing& At(int column, int y) const {
    return columns_[static_cast<size_t>(column)][static_cast<size_t>(y)];
  }
  void Swap(Chunk& other) { columns_.swap(other.columns_); }

 private:
  const PassInput in_;
  int columns_count_ = 1;
  std::vector<std::vector<Landing>> columns_;
  std::vector<ColumnTargets> scratch_;  // each member's
};

// Two cores (24-bit destinations) as a pipeline: one spreads a chunk in the
// one-core order while the other places the next; the spreading, bound by
// scattered writes, gains little from a second core.
class TwoCorePipeline {
 public:
  TwoCorePipeline(const PassInput& input, base::WorkCrew& crew)
      : in_(input), crew_(crew), chunk_(input, 1), next_(input, 1) {}

  void Turn(RotationTrace& trace, const LookIn& look_in) {
    const int w = in_.snapshot.Width(), step = chunk_.Columns();
    const RowBand whole(in_.destination);
    chunk_.Place(0, std::min(w, step), 0, 1, 0);
    for (int x0 = 0; x0 < w; x0 += step) {
      look_in(x0);
      const int x1 = std::min(w, x0 + step), next1 = std::min(w, x1 + step);
      crew_.Run([&](int member) {
        if (member == 1) {
          if (x1 < next1) next_.Place(x1, next1, 0, 1, 0);
          return;
        }
        for (int x = x0; x < x1; ++x)
          for (int y = 0; y < in_.snapshot.Height(); ++y)
            LandSourcePixel(whole, in_.snapshot, in_.frame, in_.cx, in_.cy, x, y, chunk_.At(x - x0, y),
                            [&](unsigned R, unsigned G, unsigned B, TColor old00, bool black00) {
                              TraceTurned(in_, trace, x, y, R, G, B, old00, black00);
                            });
      });
      chunk_.Swap(next_);
    }
  }

 private:
  const PassInput in_;
  base::WorkCrew& crew_;
  Chunk chunk_, next_;
};

// A trace line recorded by a band, put back in order afterwards.
struct Event {
  int x, y;
  std::uint8_t r, g, b;
  bool black00;
  TColor old00;
};

// Three or more cores place a chunk together, then each spreads it into its
// band of destination rows in the one-core order, so each destination pixel
// goes through the same values as on one core.
class BandedPass {
 public:
  BandedPass(const PassInput& input, base::WorkCrew& crew)
      : in_(input), crew_(crew), chunk_(input, crew.Members()) {
    try {
      events_.resize(static_cast<size_t>(crew.Members()));
    } catch (const std::bad_alloc&) {
      base::ThrowOutOfMemory();
    }
  }

  void Turn(RotationTrace& trace, const LookIn& look_in) {
    const int w = in_.snapshot.Width(), step = chunk_.Columns(), members = crew_.Members();
    for (int x0 = 0; x0 < w; x0 += step) {
      look_in(x0);
      const int x1 = std::min(w, x0 + step);
      crew_.Run([&](int member) { chunk_.Place(x0, x1, member, members, member); });
      crew_.Run([&](int member) { SpreadBand(x0, x1, member); });
      Merge(trace);
    }
  }

 private:
  void SpreadBand(int x0, int x1, int member) {
    const int members = crew_.Members(), h = in_.frame.height;
    const auto edge = [&](int m) { return static_cast<int>((static_cast<std::int64_t>(h) * m + members - 1) / members); };
    const RowBand band(in_.destination, edge(member), edge(member + 1), member == 0, member == members - 1);
    std::vector<Event>& events = events_[static_cast<size_t>(member)];
    events.clear();
    const int centre_row = in_.cy + in_.frame.oy;
    for (int x = x0; x < x1; ++x) {
      for (int y = 0; y < in_.snapshot.Height(); ++y) {
        const Landing& at = chunk_.At(x - x0, y);
        const bool centre = x == in_.cx && y == in_.cy;
        if (!band.Traces(at.py) && !band.Mine(at.py + 1) && !(centre && band.Mine(centre_row)))
          continue;
        LandSourcePixel(band, in_.snapshot, in_.frame, in_.cx, in_.cy, x, y, at,
                        [&](unsigned R, unsigned G, unsigned B, TColor old00, bool black00) {
                          events.push_back(Event{x, y, static_cast<std::uint8_t>(R), static_cast<std::uint8_t>(G),
                                                 static_cast<std::uint8_t>(B), black00, old00});
                        });
      }
    }
  }

  // The members' lines, each list in order, merged into the one-core order.
  void Merge(RotationTrace& trace) {
    std::vector<size_t> next(events_.size(), 0);
    for (;;) {
      const Event* best = nullptr;
      size_t best_member = 0;
      for (size_t m = 0; m < events_.size(); ++m) {
        if (next[m] == events_[m].size()) continue;
        const Event& e = events_[m][next[m]];
        if (best == nullptr || e.x < best->x || (e.x == best->x && e.y < best->y)) {
          best = &e;
          best_member = m;
        }
      }
      if (best == nullptr) return;
      ++next[best_member];
      TraceTurned(in_, trace, best->x, best->y, best->r, best->g, best->b, best->old00, best->black00);
    }
  }

  const PassInput in_;
  base::WorkCrew& crew_;
  Chunk chunk_;
  std::vector<std::vector<Event>> events_;  // each member's
};

}  // namespace

void TurnExactly(const PassInput& input, base::WorkCrew* crew, RotationTrace& trace, const LookIn& look_in) {
  if (crew == nullptr || crew->Members() < 2) {
    OneCorePass(input).Turn(trace, look_in);
  } else if (crew->Members() == 2) {
    TwoCorePipeline(input, *crew).Turn(trace, look_in);
  } else {
    BandedPass(input, *crew).Turn(trace, look_in);
  }
}

}  // namespace imaging
