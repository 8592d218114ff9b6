#include "imaging/codecs/png_codec.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "base/errors.h"
#include "base/messages.h"
#include "imaging/codecs/byte_reader.h"
#include "imaging/codecs/exif.h"
#include "imaging/codecs/orientation.h"
#include "imaging/codecs/probe.h"
#include "imaging/codecs/file_size_check.h"
#include "imaging/codecs/png_image_data.h"

namespace imaging::codecs {
namespace {

struct MemorySource {
  const std::uint8_t* data;
  size_t size;
  size_t pos;
  bool ran_out;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* src = static_cast<MemorySource*>(png_get_io_ptr(png));
  if (length > src->size - src->pos) {
    src->ran_out = true;
    png_error(png, "unexpected end of data");
  }
  std::memcpy(out, src->data + src->pos, length);
  src->pos += length;
}

void IgnoreWarning(png_structp, png_const_charp) {}

// libpng would print the message; the caller reports the failure itself.
[[noreturn]] void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

enum class PngResult { kOk, kTruncated, kInvalid, kTooLarge };

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

bool IsPng(const std::uint8_t* data, size_t size) {
  return size >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

namespace {

[[noreturn]] void ThrowInvalidPng() { throw EInvalidGraphic(std::string(base::kPngImageNotValid)); }

// How the file's rows land in the bitmap.
enum class PngLayout {
  kIndexed,        // palette or grey at 1, 4 or 8 bits: the rows as stored
  kIndexedFrom2,   // 2 bits: stored rows, widened to 4 bits in place
  kGrey16,         // 16-bit grey, rounded to 8-bit indices
  kRgb,            // truecolour without alpha, as B, G, R
  kArgb,           // anything with alpha, as B, G, R, A
  kIconArgb,       // an icon's entry: as kArgb, 16-bit samples truncated as icons always were
};

// IHDR and what else decides the layout.
struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int color_type = 0;
  int interlace = 0;
  bool has_trns = false;
  std::vector<TColor> palette;  // PLTE
  std::int32_t x_pixels_per_meter = 0;  // pHYs in metres
  std::int32_t y_pixels_per_meter = 0;
  std::vector<std::uint8_t> exif;  // eXIf
  std::vector<std::uint8_t> icc;   // iCCP, inflated
};

// The chunks before the image data, which libpng reads whole (and may
// allocate for) before the rows, must lie wholly inside the file: a claimed
// length past its end is a cut file, said before any of it is read.
void CheckChunksBeforeImageData(const MemorySource& src) {
  size_t pos = 8;
  while (src.size - pos >= 8) {
    const std::uint32_t length = __builtin_bswap32(LoadLE32(src.data + pos));
    const char* type = reinterpret_cast<const char*>(src.data + pos + 4);
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return;
    if (length > src.size - pos - 8 || src.size - pos - 8 - length < 4) ThrowStreamRead();
    pos += 12 + static_cast<size_t>(length);
  }
}

constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";

// The XMP packet of an uncompressed iTXt chunk before the image data (libpng
// is told to skip text chunks unread), or empty.
std::string XmpBeforeImageData(const MemorySource& src) {
  size_t pos = 8;
  while (src.size - pos >= 12) {
    const std::uint32_t length = __builtin_bswap32(LoadLE32(src.data + pos));
    if (length > src.size - pos - 12) return {};
    const char* type = reinterpret_cast<const char*>(src.data + pos + 4);
    const char* data = type + 4;
    if (std::memcmp(type, "IDAT", 4) == 0) return {};
    // Keyword, 0, compression flag 0, method, language, 0, translated keyword, 0, text.
    if (std::memcmp(type, "iTXt", 4) == 0 && length > sizeof kXmpKeyword + 1 &&
        std::memcmp(data, kXmpKeyword, sizeof kXmpKeyword) == 0 && data[sizeof kXmpKeyword] == 0) {
      const char* end = data + length;
      const char* language = data + sizeof kXmpKeyword + 2;
      const char* translated = std::find(language, end, '\0');
      const char* text = translated == end ? end : std::find(translated + 1, end, '\0');
      if (text != end) return std::string(text + 1, end);
    }
    pos += 12 + static_cast<size_t>(length);
  }
  return {};
}

// libpng's reader over `src`, freed on every way out.
struct PngReadHandle {
  explicit PngReadHandle(MemorySource* src) {
    CheckChunksBeforeImageData(*src);
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, IgnoreWarning);
    if (png != nullptr) info = png_create_info_struct(png);
    if (info == nullptr) base::ThrowOutOfMemory();
    png_set_read_fn(png, src, ReadFromMemory);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    // Chunks the program never uses are skipped unread: a file of many huge
    // compressed texts or calibrations costs nothing; the rest are bounded
    // in count and size.
    static const png_byte kUnused[] = "tEXt\0zTXt\0iTXt\0sCAL\0pCAL\0sPLT\0hIST\0tIME\0bKGD\0sBIT\0oFFs\0sTER";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kUnused, 12);
#ifdef POVOROT_FUZZING
    // The fuzzer's mutations rarely keep a CRC right: let it reach the rows.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
    png_set_chunk_cache_max(png, 100);
    png_set_chunk_malloc_max(png, 16u << 20);
  }
  ~PngReadHandle() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
  PngReadHandle(const PngReadHandle&) = delete;
  PngReadHandle& operator=(const PngReadHandle&) = delete;

