/*
 * Checks the merging of similar colours, from the band of values around one channel up to a
 * dragged rectangle whose every position serves as a reference colour. Small pictures with
 * worked-out results pin down the edges: clipping, reversed drags, outside positions and the order
 * of passes. Random, large, palette and 16-bit pictures are then merged twice, once by
 * MergeRectangle and once by a plain loop of single passes, and the two results must be identical.
 */
#include "imaging/merge_colours.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using imaging::Bitmap;
using imaging::MakeColor;
using imaging::TColor;
using testing_support::Lcg;
using testing_support::MakeBitmap;
using testing_support::SamePixels;

// The rectangle merge as the window's release handler describes it: one whole
// pass per position, inside positions only.
void ReferenceMerge(Bitmap& image, int x0, int y0, int x1, int y1, std::uint8_t tolerance) {
  // The order is part of the result: columns from left to right, each from top to bottom. A pass
  // may repaint positions still to come, and their colour is read only when their turn arrives, so
  // swapping the loops could give other pixels.
  for (int x = x0; x <= x1; ++x)
    for (int y = y0; y <= y1; ++y)
      if (x >= 0 && y >= 0 && x < image.Width() && y < image.Height())
        imaging::MergeSimilarColours(image, image.GetPixel(x, y), tolerance);
}

TEST(BandOf, ClipsAtBothEnds) {
  const struct {
    unsigned value;
    // Kept as int and narrowed at the call, so that failure messages print a number and not a
    // character.
    int tolerance;
    unsigned low, high;
  } cases[] = {{250, 5, 245, 255}, {249, 5, 244, 254}, {5, 5, 0, 10}, {4, 5, 0, 9},
               {100, 0, 100, 100}, {0, 255, 0, 255}, {255, 255, 0, 255}, {128, 127, 1, 255}};
  // The pairs sit on either side of each clip: 250 + 5 just reaches 255 while 249 + 5 stops at
  // 254, and 5 - 5 is 0 while 4 - 5 is held at 0 instead of wrapping round.
  for (const auto& c : cases) {
    const auto band = imaging::BandOf(c.value, static_cast<std::uint8_t>(c.tolerance));
    EXPECT_EQ(band.low, c.low) << c.value << "/" << c.tolerance;
    EXPECT_EQ(band.high, c.high) << c.value << "/" << c.tolerance;
  }
}

TEST(MergeSimilarColours, BandsIncludeBothBounds) {
  // Around 100 with tolerance 5 the band is 95 to 105. Pixels 0 and 2 lie on its bounds and are
  // merged; the others miss by one in a single channel, red, green or blue, which is enough to
  // leave them alone.
  Bitmap b = MakeBitmap(6, 1, [](int x, int) {
    const TColor row[] = {MakeColor(95, 100, 100), MakeColor(94, 100, 100), MakeColor(105, 105, 95),
                          MakeColor(106, 100, 100), MakeColor(100, 100, 106), MakeColor(100, 94, 100)};
    return row[x];
  });
  imaging::MergeSimilarColours(b, MakeColor(100, 100, 100), 5);
  const TColor expected[] = {MakeColor(100, 100, 100), MakeColor(94, 100, 100), MakeColor(100, 100, 100),
                             MakeColor(106, 100, 100), MakeColor(100, 100, 106), MakeColor(100, 94, 100)};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(b.GetPixel(x, 0), expected[x]) << x;
}

TEST(MergeRectangle, EmptyAndReversedDragsChangeNothing) {
  const Bitmap original = MakeBitmap(40, 40, [](int x, int y) { return MakeColor(static_cast<unsigned>(x * 6), static_cast<unsigned>(y * 6), 0); });
  const struct {
    // In turn: reversed in x, reversed in y, wholly above and to the left, and starting at column
    // 40, one past the last.
    int x0, y0, x1, y1;
  } cases[] = {{20, 20, 10, 30}, {10, 20, 30, 10}, {-50, -50, -1, -1}, {40, 0, 60, 10}};
  for (const auto& c : cases) {
    Bitmap b = original;
    const auto generation = b.Generation();
    // At tolerance 255 a single pass would paint the whole picture in one colour, so unchanged
    // pixels show that no pass ran. The generation must stand still too.
    imaging::MergeRectangle(b, c.x0, c.y0, c.x1, c.y1, 255);
    EXPECT_TRUE(SamePixels(b, original));
    EXPECT_EQ(b.Generation(), generation);
  }
  Bitmap empty;
  imaging::MergeRectangle(empty, 0, 0, 10, 10, 40);
  EXPECT_EQ(empty.Width(), 0);
}

TEST(MergeRectangle, ToleranceEdges) {
  const Bitmap original = MakeBitmap(30, 20, [](int x, int y) { return MakeColor(static_cast<unsigned>(x * 8), static_cast<unsigned>(y * 12), 77); });
  // 255: the first reference paints everything.
  Bitmap all = original;
  // The first position is (3, 4), whose colour is (24, 48, 77). Its pass makes every pixel that
  // colour, so the remaining positions have nothing left to change.
  imaging::MergeRectangle(all, 3, 4, 9, 9, 255);
  EXPECT_TRUE(SamePixels(all, MakeBitmap(30, 20, [&](int, int) { return original.GetPixel(3, 4); })));
  // 0: only pixels of the reference colour match, and rewriting them changes nothing.
  Bitmap none = original;
  imaging::MergeRectangle(none, 0, 0, 29, 19, 0);
  EXPECT_TRUE(SamePixels(none, original));
}

