#include "imaging/codecs/bmp_writer.h"

#include <cstring>

#include "imaging/codecs/bmp_format.h"
#include "imaging/codecs/byte_writer.h"

namespace imaging::codecs {

void WriteBmp(const Bitmap& bitmap, const Encoding& encoding, ByteSink& sink) {
  if (const auto& original = bitmap.OriginalFile()) return sink.Write(original->data(), original->size());
  if (bitmap.Width() == 0 || bitmap.Height() == 0) return;

  const int bpp = bitmap.BitsPerPixel();
  const bool indexed = bitmap.IsIndexed();
  const ColorMasks& masks = bitmap.Masks();
  std::uint32_t compression = BI_RGB;
  if (bpp == 16 && !(masks == kMasks555)) compression = BI_BITFIELDS;
  if (bpp == 32 && !(masks == kMasks888)) compression = BI_BITFIELDS;
  const bool with_alpha = compression == BI_BITFIELDS && masks.alpha != 0;
  const std::vector<std::uint8_t>* profile =
      encoding.metadata && !encoding.metadata->icc.empty() ? &encoding.metadata->icc : nullptr;
  // Alpha and a colour profile go in a version 5 header, the one common
  // readers take them from; its masks are in the header.
  const bool v5 = with_alpha || profile != nullptr;
  const std::uint32_t header_size = v5 ? BITMAPV5HEADER_SIZE : BITMAPINFOHEADER_SIZE;
  const std::uint32_t mask_bytes = compression == BI_BITFIELDS && !v5 ? 12 : 0;
  const auto palette_entries = indexed ? static_cast<std::uint32_t>(bitmap.Palette().size()) : 0u;
  const std::uint32_t off_bits = BITMAPFILEHEADER_SIZE + header_size + mask_bytes + 4 * palette_entries;
  const auto stride = static_cast<std::uint32_t>(bitmap.Stride());
  const auto image_size = stride * static_cast<std::uint32_t>(bitmap.Height());
  // The profile follows the pixels, where the format advises.
  const auto profile_size = profile != nullptr ? static_cast<std::uint32_t>(profile->size()) : 0u;

  ByteWriter out(off_bits);
  out.U16(0x4D42);  // "BM"
  out.U32(off_bits + image_size + profile_size);
  out.U32(0);
  out.U32(off_bits);
  out.U32(header_size);
  out.U32(static_cast<std::uint32_t>(bitmap.Width()));
  out.U32(static_cast<std::uint32_t>(bitmap.Height()));
  out.U16(1);
  out.U16(static_cast<std::uint32_t>(bpp));
  out.U32(compression);
  out.U32(image_size);
  out.U32(static_cast<std::uint32_t>(encoding.resolution.WholeXPerMetre()));
  out.U32(static_cast<std::uint32_t>(encoding.resolution.WholeYPerMetre()));
  out.U32(palette_entries < (1u << (indexed ? bpp : 0)) ? palette_entries : 0);
  out.U32(0);
  if (compression == BI_BITFIELDS || v5) {
    const bool fields = compression == BI_BITFIELDS;
    out.U32(fields ? masks.red : 0);
    out.U32(fields ? masks.green : 0);
    out.U32(fields ? masks.blue : 0);
    if (v5) out.U32(fields ? masks.alpha : 0);
  }
  if (v5) {
    out.U32(profile != nullptr ? PROFILE_EMBEDDED : LCS_sRGB);  // bV5CSType
    for (int i = 0; i < 12; ++i) out.U32(0);  // bV5Endpoints, bV5Gamma*: unused here
    out.U32(LCS_GM_IMAGES);                   // bV5Intent
    out.U32(profile != nullptr ? off_bits - BITMAPFILEHEADER_SIZE + image_size : 0);  // bV5ProfileData
    out.U32(profile_size);                    // bV5ProfileSize
    out.U32(0);                               // bV5Reserved
  }
  for (std::uint32_t i = 0; i < palette_entries; ++i) {
    const TColor c = bitmap.Palette()[i];
    out.U8(BlueOf(c));
    out.U8(GreenOf(c));
    out.U8(RedOf(c));
    out.U8(0);
  }
  sink.Write(out.Data(), out.Size());
  for (int y = bitmap.Height() - 1; y >= 0; --y) sink.Write(bitmap.RowData(y), stride);
  if (profile != nullptr) sink.Write(profile->data(), profile->size());
}

std::vector<std::uint8_t> WriteBmp(const Bitmap& bitmap) {
  VectorSink sink;
  WriteBmp(bitmap, EncodingOf(bitmap), sink);
  return sink.Take();
}

}  // namespace imaging::codecs
