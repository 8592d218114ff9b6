/*
 * Stores pictures as rows of pixels, from 1-bit indexed to 32-bit masked, and creates, reads,
 * changes, resizes and flattens them. Most ways of making a bitmap set its format, palette or
 * masks and size first and then call Allocate, which derives the stride from them and zeroes the
 * rows. Indexed pixels pass through IndexAt and SetIndexAt and the palette; masked ones through
 * lookup tables built from the masks, so tables_ and masks_ must change together. Operations that
 * replace a bitmap's whole buffer prepare the new memory first, so that running out leaves the old
 * picture as it was.
 */
#include "imaging/raster.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <new>

#include "base/errors.h"
#include "base/memory.h"
#include "base/messages.h"
#include "base/little_endian.h"

namespace imaging {
namespace {

// The builtin is undefined for zero, so an absent mask is answered here. Mask 0xF800 gives 11, and
// BitCount gives 5.
int LowestBit(std::uint32_t m) { return m == 0 ? 0 : __builtin_ctz(m); }
int BitCount(std::uint32_t m) { return __builtin_popcount(m); }

using base::LoadLE16;
using base::LoadLE32;
using base::StoreLE16;
using base::StoreLE32;

}  // namespace

// Per-channel lookup tables of a masked format: channel value to 8 bits by bit
// replication, and 8 bits to the nearest channel value.
struct Bitmap::ChannelTables {
  // One channel's place in a pixel and its two tables. A channel without a mask keeps the zeros it
  // starts with.
  struct Channel {
    int shift = 0;
    int bits = 0;
    std::uint8_t expand[256] = {};     // for bits <= 8
    std::uint32_t nearest[256] = {};   // channel value, not yet shifted
    unsigned Expand(std::uint32_t pixel) const {
      if (bits == 0) return 0;
      // A mask may span all 32 bits: the all-ones value comes from 64-bit arithmetic.
      const auto v = static_cast<std::uint32_t>((pixel >> shift) & ((std::uint64_t{1} << bits) - 1));
      // With 8 bits or fewer, v is below 256 and so within the table. A wider channel keeps its
      // top eight bits: the 10-bit value 1023 becomes 1023 >> 2 = 255.
      return bits <= 8 ? expand[v] : v >> (bits - 8);
    }
  };
  Channel channel[3];  // red, green, blue
  Channel alpha;
  // EncodeMasked starts from these bits, so that a written pixel is fully opaque.
  std::uint32_t alpha_mask = 0;
  // Lets GetPixelSlow take the three colour bytes straight from the pixel, without the tables.
  bool is888 = false;

