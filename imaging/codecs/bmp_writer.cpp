#include "imaging/codecs/bmp_writer.h"

#include <cstring>

#include "imaging/codecs/bmp_format.h"

namespace imaging::codecs {
namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFFu);
  Put16(out, v >> 16);
}

}  // namespace

std::vector<std::uint8_t> WriteBmp(const Bitmap& bitmap) {
  if (const auto& original = bitmap.OriginalFile()) return *original;
  if (bitmap.Width() == 0 || bitmap.Height() == 0) return {};

  const int bpp = bitmap.BitsPerPixel();
  const bool indexed = bitmap.IsIndexed();
  const ColorMasks& masks = bitmap.Masks();
  std::uint32_t compression = BI_RGB;
  if (bpp == 16 && !(masks == kMasks555)) compression = BI_BITFIELDS;
  if (bpp == 32 && !(masks == kMasks888)) compression = BI_BITFIELDS;
  const bool with_alpha = compression == BI_BITFIELDS && masks.alpha != 0;
  const std::uint32_t header_size = with_alpha ? BITMAPV3INFOHEADER_SIZE : BITMAPINFOHEADER_SIZE;
  const std::uint32_t mask_bytes = compression == BI_BITFIELDS && !with_alpha ? 12 : 0;
  const auto palette_entries = indexed ? static_cast<std::uint32_t>(bitmap.Palette().size()) : 0u;
  const std::uint32_t off_bits = BITMAPFILEHEADER_SIZE + header_size + mask_bytes + 4 * palette_entries;
  const auto stride = static_cast<std::uint32_t>(bitmap.Stride());
  const auto image_size = stride * static_cast<std::uint32_t>(bitmap.Height());

  std::vector<std::uint8_t> out;
  out.reserve(off_bits + image_size);
  Put16(out, 0x4D42);  // "BM"
  Put32(out, off_bits + image_size);
  Put32(out, 0);
  Put32(out, off_bits);
  Put32(out, header_size);
  Put32(out, static_cast<std::uint32_t>(bitmap.Width()));
  Put32(out, static_cast<std::uint32_t>(bitmap.Height()));
  Put16(out, 1);
  Put16(out, static_cast<std::uint32_t>(bpp));
  Put32(out, compression);
  Put32(out, image_size);
  Put32(out, static_cast<std::uint32_t>(bitmap.x_pixels_per_meter));
  Put32(out, static_cast<std::uint32_t>(bitmap.y_pixels_per_meter));
  Put32(out, palette_entries < (1u << (indexed ? bpp : 0)) ? palette_entries : 0);
  Put32(out, 0);
  if (compression == BI_BITFIELDS) {
    Put32(out, masks.red);
    Put32(out, masks.green);
    Put32(out, masks.blue);
    if (with_alpha) Put32(out, masks.alpha);
  }
  for (std::uint32_t i = 0; i < palette_entries; ++i) {
    const TColor c = bitmap.Palette()[i];
    out.push_back(static_cast<std::uint8_t>(BlueOf(c)));
    out.push_back(static_cast<std::uint8_t>(GreenOf(c)));
    out.push_back(static_cast<std::uint8_t>(RedOf(c)));
    out.push_back(0);
  }
  for (int y = bitmap.Height() - 1; y >= 0; --y) {
    const std::uint8_t* row = bitmap.RowData(y);
    out.insert(out.end(), row, row + stride);
  }
  return out;
}

}  // namespace imaging::codecs
