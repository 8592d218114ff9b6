#include "imaging/codecs/jpeg_codec.h"

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "base/errors.h"
#include "base/messages.h"
#include "base/work_crew.h"
#include "base/bands_in_order.h"
#include "imaging/codecs/byte_reader.h"
#include "imaging/codecs/exif.h"
#include "imaging/codecs/orientation.h"
#include "imaging/codecs/file_size_check.h"

namespace imaging::codecs {
namespace {

[[noreturn]] void ThrowInvalidJpeg() { throw EInvalidGraphic(std::string(base::kJpegImageNotValid)); }

enum class JpegResult { kOk, kTruncated, kInvalid, kOutOfMemory };

// libjpeg reports through these; a fatal error or a warning that the data is
// cut or corrupt jumps back to the frame that set `jump`.
struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  JpegResult result = JpegResult::kOk;
};

[[noreturn]] void Fail(j_common_ptr cinfo, JpegResult result) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  errors->result = result;
  std::longjmp(errors->jump, 1);
}

void ErrorExit(j_common_ptr cinfo) {
  const int code = cinfo->err->msg_code;
  Fail(cinfo, code == JERR_OUT_OF_MEMORY ? JpegResult::kOutOfMemory
              : code == JERR_INPUT_EOF   ? JpegResult::kTruncated
                                         : JpegResult::kInvalid);
}

// Warnings that mean missing or damaged pixel data stop the decoding: the
// library would fill the rest with grey, and a half-made picture is worse than
// an error. Other warnings (stray bytes between markers) are harmless.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF: Fail(cinfo, JpegResult::kTruncated);
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_HUFF_BAD_CODE:
      Fail(cinfo, JpegResult::kInvalid);
    default: break;
  }
}

void OutputNothing(j_common_ptr) {}

// Real encoders make a few dozen scans at most; each scan walks every block, so
// a file of hundreds of empty ones would take minutes.
constexpr int kMaxScans = 50;

void CountScans(j_common_ptr cinfo) {
  if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
    Fail(cinfo, JpegResult::kInvalid);
}

// What libjpeg holds for a file of several scans: every component's blocks,
// whole MCUs of them, 64 two-byte coefficients each.
std::uint64_t CoefficientBytes(const jpeg_decompress_struct& cinfo) {
  std::uint64_t total = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    const auto round_up = [](std::uint64_t n, std::uint64_t m) { return m == 0 ? n : (n + m - 1) / m * m; };
    total += round_up(comp.width_in_blocks, static_cast<std::uint64_t>(comp.h_samp_factor)) *
             round_up(comp.height_in_blocks, static_cast<std::uint64_t>(comp.v_samp_factor)) * 64 * sizeof(JCOEF);
  }
  return total;
}

void UseOurErrors(JpegErrors& errors) {
  jpeg_std_error(&errors.pub);
  errors.pub.error_exit = ErrorExit;
  errors.pub.emit_message = EmitMessage;
  errors.pub.output_message = OutputNothing;
}

[[noreturn]] void ThrowFor(JpegResult result) {
  switch (result) {
    case JpegResult::kTruncated: ThrowStreamRead();
    case JpegResult::kOutOfMemory: base::ThrowOutOfMemory();
    default: ThrowInvalidJpeg();
  }
}

