// The rotation by forward sub-pixel spreading, with its diagnostic trace.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/memory.h"
#include "imaging/raster.h"

namespace imaging {

// The pass lets the caller process messages where column plus row is a
// multiple of this.
inline constexpr int kMessagePeriod = 100;
// From this many pixels on, the caller also processes messages between the
// set-up steps (sizing, each band of the snapshot, the black sources' trace).
inline constexpr std::int64_t kStepwiseSetUpPixels = 1 << 20;

// The rotation's copy of its source, sized to it: column by column, each pixel
// as red, green, blue.
class Snapshot {
 public:
  // Throws EOSError when the memory cannot be had.
  void Reset(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  std::uint8_t* At(int x, int y) { return pixels_.data() + 3 * (static_cast<size_t>(x) * static_cast<size_t>(height_) + static_cast<size_t>(y)); }
  const std::uint8_t* At(int x, int y) const {
    return pixels_.data() + 3 * (static_cast<size_t>(x) * static_cast<size_t>(height_) + static_cast<size_t>(y));
  }

 private:
  int width_ = 0;
  int height_ = 0;
  base::ZeroedBytes pixels_;
};

}  // namespace imaging

extern imaging::Snapshot SourceSnapshot;

namespace imaging {

// What the turned picture is drawn on: the picture's own size (its corners cut
// off, black where nothing lands), a canvas grown to hold it all, centred, or
// the largest centred rectangle of its proportions that it covers completely.
enum class Canvas { kSame, kExpand, kCrop };

// What shows where the turned picture does not reach: black (nothing added), a
// colour blended in by each pixel's uncovered share, or transparency (a 32-bit
// result whose alpha is the covered share).
struct Background {
  bool transparent = false;
  TColor colour = 0;
};

struct RotateOptions {
  // Called where column plus row is a multiple of kMessagePeriod, before that pixel, and
  // between the set-up steps of a large picture; the window processes its events
  // there. Pending trace lines are in the log by then.
  std::function<void()> process_messages;
  // Called just before process_messages with the columns done out of all.
  std::function<void(int done, int total)> progress;
  // The trace's file; empty means the program's log (ProgramDir + "log.dat").
  std::string log_file_name;
  // The locale's decimal separator for the trace's reals.
  std::string decimal_separator = ".";
  // Cores to turn on: 0 for every core the process may use (one for small
  // pictures). Any count gives the same picture and trace; with more than one
  // the caller looks in between chunks of columns rather than every
  // kMessagePeriod pixels.
  int threads = 0;
  Canvas canvas = Canvas::kSame;
  // Not black: applies to 24-bit destinations, which the result then replaces.
  Background background;
  // Whether to trace at all; without, no log is opened.
  bool trace = true;
  // Where the source's copy goes; null for SourceSnapshot. Rotations running at
  // the same time each need their own.
  Snapshot* snapshot = nullptr;
};

// The distance from (a, b) to (c, d).
double PointDistance(double a, double b, double c, double d);

// Turns `source` by `angle` degrees (clockwise on screen) about (cx, cy) into
// `destination`, which takes the source's size (or the canvas's) and keeps its
// pixel format (32 bits with alpha for a transparent background). Each
// source pixel is spread over the four destination pixels around its new place
// in shares of 1/256, added and capped at 255; what nothing reaches stays black.
// The trace goes to the log. Any size within the pixel cap turns. Throws the
// log's errors wherever an append fails (the destination keeps what was done),
// and EOSError before anything is turned when memory runs out.
void RotateImage(const Bitmap& source, Bitmap& destination, double angle, std::int32_t cx,
                 std::int32_t cy, const RotateOptions& options = {});

// The same, for a caller that no longer needs the source: it is freed once
// copied, before the destination is made, so the rotation holds two pictures
// at most instead of three.
void RotateImage(Bitmap&& source, Bitmap& destination, double angle, std::int32_t cx, std::int32_t cy,
                 const RotateOptions& options = {});

}  // namespace imaging
