// The raster image every pixel operation works on: a bitmap with its pixel format,
// colour table and bit masks. No file formats here (see codecs/), no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/memory.h"
#include "imaging/file_facts.h"

namespace imaging {

// Red in bits 0-7, green 8-15, blue 16-23; composed colours have a top byte of 0.
using TColor = std::uint32_t;
inline constexpr TColor kInvalidColor = 0xFFFFFFFFu;
inline constexpr TColor kWhite = 0x00FFFFFFu;

// A picture needing more pixel memory than this is refused as out of memory
// rather than attempted: no real picture comes near it, and a forged header must
// not make us try.
inline constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{1} << 30;

// True when a bitmap of this size and depth (rows padded to 4 bytes) stays
// within `max_bytes`; negative sizes never fit.
bool FitsPixelCap(std::int64_t width, std::int64_t height, int bits_per_pixel,
                  std::uint64_t max_bytes = kMaxPixelBytes);

// Throws EInvalidGraphic "The picture is W x H pixels; povorot opens pictures
// up to N pixels" when a picture of this size and depth is over `max_bytes`,
// so that a reader refuses a forged or vast size from its headers in words a
// person reads as such, not as a failing machine.
void CheckPictureSize(std::int64_t width, std::int64_t height, int bits_per_pixel,
                      std::uint64_t max_bytes = kMaxPixelBytes);

// The bytes of one row of a device-independent bitmap: `bits_per_pixel` a pixel,
// padded to whole 32-bit words.
constexpr std::uint64_t DibStride(std::uint64_t width, unsigned bits_per_pixel) {
  return (width * bits_per_pixel + 31) / 32 * 4;
}

constexpr TColor MakeColor(unsigned r, unsigned g, unsigned b) {
  return static_cast<TColor>(r | (g << 8) | (b << 16));
}
constexpr unsigned RedOf(TColor c) { return c & 0xFFu; }
constexpr unsigned GreenOf(TColor c) { return (c >> 8) & 0xFFu; }
constexpr unsigned BlueOf(TColor c) { return (c >> 16) & 0xFFu; }

enum class PixelFormat {
  kIndexed1,
  kIndexed4,
  kIndexed8,
  kMasked16,  // 16 bits with red, green, blue (and alpha) masks; 5-5-5 by default
  k24,        // B, G, R bytes
  kMasked32,  // 32 bits with masks; 8-8-8 in the low three bytes by default
};

int BitsPerPixelOf(PixelFormat format);
// The colour table of evenly spaced greys, black to white, for 1 to 8 bits a pixel.
std::vector<TColor> GreyPalette(int bits_per_pixel);

// Bit masks of a 16- or 32-bit format. Each mask is one run of set bits or zero.
struct ColorMasks {
  std::uint32_t red = 0;
  std::uint32_t green = 0;
  std::uint32_t blue = 0;
  std::uint32_t alpha = 0;
  friend bool operator==(const ColorMasks& a, const ColorMasks& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
  }
};
inline constexpr ColorMasks kMasks555{0x7C00, 0x03E0, 0x001F, 0};
inline constexpr ColorMasks kMasks565{0xF800, 0x07E0, 0x001F, 0};
inline constexpr ColorMasks kMasks888{0x00FF0000, 0x0000FF00, 0x000000FF, 0};
// B, G, R, A bytes: what the readers of pictures with alpha make.
inline constexpr ColorMasks kMasksBgra{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};

// True when every mask is one contiguous run of bits (or zero) and no two overlap.
bool MasksAreValid(const ColorMasks& masks, int bits_per_pixel);

// Pixel rows are kept top-down, each padded to 4 bytes like a DIB row, so codecs
// move whole rows. Pixel reads outside give kInvalidColor, writes outside are
// dropped, and a colour the format cannot hold is stored as the nearest it can.
class Bitmap {
 public:
  // The empty (0 x 0) 24-bit bitmap.
  Bitmap() = default;
  // A white bitmap. Throws EOSError (out of memory) when the pixels cannot be had.
  Bitmap(int width, int height, PixelFormat format = PixelFormat::k24);
  // A bitmap whose pixel bytes are all zero (black for 24 and 32 bits), for
  // decoders and drawings that write every pixel: it costs no pass over memory
  // the system hands over zero.
  static Bitmap Zeroed(int width, int height, PixelFormat format = PixelFormat::k24);
  // The same in place: this bitmap's format at a new size, all bytes zero.
  // `room_to_widen`: a 24-bit bitmap's memory holds 32 bits a pixel, so
  // WidenTo32 needs no second picture.
  void ResetToZeros(int width, int height, bool room_to_widen = false);
  // Makes a 24-bit bitmap 32-bit with `masks`: `widen(y, bgr, out)` writes row
  // y's 4-byte pixels from a copy of its 3-byte ones, the last row first. In
  // place when the memory has room (see ResetToZeros). Throws EOSError.
  void WidenTo32(const ColorMasks& masks,
                 const std::function<void(int y, const std::uint8_t* bgr, std::uint8_t* out)>& widen);
  static Bitmap Indexed(int width, int height, int bits_per_pixel, std::vector<TColor> palette);
  static Bitmap Masked(int width, int height, int bits_per_pixel, const ColorMasks& masks);
  // A 24-bit bitmap from a drawing: `draw` gets top-down rows of 4-byte pixels
  // (B, G, R, unused), `stride` bytes apart, and the bitmap takes over that
  // memory, narrowed in place, so a drawing never needs a second picture. Throws
  // EOSError when the canvas cannot be had, or what `draw` throws.
  static Bitmap FromDrawing(int width, int height,
                            const std::function<void(std::uint8_t* rows, size_t stride)>& draw);

