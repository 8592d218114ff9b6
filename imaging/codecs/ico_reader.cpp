#include "imaging/codecs/ico_reader.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "base/errors.h"
#include "base/messages.h"
#include "imaging/codecs/bmp_format.h"
#include "imaging/codecs/bmp_reader.h"
#include "imaging/codecs/byte_reader.h"
#include "imaging/codecs/file_size_check.h"
#include "imaging/codecs/png_codec.h"

namespace imaging::codecs {
namespace {

constexpr int kStandardIconSize = 32;

[[noreturn]] void ThrowInvalid() { throw EInvalidGraphic(std::string(base::kIconImageNotValid)); }

// One ICONDIRENTRY, with the size and depth its image data itself states.
struct IconEntry {
  std::uint32_t bytes_in_res = 0;  // offset 8
  std::uint32_t image_offset = 0;  // offset 12
  bool png = false;
  std::int64_t width = 0;
  std::int64_t height = 0;
  int bit_count = 0;
};

// Reads the entry's own header: PNG's IHDR, or the DIB's header in its own
// layout (the 12-byte core header holds 16-bit sizes).
void ReadEntryHeader(const std::uint8_t* data, size_t size, IconEntry& e) {
  ByteReader r(data, size);
  if (IsPng(data, size)) {
    e.png = true;
    r.Seek(16);  // signature, IHDR length and type
    const std::uint32_t w = r.U32();
    const std::uint32_t h = r.U32();
    e.width = __builtin_bswap32(w);
    e.height = __builtin_bswap32(h);
    e.bit_count = 32;
    return;
  }
  const std::uint32_t header_size = r.U32();  // offset 0
  if (header_size == BITMAPCOREHEADER_SIZE) {
    e.width = r.U16();       // offset 4
    e.height = r.U16() / 2;  // offset 6: the XOR image and the AND mask together
    r.Skip(2);               // offset 8: planes
    e.bit_count = r.U16();   // offset 10
    return;
  }
  e.width = r.I32();       // offset 4
  e.height = r.I32() / 2;  // offset 8
  r.Skip(2);               // offset 12: planes
  e.bit_count = r.U16();   // offset 14
}

bool Closer(const IconEntry& a, const IconEntry& b) {
  const auto distance = [](const IconEntry& e) {
    return std::llabs(e.width - kStandardIconSize) + std::llabs(e.height - kStandardIconSize);
  };
  if (distance(a) != distance(b)) return distance(a) < distance(b);
  return a.bit_count > b.bit_count;
}

void DecodeDibEntry(const std::uint8_t* data, size_t size, const IconEntry& e, Icon& icon) {
  if (e.width <= 0 || e.height <= 0 || e.height > INT_MAX) ThrowInvalid();
  // Only 32-bit entries can do without the AND mask; its rows must fit in the
  // entry's bytes before any pixel is allocated (a run-length entry of a few
  // bytes can claim any size).
  const std::uint64_t needed_mask = DibStride(static_cast<std::uint64_t>(e.width), 1) * static_cast<std::uint64_t>(e.height);
  if (e.bit_count != 32 && needed_mask > size - std::min(size, DibPixelsOffset(data, size))) ThrowStreamRead();
  // The mask bounds the pixels too: at most 32 bits for each of its bits.
  const std::uint64_t cap = std::min<std::uint64_t>(kMaxPixelBytes, 32 * std::uint64_t{size} + 65536);
  const Bitmap colors = ReadDib(data, size, static_cast<int>(e.height), cap);
  // Sizes from the decoded pixels, so no scan below can pass their end.
  const int w = colors.Width(), h = colors.Height();
  // The AND mask follows the colour rows: one bit a pixel, rows padded to 4 bytes.
  const size_t mask_offset = DibPixelsOffset(data, size) + colors.Stride() * static_cast<size_t>(h);
  const auto mask_stride = static_cast<size_t>(DibStride(static_cast<std::uint64_t>(w), 1));
  const bool has_mask = mask_offset <= size && mask_stride * static_cast<size_t>(h) <= size - mask_offset;

  bool use_alpha = false;
  if (colors.BitsPerPixel() == 32) {
    for (int y = 0; y < h && !use_alpha; ++y)
      for (int x = 0; x < w; ++x)
        if (colors.RowData(y)[4 * x + 3] != 0) {
          use_alpha = true;
          break;
        }
  }
  if (!use_alpha && !has_mask) ThrowStreamRead();

  icon.width = w;
  icon.height = h;
  icon.bits_per_pixel = colors.BitsPerPixel();
  icon.argb.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    // Mask rows are stored bottom-up like the colour rows.
    const std::uint8_t* mask = has_mask ? data + mask_offset + mask_stride * static_cast<size_t>(h - 1 - y) : nullptr;
    for (int x = 0; x < w; ++x) {
      const TColor c = colors.GetPixel(x, y);
      std::uint32_t alpha = 0xFF;
      if (use_alpha) {
        alpha = colors.RowData(y)[4 * x + 3];
      } else if ((mask[x >> 3] >> (7 - (x & 7))) & 1) {
        alpha = 0;
      }
      icon.argb[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
          (alpha << 24) | (RedOf(c) << 16) | (GreenOf(c) << 8) | BlueOf(c);
    }
  }
}

}  // namespace

Icon ReadIco(const FileBytes& file) {
  const std::uint8_t* data = file->data();
  const size_t size = file->size();
  ByteReader r(data, size);
  r.U16();                                // offset 0: reserved
  const std::uint16_t type = r.U16();     // offset 2: 1 for icons, 2 for cursors
  const std::uint16_t count = r.U16();    // offset 4
  if (type > 1) ThrowInvalid();

  Icon icon;
  icon.file = file;
  std::vector<IconEntry> entries(count);
  for (IconEntry& e : entries) {
    r.Skip(8);  // width, height, colour count, reserved, planes, bit count
    e.bytes_in_res = r.U32();
    e.image_offset = r.U32();
    if (e.image_offset > size || e.bytes_in_res > size - e.image_offset) ThrowStreamRead();
  }
  if (entries.empty()) return icon;
  for (IconEntry& e : entries) ReadEntryHeader(data + e.image_offset, size - e.image_offset, e);

  const IconEntry* best = &entries[0];
  for (const IconEntry& e : entries)
    if (Closer(e, *best)) best = &e;

  // The directory's byte count can be short of what the image needs: read what
  // the entry's own header asks for, up to the end of the file.
  const std::uint8_t* entry_data = data + best->image_offset;
  const size_t entry_size = size - best->image_offset;
  if (best->png) {
    // Deflate shrinks by about 1000:1 at most, so a larger claim is not an image.
    const std::uint64_t max_pixels = 1032ull * entry_size / 4 + 65536;
    ArgbImage image = DecodePng(entry_data, entry_size, base::kIconImageNotValid.data(), max_pixels);
    icon.width = image.width;
    icon.height = image.height;
    icon.bits_per_pixel = 32;
    icon.argb = std::move(image.pixels);
  } else {
    DecodeDibEntry(entry_data, entry_size, *best, icon);
  }
  return icon;
}

void CheckIcoFileSize(const std::uint8_t* head, size_t head_size, std::uint64_t file_size) {
  ByteReader r(head, head_size);
  r.U16();
  if (r.U16() > 1) ThrowInvalid();
  const std::uint16_t count = r.U16();
  std::uint64_t largest = 6 + 16 * std::uint64_t{count};
  for (unsigned i = 0; i < count; ++i) {
    r.Skip(8);
    const std::uint64_t bytes = r.U32();
    largest = std::max(largest, r.U32() + bytes);
  }
  if (LargerThanHeadersAllow(file_size, largest)) ThrowInvalid();
}

}  // namespace imaging::codecs