  png_structp png = nullptr;
  png_infop info = nullptr;
};

PngResult Failed(const MemorySource& src) { return src.ran_out ? PngResult::kTruncated : PngResult::kInvalid; }

// The setjmp frames below hold no object with a destructor, so libpng's longjmp
// out of them is safe; everything owned lives in the caller's frame.
PngResult ReadPngHeader(png_structp png, png_infop info, MemorySource* src, PngHeader* h) {
  if (setjmp(png_jmpbuf(png))) return Failed(*src);
  png_read_info(png, info);
  h->width = png_get_image_width(png, info);
  h->height = png_get_image_height(png, info);
  h->bit_depth = png_get_bit_depth(png, info);
  h->color_type = png_get_color_type(png, info);
  h->interlace = png_get_interlace_type(png, info);
  h->has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_colorp plte = nullptr;
  int entries = 0;
  if (png_get_PLTE(png, info, &plte, &entries) != 0) {
    h->palette.resize(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i) h->palette[static_cast<size_t>(i)] = MakeColor(plte[i].red, plte[i].green, plte[i].blue);
  }
  png_bytep exif = nullptr;
  png_uint_32 exif_size = 0;
  if (png_get_eXIf_1(png, info, &exif_size, &exif) != 0 && exif != nullptr) h->exif.assign(exif, exif + exif_size);
  png_charp icc_name = nullptr;
  int icc_method = 0;
  png_bytep icc = nullptr;
  png_uint_32 icc_size = 0;
  if (png_get_iCCP(png, info, &icc_name, &icc_method, &icc, &icc_size) != 0 && icc != nullptr)
    h->icc.assign(icc, icc + icc_size);
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER && x <= 0x7FFFFFFF &&
      y <= 0x7FFFFFFF) {
    h->x_pixels_per_meter = static_cast<std::int32_t>(x);
    h->y_pixels_per_meter = static_cast<std::int32_t>(y);
  }
  return PngResult::kOk;
}

PngResult ReadPngRows(png_structp png, png_infop info, MemorySource* src, PngLayout layout, png_bytep* rows,
                      size_t stride) {
  if (setjmp(png_jmpbuf(png))) return Failed(*src);
  switch (layout) {
    case PngLayout::kIndexed:
    case PngLayout::kIndexedFrom2:
      break;
    case PngLayout::kGrey16:
      png_set_scale_16(png);
      break;
    case PngLayout::kRgb:
      png_set_scale_16(png);
      png_set_bgr(png);
      break;
    case PngLayout::kArgb:
    case PngLayout::kIconArgb:
      png_set_expand(png);
      if (layout == PngLayout::kArgb) {
        png_set_scale_16(png);
      } else {
        png_set_strip_16(png);
      }
      png_set_gray_to_rgb(png);
      png_set_bgr(png);
      png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
      break;
  }
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) > stride) return PngResult::kInvalid;
  png_read_image(png, rows);
  return PngResult::kOk;
}

PngLayout LayoutOf(const PngHeader& h) {
  if ((h.color_type & PNG_COLOR_MASK_ALPHA) != 0 || h.has_trns) return PngLayout::kArgb;
  if ((h.color_type & PNG_COLOR_MASK_COLOR) != 0 && h.color_type != PNG_COLOR_TYPE_PALETTE) return PngLayout::kRgb;
  if (h.bit_depth == 16) return PngLayout::kGrey16;
  return h.bit_depth == 2 ? PngLayout::kIndexedFrom2 : PngLayout::kIndexed;
}

