#include "imaging/codecs/tiff_codec.h"

#include <libdeflate.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/bands_in_order.h"
#include "base/messages.h"
#include "base/work_crew.h"
#include "imaging/codecs/exif.h"
#include "imaging/codecs/orientation.h"

namespace imaging::codecs {
namespace {

[[noreturn]] void ThrowInvalid() { throw EInvalidGraphic(std::string(base::kTiffImageNotValid)); }

// A file in memory, read or grown by libtiff through its client calls.
struct MemoryFile {
  const std::uint8_t* data = nullptr;  // reading
  std::vector<std::uint8_t>* out = nullptr;  // writing
  std::uint64_t size = 0;
  std::uint64_t pos = 0;
};

tmsize_t Read(thandle_t h, void* buffer, tmsize_t count) {
  auto* f = static_cast<MemoryFile*>(h);
  if (f->data == nullptr || count < 0 || f->pos >= f->size) return 0;
  const auto n = static_cast<tmsize_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count), f->size - f->pos));
  std::memcpy(buffer, f->data + f->pos, static_cast<size_t>(n));
  f->pos += static_cast<std::uint64_t>(n);
  return n;
}

tmsize_t Write(thandle_t h, void* buffer, tmsize_t count) {
  auto* f = static_cast<MemoryFile*>(h);
  if (f->out == nullptr || count < 0) return -1;
  const std::uint64_t end = f->pos + static_cast<std::uint64_t>(count);
  try {
    if (end > f->out->size()) f->out->resize(static_cast<size_t>(end));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  std::memcpy(f->out->data() + f->pos, buffer, static_cast<size_t>(count));
  f->pos = end;
  f->size = std::max(f->size, end);
  return count;
}

toff_t Seek(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  const std::uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
  f->pos = base + offset;
  return f->pos;
}

int Close(thandle_t) { return 0; }
toff_t Size(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }
int Map(thandle_t, void**, toff_t*) { return 0; }
void Unmap(thandle_t, void*, toff_t) {}
// libtiff would print its messages; the file's error is reported instead.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffClose {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

std::unique_ptr<TIFF, TiffClose> Open(MemoryFile* file, const char* mode) {
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) base::ThrowOutOfMemory();
  // No single allocation of libtiff's past what a picture within the cap needs.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(256) << 20);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Quiet, nullptr);
  return std::unique_ptr<TIFF, TiffClose>(
      TIFFClientOpenExt("memory", mode, file, Read, Write, Seek, Close, Size, Map, Unmap, options.get()));
}

std::shared_ptr<const Metadata> ReadMetadata(TIFF* tif, const std::uint8_t* file, size_t size) {
  auto m = std::make_shared<Metadata>();
  m->exif = ExifOfTiffFile(file, size);
  std::uint32_t count = 0;
  void* data = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &data) == 1 && data != nullptr)
    m->icc.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + count);
  if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &count, &data) == 1 && data != nullptr)
    m->xmp.assign(static_cast<const char*>(data), count);
  if (m->Empty()) return nullptr;
  return m;
}

// The file's resolution in its own unit, inches or centimetres.
Resolution ResolutionOf(TIFF* tif) {
  float x = 0, y = 0;
  std::uint16_t unit = RESUNIT_INCH;
  const auto usable = [](float v) { return v > 0 && v <= 1e6f; };
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) != 1 || TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) != 1 ||
      !usable(x) || !usable(y))
    return {};
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (unit != RESUNIT_INCH && unit != RESUNIT_CENTIMETER) return {};
  return {x, y, unit == RESUNIT_INCH ? Resolution::Unit::kInch : Resolution::Unit::kCentimetre};
}

// One of libtiff's A, B, G, R words as the bitmap's bytes.
inline void TakePixel(std::uint32_t p, bool alpha, std::uint8_t* out) {
  const unsigned r = TIFFGetR(p), g = TIFFGetG(p), bl = TIFFGetB(p), a = TIFFGetA(p);
  if (alpha) {
    // libtiff hands colours over premultiplied by their alpha.
    const auto straight = [a](unsigned v) { return a == 0 ? 0u : std::min(255u, (v * 255 + a / 2) / a); };
    out[0] = static_cast<std::uint8_t>(straight(bl));
    out[1] = static_cast<std::uint8_t>(straight(g));
    out[2] = static_cast<std::uint8_t>(straight(r));
    out[3] = static_cast<std::uint8_t>(a);
  } else {
    out[0] = static_cast<std::uint8_t>(bl);
    out[1] = static_cast<std::uint8_t>(g);
    out[2] = static_cast<std::uint8_t>(r);
  }
}

