// What a save writes beside the pixels: quality and losslessness as asked or
// as the picture's own file had them, and the resolution in its own unit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imaging/codecs/jpeg_codec.h"
#include "imaging/picture_files.h"
#include "test_support.h"

namespace {

using imaging::Bitmap;
using imaging::Picture;
using imaging::Resolution;
using imaging::SaveChoices;

// Smooth shading with fine detail, as a photo has: lossy coders find work at
// every quality.
Bitmap PhotoLike(int w = 96, int h = 64) {
  return testing_support::MakeBitmap(w, h, [](int x, int y) {
    const unsigned noise = (static_cast<unsigned>(x * 7919 + y * 104729) * 2654435761u) >> 28;
    return imaging::MakeColor((x * 255 / 96 + noise) & 0xFF, (y * 255 / 64 + 2 * noise) & 0xFF, ((x + y) * 2) & 0xFF);
  });
}

std::vector<std::uint8_t> Encoded(const Bitmap& b, const std::string& name, SaveChoices choices) {
  return imaging::EncodePicture(Picture(b), name, {}, choices);
}

Bitmap Decoded(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  const auto dir = testing_support::TempDir();
  testing_support::WriteFile(dir / name, std::string(bytes.begin(), bytes.end()));
  return *imaging::LoadPicture(dir / name).AsBitmap();
}

SaveChoices Quality(int q) {
  SaveChoices c;
  c.quality = q;
  return c;
}

SaveChoices Lossless() {
  SaveChoices c;
  c.lossless = true;
  return c;
}

TEST(Quality, LowerQualityMakesSmallerFilesAndLosslessKeepsEveryPixel) {
  const Bitmap photo = PhotoLike();
  const struct {
    const char* name;
    bool lossless;
  } formats[] = {{"q.jpg", false}, {"q.webp", true}, {"q.heic", true}, {"q.avif", true}, {"q.jxl", true}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    const size_t low = Encoded(photo, f.name, Quality(20)).size();
    const size_t high = Encoded(photo, f.name, Quality(95)).size();
    EXPECT_LT(low, high);
    if (!f.lossless) continue;
    // WebP and JPEG XL lose nothing; libheif's lossless (as heif-enc -L
    // makes it) stays within a level.
    const Bitmap back = Decoded(Encoded(photo, f.name, Lossless()), f.name);
    const bool heif = std::string(f.name) == "q.heic" || std::string(f.name) == "q.avif";
    EXPECT_TRUE(testing_support::ShowsTheSame(back, photo, heif ? 1 : 0));
  }
}

TEST(Quality, AJpegKeepsItsQualityAndSamplingUnlessAskedOtherwise) {
  const Bitmap photo = PhotoLike();
  const struct {
    int written, sampling_h, sampling_v;
  } cases[] = {{75, 1, 1}, {92, 2, 2}, {40, 2, 1}, {100, 1, 1}, {10, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    imaging::codecs::Encoding first;
    first.quality = c.written;
    first.sampling = {static_cast<std::uint8_t>(c.sampling_h), static_cast<std::uint8_t>(c.sampling_v)};
    imaging::codecs::VectorSink sink;
    imaging::codecs::WriteJpeg(photo, first, sink);
    const std::vector<std::uint8_t> file = sink.Take();
    const Bitmap read = imaging::codecs::ReadJpeg(file.data(), file.size());
    EXPECT_EQ(read.facts.jpeg_quality, c.written);
    EXPECT_EQ(read.facts.sampling.h, c.sampling_h);
    EXPECT_EQ(read.facts.sampling.v, c.sampling_v);
    // Saved again as it is, and at a quality asked for.
    const Bitmap kept = Decoded(Encoded(read, "k.jpg", {}), "k.jpg");
    EXPECT_EQ(kept.facts.jpeg_quality, c.written);
    EXPECT_EQ(kept.facts.sampling.h, c.sampling_h);
    const Bitmap asked = Decoded(Encoded(read, "a.jpg", Quality(60)), "a.jpg");
    EXPECT_EQ(asked.facts.jpeg_quality, 60);
    EXPECT_EQ(asked.facts.sampling.v, c.sampling_v);
  }
  // A picture from elsewhere: quality 92, 4:2:0.
  const Bitmap fresh = Decoded(Encoded(photo, "f.jpg", {}), "f.jpg");
  EXPECT_EQ(fresh.facts.jpeg_quality, 92);
  EXPECT_EQ(fresh.facts.sampling.h, 2);
  EXPECT_EQ(fresh.facts.sampling.v, 2);
}

// An EXIF block saying 300 x 300 dots per inch, and nothing else.
std::vector<std::uint8_t> ExifOf300Dpi() {
  std::vector<std::uint8_t> t = {'I', 'I', 42, 0, 8, 0, 0, 0, 3, 0};
  const auto u16 = [&](unsigned v) {
    t.push_back(static_cast<std::uint8_t>(v & 0xFF));
    t.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  const auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
  const unsigned values = 8 + 2 + 3 * 12 + 4;
  u16(0x011A), u16(5), u32(1), u32(values);
  u16(0x011B), u16(5), u32(1), u32(values + 8);
  u16(0x0128), u16(3), u32(1), u32(2);
  u32(0);
  u32(300), u32(1), u32(300), u32(1);
  return t;
}

TEST(Resolution, KeptInItsOwnUnitThroughEveryFormat) {
  const Resolution dpi300{300, 300, Resolution::Unit::kInch};
  const Resolution dpcm118{118, 118, Resolution::Unit::kCentimetre};
  const Resolution ppm11811{11811, 11811, Resolution::Unit::kMetre};
  const struct {
    Resolution given;
    const char* via;  // a format on the way, or none
    const char* to;
    Resolution expected;
  } cases[] = {
      {dpi300, nullptr, "r.jpg", dpi300},
      {dpcm118, nullptr, "r.jpg", dpcm118},
      {dpi300, nullptr, "r.tif", dpi300},
      {dpcm118, nullptr, "r.tif", dpcm118},
      // PNG and BMP hold pixels per metre: back to the whole dpi they came from.
      {dpi300, "r.png", "r.jpg", dpi300},
      {dpi300, "r.bmp", "r.tif", dpi300},
      {dpi300, nullptr, "r.png", ppm11811},
      {ppm11811, nullptr, "r.jpg", dpi300},
      {{1000, 1000, Resolution::Unit::kMetre}, nullptr, "r.jpg", {10, 10, Resolution::Unit::kCentimetre}},
      {{300, 150, Resolution::Unit::kInch}, nullptr, "r.jpg", {300, 150, Resolution::Unit::kInch}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.via ? c.via : "") + " -> " + c.to + " " + std::to_string(c.given.x));
    Bitmap b = PhotoLike(16, 16);
    b.facts.resolution = c.given;
    if (c.via != nullptr) b = Decoded(Encoded(b, c.via, {}), c.via);
    const Resolution back = Decoded(Encoded(b, c.to, {}), c.to).facts.resolution;
    EXPECT_EQ(back.unit, c.expected.unit);
    EXPECT_DOUBLE_EQ(back.x, c.expected.x);
    EXPECT_DOUBLE_EQ(back.y, c.expected.y);
  }
}

TEST(Resolution, TakenFromTheCameraDataWhereTheFormatHasNoFieldOfItsOwn) {
  auto metadata = std::make_shared<imaging::Metadata>();
  metadata->exif = ExifOf300Dpi();
  for (const char* name : {"e.webp", "e.heic", "e.jxl"}) {
    SCOPED_TRACE(name);
    Bitmap b = PhotoLike(16, 16);
    b.facts.metadata = metadata;
    const Bitmap read = Decoded(Encoded(b, name, {}), name);
    EXPECT_TRUE(read.facts.resolution.Known());
    EXPECT_EQ(read.facts.resolution.x, 300);
    // And into the JFIF of a JPEG made from it.
    const Bitmap jpeg = Decoded(Encoded(read, "e.jpg", {}), "e.jpg");
    EXPECT_EQ(jpeg.facts.resolution.unit, Resolution::Unit::kInch);
    EXPECT_EQ(jpeg.facts.resolution.x, 300);
  }
}

}  // namespace