Bitmap MakePngTarget(const PngHeader& h, PngLayout layout) {
  const auto w = static_cast<int>(h.width), ht = static_cast<int>(h.height);
  const bool grey = h.color_type == PNG_COLOR_TYPE_GRAY;
  switch (layout) {
    case PngLayout::kIndexed:
      return Bitmap::Indexed(w, ht, h.bit_depth, grey ? GreyPalette(h.bit_depth) : h.palette);
    case PngLayout::kIndexedFrom2:
      return Bitmap::Indexed(w, ht, 4, grey ? GreyPalette(2) : h.palette);
    case PngLayout::kGrey16:
      return Bitmap::Indexed(w, ht, 8, GreyPalette(8));
    case PngLayout::kRgb:
      return Bitmap::Zeroed(w, ht, PixelFormat::k24);
    case PngLayout::kArgb:
    case PngLayout::kIconArgb:
      break;
  }
  return Bitmap::Masked(w, ht, 32, ColorMasks{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000});
}

// 2-bit indices, packed from the row's start, spread to 4 bits from the row's end.
void WidenFrom2Bits(Bitmap& b) {
  for (int y = 0; y < b.Height(); ++y) {
    std::uint8_t* row = b.RowData(y);
    for (int x = b.Width() - 1; x >= 0; --x) {
      const auto ux = static_cast<unsigned>(x);
      const unsigned index = (row[ux >> 2] >> (6 - 2 * (ux & 3))) & 3u;
      b.SetIndexAt(x, y, index);
    }
  }
}

// What the chunks before the image data say: the resolution and EXIF as
// stored, the profile and XMP. Takes the header's profile and EXIF.
FileFacts FactsOf(PngHeader& h, const MemorySource& src) {
  FileFacts facts;
  if (h.x_pixels_per_meter > 0 && h.y_pixels_per_meter > 0)
    facts.resolution = {static_cast<double>(h.x_pixels_per_meter), static_cast<double>(h.y_pixels_per_meter),
                        Resolution::Unit::kMetre};
  facts.stored_orientation = TiffOrientation(h.exif.data(), h.exif.size());
  auto metadata = std::make_shared<Metadata>();
  metadata->icc = std::move(h.icc);
  metadata->xmp = XmpBeforeImageData(src);
  metadata->exif = std::move(h.exif);
  if (!metadata->Empty()) facts.metadata = std::move(metadata);
  return facts;
}

// A file's signature checked and its header read, as ReadPng throws.
struct OpenedPng {
  OpenedPng(const std::uint8_t* data, size_t size) : src(Checked(data, size)), handle(&src) {
    switch (ReadPngHeader(handle.png, handle.info, &src, &header)) {
      case PngResult::kOk: break;
      case PngResult::kTruncated: ThrowStreamRead();
      default: ThrowInvalidPng();
    }
  }
  static MemorySource Checked(const std::uint8_t* data, size_t size) {
    if (size == 0) ThrowInvalidPng();
    if (!IsPng(data, size)) {
      if (size < 8) ThrowStreamRead();
      ThrowInvalidPng();
    }
    return MemorySource{data, size, 0, false};
  }

  MemorySource src;
  PngReadHandle handle;
  PngHeader header;
};

}  // namespace

Bitmap ReadPng(const std::uint8_t* data, size_t size, std::uint64_t max_pixel_bytes) {
  OpenedPng opened(data, size);
  MemorySource& src = opened.src;
  PngReadHandle& handle = opened.handle;
  PngHeader& h = opened.header;
  const PngLayout layout = LayoutOf(h);
  // Deflate expands at most about 1032:1, so rows that could not fit in the
  // rest of the file are not there: say so before allocating for them.
  const int channels = png_get_channels(handle.png, handle.info);
  const std::uint64_t raw_row = (std::uint64_t{h.width} * static_cast<unsigned>(channels * h.bit_depth) + 7) / 8 + 1;
  if (raw_row * h.height / 1032 > size - src.pos + 1024) ThrowStreamRead();
  const std::uint64_t target_bpp = layout == PngLayout::kArgb ? 32 : layout == PngLayout::kRgb ? 24 : 8;
  CheckPictureSize(h.width, h.height, static_cast<int>(target_bpp), max_pixel_bytes);

  Bitmap b = MakePngTarget(h, layout);
  std::vector<png_bytep> rows(h.height);
  for (png_uint_32 y = 0; y < h.height; ++y) rows[y] = b.RowData(static_cast<int>(y));
  switch (ReadPngRows(handle.png, handle.info, &src, layout, rows.data(), b.Stride())) {
    case PngResult::kOk: break;
    case PngResult::kTruncated: ThrowStreamRead();
    default: ThrowInvalidPng();
  }
  if (layout == PngLayout::kIndexedFrom2) WidenFrom2Bits(b);
  b.NoteRawWrites();
  b.facts = FactsOf(h, src);
  // An eXIf orientation is applied as a JPEG's is.
  const int orientation = b.facts.stored_orientation;
  // Returned by name, never copied through a conditional.
  if (orientation == 1) return b;
  return Oriented(b, orientation);
}

