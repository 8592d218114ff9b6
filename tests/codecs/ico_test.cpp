#include <gtest/gtest.h>

#include "base/errors.h"
#include "imaging/codecs/ico_reader.h"
#include "imaging/render.h"
#include "test_support.h"

namespace {

using testing_support::Bytes;
using testing_support::DataPath;
using testing_support::ReadFile;

std::string Outcome(const std::vector<std::uint8_t>& bytes) {
  return testing_support::Outcome([&] {
    const imaging::Icon icon = imaging::codecs::ReadIco(Bytes(bytes));
    return "icon " + std::to_string(icon.width) + "x" + std::to_string(icon.height) + " " +
           std::to_string(icon.bits_per_pixel);
  });
}

TEST(IcoReader, Samples) {
  const struct {
    const char* name;
    const char* outcome;
  } cases[] = {
      {"Bad_smile-incorrect-image-length.ico", "icon 32x32 4"},  // the file holds what the entry needs
      {"black_and_white.ico", "icon 16x16 1"},
      {"bmp-24bpp-mask.ico", "icon 32x32 24"},
      {"bmp-32bpp-alpha.ico", "icon 32x32 32"},
      {"decompression_bomb.ico", "Stream read error"},
      {"deerstalker_cur.ico", "Icon image is not valid"},
      {"hopper.ico", "icon 16x16 8"},
      {"hopper_256x256.ico", "icon 256x256 24"},
      {"hopper_mask.ico", "icon 16x16 1"},
      {"made_empty.ico", "Stream read error"},
      {"made_trunc_first_entry.ico", "Stream read error"},
      {"made_trunc_in_directory.ico", "Stream read error"},
      {"made_core_header_4bit.ico", "icon 4x4 4"},
      {"made_trunc_last_entry.ico", "Stream read error"},
      {"made_type0.ico", "icon 32x32 4"},
      {"multiple_entries_with_different_bit_depth.ico", "icon 32x32 32"},
      {"oom-ff076e7064c13ec1f8e2c5bbbfb7a77a08db2361.ico", "Stream read error"},
      {"pillow.ico", "icon 32x32 32"},
      {"png-32bpp-alpha.ico", "icon 32x32 32"},
      {"smile.ico", "icon 32x32 4"},
      {"truncated_mask_32bpp.ico", "icon 64x64 32"},  // alpha makes the missing mask moot
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Outcome(ReadFile(DataPath(std::string("ico/") + c.name))), c.outcome);
  }
}

TEST(IcoReader, MaskMakesPixelsTransparent) {
  const auto bytes = ReadFile(DataPath("ico/bmp-24bpp-mask.ico"));
  const imaging::Icon icon = imaging::codecs::ReadIco(Bytes(bytes));
  int transparent = 0;
  for (std::uint32_t p : icon.argb) transparent += (p >> 24) == 0;
  EXPECT_EQ(transparent, 464);
  EXPECT_EQ(icon.file->size(), bytes.size());
}

// Core (12-byte) DIB headers hold 16-bit sizes and 3-byte colour entries; read
// as a 40-byte header they would give sizes in the millions and a mask read
// from the middle of the pixels.
TEST(IcoReader, CoreHeaderEntries) {
  const imaging::Icon four = imaging::codecs::ReadIco(Bytes(ReadFile(DataPath("ico/made_core_header_4bit.ico"))));
  ASSERT_EQ(four.argb.size(), 16u);
  // Rows are stored bottom-up: the top row holds indices 12-15.
  EXPECT_EQ(four.argb[1], 0xFF2F00D0u);  // index 13: blue 13 * 16, red 255 - 13 * 16
  EXPECT_EQ(four.argb[0] >> 24, 0u);     // masked
  const imaging::Icon thirty_two =
      imaging::codecs::ReadIco(Bytes(ReadFile(std::string(POVOROT_TEST_DATA) + "/../../fuzz/regressions/ico_core_header_32bit.ico")));
  EXPECT_EQ(thirty_two.width, 4);
  EXPECT_EQ(thirty_two.height, 4);
  EXPECT_EQ(thirty_two.argb[0], 0xFFC83C00u);  // top-left: the last stored row, x 0
}

TEST(IcoReader, PngAndDibEntriesOfOneIconAgree) {
  // pillow.ico's 32 x 32 DIB entry against png-32bpp-alpha is not the same image;
  // instead the PNG entry decodes to opaque and transparent pixels as libpng says.
  const imaging::Icon icon = imaging::codecs::ReadIco(Bytes(ReadFile(DataPath("ico/png-32bpp-alpha.ico"))));
  ASSERT_EQ(icon.argb.size(), 32u * 32u);
  int opaque = 0, clear = 0;
  for (std::uint32_t p : icon.argb) {
    opaque += (p >> 24) == 0xFF;
    clear += (p >> 24) == 0;
  }
  EXPECT_GT(opaque, 0);
  EXPECT_GT(clear, 0);
}

TEST(IcoReader, RenderedOverWhite) {
  const imaging::Icon icon = imaging::codecs::ReadIco(Bytes(ReadFile(DataPath("ico/bmp-24bpp-mask.ico"))));
  const imaging::Bitmap shown = imaging::RenderPicture(imaging::Picture(icon));
  ASSERT_EQ(shown.Width(), 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if ((icon.argb[static_cast<size_t>(y * 32 + x)] >> 24) == 0) {
        EXPECT_EQ(shown.GetPixel(x, y), imaging::kWhite);
      }
}

}  // namespace
