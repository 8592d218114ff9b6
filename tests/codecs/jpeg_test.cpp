#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "base/errors.h"
#include "base/messages.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/orientation.h"
#include "imaging/codecs/png_codec.h"
#include "test_support.h"

namespace {

using imaging::Bitmap;
using imaging::PixelFormat;
using imaging::TColor;
using testing_support::DataPath;
using testing_support::ReadFile;

Bitmap ReadJpegFile(const std::string& relative) {
  const auto bytes = ReadFile(DataPath(relative));
  return imaging::codecs::ReadJpeg(bytes.data(), bytes.size());
}

std::string Outcome(const std::vector<std::uint8_t>& bytes) {
  return testing_support::Outcome([&] {
    imaging::codecs::ReadJpeg(bytes.data(), bytes.size());
    return std::string("ok");
  });
}

// The binary PPM that the JPEG samples were made from.
Bitmap ReadPpm(const std::string& relative) {
  const auto bytes = ReadFile(DataPath(relative));
  int w = 0, h = 0, max = 0, header = 0;
  std::sscanf(reinterpret_cast<const char*>(bytes.data()), "P6 %d %d %d%n", &w, &h, &max, &header);
  Bitmap b(w, h);
  const std::uint8_t* p = bytes.data() + header + 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, p += 3) b.SetPixel(x, y, imaging::MakeColor(p[0], p[1], p[2]));
  return b;
}

// Mean absolute difference per channel, or -1 for different sizes.
double MeanDifference(const Bitmap& a, const Bitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
  double sum = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      const TColor p = a.GetPixel(x, y), q = b.GetPixel(x, y);
      sum += std::abs(static_cast<int>(imaging::RedOf(p)) - static_cast<int>(imaging::RedOf(q))) +
             std::abs(static_cast<int>(imaging::GreenOf(p)) - static_cast<int>(imaging::GreenOf(q))) +
             std::abs(static_cast<int>(imaging::BlueOf(p)) - static_cast<int>(imaging::BlueOf(q)));
    }
  return sum / (3.0 * a.Width() * a.Height());
}

Bitmap Grey(const Bitmap& b) {
  Bitmap out(b.Width(), b.Height());
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TColor c = b.GetPixel(x, y);
      const auto v = static_cast<unsigned>(std::lround(0.299 * imaging::RedOf(c) + 0.587 * imaging::GreenOf(c) +
                                                       0.114 * imaging::BlueOf(c)));
      out.SetPixel(x, y, imaging::MakeColor(v, v, v));
    }
  return out;
}

// Each kind of file against the picture it was made from. JPEG is lossy, so the
// limits allow its loss (measured: about 2-4 levels on average; CMYK, converted
// without a colour profile, about 6) but catch swapped channels, wrong
// orientation or a wrong colour conversion (each 30 or more).
TEST(JpegReader, KindsOfFilesMatchTheirOriginal) {
  const Bitmap original = ReadPpm("jpeg/ljt-testorig.ppm");
  const struct {
    const char* name;
    int orientation;  // what the file's EXIF says, applied to the original
    PixelFormat format;
    double limit;
  } cases[] = {
      {"ljt-testorig.jpg", 1, PixelFormat::k24, 5},
      {"ljt-testimgint.jpg", 1, PixelFormat::k24, 5},
      {"ljt-testimgari.jpg", 1, PixelFormat::k24, 5},
      {"made-422.jpg", 1, PixelFormat::k24, 5},
      {"made-444-progressive.jpg", 1, PixelFormat::k24, 5},
      {"made-restart.jpg", 1, PixelFormat::k24, 5},
      {"made-cmyk.jpg", 1, PixelFormat::k24, 10},
      {"made-grey.jpg", 1, PixelFormat::kIndexed8, 8},  // against our own grey of the original
      {"made-orientation-3.jpg", 3, PixelFormat::k24, 5},
      {"made-orientation-6.jpg", 6, PixelFormat::k24, 5},
      {"made-orientation-8.jpg", 8, PixelFormat::k24, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap b = ReadJpegFile(std::string("jpeg/") + c.name);
    EXPECT_EQ(b.Format(), c.format);
    const Bitmap want = imaging::codecs::Oriented(c.format == PixelFormat::kIndexed8 ? Grey(original) : original,
                                                  c.orientation);
    const double difference = MeanDifference(b, want);
    EXPECT_GE(difference, 0);
    EXPECT_LE(difference, c.limit);
  }
}

// Progressive files against another decoder's drawings of them.
TEST(JpegReader, ProgressiveFilesMatchAnotherDecoder) {
  for (const char* name : {"progressive-cat", "progressive-test"}) {
    SCOPED_TRACE(name);
    const Bitmap b = ReadJpegFile(std::string("jpeg/ir-images-jpg-") + name + ".jpg");
    const auto png = ReadFile(DataPath(std::string("jpeg/ir-reference-jpg-") + name + ".jpg.png"));
    const Bitmap reference = imaging::codecs::ReadPng(png.data(), png.size());
    const double difference = MeanDifference(b, reference);
    EXPECT_GE(difference, 0);
    EXPECT_LE(difference, 1.5);
  }
}

TEST(JpegReader, PortraitIsTurnedAsItsExifSays) {
  const auto bytes = ReadFile(DataPath("jpeg/ir-images-jpg-portrait_2.jpg"));
  const Bitmap b = imaging::codecs::ReadJpeg(bytes.data(), bytes.size());
  // Stored landscape, mirrored left to right for display (orientation 2).
  EXPECT_LT(b.Width(), b.Height() * 2);
  EXPECT_GT(b.Width(), 0);
}

TEST(JpegReader, RefusedFiles) {
  const struct {
    const char* name;
    const char* outcome;
  } cases[] = {
      {"made-truncated.jpg", "Stream read error"},
      {"ljt-monkey12.jpg", "JPEG image is not valid"},  // 12-bit samples
      {"ljt-testorig.ppm", "JPEG image is not valid"},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(ReadFile(DataPath(std::string("jpeg/") + c.name))), c.outcome) << c.name;
}

TEST(JpegReader, SizeOverTheCapIsRefusedByName) {
  const auto bytes = ReadFile(DataPath("jpeg/ljt-testorig.jpg"));
  try {
    imaging::codecs::ReadJpeg(bytes.data(), bytes.size(), 227 * 149 * 3 - 1);
    ADD_FAILURE() << "read past the cap";
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "The picture is 227 x 149 pixels; povorot opens pictures up to 33822 pixels");
  }
}

