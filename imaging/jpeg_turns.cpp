#include "imaging/jpeg_turns.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <functional>

#include "imaging/codec_modules.h"
#include "imaging/codecs/jpeg_codec.h"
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

// EXIF orientation 1-8: what shows the stored picture upright.
Axes AxesOfOrientation(int orientation) {
  constexpr JpegTransform kShown[] = {JpegTransform::kNone,      JpegTransform::kFlipAcross, JpegTransform::kTurn180,
                                      JpegTransform::kFlipDown,  JpegTransform::kTranspose,  JpegTransform::kTurn90,
                                      JpegTransform::kTransverse, JpegTransform::kTurn270};
  if (orientation < 1 || orientation > 8) return kIdentity;
  for (const auto& t : kTransforms)
    if (t.transform == kShown[orientation - 1]) return t.axes;
  return kIdentity;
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

void Segment(std::vector<std::uint8_t>& out, std::uint8_t marker, const void* head, size_t head_size,
             const void* body, size_t body_size) {
  const size_t length = 2 + head_size + body_size;
  const std::uint8_t start[4] = {0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  out.insert(out.end(), start, start + 4);
  out.insert(out.end(), static_cast<const std::uint8_t*>(head), static_cast<const std::uint8_t*>(head) + head_size);
  out.insert(out.end(), static_cast<const std::uint8_t*>(body), static_cast<const std::uint8_t*>(body) + body_size);
}

// SOI and the segments a save writes before the frame, as the writer lays
// them out: JFIF with the density, EXIF, XMP, the profile, the comment.
std::vector<std::uint8_t> Markers(const codecs::Encoding& encoding) {
  std::vector<std::uint8_t> out = {0xFF, 0xD8};
  std::uint8_t jfif[14] = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  if (const Resolution r = encoding.resolution.InInchesOrCentimetres(); r.Known()) {
    const auto density = [](double v) { return static_cast<unsigned>(std::lround(std::min(65535.0, std::max(1.0, v)))); };
    jfif[7] = r.unit == Resolution::Unit::kInch ? 1 : 2;
    jfif[8] = static_cast<std::uint8_t>(density(r.x) >> 8), jfif[9] = static_cast<std::uint8_t>(density(r.x));
    jfif[10] = static_cast<std::uint8_t>(density(r.y) >> 8), jfif[11] = static_cast<std::uint8_t>(density(r.y));
  }
  Segment(out, 0xE0, jfif, sizeof jfif, nullptr, 0);
  const Metadata* m = encoding.metadata.get();
  if (m == nullptr) return out;
  constexpr size_t kMost = 65533;
  static const char kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
  static const char kXmp[] = "http://ns.adobe.com/xap/1.0/";
  if (!m->exif.empty() && m->exif.size() + sizeof kExif <= kMost)
    Segment(out, 0xE1, kExif, sizeof kExif, m->exif.data(), m->exif.size());
  if (!m->xmp.empty() && m->xmp.size() + sizeof kXmp <= kMost)
    Segment(out, 0xE1, kXmp, sizeof kXmp, m->xmp.data(), m->xmp.size());
  // The profile in numbered pieces, as the ICC's own convention says.
  constexpr size_t kPiece = kMost - 14;
  const size_t pieces = (m->icc.size() + kPiece - 1) / kPiece;
  for (size_t i = 0; i < pieces && pieces <= 255; ++i) {
    std::uint8_t head[14] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0,
                             static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(pieces)};
    const size_t size = std::min(kPiece, m->icc.size() - i * kPiece);
    Segment(out, 0xE2, head, sizeof head, m->icc.data() + i * kPiece, size);
  }
  if (!m->comment.empty()) Segment(out, 0xFE, m->comment.data(), std::min(m->comment.size(), kMost), nullptr, 0);
  return out;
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

// The turned file as its markers and the transformed frame tables and scans,
// handed to `take` while they last; false where it cannot be made.
using TakeTurned = std::function<void(const std::vector<std::uint8_t>& markers, const std::uint8_t* frame, size_t size)>;
bool TurnJpeg(const std::vector<std::uint8_t>& file, int quarter_turns, const codecs::SaveChoices& choices,
              const TakeTurned& take) {
  codecs::JpegHeaderFacts header;
  try {
    header = codecs::ReadJpegHeaderFacts(file.data(), file.size());
  } catch (const std::exception&) {
    return false;  // the decoder's to report
  }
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
  const std::vector<std::uint8_t> markers = Markers(codecs::EncodingOf(facts, width, height, choices));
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
  std::vector<std::uint8_t> out;
  const bool turned = TurnJpeg(file, quarter_turns, choices, [&](const auto& markers, const std::uint8_t* frame, size_t size) {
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
  codecs::JpegHeaderFacts header;
  try {
    file = ReadWholeFile(in);
    header = codecs::ReadJpegHeaderFacts(file.data(), file.size());
  } catch (const std::exception&) {
    return false;  // the decoder's to report
  }
  const bool side = AxesOfOrientation(header.facts.stored_orientation).Swaps();
  const auto turns = WholeQuarterTurns(degrees, side ? header.height : header.width, side ? header.width : header.height,
                                       options);
  if (!turns) return false;
  // Straight from the transform's buffer into the file.
  return TurnJpeg(file, *turns, choices, [&](const auto& markers, const std::uint8_t* frame, size_t size) {
    WriteFileSafely(out, [&](codecs::ByteSink& sink) {
      sink.Write(markers.data(), markers.size());
      sink.Write(frame, size);
    });
  });
}

}  // namespace imaging
