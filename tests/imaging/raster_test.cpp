/*
 * Pins the storage rules of the pixel buffer and of the picture holder around it. The bitmap tests
 * write colours through SetPixel and read them back through GetPixel, IndexAt or AlphaAt, while
 * Generation is the witness that a call changed nothing. The picture tests pass an icon, a
 * metafile and a bitmap through AsRaster, which replaces what the picture holds by its drawing,
 * and then check that copies share no pixels. Tests share no state and can run in any order.
 */
#include "imaging/raster.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/errors.h"
#include "imaging/picture.h"

namespace {

using imaging::Bitmap;
using imaging::kInvalidColor;
using imaging::kWhite;
using imaging::MakeColor;
using imaging::PixelFormat;

TEST(Bitmap, NewIsEmptyTwentyFourBit) {
  Bitmap b;
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_EQ(b.BitsPerPixel(), 24);
  EXPECT_EQ(b.GetPixel(0, 0), kInvalidColor);
}

TEST(Bitmap, ReadsOutsideGiveTheInvalidColorAndWritesThereAreDropped) {
  Bitmap b(3, 2);
  const std::uint64_t before = b.Generation();
  // (3, 0) and (0, 2) are the first positions past the right and bottom edges. The list takes its
  // type from the one spelled-out std::pair.
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {-100000, 5}}) {
    EXPECT_EQ(b.GetPixel(x, y), kInvalidColor);
    b.SetPixel(x, y, 0x123456);
  }
  EXPECT_EQ(b.Generation(), before);
  // A new bitmap starts white, so a stray write landing on another pixel would show here.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(b.GetPixel(x, y), kWhite);
}

TEST(Bitmap, InvalidColorIsStoredAsBlack) {
  for (auto format : {PixelFormat::k24, PixelFormat::kMasked16, PixelFormat::kMasked32}) {
    Bitmap b(1, 1, format);
    b.SetPixel(0, 0, kInvalidColor);
    EXPECT_EQ(b.GetPixel(0, 0), 0u);
  }
}

TEST(Bitmap, FullColorFormatsStoreExactly) {
  for (auto format : {PixelFormat::k24, PixelFormat::kMasked32}) {
    Bitmap b(2, 1, format);
    b.SetPixel(1, 0, MakeColor(1, 2, 3));
    EXPECT_EQ(b.GetPixel(1, 0), MakeColor(1, 2, 3));
    // The top byte of a written colour is not stored.
    b.SetPixel(0, 0, 0x0A010203);
    EXPECT_EQ(b.GetPixel(0, 0), 0x00010203u);
  }
}

TEST(Bitmap, SixteenBitStoresTheNearestLevelPerChannel) {
  // In 5 bits 128 lies between level 15, read as 123, and level 16, read as 132, so 132 wins by 4
  // against 5. In 6 bits the levels begin 0, 4, 8, so green 3 rises to 4 while red and blue 3 fall
  // to 0.
  const struct {
    imaging::ColorMasks masks;
    imaging::TColor written;
    imaging::TColor read;
  } cases[] = {
      // 5 bits: levels expand by replication, 0x84 = 132 is level 16, 0x8C is 17.
      {imaging::kMasks555, MakeColor(255, 0, 128), MakeColor(255, 0, 132)},
      {imaging::kMasks555, MakeColor(3, 4, 5), MakeColor(0, 0, 8)},  // 4 is as near 0 as 8
      {imaging::kMasks565, MakeColor(3, 3, 3), MakeColor(0, 4, 0)},
      {imaging::kMasks565, MakeColor(255, 255, 255), MakeColor(255, 255, 255)},
  };
  for (const auto& c : cases) {
    Bitmap b = Bitmap::Masked(1, 1, 16, c.masks);
    b.SetPixel(0, 0, c.written);
    EXPECT_EQ(b.GetPixel(0, 0), c.read) << std::hex << c.written;
  }
}

TEST(Bitmap, PaletteStoresTheNearestEntryLowestIndexOnTies) {
  Bitmap b = Bitmap::Indexed(2, 1, 8, {MakeColor(0, 0, 0), MakeColor(100, 100, 100),
                                       MakeColor(200, 200, 200), MakeColor(100, 100, 100)});
  // Entries 1 and 3 are the same grey, both at squared distance 100 + 100 + 0 = 200, so the lower
  // index must win.
  b.SetPixel(0, 0, MakeColor(110, 90, 100));
  EXPECT_EQ(b.IndexAt(0, 0), 1u);
  b.SetPixel(1, 0, MakeColor(150, 150, 150));  // 1 and 2 are equally near
  EXPECT_EQ(b.IndexAt(1, 0), 1u);
  b.SetPixel(1, 0, kWhite);
  EXPECT_EQ(b.GetPixel(1, 0), MakeColor(200, 200, 200));
}