// libjpeg compressing into memory: set `cinfo` up, start, write the rows,
// then Finish().
struct MemoryJpeg {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  MemoryJpeg() {
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
  }
  ~MemoryJpeg() {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
  }
  std::vector<std::uint8_t> Finish() {
    jpeg_finish_compress(&cinfo);
    return std::vector<std::uint8_t>(buffer, buffer + size);
  }
};

// A small grey progressive file written by libjpeg with the scans given
// (spectral bands of the one component; the DC scan first).
std::vector<std::uint8_t> ProgressiveGrey(int side, const std::vector<std::pair<int, int>>& bands) {
  MemoryJpeg jpeg;
  jpeg_compress_struct& cinfo = jpeg.cinfo;
  cinfo.image_width = cinfo.image_height = static_cast<JDIMENSION>(side);
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  std::vector<jpeg_scan_info> scans;
  for (const auto& [first, last] : bands) scans.push_back(jpeg_scan_info{1, {0, 0, 0, 0}, first, last, 0, 0});
  cinfo.scan_info = scans.data();
  cinfo.num_scans = static_cast<int>(scans.size());
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<std::uint8_t> row(static_cast<size_t>(side));
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) row[static_cast<size_t>(x)] = static_cast<std::uint8_t>(x * y);
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  return jpeg.Finish();
}

// The frame header's size, rewritten to claim another picture.
void ClaimSize(std::vector<std::uint8_t>& jpeg, int side) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {
      jpeg[i + 5] = jpeg[i + 7] = static_cast<std::uint8_t>(side >> 8);
      jpeg[i + 6] = jpeg[i + 8] = static_cast<std::uint8_t>(side & 0xFF);
      return;
    }
  ADD_FAILURE() << "no progressive frame header";
}

// Each scan walks every block, and a file of several scans keeps every
// coefficient: both are bounded before they cost minutes or gigabytes.
TEST(JpegReader, ScansAndCoefficientsAreBounded) {
  std::vector<std::pair<int, int>> each_coefficient = {{0, 0}};
  for (int k = 1; k < 64; ++k) each_coefficient.emplace_back(k, k);
  std::vector<std::pair<int, int>> forty_one = {{0, 0}};
  for (int k = 1; k < 40; ++k) forty_one.emplace_back(k, k);
  forty_one.emplace_back(40, 63);
  auto huge = ProgressiveGrey(16, {{0, 0}, {1, 63}});
  ClaimSize(huge, 32000);  // 1.02 GB of pixels, under the cap; twice that in coefficients
  auto large = ProgressiveGrey(16, {{0, 0}, {1, 63}});
  ClaimSize(large, 8192);
  const std::string out_of_memory = base::SystemErrorMessage(ENOMEM);
  const struct {
    const char* what;
    std::vector<std::uint8_t> file;
    std::string outcome;
  } cases[] = {
      {"41 scans", ProgressiveGrey(64, forty_one), "ok"},
      {"64 scans", ProgressiveGrey(64, each_coefficient), "JPEG image is not valid"},
      {"32000 x 32000 in several scans", huge, out_of_memory},
      {"8192 x 8192 in several scans, its data far too short", large, "JPEG image is not valid"},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.file), c.outcome) << c.what;
}

