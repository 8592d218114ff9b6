/*
 * Turns a bitmap into the bytes of a placeable metafile held in memory. All record sizes are
 * worked out in 16-bit words before anything is written, because the standard header states the
 * total and the largest record ahead of the records themselves. The stride and the record length
 * computed there are handed to the DIB writer, which has to emit exactly that many bytes.
 */
#include "imaging/codecs/metafile_writer.h"

#include <string>

#include "base/errors.h"
#include "base/messages.h"
#include "imaging/codecs/byte_writer.h"
#include "imaging/codecs/metafile_format.h"

namespace imaging::codecs {
namespace {

constexpr std::uint32_t SRCCOPY = 0x00CC0020;

}  // namespace

namespace {

// The record that draws the picture: a 24-bit DIB stretched over the window.
void WriteStretchDib(ByteWriter& wr, const Bitmap& drawn, std::uint32_t record_words, std::uint32_t stride) {
  const int w = drawn.Width(), h = drawn.Height();
  const auto uw = static_cast<std::uint32_t>(w), uh = static_cast<std::uint32_t>(h);
  wr.U32(record_words);
  wr.U16(META_STRETCHDIB);
  wr.U32(SRCCOPY);
  wr.U16(0);  // DIB_RGB_COLORS
  wr.U16(uh);  // source height, width, y, x
  wr.U16(uw);
  wr.U16(0);
  wr.U16(0);
  wr.U16(uh);  // destination height, width, y, x
  wr.U16(uw);
  wr.U16(0);
  wr.U16(0);
  wr.U32(40);
  wr.U32(uw);
  wr.U32(uh);
  wr.U16(1);
  wr.U16(24);
  wr.U32(0);
  wr.U32(stride * uh);
  wr.U32(3780);  // 96 per inch
  wr.U32(3780);
  wr.U32(0);
  wr.U32(0);
  // A positive DIB height means the bottom row is stored first.
  for (int y = h - 1; y >= 0; --y) {
    const size_t row_start = wr.Size();
    for (int x = 0; x < w; ++x) {
      const TColor c = drawn.GetPixel(x, y);
      // The 24-bit DIB has no way to mark a pixel without a valid colour, so it becomes white.
      const TColor shown = c == kInvalidColor ? kWhite : c;
      wr.U8(BlueOf(shown));
      wr.U8(GreenOf(shown));
      wr.U8(RedOf(shown));
    }
    wr.PadTo(row_start + stride);
  }
}

}  // namespace

std::vector<std::uint8_t> WritePlaceableWmf(const Bitmap& drawn) {
  const int w = drawn.Width();
  const int h = drawn.Height();
  // The limit also keeps the 32-bit sizes below from wrapping: at 32767 a side, stride * uh is
  // 98304 * 32767, about 3.2 billion.
  if (w > kMaxWmfSide || h > kMaxWmfSide) throw EInvalidOperation(std::string(base::kWmfTooLarge));
  const auto uw = static_cast<std::uint32_t>(w), uh = static_cast<std::uint32_t>(h);
  // DIB rows fill whole 4-byte units. For 3 x 2 pixels, 9 bytes become 12, dib_bytes is 64 and
  // stretch_words is 46.
  const std::uint32_t stride = (uw * 3 + 3) / 4 * 4;
  const std::uint32_t dib_bytes = 40 + stride * uh;
  const std::uint32_t stretch_words = (4 + 2 + 4 + 2 + 8 * 2 + dib_bytes + 1) / 2;
  // Must match the records written below, in words: origin, extent, picture, end.
  const std::uint32_t record_words[] = {5, 5, stretch_words, 3};
  std::uint32_t total_words = static_cast<std::uint32_t>(METAHEADER_SIZE / 2);
  std::uint32_t max_record = 0;
  for (std::uint32_t words : record_words) {
    total_words += words;
    if (words > max_record) max_record = words;
  }

  ByteWriter wr(META_PLACEABLE_SIZE + 2 * static_cast<size_t>(total_words));
  wr.U32(META_PLACEABLE_KEY);
  wr.U16(0);  // hmf
  wr.U16(0);  // box: left, top, right, bottom
  wr.U16(0);
  wr.U16(uw);
  wr.U16(uh);
  wr.U16(96);  // units per inch: one unit a screen pixel
  wr.U32(0);
  // Covers the header fields written so far, so it has to come straight after them.
  wr.U16(PlaceableChecksum(wr.Data()));

  wr.U16(1);       // in memory
  wr.U16(9);       // header words
  wr.U16(0x0300);  // version
  wr.U32(total_words);
  wr.U16(0);  // objects
  wr.U32(max_record);
  wr.U16(0);

  wr.U32(5);
  wr.U16(META_SETWINDOWORG);
  wr.U16(0);  // y, x
  wr.U16(0);
  wr.U32(5);
  wr.U16(META_SETWINDOWEXT);
  wr.U16(uh);
  wr.U16(uw);

  WriteStretchDib(wr, drawn, stretch_words, stride);
  if (dib_bytes & 1) wr.U8(0);

  wr.U32(3);
  wr.U16(0);  // META_EOF
  return wr.Take();
}

}  // namespace imaging::codecs