struct Decompressor {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors;
  bool created = false;
  ~Decompressor() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

struct JpegHeader {
  int width = 0;
  int height = 0;
  bool grey = false;
  bool cmyk = false;
  bool adobe = false;  // CMYK stored inverted, as Adobe's files do
  int orientation = 1;
  std::int32_t x_pixels_per_meter = 0;
  std::int32_t y_pixels_per_meter = 0;
};

std::int32_t PixelsPerMeter(unsigned unit, unsigned density) {
  if (unit == 1) return static_cast<std::int32_t>((density * 10000 + 127) / 254);  // per inch
  if (unit == 2) return static_cast<std::int32_t>(density * 100);                  // per cm
  return 0;
}

// The setjmp frames below hold no object with a destructor, so a longjmp out of
// libjpeg is safe; everything owned lives in the caller's frame.
JpegResult ReadJpegHeader(Decompressor* d, const std::uint8_t* data, size_t size, JpegHeader* h) {
  j_decompress_ptr cinfo = &d->cinfo;
  if (setjmp(d->errors.jump)) return d->errors.result;
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);  // EXIF, XMP
  jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);  // ICC profile
  jpeg_save_markers(cinfo, JPEG_COM, 0xFFFF);
  jpeg_read_header(cinfo, TRUE);
  h->width = static_cast<int>(cinfo->image_width);
  h->height = static_cast<int>(cinfo->image_height);
  h->grey = cinfo->jpeg_color_space == JCS_GRAYSCALE;
  h->cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  h->adobe = cinfo->saw_Adobe_marker != 0;
  cinfo->out_color_space = h->grey ? JCS_GRAYSCALE : h->cmyk ? JCS_CMYK : JCS_EXT_BGR;
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next)
    if (m->marker == JPEG_APP0 + 1) {
      const int o = ExifOrientation(m->data, m->data_length);
      if (o != 1) h->orientation = o;
    }
  if (cinfo->saw_JFIF_marker) {
    h->x_pixels_per_meter = PixelsPerMeter(cinfo->density_unit, cinfo->X_density);
    h->y_pixels_per_meter = PixelsPerMeter(cinfo->density_unit, cinfo->Y_density);
  }
  return JpegResult::kOk;
}

// The ICC profile the APP2 segments hold, in `profile` (malloc'd, the
// caller's to free), or none.
JpegResult ReadIccProfile(Decompressor* d, JOCTET** profile, unsigned* size) {
  if (setjmp(d->errors.jump)) return d->errors.result;
  if (!jpeg_read_icc_profile(&d->cinfo, profile, size)) *profile = nullptr;
  return JpegResult::kOk;
}

constexpr char kExifId[] = "Exif\0";               // and a second 0: 6 bytes
constexpr char kXmpId[] = "http://ns.adobe.com/xap/1.0/";  // and its 0: 29 bytes

// The file's EXIF (upright: its orientation is applied to the pixels), XMP,
// comment and colour profile; null when it has none. A damaged profile is
// left out, as viewers do.
std::shared_ptr<const Metadata> ReadJpegMetadata(Decompressor* d) {
  auto m = std::make_shared<Metadata>();
  for (jpeg_saved_marker_ptr marker = d->cinfo.marker_list; marker != nullptr; marker = marker->next) {
    const auto* data = reinterpret_cast<const char*>(marker->data);
    const size_t size = marker->data_length;
    if (marker->marker == JPEG_APP0 + 1 && m->exif.empty() && size > 6 && std::memcmp(data, kExifId, 6) == 0)
      m->exif = UprightExif(std::vector<std::uint8_t>(marker->data + 6, marker->data + size));
    if (marker->marker == JPEG_APP0 + 1 && m->xmp.empty() && size > sizeof kXmpId && std::memcmp(data, kXmpId, sizeof kXmpId) == 0)
      m->xmp.assign(data + sizeof kXmpId, size - sizeof kXmpId);
    if (marker->marker == JPEG_COM && m->comment.empty()) m->comment.assign(data, size);
  }
  JOCTET* profile = nullptr;
  unsigned profile_size = 0;
  if (ReadIccProfile(d, &profile, &profile_size) == JpegResult::kOk && profile != nullptr) {
    m->icc.assign(profile, profile + profile_size);
    std::free(profile);
  }
  if (m->Empty()) return nullptr;
  return m;
}

// CMYK to RGB without a colour profile: each channel times the black's complement.
void CmykRowToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr, int width, bool inverted) {
  for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    bgr[0] = static_cast<std::uint8_t>((y * k + 127) / 255);
    bgr[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    bgr[2] = static_cast<std::uint8_t>((c * k + 127) / 255);
  }
}

