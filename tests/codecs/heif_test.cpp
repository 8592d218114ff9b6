#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "imaging/codecs/byte_sink.h"
#include "imaging/codecs/heif_codec.h"
#include "imaging/picture_files.h"
#include "test_support.h"

namespace {

using imaging::Bitmap;
using imaging::codecs::HeifKind;
using testing_support::DataPath;
using testing_support::ReadFile;

// Each file's pixels, alpha included, as heif-convert decodes them: its
// turn (irot) and mirror (imir) applied.
TEST(HeifReader, MatchesTheLibrarysOwnDecoder) {
  for (const char* name : {"photo.heic", "photo.avif", "alpha.heic", "irot6.heic", "mirror.heic"}) {
    SCOPED_TRACE(name);
    const Bitmap ours = *imaging::LoadPicture(DataPath(std::string("heif/made-") + name)).AsBitmap();
    const Bitmap reference = *imaging::LoadPicture(DataPath(std::string("heif/ref-") + name + ".png")).AsBitmap();
    EXPECT_EQ(ours.HasAlpha(), reference.HasAlpha());
    EXPECT_TRUE(testing_support::ShowsTheSame(ours, reference));
  }
}

// Written and read back: the size, the alpha, what the picture carried, and
// pixels close to the original at quality 90.
TEST(HeifWriter, RoundTrip) {
  Bitmap source = *imaging::LoadPicture(DataPath("heif/ref-alpha.heic.png")).AsBitmap();
  auto metadata = std::make_shared<imaging::Metadata>();
  metadata->icc = imaging::LoadPicture(DataPath("jpeg/made-metadata.jpg")).AsBitmap()->facts.metadata->icc;
  metadata->exif = imaging::LoadPicture(DataPath("jpeg/made-metadata.jpg")).AsBitmap()->facts.metadata->exif;
  metadata->xmp = "<x:xmpmeta/>";
  source.facts.metadata = metadata;
  for (const HeifKind kind : {HeifKind::kHevc, HeifKind::kAv1}) {
    SCOPED_TRACE(kind == HeifKind::kAv1 ? "AVIF" : "HEIF");
    imaging::codecs::VectorSink sink;
    imaging::codecs::WriteHeif(source, kind, imaging::codecs::EncodingOf(source), sink);
    const std::vector<std::uint8_t> file = sink.Take();
    ASSERT_TRUE(imaging::codecs::IsHeif(file.data(), file.size(), kind));
    EXPECT_FALSE(imaging::codecs::IsHeif(file.data(), file.size(), kind == HeifKind::kAv1 ? HeifKind::kHevc : HeifKind::kAv1));
    const Bitmap back = imaging::codecs::ReadHeif(file.data(), file.size(), kind);
    ASSERT_EQ(back.Width(), 32);
    ASSERT_TRUE(back.HasAlpha());
    int worst = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        worst = std::max(worst, std::abs(static_cast<int>(back.AlphaAt(x, y)) - static_cast<int>(source.AlphaAt(x, y))));
    EXPECT_LT(worst, 40);
    ASSERT_TRUE(back.facts.metadata);
    EXPECT_TRUE(back.facts.metadata->icc == metadata->icc);
    EXPECT_EQ(back.facts.metadata->xmp, "<x:xmpmeta/>");
    EXPECT_FALSE(back.facts.metadata->exif.empty());
  }
}

// A grid's tiles must make its picture: a tile that covers it (cropped) is
// read, one that leaves part of it to black, or one column short, is refused
// from the headers before anything is decoded.
TEST(HeifReader, GridMustBeCoveredByItsTiles) {
  const Bitmap tile = *imaging::LoadPicture(DataPath("heif/made-tile.heic")).AsBitmap();
  const Bitmap grid = *imaging::LoadPicture(DataPath("heif/grid-ok.heic")).AsBitmap();
  ASSERT_EQ(grid.Width(), 60);
  ASSERT_EQ(grid.Height(), 50);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 60; ++x) ASSERT_EQ(grid.GetPixel(x, y), tile.GetPixel(x, y)) << x << "," << y;
  for (const char* name : {"heif/grid-short.heic", "heif/grid-wide.heic"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(testing_support::Outcome([&] {
                imaging::LoadPicture(DataPath(name));
                return std::string("ok");
              }),
              "HEIF image is not valid");
  }
}

// What libheif cannot read is the file's error, named for its kind; a cut file too.
TEST(HeifReader, RefusedFiles) {
  const std::vector<std::uint8_t> whole = ReadFile(DataPath("heif/made-photo.heic"));
  const auto outcome = [](const std::vector<std::uint8_t>& bytes, HeifKind kind) {
    return testing_support::Outcome([&] {
      imaging::codecs::ReadHeif(bytes.data(), bytes.size(), kind);
      return std::string("ok");
    });
  };
  for (const std::string& cut :
       testing_support::CutOutcomes(whole, {20, 100, whole.size() / 2, whole.size() - 10},
                                    [](const std::uint8_t* data, size_t size) {
                                      imaging::codecs::ReadHeif(data, size, HeifKind::kHevc);
                                    }))
    EXPECT_EQ(cut, "HEIF image is not valid");
  EXPECT_EQ(outcome({'n', 'o', 't', ' ', 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'}, HeifKind::kAv1), "AVIF image is not valid");
}

}  // namespace
