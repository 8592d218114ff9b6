#include "imaging/codecs/jpeg_codec.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/errors.h"
#include "base/memory.h"
#include "imaging/codecs/byte_reader.h"
#include "imaging/codecs/file_size_check.h"
#include "imaging/codecs/jpeg_library.h"
#include "imaging/codecs/orientation.h"
#include "imaging/codecs/probe.h"

namespace imaging::codecs {
namespace {

using namespace jpeg;

struct Decompressor {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors;
  bool created = false;
  // Refuses what cannot be a JPEG file before libjpeg sees it.
  Decompressor(const std::uint8_t* data, size_t size) {
    if (size == 0) ThrowInvalidJpeg();
    if (size < 2) ThrowStreamRead();
    if (data[0] != 0xFF || data[1] != 0xD8) ThrowInvalidJpeg();
    cinfo.err = &errors.pub;
    UseOurErrors(errors);
    jpeg_create_decompress(&cinfo);
    created = true;
  }
  ~Decompressor() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
};

struct JpegHeader {
  int width = 0;
  int height = 0;
  bool grey = false;
  bool cmyk = false;
  bool adobe = false;  // CMYK stored inverted, as Adobe's files do
  int orientation = 1;
  // All but the metadata, which is read apart; the resolution as stored.
  FileFacts facts;
};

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
  // Units 1 and 2; 0 gives only the pixels' proportions.
  if (cinfo->saw_JFIF_marker && (cinfo->density_unit == 1 || cinfo->density_unit == 2))
    h->facts.resolution = {static_cast<double>(cinfo->X_density), static_cast<double>(cinfo->Y_density),
                           cinfo->density_unit == 1 ? Resolution::Unit::kInch : Resolution::Unit::kCentimetre};
  h->facts.lossy = true;
  h->facts.jpeg_quality = QualityOf(*cinfo);
  h->facts.sampling = SamplingOf(*cinfo);
  h->facts.stored_orientation = h->orientation;
  return JpegResult::kOk;
}

// The ICC profile the APP2 segments hold, in `profile` (malloc'd, the
// caller's to free), or none.
JpegResult ReadIccProfile(Decompressor* d, JOCTET** profile, unsigned* size) {
  if (setjmp(d->errors.jump)) return d->errors.result;
  if (!jpeg_read_icc_profile(&d->cinfo, profile, size)) *profile = nullptr;
  return JpegResult::kOk;
}


// The file's EXIF (as stored: saving makes it upright), XMP,
// comment and colour profile; null when it has none. A damaged profile is
// left out, as viewers do.
std::shared_ptr<const Metadata> ReadJpegMetadata(Decompressor* d) {
  auto m = std::make_shared<Metadata>();
  for (jpeg_saved_marker_ptr marker = d->cinfo.marker_list; marker != nullptr; marker = marker->next) {
    const auto* data = reinterpret_cast<const char*>(marker->data);
    const size_t size = marker->data_length;
    if (marker->marker == JPEG_APP0 + 1 && m->exif.empty() && size > 6 && std::memcmp(data, kExifId, 6) == 0)
      m->exif.assign(marker->data + 6, marker->data + size);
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

// Rows [first, first + count), `stride` apart.
JpegResult ReadJpegRows(Decompressor* d, std::uint8_t* rows, size_t stride, int count, std::uint8_t* cmyk_row,
                        bool inverted) {
  j_decompress_ptr cinfo = &d->cinfo;
  if (setjmp(d->errors.jump)) return d->errors.result;
  const int w = static_cast<int>(cinfo->output_width);
  for (int i = 0; i < count; ++i) {
    std::uint8_t* dest = rows + static_cast<size_t>(i) * stride;
    JSAMPROW row = cmyk_row != nullptr ? cmyk_row : dest;
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return JpegResult::kTruncated;
    if (cmyk_row != nullptr) CmykRowToBgr(cmyk_row, dest, w, inverted);
  }
  return JpegResult::kOk;
}

JpegResult StartJpegRows(Decompressor* d) {
  if (setjmp(d->errors.jump)) return d->errors.result;
  jpeg_start_decompress(&d->cinfo);
  return JpegResult::kOk;
}

JpegResult FinishJpegRows(Decompressor* d) {
  if (setjmp(d->errors.jump)) return d->errors.result;
  jpeg_finish_decompress(&d->cinfo);
  return JpegResult::kOk;
}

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

struct JpegRowReader::State {
  State(const std::uint8_t* data, size_t size) : d(data, size) {}
  Decompressor d;
  jpeg_progress_mgr progress{};
  JpegHeader h;
  std::vector<std::uint8_t> cmyk_row;
};

JpegRowReader::JpegRowReader(const std::uint8_t* data, size_t size) : state_(std::make_unique<State>(data, size)) {
  State& s = *state_;
  s.progress.progress_monitor = CountScans;
  s.d.cinfo.progress = &s.progress;
  if (const JpegResult r = ReadJpegHeader(&s.d, data, size, &s.h); r != JpegResult::kOk) ThrowFor(r);
  // Read while libjpeg still holds the markers: decoding frees them.
  s.h.facts.metadata = ReadJpegMetadata(&s.d);
}

JpegRowReader::~JpegRowReader() = default;

int JpegRowReader::Width() const { return state_->h.width; }
int JpegRowReader::Height() const { return state_->h.height; }
bool JpegRowReader::Grey() const { return state_->h.grey; }
int JpegRowReader::Orientation() const { return state_->h.orientation; }
const FileFacts& JpegRowReader::Facts() const { return state_->h.facts; }

JpegHeaderFacts JpegRowReader::Header() const {
  const State& s = *state_;
  JpegHeaderFacts out;
  out.width = static_cast<int>(s.d.cinfo.image_width);
  out.height = static_cast<int>(s.d.cinfo.image_height);
  out.components = s.d.cinfo.num_components;
  out.progressive = s.d.cinfo.progressive_mode != 0;
  out.arithmetic = s.d.cinfo.arith_code != 0;
  out.coefficient_bytes = CoefficientBytes(s.d.cinfo);
  out.grey = s.h.grey;
  out.facts = s.h.facts;
  return out;
}

void JpegRowReader::Start(std::uint64_t max_pixel_bytes, int reduce) {
  State& s = *state_;
  if (reduce > 1) {
    s.d.cinfo.scale_num = 1;
    s.d.cinfo.scale_denom = static_cast<unsigned>(reduce);
    jpeg_calc_output_dimensions(&s.d.cinfo);
    s.h.width = static_cast<int>(s.d.cinfo.output_width);
    s.h.height = static_cast<int>(s.d.cinfo.output_height);
  }
  const std::uint64_t bytes_per_pixel = s.h.grey ? 1 : 3;
  const std::uint64_t pixel_bytes =
      static_cast<std::uint64_t>(s.h.width) * static_cast<std::uint64_t>(s.h.height) * bytes_per_pixel;
  // A file of several scans keeps every coefficient until the last: the cap
  // bounds them and the pixels together.
  CheckPictureSize(s.h.width, s.h.height, static_cast<int>(8 * bytes_per_pixel), max_pixel_bytes);
  if (pixel_bytes + (jpeg_has_multiple_scans(&s.d.cinfo) ? CoefficientBytes(s.d.cinfo) : 0) > max_pixel_bytes)
    base::ThrowOutOfMemory();
  if (s.h.cmyk) s.cmyk_row.resize(4 * static_cast<size_t>(s.h.width));
  if (const JpegResult r = StartJpegRows(&s.d); r != JpegResult::kOk) ThrowFor(r);
}

bool JpegRowReader::WholeFileRead() const { return jpeg_input_complete(&state_->d.cinfo) != 0; }

void JpegRowReader::Read(std::uint8_t* rows, size_t stride, int count) {
  State& s = *state_;
  const JpegResult r = ReadJpegRows(&s.d, rows, stride, count, s.h.cmyk ? s.cmyk_row.data() : nullptr, s.h.adobe);
  if (r != JpegResult::kOk) ThrowFor(r);
}

void JpegRowReader::Finish() {
  if (const JpegResult r = FinishJpegRows(&state_->d); r != JpegResult::kOk) ThrowFor(r);
}

namespace {

// Upright pictures are decoded straight into the bitmap, turned ones a band
// at a time, so a turn costs no second picture.
constexpr int kBandRows = 256;

// Decodes the file; with a positive `longest_side`, at 1/2, 1/4 or 1/8 of each
// side, the smallest whose longer side is still that long (libjpeg's scaled
// decoding skips most of the work). `full_w` and `full_h` get the picture's
// own size, turned as its orientation asks.
Bitmap DecodeJpeg(const std::uint8_t* data, size_t size, std::uint64_t max_pixel_bytes, int longest_side, int* full_w,
                  int* full_h) {
  JpegRowReader reader(data, size);
  const int orientation = reader.Orientation();
  const bool swap = orientation >= 5;
  *full_w = swap ? reader.Height() : reader.Width();
  *full_h = swap ? reader.Width() : reader.Height();
  int reduce = 1;
  if (longest_side > 0) {
    reduce = 8;
    while (reduce > 1 && (std::max(reader.Width(), reader.Height()) + reduce - 1) / reduce < longest_side) reduce /= 2;
  }
  reader.Start(max_pixel_bytes, reduce);
  const int w = reader.Width(), h = reader.Height();
  const size_t bytes = reader.Grey() ? 1 : 3;
  Bitmap b = reader.Grey() ? Bitmap::Indexed(swap ? h : w, swap ? w : h, 8, GreyPalette(8))
                           : Bitmap::Zeroed(swap ? h : w, swap ? w : h, PixelFormat::k24);
  if (orientation == 1) {
    for (int y = 0; y < h; ++y) reader.Read(b.RowData(y), b.Stride(), 1);
  } else {
    const size_t band_stride = bytes * static_cast<size_t>(w);
    std::vector<std::uint8_t> band(kBandRows * band_stride);
    for (int first = 0; first < h; first += kBandRows) {
      const int count = std::min(kBandRows, h - first);
      reader.Read(band.data(), band_stride, count);
      PlaceRows(band.data(), band_stride, first, count, w, h, orientation, bytes, &b);
    }
  }
  reader.Finish();
  b.NoteRawWrites();
  b.facts = reader.Facts();
  if (swap) b.facts.resolution = reader.Facts().resolution.Swapped();
  return b;
}

}  // namespace

Bitmap ReadJpeg(const std::uint8_t* data, size_t size, std::uint64_t max_pixel_bytes) {
  int w = 0, h = 0;
  return DecodeJpeg(data, size, max_pixel_bytes, 0, &w, &h);
}

JpegHeaderFacts ReadJpegHeaderFacts(const std::uint8_t* data, size_t size) { return JpegRowReader(data, size).Header(); }

Probe ProbeJpeg(const std::uint8_t* data, size_t size) {
  const JpegHeaderFacts header = ReadJpegHeaderFacts(data, size);
  Probe probe;
  const bool side = header.facts.stored_orientation >= 5;
  probe.width = side ? header.height : header.width;
  probe.height = side ? header.width : header.height;
  probe.channels = header.components;
  probe.compression = header.arithmetic ? "arithmetic" : header.progressive ? "progressive" : "baseline";
  if (header.facts.jpeg_quality > 0) probe.compression += ", quality " + std::to_string(header.facts.jpeg_quality);
  const ChromaSampling s = header.facts.sampling;
  if (s.Known()) probe.compression += s.h == 1 && s.v == 1 ? ", 4:4:4" : s.v == 1 ? ", 4:2:2" : s.h == 1 ? ", 4:4:0" : ", 4:2:0";
  probe.facts = header.facts;
  // As shown, like the size.
  if (side) probe.facts.resolution = probe.facts.resolution.Swapped();
  return probe;
}

JpegPreview ReadJpegPreview(const std::uint8_t* data, size_t size, int longest_side) {
  JpegPreview preview;
  preview.bitmap = DecodeJpeg(data, size, kMaxPixelBytes, longest_side, &preview.width, &preview.height);
  return preview;
}

}  // namespace imaging::codecs
