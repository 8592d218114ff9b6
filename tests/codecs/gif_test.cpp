/*
 * Checks GIF decoding against stored PNG references, then sends bitmaps through the writer and
 * back through the reader in memory. Pictures of few colours must survive that trip unchanged,
 * while a photo is held only to a noise limit. Shortened files must all fail with the same
 * message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/errors.h"
#include "imaging/codecs/byte_sink.h"
#include "imaging/codecs/gif_codec.h"
#include "imaging/picture_files.h"
#include "test_support.h"

namespace {

using imaging::Bitmap;
using testing_support::DataPath;
using testing_support::ReadFile;

// Returned by value, so the bitmap outlives the temporary picture it is taken from.
Bitmap Load(const std::string& relative) { return *imaging::LoadPicture(DataPath(relative)).AsBitmap(); }

// The first frame of each, clear where the file says, as Pillow decodes it.
TEST(GifReader, MatchesTheReferenceDecoder) {
  for (const char* name : {"64", "transparent", "interlaced", "animated"}) {
    SCOPED_TRACE(name);
    const Bitmap ours = Load(std::string("gif/made-") + name + ".gif");
    const Bitmap reference = Load(std::string("gif/ref-made-") + name + ".gif.png");
    EXPECT_TRUE(testing_support::ShowsTheSame(ours, reference, 0, false));
  }
}

Bitmap RoundTrip(const Bitmap& b) {
  imaging::codecs::VectorSink sink;
  imaging::codecs::WriteGif(b, imaging::codecs::EncodingOf(b), sink);
  const std::vector<std::uint8_t> file = sink.Take();
  // ASSERT_TRUE needs a void function, so a failure here is recorded and the read still runs.
  EXPECT_TRUE(imaging::codecs::IsGif(file.data(), file.size()));
  return imaging::codecs::ReadGif(file.data(), file.size());
}

// A picture of 256 colours or fewer comes back exactly, its clear pixels
// clear; a photo is quantised to a close likeness.
TEST(GifWriter, FewColoursExactlyOthersQuantised) {
  for (const char* name : {"gif/made-64.gif", "gif/made-transparent.gif"}) {
    SCOPED_TRACE(name);
    const Bitmap source = Load(name);
    EXPECT_TRUE(testing_support::ShowsTheSame(RoundTrip(source), source, 0, false));
  }
  const Bitmap photo = Load("jpeg/ljt-testorig.jpg");
  const Bitmap back = RoundTrip(photo);
  double squares = 0;
  for (int y = 0; y < photo.Height(); ++y)
    for (int x = 0; x < photo.Width(); ++x) {
      // The casts keep the difference signed: 10 against 12 gives -2, which adds 4 to the sum.
      const int d = static_cast<int>(imaging::GreenOf(back.GetPixel(x, y))) - static_cast<int>(imaging::GreenOf(photo.GetPixel(x, y)));
      squares += d * d;
    }
  // Peak signal-to-noise ratio in decibels, from the green channel alone. Passing 30 needs a mean
  // squared error below 255 * 255 / 1000, about 65, or roughly 8 levels per pixel.
  const double psnr = 10 * std::log10(255.0 * 255.0 * photo.Width() * photo.Height() / squares);
  EXPECT_GT(psnr, 30);
}

TEST(GifReader, RefusedFiles) {
  const std::vector<std::uint8_t> whole = ReadFile(DataPath("gif/made-64.gif"));
  // A GIF's signature and version take 6 bytes and its screen descriptor ends at 13, so the first
  // two lengths fall on header boundaries.
  for (const std::string& outcome : testing_support::CutOutcomes(
           whole, {6, 13, whole.size() / 2}, [](const std::uint8_t* data, size_t size) { imaging::codecs::ReadGif(data, size); }))
    EXPECT_EQ(outcome, "GIF image is not valid");
}

}  // namespace
