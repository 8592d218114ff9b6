/*
 * Checks the magnified view of a picture's top left corner and the five texts that read out a
 * colour and a position. The view is compared pixel by pixel with a pattern computed from the
 * coordinates, and the texts with a table.
 */
#include "imaging/magnifier.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using imaging::Bitmap;
using imaging::MakeColor;
using imaging::TColor;
using testing_support::MakeBitmap;

TColor Pattern(int x, int y) { return MakeColor(static_cast<unsigned>(x * 10 + 1), static_cast<unsigned>(y * 10 + 1), 7); }

TEST(MagnifyTopLeft, SquaresOfTenForTheTopLeftBlock) {
  const struct {
    const char* name;
    int w, h;
  } cases[] = {{"large", 44, 44}, {"narrow and tall", 10, 30}, {"empty", 0, 0}, {"one pixel", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap source = MakeBitmap(c.w, c.h, Pattern);
    // Starts at the wrong size on purpose: the call has to make it 200 by 200 even for an empty
    // source.
    Bitmap view(1, 1);
    imaging::MagnifyTopLeft(source, view);
    ASSERT_EQ(view.Width(), 200);
    ASSERT_EQ(view.Height(), 200);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) {
        const int i = x / 10, j = y / 10;
        // Beyond the source the view is 0: in the 10 by 30 case, x = 100 gives i = 10.
        const TColor expected = i < c.w && j < c.h ? Pattern(i, j) : 0;
        ASSERT_EQ(view.GetPixel(x, y), expected) << x << "," << y;
      }
  }
}

TEST(ReadoutTexts, Table) {
  const struct {
    TColor color;
    int x, y;
    bool magnifier;
    // With the magnifier on, positions are divided by ten towards zero: 157 gives 15, -7 gives 0
    // and -15 gives -1.
    std::array<std::string, 5> texts;
  } cases[] = {
      {MakeColor(1, 2, 3), 10, 20, false, {"R-1", "G-2", "B-3", "X-10", "Y-20"}},
      {imaging::kInvalidColor, 100, 100, false, {"R-255", "G-255", "B-255", "X-100", "Y-100"}},
      {imaging::kInvalidColor, -7, 5, false, {"R-255", "G-255", "B-255", "X--7", "Y-5"}},
      {0, 157, 43, true, {"R-0", "G-0", "B-0", "X-15", "Y-4"}},
      {0, -7, -15, true, {"R-0", "G-0", "B-0", "X-0", "Y--1"}},
      {0xFF000000u | MakeColor(9, 8, 7), 57, 123, true, {"R-9", "G-8", "B-7", "X-5", "Y-12"}},
  };
  for (const auto& c : cases) EXPECT_EQ(imaging::ReadoutTexts(c.color, c.x, c.y, c.magnifier), c.texts);
}

}  // namespace