// Rows arrive top-down; upright pictures are decoded straight into `out`,
// turned ones a band at a time, so a turn costs no second picture.
struct RowTarget {
  Bitmap* out;
  int orientation;
  std::uint8_t* band;  // kBandRows decoded rows, for turned pictures
  std::uint8_t* cmyk_row;
  bool inverted;
};
constexpr int kBandRows = 256;

JpegResult ReadJpegRows(Decompressor* d, const RowTarget& t) {
  j_decompress_ptr cinfo = &d->cinfo;
  if (setjmp(d->errors.jump)) return d->errors.result;
  jpeg_start_decompress(cinfo);
  const int w = static_cast<int>(cinfo->output_width), h = static_cast<int>(cinfo->output_height);
  const size_t bytes = t.out->IsIndexed() ? 1 : 3;
  const size_t band_stride = bytes * static_cast<size_t>(w);
  while (cinfo->output_scanline < cinfo->output_height) {
    const int first = static_cast<int>(cinfo->output_scanline);
    const int count = t.orientation == 1 ? 1 : std::min(kBandRows, h - first);
    for (int i = 0; i < count; ++i) {
      std::uint8_t* dest = t.orientation == 1 ? t.out->RowData(first) : t.band + static_cast<size_t>(i) * band_stride;
      JSAMPROW row = t.cmyk_row != nullptr ? t.cmyk_row : dest;
      if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return JpegResult::kTruncated;
      if (t.cmyk_row != nullptr) CmykRowToBgr(t.cmyk_row, dest, w, t.inverted);
    }
    if (t.orientation != 1) PlaceRows(t.band, band_stride, first, count, w, h, t.orientation, bytes, t.out);
  }
  jpeg_finish_decompress(cinfo);
  return JpegResult::kOk;
}

bool IsGrey(const Bitmap& b) {
  if (b.Format() != PixelFormat::kIndexed8) return false;
  for (TColor c : b.Palette())
    if (RedOf(c) != GreenOf(c) || GreenOf(c) != BlueOf(c)) return false;
  return true;
}

// Reads EXIF's numbers in the byte order its TIFF header names.
}  // namespace

void CheckJpegFileSize(const std::uint8_t* head, size_t head_size, std::uint64_t file_size) {
  if (head_size < 2 || head[0] != 0xFF || head[1] != 0xD8) ThrowInvalidJpeg();
  // The segments up to the frame header, as far as the head holds them.
  size_t pos = 2;
  while (pos + 4 <= head_size && head[pos] == 0xFF) {
    const unsigned marker = head[pos + 1];
    const size_t length = (size_t{head[pos + 2]} << 8) | head[pos + 3];
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame && pos + 10 <= head_size) {
      const std::uint64_t height = (std::uint64_t{head[pos + 5]} << 8) | head[pos + 6];
      const std::uint64_t width = (std::uint64_t{head[pos + 7]} << 8) | head[pos + 8];
      const std::uint64_t components = head[pos + 9];
      // Entropy-coded data at its worst is a few bytes a sample over all scans.
      const std::uint64_t samples = std::max<std::uint64_t>(width, 1) * std::max<std::uint64_t>(height, 1) * components;
      if (LargerThanHeadersAllow(file_size, 8 * samples + (std::uint64_t{64} << 20))) ThrowInvalidJpeg();
      return;
    }
    if (marker == 0xDA || marker == 0xD9) return;
    pos += 2 + length;
  }
}

