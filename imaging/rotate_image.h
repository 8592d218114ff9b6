// The rotation by forward sub-pixel spreading, with its diagnostic trace.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "imaging/raster.h"

namespace imaging {

inline constexpr int kSnapshotSide = 500;

}  // namespace imaging

// The rotation's copy of its source: [column][row][red, green, blue].
extern std::uint8_t SourceSnapshot[imaging::kSnapshotSide][imaging::kSnapshotSide][3];

namespace imaging {

struct RotateOptions {
  // Called where column plus row is a multiple of 100, before that pixel; the
  // window processes its events there. Pending trace lines are in the log by then.
  std::function<void()> process_messages;
  // The trace's file; empty means the program's log (ProgramDir + "log.dat").
  std::string log_file_name;
  // The locale's decimal separator for the trace's reals.
  std::string decimal_separator = ".";
};

// The distance from (a, b) to (c, d).
double PointDistance(double a, double b, double c, double d);

// Turns `source` by `angle` degrees (clockwise on screen) about (cx, cy) into
// `destination`, which takes the source's size and keeps its pixel format. Each
// source pixel is spread over the four destination pixels around its new place
// in shares of 1/256, added and capped at 255; what nothing reaches stays black.
// The trace goes to the log. Throws EInvalidOperation "слишком большая картинка"
// before anything happens when the source exceeds 500 in either direction, and
// the log's errors wherever an append fails (the destination keeps what was done).
void RotateImage(const Bitmap& source, Bitmap& destination, double angle, std::int32_t cx,
                 std::int32_t cy, const RotateOptions& options = {});

}  // namespace imaging
