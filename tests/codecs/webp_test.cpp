#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "imaging/codecs/byte_sink.h"
#include "imaging/codecs/webp_codec.h"
#include "imaging/picture_files.h"
#include "test_support.h"

namespace {

using imaging::Bitmap;
using testing_support::DataPath;
using testing_support::ReadFile;

Bitmap Load(const std::string& relative) { return *imaging::LoadPicture(DataPath(relative)).AsBitmap(); }

// Each file's pixels, alpha included, as dwebp decodes them; an animation's
// first frame; an EXIF orientation applied with what the file carried.
TEST(WebpReader, MatchesTheLibrarysOwnDecoder) {
  for (const char* name : {"lossy", "lossless-alpha"}) {
    SCOPED_TRACE(name);
    const Bitmap ours = Load(std::string("webp/made-") + name + ".webp");
    const Bitmap reference = Load(std::string("webp/ref-") + name + ".webp.png");
    EXPECT_TRUE(testing_support::ShowsTheSame(ours, reference));
    EXPECT_EQ(ours.facts.lossy, std::string(name) == "lossy");
  }
  const Bitmap animated = Load("webp/made-animated.webp");
  const Bitmap first = Load("webp/ref-animated-frame1.webp.png");
  ASSERT_EQ(animated.Width(), 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(animated.GetPixel(x, y), first.GetPixel(x, y)) << x << "," << y;
  const Bitmap turned = Load("webp/made-metadata.webp");
  EXPECT_EQ(turned.Width(), 17);
  ASSERT_TRUE(turned.facts.metadata);
  EXPECT_EQ(turned.facts.metadata->icc.size(), 588u);
  EXPECT_FALSE(turned.facts.metadata->xmp.empty());
}

// An animation's first frame is decoded on its own into its place on the
// canvas, transparent around it (bench/formats.sh measures the memory of
// huge-canvas.webp, 16383 x 16383 around one pixel).
TEST(WebpReader, FirstFrameStandsWhereItsOffsetSays) {
  const struct {
    const char* name;
    int side_x, side_y, frame_x, frame_y;
  } cases[] = {
      {"webp/frame-offset.webp", 5, 4, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap b = Load(c.name);
    ASSERT_EQ(b.Width(), c.side_x);
    ASSERT_EQ(b.Height(), c.side_y);
    EXPECT_EQ(b.GetPixel(c.frame_x, c.frame_y), imaging::MakeColor(255, 128, 0));
    EXPECT_EQ(b.AlphaAt(c.frame_x, c.frame_y), 255u);
    for (const auto& [x, y] : {std::pair{c.frame_x + 1, c.frame_y}, {c.frame_x, c.frame_y + 1}, {c.side_x - 1, 0}})
      EXPECT_EQ(b.AlphaAt(x, y), 0u) << x << "," << y;
  }
}

// Lossless for what came lossless or has alpha (back exactly), lossy for a
// photo from a lossy file; the metadata goes with either.
TEST(WebpWriter, RoundTrip) {
  Bitmap alpha = Load("png/basn6a08.png");
  Bitmap photo = Load("jpeg/made-metadata.jpg");
  for (Bitmap* b : {&alpha, &photo}) {
    imaging::codecs::VectorSink sink;
    imaging::codecs::WriteWebp(*b, imaging::codecs::EncodingOf(*b), sink);
    const std::vector<std::uint8_t> file = sink.Take();
    ASSERT_TRUE(imaging::codecs::IsWebp(file.data(), file.size()));
    const Bitmap back = imaging::codecs::ReadWebp(file.data(), file.size());
    ASSERT_EQ(back.Width(), b->Width());
    EXPECT_EQ(back.facts.lossy, b == &photo);
    if (b == &alpha) {
      EXPECT_TRUE(testing_support::ShowsTheSame(back, alpha, 0, false));
    } else {
      ASSERT_TRUE(back.facts.metadata);
      EXPECT_TRUE(back.facts.metadata->icc == photo.facts.metadata->icc);
      EXPECT_EQ(back.facts.metadata->xmp, photo.facts.metadata->xmp);
      EXPECT_FALSE(back.facts.metadata->exif.empty());
    }
  }
  imaging::codecs::VectorSink sink;
  EXPECT_THROW(imaging::codecs::WriteWebp(Bitmap::Zeroed(16384, 1), {}, sink), EInvalidOperation);
}

TEST(WebpReader, RefusedFiles) {
  const std::vector<std::uint8_t> whole = ReadFile(DataPath("webp/made-lossy.webp"));
  for (const std::string& outcome : testing_support::CutOutcomes(whole, {12, 30, whole.size() / 2}, [](const std::uint8_t* data, size_t size) {
         imaging::codecs::ReadWebp(data, size);
       }))
    EXPECT_EQ(outcome, "WebP image is not valid");
}

}  // namespace
