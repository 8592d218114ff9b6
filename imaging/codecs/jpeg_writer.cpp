#include "imaging/codecs/jpeg_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>

#include "base/bands_in_order.h"
#include "base/errors.h"
#include "base/memory.h"
#include "imaging/codecs/byte_reader.h"
#include "base/messages.h"
#include "base/work_crew.h"
#include "imaging/codecs/jpeg_library.h"

namespace imaging::codecs {
namespace {

using namespace jpeg;

bool IsGrey(const Bitmap& b) {
  if (b.Format() != PixelFormat::kIndexed8) return false;
  for (TColor c : b.Palette())
    if (RedOf(c) != GreenOf(c) || GreenOf(c) != BlueOf(c)) return false;
  return true;
}

// libjpeg's output buffer, emptied into the sink whenever it fills; the sink's
// own error is carried past libjpeg's longjmp and thrown again outside it.
struct SinkDestination {
  jpeg_destination_mgr pub{};
  ByteSink* sink = nullptr;
  std::exception_ptr error;
  std::vector<std::uint8_t> buffer;
};

bool Pass(j_compress_ptr cinfo, size_t size) {
  auto* dest = reinterpret_cast<SinkDestination*>(cinfo->dest);
  try {
    dest->sink->Write(dest->buffer.data(), size);
  } catch (...) {
    dest->error = std::current_exception();
  }
  // Jumps only once the handler is left.
  if (dest->error) Fail(reinterpret_cast<j_common_ptr>(cinfo), JpegResult::kInvalid);
  dest->pub.next_output_byte = dest->buffer.data();
  dest->pub.free_in_buffer = dest->buffer.size();
  return true;
}

void StartOutput(j_compress_ptr cinfo) { Pass(cinfo, 0); }
boolean EmptyOutput(j_compress_ptr cinfo) {
  // libjpeg hands over a full buffer whatever free_in_buffer says.
  return Pass(cinfo, reinterpret_cast<SinkDestination*>(cinfo->dest)->buffer.size()) ? TRUE : FALSE;
}
void FinishOutput(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<SinkDestination*>(cinfo->dest);
  Pass(cinfo, dest->buffer.size() - dest->pub.free_in_buffer);
}

struct Compressor {
  jpeg_compress_struct cinfo{};
  JpegErrors errors;
  SinkDestination dest;
  bool created = false;
  ~Compressor() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

// Where neither the user nor the picture's own file says.
constexpr int kJpegQuality = 92;

// The segments a file's metadata goes in, made before libjpeg runs (its
// error exits jump past destructors). A segment holds at most 65533 bytes:
// an EXIF block or XMP packet larger than that is left out.
struct JpegSegments {
  std::vector<std::uint8_t> exif, xmp;
  const Metadata* metadata = nullptr;

  JpegSegments(const Encoding& encoding, bool first_band) {
    if (!first_band || !encoding.metadata) return;
    metadata = encoding.metadata.get();
    constexpr size_t kMost = 65533;
    if (!metadata->exif.empty() && metadata->exif.size() + 6 <= kMost) {
      exif.assign(kExifId, kExifId + 6);
      exif.insert(exif.end(), metadata->exif.begin(), metadata->exif.end());
    }
    if (!metadata->xmp.empty() && metadata->xmp.size() + sizeof kXmpId <= kMost) {
      xmp.assign(kXmpId, kXmpId + sizeof kXmpId);
      xmp.insert(xmp.end(), metadata->xmp.begin(), metadata->xmp.end());
    }
  }