Probe ProbePng(const std::uint8_t* data, size_t size) {
  OpenedPng opened(data, size);
  MemorySource& src = opened.src;
  PngReadHandle& handle = opened.handle;
  PngHeader& h = opened.header;
  Probe probe;
  probe.facts = FactsOf(h, src);
  const bool side = probe.facts.stored_orientation >= 5;
  // As shown, like the size.
  if (side) probe.facts.resolution = probe.facts.resolution.Swapped();
  probe.width = static_cast<int>(side ? h.height : h.width);
  probe.height = static_cast<int>(side ? h.width : h.height);
  probe.channels = png_get_channels(handle.png, handle.info);
  probe.bits = h.bit_depth;
  probe.compression = std::string(h.color_type == PNG_COLOR_TYPE_PALETTE ? "palette, " : "") + "deflate" +
                      (h.interlace != PNG_INTERLACE_NONE ? ", interlaced" : "");
  return probe;
}

void CheckPngFileSize(const std::uint8_t* head, size_t head_size, std::uint64_t file_size) {
  if (!IsPng(head, head_size)) ThrowInvalidPng();
  ByteReader r(head, head_size);
  r.Seek(16);  // signature, IHDR's length and type
  const std::uint64_t width = __builtin_bswap32(r.U32());
  const std::uint64_t height = __builtin_bswap32(r.U32());
  const unsigned depth = r.U8();
  const unsigned color_type = r.U8();
  const unsigned channels = color_type == 2 ? 3 : color_type == 4 ? 2 : color_type == 6 ? 4 : 1;
  // The rows stored, deflate's stored blocks at worst, the chunks around them,
  // and room for the ancillary chunks a camera or editor adds.
  const std::uint64_t rows = height * (1 + (width * channels * std::min(depth, 16u) + 7) / 8);
  if (LargerThanHeadersAllow(file_size, rows + rows / 64 + (std::uint64_t{64} << 20))) ThrowInvalidPng();
}

ArgbImage DecodePng(const std::uint8_t* data, size_t size, const char* invalid_message,
                    std::uint64_t max_pixels) {
  MemorySource src{data, size, 0, false};
  PngReadHandle handle(&src);
  PngHeader h;
  const auto refuse = [&](PngResult result) {
    if (result == PngResult::kTruncated) ThrowStreamRead();
    throw EInvalidGraphic(invalid_message);
  };
  if (const PngResult r = ReadPngHeader(handle.png, handle.info, &src, &h); r != PngResult::kOk) refuse(r);
  if (std::uint64_t{h.width} * h.height > max_pixels) refuse(PngResult::kTooLarge);
  ArgbImage out;
  out.width = static_cast<int>(h.width);
  out.height = static_cast<int>(h.height);
  out.pixels.assign(static_cast<size_t>(h.width) * h.height, 0);
  std::vector<png_bytep> rows(h.height);
  for (png_uint_32 y = 0; y < h.height; ++y)
    rows[y] = reinterpret_cast<png_bytep>(out.pixels.data() + static_cast<size_t>(y) * h.width);
  if (const PngResult r = ReadPngRows(handle.png, handle.info, &src, PngLayout::kIconArgb, rows.data(),
                                      4 * static_cast<size_t>(h.width));
      r != PngResult::kOk)
    refuse(r);
  return out;
}

namespace {

void WriteHeader(const Bitmap& b, const Encoding& encoding, int color_type, int bit_depth, ByteSink& sink) {
  sink.Write(kSignature, sizeof kSignature);
  std::uint8_t ihdr[13] = {};
  StoreBE32(ihdr, static_cast<std::uint32_t>(b.Width()));
  StoreBE32(ihdr + 4, static_cast<std::uint32_t>(b.Height()));
  ihdr[8] = static_cast<std::uint8_t>(bit_depth);
  ihdr[9] = static_cast<std::uint8_t>(color_type);  // deflate, adaptive filters, no interlacing: all 0
  WritePngChunk(sink, "IHDR", {{ihdr, sizeof ihdr}});
  if (!encoding.metadata) return;
  // Before PLTE and IDAT, where these chunks belong.
  const Metadata& m = *encoding.metadata;
  if (!m.icc.empty()) {
    uLongf packed_size = compressBound(static_cast<uLong>(m.icc.size()));
    std::vector<std::uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, m.icc.data(), static_cast<uLong>(m.icc.size()), 9) == Z_OK) {
      static const std::uint8_t kName[] = "ICC Profile\0";  // the name, its 0 and the method, deflate (0)
      WritePngChunk(sink, "iCCP", {{kName, sizeof kName}, {packed.data(), packed_size}});
    }
  }
  if (!m.exif.empty()) WritePngChunk(sink, "eXIf", {{m.exif.data(), m.exif.size()}});
  if (!m.xmp.empty()) {
    // The keyword and its 0, uncompressed (flag and method 0), no language, no translation.
    static const std::uint8_t kHead[] = "XML:com.adobe.xmp\0\0\0\0";
    WritePngChunk(sink, "iTXt",
                  {{kHead, sizeof kHead}, {reinterpret_cast<const std::uint8_t*>(m.xmp.data()), m.xmp.size()}});
  }
}

