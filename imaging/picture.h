// A pane's picture as a value: nothing, a bitmap, an icon or a metafile.
// Copies are independent; file bytes kept for writing back are shared read-only.
#pragma once

#include <cstdint>
#include <functional>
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
  // Drawn from its EMF+ records where it also has plain EMF ones.
  bool emf_plus = false;
};

// Draws a metafile at its pixel size over white, as a 24-bit bitmap. Throws
// EOSError when the drawing cannot be had. Supplied by the callers that link the
// metafile player.
using MetafileRenderer = std::function<Bitmap(const Metafile&)>;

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
  Metafile* AsMetafile() { return std::get_if<Metafile>(&content_); }

  // The picture taken as a raster image: a bitmap serves unchanged; an icon or a
  // metafile is replaced here by its drawing over white (24-bit, its own size;
  // a metafile drawn by `render_metafile`); no picture, a metafile without a
  // renderer, or a drawing larger than the pixel cap becomes the empty bitmap.
  // When drawing fails, the error propagates and the picture stays as it was.
  Bitmap& AsRaster(const MetafileRenderer& render_metafile = {});

 private:
  std::variant<std::monostate, Bitmap, Icon, Metafile> content_;
};

}  // namespace imaging
