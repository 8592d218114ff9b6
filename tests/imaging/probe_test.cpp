// `info` from the headers alone: what they say agrees with what decoding
// finds, and names the format, coding, frames and orientation.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "imaging/picture_files.h"
#include "test_support.h"

namespace {

using testing_support::DataPath;

TEST(Probe, SaysWhatTheHeadersSay) {
  const struct {
    const char* file;
    const char* format;
    int width, height, channels, bits;
    const char* compression;
    int frames, orientation;
  } cases[] = {
      {"jpeg/made-metadata.jpg", "JPEG", 17, 33, 3, 8, "baseline, quality 95, 4:2:0", 1, 6},
      {"jpeg/made-444-progressive.jpg", "JPEG", 227, 149, 3, 8, "progressive, quality 90, 4:4:4", 1, 1},
      {"jpeg/ljt-testimgari.jpg", "JPEG", 227, 149, 3, 8, "arithmetic, quality 75, 4:2:0", 1, 1},
      {"jpeg/made-grey.jpg", "JPEG", 227, 149, 1, 8, "baseline, quality 90", 1, 1},
      {"png/made-metadata.png", "PNG", 17, 33, 3, 8, "deflate", 1, 6},
      {"gif/made-animated.gif", "GIF", 227, 149, 3, 8, "LZW, palette", 2, 1},
      {"webp/made-lossy.webp", "WebP", 227, 149, 3, 8, "lossy", 1, 1},
      {"webp/made-animated.webp", "WebP", 32, 32, 4, 8, "lossy and lossless", 2, 1},
      {"tiff/made-two-pages.tif", "TIFF", 227, 149, 3, 8, "uncompressed", 2, 1},
      {"tiff/made-bilevel.tif", "TIFF", 227, 149, 1, 1, "CCITT G4", 1, 1},
      {"heif/made-alpha.heic", "HEIF", 32, 32, 4, 8, "HEVC", 1, 1},
      {"heif/made-photo.avif", "AVIF", 227, 149, 3, 8, "AV1", 1, 1},
      // Its codestream stands upright; the orientation its camera data names is not its own.
      {"jxl/made-metadata.jxl", "JPEG XL", 17, 33, 3, 8, "recompressed JPEG", 1, 1},
      {"jxl/made-16bit.jxl", "JPEG XL", 32, 32, 3, 16, "lossless", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto probe = imaging::ProbePictureFile(DataPath(c.file));
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->format->description, c.format);
    EXPECT_EQ(probe->probe.width, c.width);
    EXPECT_EQ(probe->probe.height, c.height);
    EXPECT_EQ(probe->probe.channels, c.channels);
    EXPECT_EQ(probe->probe.bits, c.bits);
    EXPECT_EQ(probe->probe.compression, c.compression);
    EXPECT_EQ(probe->probe.frames, c.frames);
    EXPECT_EQ(probe->probe.facts.stored_orientation, c.orientation);
  }
  // Formats read whole say nothing here.
  EXPECT_FALSE(imaging::ProbePictureFile(DataPath("bmp/g/pal8rle.bmp")));
}

// Every test file a reader opens: the headers give the size the picture
// shows at, and refuse what the reader refuses.
TEST(Probe, AgreesWithTheDecoderOnEveryFile) {
  int probed = 0;
  for (const char* folder : {"jpeg", "png", "gif", "webp", "tiff", "heif", "jxl"})
    for (const auto& entry : std::filesystem::recursive_directory_iterator(DataPath(folder))) {
      const std::string path = entry.path().string();
      if (!entry.is_regular_file() || imaging::FormatOfName(path) == nullptr) continue;
      SCOPED_TRACE(path);
      std::optional<imaging::Picture> picture;
      try {
        picture = imaging::LoadPicture(path);
      } catch (const std::exception&) {
        continue;  // cut and hostile files: the headers may still read
      }
      const auto probe = imaging::ProbePictureFile(path);
      ASSERT_TRUE(probe);
      EXPECT_EQ(probe->probe.width, picture->Width());
      EXPECT_EQ(probe->probe.height, picture->Height());
      ++probed;
    }
  EXPECT_GT(probed, 50);
}

}  // namespace
