// The exact rule's pass over every source pixel, on one core, on two (one
// places a chunk of columns while the other spreads the one before) or on
// three or more (each spreads into a band of destination rows). Each gives
// the one-core picture and trace to the bit.
#pragma once

#include <cstdint>
#include <functional>

#include "base/work_crew.h"
#include "imaging/raster.h"
#include "imaging/rotation/landing.h"
#include "imaging/rotation/snapshot.h"
#include "imaging/rotation/trace.h"

namespace imaging {

// The pass lets the caller process messages where column plus row is a
// multiple of this (RotateOptions::process_messages).
inline constexpr int kMessagePeriod = 100;


struct PassInput {
  const Snapshot& snapshot;
  Bitmap& destination;  // cleared to black, the turn's frame's size
  Turn turn;
};

// Where the caller may look in while a pass runs: before the pixel of column
// `column` where column plus row is a multiple of kMessagePeriod on one core,
// before each chunk of columns on several. The trace is the caller's to flush.
using LookIn = std::function<void(int column)>;

// Turns every source pixel into `input.destination` by the exact rule, on the
// members of `crew` (null: one core; several only for a 24-bit destination),
// handing the trace lines to `trace` in the one-core order. Throws EOSError
// before anything is turned when memory runs out, and the trace's errors.
void TurnExactly(const PassInput& input, base::WorkCrew* crew, RotationTrace& trace, const LookIn& look_in);

}  // namespace imaging