TEST(MergeRectangle, PositionsOutsideThePictureAreSkipped) {
  // Read literally, an outside position's invalid colour would paint near-white black.
  const Bitmap original = MakeBitmap(10, 10, [](int x, int) { return x < 5 ? MakeColor(250, 250, 250) : MakeColor(10, 10, 10); });
  Bitmap b = original;
  imaging::MergeRectangle(b, 20, 20, 30, 30, 10);
  EXPECT_TRUE(SamePixels(b, original));
  // Of these 36 positions only (0, 0) is inside. Its own pass repaints it with the colour it
  // already has, so any change would come from an outside position.
  imaging::MergeRectangle(b, -5, -5, 0, 0, 10);
  EXPECT_EQ(b.GetPixel(0, 0), MakeColor(250, 250, 250));
}

TEST(MergeRectangle, LaterReferencesSeeEarlierPasses) {
  // (0,0) pulls (1,0) onto its colour, so the second pass uses that colour.
  Bitmap b = MakeBitmap(3, 1, [](int x, int) {
    const TColor row[] = {MakeColor(100, 100, 100), MakeColor(110, 110, 110), MakeColor(125, 125, 125)};
    return row[x];
  });
  // The first band is 85 to 115: it takes 110 and leaves 125. Had the second pass still used 110,
  // its band of 95 to 125 would have taken the last pixel as well.
  imaging::MergeRectangle(b, 0, 0, 1, 0, 15);
  EXPECT_EQ(b.GetPixel(1, 0), MakeColor(100, 100, 100));
  EXPECT_EQ(b.GetPixel(2, 0), MakeColor(125, 125, 125));
}

TEST(MergeRectangle, MatchesOnePassPerPositionOnRandomPictures) {
  // The fixed seed repeats the same sixty rounds on every run, so the round number in the trace is
  // enough to find a failing case again.
  Lcg rng(2024);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const int w = 1 + rng.Below(40), h = 1 + rng.Below(40);
    // Odd rounds draw from at most 12 colours, so references often repeat; even rounds may use up
    // to 2000.
    const int palette_size = 1 + rng.Below(round % 2 ? 12 : 2000);
    std::vector<TColor> palette;
    for (int i = 0; i < palette_size; ++i) palette.push_back(rng.Next() & 0xFFFFFF);
    const Bitmap original = MakeBitmap(w, h, [&](int, int) { return palette[static_cast<size_t>(rng.Below(palette_size))]; });
    // Corners may start up to 5 pixels outside the picture, and the far corner may lie up to 2
    // before the near one, so clipped, outside and reversed drags all come up.
    const int x0 = rng.Below(w + 10) - 5, y0 = rng.Below(h + 10) - 5;
    const int x1 = x0 + rng.Below(w + 5) - 2, y1 = y0 + rng.Below(h + 5) - 2;
    // About one round in four draws from the full range of tolerances; the rest stay below 60,
    // where a pass is less likely to swallow everything.
    const auto tolerance = static_cast<std::uint8_t>(rng.Below(4) == 0 ? rng.Below(256) : rng.Below(60));
    Bitmap fast = original, slow = original;
    imaging::MergeRectangle(fast, x0, y0, x1, y1, tolerance);
    ReferenceMerge(slow, x0, y0, x1, y1, tolerance);
    ASSERT_TRUE(SamePixels(fast, slow)) << w << "x" << h << " (" << x0 << "," << y0 << ")-(" << x1 << "," << y1
                                        << ") t=" << int{tolerance};
  }
}

// Pictures large enough to be read and written by every core, rows split
// into bands: still the passes' pixels, row by row to the last.
TEST(MergeRectangle, LargePicturesMatchTheReference) {
  Lcg rng(11);
  std::vector<TColor> palette;
  for (int i = 0; i < 3000; ++i) palette.push_back(rng.Next() & 0xFFFFFF);
  const struct {
    int w, h, x0, y0, x1, y1, tolerance;
  } cases[] = {{700, 401, 10, 20, 12, 22, 30}, {513, 1023, 505, 1019, 506, 1021, 60}};
  // The rectangles hold just 9 and 6 positions, because the plain loop goes over the whole picture
  // once for each.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const Bitmap original =
        MakeBitmap(c.w, c.h, [&](int, int) { return palette[static_cast<size_t>(rng.Below(3000))]; });
    Bitmap fast = original, slow = original;
    imaging::MergeRectangle(fast, c.x0, c.y0, c.x1, c.y1, static_cast<std::uint8_t>(c.tolerance));
    ReferenceMerge(slow, c.x0, c.y0, c.x1, c.y1, static_cast<std::uint8_t>(c.tolerance));
    // Makes sure the passes changed something; otherwise a merge that did nothing would match as
    // well.
    EXPECT_FALSE(SamePixels(original, slow));
    EXPECT_TRUE(SamePixels(fast, slow));
  }
}

TEST(MergeRectangle, PaletteAndSixteenBitPicturesMatchTheReference) {
  Lcg rng(7);
  std::vector<TColor> palette;
  for (int i = 0; i < 256; ++i) palette.push_back(rng.Next() & 0xFFFFFF);
  Bitmap indexed = Bitmap::Indexed(30, 30, 8, palette);
  Bitmap masked = Bitmap::Masked(30, 30, 16, imaging::kMasks565);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      indexed.SetIndexAt(x, y, static_cast<unsigned>(rng.Below(256)));
      masked.SetPixel(x, y, rng.Next() & 0xFFFFFF);
    }
  // A reference is read from the picture itself, so in the indexed one the colour to be painted is
  // already in the palette.
  for (Bitmap* original : {&indexed, &masked}) {
    Bitmap fast = *original, slow = *original;
    imaging::MergeRectangle(fast, 2, 3, 12, 15, 50);
    ReferenceMerge(slow, 2, 3, 12, 15, 50);
    EXPECT_TRUE(SamePixels(fast, slow));
  }
}

}  // namespace
