#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/errors.h"
#include "imaging/codecs/byte_sink.h"
#include "imaging/codecs/exif.h"
#include "imaging/codecs/jxl_codec.h"
#include "imaging/picture_files.h"
#include "test_support.h"

namespace {

using imaging::Bitmap;
using testing_support::DataPath;
using testing_support::ReadFile;

Bitmap Load(const std::string& relative) { return *imaging::LoadPicture(DataPath(relative)).AsBitmap(); }

// Each file's pixels, alpha included, as djxl decodes them: lossy (XYB),
// lossless with alpha, grey, 16-bit samples (within one level, as the PNG
// reader narrows them its own way), an animation's first frame, and a
// reconstructible JPEG with its orientation applied and its metadata kept.
TEST(JxlReader, MatchesTheLibrarysOwnDecoder) {
  struct Case {
    const char* name;
    int tolerance;
    bool lossy;
  };
  for (const Case& c : {Case{"lossy", 0, true}, Case{"lossless-alpha", 0, false}, Case{"grey", 0, false},
                        Case{"16bit", 1, false}, Case{"animated", 0, false}, Case{"metadata", 0, true}}) {
    SCOPED_TRACE(c.name);
    const Bitmap ours = Load(std::string("jxl/made-") + c.name + ".jxl");
    const Bitmap reference = Load(std::string("jxl/ref-") + c.name + ".jxl.png");
    EXPECT_EQ(ours.HasAlpha(), reference.HasAlpha());
    EXPECT_TRUE(testing_support::ShowsTheSame(ours, reference, c.tolerance));
    EXPECT_EQ(ours.facts.lossy, c.lossy);
  }
  // The library's own test files, as Debian ships them.
  for (const char* name : {"1x1_exif_xmp", "cropped_traffic_light", "pq_gradient", "spline_on_first_frame", "splines",
                           "square-extended-size-container"}) {
    SCOPED_TRACE(name);
    const Bitmap ours = Load(std::string("jxl/libjxl-testdata/") + name + ".jxl");
    const Bitmap reference = Load(std::string("jxl/libjxl-testdata/ref-") + name + ".jxl.png");
    // The 16-bit file: within the PNG reader's own narrowing.
    EXPECT_TRUE(testing_support::ShowsTheSame(ours, reference, 1));
  }
  const Bitmap turned = Load("jxl/made-metadata.jxl");
  EXPECT_EQ(turned.Width(), 17);
  ASSERT_TRUE(turned.facts.metadata);
  EXPECT_EQ(turned.facts.metadata->icc.size(), 588u);
  EXPECT_FALSE(turned.facts.metadata->xmp.empty());
  ASSERT_FALSE(turned.facts.metadata->exif.empty());
  // Kept as stored; what a save writes says the pixels are upright.
  const auto written = imaging::codecs::EncodingOf(turned).metadata;
  EXPECT_EQ(imaging::codecs::TiffOrientation(written->exif.data(), written->exif.size()), 1);
  // An sRGB file carries no profile of its own.
  EXPECT_FALSE(Load("jxl/made-lossy.jxl").facts.metadata);
}

// Lossless for what came lossless (back exactly, alpha too), lossy for a
// photo from a lossy file; the metadata goes with either.
TEST(JxlWriter, RoundTrip) {
  Bitmap alpha = Load("png/basn6a08.png");
  Bitmap colour = Load("png/basn2c08.png");
  Bitmap photo = Load("jpeg/made-metadata.jpg");
  for (Bitmap* b : {&alpha, &colour, &photo}) {
    imaging::codecs::VectorSink sink;
    imaging::codecs::WriteJxl(*b, imaging::codecs::EncodingOf(*b), sink);
    const std::vector<std::uint8_t> file = sink.Take();
    ASSERT_TRUE(imaging::codecs::IsJxl(file.data(), file.size()));
    const Bitmap back = imaging::codecs::ReadJxl(file.data(), file.size());
    ASSERT_EQ(back.Width(), b->Width());
    ASSERT_EQ(back.Height(), b->Height());
    EXPECT_EQ(back.facts.lossy, b == &photo);
    EXPECT_EQ(back.HasAlpha(), b == &alpha);
    if (b != &photo) {
      EXPECT_TRUE(testing_support::ShowsTheSame(back, *b));
    } else {
      // The sRGB profile becomes the file's named sRGB space, so no profile.
      ASSERT_TRUE(back.facts.metadata);
      EXPECT_TRUE(back.facts.metadata->icc.empty());
      EXPECT_EQ(back.facts.metadata->xmp, photo.facts.metadata->xmp);
      EXPECT_FALSE(back.facts.metadata->exif.empty());
    }
  }
}

// A profile JPEG XL cannot name (gamma 2.2 with Adobe RGB's primaries, as an
// Adobe RGB (1998) file carries): a lossy file keeps it, and reads back in its
// numbers, as the other readers give such a file; P3 is named by primaries.
TEST(JxlReader, AProfileItCannotNameComesBackWithItsNumbers) {
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE adobe{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &adobe, curves);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  auto metadata = std::make_shared<imaging::Metadata>();
  metadata->icc.resize(size);
  cmsSaveProfileToMem(profile, metadata->icc.data(), &size);
  cmsCloseProfile(profile);
  cmsFreeToneCurve(gamma);
  // Smooth, saturated colours, which sRGB's numbers could not hold.
  Bitmap b = testing_support::MakeBitmap(64, 64, [](int x, int y) {
    return imaging::MakeColor(50 + 2 * x, 230 - 2 * y, 60 + x + y);
  });
  b.facts.metadata = metadata;
  imaging::codecs::Encoding lossy = imaging::codecs::EncodingOf(b);
  lossy.quality = 95;
  imaging::codecs::VectorSink sink;
  imaging::codecs::WriteJxl(b, lossy, sink);
  const std::vector<std::uint8_t> file = sink.Take();
  const Bitmap back = imaging::codecs::ReadJxl(file.data(), file.size());
  EXPECT_TRUE(back.facts.lossy);
  ASSERT_TRUE(back.facts.metadata);
  EXPECT_FALSE(back.facts.metadata->icc.empty());
  // Within the lossy coding's error; sRGB's numbers would be far off.
  EXPECT_TRUE(testing_support::ShowsTheSame(back, b, 8));
}

TEST(JxlReader, RefusedFiles) {
  const std::vector<std::uint8_t> whole = ReadFile(DataPath("jxl/made-lossy.jxl"));
  for (const std::string& outcome : testing_support::CutOutcomes(whole, {2, 12, whole.size() / 2, whole.size() - 1},
                                                                  [](const std::uint8_t* data, size_t size) {
                                                                    imaging::codecs::ReadJxl(data, size);
                                                                  }))
    EXPECT_EQ(outcome, "JPEG XL image is not valid");
  // A forged size is refused from the header, before any decoding.
  EXPECT_THROW(imaging::codecs::ReadJxl(whole.data(), whole.size(), 1000), EInvalidGraphic);
}

}  // namespace