// Where the rows of a picture stored `width` x `height` in TIFF (and EXIF)
// orientation `orientation` land in the upright bitmap: stored row y is
// destination row y or h - 1 - y, or for a turned one destination column y or
// h - 1 - y.
class Placement {
 public:
  Placement(Bitmap& out, int orientation, int width, int height, bool alpha)
      : out_(out), axes_(AxesOf(orientation)), width_(width), height_(height), alpha_(alpha) {}

  // Stored rows [first, first + count), `width_` words each.
  void Rows(const std::uint32_t* words, int first, int count) const {
    const size_t bytes = alpha_ ? 4 : 3;
    const std::ptrdiff_t row_step = out_.Height() > 1 ? out_.RowData(1) - out_.RowData(0) : 0;
    for (int i = 0; i < count; ++i) {
      const int y = first + i;
      const int ty = axes_.mirror_y ? height_ - 1 - y : y;
      const int x0 = axes_.mirror_x ? width_ - 1 : 0;
      // The destination of stored pixel (0, y), and the step to the next one.
      std::uint8_t* dest = !axes_.swap ? out_.RowData(ty) + bytes * static_cast<size_t>(x0)
                                       : out_.RowData(x0) + bytes * static_cast<size_t>(ty);
      const std::ptrdiff_t along = !axes_.swap ? static_cast<std::ptrdiff_t>(bytes) : row_step;
      const std::ptrdiff_t step = axes_.mirror_x ? -along : along;
      const std::uint32_t* in = words + static_cast<size_t>(i) * static_cast<size_t>(width_);
      for (int x = 0; x < width_; ++x, dest += step) TakePixel(in[x], alpha_, dest);
    }
  }

 private:
  Bitmap& out_;
  const OrientationAxes axes_;
  int width_, height_;
  bool alpha_;
};

// A band of rows' words, within the cap on libtiff's single allocations.
std::vector<std::uint32_t> BandWords(std::uint32_t width, std::uint32_t rows) {
  std::vector<std::uint32_t> words;
  try {
    words.resize(static_cast<size_t>(width) * rows);
  } catch (const std::bad_alloc&) {
    base::ThrowOutOfMemory();
  }
  return words;
}

// A band's words at most, as a part of the pixel cap (64 MB of its 1 GiB):
// larger strips are read a scanline at a time.
constexpr std::uint64_t kBandPartOfCap = 16;

// Reads through libtiff's RGBA reader in bands that start and end where
// strips or tiles do, so that each is decoded once, in order. The stored
// order is kept (no flips): the placement turns it.
void ReadInBands(TIFFRGBAImage& image, std::uint32_t band, const Placement& place) {
  const std::uint32_t w = image.width, h = image.height;
  std::vector<std::uint32_t> words = BandWords(w, std::min(band, h));
  for (std::uint32_t first = 0; first < h; first += band) {
    const std::uint32_t rows = std::min(band, h - first);
    image.row_offset = static_cast<int>(first);
    image.col_offset = 0;
    if (!TIFFRGBAImageGet(&image, words.data(), w, rows)) ThrowInvalid();
    place.Rows(words.data(), static_cast<int>(first), static_cast<int>(rows));
  }
}

// A large strip decoded a scanline at a time, each row turned into words by
// the RGBA reader's own converter: one pass over the strip, and no buffer of
// a whole strip.
void ReadByScanline(TIFF* tif, TIFFRGBAImage& image, const Placement& place) {
  const std::uint32_t w = image.width, h = image.height;
  const tmsize_t scanline = TIFFScanlineSize(tif);
  if (scanline <= 0) ThrowInvalid();
  std::vector<std::uint8_t> samples(static_cast<size_t>(scanline));
  constexpr std::uint32_t kRows = 64;
  std::vector<std::uint32_t> words = BandWords(w, std::min(kRows, h));
  for (std::uint32_t first = 0; first < h; first += kRows) {
    const std::uint32_t rows = std::min(kRows, h - first);
    for (std::uint32_t i = 0; i < rows; ++i) {
      if (TIFFReadScanline(tif, samples.data(), first + i, 0) < 0) ThrowInvalid();
      image.put.contig(&image, words.data() + static_cast<size_t>(i) * w, 0, first + i, w, 1, 0, 0, samples.data());
    }
    place.Rows(words.data(), static_cast<int>(first), static_cast<int>(rows));
  }
}

