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

Bitmap Load(const std::string& relative) { return *imaging::LoadPicture(DataPath(relative)).AsBitmap(); }

// The first frame of each, clear where the file says, as Pillow decodes it.
TEST(GifReader, MatchesTheReferenceDecoder) {
  for (const char* name : {"64", "transparent", "interlaced", "animated"}) {
    SCOPED_TRACE(name);
    const Bitmap ours = Load(std::string("gif/made-") + name + ".gif");
    const Bitmap reference = Load(std::string("gif/ref-made-") + name + ".gif.png");
    ASSERT_EQ(ours.Width(), reference.Width());
    ASSERT_EQ(ours.Height(), reference.Height());
    for (int y = 0; y < ours.Height(); ++y)
      for (int x = 0; x < ours.Width(); ++x) {
        ASSERT_EQ(ours.AlphaAt(x, y), reference.AlphaAt(x, y)) << x << "," << y;
        if (ours.AlphaAt(x, y) != 0) {
          ASSERT_EQ(ours.GetPixel(x, y), reference.GetPixel(x, y)) << x << "," << y;
        }
      }
  }
}

Bitmap RoundTrip(const Bitmap& b) {
  imaging::codecs::VectorSink sink;
  imaging::codecs::WriteGif(b, sink);
  const std::vector<std::uint8_t> file = sink.Take();
  EXPECT_TRUE(imaging::codecs::IsGif(file.data(), file.size()));
  return imaging::codecs::ReadGif(file.data(), file.size());
}

// A picture of 256 colours or fewer comes back exactly, its clear pixels
// clear; a photo is quantised to a close likeness.
TEST(GifWriter, FewColoursExactlyOthersQuantised) {
  for (const char* name : {"gif/made-64.gif", "gif/made-transparent.gif"}) {
    SCOPED_TRACE(name);
    const Bitmap source = Load(name);
    const Bitmap back = RoundTrip(source);
    for (int y = 0; y < source.Height(); ++y)
      for (int x = 0; x < source.Width(); ++x) {
        ASSERT_EQ(back.AlphaAt(x, y), source.AlphaAt(x, y));
        if (source.AlphaAt(x, y) != 0) {
          ASSERT_EQ(back.GetPixel(x, y), source.GetPixel(x, y)) << x << "," << y;
        }
      }
  }
  const Bitmap photo = Load("jpeg/ljt-testorig.jpg");
  const Bitmap back = RoundTrip(photo);
  double squares = 0;
  for (int y = 0; y < photo.Height(); ++y)
    for (int x = 0; x < photo.Width(); ++x) {
      const int d = static_cast<int>(imaging::GreenOf(back.GetPixel(x, y))) - static_cast<int>(imaging::GreenOf(photo.GetPixel(x, y)));
      squares += d * d;
    }
  const double psnr = 10 * std::log10(255.0 * 255.0 * photo.Width() * photo.Height() / squares);
  EXPECT_GT(psnr, 30);
}

TEST(GifReader, RefusedFiles) {
  const std::vector<std::uint8_t> whole = ReadFile(DataPath("gif/made-64.gif"));
  for (const std::string& outcome : testing_support::CutOutcomes(
           whole, {6, 13, whole.size() / 2}, [](const std::uint8_t* data, size_t size) { imaging::codecs::ReadGif(data, size); }))
    EXPECT_EQ(outcome, "GIF image is not valid");
}

}  // namespace
