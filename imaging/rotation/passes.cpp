#include "imaging/rotation/passes.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "base/messages.h"
#include "imaging/rotation/spread.h"

namespace imaging {
namespace {

// The lines of the source pixel (x, y), with the fractions of the rule's trig.
void TraceTurned(const PassInput& in, RotationTrace& trace, int x, int y, unsigned R, unsigned G, unsigned B,
                 TColor old00, bool black00) {
  // The fractions take the rule's full trig.
  if (trace.Silent()) return;
  const Placement exact = in.turn.frame.Place(ExactTarget(x, y, in.turn));
  trace.Turned(exact.raz_x, exact.raz_y, R, G, B, old00, black00, x, y);
}

// Column by column, top to bottom, the caller looking in at each message point.
class OneCorePass {
 public:
  explicit OneCorePass(const PassInput& input)
      : in_(input), targets_(input.snapshot.Height(), input.turn) {}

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
      // The next y with (x + y) mod kMessagePeriod = 0.
      int next_message_row = (kMessagePeriod - x % kMessagePeriod) % kMessagePeriod;
      for (int y0 = 0; y0 < h; y0 += ColumnTargets::kSegmentRows) {
        const int y1 = std::min(h, y0 + ColumnTargets::kSegmentRows);
        targets_.WorkOut(x, y0, y1);
        for (int y = y0; y < y1; ++y) {
          if (y == next_message_row) {
            next_message_row += kMessagePeriod;
            look_in(x);
          }
          LandSourcePixel(targets, in_.snapshot, in_.turn, x, y, targets_.LandingAt(y),
                          [&](unsigned R, unsigned G, unsigned B, TColor old00, bool black00) {
                            TraceTurned(in_, trace, x, y, R, G, B, old00, black00);
                          });
        }
      }
    }
  }

  const PassInput in_;
  ColumnTargets targets_;
};

// Chunks of about this many pixels: their landings stay in the cache, and the
// caller looks in every millisecond or two.
constexpr std::int64_t kChunkPixels = 1 << 16;

// Calls f(x, y) for pixels [first, end) of the column-by-column order of a
// picture `h` rows high.
template <typename F>
void ForEachPixel(std::int64_t first, std::int64_t end, int h, F f) {
  for (auto x = static_cast<int>(first / h); static_cast<std::int64_t>(x) * h < end; ++x) {
    const std::int64_t column = static_cast<std::int64_t>(x) * h;
    const auto y0 = static_cast<int>(std::max<std::int64_t>(0, first - column));
    const auto y1 = static_cast<int>(std::min<std::int64_t>(h, end - column));
    f(x, y0, y1);
  }
}

// The landings of a run of pixels in the column-by-column order: whole
// columns while they are short, a piece of one column when it is tall.
class Chunk {
 public:
  Chunk(const PassInput& input, int members) : in_(input) {
    const std::int64_t h = std::max(1, input.snapshot.Height());
    const std::int64_t all = static_cast<std::int64_t>(input.snapshot.Width()) * h;
    pixels_ = std::min(all, h <= kChunkPixels ? kChunkPixels / h * h : kChunkPixels);
    pixels_ = std::max<std::int64_t>(pixels_, 1);
    try {
      landings_.resize(static_cast<size_t>(pixels_));
      scratch_.reserve(static_cast<size_t>(members));
      for (int m = 0; m < members; ++m) scratch_.emplace_back(input.snapshot.Height(), input.turn);
    } catch (const std::bad_alloc&) {
      base::ThrowOutOfMemory();
    }
  }
  std::int64_t Pixels() const { return pixels_; }
  // Places pixels [first, end), the share `piece` of `pieces` of them, with
  // the working memory of member `worker`.
  void Place(std::int64_t first, std::int64_t end, int piece, int pieces, int worker) {
    ColumnTargets& targets = scratch_[static_cast<size_t>(worker)];
    const std::int64_t from = first + (end - first) * piece / pieces;
    const std::int64_t to = first + (end - first) * (piece + 1) / pieces;
    const int h = in_.snapshot.Height();
    ForEachPixel(from, to, h, [&](int x, int y0, int y1) {
      for (int s0 = y0; s0 < y1; s0 += ColumnTargets::kSegmentRows) {
        const int s1 = std::min(y1, s0 + ColumnTargets::kSegmentRows);
        targets.WorkOut(x, s0, s1);
        Landing* out = &landings_[static_cast<size_t>(static_cast<std::int64_t>(x) * h + s0 - first)];
        for (int y = s0; y < s1; ++y) *out++ = targets.LandingAt(y);
      }
    });
  }
  // The landing of pixel `index` of the order, in the chunk starting at `first`.
  const Landing& At(std::int64_t first, std::int64_t index) const {
    return landings_[static_cast<size_t>(index - first)];
  }
  void Swap(Chunk& other) { landings_.swap(other.landings_); }

