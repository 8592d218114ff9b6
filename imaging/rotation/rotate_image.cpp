#include "imaging/rotation/rotate_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"
#include "base/messages.h"
#include "base/work_crew.h"
#include "imaging/rotation/passes.h"
#include "imaging/rotation/trace.h"
#include "log/log_file.h"

imaging::Snapshot SourceSnapshot;

namespace imaging {

void Snapshot::Reset(int width, int height, bool with_alpha) {
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  try {
    base::AssignZeros(pixels_, 3 * pixels);
    if (with_alpha) {
      base::AssignZeros(alpha_, pixels);
    } else {
      alpha_ = base::ZeroedBytes();
    }
  } catch (const std::bad_alloc&) {
    base::ThrowOutOfMemory();
  }
  width_ = width;
  height_ = height;
}

double PointDistance(double a, double b, double c, double d) {
  return std::sqrt(std::pow(c - a, 2.0) + std::pow(d - b, 2.0));
}

namespace {

// Copies columns [x0, x1) of the source into the snapshot, with alpha where
// the snapshot has it; `premultiply` puts the colours over black. Tiles keep
// both the row-major source and the column-major copy in cache, which matters
// for large pictures.
void CopyColumns(const Bitmap& source, Snapshot& snapshot, bool premultiply, int x0, int x1) {
  constexpr int kTile = 64;
  const int h = source.Height();
  for (int y0 = 0; y0 < h; y0 += kTile) {
    const int y1 = std::min(y0 + kTile, h);
    // Down each column of the tile, so the copy is written in order.
    for (int x = x0; x < x1; ++x) {
      std::uint8_t* p = snapshot.At(x, y0);
      if (source.Format() == PixelFormat::k24) {
        for (int y = y0; y < y1; ++y, p += 3) {
          const std::uint8_t* bgr = source.RowData(y) + 3 * static_cast<size_t>(x);
          p[0] = bgr[2];
          p[1] = bgr[1];
          p[2] = bgr[0];
        }
        continue;
      }
      for (int y = y0; y < y1; ++y, p += 3) {
        const TColor c = source.GetPixel(x, y);
        unsigned rgb[3] = {RedOf(c), GreenOf(c), BlueOf(c)};
        if (snapshot.HasAlpha()) {
          const unsigned a = source.AlphaAt(x, y);
          *snapshot.AlphaAt(x, y) = static_cast<std::uint8_t>(a);
          if (premultiply)
            for (unsigned& v : rgb) v = (v * a + 127) / 255;
        }
        for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(rgb[k]);
      }
    }
  }
}

// Copies the source into the snapshot, a band of columns to each member of
// `crew` when there is one (a 24-bit source only: other formats read through
// GetPixel, whose colour matching is not for several threads at once).
// `band_done` runs after each round of bands.
void TakeSnapshot(const Bitmap& source, Snapshot& snapshot, bool premultiply, base::WorkCrew* crew,
                  const std::function<void()>& band_done) {
  constexpr int kBand = 64;
  const int w = source.Width();
  const int members = crew != nullptr && source.Format() == PixelFormat::k24 ? crew->Members() : 1;
  for (int x0 = 0; x0 < w; x0 += kBand * members, band_done()) {
    const auto copy = [&](int member) {
      const int first = x0 + kBand * member;
      CopyColumns(source, snapshot, premultiply, std::min(first, w), std::min(first + kBand, w));
    };
    if (members > 1) {
      crew->Run(copy);
    } else {
      copy(0);
    }
  }
}

// How many pixels of the source are black (the rule's colour 0) and not
// fully transparent.
std::uint64_t BlackPixels(const Bitmap& source) {
  std::uint64_t black = 0;
  const int w = source.Width();
  const bool alpha = source.HasAlpha();
  for (int y = 0; y < source.Height(); ++y) {
    if (source.Format() != PixelFormat::k24) {
      for (int x = 0; x < w; ++x) black += source.GetPixel(x, y) == 0 && (!alpha || source.AlphaAt(x, y) != 0);
      continue;
    }
    const std::uint8_t* row = source.RowData(y);
    // Most rows of a photo hold no zero byte at all.
    if (std::memchr(row, 0, 3 * static_cast<size_t>(w)) == nullptr) continue;
    for (int x = 0; x < w; ++x, row += 3) black += (row[0] | row[1] | row[2]) == 0;
  }
  return black;
}

// "bl!" for every black source pixel that is not fully transparent, column
// by column; `band_done` runs after each band of columns.
void TraceBlackSources(const Snapshot& snapshot, RotationTrace& trace, const std::function<void()>& band_done) {
  const bool alpha = snapshot.HasAlpha();
  for (int x = 0; x < snapshot.Width(); ++x) {
    if (x % 256 == 255) band_done();
    for (int y = 0; y < snapshot.Height(); ++y) {
      const std::uint8_t* p = snapshot.At(x, y);
      if ((p[0] | p[1] | p[2]) == 0 && (!alpha || *snapshot.AlphaAt(x, y) != 0)) trace.BlackSource(x, y);
    }
  }
}

// To the nearest byte, halves up; without a library call, as it runs per channel.
std::uint8_t Rounded(float v) { return static_cast<std::uint8_t>(std::min(255.0f, std::max(0.0f, v)) + 0.5f); }

// How the turned picture meets the background, row by row: each pixel's
// covered share times the source's alpha there decides how much shows.
class Backdrop {
 public:
  // For a w x h source.
  Backdrop(int w, int h, const Turn& turn, const Background& background)
      : area_(w, h, turn), background_(background), width_(turn.frame.width) {
    bgr_[0] = static_cast<float>(BlueOf(background.colour));
    bgr_[1] = static_cast<float>(GreenOf(background.colour));
    bgr_[2] = static_cast<float>(RedOf(background.colour));
  }

