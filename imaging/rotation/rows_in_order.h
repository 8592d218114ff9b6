// The exact rule's picture made from source rows as they arrive, top to
// bottom, for a decoder that hands over a band at a time and an encoder that
// takes destination rows once nothing more reaches them. Without the trace,
// whose order is column by column, the order of the shares does not matter:
// a capped sum of shares is the same in any order. Only the centre pixel,
// copied over whatever reached it before, depends on the order: it is made
// again once its neighbours are in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/raster.h"
#include "imaging/rotation/landing.h"
#include "imaging/rotation/spread.h"

namespace imaging {

class ExactRowsInOrder {
 public:
  // A width x height source turned by `turn` into `destination`: 24-bit,
  // black and of the turn's frame's size. Throws EOSError when the memory
  // cannot be had.
  ExactRowsInOrder(int width, int height, const Turn& turn, Bitmap& destination);

  // Pixels [first, end) of a row, or rows of the destination.
  struct Span {
    int first, end;
  };

  // Where the pixels of source rows [first, first + count) land: each row's
  // span, and the span's landings in the row's `Width()` of `landings`. Any
  // thread, one at a time; not touching the destination, it may run ahead
  // of Spread.
  void Place(int first, int count, Landing* landings, Span* spans) const;

  // Spreads source rows [first, first + count): B, G, R bytes, `stride`
  // apart, landing as Place said. Rows come in order, each once.
  void Spread(const std::uint8_t* rows, size_t stride, int first, int count, const Landing* landings,
              const Span* spans);

  int Width() const { return width_; }

  // Destination rows [0, FinishedRows()) are what the one-core pass makes
  // of them: no later source row reaches them. All of them once the last
  // source row is in.
  int FinishedRows() const { return finished_; }
  // The destination rows source rows [0, rows_in) may reach, which spreading
  // them writes: for mapping memory in ahead of it. Any thread.
  Span Reached(int rows_in) const;

 private:
  // Rows and columns either side of the centre whose pixels may reach the
  // centre's target (at most one pixel away once turned, with room to spare).
  static constexpr int kReach = 2;
  static constexpr int kSide = 2 * kReach + 1;

  // The pixels of row y that may reach the destination; the rest land
  // wholly outside it.
  Span SpanOf(int y) const;
  Span PlacesOf(int y0, int y1) const;
  void KeepNearCentre(const std::uint8_t* row, int y);
  void RemakeCentre();
  int Finished(int rows_in) const;

  const int width_, height_;
  const Turn turn_;
  Bitmap& destination_;
  const RowBand whole_;
  RowTargets targets_;
  const bool has_centre_;
  bool centre_made_ = false;
  int rows_in_ = 0;
  int finished_ = 0;
  // By row and column offset + kReach: B, G, R as they came, and where they land.
  std::uint8_t near_centre_[kSide][kSide][3] = {};
  Landing near_landings_[kSide][kSide] = {};
};

}  // namespace imaging