 private:
  const PassInput in_;
  std::int64_t pixels_ = 1;
  std::vector<Landing> landings_;
  std::vector<ColumnTargets> scratch_;  // each member's
};

// Two cores (24-bit destinations) as a pipeline: one spreads a chunk in the
// one-core order while the other places the next, and helps place it once
// its spreading is done (near quarter turns, where the rule's trig runs for
// nearly every pixel, placing is the longer part); the spreading, bound by
// scattered writes, gains little from a second core.
class TwoCorePipeline {
 public:
  TwoCorePipeline(const PassInput& input, base::WorkCrew& crew)
      : in_(input), crew_(crew), chunk_(input, 2), next_(input, 2) {}

  // Pieces the next chunk is placed in, taken by whichever member is free.
  static constexpr int kPlacingPieces = 16;

  void Turn(RotationTrace& trace, const LookIn& look_in) {
    const int h = in_.snapshot.Height();
    const std::int64_t all = static_cast<std::int64_t>(in_.snapshot.Width()) * h, step = chunk_.Pixels();
    const RowBand whole(in_.destination);
    chunk_.Place(0, std::min(all, step), 0, 1, 0);
    for (std::int64_t first = 0; first < all; first += step) {
      look_in(static_cast<int>(first / h));
      const std::int64_t end = std::min(all, first + step), next_end = std::min(all, end + step);
      std::atomic<int> next_piece{0};
      const auto place_next = [&](int member) {
        for (int piece; end < next_end && (piece = next_piece.fetch_add(1)) < kPlacingPieces;)
          next_.Place(end, next_end, piece, kPlacingPieces, member);
      };
      crew_.Run([&](int member) {
        if (member == 1) return place_next(1);
        ForEachPixel(first, end, h, [&](int x, int y0, int y1) {
          for (int y = y0; y < y1; ++y)
            LandSourcePixel(whole, in_.snapshot, in_.turn, x, y,
                            chunk_.At(first, static_cast<std::int64_t>(x) * h + y),
                            [&](unsigned R, unsigned G, unsigned B, TColor old00, bool black00) {
                              TraceTurned(in_, trace, x, y, R, G, B, old00, black00);
                            });
        });
        place_next(0);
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
    const int h = in_.snapshot.Height(), members = crew_.Members();
    const std::int64_t all = static_cast<std::int64_t>(in_.snapshot.Width()) * h, step = chunk_.Pixels();
    for (std::int64_t first = 0; first < all; first += step) {
      look_in(static_cast<int>(first / h));
      const std::int64_t end = std::min(all, first + step);
      crew_.Run([&](int member) { chunk_.Place(first, end, member, members, member); });
      crew_.Run([&](int member) { SpreadBand(first, end, member); });
      Merge(trace);
    }
  }

 private:
  void SpreadBand(std::int64_t first, std::int64_t end, int member) {
    const int members = crew_.Members(), h = in_.turn.frame.height, source_h = in_.snapshot.Height();
    const auto edge = [&](int m) { return static_cast<int>((static_cast<std::int64_t>(h) * m + members - 1) / members); };
    const RowBand band(in_.destination, edge(member), edge(member + 1), member == 0, member == members - 1);
    std::vector<Event>& events = events_[static_cast<size_t>(member)];
    events.clear();
    const int centre_row = in_.turn.cy + in_.turn.frame.oy;
    ForEachPixel(first, end, source_h, [&](int x, int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        const Landing& at = chunk_.At(first, static_cast<std::int64_t>(x) * source_h + y);
        const bool centre = x == in_.turn.cx && y == in_.turn.cy;
        if (!band.Traces(at.py) && !band.Mine(at.py + 1) && !(centre && band.Mine(centre_row))) continue;
        LandSourcePixel(band, in_.snapshot, in_.turn, x, y, at,
                        [&](unsigned R, unsigned G, unsigned B, TColor old00, bool black00) {
                          events.push_back(Event{x, y, static_cast<std::uint8_t>(R), static_cast<std::uint8_t>(G),
                                                 static_cast<std::uint8_t>(B), black00, old00});
                        });
      }
    });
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
