#include "imaging/codecs/bmp_reader.h"

#include <memory>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "base/messages.h"
#include "imaging/codecs/bmp_format.h"
#include "imaging/codecs/byte_reader.h"
#include "imaging/codecs/file_size_check.h"

namespace imaging::codecs {

const char* CompressionName(std::uint32_t compression) {
  switch (compression) {
    case BI_RGB: return "BI_RGB";
    case BI_RLE8: return "BI_RLE8";
    case BI_RLE4: return "BI_RLE4";
    case BI_BITFIELDS: return "BI_BITFIELDS";
    case BI_JPEG: return "BI_JPEG";
    case BI_PNG: return "BI_PNG";
    case BI_ALPHABITFIELDS: return "BI_ALPHABITFIELDS";
    default: return "?";
  }
}

namespace {

[[noreturn]] void ThrowInvalid() { throw EInvalidGraphic(std::string(base::kBitmapImageNotValid)); }

// The information header, whichever of its sizes the file uses.
struct DibHeader {
  std::uint32_t header_size = 0;  // offset 0
  std::int64_t width = 0;         // offset 4 (16 bits unsigned in the OS/2 1.x header)
  std::int64_t height = 0;        // offset 8; negative is top-down
  std::uint16_t planes = 0;       // offset 12 (8 in OS/2 1.x)
  std::uint16_t bit_count = 0;    // offset 14 (10 in OS/2 1.x)
  std::uint32_t compression = 0;  // offset 16
  std::uint32_t size_image = 0;   // offset 20
  std::int32_t x_pels_per_meter = 0;  // offset 24
  std::int32_t y_pels_per_meter = 0;  // offset 28
  std::uint32_t clr_used = 0;     // offset 32
  ColorMasks masks;               // offset 40 in V2+ headers, else after the header
  bool core = false;              // OS/2 1.x: 3-byte colour table entries
  bool os2 = false;               // OS/2 2.x: compression 3 and 4 mean Huffman and RLE24
  bool top_down = false;
};

bool IsOs2InfoSize(std::uint32_t size) {
  return size >= OS22XBITMAPHEADER_MIN_SIZE && size <= OS22XBITMAPHEADER_MAX_SIZE &&
         size != BITMAPINFOHEADER_SIZE && size != BITMAPV2INFOHEADER_SIZE &&
         size != BITMAPV3INFOHEADER_SIZE;
}

// Reads the header and any masks that follow it; leaves `r` at the colour table.
DibHeader ParseDibHeader(ByteReader& r) {
  DibHeader h;
  h.header_size = r.U32();
  const std::uint32_t hs = h.header_size;
  const bool known = hs == BITMAPCOREHEADER_SIZE || hs == BITMAPINFOHEADER_SIZE ||
                     hs == BITMAPV2INFOHEADER_SIZE || hs == BITMAPV3INFOHEADER_SIZE ||
                     hs == BITMAPV4HEADER_SIZE || hs == BITMAPV5HEADER_SIZE || IsOs2InfoSize(hs);
  if (!known) ThrowInvalid();
  ByteReader f(r.Bytes(hs - 4), hs - 4);  // the fields after the size
  if (hs == BITMAPCOREHEADER_SIZE) {
    h.core = true;
    h.width = f.U16();
    h.height = f.I16();
    h.planes = f.U16();
    h.bit_count = f.U16();
  } else {
    h.os2 = IsOs2InfoSize(hs);
    h.width = f.I32();
    h.height = f.I32();
    h.planes = f.U16();
    h.bit_count = f.U16();
    // Short OS/2 2.x headers end anywhere; absent fields are zero.
    auto field = [&f](std::uint32_t& v) {
      if (f.Remaining() >= 4) v = f.U32();
    };
    std::uint32_t x = 0, y = 0;
    field(h.compression);
    field(h.size_image);
    field(x);
    field(y);
    field(h.clr_used);
    h.x_pels_per_meter = static_cast<std::int32_t>(x);
    h.y_pels_per_meter = static_cast<std::int32_t>(y);
    if (!h.os2 && hs >= BITMAPV2INFOHEADER_SIZE) {
      f.Seek(36);  // biClrImportant skipped
      h.masks.red = f.U32();
      h.masks.green = f.U32();
      h.masks.blue = f.U32();
      if (hs >= BITMAPV3INFOHEADER_SIZE) h.masks.alpha = f.U32();
    }
  }
  if (hs == BITMAPINFOHEADER_SIZE && h.compression == BI_BITFIELDS) {
    h.masks.red = r.U32();
    h.masks.green = r.U32();
    h.masks.blue = r.U32();
  } else if (hs == BITMAPINFOHEADER_SIZE && h.compression == BI_ALPHABITFIELDS) {
    h.masks.red = r.U32();
    h.masks.green = r.U32();
    h.masks.blue = r.U32();
    h.masks.alpha = r.U32();
  }
  return h;
}

// One line per rule; the first rule broken decides.
void CheckDibHeader(DibHeader& h) {
  if (h.planes != 1) ThrowInvalid();
  if (h.width <= 0) ThrowInvalid();
  if (h.height == 0 || h.height == INT_MIN) ThrowInvalid();  // no system makes an image without pixels
  if (h.os2 && (h.compression == 3 || h.compression == 4)) ThrowInvalid();  // Huffman 1D, RLE24
  const int bpp = h.bit_count;
  switch (h.compression) {
    case BI_RGB:
      if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) ThrowInvalid();
      break;
    case BI_RLE8:
      if (bpp != 8) ThrowInvalid();
      break;
    case BI_RLE4:
      if (bpp != 4) ThrowInvalid();
      break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS:
      if (bpp != 16 && bpp != 32) ThrowInvalid();
      if (!MasksAreValid(h.masks, bpp)) ThrowInvalid();
      break;
    default:
      ThrowInvalid();  // JPEG, PNG and anything unknown
  }
  h.top_down = h.height < 0;
  if (h.top_down) {
    if (h.compression == BI_RLE8 || h.compression == BI_RLE4) ThrowInvalid();
    h.height = -h.height;
  }
}

// Reads the colour table the header claims; only the first 2^bpp entries count.
// Above 8 bits a pixel the format still allows a table of biClrUsed entries (to
// speed up drawing on palette devices): it is passed over, so that the pixels
// of a packed DIB are found where they start.
std::vector<TColor> ReadPalette(ByteReader& r, const DibHeader& h) {
  std::vector<TColor> palette;
  const size_t entry_size = h.core ? 3 : 4;
  if (h.bit_count > 8) {
    r.Skip(static_cast<size_t>(std::min<std::uint64_t>(std::uint64_t{h.clr_used} * entry_size, r.Remaining())));
    return palette;
  }
  const std::uint64_t max_entries = std::uint64_t{1} << h.bit_count;
  const std::uint64_t claimed = h.clr_used != 0 ? h.clr_used : max_entries;
  if (claimed * entry_size > r.Remaining()) ThrowStreamRead();
  const auto used = static_cast<size_t>(claimed < max_entries ? claimed : max_entries);
  palette.reserve(used);
  const std::uint8_t* p = r.Bytes(used * entry_size);
  for (size_t i = 0; i < used; ++i, p += entry_size) palette.push_back(MakeColor(p[2], p[1], p[0]));
  r.Skip(static_cast<size_t>(claimed - used) * entry_size);
  return palette;
}

Bitmap MakeTarget(const DibHeader& h, std::vector<TColor> palette) {
  const int w = static_cast<int>(h.width);
  const int ht = static_cast<int>(h.height);
  if (h.bit_count <= 8) return Bitmap::Indexed(w, ht, h.bit_count, std::move(palette));
  if (h.bit_count == 24) return Bitmap::Zeroed(w, ht, PixelFormat::k24);
  ColorMasks masks = h.masks;
  if (h.compression == BI_RGB) masks = h.bit_count == 16 ? kMasks555 : kMasks888;
  return Bitmap::Masked(w, ht, h.bit_count, masks);
}

// Indices beyond the colour table read as entry 0.
void ClampIndices(Bitmap& b) {
  const auto size = static_cast<unsigned>(b.Palette().size());
  if (size >= (1u << b.BitsPerPixel())) return;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.IndexAt(x, y) >= size) b.SetIndexAt(x, y, 0);
}