// Strips of about this many bytes: each deflates on its own, on any core.
constexpr size_t kStripBytes = size_t{1} << 18;

std::uint32_t StripRows(const Bitmap& b, int channels) {
  const size_t row = static_cast<size_t>(channels) * static_cast<size_t>(b.Width());
  return static_cast<std::uint32_t>(std::clamp<size_t>(kStripBytes / row, 1, static_cast<size_t>(b.Height())));
}

// One strip's rows as R, G, B (and A) bytes, each row but its first pixel
// stored as the difference from the pixel before (the horizontal predictor).
void FillStrip(const Bitmap& b, int channels, int first, int end, std::vector<std::uint8_t>& out) {
  const size_t row_bytes = static_cast<size_t>(channels) * static_cast<size_t>(b.Width());
  out.resize(row_bytes * static_cast<size_t>(end - first));
  std::uint8_t* p = out.data();
  for (int y = first; y < end; ++y) {
    std::uint8_t* row = p;
    if (b.Format() == PixelFormat::k24) {
      const std::uint8_t* in = b.RowData(y);
      for (int x = 0; x < b.Width(); ++x, in += 3, p += 3) {
        p[0] = in[2];
        p[1] = in[1];
        p[2] = in[0];
      }
    } else {
      for (int x = 0; x < b.Width(); ++x) {
        const TColor c = b.GetPixel(x, y);
        *p++ = static_cast<std::uint8_t>(RedOf(c));
        *p++ = static_cast<std::uint8_t>(GreenOf(c));
        *p++ = static_cast<std::uint8_t>(BlueOf(c));
        if (channels == 4) *p++ = static_cast<std::uint8_t>(b.AlphaAt(x, y));
      }
    }
    for (size_t i = row_bytes; i-- > static_cast<size_t>(channels);)
      row[i] = static_cast<std::uint8_t>(row[i] - row[i - static_cast<size_t>(channels)]);
  }
}

// A strip's rows, compressed as a zlib stream by libdeflate at level 6, as
// libtiff itself compresses: the same file size, each strip on any core.
struct Strip {
  std::vector<std::uint8_t> rows, deflated;
  size_t deflated_size = 0;
};

using Compressor = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>;

void DeflateStrip(libdeflate_compressor* compressor, Strip& strip) {
  const size_t bound = libdeflate_zlib_compress_bound(compressor, strip.rows.size());
  if (strip.deflated.size() < bound) strip.deflated.resize(bound);
  strip.deflated_size = libdeflate_zlib_compress(compressor, strip.rows.data(), strip.rows.size(),
                                                 strip.deflated.data(), strip.deflated.size());
  if (strip.deflated_size == 0) base::ThrowWriteFailed();
}

// The strips made on every core, a compressor a core, and written in order.
void WriteStrips(const Bitmap& b, int channels, std::uint32_t strip_rows, TIFF* tif) {
  const int rows = static_cast<int>(strip_rows);
  const int strips = (b.Height() + rows - 1) / rows;
  base::WorkCrew crew(base::CrewForPixels(strips, static_cast<std::int64_t>(b.Width()) * b.Height()));
  std::vector<Compressor> compressors;
  for (int m = 0; m < crew.Members(); ++m) {
    compressors.emplace_back(libdeflate_alloc_compressor(6), libdeflate_free_compressor);
    if (!compressors.back()) base::ThrowOutOfMemory();
  }
  base::BandsInOrder<Strip>(
      crew, strips,
      [&](int strip, int member, Strip& out) {
        FillStrip(b, channels, strip * rows, std::min(b.Height(), (strip + 1) * rows), out.rows);
        DeflateStrip(compressors[static_cast<size_t>(member)].get(), out);
      },
      [&](int strip, Strip& out) {
        if (TIFFWriteRawStrip(tif, static_cast<std::uint32_t>(strip), out.deflated.data(),
                              static_cast<tmsize_t>(out.deflated_size)) < 0)
          base::ThrowWriteFailed();
      });
}