  int Width() const { return width_; }
  int Height() const { return height_; }
  PixelFormat Format() const { return format_; }
  int BitsPerPixel() const { return BitsPerPixelOf(format_); }
  bool IsIndexed() const { return format_ <= PixelFormat::kIndexed8; }
  const std::vector<TColor>& Palette() const { return palette_; }
  const ColorMasks& Masks() const { return masks_; }

  TColor GetPixel(int x, int y) const noexcept {
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(width_) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(height_))
      return kInvalidColor;
    if (format_ == PixelFormat::k24) {
      const std::uint8_t* p = RowData(y) + 3 * static_cast<size_t>(x);
      return MakeColor(p[2], p[1], p[0]);
    }
    return GetPixelSlow(x, y);
  }

  // The invalid colour is stored as black.
  void SetPixel(int x, int y, TColor color) noexcept {
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(width_) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(height_))
      return;
    MarkChanged();
    if (color == kInvalidColor) color = 0;
    if (format_ == PixelFormat::k24) {
      std::uint8_t* p = RowData(y) + 3 * static_cast<size_t>(x);
      p[0] = static_cast<std::uint8_t>(BlueOf(color));
      p[1] = static_cast<std::uint8_t>(GreenOf(color));
      p[2] = static_cast<std::uint8_t>(RedOf(color));
      return;
    }
    SetPixelSlow(x, y, color);
  }

  // The pixel's alpha, 0-255: 255 outside an alpha mask's reach (formats without
  // one, and every indexed or 24-bit pixel). No bounds check.
  unsigned AlphaAt(int x, int y) const noexcept;
  bool HasAlpha() const { return masks_.alpha != 0; }

  // Every pixel set to `color` (stored as SetPixel would store it).
  void Fill(TColor color);

  // Setting the current value does nothing; otherwise the old content stays
  // top-left, new area is white and the format stays.
  void SetWidth(int width);
  void SetHeight(int height);

  // Raw access for codecs.
  size_t Stride() const { return stride_; }
  std::uint8_t* RowData(int y) noexcept { return pixels_.data() + static_cast<size_t>(y) * stride_; }
  const std::uint8_t* RowData(int y) const noexcept {
    return pixels_.data() + static_cast<size_t>(y) * stride_;
  }
  // Palette index of an indexed bitmap's pixel; no bounds check.
  unsigned IndexAt(int x, int y) const noexcept;
  void SetIndexAt(int x, int y, unsigned index) noexcept;

  // Counts changes, so a view knows when to redraw.
  std::uint64_t Generation() const { return generation_; }
  // For code that writes pixels through RowData(): counts as a change.
  void NoteRawWrites() noexcept { MarkChanged(); }

  // The file this bitmap was read from, kept only while the pixels are unchanged
  // and only where writing it back is the rule (run-length files).
  const std::shared_ptr<const std::vector<std::uint8_t>>& OriginalFile() const {
    return original_file_;
  }
  void SetOriginalFile(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
    original_file_ = std::move(bytes);
  }
  // How the file it was read from stored it, for `info` and for writing a
  // run-length BMP back: not carried over to a turned picture.
  std::uint32_t file_compression = 0;
  bool read_from_file = false;
  // Pages in the file it came from where it held several (TIFF); this is the first.
  int file_pages = 0;
  // What goes with the picture to every file it is saved as.
  FileFacts facts;

 private:
  struct ChannelTables;
  struct PaletteIndex;

  void Allocate();
  void MarkChanged() noexcept {
    ++generation_;
    if (original_file_) original_file_.reset();
  }
  TColor GetPixelSlow(int x, int y) const noexcept;
  void SetPixelSlow(int x, int y, TColor color) noexcept;
  std::uint32_t EncodeMasked(TColor color) const noexcept;
  unsigned NearestIndex(TColor color) noexcept;
  void Resize(int width, int height);

  int width_ = 0;
  int height_ = 0;
  PixelFormat format_ = PixelFormat::k24;
  size_t stride_ = 0;
  base::ZeroedBytes pixels_;
  std::vector<TColor> palette_;
  ColorMasks masks_{};
  std::shared_ptr<const ChannelTables> tables_;
  std::shared_ptr<const PaletteIndex> palette_index_;  // built at the first palette lookup
  TColor cached_color_ = kInvalidColor;  // last colour looked up in the palette
  unsigned cached_index_ = 0;
  std::uint64_t generation_ = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> original_file_;
};

// The bitmap laid over `background`: a 24-bit copy where each pixel with
// alpha a shows a/255 of its colour and the rest of the background's, so
// that what fully transparent pixels hid never shows. What the file carried
// goes with it.
Bitmap FlattenedOnto(const Bitmap& bitmap, TColor background);

}  // namespace imaging