TEST(Bitmap, PaletteLookupAgreesWithAFullSearch) {
  std::uint32_t state = 99;
  // The state wraps modulo 2^32. The shift drops the low bits, which repeat soonest in such a
  // generator, and leaves 24 for a colour.
  const auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 8; };
  for (int palette_size : {1, 2, 16, 256}) {
    std::vector<imaging::TColor> palette;
    for (int i = 0; i < palette_size; ++i) palette.push_back(next() & (i % 3 ? 0xFFFFFF : 0xF0F0F0));
    Bitmap b = Bitmap::Indexed(1, 1, 8, palette);
    for (int n = 0; n < 3000; ++n) {
      const imaging::TColor c = next() & 0xFFFFFF;
      unsigned expected = 0;
      // Above the largest possible squared distance, 3 * 255 * 255 = 195075, so the first entry is
      // always taken.
      int best = 1 << 30;
      for (size_t i = 0; i < palette.size(); ++i) {
        const int dr = static_cast<int>(imaging::RedOf(palette[i])) - static_cast<int>(imaging::RedOf(c));
        const int dg = static_cast<int>(imaging::GreenOf(palette[i])) - static_cast<int>(imaging::GreenOf(c));
        const int db = static_cast<int>(imaging::BlueOf(palette[i])) - static_cast<int>(imaging::BlueOf(c));
        // Strictly less keeps the lowest index on ties; the comma puts both assignments under the
        // if.
        if (dr * dr + dg * dg + db * db < best) best = dr * dr + dg * dg + db * db, expected = static_cast<unsigned>(i);
      }
      b.SetPixel(0, 0, c);
      ASSERT_EQ(b.IndexAt(0, 0), expected) << palette_size << " " << std::hex << c;
    }
  }
}

TEST(Bitmap, SubBytePixelsKeepTheirNeighbours) {
  for (int bpp : {1, 4}) {
    // Nine pixels spill into a second byte at 1 bit and a fifth at 4 bits, so both shared and
    // fresh bytes are written.
    Bitmap b = Bitmap::Indexed(9, 1, bpp, {0, kWhite});
    for (int x = 0; x < 9; ++x) b.SetPixel(x, 0, x % 3 == 0 ? kWhite : 0);
    for (int x = 0; x < 9; ++x) EXPECT_EQ(b.GetPixel(x, 0), x % 3 == 0 ? kWhite : 0u) << bpp << " " << x;
  }
}

TEST(Bitmap, ResizeKeepsTopLeftAndFillsWhite) {
  for (auto format : {PixelFormat::k24, PixelFormat::kMasked16, PixelFormat::kMasked32}) {
    Bitmap b(2, 2, format);
    // Black first, so the white found at (2, 0) can only come from the widening.
    b.Fill(0);
    b.SetWidth(3);
    b.SetHeight(1);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Height(), 1);
    EXPECT_EQ(b.Format(), format);
    EXPECT_EQ(b.GetPixel(1, 0), 0u);
    EXPECT_EQ(b.GetPixel(2, 0), kWhite);
  }
  Bitmap indexed = Bitmap::Indexed(1, 1, 4, {0, MakeColor(250, 250, 250)});
  indexed.SetWidth(2);
  EXPECT_EQ(indexed.GetPixel(1, 0), MakeColor(250, 250, 250));  // the palette's nearest to white
}

TEST(Bitmap, SettingTheSameSizeChangesNothing) {
  Bitmap b(2, 2);
  const auto g = b.Generation();
  b.SetWidth(2);
  b.SetHeight(2);
  EXPECT_EQ(b.Generation(), g);
}

TEST(Bitmap, AbsurdSizesAreRefusedAsOutOfMemory) {
  try {
    // 6 * 10^12 pixels: the product does not fit in 32 bits, so a wrapped size could pass for a
    // small one.
    Bitmap b(3000000, 2000000);
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(std::string(e.what()), "System Error.  Code: 12.\r\nCannot allocate memory");
  }
}