void DecodeUncompressed(Bitmap& b, const DibHeader& h, const std::uint8_t* bits, size_t size) {
  const size_t stride = b.Stride();
  const auto height = static_cast<size_t>(h.height);
  if (height != 0 && stride > size / height) ThrowStreamRead();
  for (size_t row = 0; row < height; ++row) {
    const int y = h.top_down ? static_cast<int>(row) : static_cast<int>(height - 1 - row);
    std::memcpy(b.RowData(y), bits + row * stride, stride);
  }
  if (b.IsIndexed()) ClampIndices(b);
}

// Run-length data: runs may not cross the end of a row and moves may not leave
// the picture; what the data skips stays entry 0. Without a bitmap the data is
// only checked, so that a broken stream is refused before its pixels are allocated.
void DecodeRle(Bitmap* b, const DibHeader& h, unsigned palette_size, const std::uint8_t* bits, size_t size) {
  const bool four = h.compression == BI_RLE4;
  const std::int64_t width = h.width, height = h.height;
  ByteReader r(bits, size);
  std::int64_t x = 0, row = 0;  // row counts from the bottom
  auto put = [&](unsigned index) {
    if (b != nullptr)
      b->SetIndexAt(static_cast<int>(x), static_cast<int>(height - 1 - row), index < palette_size ? index : 0);
    ++x;
  };
  for (;;) {
    const unsigned count = r.U8();
    const unsigned value = r.U8();
    if (count > 0) {
      if (row >= height || x + count > width) ThrowInvalid();
      if (b == nullptr) {
        x += count;
        continue;
      }
      for (unsigned i = 0; i < count; ++i) put(four ? ((i & 1) ? value & 0x0Fu : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++row;
    } else if (value == 1) {  // end of bitmap
      return;
    } else if (value == 2) {  // delta
      x += r.U8();
      row += r.U8();
      if (x > width || row > height) ThrowInvalid();
    } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
      const unsigned n = value;
      const size_t bytes = four ? (n + 1) / 2 : n;
      const std::uint8_t* p = r.Bytes(bytes);
      if (row >= height || x + n > width) ThrowInvalid();
      for (unsigned i = 0; i < n; ++i) put(four ? ((i & 1) ? p[i / 2] & 0x0Fu : p[i / 2] >> 4) : p[i]);
      if (bytes & 1) r.Skip(1);
    }
  }
}

Bitmap Decode(const DibHeader& h, std::vector<TColor> palette, const std::uint8_t* bits, size_t size,
              std::uint64_t max_pixel_bytes = kMaxPixelBytes) {
  // Uncompressed rows must all be there before anything is allocated.
  if (h.compression != BI_RLE8 && h.compression != BI_RLE4) {
    const std::uint64_t stride =
        DibStride(static_cast<std::uint64_t>(h.width), h.bit_count);
    if (h.height != 0 && stride > size / static_cast<std::uint64_t>(h.height)) ThrowStreamRead();
  }
  const auto palette_size = static_cast<unsigned>(palette.size());
  const bool rle = h.compression == BI_RLE8 || h.compression == BI_RLE4;
  if (rle) DecodeRle(nullptr, h, palette_size, bits, size);
  const std::uint64_t stride = DibStride(static_cast<std::uint64_t>(h.width), h.bit_count);
  if (stride * static_cast<std::uint64_t>(h.height) > max_pixel_bytes) base::ThrowOutOfMemory();
  Bitmap b = MakeTarget(h, std::move(palette));
  if (rle) {
    DecodeRle(&b, h, palette_size, bits, size);
  } else {
    DecodeUncompressed(b, h, bits, size);
  }
  b.file_compression = h.compression;
  b.facts.resolution = {static_cast<double>(h.x_pels_per_meter), static_cast<double>(h.y_pels_per_meter),
                        Resolution::Unit::kMetre};
  b.read_from_file = true;
  return b;
}

// A version 5 header's embedded colour profile, where it lies inside the file;
// null otherwise (a linked profile names a file elsewhere: not this picture's).
std::shared_ptr<const Metadata> EmbeddedProfile(const std::uint8_t* data, size_t size, std::uint32_t header_size) {
  if (header_size != BITMAPV5HEADER_SIZE) return nullptr;
  ByteReader r(data, size);
  r.Seek(BITMAPFILEHEADER_SIZE + 56);
  if (r.U32() != PROFILE_EMBEDDED) return nullptr;  // bV5CSType, offset 56
  r.Seek(BITMAPFILEHEADER_SIZE + 112);
  const std::uint64_t at = BITMAPFILEHEADER_SIZE + std::uint64_t{r.U32()};  // bV5ProfileData, from the header
  const std::uint32_t bytes = r.U32();                                       // bV5ProfileSize
  if (bytes == 0 || at > size || bytes > size - at) return nullptr;
  auto m = std::make_shared<Metadata>();
  m->icc.assign(data + at, data + at + bytes);
  return m;
}

}  // namespace