namespace {

// Decodes the file; with a positive `longest_side`, at 1/2, 1/4 or 1/8 of each
// side, the smallest whose longer side is still that long (libjpeg's scaled
// decoding skips most of the work). `full_w` and `full_h` get the picture's
// own size, turned as its orientation asks.
Bitmap DecodeJpeg(const std::uint8_t* data, size_t size, std::uint64_t max_pixel_bytes, int longest_side, int* full_w,
                  int* full_h) {
  if (size == 0) ThrowInvalidJpeg();
  if (size < 2) ThrowStreamRead();
  if (data[0] != 0xFF || data[1] != 0xD8) ThrowInvalidJpeg();
  Decompressor d;
  d.cinfo.err = &d.errors.pub;
  UseOurErrors(d.errors);
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = CountScans;
  d.cinfo.progress = &progress;

  JpegHeader h;
  if (const JpegResult r = ReadJpegHeader(&d, data, size, &h); r != JpegResult::kOk) ThrowFor(r);
  // Read while libjpeg still holds the markers: decoding frees them.
  std::shared_ptr<const Metadata> metadata = ReadJpegMetadata(&d);
  *full_w = h.orientation >= 5 ? h.height : h.width;
  *full_h = h.orientation >= 5 ? h.width : h.height;
  if (longest_side > 0) {
    int reduce = 8;
    while (reduce > 1 && (std::max(h.width, h.height) + reduce - 1) / reduce < longest_side) reduce /= 2;
    d.cinfo.scale_num = 1;
    d.cinfo.scale_denom = static_cast<unsigned>(reduce);
    jpeg_calc_output_dimensions(&d.cinfo);
    h.width = static_cast<int>(d.cinfo.output_width);
    h.height = static_cast<int>(d.cinfo.output_height);
  }
  const std::uint64_t bytes_per_pixel = h.grey ? 1 : 3;
  const std::uint64_t pixel_bytes = static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(h.height) * bytes_per_pixel;
  // A file of several scans keeps every coefficient until the last: the cap
  // bounds them and the pixels together.
  CheckPictureSize(h.width, h.height, static_cast<int>(8 * bytes_per_pixel), max_pixel_bytes);
  if (pixel_bytes + (jpeg_has_multiple_scans(&d.cinfo) ? CoefficientBytes(d.cinfo) : 0) > max_pixel_bytes)
    base::ThrowOutOfMemory();
  const bool swap = h.orientation >= 5;
  const int out_w = swap ? h.height : h.width, out_h = swap ? h.width : h.height;
  Bitmap b = h.grey ? Bitmap::Indexed(out_w, out_h, 8, GreyPalette(8)) : Bitmap::Zeroed(out_w, out_h, PixelFormat::k24);
  std::vector<std::uint8_t> cmyk_row(h.cmyk ? 4 * static_cast<size_t>(h.width) : 0);
  std::vector<std::uint8_t> band(h.orientation != 1 ? kBandRows * bytes_per_pixel * static_cast<size_t>(h.width) : 0);
  const RowTarget target{&b, h.orientation, band.data(), h.cmyk ? cmyk_row.data() : nullptr, h.adobe};
  if (const JpegResult r = ReadJpegRows(&d, target); r != JpegResult::kOk) ThrowFor(r);
  b.NoteRawWrites();
  b.x_pixels_per_meter = swap ? h.y_pixels_per_meter : h.x_pixels_per_meter;
  b.y_pixels_per_meter = swap ? h.x_pixels_per_meter : h.y_pixels_per_meter;
  b.metadata = std::move(metadata);
  b.from_lossy_file = true;
  return b;
}

}  // namespace

Bitmap ReadJpeg(const std::uint8_t* data, size_t size, std::uint64_t max_pixel_bytes) {
  int w = 0, h = 0;
  return DecodeJpeg(data, size, max_pixel_bytes, 0, &w, &h);
}

JpegPreview ReadJpegPreview(const std::uint8_t* data, size_t size, int longest_side) {
  JpegPreview preview;
  preview.bitmap = DecodeJpeg(data, size, kMaxPixelBytes, longest_side, &preview.width, &preview.height);
  return preview;
}

namespace {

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

constexpr int kJpegQuality = 92;

// The segments a file's metadata goes in, made before libjpeg runs (its
// error exits jump past destructors). A segment holds at most 65533 bytes:
// an EXIF block or XMP packet larger than that is left out.
struct JpegSegments {
  std::vector<std::uint8_t> exif, xmp;
  const Metadata* metadata = nullptr;

