// JPEG files turned by quarter turns in their coefficients: the pixels of
// libjpeg-turbo's own jpegtran, the metadata of any save.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/codecs/exif.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/jpeg_turns.h"
#include "imaging/picture_files.h"
#include "test_support.h"

namespace {

using imaging::Bitmap;

std::vector<std::uint8_t> Jpeg(int w, int h, imaging::ChromaSampling sampling, int orientation = 1) {
  Bitmap b = testing_support::MakeBitmap(w, h, [](int x, int y) {
    return imaging::MakeColor((x * 13 + y * 3) & 0xFF, (y * 11) & 0xFF, (x * y) & 0xFF);
  });
  if (orientation != 1) {
    // II, 42, IFD0: orientation; the Exif sub-IFD: the pixel size.
    auto metadata = std::make_shared<imaging::Metadata>();
    metadata->exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0, 0x12, 1, 3, 0, 1, 0, 0, 0,
                      static_cast<std::uint8_t>(orientation), 0, 0, 0, 0x69, 0x87, 4, 0, 1, 0, 0, 0, 38, 0, 0, 0,
                      0, 0, 0, 0, 2, 0, 2, 0xA0, 4, 0, 1, 0, 0, 0, static_cast<std::uint8_t>(w), 0, 0, 0,
                      3, 0xA0, 4, 0, 1, 0, 0, 0, static_cast<std::uint8_t>(h), 0, 0, 0, 0, 0, 0, 0};
    b.facts.metadata = metadata;
    b.facts.stored_orientation = orientation;
  }
  imaging::codecs::Encoding encoding = imaging::codecs::EncodingOf(b);
  encoding.sampling = sampling;
  // Written as stored: EncodingOf made it upright.
  if (orientation != 1) encoding.metadata = b.facts.metadata;
  imaging::codecs::VectorSink sink;
  imaging::codecs::WriteJpeg(b, encoding, sink);
  return sink.Take();
}

bool HaveJpegtran() { return std::system("command -v jpegtran > /dev/null 2>&1") == 0; }

// What jpegtran makes of `file` with `options`.
std::vector<std::uint8_t> Jpegtran(const std::vector<std::uint8_t>& file, const std::string& options) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "in.jpg", std::string(file.begin(), file.end()));
  const std::string command = "jpegtran " + options + " " + dir / "in.jpg" + " > " + dir / "out.jpg";
  if (std::system(command.c_str()) != 0) return {};
  return testing_support::ReadFile(dir / "out.jpg");
}

Bitmap Decoded(const std::vector<std::uint8_t>& file) { return imaging::codecs::ReadJpeg(file.data(), file.size()); }

TEST(JpegTurns, TheSamePixelsAsJpegtran) {
  if (!HaveJpegtran()) GTEST_SKIP() << "jpegtran is not installed";
  const struct {
    int w, h;
    imaging::ChromaSampling sampling;
    int orientation;
  } cases[] = {{64, 48, {2, 2}, 1}, {64, 48, {1, 1}, 1}, {64, 48, {2, 1}, 1}, {48, 32, {2, 2}, 6}, {48, 32, {2, 2}, 5},
               {48, 32, {1, 1}, 3}, {48, 32, {2, 2}, 8}, {48, 32, {2, 2}, 2}};
  for (const auto& c : cases)
    for (int turns = 0; turns < 4; ++turns) {
      SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " orientation " + std::to_string(c.orientation) +
                   ", " + std::to_string(turns) + " quarter turns");
      const std::vector<std::uint8_t> file = Jpeg(c.w, c.h, c.sampling, c.orientation);
      const auto turned = imaging::TurnJpegLosslessly(file, turns, {});
      ASSERT_TRUE(turned);
      // jpegtran shows the picture upright first, then turns it.
      const char* upright[] = {"", "", "-flip horizontal", "-rotate 180", "-flip vertical", "-transpose",
                               "-rotate 90", "-transverse", "-rotate 270"};
      std::vector<std::uint8_t> expected = Jpegtran(file, std::string(upright[c.orientation]) + " -perfect");
      if (turns != 0) expected = Jpegtran(expected, "-rotate " + std::to_string(90 * turns) + " -perfect");
      ASSERT_FALSE(expected.empty());
      const Bitmap ours = Decoded(*turned), theirs = Decoded(expected);
      EXPECT_TRUE(testing_support::SamePixels(ours, theirs));
      // As any save writes it: upright, its size as it now is.
      if (c.orientation == 1) continue;
      ASSERT_TRUE(ours.facts.metadata);
      const auto& exif = ours.facts.metadata->exif;
      EXPECT_EQ(imaging::codecs::TiffOrientation(exif.data(), exif.size()), 1);
      EXPECT_EQ(ours.facts.jpeg_quality, 92);
    }
}

TEST(JpegTurns, DecodedAndEncodedWhereNothingCanBeKeptWhole) {
  const std::vector<std::uint8_t> oblong = Jpeg(64, 48, {2, 2});
  // Edge blocks a turn would cut: 4:2:0 blocks are 16 pixels.
  EXPECT_FALSE(imaging::TurnJpegLosslessly(Jpeg(40, 24, {2, 2}), 1, {}));
  // A quality of its own is a new encoding.
  imaging::SaveChoices other;
  other.quality = 50;
  EXPECT_FALSE(imaging::TurnJpegLosslessly(oblong, 1, other));
  other.quality = 92;
  EXPECT_TRUE(imaging::TurnJpegLosslessly(oblong, 1, other));
  EXPECT_FALSE(imaging::TurnJpegLosslessly({0xFF, 0xD8, 0xFF}, 1, {}));
  // A small file whose frame claims a vast picture: left to the decoder, which
  // refuses it at once, rather than a gigabyte of coefficients made.
  std::vector<std::uint8_t> vast = oblong;
  for (size_t at = 2; at + 9 < vast.size(); at += 2 + ((size_t{vast[at + 2]} << 8) | vast[at + 3]))
    if (vast[at + 1] == 0xC0) {
      vast[at + 5] = vast[at + 7] = 0x40;  // 16384 x 16384
      vast[at + 6] = vast[at + 8] = 0x00;
      break;
    }
  EXPECT_FALSE(imaging::TurnJpegLosslessly(vast, 1, {}));
  // Only a turn that keeps every pixel whole counts.
  imaging::RotateOptions options;
  options.spreading = imaging::Spreading::kSharp;
  options.canvas = imaging::Canvas::kExpand;
  EXPECT_EQ(imaging::WholeQuarterTurns(-90, 64, 48, options), 3);
  EXPECT_EQ(imaging::WholeQuarterTurns(450, 64, 48, options), 1);
  EXPECT_FALSE(imaging::WholeQuarterTurns(45, 64, 48, options));
  options.canvas = imaging::Canvas::kCrop;
  EXPECT_EQ(imaging::WholeQuarterTurns(180, 64, 48, options), 2);
  EXPECT_FALSE(imaging::WholeQuarterTurns(90, 64, 48, options));
  EXPECT_EQ(imaging::WholeQuarterTurns(90, 48, 48, options), 1);
  options.canvas = imaging::Canvas::kSame;
  EXPECT_FALSE(imaging::WholeQuarterTurns(90, 48, 48, options));
  options.canvas = imaging::Canvas::kExpand;
  options.spreading = imaging::Spreading::kExact;
  EXPECT_FALSE(imaging::WholeQuarterTurns(90, 64, 48, options));
}

}  // namespace