// Every row, in bands of whole strips or rows of tiles of at least 64 rows;
// a strip too large for a band a scanline at a time.
void ReadRows(TIFF* tif, TIFFRGBAImage& image, const Placement& place, std::uint64_t max_pixel_bytes) {
  const std::uint32_t w = image.width, h = image.height;
  std::uint32_t unit = h;
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
  }
  unit = std::clamp<std::uint32_t>(unit, 1, h);
  const std::uint32_t band = std::min(h, (64 + unit - 1) / unit * unit);
  // Scanlines serve where each row stands alone in the strip: one plane of
  // samples, not subsampled chroma (which comes in blocks of rows).
  const bool by_scanline = !TIFFIsTiled(tif) && image.isContig && image.photometric != PHOTOMETRIC_YCBCR &&
                           std::uint64_t{w} * band * 4 > max_pixel_bytes / kBandPartOfCap;
  if (by_scanline) {
    ReadByScanline(tif, image, place);
  } else {
    ReadInBands(image, band, place);
  }
}

// Uncompressed samples take their whole size in the file: a file too short
// for them is refused before a picture is made for them.
bool HoldsItsSamples(TIFF* tif, std::uint32_t height, size_t file_size) {
  std::uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG, samples = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (compression != COMPRESSION_NONE) return true;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const std::uint64_t planes = planar == PLANARCONFIG_SEPARATE ? std::max<std::uint16_t>(samples, 1) : 1;
  const std::uint64_t rows = std::uint64_t{height} * planes;
  // scanline x rows <= file size, without the product.
  return TIFFScanlineSize64(tif) <= file_size / rows;
}

}  // namespace

namespace {

std::string CompressionName(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: return "uncompressed";
    case COMPRESSION_LZW: return "LZW";
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return "deflate";
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG: return "JPEG";
    case COMPRESSION_PACKBITS: return "PackBits";
    case COMPRESSION_CCITTFAX3: return "CCITT G3";
    case COMPRESSION_CCITTFAX4: return "CCITT G4";
    case COMPRESSION_ZSTD: return "Zstandard";
    case COMPRESSION_LZMA: return "LZMA";
    case COMPRESSION_WEBP: return "WebP";
    default: return "compression " + std::to_string(compression);
  }
}

}  // namespace

Probe ProbeTiff(const std::uint8_t* data, size_t size) {
  if (size == 0) ThrowInvalid();
  MemoryFile file{data, nullptr, size, 0};
  const auto tif = Open(&file, "rm");
  if (!tif) ThrowInvalid();
  std::uint32_t w = 0, h = 0;
  if (TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) != 1 || TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h) != 1 ||
      w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
    ThrowInvalid();
  std::uint16_t samples = 1, bits = 1, compression = COMPRESSION_NONE, orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
  Probe probe;
  const bool side = AxesOf(orientation).swap;
  probe.width = static_cast<int>(side ? h : w);
  probe.height = static_cast<int>(side ? w : h);
  probe.channels = samples;
  probe.bits = bits;
  probe.compression = CompressionName(compression);
  probe.frames = TIFFNumberOfDirectories(tif.get());
  probe.pages = true;
  probe.facts.resolution = ResolutionOf(tif.get());
  if (side) probe.facts.resolution = probe.facts.resolution.Swapped();
  probe.facts.metadata = ReadMetadata(tif.get(), data, size);
  probe.facts.stored_orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
  return probe;
}

