// A pane's picture as a value: nothing, a bitmap, an icon or a metafile.
// Copies are independent; file bytes kept for writing back are shared read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "imaging/raster.h"

namespace imaging {

using FileBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// An icon file as read: its bytes (written back unchanged) and the entry shown.
struct Icon {
  FileBytes file;
  int width = 0;
  int height = 0;
  int bits_per_pixel = 0;
  // The shown entry, row-major from the top, 0xAARRGGBB with straight alpha.
  std::vector<std::uint32_t> argb;
};

// A metafile as read: drawn by the metafile player, written back as read.
struct Metafile {
  FileBytes file;
  bool enhanced = false;
  int width = 0;   // pixels at 96 per inch
  int height = 0;
};

enum class PictureKind { kNone, kBitmap, kIcon, kMetafile };

class Picture {
 public:
  Picture() = default;
  explicit Picture(Bitmap bitmap) : content_(std::move(bitmap)) {}
  explicit Picture(Icon icon) : content_(std::move(icon)) {}
  explicit Picture(Metafile metafile) : content_(std::move(metafile)) {}

  PictureKind Kind() const { return static_cast<PictureKind>(content_.index()); }
  bool Empty() const { return Kind() == PictureKind::kNone; }
  // 0 x 0 for no picture.
  int Width() const;
  int Height() const;

  const Bitmap* AsBitmap() const { return std::get_if<Bitmap>(&content_); }
  Bitmap* AsBitmap() { return std::get_if<Bitmap>(&content_); }
  const Icon* AsIcon() const { return std::get_if<Icon>(&content_); }
  const Metafile* AsMetafile() const { return std::get_if<Metafile>(&content_); }

  // The picture taken as a raster image: a bitmap serves unchanged; an icon, a
  // metafile or no picture is replaced here by the empty bitmap.
  Bitmap& AsRaster();

 private:
  std::variant<std::monostate, Bitmap, Icon, Metafile> content_;
};

}  // namespace imaging
