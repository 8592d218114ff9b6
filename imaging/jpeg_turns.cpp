#include "imaging/jpeg_turns.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <functional>

#include "imaging/codec_modules.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/orientation.h"
#include "imaging/file_writing.h"
#include "imaging/picture_files.h"
#include "imaging/rotation/area.h"

namespace imaging {
namespace {

// A whole turn or mirror as where it takes a point about the centre, screen
// coordinates (y down): x' = xx x + xy y, y' = yx x + yy y.
struct Axes {
  int xx, xy, yx, yy;
  bool operator==(const Axes& o) const { return xx == o.xx && xy == o.xy && yx == o.yx && yy == o.yy; }
  // This after `first`.
  Axes After(const Axes& first) const {
    return {xx * first.xx + xy * first.yx, xx * first.xy + xy * first.yy, yx * first.xx + yy * first.yx,
            yx * first.xy + yy * first.yy};
  }
  bool Swaps() const { return xx == 0; }
};

constexpr Axes kIdentity{1, 0, 0, 1};
constexpr Axes kQuarterTurn{0, -1, 1, 0};  // clockwise on screen

constexpr struct {
  JpegTransform transform;
  Axes axes;
} kTransforms[] = {
    {JpegTransform::kNone, kIdentity},          {JpegTransform::kFlipAcross, {-1, 0, 0, 1}},
    {JpegTransform::kFlipDown, {1, 0, 0, -1}},  {JpegTransform::kTranspose, {0, 1, 1, 0}},
    {JpegTransform::kTransverse, {0, -1, -1, 0}}, {JpegTransform::kTurn90, kQuarterTurn},
    {JpegTransform::kTurn180, {-1, 0, 0, -1}},  {JpegTransform::kTurn270, {0, 1, -1, 0}},
};

// EXIF orientation 1-8, as the readers apply it (codecs::AxesOf): what
// shows the stored picture upright.
Axes AxesOfOrientation(int orientation) {
  const codecs::OrientationAxes o = codecs::AxesOf(orientation);
  const int mirror_x = o.mirror_x ? -1 : 1, mirror_y = o.mirror_y ? -1 : 1;
  return o.swap ? Axes{0, mirror_y, mirror_x, 0} : Axes{mirror_x, 0, 0, mirror_y};
}

// Files of more scans than real encoders make are the decoder's to refuse.
bool FewScans(const std::vector<std::uint8_t>& file) {
  constexpr int kMostScans = 50;
  int scans = 0;
  const std::uint8_t* const end = file.data() + file.size();
  for (const std::uint8_t* p = file.data(); (p = static_cast<const std::uint8_t*>(std::memchr(p, 0xFF, end - p))) &&
                                            p + 1 < end;
       ++p)
    if (p[1] == 0xDA && ++scans > kMostScans) return false;
  return true;
}

// Where the transformed file's frame tables begin: past its SOI and the
// marker segments libjpeg put before them.
size_t FrameStart(const std::uint8_t* file, size_t size) {
  size_t at = 2;
  while (at + 4 <= size && file[at] == 0xFF && ((file[at + 1] >= 0xE0 && file[at + 1] <= 0xEF) || file[at + 1] == 0xFE))
    at += 2 + ((size_t{file[at + 2]} << 8) | file[at + 3]);
  return at;
}

}  // namespace

std::optional<int> WholeQuarterTurns(double degrees, int width, int height, const RotateOptions& options) {
  if (options.spreading == Spreading::kExact || options.canvas == Canvas::kSame) return std::nullopt;
  if (!(std::fabs(degrees) <= kMostDegrees) || std::fmod(degrees, 90.0) != 0) return std::nullopt;
  const int turns = static_cast<int>(std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0) / 90.0);
  // A crop of an oblong picture on its side keeps only part of it.
  const Frame frame = TurnOf(width, height, degrees, width / 2, height / 2, options.canvas).frame;
  const bool side = turns % 2 == 1;
  if (frame.width != (side ? height : width) || frame.height != (side ? width : height)) return std::nullopt;
  return turns;
}

