#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>

#include <string>
#include <vector>

#include "imaging/codecs/exif.h"
#include "imaging/merge_colours.h"
#include "imaging/metadata_text.h"
#include "imaging/picture_files.h"
#include "imaging/rotation/rotate_image.h"
#include "test_support.h"

namespace {

using imaging::Bitmap;
using imaging::Picture;
using testing_support::DataPath;
using testing_support::TempDir;

const Bitmap& BitmapOf(const Picture& p) { return *p.AsBitmap(); }

// What a file carries, as the next reader sees it.
struct Carried {
  std::string camera, date;
  int orientation = 0;
  std::vector<std::uint8_t> icc;
  std::string xmp, comment;
  int width = 0, height = 0;
};

Carried CarriedBy(const std::string& file) {
  const Picture p = imaging::LoadPicture(file);
  Carried c;
  c.width = p.Width();
  c.height = p.Height();
  if (const imaging::Metadata* m = BitmapOf(p).facts.metadata.get()) {
    const auto facts = imaging::codecs::ReadExifFacts(m->exif);
    c.camera = facts.camera;
    c.date = facts.date;
    c.orientation = m->exif.empty() ? 0 : facts.orientation;
    c.icc = m->icc;
    c.xmp = m->xmp;
    c.comment = m->comment;
  }
  return c;
}

// Each source through each operation into each format that holds what it
// carries: camera data, profile, XMP and comment read back by the reader, the
// orientation 1 once applied, the EXIF's size the picture's.
TEST(Metadata, CarriedThroughEveryOperationAndFormat) {
  TempDir dir;
  const struct {
    const char* source;
    const char* target;
    bool xmp, comment;  // whether the target format holds them
  } cases[] = {
      {"jpeg/made-metadata.jpg", "out.jpg", true, true},
      {"jpeg/made-metadata.jpg", "out.png", true, false},
      {"png/made-metadata.png", "out.png", false, false},
      {"png/made-metadata.png", "out.jpeg", false, false},
      {"jpeg/made-metadata.jpg", "out.tif", true, false},
      {"png/made-metadata.png", "out.webp", false, false},
  };
  const std::vector<std::uint8_t> profile = BitmapOf(imaging::LoadPicture(DataPath("jpeg/made-metadata.jpg"))).facts.metadata->icc;
  ASSERT_EQ(profile.size(), 588u);
  for (const auto& c : cases) {
    for (const char* operation : {"convert", "rotate", "merge"}) {
      SCOPED_TRACE(std::string(c.source) + " -> " + c.target + " by " + operation);
      Picture p = imaging::LoadPicture(DataPath(c.source));
      // Orientation 6 applied: 33 x 17 stored, 17 x 33 shown.
      ASSERT_EQ(p.Width(), 17);
      if (std::string(operation) == "rotate") {
        Picture turned{Bitmap()};
        imaging::RotateOptions options;
        options.trace = false;
        options.canvas = imaging::Canvas::kExpand;
        imaging::RotateImage(p.AsRaster(), turned.AsRaster(), 30, 8, 16, options);
        p = turned;
      } else if (std::string(operation) == "merge") {
        imaging::MergeRectangle(p.AsRaster(), 0, 0, 5, 5, 40);
      }
      const std::string out = dir / c.target;
      imaging::SavePicture(p, out);
      const Carried back = CarriedBy(out);
      EXPECT_EQ(back.camera, "TestCam Model X");
      EXPECT_EQ(back.date, "2024:05:06 07:08:09");
      EXPECT_EQ(back.orientation, 1);
      EXPECT_EQ(back.width, p.Width());
      EXPECT_TRUE(back.icc == profile);
      EXPECT_EQ(!back.xmp.empty(), c.xmp);
      if (c.xmp) {
        EXPECT_NE(back.xmp.find("<dc:title>Turned</dc:title>"), std::string::npos);
      }
      EXPECT_EQ(back.comment, c.comment ? "A comment from the camera" : "");
    }
  }
}

// A profile over one JPEG segment's 64 KB survives, whole.
TEST(Metadata, ProfileOfSeveralSegmentsSurvives) {
  TempDir dir;
  const Picture p = imaging::LoadPicture(DataPath("jpeg/made-large-profile.jpg"));
  ASSERT_EQ(BitmapOf(p).facts.metadata->icc.size(), 70588u);
  for (const char* name : {"big.jpg", "big.png"}) {
    imaging::SavePicture(p, dir / name);
    EXPECT_TRUE(BitmapOf(imaging::LoadPicture(dir / name)).facts.metadata->icc == BitmapOf(p).facts.metadata->icc) << name;
  }
}

// A BMP holds the profile (embedded after the pixels, a version 5 header
// pointing at it) and the resolution: into BMP and out to PNG, both come back.
TEST(Metadata, BmpKeepsTheProfile) {
  TempDir dir;
  const Picture png = imaging::LoadPicture(DataPath("png/made-metadata.png"));
  for (const char* name : {"a.bmp", "b.bmp"}) {  // a 24-bit and a transparent one
    Picture p = png;
    if (std::string(name) == "b.bmp") {
      Picture clear{Bitmap()};
      imaging::RotateOptions options;
      options.trace = false;
      options.background = {true, 0};
      imaging::RotateImage(p.AsRaster(), clear.AsRaster(), 10, 8, 16, options);
      p = clear;
    }
    imaging::SavePicture(p, dir / name);
    const Picture back = imaging::LoadPicture(dir / name);
    ASSERT_TRUE(BitmapOf(back).facts.metadata) << name;
    EXPECT_TRUE(BitmapOf(back).facts.metadata->icc == BitmapOf(png).facts.metadata->icc) << name;
    EXPECT_EQ(BitmapOf(back).facts.resolution.WholeXPerMetre(), BitmapOf(png).facts.resolution.WholeXPerMetre()) << name;
    EXPECT_EQ(BitmapOf(back).HasAlpha(), std::string(name) == "b.bmp");
    imaging::SavePicture(back, dir / "again.png");
    EXPECT_TRUE(BitmapOf(imaging::LoadPicture(dir / "again.png")).facts.metadata->icc == BitmapOf(png).facts.metadata->icc);
  }
}

// A PNG's eXIf orientation is applied as a JPEG's is.
TEST(Metadata, PngOrientationIsApplied) {
  const Picture png = imaging::LoadPicture(DataPath("png/made-metadata.png"));
  const Picture jpeg = imaging::LoadPicture(DataPath("jpeg/made-metadata.jpg"));
  EXPECT_EQ(png.Width(), 17);
  EXPECT_EQ(png.Height(), 33);
  // The same picture, up to the JPEG's loss.
  int worst = 0;
  for (int y = 0; y < 33; ++y)
    for (int x = 0; x < 17; ++x) {
      const auto a = BitmapOf(png).GetPixel(x, y), b = BitmapOf(jpeg).GetPixel(x, y);
      worst = std::max(worst, std::abs(static_cast<int>(imaging::RedOf(a)) - static_cast<int>(imaging::RedOf(b))));
    }
  EXPECT_LT(worst, 40);
}

// Hostile metadata is bounded and never breaks a read: an EXIF chunk of 16 MB,
// a profile whose tag table points outside it, ten thousand XMP segments.
TEST(Metadata, HostileMetadataIsBounded) {
  TempDir dir;
  const auto bytes_of = [](const std::string& path) { return testing_support::ReadFile(path); };
  const auto png_chunk = [](const char* type, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(data.size() >> 24), static_cast<std::uint8_t>(data.size() >> 16),
                                     static_cast<std::uint8_t>(data.size() >> 8), static_cast<std::uint8_t>(data.size())};
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const auto crc = static_cast<std::uint32_t>(crc32(crc32(0, reinterpret_cast<const Bytef*>(type), 4), data.data(),
                                                      static_cast<uInt>(data.size())));
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    return out;
  };
  // A PNG with a 16 MB eXIf before its image data.
  const std::vector<std::uint8_t> png = bytes_of(DataPath("png/basn2c08.png"));
  std::vector<std::uint8_t> exif(16u << 20, 0);
  exif[0] = exif[1] = 'I';
  exif[2] = 42;
  exif[4] = 8;
  std::vector<std::uint8_t> big(png.begin(), png.begin() + 33);
  const auto chunk = png_chunk("eXIf", exif);
  big.insert(big.end(), chunk.begin(), chunk.end());
  big.insert(big.end(), png.begin() + 33, png.end());
  testing_support::WriteFile(dir / "big-exif.png", std::string(big.begin(), big.end()));
  const long growth = testing_support::PeakGrowthMiB([&] { EXPECT_EQ(imaging::LoadPicture(dir / "big-exif.png").Width(), 32); });
  EXPECT_LT(growth, 100);
  // A profile whose tag table points far outside it: kept as bytes, described by its size.
  std::vector<std::uint8_t> icc = BitmapOf(imaging::LoadPicture(DataPath("jpeg/made-metadata.jpg"))).facts.metadata->icc;
  icc[128 + 4 + 4] = 0x7F;  // the first tag's offset, big-endian
  Bitmap b(3, 3);
  auto m = std::make_shared<imaging::Metadata>();
  m->icc = icc;
  b.facts.metadata = m;
  imaging::SavePicture(Picture(b), dir / "bad-profile.jpg");
  const Bitmap back = BitmapOf(imaging::LoadPicture(dir / "bad-profile.jpg"));
  EXPECT_EQ(imaging::MetadataLines(back).front(), "ICC: 588 bytes");
  // Ten thousand XMP segments: the first is kept.
  const std::vector<std::uint8_t> jpeg = bytes_of(DataPath("jpeg/ljt-testorig.jpg"));
  std::vector<std::uint8_t> many(jpeg.begin(), jpeg.begin() + 2);
  const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + "<x:xmpmeta/>";
  for (int i = 0; i < 10000; ++i) {
    many.insert(many.end(), {0xFF, 0xE1, static_cast<std::uint8_t>((xmp.size() + 2) >> 8), static_cast<std::uint8_t>(xmp.size() + 2)});
    many.insert(many.end(), xmp.begin(), xmp.end());
  }
  many.insert(many.end(), jpeg.begin() + 2, jpeg.end());
  testing_support::WriteFile(dir / "many-xmp.jpg", std::string(many.begin(), many.end()));
  const Bitmap read = BitmapOf(imaging::LoadPicture(dir / "many-xmp.jpg"));
  EXPECT_EQ(read.facts.metadata->xmp, "<x:xmpmeta/>");
}