  static constexpr ColorMasks kMasks{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};

  // The exact rule's 24-bit row (its colours over black) put on the
  // background; `alpha` is the source's spread alpha, 0 to 255, or null.
  void ExactRow(int y, const std::uint8_t* bgr, std::uint8_t* out, const std::uint8_t* alpha) const {
    std::vector<float> covered(static_cast<size_t>(width_));
    area_.CoverRow(y, width_, covered.data());
    for (int x = 0; x < width_; ++x, bgr += 3) {
      const float shown = covered[static_cast<size_t>(x)] * (alpha != nullptr ? alpha[x] * (1.0f / 255) : 1.0f);
      if (background_.transparent) {
        const unsigned a = Rounded(255 * shown);
        for (int k = 0; k < 3; ++k) out[k] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (bgr[k] * 255 + a / 2) / a));
        out[3] = static_cast<std::uint8_t>(a);
        out += 4;
      } else {
        for (int k = 0; k < 3; ++k) out[k] = Rounded(bgr[k] + bgr_[k] * (1 - shown));
        out += 3;
      }
    }
  }

  // A smooth or sharp row (straight colours and received alpha) on the
  // background.
  void NormalisedRow(int y, const float* rgba, std::uint8_t* out) const {
    std::vector<float> covered(static_cast<size_t>(width_));
    area_.CoverRow(y, width_, covered.data());
    for (int x = 0; x < width_; ++x, rgba += 4) {
      const float shown = covered[static_cast<size_t>(x)] * rgba[3];
      if (background_.transparent) {
        const std::uint8_t a = Rounded(255 * shown);
        for (int k = 0; k < 3; ++k) out[k] = a == 0 ? 0 : Rounded(rgba[2 - k]);
        out[3] = a;
        out += 4;
      } else {
        for (int k = 0; k < 3; ++k) out[k] = Rounded(rgba[2 - k] * shown + bgr_[k] * (1 - shown));
        out += 3;
      }
    }
  }

 private:
  const TurnedArea area_;
  const Background background_;
  float bgr_[3];
  const int width_;
};

