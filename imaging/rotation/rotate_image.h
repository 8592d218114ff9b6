// The rotation by forward sub-pixel spreading, with its diagnostic trace.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "imaging/raster.h"
#include "imaging/rotation/area.h"
#include "imaging/rotation/normalised.h"
#include "imaging/rotation/passes.h"
#include "imaging/rotation/snapshot.h"

extern imaging::Snapshot SourceSnapshot;

namespace imaging {

// From this many pixels on, the caller also processes messages between the
// set-up steps (sizing, each band of the snapshot, the black sources' trace).
inline constexpr std::int64_t kStepwiseSetUpPixels = 1 << 20;

// What shows where the turned picture does not cover a pixel's whole area:
// black (nothing added), a colour blended in by the uncovered share, or
// transparency (a 32-bit result whose alpha is the covered share).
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
  // The exact rule (and its trace), or a smooth or sharp spreading whose
  // every pixel is the weighted mean of what reaches it; those two trace
  // nothing and always give a 24-bit result (32 with transparency).
  Spreading spreading = Spreading::kExact;
  // Whether to trace at all; without, no log is opened.
  bool trace = true;
  // Where the source's copy goes; null for SourceSnapshot. Rotations running at
  // the same time each need their own.
  Snapshot* snapshot = nullptr;
};

// The largest angle, either way, that turns: past it a double keeps no
// fraction of a turn worth drawing.
inline constexpr double kMostDegrees = 1e7;

// Throws EConvertError "The angle must lie between -10000000 and 10000000
// degrees" for an angle past kMostDegrees either way.
void CheckAngle(double degrees);

// The distance from (a, b) to (c, d).
double PointDistance(double a, double b, double c, double d);

// Turns `source` by `angle` degrees (clockwise on screen) about (cx, cy) into
// `destination`, which takes the source's size (or the canvas's) and keeps its
// pixel format (32 bits with alpha for a transparent background). Each
// source pixel is spread over the four destination pixels around its new place
// in shares of 1/256, added and capped at 255; what nothing reaches stays black.
// A source with alpha is spread as its colours over black, its alpha with them.
// The trace goes to the log. Any size within the pixel cap turns. Throws the
// log's errors wherever an append fails (the destination keeps what was done),
// EInvalidOperation when a crop would leave nothing, and EOSError before
// anything is turned when memory runs out; an angle CheckAngle refuses is
// refused before any work.
void RotateImage(const Bitmap& source, Bitmap& destination, double angle, std::int32_t cx,
                 std::int32_t cy, const RotateOptions& options = {});

// The same, for a caller that no longer needs the source: it is freed once
// copied, before the destination is made, so the rotation holds two pictures
// at most instead of three.
void RotateImage(Bitmap&& source, Bitmap& destination, double angle, std::int32_t cx, std::int32_t cy,
                 const RotateOptions& options = {});

}  // namespace imaging