// What `info` says of each.
TEST(Metadata, LinesForInfo) {
  EXPECT_EQ(imaging::MetadataLines(BitmapOf(imaging::LoadPicture(DataPath("jpeg/made-metadata.jpg")))),
            (std::vector<std::string>{"EXIF: TestCam Model X, 2024:05:06 07:08:09, orientation 6, shown upright",
                                      "ICC: sRGB built-in", "XMP: 229 bytes", "Comment: A comment from the camera"}));
  EXPECT_EQ(imaging::MetadataLines(BitmapOf(imaging::LoadPicture(DataPath("png/made-metadata.png")))),
            (std::vector<std::string>{"EXIF: TestCam Model X, 2024:05:06 07:08:09, orientation 6, shown upright",
                                      "ICC: sRGB built-in", "Resolution: 300 x 300 dpi"}));
  EXPECT_TRUE(imaging::MetadataLines(Bitmap(3, 3)).empty());
}

// The EXIF patch: orientation 1, the thumbnail unlinked, the size where the
// block has one; a block it cannot read comes back as it was.
TEST(Metadata, ExifPatch) {
  // II, 42, IFD0 at 8 with orientation 6 and a link to IFD1 at 26.
  std::vector<std::uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0,
                                    26, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(imaging::codecs::TiffOrientation(tiff.data(), tiff.size()), 6);
  const std::vector<std::uint8_t> upright = imaging::codecs::UprightExif(tiff);
  EXPECT_EQ(imaging::codecs::TiffOrientation(upright.data(), upright.size()), 1);
  EXPECT_EQ(upright[22], 0);  // no IFD1
  std::vector<std::uint8_t> cut(tiff.begin(), tiff.begin() + 12);
  EXPECT_EQ(imaging::codecs::UprightExif(cut), cut);
  std::vector<std::uint8_t> junk = {'X', 'X', 1, 2, 3};
  EXPECT_EQ(imaging::codecs::ExifOfSize(junk, 5, 5), junk);
}

}  // namespace