// The source's alpha spread smoothly over the frame, one byte a pixel.
base::ZeroedBytes SpreadAlpha(const Snapshot& snapshot, const Turn& turn, base::WorkCrew* crew) {
  const Frame& frame = turn.frame;
  base::ZeroedBytes alpha;
  try {
    base::AssignZeros(alpha, static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height));
  } catch (const std::bad_alloc&) {
    base::ThrowOutOfMemory();
  }
  const NormalisedInput input{ColourSource::Of(snapshot), turn, Spreading::kSmooth};
  SpreadNormalised(input, crew, [&](int y, const float* rgba) {
    std::uint8_t* row = alpha.data() + static_cast<size_t>(y) * static_cast<size_t>(frame.width);
    for (int x = 0; x < frame.width; ++x) row[x] = Rounded(255 * rgba[4 * x + 3]);
  }, {});
  return alpha;
}

// The exact rule's pass, then the background where it is not black.
void TurnExactlyOnBackground(const PassInput& input, const RotateOptions& options, base::WorkCrew* crew,
                             RotationTrace& trace, const LookIn& look_in) {
  const Frame& frame = input.turn.frame;
  Bitmap& destination = input.destination;
  const Background& background = options.background;
  // Colours over black are the rule's own picture; other backgrounds apply
  // to 24-bit destinations only.
  const bool on_background = destination.Format() == PixelFormat::k24 && (background.transparent || background.colour != 0);
  const base::ZeroedBytes alpha = on_background && input.snapshot.HasAlpha()
                                      ? SpreadAlpha(input.snapshot, input.turn, crew)
                                      : base::ZeroedBytes();
  // Everything starts black; in 24 bits that is the zero the system's fresh
  // memory already is.
  if (destination.Format() == PixelFormat::k24) {
    destination.ResetToZeros(frame.width, frame.height, on_background && background.transparent);
  } else {
    destination.SetWidth(frame.width);
    destination.SetHeight(frame.height);
    destination.Fill(0);
  }
  TurnExactly(input, crew, trace, look_in);
  if (!on_background) return;
  const Backdrop backdrop(input.snapshot.Width(), input.snapshot.Height(), input.turn, background);
  const auto alpha_row = [&](int y) {
    return alpha.empty() ? nullptr : alpha.data() + static_cast<size_t>(y) * static_cast<size_t>(frame.width);
  };
  if (background.transparent) {
    destination.WidenTo32(Backdrop::kMasks, [&](int y, const std::uint8_t* bgr, std::uint8_t* out) {
      backdrop.ExactRow(y, bgr, out, alpha_row(y));
    });
    return;
  }
  for (int y = 0; y < destination.Height(); ++y) {
    std::uint8_t* row = destination.RowData(y);
    backdrop.ExactRow(y, row, row, alpha_row(y));
  }
}

// The smooth or sharp spreading, straight onto the background.
void TurnNormalised(const ColourSource& source, Bitmap& destination, const Turn& turn, const RotateOptions& options,
                    base::WorkCrew* crew, const std::function<void(int done, int total)>& look_in) {
  const Background& background = options.background;
  const Frame& frame = turn.frame;
  destination = background.transparent ? Bitmap::Masked(frame.width, frame.height, 32, Backdrop::kMasks)
                                       : Bitmap::Zeroed(frame.width, frame.height);
  const Backdrop backdrop(source.width, source.height, turn, background);
  const NormalisedInput input{source, turn, options.spreading};
  SpreadNormalised(input, crew, [&](int y, const float* rgba) { backdrop.NormalisedRow(y, rgba, destination.RowData(y)); },
                   look_in);
}

