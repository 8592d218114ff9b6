/*
 * Checks that ExactRowsInOrder, handed the source in bands from the top row down, ends with the
 * same pixels as RotateImage on one thread. Each case draws a source, takes the expected picture
 * from RotateImage, then calls Place and Spread for each band on one shared destination. The
 * destination and FinishedRows() are recorded after each band and examined once the final picture
 * has been found right.
 */
#include "imaging/rotation/rows_in_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imaging/rotation/rotate_image.h"
#include "test_support.h"

namespace {

using imaging::Bitmap;
using imaging::TColor;
using testing_support::MakeBitmap;

// Noise with runs of black and of white, so that shares cap and black
// sources land among bright ones.
Bitmap Noisy(int w, int h, std::uint32_t seed) {
  testing_support::Lcg random(seed);
  return MakeBitmap(w, h, [&](int x, int y) {
    // Black blocks are 3 wide and 5 high, white ones 4 wide and 2 high. Black is tested first and
    // wins where they overlap: in row 0, x = 20 is white but 21 to 23 are black.
    if ((x / 3 + y / 5) % 7 == 0) return TColor{0};
    if ((x / 4 + y / 2) % 5 == 0) return imaging::kWhite;
    return imaging::MakeColor(random.Below(256), random.Below(256), random.Below(256));
  });
}

// The one-core pass's picture, without the trace.
Bitmap ColumnByColumn(const Bitmap& source, double angle, int cx, int cy, imaging::Canvas canvas) {
  imaging::RotateOptions options;
  options.threads = 1;
  options.trace = false;
  options.canvas = canvas;
  Bitmap destination;
  imaging::RotateImage(source, destination, angle, cx, cy, options);
  return destination;
}

// Fed a band of rows at a time, every destination row is the one-core
// pass's, and each row called finished is already as it ends.
TEST(ExactRowsInOrder, GivesTheColumnByColumnPicture) {
  const struct {
    const char* what;
    int w, h;
    double angle;
    int cx, cy;
    imaging::Canvas canvas;
    // Source rows per step; a band equal to h hands over the whole picture at once.
    int band;
  } cases[] = {
      {"a photo's turn", 61, 43, 30, 30, 21, imaging::Canvas::kSame, 16},
      {"backwards, expanded", 40, 57, -17.25, 20, 28, imaging::Canvas::kExpand, 5},
      {"cropped, a row at a time", 48, 31, 12.5, 24, 15, imaging::Canvas::kCrop, 1},
      {"past a quarter turn", 33, 50, 100.75, 16, 25, imaging::Canvas::kSame, 8},
      {"upside down", 37, 29, 191, 18, 14, imaging::Canvas::kExpand, 7},
      {"a quarter turn, the trig in full", 20, 30, 90, 10, 15, imaging::Canvas::kExpand, 4},
      {"a hair's turn", 50, 40, 0.001, 25, 20, imaging::Canvas::kSame, 9},
      {"a vast angle", 44, 36, 1e6 + 0.3, 22, 18, imaging::Canvas::kSame, 6},
      {"centre at the corner", 30, 30, 45, 0, 0, imaging::Canvas::kSame, 3},
      {"centre at the last pixel", 30, 22, 45, 29, 21, imaging::Canvas::kSame, 22},
      {"centre outside", 30, 20, 33, -7, 40, imaging::Canvas::kSame, 4},
      {"one row", 50, 1, 20, 25, 0, imaging::Canvas::kExpand, 1},
      {"one column", 1, 40, 20, 0, 20, imaging::Canvas::kExpand, 3},
      {"one band", 26, 18, 60, 13, 9, imaging::Canvas::kSame, 18},
      {"wide, mostly turned out of the frame", 90, 12, 40, 45, 6, imaging::Canvas::kSame, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The seed comes from the size alone, 61 * 131 + 43 = 8034 for the first case, so a failing
    // case can be repeated.
    const Bitmap source = Noisy(c.w, c.h, static_cast<std::uint32_t>(c.w * 131 + c.h));
    const Bitmap expected = ColumnByColumn(source, c.angle, c.cx, c.cy, c.canvas);
    const imaging::Turn turn = imaging::TurnOf(c.w, c.h, c.angle, c.cx, c.cy, c.canvas);
    Bitmap destination = Bitmap::Zeroed(turn.frame.width, turn.frame.height);
    imaging::ExactRowsInOrder spreader(c.w, c.h, turn, destination);
    std::vector<Bitmap> at_each_band;
    std::vector<int> finished_at_each_band;
    for (int first = 0; first < c.h; first += c.band) {
      // The last band may be short: 43 rows in bands of 16 go as 16, 16 and 11.
      const int count = std::min(c.band, c.h - first);
      std::vector<imaging::Landing> landings(static_cast<size_t>(count * c.w));
      std::vector<imaging::ExactRowsInOrder::Span> spans(static_cast<size_t>(count));
      // Place must come first, as Spread works from the same landings and spans.
      spreader.Place(first, count, landings.data(), spans.data());
      spreader.Spread(source.RowData(first), source.Stride(), first, count, landings.data(), spans.data());
      // Recorded now because later bands go on writing to destination.
      at_each_band.push_back(destination);
      finished_at_each_band.push_back(spreader.FinishedRows());
    }
    EXPECT_EQ(spreader.FinishedRows(), turn.frame.height);
    ASSERT_TRUE(testing_support::SamePixels(destination, expected));
    for (size_t band = 0; band < at_each_band.size(); ++band) {
      // Equal counts pass, since a band may finish no row.
      if (band > 0) {
        EXPECT_GE(finished_at_each_band[band], finished_at_each_band[band - 1]);
      }
      for (int y = 0; y < finished_at_each_band[band]; ++y) {
        // Compares three bytes per pixel across the width, leaving out any padding up to the
        // stride.
        ASSERT_TRUE(std::equal(at_each_band[band].RowData(y), at_each_band[band].RowData(y) + 3 * expected.Width(),
                               expected.RowData(y)))
            << "row " << y << " called finished after band " << band << " changed later";
      }
    }
  }
}

}  // namespace