TEST(JpegWriter, RoundTripStaysClose) {
  const Bitmap original = ReadPpm("jpeg/ljt-testorig.ppm");
  const auto colour = imaging::codecs::WriteJpeg(original);
  const Bitmap back = imaging::codecs::ReadJpeg(colour.data(), colour.size());
  EXPECT_EQ(back.Format(), PixelFormat::k24);
  EXPECT_LE(MeanDifference(back, original), 2.5);

  // A grey-palette bitmap is written as greyscale and comes back as one.
  const auto grey_file = ReadFile(DataPath("jpeg/made-grey.jpg"));
  const Bitmap grey = imaging::codecs::ReadJpeg(grey_file.data(), grey_file.size());
  const auto written = imaging::codecs::WriteJpeg(grey);
  const Bitmap grey_back = imaging::codecs::ReadJpeg(written.data(), written.size());
  EXPECT_EQ(grey_back.Format(), PixelFormat::kIndexed8);
  EXPECT_LE(MeanDifference(grey_back, grey), 1.5);
  EXPECT_LT(written.size(), colour.size());
}

// What libjpeg writes in one pass with a restart marker after every row of
// blocks, at the writer's settings otherwise. `b` is 24-bit, or grey with
// indices equal to their levels.
std::vector<std::uint8_t> OnePassWithRestarts(const Bitmap& b, bool grey) {
  MemoryJpeg jpeg;
  jpeg_compress_struct& cinfo = jpeg.cinfo;
  cinfo.image_width = static_cast<JDIMENSION>(b.Width());
  cinfo.image_height = static_cast<JDIMENSION>(b.Height());
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 92, TRUE);
  cinfo.restart_in_rows = 1;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(b.RowData(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  return jpeg.Finish();
}

// Tall pictures are encoded in bands on every core and joined: the file is
// byte for byte what one pass with a restart marker after every row of
// blocks writes (more bands than go at once, a last band of one row, grey).
TEST(JpegWriter, BandsJoinIntoOnePassesFile) {
  const struct {
    int w, h;
    bool grey;
  } cases[] = {{97, 2333, false}, {64, 512, false}, {50, 257, false}, {80, 1500, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Bitmap b = c.grey ? Bitmap::Indexed(c.w, c.h, 8, imaging::GreyPalette(8)) : Bitmap(c.w, c.h);
    const size_t row_bytes = static_cast<size_t>(c.w) * (c.grey ? 1 : 3);
    for (int y = 0; y < c.h; ++y)
      for (size_t i = 0; i < row_bytes; ++i)
        b.RowData(y)[i] = static_cast<std::uint8_t>((i * 7 + static_cast<size_t>(y) * 3) % 251 + (i * y) % 5);
    b.NoteRawWrites();
    const auto written = imaging::codecs::WriteJpeg(b);
    EXPECT_TRUE(written == OnePassWithRestarts(b, c.grey));
  }
}

// EXIF blocks built by hand in both byte orders.
std::vector<std::uint8_t> Exif(bool big_endian, std::uint16_t tag, std::uint16_t type, std::uint16_t value) {
  std::vector<std::uint8_t> out = {'E', 'x', 'i', 'f', 0, 0};
  const auto u16 = [&](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(big_endian ? v >> 8 : v));
    out.push_back(static_cast<std::uint8_t>(big_endian ? v : v >> 8));
  };
  const auto u32 = [&](std::uint32_t v) {
    if (big_endian) {
      u16(static_cast<std::uint16_t>(v >> 16));
      u16(static_cast<std::uint16_t>(v));
    } else {
      u16(static_cast<std::uint16_t>(v));
      u16(static_cast<std::uint16_t>(v >> 16));
    }
  };
  out.push_back(big_endian ? 'M' : 'I');
  out.push_back(big_endian ? 'M' : 'I');
  u16(42);
  u32(8);
  u16(2);  // entries
  u16(0x010F);  // Make, an ASCII entry
  u16(2);
  u32(4);
  u32(0);
  u16(tag);
  u16(type);
  u32(1);
  u16(value);
  u16(0);
  return out;
}

TEST(ExifOrientation, Table) {
  std::vector<std::uint8_t> cut = Exif(false, 0x0112, 3, 6);
  cut.resize(cut.size() - 10);
  const struct {
    std::vector<std::uint8_t> block;
    int orientation;
  } cases[] = {
      {Exif(false, 0x0112, 3, 6), 6},
      {Exif(true, 0x0112, 3, 8), 8},
      {Exif(true, 0x0112, 3, 9), 1},   // out of range
      {Exif(false, 0x0112, 4, 6), 1},  // not a SHORT
      {Exif(false, 0x0113, 3, 6), 1},  // another tag
      {cut, 1},
      {{'J', 'F', 'I', 'F', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(imaging::codecs::ExifOrientation(c.block.data(), c.block.size()), c.orientation);
}

// Where the top-left pixel of a 3 x 2 picture goes under each of the eight
// EXIF orientations.
// The file with an EXIF block saying `orientation` right after its start.
std::vector<std::uint8_t> WithOrientation(std::vector<std::uint8_t> jpeg, int orientation) {
  const std::vector<std::uint8_t> app1 = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                                          1, 0, 0x12, 1, 3, 0, 1, 0, 0, 0,
                                          static_cast<std::uint8_t>(orientation), 0, 0, 0, 0, 0, 0, 0};
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  return jpeg;
}

// Turned pixel by pixel, the plain way.
Bitmap TurnedSlowly(const Bitmap& in, int orientation) {
  const int w = in.Width(), h = in.Height();
  const bool swap = orientation >= 5;
  Bitmap out = in.IsIndexed() ? Bitmap::Indexed(swap ? h : w, swap ? w : h, 8, in.Palette())
                              : Bitmap(swap ? h : w, swap ? w : h);
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x) {
      const int table[9][2] = {{x, y}, {x, y}, {w - 1 - x, y}, {w - 1 - x, h - 1 - y}, {x, h - 1 - y},
                               {y, x}, {y, h - 1 - x}, {w - 1 - y, h - 1 - x}, {w - 1 - y, x}};
      out.SetPixel(x, y, in.GetPixel(table[orientation][0], table[orientation][1]));
    }
  return out;
}

// Turned while decoding, band by band, exactly as the upright decode turned
// whole; sizes that cross the bands and tiles, in colour and grey.
TEST(JpegReader, TurnedWhileDecoding) {
  for (const bool grey : {false, true}) {
    Bitmap picture = grey ? Bitmap::Indexed(70, 270, 8, imaging::GreyPalette(8)) : Bitmap(70, 270);
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = 0; x < picture.Width(); ++x)
        picture.SetPixel(x, y, imaging::MakeColor(static_cast<unsigned>(x % 256), static_cast<unsigned>(y % 256),
                                                  static_cast<unsigned>((x * y) % 256)));
    const auto upright_file = imaging::codecs::WriteJpeg(picture);
    const Bitmap upright = imaging::codecs::ReadJpeg(upright_file.data(), upright_file.size());
    for (int orientation = 2; orientation <= 8; ++orientation) {
      SCOPED_TRACE(std::string(grey ? "grey, " : "colour, ") + "orientation " + std::to_string(orientation));
      const auto file = WithOrientation(upright_file, orientation);
      const Bitmap turned = imaging::codecs::ReadJpeg(file.data(), file.size());
      EXPECT_TRUE(testing_support::SamePixels(turned, TurnedSlowly(upright, orientation)));
    }
  }
}

TEST(Oriented, EachOrientation) {
  Bitmap b(3, 2);
  const TColor corner = imaging::MakeColor(1, 2, 3);
  b.SetPixel(0, 0, corner);
  const struct {
    int orientation, width, x, y;
  } cases[] = {{1, 3, 0, 0}, {2, 3, 2, 0}, {3, 3, 2, 1}, {4, 3, 0, 1},
               {5, 2, 0, 0}, {6, 2, 1, 0}, {7, 2, 1, 2}, {8, 2, 0, 2}};
  for (const auto& c : cases) {
    const Bitmap o = imaging::codecs::Oriented(b, c.orientation);
    EXPECT_EQ(o.Width(), c.width) << c.orientation;
    EXPECT_EQ(o.GetPixel(c.x, c.y), corner) << c.orientation;
  }
}

}  // namespace

// A picture past JPEG's largest side names that limit, on either side.
TEST(JpegWriter, LargestSideIsNamed) {
  for (const auto& [w, h] : {std::pair{65501, 1}, std::pair{1, 65501}}) {
    try {
      imaging::codecs::WriteJpeg(Bitmap::Zeroed(w, h));
      ADD_FAILURE() << w << "x" << h << " written";
    } catch (const EInvalidOperation& e) {
      EXPECT_EQ(e.what(), std::string(base::kJpegTooLarge));
    }
  }
}