Bitmap ReadBmp(const std::uint8_t* data, size_t size, std::uint64_t max_pixel_bytes) {
  if (size == 0) return Bitmap();
  ByteReader r(data, size);
  const std::uint16_t bf_type = r.U16();   // offset 0: "BM"
  const std::uint32_t bf_size = r.U32();   // offset 2: the file's size
  r.Skip(4);                               // offset 6: reserved
  const std::uint32_t bf_off_bits = r.U32();  // offset 10: where the pixels start
  if (bf_type != 0x4D42) ThrowInvalid();
  DibHeader h = ParseDibHeader(r);
  CheckDibHeader(h);
  if (bf_size > size) ThrowStreamRead();
  std::vector<TColor> palette = ReadPalette(r, h);
  const size_t headers_end = BITMAPFILEHEADER_SIZE + h.header_size;
  size_t bits_offset = r.Position();
  if (bf_off_bits >= headers_end && bf_off_bits <= size) bits_offset = bf_off_bits;
  size_t bits_size = size - bits_offset;
  if (h.size_image != 0) {
    if (h.size_image > bits_size) ThrowStreamRead();
    if (h.compression == BI_RLE8 || h.compression == BI_RLE4) bits_size = h.size_image;
  }
  Bitmap b = Decode(h, std::move(palette), data + bits_offset, bits_size, max_pixel_bytes);
  b.facts.metadata = EmbeddedProfile(data, size, h.header_size);
  return b;
}