namespace {

// The file's headers, or none where they are the decoder's to refuse.
std::optional<codecs::JpegHeaderFacts> HeaderOf(const std::vector<std::uint8_t>& file) {
  try {
    return codecs::ReadJpegHeaderFacts(file.data(), file.size());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The turned file (of `header`'s headers) as its markers and the transformed
// frame tables and scans, handed to `take` while they last; false where it
// cannot be made.
using TakeTurned = std::function<void(const std::vector<std::uint8_t>& markers, const std::uint8_t* frame, size_t size)>;
bool TurnJpeg(const std::vector<std::uint8_t>& file, const codecs::JpegHeaderFacts& header, int quarter_turns,
              const codecs::SaveChoices& choices, const TakeTurned& take) {
  // The transform holds every coefficient: within the cap, and not far past
  // what the file's bytes can hold, so a small file claiming a vast picture
  // is the decoder's to refuse quickly.
  const std::uint64_t most = std::min<std::uint64_t>(kMaxPixelBytes, 256 * std::uint64_t{file.size()} + (64u << 20));
  if ((header.components != 1 && header.components != 3) || header.coefficient_bytes > most || !FewScans(file))
    return false;
  if (choices.quality != 0 && choices.quality != header.facts.jpeg_quality) return false;
  Axes axes = AxesOfOrientation(header.facts.stored_orientation);
  for (int i = 0; i < ((quarter_turns % 4) + 4) % 4; ++i) axes = kQuarterTurn.After(axes);
  JpegTransform transform = JpegTransform::kNone;
  for (const auto& t : kTransforms)
    if (t.axes == axes) transform = t.transform;
  FileFacts facts = header.facts;
  codecs::TakeResolutionFromExif(facts);
  const int width = axes.Swaps() ? header.height : header.width;
  const int height = axes.Swaps() ? header.width : header.height;
  if (axes.Swaps()) facts.resolution = facts.resolution.Swapped();
  const std::vector<std::uint8_t> markers = codecs::JpegMarkers(codecs::EncodingOf(facts, width, height, choices));
  bool whole = false;
  const bool moved = TransformJpeg(file, transform, [&](const std::uint8_t* bytes, size_t size) {
    const size_t frame = FrameStart(bytes, size);
    if (frame >= size) return;
    take(markers, bytes + frame, size - frame);
    whole = true;
  });
  return moved && whole;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> TurnJpegLosslessly(const std::vector<std::uint8_t>& file, int quarter_turns,
                                                           const codecs::SaveChoices& choices) {
  const auto header = HeaderOf(file);
  if (!header) return std::nullopt;
  std::vector<std::uint8_t> out;
  const bool turned = TurnJpeg(file, *header, quarter_turns, choices, [&](const auto& markers, const std::uint8_t* frame, size_t size) {
    out.reserve(markers.size() + size);
    out = markers;
    out.insert(out.end(), frame, frame + size);
  });
  if (!turned) return std::nullopt;
  return out;
}

bool TurnJpegFileLosslessly(const std::string& in, const std::string& out, double degrees,
                            const RotateOptions& options, const codecs::SaveChoices& choices) {
  const PictureFormat* saved = FormatOfName(out);
  if (saved == nullptr || !saved->Has(kTurnsLosslessly) || options.spreading == Spreading::kExact ||
      options.canvas == Canvas::kSame)
    return false;
  std::vector<std::uint8_t> file;
  try {
    file = ReadWholeFile(in);
  } catch (const std::exception&) {
    return false;  // the loader's to report
  }
  const auto header = HeaderOf(file);
  if (!header) return false;
  const bool side = codecs::AxesOf(header->facts.stored_orientation).swap;
  const auto turns = WholeQuarterTurns(degrees, side ? header->height : header->width,
                                       side ? header->width : header->height, options);
  if (!turns) return false;
  // Straight from the transform's buffer into the file.
  return TurnJpeg(file, *header, *turns, choices, [&](const auto& markers, const std::uint8_t* frame, size_t size) {
    WriteFileSafely(out, [&](codecs::ByteSink& sink) {
      sink.Write(markers.data(), markers.size());
      sink.Write(frame, size);
    });
  });
}

}  // namespace imaging