// A mask may cover all 32 bits of a pixel (a fuzzer's icon had one).
TEST(Bitmap, MaskOfAllThirtyTwoBits) {
  for (const imaging::ColorMasks masks : {imaging::ColorMasks{0xFFFFFFFF, 0, 0, 0}, imaging::ColorMasks{0, 0, 0, 0xFFFFFFFF}}) {
    Bitmap b = Bitmap::Masked(1, 1, 32, masks);
    // The last byte is the highest in little-endian order. A 32-bit channel is read by its top
    // eight bits, 0xAB.
    const std::uint8_t pixel[4] = {0x00, 0x00, 0x00, 0xAB};  // 0xAB000000
    std::memcpy(b.RowData(0), pixel, 4);
    EXPECT_EQ(b.GetPixel(0, 0), masks.red != 0 ? MakeColor(0xAB, 0, 0) : MakeColor(0, 0, 0));
    // Without an alpha mask a pixel counts as opaque, 255.
    EXPECT_EQ(b.AlphaAt(0, 0), masks.alpha != 0 ? 0xABu : 255u);
  }
}

TEST(Picture, TakenAsRasterBecomesItsDrawing) {
  imaging::Picture none;
  EXPECT_EQ(none.AsRaster().Width(), 0);
  EXPECT_EQ(none.Kind(), imaging::PictureKind::kBitmap);

  // An icon's transparent pixels come out white, its half-transparent ones mixed.
  imaging::Icon icon;
  icon.width = 2;
  icon.height = 1;
  // Alpha is the top byte: the first pixel is fully transparent whatever its colour, the second is
  // red at 128 of 255.
  icon.argb = {0x00123456, 0x80FF0000};
  imaging::Picture p(icon);
  const Bitmap& drawn = p.AsRaster();
  EXPECT_EQ(p.Kind(), imaging::PictureKind::kBitmap);
  ASSERT_EQ(drawn.Width(), 2);
  EXPECT_EQ(drawn.Format(), imaging::PixelFormat::k24);
  EXPECT_EQ(drawn.GetPixel(0, 0), imaging::kWhite);
  // Over white, green and blue are 255 * (255 - 128) / 255 = 127; red is 255 on both sides and
  // stays.
  EXPECT_EQ(drawn.GetPixel(1, 0), MakeColor(255, 127, 127));

  imaging::Metafile m;
  m.width = 3;
  m.height = 2;
  imaging::Picture with_renderer(m);
  const Bitmap& rendered = with_renderer.AsRaster([](const imaging::Metafile& f) {
    Bitmap b(f.width, f.height);
    b.SetPixel(2, 1, MakeColor(1, 2, 3));
    return b;
  });
  EXPECT_EQ(rendered.GetPixel(2, 1), MakeColor(1, 2, 3));

  imaging::Picture without_renderer(m);
  EXPECT_EQ(without_renderer.AsRaster().Width(), 0);

  // A forged size past the pixel cap is not drawn at all.
  m.width = m.height = 1 << 20;
  imaging::Picture huge(m);
  // Counts renderer calls: an empty result alone would not show that the renderer was never asked
  // for 2^40 pixels.
  int calls = 0;
  EXPECT_EQ(huge.AsRaster([&](const imaging::Metafile&) {
    ++calls;
    return Bitmap();
  }).Width(), 0);
  EXPECT_EQ(calls, 0);

  // A drawing that fails leaves the picture as it was.
  m.width = m.height = 4;
  imaging::Picture failing(m);
  EXPECT_THROW(failing.AsRaster([](const imaging::Metafile&) -> Bitmap { throw EOSError("no memory"); }), EOSError);
  EXPECT_EQ(failing.Kind(), imaging::PictureKind::kMetafile);

  imaging::Picture b(Bitmap(4, 5));
  Bitmap& raster = b.AsRaster();
  // A picture that already holds a bitmap hands out that very object, so edits through the
  // reference reach the picture.
  EXPECT_EQ(&raster, b.AsBitmap());
  EXPECT_EQ(raster.Width(), 4);
}

TEST(Picture, CopiesAreIndependent) {
  imaging::Picture a(Bitmap(2, 2));
  imaging::Picture b = a;
  // Writes black through the copy; the original must still read white.
  b.AsRaster().SetPixel(0, 0, 0);
  EXPECT_EQ(a.AsBitmap()->GetPixel(0, 0), kWhite);
}

}  // namespace