void WritePhysicalSize(const Resolution& resolution, ByteSink& sink) {
  const std::int32_t x = resolution.WholeXPerMetre(), y = resolution.WholeYPerMetre();
  if (x <= 0 || y <= 0) return;
  std::uint8_t phys[9];
  StoreBE32(phys, static_cast<std::uint32_t>(x));
  StoreBE32(phys + 4, static_cast<std::uint32_t>(y));
  phys[8] = 1;  // metres
  WritePngChunk(sink, "pHYs", {{phys, sizeof phys}});
}

// An index beyond the table reads as entry 0; the file's table must cover it,
// and may not be longer than the depth can index.
std::vector<std::uint8_t> PaletteOf(const Bitmap& b) {
  const size_t indices = size_t{1} << b.BitsPerPixel();
  unsigned highest = 0;
  if (b.Palette().size() < indices)
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) highest = std::max(highest, b.IndexAt(x, y));
  const size_t entries = std::min(indices, std::max(b.Palette().size(), size_t{highest} + 1));
  std::vector<std::uint8_t> plte;
  for (size_t i = 0; i < entries; ++i) {
    const TColor c = b.Palette()[i < b.Palette().size() ? i : 0];
    plte.insert(plte.end(), {static_cast<std::uint8_t>(RedOf(c)), static_cast<std::uint8_t>(GreenOf(c)),
                             static_cast<std::uint8_t>(BlueOf(c))});
  }
  return plte;
}

}  // namespace

void WritePng(const Bitmap& b, const Encoding& encoding, ByteSink& sink) {
  if (b.Width() == 0 || b.Height() == 0) return;
  const size_t width = static_cast<size_t>(b.Width());
  PngRows rows;
  rows.height = b.Height();
  if (b.IsIndexed()) {
    WriteHeader(b, encoding, 3, b.BitsPerPixel(), sink);
    const std::vector<std::uint8_t> plte = PaletteOf(b);
    WritePngChunk(sink, "PLTE", {{plte.data(), plte.size()}});
    // Palette rows gain nothing from a filter, as the format advises.
    rows.filter_up = false;
    rows.bytes = (width * static_cast<size_t>(b.BitsPerPixel()) + 7) / 8;
    rows.fill = [&b, bytes = rows.bytes](int y, std::uint8_t* out) { std::memcpy(out, b.RowData(y), bytes); };
  } else if (b.Format() == PixelFormat::k24) {
    WriteHeader(b, encoding, 2, 8, sink);
    rows.bytes = 3 * width;
    rows.fill = [&b, width](int y, std::uint8_t* out) {
      const std::uint8_t* in = b.RowData(y);
      for (size_t x = 0; x < width; ++x, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
    };
  } else {
    const bool alpha = b.HasAlpha();
    WriteHeader(b, encoding, alpha ? 6 : 2, 8, sink);
    rows.bytes = (alpha ? 4 : 3) * width;
    rows.fill = [&b, alpha](int y, std::uint8_t* out) {
      for (int x = 0; x < b.Width(); ++x) {
        const TColor c = b.GetPixel(x, y);
        *out++ = static_cast<std::uint8_t>(RedOf(c));
        *out++ = static_cast<std::uint8_t>(GreenOf(c));
        *out++ = static_cast<std::uint8_t>(BlueOf(c));
        if (alpha) *out++ = static_cast<std::uint8_t>(b.AlphaAt(x, y));
      }
    };
  }
  WritePhysicalSize(encoding.resolution, sink);
  // The "up" filter on every row: on 24-megapixel photos the files came out
  // within 5% of choosing a filter per row, either way, at a fraction of its cost.
  WritePngImageData(rows, sink);
  WritePngChunk(sink, "IEND", {});
}

std::vector<std::uint8_t> WritePng(const Bitmap& b) {
  VectorSink sink;
  WritePng(b, EncodingOf(b), sink);
  return sink.Take();
}

}  // namespace imaging::codecs
