/*
 * Builds a one-entry icon in memory: directory, DIB header, 32-bit colour rows, then a one-bit
 * mask. Both pixel blocks run bottom-up, and the sizes in the headers are computed before any
 * pixel is written, so they must match what the loops emit.
 */
#include "imaging/codecs/ico_writer.h"

#include <string>

#include "base/errors.h"
#include "base/messages.h"
#include "imaging/codecs/bmp_format.h"
#include "imaging/codecs/byte_writer.h"

namespace imaging::codecs {

std::vector<std::uint8_t> WriteIco(const Bitmap& b) {
  if (b.Width() == 0 || b.Height() == 0) throw EInvalidGraphic(std::string(base::kIconImageNotValid));
  // This limit also keeps the 32-bit size sums below from overflowing: 256 x 256 needs 262144
  // colour bytes and 8192 mask bytes.
  if (b.Width() > kMaxIconSide || b.Height() > kMaxIconSide)
    throw EInvalidOperation(std::string(base::kIconTooLarge));
  const auto w = static_cast<std::uint32_t>(b.Width()), h = static_cast<std::uint32_t>(b.Height());
  // Mask rows are padded to 4 bytes: 33 pixels take 8 bytes, not 5.
  const auto mask_stride = static_cast<std::uint32_t>(DibStride(w, 1));
  const std::uint32_t image_bytes = BITMAPINFOHEADER_SIZE + 4 * w * h + mask_stride * h;
  constexpr std::uint32_t kIconDirSize = 6, kIconDirEntrySize = 16;

  ByteWriter out(kIconDirSize + kIconDirEntrySize + image_bytes);
  out.U16(0);  // ICONDIR: reserved
  out.U16(1);  //   type: icon
  out.U16(1);  //   one entry
  out.U8(w == 256 ? 0 : w);  // ICONDIRENTRY: width, 0 for 256
  out.U8(h == 256 ? 0 : h);  //   height
  out.U8(0);                 //   colour count: none below 8 bits
  out.U8(0);                 //   reserved
  out.U16(1);                //   planes
  out.U16(32);               //   bit count
  out.U32(image_bytes);
  out.U32(kIconDirSize + kIconDirEntrySize);
  out.U32(BITMAPINFOHEADER_SIZE);  // BITMAPINFOHEADER
  out.U32(w);
  out.U32(2 * h);  // the colour rows and the mask rows
  out.U16(1);
  out.U16(32);
  out.U32(BI_RGB);
  out.U32(4 * w * h + mask_stride * h);
  out.Zeros(16);  // resolution, colours used and important
  for (int y = b.Height() - 1; y >= 0; --y)
    for (int x = 0; x < b.Width(); ++x) {
      const TColor c = b.GetPixel(x, y);
      out.U8(BlueOf(c));
      out.U8(GreenOf(c));
      out.U8(RedOf(c));
      out.U8(b.AlphaAt(x, y));
    }
  std::vector<std::uint8_t> mask_row(mask_stride);
  for (int y = b.Height() - 1; y >= 0; --y) {
    // The row buffer is reused, and bits are only ever set, so it is cleared first. The leftmost
    // pixel is the high bit: x = 10 sets 0x20 in byte 1.
    std::fill(mask_row.begin(), mask_row.end(), 0);
    for (int x = 0; x < b.Width(); ++x)
      if (b.AlphaAt(x, y) == 0) mask_row[static_cast<size_t>(x) >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
    out.Bytes(mask_row.data(), mask_row.size());
  }
  return out.Take();
}

}  // namespace imaging::codecs