  JpegSegments(const Bitmap& b, bool first_band) {
    if (!first_band || !b.metadata) return;
    metadata = b.metadata.get();
    constexpr size_t kMost = 65533;
    if (!metadata->exif.empty() && metadata->exif.size() + 6 <= kMost) {
      exif.assign(kExifId, kExifId + 6);
      const std::vector<std::uint8_t> tiff = ExifOfSize(metadata->exif, b.Width(), b.Height());
      exif.insert(exif.end(), tiff.begin(), tiff.end());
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

// Rows [first, first + cinfo's height) of `b`.
template <typename RowAt>
JpegResult WriteJpegRows(Compressor* c, const Bitmap& b, int first, int rows, bool grey, bool restarts,
                         const JpegSegments& segments, RowAt& row_at) {
  j_compress_ptr cinfo = &c->cinfo;
  if (setjmp(c->errors.jump)) return c->errors.result;
  cinfo->dest = &c->dest.pub;
  cinfo->image_width = static_cast<JDIMENSION>(b.Width());
  cinfo->image_height = static_cast<JDIMENSION>(rows);
  cinfo->input_components = grey ? 1 : 3;
  cinfo->in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, kJpegQuality, TRUE);
  if (restarts) cinfo->restart_in_rows = 1;
  if (b.x_pixels_per_meter > 0 && b.y_pixels_per_meter > 0) {
    cinfo->density_unit = 2;  // per centimetre
    cinfo->X_density = static_cast<UINT16>(std::min(65535, (b.x_pixels_per_meter + 50) / 100));
    cinfo->Y_density = static_cast<UINT16>(std::min(65535, (b.y_pixels_per_meter + 50) / 100));
  }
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
void WriteJpegFile(const Bitmap& b, int first, int rows, bool restarts, ByteSink& sink) {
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
  const JpegSegments segments(b, first == 0);
  switch (WriteJpegRows(&c, b, first, rows, grey, restarts, segments, row_source)) {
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

void WriteJpeg(const Bitmap& b, ByteSink& sink) {
  if (b.Width() == 0 || b.Height() == 0) return;
  if (b.Width() > JPEG_MAX_DIMENSION || b.Height() > JPEG_MAX_DIMENSION)
    throw EInvalidOperation(std::string(base::kJpegTooLarge));
  if (b.Height() <= kJpegBandRows) {
    WriteJpegFile(b, 0, b.Height(), false, sink);
    return;
  }
  const int bands = (b.Height() + kJpegBandRows - 1) / kJpegBandRows;
  base::WorkCrew crew(base::CrewFor(bands));
  base::BandsInOrder<VectorSink>(
      crew, bands,
      [&](int band, int, VectorSink& out) {
        out = VectorSink();
        const int first = band * kJpegBandRows;
        WriteJpegFile(b, first, std::min(kJpegBandRows, b.Height() - first), true, out);
      },
      [&](int band, VectorSink& out) {
        std::vector<std::uint8_t> file = out.Take();
        const ScanLayout layout = LayoutOf(file);
        if (band == 0) {
          file[layout.height_at] = static_cast<std::uint8_t>(b.Height() >> 8);
          file[layout.height_at + 1] = static_cast<std::uint8_t>(b.Height());
          sink.Write(file.data(), layout.data_at);
        } else {
          static const std::uint8_t kSeventhRestart[2] = {0xFF, 0xD7};
          sink.Write(kSeventhRestart, 2);
        }
        // The band's end-of-image marker goes; the last band's ends the file.
        const size_t data_size = file.size() - 2 - layout.data_at;
        sink.Write(file.data() + layout.data_at, band == bands - 1 ? data_size + 2 : data_size);
      });
}

std::vector<std::uint8_t> WriteJpeg(const Bitmap& b) {
  VectorSink sink;
  WriteJpeg(b, sink);
  return sink.Take();
}

}  // namespace imaging::codecs