  void Write(j_compress_ptr cinfo) const {
    if (metadata == nullptr) return;
    if (!exif.empty()) jpeg_write_marker(cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    if (!xmp.empty()) jpeg_write_marker(cinfo, JPEG_APP0 + 1, xmp.data(), static_cast<unsigned>(xmp.size()));
    if (!metadata->icc.empty())
      jpeg_write_icc_profile(cinfo, metadata->icc.data(), static_cast<unsigned>(metadata->icc.size()));
    if (!metadata->comment.empty())
      jpeg_write_marker(cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(metadata->comment.data()),
                        static_cast<unsigned>(std::min<size_t>(metadata->comment.size(), 65533)));
  }
};

// JFIF's density: in inches or centimetres as the picture's file gave it;
// unit 0 and 1:1 where it gave none.
struct Density {
  std::uint8_t unit = 0;
  std::uint16_t x = 1, y = 1;
};
Density DensityOf(const Resolution& resolution) {
  const Resolution r = resolution.InInchesOrCentimetres();
  if (!r.Known()) return {};
  const auto whole = [](double v) { return static_cast<std::uint16_t>(std::lround(std::min(65535.0, std::max(1.0, v)))); };
  return {static_cast<std::uint8_t>(r.unit == Resolution::Unit::kInch ? 1 : 2), whole(r.x), whole(r.y)};
}

void SetDensity(j_compress_ptr cinfo, const Resolution& resolution) {
  const Density d = DensityOf(resolution);
  if (d.unit == 0) return;
  cinfo->density_unit = d.unit;
  cinfo->X_density = d.x;
  cinfo->Y_density = d.y;
}

void Segment(std::vector<std::uint8_t>& out, std::uint8_t marker, const void* head, size_t head_size,
             const void* body, size_t body_size) {
  const size_t length = 2 + head_size + body_size;
  const std::uint8_t start[4] = {0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  out.insert(out.end(), start, start + 4);
  out.insert(out.end(), static_cast<const std::uint8_t*>(head), static_cast<const std::uint8_t*>(head) + head_size);
  out.insert(out.end(), static_cast<const std::uint8_t*>(body), static_cast<const std::uint8_t*>(body) + body_size);
}

// Rows [first, first + cinfo's height) of `b`.
template <typename RowAt>
JpegResult WriteJpegRows(Compressor* c, const Bitmap& b, int first, int rows, bool grey, bool restarts,
                         const Encoding& encoding, const JpegSegments& segments, RowAt& row_at) {
  j_compress_ptr cinfo = &c->cinfo;
  if (setjmp(c->errors.jump)) return c->errors.result;
  cinfo->dest = &c->dest.pub;
  cinfo->image_width = static_cast<JDIMENSION>(b.Width());
  cinfo->image_height = static_cast<JDIMENSION>(rows);
  cinfo->input_components = grey ? 1 : 3;
  cinfo->in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, encoding.QualityOr(encoding.jpeg_quality > 0 ? encoding.jpeg_quality : kJpegQuality), TRUE);
  if (!grey && encoding.sampling.Known()) {
    cinfo->comp_info[0].h_samp_factor = encoding.sampling.h;
    cinfo->comp_info[0].v_samp_factor = encoding.sampling.v;
  }
  if (restarts) cinfo->restart_in_rows = 1;
  SetDensity(cinfo, encoding.resolution);
  jpeg_start_compress(cinfo, TRUE);
  segments.Write(cinfo);
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW row = row_at(first + static_cast<int>(cinfo->next_scanline));
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return JpegResult::kOk;
}

// Rows [first, first + rows) of `b` as a JPEG file of their own, with a
// restart marker after every row of blocks if asked.
void WriteJpegFile(const Bitmap& b, const Encoding& encoding, int first, int rows, bool restarts, ByteSink& sink) {
  const bool grey = IsGrey(b);
  const bool direct = b.Format() == PixelFormat::k24;
  std::vector<std::uint8_t> scratch(direct ? 0 : static_cast<size_t>(b.Width()) * (grey ? 1 : 3));
  const auto row_at = [&](int y) -> JSAMPROW {
    if (direct) return const_cast<JSAMPROW>(b.RowData(y));
    std::uint8_t* p = scratch.data();
    for (int x = 0; x < b.Width(); ++x) {
      const TColor c = b.GetPixel(x, y);
      if (grey) {
        *p++ = static_cast<std::uint8_t>(RedOf(c));
      } else {
        *p++ = static_cast<std::uint8_t>(BlueOf(c));
        *p++ = static_cast<std::uint8_t>(GreenOf(c));
        *p++ = static_cast<std::uint8_t>(RedOf(c));
      }
    }
    return scratch.data();
  };
  Compressor c;
  c.cinfo.err = &c.errors.pub;
  UseOurErrors(c.errors);
  jpeg_create_compress(&c.cinfo);
  c.created = true;
  c.dest.sink = &sink;
  c.dest.buffer.resize(size_t{1} << 16);
  c.dest.pub.init_destination = StartOutput;
  c.dest.pub.empty_output_buffer = EmptyOutput;
  c.dest.pub.term_destination = FinishOutput;
  auto row_source = row_at;
  const JpegSegments segments(encoding, first == 0);
  switch (WriteJpegRows(&c, b, first, rows, grey, restarts, encoding, segments, row_source)) {
    case JpegResult::kOk: break;
    case JpegResult::kOutOfMemory: base::ThrowOutOfMemory();
    default:
      if (c.dest.error) std::rethrow_exception(c.dest.error);
      base::ThrowWriteFailed();
  }
}

// Taller pictures are encoded in bands of this many rows on every core, each
// band a file of its own with a restart marker after every row of blocks, and
// the bands' scans joined into one. A row of blocks depends on no other, so the
// joined file holds exactly the bytes one pass with the same markers writes.
constexpr int kJpegBandRows = 256;
// Each band starts a row of blocks (8 rows grey, 16 in colour), and after a
// multiple of 8 of them, so its own markers (numbered 0 to 7 in turn) carry the
// numbers they would in one pass and the marker that joins two is always the 7th.
static_assert(kJpegBandRows % (16 * 8) == 0);

// Offsets in a file libjpeg wrote: its frame's height and its scan's data.
struct ScanLayout {
  size_t height_at = 0;
  size_t data_at = 0;
};

ScanLayout LayoutOf(const std::vector<std::uint8_t>& file) {
  ScanLayout layout;
  for (size_t at = 2; at + 4 <= file.size();) {
    const unsigned marker = file[at + 1];
    const size_t length = (size_t{file[at + 2]} << 8) | file[at + 3];
    if (marker == 0xC0) layout.height_at = at + 5;  // baseline frame: length, precision, height
    if (marker == 0xDA) {
      layout.data_at = at + 2 + length;
      if (layout.height_at == 0 || layout.data_at + 2 > file.size()) break;
      return layout;
    }
    at += 2 + length;
  }
  base::ThrowWriteFailed();
}

}  // namespace

JpegBandWriter::JpegBandWriter(const Bitmap& b, const Encoding& encoding) : b_(b), encoding_(encoding) {
  if (b.Width() > JPEG_MAX_DIMENSION || b.Height() > JPEG_MAX_DIMENSION)
    throw EInvalidOperation(std::string(base::kJpegTooLarge));
  bands_ = (b.Height() + kJpegBandRows - 1) / kJpegBandRows;
}

int JpegBandWriter::EndRow(int band) const { return std::min(b_.Height(), (band + 1) * kJpegBandRows); }

std::vector<std::uint8_t> JpegBandWriter::Encode(int band) const {
  VectorSink out;
  const int first = band * kJpegBandRows;
  WriteJpegFile(b_, encoding_, first, EndRow(band) - first, bands_ > 1, out);
  return out.Take();
}

void JpegBandWriter::Join(int band, std::vector<std::uint8_t> file, ByteSink& sink) const {
  if (bands_ == 1) return sink.Write(file.data(), file.size());
  const ScanLayout layout = LayoutOf(file);
  if (band == 0) {
    file[layout.height_at] = static_cast<std::uint8_t>(b_.Height() >> 8);
    file[layout.height_at + 1] = static_cast<std::uint8_t>(b_.Height());
    sink.Write(file.data(), layout.data_at);
  } else {
    static const std::uint8_t kSeventhRestart[2] = {0xFF, 0xD7};
    sink.Write(kSeventhRestart, 2);
  }
  // The band's end-of-image marker goes; the last band's ends the file.
  const size_t data_size = file.size() - 2 - layout.data_at;
  sink.Write(file.data() + layout.data_at, band == bands_ - 1 ? data_size + 2 : data_size);
}

void WriteJpeg(const Bitmap& b, const Encoding& encoding, ByteSink& sink) {
  if (b.Width() == 0 || b.Height() == 0) return;
  const JpegBandWriter writer(b, encoding);
  if (writer.Bands() == 1) {
    WriteJpegFile(b, encoding, 0, b.Height(), false, sink);
    return;
  }
  base::WorkCrew crew(base::CrewFor(writer.Bands()));
  base::BandsInOrder<std::vector<std::uint8_t>>(
      crew, writer.Bands(), [&](int band, int, std::vector<std::uint8_t>& out) { out = writer.Encode(band); },
      [&](int band, std::vector<std::uint8_t>& out) { writer.Join(band, std::move(out), sink); });
}

std::vector<std::uint8_t> WriteJpeg(const Bitmap& b) {
  VectorSink sink;
  WriteJpeg(b, EncodingOf(b), sink);
  return sink.Take();
}

std::vector<std::uint8_t> JpegMarkers(const Encoding& encoding) {
  std::vector<std::uint8_t> out = {0xFF, 0xD8};
  const Density d = DensityOf(encoding.resolution);
  const std::uint8_t jfif[14] = {'J', 'F', 'I', 'F', 0, 1, 1, d.unit,
                                 static_cast<std::uint8_t>(d.x >> 8), static_cast<std::uint8_t>(d.x),
                                 static_cast<std::uint8_t>(d.y >> 8), static_cast<std::uint8_t>(d.y), 0, 0};
  Segment(out, 0xE0, jfif, sizeof jfif, nullptr, 0);
  const Metadata* m = encoding.metadata.get();
  if (m == nullptr) return out;
  constexpr size_t kMost = 65533;
  if (!m->exif.empty() && m->exif.size() + 6 <= kMost) Segment(out, 0xE1, kExifId, 6, m->exif.data(), m->exif.size());
  if (!m->xmp.empty() && m->xmp.size() + sizeof kXmpId <= kMost)
    Segment(out, 0xE1, kXmpId, sizeof kXmpId, m->xmp.data(), m->xmp.size());
  // The profile in numbered pieces, as the ICC's own convention says.
  constexpr size_t kPiece = kMost - 14;
  const size_t pieces = (m->icc.size() + kPiece - 1) / kPiece;
  for (size_t i = 0; i < pieces && pieces <= 255; ++i) {
    const std::uint8_t head[14] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0,
                                   static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(pieces)};
    Segment(out, 0xE2, head, sizeof head, m->icc.data() + i * kPiece, std::min(kPiece, m->icc.size() - i * kPiece));
  }
  if (!m->comment.empty()) Segment(out, 0xFE, m->comment.data(), std::min(m->comment.size(), kMost), nullptr, 0);
  return out;
}

}  // namespace imaging::codecs