  // Describes each mask by its lowest bit and its number of bits, which is enough only for a
  // single unbroken run of ones, as MasksAreValid requires.
  explicit ChannelTables(const ColorMasks& m) {
    const std::uint32_t masks[4] = {m.red, m.green, m.blue, m.alpha};
    for (int c = 0; c < 4; ++c) {
      Channel& ch = c < 3 ? channel[c] : alpha;
      ch.shift = LowestBit(masks[c]);
      ch.bits = BitCount(masks[c]);
      if (ch.bits == 0) continue;
      if (ch.bits <= 8) {
        const unsigned levels = 1u << ch.bits;
        for (unsigned v = 0; v < levels; ++v) {
          unsigned out = 0;
          // Repeats the value's bits downwards until eight are filled. The 5-bit value 22 gives 22
          // << 3 = 176, then 176 >> 5 = 5, together 181; 31 gives 248 | 7 = 255, so full intensity
          // stays full.
          for (int filled = 0; filled < 8; filled += ch.bits)
            out |= (v << (8 - ch.bits)) >> filled;
          ch.expand[v] = static_cast<std::uint8_t>(out);
        }
        // A tie goes to the lower value, as only a smaller distance replaces the best. The
        // expanded values all differ, so a colour read from a pixel finds its own channel value
        // again when written back.
        for (unsigned c8 = 0; c8 < 256; ++c8) {
          unsigned best = 0, best_distance = 1000;
          for (unsigned v = 0; v < levels; ++v) {
            const unsigned d = c8 > ch.expand[v] ? c8 - ch.expand[v] : ch.expand[v] - c8;
            if (d < best_distance) best = v, best_distance = d;
          }
          ch.nearest[c8] = best;
        }
      } else {
        // The eight bits go to the top of the wider channel: in 10 bits 255 becomes 1020, which
        // Expand turns back into 255.
        for (unsigned c8 = 0; c8 < 256; ++c8) ch.nearest[c8] = c8 << (ch.bits - 8);
      }
    }
    alpha_mask = m.alpha;
    is888 = m == kMasks888;
  }
};

int BitsPerPixelOf(PixelFormat format) {
  switch (format) {
    case PixelFormat::kIndexed1: return 1;
    case PixelFormat::kIndexed4: return 4;
    case PixelFormat::kIndexed8: return 8;
    case PixelFormat::kMasked16: return 16;
    case PixelFormat::k24: return 24;
    case PixelFormat::kMasked32: return 32;
  }
  // Reached only for a value that is none of the enumerators; the switch has no default, so a
  // compiler can warn when a new format is left out.
  return 24;
}

std::vector<TColor> GreyPalette(int bits_per_pixel) {
  const unsigned levels = 1u << bits_per_pixel;
  std::vector<TColor> palette(levels);
  for (unsigned i = 0; i < levels; ++i) {
    // Spreads the levels evenly from black to white: 4 bits give steps of 17, and 1 bit gives 0
    // and 255. There must be at least 1 bit, since a single level would divide by zero.
    const unsigned v = i * 255 / (levels - 1);
    palette[i] = MakeColor(v, v, v);
  }
  return palette;
}

bool FitsPixelCap(std::int64_t width, std::int64_t height, int bits_per_pixel, std::uint64_t max_bytes) {
  // With both sides below 2^31 and at most 32 bits per pixel, the product below stays under 2^64
  // and cannot wrap. A side of zero passes.
  if (width < 0 || height < 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
  const std::uint64_t stride = DibStride(static_cast<std::uint64_t>(width), static_cast<unsigned>(bits_per_pixel));
  return stride * static_cast<std::uint64_t>(height) <= max_bytes;
}

void CheckPictureSize(std::int64_t width, std::int64_t height, int bits_per_pixel, std::uint64_t max_bytes) {
  if (FitsPixelCap(width, height, bits_per_pixel, max_bytes)) return;
  // The limit is told in pixels and leaves out row padding. A cap of 60,000,000 bytes at 24 bits
  // is 20,000,000 pixels, shown as "20 million"; one of 3,000,000 bytes is shown in full as
  // "1000000".
  const std::uint64_t most = max_bytes * 8 / static_cast<std::uint64_t>(bits_per_pixel);
  const std::string limit =
      most >= 10'000'000 ? std::to_string(most / 1'000'000) + " million" : std::to_string(most);
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  // The inner call puts in the size and the outer one the limit, so the message must name them in
  // that order.
  throw EInvalidGraphic(base::FormatMessage(base::FormatMessage(base::kPictureTooLarge, size), limit));
}

bool MasksAreValid(const ColorMasks& masks, int bits_per_pixel) {
  const std::uint64_t limit = bits_per_pixel >= 32 ? 0x100000000ull : (1ull << bits_per_pixel);
  std::uint32_t seen = 0;
  for (std::uint32_t m : {masks.red, masks.green, masks.blue, masks.alpha}) {
    // Refuses a mask with bits beyond the pixel's width or shared with an earlier channel. A zero
    // mask passes, as a channel may be absent.
    if (m >= limit || (m & seen) != 0) return false;
    if (m != 0) {
      const std::uint32_t run = m >> LowestBit(m);
      // A run of ones plus one shares no bit with the run: 0x1F & 0x20 is 0, but 0x5 & 0x6 is 4,
      // so a mask with a gap fails. A run of all 32 bits wraps to 0 and passes.
      if ((run & (run + 1)) != 0) return false;
    }
    seen |= m;
  }
  return true;
}

Bitmap::Bitmap(int width, int height, PixelFormat format) : Bitmap(Zeroed(width, height, format)) {
  Fill(kWhite);
}

// Negative sides become 0, giving an empty bitmap. The masks are set before the tables, which are
// computed from them.
Bitmap Bitmap::Zeroed(int width, int height, PixelFormat format) {
  Bitmap b;
  b.format_ = format;
  if (format == PixelFormat::kMasked16) b.masks_ = kMasks555;
  if (format == PixelFormat::kMasked32) b.masks_ = kMasks888;
  if (format == PixelFormat::kMasked16 || format == PixelFormat::kMasked32)
    b.tables_ = std::make_shared<const ChannelTables>(b.masks_);
  // Black and white, so that the zeroed pixels read as black and Fill(kWhite) finds white in every
  // indexed format.
  if (b.IsIndexed()) b.palette_ = {0, kWhite};
  b.width_ = std::max(width, 0);
  b.height_ = std::max(height, 0);
  b.Allocate();
  return b;
}

// Format, palette, masks and tables stay; only the size and the pixels are replaced.
void Bitmap::ResetToZeros(int width, int height, bool room_to_widen) {
  // Fresh memory is zero as it comes, where overwriting the old would be a pass
  // more; taken before the old goes, so running out changes nothing.
  Bitmap fresh;
  fresh.format_ = room_to_widen && format_ == PixelFormat::k24 ? PixelFormat::kMasked32 : format_;
  fresh.width_ = std::max(width, 0);
  fresh.height_ = std::max(height, 0);
  fresh.Allocate();
  // The formats differ only when room was asked for. The memory was then taken at 4 bytes a pixel
  // and is cut to 24-bit rows here: 10 x 10 takes 400 bytes and keeps 320 in use, so WidenTo32 can
  // later grow within the same memory.
  if (fresh.format_ != format_) {
    fresh.stride_ = static_cast<size_t>(DibStride(static_cast<std::uint64_t>(fresh.width_), 24));
    fresh.pixels_.resize(fresh.stride_ * static_cast<size_t>(fresh.height_));  // keeps the room
  }
  width_ = fresh.width_;
  height_ = fresh.height_;
  stride_ = fresh.stride_;
  pixels_ = std::move(fresh.pixels_);
  MarkChanged();
}

// A bit count other than 1 or 4 makes an 8-bit bitmap. Negative sides are not turned into 0 as in
// Zeroed; Allocate refuses them.
Bitmap Bitmap::Indexed(int width, int height, int bits_per_pixel, std::vector<TColor> palette) {
  const PixelFormat format = bits_per_pixel == 1   ? PixelFormat::kIndexed1
                             : bits_per_pixel == 4 ? PixelFormat::kIndexed4
                                                   : PixelFormat::kIndexed8;
  Bitmap b;
  b.format_ = format;
  b.palette_ = std::move(palette);
  // GetPixelSlow falls back to entry 0 for an index past the palette, so the palette must not be
  // empty.
  if (b.palette_.empty()) b.palette_.push_back(0);
  b.width_ = width;
  b.height_ = height;
  b.Allocate();
  return b;
}

// The masks are taken as they are, so the caller must have made sure they are valid for the bit
// count. Any count but 16 makes a 32-bit bitmap.
Bitmap Bitmap::Masked(int width, int height, int bits_per_pixel, const ColorMasks& masks) {
  Bitmap b;
  b.format_ = bits_per_pixel == 16 ? PixelFormat::kMasked16 : PixelFormat::kMasked32;
  b.masks_ = masks;
  b.tables_ = std::make_shared<const ChannelTables>(masks);
  b.width_ = width;
  b.height_ = height;
  b.Allocate();
  return b;
}

// Expects a 24-bit bitmap and widens it in its own buffer. With a width of 5, rows grow from 16 to
// 20 bytes: row 1 moves from offset 16 to 20, leaving row 0's bytes 0 to 15 untouched until their
// turn. All the memory is taken before the first row changes.
void Bitmap::WidenTo32(const ColorMasks& masks,
                       const std::function<void(int y, const std::uint8_t* bgr, std::uint8_t* out)>& widen) {
  const size_t wide = 4 * static_cast<size_t>(width_);
  std::vector<std::uint8_t> row;
  std::shared_ptr<const ChannelTables> tables;
  try {
    tables = std::make_shared<const ChannelTables>(masks);
    row.resize(stride_);
    // Within the capacity the bytes past the rows stay as they are: zero.
    pixels_.resize(std::max(pixels_.size(), wide * static_cast<size_t>(height_)));
  } catch (const std::bad_alloc&) {
    base::ThrowOutOfMemory();
  }
  // Row y's 4-byte pixels start at or after where its 3-byte ones do and end
  // before row y + 1's, already done, so the rows go last first from a copy.
  for (int y = height_ - 1; y >= 0; --y) {
    const std::uint8_t* narrow = pixels_.data() + static_cast<size_t>(y) * stride_;
    // `widen` writes over the very bytes it reads from, so it is given a copy of the row.
    std::copy(narrow, narrow + stride_, row.begin());
    widen(y, row.data(), pixels_.data() + static_cast<size_t>(y) * wide);
  }
  pixels_.resize(wide * static_cast<size_t>(height_));
  // The description switches to 32 bits only now, because the loop above still finds the narrow
  // rows by the old stride_.
  format_ = PixelFormat::kMasked32;
  masks_ = masks;
  stride_ = wide;
  tables_ = std::move(tables);
  palette_.clear();
  MarkChanged();
}

Bitmap Bitmap::FromDrawing(int width, int height,
                           const std::function<void(std::uint8_t* rows, size_t stride)>& draw) {
  Bitmap b;
  b.width_ = std::max(width, 0);
  b.height_ = std::max(height, 0);
  // Tested at 32 bits although the result has 24, because the buffer handed to `draw` holds 4
  // bytes a pixel.
  if (!FitsPixelCap(b.width_, b.height_, 32)) base::ThrowOutOfMemory();
  const size_t wide = 4 * static_cast<size_t>(b.width_);
  b.stride_ = static_cast<size_t>(DibStride(static_cast<std::uint64_t>(b.width_), 24));
  try {
    base::AssignZeros(b.pixels_, wide * static_cast<size_t>(b.height_));
  } catch (const std::bad_alloc&) {
    base::ThrowOutOfMemory();
  }
  // With a width or height of 0 there is nothing to draw on, and `draw` is not called.
  if (b.pixels_.empty()) return b;
  draw(b.pixels_.data(), wide);
  // Every 3-byte pixel lands at or before the 4-byte one it comes from, and
  // after everything already read, so one forward pass narrows in place.
  std::uint8_t* p = b.pixels_.data();
  for (size_t y = 0; y < static_cast<size_t>(b.height_); ++y) {
    const std::uint8_t* src = p + y * wide;
    std::uint8_t* dst = p + y * b.stride_;
    for (size_t x = 0; x < static_cast<size_t>(b.width_); ++x, src += 4, dst += 3) {
      // The fourth byte is dropped, so whatever `draw` left there has no effect on the result.
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
    // The padding still holds bytes of the wide drawing and is cleared. It ends at or before the
    // next row's source, so no unread pixel is lost.
    std::fill(dst, p + (y + 1) * b.stride_, std::uint8_t{0});
  }
  b.pixels_.resize(b.stride_ * static_cast<size_t>(b.height_));
  b.MarkChanged();
  return b;
}

// Needs format_, width_ and height_ to be set. Negative sides, a size over the cap and failed
// memory all end in the same out-of-memory error. It sets stride_ before taking the memory, and is
// called here only on bitmaps still being built, so a failure spoils no finished one.
void Bitmap::Allocate() {
  if (!FitsPixelCap(width_, height_, BitsPerPixel())) base::ThrowOutOfMemory();
  const std::uint64_t stride = DibStride(static_cast<std::uint64_t>(width_), static_cast<unsigned>(BitsPerPixel()));
  const std::uint64_t total = stride * static_cast<std::uint64_t>(height_);
  stride_ = static_cast<size_t>(stride);
  try {
    base::AssignZeros(pixels_, static_cast<size_t>(total));
  } catch (const std::bad_alloc&) {
    base::ThrowOutOfMemory();
  }
}

// The leftmost pixel sits in a byte's highest bits. At 1 bit, x = 10 is bit 5 of byte 1; at 4 bits
// an even x is the upper half. Formats without indices give 0, and the coordinates are not
// checked.
unsigned Bitmap::IndexAt(int x, int y) const noexcept {
  const std::uint8_t* row = RowData(y);
  const auto ux = static_cast<unsigned>(x);
  switch (format_) {
    case PixelFormat::kIndexed8: return row[ux];
    case PixelFormat::kIndexed4: return (ux & 1) ? row[ux >> 1] & 0x0Fu : row[ux >> 1] >> 4;
    case PixelFormat::kIndexed1: return (row[ux >> 3] >> (7 - (ux & 7))) & 1u;
    default: return 0;
  }
}

// Keeps the other pixels that share the byte. An index too large for the format loses its upper
// bits: 18 is stored as 2 at 4 bits.
void Bitmap::SetIndexAt(int x, int y, unsigned index) noexcept {
  std::uint8_t* row = RowData(y);
  const auto ux = static_cast<unsigned>(x);
  switch (format_) {
    case PixelFormat::kIndexed8:
      row[ux] = static_cast<std::uint8_t>(index);
      break;
    case PixelFormat::kIndexed4: {
      std::uint8_t& b = row[ux >> 1];
      b = (ux & 1) ? static_cast<std::uint8_t>((b & 0xF0u) | (index & 0x0Fu))
                   : static_cast<std::uint8_t>((b & 0x0Fu) | ((index & 0x0Fu) << 4));
      break;
    }
    case PixelFormat::kIndexed1: {
      std::uint8_t& b = row[ux >> 3];
      const auto bit = static_cast<std::uint8_t>(0x80u >> (ux & 7));
      b = (index & 1) ? static_cast<std::uint8_t>(b | bit) : static_cast<std::uint8_t>(b & ~bit);
      break;
    }
    default:
      break;
  }
}

TColor Bitmap::GetPixelSlow(int x, int y) const noexcept {
  const std::uint8_t* row = RowData(y);
  switch (format_) {
    case PixelFormat::kIndexed1:
    case PixelFormat::kIndexed4:
    case PixelFormat::kIndexed8: {
      const unsigned index = IndexAt(x, y);
      // Pixel data may hold an index past a short palette; it reads as entry 0 instead of running
      // off the end.
      return index < palette_.size() ? palette_[index] : palette_[0];
    }
    case PixelFormat::kMasked16: {
      const std::uint32_t p = LoadLE16(row + 2 * static_cast<size_t>(x));
      const auto& ch = tables_->channel;
      return MakeColor(ch[0].Expand(p), ch[1].Expand(p), ch[2].Expand(p));
    }
    case PixelFormat::kMasked32: {
      const std::uint8_t* q = row + 4 * static_cast<size_t>(x);
      // In little-endian order the bytes are blue, green and red, so red is the third.
      if (tables_->is888) return MakeColor(q[2], q[1], q[0]);
      const std::uint32_t p = LoadLE32(q);
      const auto& ch = tables_->channel;
      return MakeColor(ch[0].Expand(p), ch[1].Expand(p), ch[2].Expand(p));
    }
    case PixelFormat::k24:
      break;
  }
  return GetPixel(x, y);
}

unsigned Bitmap::AlphaAt(int x, int y) const noexcept {
  // Without an alpha channel a pixel counts as opaque, so callers need not ask about the format
  // first.
  if (masks_.alpha == 0 || !tables_) return 255;
  const std::uint8_t* row = RowData(y);
  const std::uint32_t p = format_ == PixelFormat::kMasked16 ? LoadLE16(row + 2 * static_cast<size_t>(x))
                                                            : LoadLE32(row + 4 * static_cast<size_t>(x));
  return tables_->alpha.Expand(p);
}

// Needs tables_, so it serves the masked formats only. With masks 0x7C00, 0x03E0 and 0x001F and no
// alpha, white becomes 31 in each channel, together 0x7FFF.
std::uint32_t Bitmap::EncodeMasked(TColor color) const noexcept {
  const auto& ch = tables_->channel;
  std::uint32_t p = tables_->alpha_mask;  // what we write is opaque
  const unsigned c8[3] = {RedOf(color), GreenOf(color), BlueOf(color)};
  for (int c = 0; c < 3; ++c)
    if (ch[c].bits != 0) p |= ch[c].nearest[c8[c]] << ch[c].shift;
  return p;
}

void Bitmap::SetPixelSlow(int x, int y, TColor color) noexcept {
  std::uint8_t* row = RowData(y);
  switch (format_) {
    case PixelFormat::kIndexed1:
    case PixelFormat::kIndexed4:
    case PixelFormat::kIndexed8:
      // The palette is not extended: a colour it lacks is stored as the entry NearestIndex picks.
      SetIndexAt(x, y, NearestIndex(color));
      break;
    case PixelFormat::kMasked16:
      StoreLE16(row + 2 * static_cast<size_t>(x), EncodeMasked(color));
      break;
    case PixelFormat::kMasked32:
      StoreLE32(row + 4 * static_cast<size_t>(x), EncodeMasked(color));
      break;
    case PixelFormat::k24:
      break;
  }
}

void Bitmap::Fill(TColor color) {
  MarkChanged();
  // The invalid colour paints black, as the value 0.
  if (color == kInvalidColor) color = 0;
  if (width_ == 0 || height_ == 0) return;
  // Fill the first row pixel by pixel, then copy it down.
  for (int x = 0; x < width_; ++x) SetPixel(x, 0, color);
  // Copies whole strides, so the colour is matched to the format for one row only and the padding
  // comes along.
  for (int y = 1; y < height_; ++y) std::memcpy(RowData(y), RowData(0), stride_);
}

// A negative width counts as 0, and an unchanged one returns without touching the pixels or
// marking a change.
void Bitmap::SetWidth(int width) {
  if (width < 0) width = 0;
  if (width != width_) Resize(width, height_);
}

void Bitmap::SetHeight(int height) {
  if (height < 0) height = 0;
  if (height != height_) Resize(width_, height);
}

// Keeps the top left part that fits both sizes and fills the rest with white, or the nearest
// palette entry to it. The work is done on a second bitmap, so running out of memory leaves this
// one as it was.
void Bitmap::Resize(int width, int height) {
  Bitmap resized;
  resized.format_ = format_;
  resized.palette_ = palette_;
  resized.masks_ = masks_;
  resized.tables_ = tables_;
  resized.palette_index_ = palette_index_;
  resized.width_ = width;
  resized.height_ = height;
  resized.Allocate();
  resized.Fill(kWhite);
  const int keep_w = width < width_ ? width : width_;
  const int keep_h = height < height_ ? height : height_;
  const int bpp = BitsPerPixel();
  for (int y = 0; y < keep_h && keep_w > 0; ++y) {
    if (bpp >= 8) {
      std::memcpy(resized.RowData(y), RowData(y), static_cast<size_t>(keep_w) * static_cast<size_t>(bpp / 8));
    } else {
      // Below 8 bits the kept part may end inside a byte: 5 pixels at 4 bits are two and a half
      // bytes, and copying three would bring in a sixth pixel over the white.
      for (int x = 0; x < keep_w; ++x) resized.SetIndexAt(x, y, IndexAt(x, y));
    }
  }
  // Only the size, stride and pixels are taken over; format, palette and masks were copied from
  // here and are still the same.
  width_ = width;
  height_ = height;
  stride_ = resized.stride_;
  pixels_ = std::move(resized.pixels_);
  MarkChanged();
}

Bitmap FlattenedOnto(const Bitmap& in, TColor background) {
  const int w = in.Width(), h = in.Height();
  Bitmap out = Bitmap::Zeroed(w, h);
  // Blue first, to match the order of the bytes in the output's rows.
  const unsigned bg[3] = {BlueOf(background), GreenOf(background), RedOf(background)};
  const auto mix = [&bg](unsigned value, unsigned alpha, int channel) {
    // Adding 127 rounds to the nearest value. 200 at alpha 128 over 255 is (25600 + 32385 + 127) /
    // 255 = 227. Alpha 0 gives exactly the background and 255 exactly the value.
    return static_cast<std::uint8_t>((value * alpha + bg[channel] * (255 - alpha) + 127) / 255);
  };
  // This layout has colour and alpha as plain bytes, so its rows are read directly; others go
  // through GetPixel and AlphaAt. A picture without alpha reads as 255 throughout and keeps its
  // colours.
  const bool bgra = in.Format() == PixelFormat::kMasked32 && in.Masks() == kMasksBgra;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* to = out.RowData(y);
    if (bgra) {
      const std::uint8_t* from = in.RowData(y);
      for (int x = 0; x < w; ++x, from += 4, to += 3)
        for (int c = 0; c < 3; ++c) to[c] = mix(from[c], from[3], c);
      continue;
    }
    for (int x = 0; x < w; ++x, to += 3) {
      const TColor colour = in.GetPixel(x, y);
      const unsigned alpha = in.AlphaAt(x, y);
      to[0] = mix(BlueOf(colour), alpha, 0);
      to[1] = mix(GreenOf(colour), alpha, 1);
      to[2] = mix(RedOf(colour), alpha, 2);
    }
  }
  // The rows were written through RowData pointers, past the bitmap's own setters, so it has to be
  // told.
  out.NoteRawWrites();
  // `out` is a new bitmap, so what the file carried would be lost without this copy.
  out.facts = in.facts;
  return out;
}

}  // namespace imaging