void CheckBmpFileSize(const std::uint8_t* head, size_t head_size, std::uint64_t file_size) {
  ByteReader r(head, head_size);
  if (r.U16() != 0x4D42) ThrowInvalid();  // offset 0: "BM"
  r.Skip(8);                              // offset 2: size and reserved
  const std::uint32_t bf_off_bits = r.U32();  // offset 10
  DibHeader h = ParseDibHeader(r);
  CheckDibHeader(h);
  const std::uint64_t width = static_cast<std::uint64_t>(h.width), height = static_cast<std::uint64_t>(h.height);
  const bool rle = h.compression == BI_RLE8 || h.compression == BI_RLE4;
  // Run-length data at its worst: a two-byte run for every pixel, a line end a row.
  const std::uint64_t pixels = rle ? 2 * width * height + 2 * height + 2 : DibStride(width, h.bit_count) * height;
  const std::uint64_t tables = 16 + 4 * (std::uint64_t{1} << std::min<int>(h.bit_count, 16));
  const std::uint64_t headers = std::max<std::uint64_t>(bf_off_bits, BITMAPFILEHEADER_SIZE + h.header_size + tables);
  if (LargerThanHeadersAllow(file_size, headers + pixels)) ThrowInvalid();
}

Bitmap ReadBmp(const FileBytes& file) {
  Bitmap b = ReadBmp(file->data(), file->size());
  if (b.file_compression == BI_RLE8 || b.file_compression == BI_RLE4) b.SetOriginalFile(file);
  return b;
}

size_t DibPixelsOffset(const std::uint8_t* data, size_t size) {
  ByteReader r(data, size);
  DibHeader h = ParseDibHeader(r);
  CheckDibHeader(h);
  ReadPalette(r, h);
  return r.Position();
}

Bitmap ReadDib(const std::uint8_t* data, size_t size, int height_override, std::uint64_t max_pixel_bytes) {
  ByteReader r(data, size);
  DibHeader h = ParseDibHeader(r);
  if (height_override > 0) h.height = height_override;
  CheckDibHeader(h);
  std::vector<TColor> palette = ReadPalette(r, h);
  return Decode(h, std::move(palette), data + r.Position(), r.Remaining(), max_pixel_bytes);
}

Bitmap ReadDibParts(const std::uint8_t* info, size_t info_size, const std::uint8_t* bits, size_t bits_size,
                    std::uint64_t max_pixels) {
  ByteReader r(info, info_size);
  DibHeader h = ParseDibHeader(r);
  CheckDibHeader(h);
  if (static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(h.height) > max_pixels)
    base::ThrowOutOfMemory();
  std::vector<TColor> palette = ReadPalette(r, h);
  return Decode(h, std::move(palette), bits, bits_size);
}

}  // namespace imaging::codecs
