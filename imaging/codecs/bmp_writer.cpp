/*
 * Turns a bitmap's pixels, palette and masks into the bytes of a BMP file and hands them to a
 * ByteSink. Everything before the pixels is built in a ByteWriter, because the header states sizes
 * and offsets that must be settled before the first byte goes out. Rows and any colour profile
 * then go straight to the sink, so the order of writes is the file's layout. The two helpers
 * append header fields at the writer's current end and must run right after the 40 bytes they
 * extend.
 */
#include "imaging/codecs/bmp_writer.h"

#include <cstring>

#include "imaging/codecs/bmp_format.h"
#include "imaging/codecs/byte_writer.h"

namespace imaging::codecs {

namespace {

// The masks after the header, or in it for version 5 (with alpha's).
void WriteMasks(ByteWriter& out, const ColorMasks& masks, bool v5) {
  out.U32(masks.red);
  out.U32(masks.green);
  out.U32(masks.blue);
  if (v5) out.U32(masks.alpha);
}

// A version 5 header's colour space: sRGB, or the embedded profile at
// `profile_at` from the header's start.
void WriteColourSpace(ByteWriter& out, std::uint32_t profile_size, std::uint32_t profile_at) {
  out.U32(profile_size != 0 ? PROFILE_EMBEDDED : LCS_sRGB);  // bV5CSType
  // Nine endpoint words and three gamma words; the zeros keep the later fields at their fixed
  // offsets.
  for (int i = 0; i < 12; ++i) out.U32(0);                     // bV5Endpoints, bV5Gamma*: unused here
  out.U32(LCS_GM_IMAGES);                                      // bV5Intent
  out.U32(profile_at);                                         // bV5ProfileData
  out.U32(profile_size);                                       // bV5ProfileSize
  out.U32(0);                                                  // bV5Reserved
}

}  // namespace

void WriteBmp(const Bitmap& bitmap, const Encoding& encoding, ByteSink& sink) {
  if (const auto& original = bitmap.OriginalFile()) return sink.Write(original->data(), original->size());
  if (bitmap.Width() == 0 || bitmap.Height() == 0) return;

  const int bpp = bitmap.BitsPerPixel();
  const bool indexed = bitmap.IsIndexed();
  const ColorMasks& masks = bitmap.Masks();
  std::uint32_t compression = BI_RGB;
  // BI_RGB implies 555 at 16 bits and 888 at 32, so other masks must be spelled out.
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
  // For example, 256 colours at 8 bits give 14 + 40 + 0 + 1024 = 1078, and 565 pixels at 16 bits
  // give 14 + 40 + 12 = 66.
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
  // A positive height marks the rows as bottom-up, which the row loop below must match.
  out.U32(static_cast<std::uint32_t>(bitmap.Height()));
  out.U16(1);
  out.U16(static_cast<std::uint32_t>(bpp));
  out.U32(compression);
  out.U32(image_size);
  out.U32(static_cast<std::uint32_t>(encoding.resolution.WholeXPerMetre()));
  out.U32(static_cast<std::uint32_t>(encoding.resolution.WholeYPerMetre()));
  // Zero stands for a full table: at 8 bits, 200 entries write 200 but 256 write 0. Without a
  // palette the test is 0 < 1, which also writes 0.
  out.U32(palette_entries < (1u << (indexed ? bpp : 0)) ? palette_entries : 0);
  out.U32(0);
  // A version 5 header has mask fields even under BI_RGB, so default masks fill them and keep the
  // colour space in place.
  if (compression == BI_BITFIELDS || v5) WriteMasks(out, compression == BI_BITFIELDS ? masks : ColorMasks{}, v5);
  // The profile's offset counts from the info header, not the file's start, hence the file
  // header's size comes off.
  if (v5) WriteColourSpace(out, profile_size, profile != nullptr ? off_bits - BITMAPFILEHEADER_SIZE + image_size : 0);
  for (std::uint32_t i = 0; i < palette_entries; ++i) {
    const TColor c = bitmap.Palette()[i];
    out.U8(BlueOf(c));
    out.U8(GreenOf(c));
    out.U8(RedOf(c));
    out.U8(0);
  }
  sink.Write(out.Data(), out.Size());
  // Each row goes out as stored, stride bytes with its padding, adding up to image_size.
  for (int y = bitmap.Height() - 1; y >= 0; --y) sink.Write(bitmap.RowData(y), stride);
  if (profile != nullptr) sink.Write(profile->data(), profile->size());
}

std::vector<std::uint8_t> WriteBmp(const Bitmap& bitmap) {
  VectorSink sink;
  WriteBmp(bitmap, EncodingOf(bitmap), sink);
  return sink.Take();
}

}  // namespace imaging::codecs