// The rotation; `source_done` runs once the source has been copied and is no
// longer read.
void Rotate(const Bitmap& source, Bitmap& destination, double angle, std::int32_t cx, std::int32_t cy,
            const RotateOptions& options, const std::function<void()>& source_done) {
  CheckAngle(angle);
  const int w = source.Width();
  const int h = source.Height();
  const bool exact = options.spreading == Spreading::kExact;
  // What the file said about the picture goes with it.
  FileFacts facts = source.facts;
  const Turn turn = TurnOf(w, h, angle, cx, cy, options.canvas);
  // Smooth and sharp read a 24-bit picture without alpha where it is, when
  // it is not also the destination; everything else is copied first.
  const bool in_place = !exact && source.Format() == PixelFormat::k24 && !source.HasAlpha() && &source != &destination;
  Snapshot& snapshot = options.snapshot != nullptr ? *options.snapshot : SourceSnapshot;
  if (!in_place) snapshot.Reset(w, h, source.HasAlpha());

  // Without a caller looking in, the trace's lines are written alongside.
  const bool tracing = exact && options.trace;
  std::optional<RotationTrace> traced;
  if (tracing) {
    // The log is begun anew before a trace that would take it past its limit,
    // never in the middle of one.
    const std::string log = options.log_file_name.empty() ? applog::LogFileName() : options.log_file_name;
    applog::MakeRoomInLog(log, RotationTrace::BytesAtMost(w, h, BlackPixels(source), options.decimal_separator),
                          applog::LogLimit());
    traced.emplace(log, options.decimal_separator, !options.process_messages);
  } else {
    traced.emplace();
  }
  RotationTrace& trace = *traced;
  trace.Rule();
  trace.Flush();

  const auto look_in = [&](int done, int total) {
    destination.NoteRawWrites();
    if (!options.process_messages) return;
    trace.Flush();
    if (options.progress) options.progress(done, total);
    options.process_messages();
  };
  // Setting up a large picture takes many frames' time: the caller looks in
  // between its steps too.
  const bool set_up_in_steps = options.process_messages && static_cast<std::int64_t>(w) * h >= kStepwiseSetUpPixels;
  const auto set_up_step = [&] {
    if (set_up_in_steps) look_in(0, w);
  };

  // The exact rule writes other formats through SetPixel, whose colour
  // matching is not for several threads at once.
  const int members = options.threads > 0
                          ? std::min(options.threads, h)
                          : base::CrewForPixels(h, static_cast<std::int64_t>(w) * h);
  std::optional<base::WorkCrew> crew;
  if ((!exact || destination.Format() == PixelFormat::k24) && members > 1) crew.emplace(members);
  base::WorkCrew* const helpers = crew ? &*crew : nullptr;

  if (!in_place) {
    TakeSnapshot(source, snapshot, exact, helpers, set_up_step);
    if (source_done) source_done();
  }
  if (tracing) TraceBlackSources(snapshot, trace, set_up_step);
  set_up_step();
  if (exact) {
    const PassInput input{snapshot, destination, turn};
    TurnExactlyOnBackground(input, options, helpers, trace, [&](int column) { look_in(column, w); });
  } else {
    TurnNormalised(in_place ? ColourSource::Of(source) : ColourSource::Of(snapshot), destination, turn, options,
                   helpers,
                   [&](int done, int total) { look_in(static_cast<int>(static_cast<std::int64_t>(done) * w / total), w); });
    if (in_place && source_done) source_done();
  }
  destination.NoteRawWrites();
  destination.facts = std::move(facts);
  trace.Close();
}

}  // namespace

void CheckAngle(double degrees) {
  if (!(std::fabs(degrees) <= kMostDegrees)) throw EConvertError(std::string(base::kAngleOutOfRange));
}

void RotateImage(const Bitmap& source, Bitmap& destination, double angle, std::int32_t cx, std::int32_t cy,
                 const RotateOptions& options) {
  Rotate(source, destination, angle, cx, cy, options, {});
}

void RotateImage(Bitmap&& source, Bitmap& destination, double angle, std::int32_t cx, std::int32_t cy,
                 const RotateOptions& options) {
  Bitmap taken = std::move(source);
  Rotate(taken, destination, angle, cx, cy, options, [&taken] { taken = Bitmap(); });
}

}  // namespace imaging