Bitmap ReadTiff(const std::uint8_t* data, size_t size, std::uint64_t max_pixel_bytes) {
  if (size == 0) ThrowInvalid();
  MemoryFile file{data, nullptr, size, 0};
  const auto tif = Open(&file, "rm");
  if (!tif) ThrowInvalid();
  std::uint32_t w = 0, h = 0;
  std::uint16_t extra_count = 0;
  std::uint16_t* extra = nullptr;
  if (TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) != 1 || TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h) != 1 ||
      w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
    ThrowInvalid();
  CheckPictureSize(w, h, 32, max_pixel_bytes);
  char why[1024] = {};
  if (!TIFFRGBAImageOK(tif.get(), why)) ThrowInvalid();
  if (!HoldsItsSamples(tif.get(), h, size)) ThrowInvalid();
  const bool alpha = TIFFGetField(tif.get(), TIFFTAG_EXTRASAMPLES, &extra_count, &extra) == 1 && extra_count > 0;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
  const bool swap = AxesOf(orientation).swap;
  const int width = static_cast<int>(swap ? h : w), height = static_cast<int>(swap ? w : h);
  Bitmap b = alpha ? Bitmap::Masked(width, height, 32, kMasksBgra)
                   : Bitmap::Zeroed(width, height);
  TIFFRGBAImage image;
  if (!TIFFRGBAImageBegin(&image, tif.get(), 0, why)) ThrowInvalid();
  const std::unique_ptr<TIFFRGBAImage, void (*)(TIFFRGBAImage*)> ended(&image, TIFFRGBAImageEnd);
  // Rows as stored; the placement turns them.
  image.req_orientation = image.orientation;
  const Placement place(b, orientation, static_cast<int>(w), static_cast<int>(h), alpha);
  ReadRows(tif.get(), image, place, max_pixel_bytes);
  b.NoteRawWrites();
  const Resolution resolution = ResolutionOf(tif.get());
  b.facts.resolution = swap ? resolution.Swapped() : resolution;
  b.facts.metadata = ReadMetadata(tif.get(), data, size);
  b.facts.stored_orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
  b.file_pages = TIFFNumberOfDirectories(tif.get());
  return b;
}

void WriteTiff(const Bitmap& b, const Encoding& encoding, ByteSink& sink) {
  if (b.Width() == 0 || b.Height() == 0) return;
  std::vector<std::uint8_t> bytes;
  // Room for the uncompressed picture, which deflate does not pass: the file
  // then grows in place, never copied into a larger buffer. Untouched, the
  // room costs no memory.
  try {
    bytes.reserve(4 * static_cast<size_t>(b.Width()) * static_cast<size_t>(b.Height()) + (size_t{1} << 20) +
                  (encoding.metadata ? encoding.metadata->icc.size() + encoding.metadata->xmp.size() : 0));
  } catch (const std::bad_alloc&) {
  }
  MemoryFile file{nullptr, &bytes, 0, 0};
  const Metadata* m = encoding.metadata.get();
  static const std::vector<std::uint8_t> kNone;
  const std::vector<std::uint8_t>& exif = m == nullptr ? kNone : m->exif;
  {
    // In the EXIF block's byte order, so its values are copied as they are.
    const auto tif = Open(&file, exif.size() >= 2 && exif[0] == 'M' ? "wb" : "wl");
    if (!tif) base::ThrowOutOfMemory();
    const bool alpha = b.HasAlpha();
    const std::uint16_t channels = alpha ? 4 : 3;
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(b.Width()));
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(b.Height()));
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif.get(), TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    const std::uint32_t strip_rows = StripRows(b, channels);
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, strip_rows);
    if (alpha) {
      const std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(tif.get(), TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    // libtiff stores the value as a rational: 300 stays 300/1.
    if (const Resolution r = encoding.resolution.InInchesOrCentimetres(); r.Known()) {
      TIFFSetField(tif.get(), TIFFTAG_RESOLUTIONUNIT, r.unit == Resolution::Unit::kInch ? RESUNIT_INCH : RESUNIT_CENTIMETER);
      TIFFSetField(tif.get(), TIFFTAG_XRESOLUTION, static_cast<float>(r.x));
      TIFFSetField(tif.get(), TIFFTAG_YRESOLUTION, static_cast<float>(r.y));
    }
    if (m != nullptr) {
      if (!m->icc.empty()) TIFFSetField(tif.get(), TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(m->icc.size()), m->icc.data());
      if (!m->xmp.empty()) TIFFSetField(tif.get(), TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(m->xmp.size()), m->xmp.data());
    }
    WriteStrips(b, channels, strip_rows, tif.get());
    if (!TIFFWriteDirectory(tif.get())) base::ThrowWriteFailed();
  }
  bytes.resize(static_cast<size_t>(file.size));
  if (!exif.empty()) AddExifToTiff(bytes, exif);
  sink.Write(bytes.data(), bytes.size());
}

}  // namespace imaging::codecs
