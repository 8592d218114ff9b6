/*
 * Checks the bitmap reader and writer against a folder tree of sample files and against headers
 * built or patched byte by byte. Outcome reduces a read to "ok" or its error text, while Load
 * yields the bitmap, which Mismatches compares with a PNG reference. Round trips then feed the
 * reader's bitmaps to the writer and back. One test also runs stored fuzzer inputs through the
 * other picture readers, and the last builds packed DIBs to check where their pixels begin.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <filesystem>
#include <functional>
#include <map>

#include "base/errors.h"
#include "imaging/codecs/bmp_reader.h"
#include "imaging/codecs/gif_codec.h"
#include "imaging/codecs/heif_codec.h"
#include "imaging/codecs/jxl_codec.h"
#include "imaging/codecs/tiff_codec.h"
#include "imaging/codecs/webp_codec.h"
#include "imaging/codecs/bmp_writer.h"
#include "imaging/codecs/ico_reader.h"
#include "imaging/codecs/metafile_reader.h"
#include "imaging/codecs/png_codec.h"
#include "imaging/codecs/jpeg_codec.h"
#include "test_support.h"

namespace {

using imaging::Bitmap;
using testing_support::Bytes;
using testing_support::DataPath;
using testing_support::ReadFile;

// Lists one folder without its subfolders, leaving out the PNG references beside the bitmaps.
// Directory order is unspecified, so the names are sorted to keep runs comparable.
std::vector<std::string> BmpFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(DataPath("bmp/" + folder)))
    if (entry.path().extension() == ".bmp") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Lets a reader's exception escape, so it suits files that are expected to load; Outcome is for
// those that may be refused.
Bitmap Load(const std::string& relative) { return imaging::codecs::ReadBmp(Bytes(ReadFile(DataPath(relative)))); }

// The outcome of a read: "ok" or the error's text.
std::string Outcome(const std::vector<std::uint8_t>& bytes) {
  // The bitmap is dropped at once: only whether the read throws, and with what text, counts here.
  return testing_support::Outcome([&] {
    imaging::codecs::ReadBmp(Bytes(bytes));
    return std::string("ok");
  });
}

// Counts pixels whose channels differ by more than one level from the reference;
// where the reference is not opaque only... it is skipped.
int Mismatches(const Bitmap& b, const std::string& png_path) {
  const auto png = ReadFile(png_path);
  const auto ref = imaging::codecs::DecodePng(png.data(), png.size(), "bad reference", 1 << 24);
  // A size mismatch returns -1, which can't equal the expected count of 0 and so fails the
  // caller's check before any pixel is indexed.
  if (ref.width != b.Width() || ref.height != b.Height()) return -1;
  int bad = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      // Reference pixels hold alpha in the top byte, then red, green and blue.
      const std::uint32_t r = ref.pixels[static_cast<size_t>(y * ref.width + x)];
      if ((r >> 24) != 0xFF) continue;
      const imaging::TColor c = b.GetPixel(x, y);
      // The channels are made signed before subtracting, because an unsigned difference such as 24
      // - 25 would wrap to a huge value instead of -1.
      const int d[3] = {static_cast<int>(imaging::RedOf(c)) - static_cast<int>((r >> 16) & 0xFF),
                        static_cast<int>(imaging::GreenOf(c)) - static_cast<int>((r >> 8) & 0xFF),
                        static_cast<int>(imaging::BlueOf(c)) - static_cast<int>(r & 0xFF)};
      // One level of slack allows for different ways of widening small channels: a 5-bit 3 is
      // 24.68 on the 0 to 255 scale, so both 24 and 25 are fair results.
      if (std::abs(d[0]) > 1 || std::abs(d[1]) > 1 || std::abs(d[2]) > 1) ++bad;
    }
  return bad;
}

TEST(BmpConformance, GoodFilesMatchTheirReferences) {
  const auto files = BmpFiles("g");
  // Without the count, a folder short of files would let the loop pass while checking little or
  // nothing.
  ASSERT_EQ(files.size(), 27u);
  for (const auto& name : files) {
    SCOPED_TRACE(name);
    const Bitmap b = Load("bmp/g/" + name);
    // Swaps the four characters of the extension to find the reference of the same name.
    const std::string png = DataPath("bmp/g/" + name.substr(0, name.size() - 4) + ".png");
    EXPECT_EQ(Mismatches(b, png), 0);
  }
}

TEST(BmpConformance, BadFiles) {
  // Four files of the suite's "bad" group carry nothing this reader needs that is
  // wrong: densities are not used, indices beyond the table read as entry 0, and
  // a zero blue mask reads as blue 0.
  const std::map<std::string, std::string> expected = {
      {"badbitcount.bmp", "Bitmap image is not valid"},
      {"badbitssize.bmp", "Stream read error"},
      {"baddens1.bmp", "ok"},
      {"baddens2.bmp", "ok"},
      {"badfilesize.bmp", "Stream read error"},
      {"badheadersize.bmp", "Bitmap image is not valid"},
      {"badpalettesize.bmp", "Stream read error"},
      {"badplanes.bmp", "Bitmap image is not valid"},
      {"badrle.bmp", "Bitmap image is not valid"},
      {"badrle4.bmp", "Bitmap image is not valid"},
      {"badrle4bis.bmp", "Bitmap image is not valid"},
      {"badrle4ter.bmp", "Bitmap image is not valid"},
      {"badrlebis.bmp", "Bitmap image is not valid"},
      {"badrleter.bmp", "Bitmap image is not valid"},
      {"badwidth.bmp", "Bitmap image is not valid"},
      {"pal8badindex.bmp", "ok"},
      {"reallybig.bmp", "Stream read error"},
      {"rgb16-880.bmp", "ok"},
      {"rletopdown.bmp", "Bitmap image is not valid"},
      {"shortfile.bmp", "Stream read error"},
  };
  // Equal counts, together with the reads by name below, mean a file added to the folder needs an
  // entry here too.
  EXPECT_EQ(BmpFiles("b").size(), expected.size());
  for (const auto& [name, outcome] : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Outcome(ReadFile(DataPath("bmp/b/" + name))), outcome);
  }
  EXPECT_EQ(Mismatches(Load("bmp/b/rgb16-880.bmp"), DataPath("bmp/b/rgb16-880.png")), 0);
}

TEST(BmpConformance, QuestionableFiles) {
  // "ok" files are compared with the suite's first reference where one applies.
  const struct {
    const char* name;
    const char* outcome;
    // False for refused files, and for those that load but are meant to differ from the reference
    // of the same name.
    bool matches_reference;
  } cases[] = {
      {"pal1huffmsb.bmp", "Bitmap image is not valid", false},  // Huffman 1D
      {"pal1p1.bmp", "ok", true},
      {"pal2.bmp", "Bitmap image is not valid", false},  // 2 bits per pixel
      {"pal2color.bmp", "Bitmap image is not valid", false},
      {"pal4rlecut.bmp", "ok", false},   // skipped pixels are entry 0, not transparent
      {"pal4rletrns.bmp", "ok", false},
      {"pal8offs.bmp", "ok", true},
      {"pal8os2-hs.bmp", "ok", true},
      {"pal8os2-sz.bmp", "ok", true},
      {"pal8os2sp.bmp", "ok", true},
      {"pal8os2v2-16.bmp", "ok", true},
      {"pal8os2v2-40sz.bmp", "ok", true},
      {"pal8os2v2-sz.bmp", "ok", true},
      {"pal8os2v2.bmp", "ok", true},
      {"pal8oversizepal.bmp", "ok", true},
      {"pal8rlecut.bmp", "ok", false},
      {"pal8rletrns.bmp", "ok", false},
      {"rgb16-231.bmp", "ok", true},
      {"rgb16-3103.bmp", "ok", true},
      {"rgb16faketrns.bmp", "ok", true},
      {"rgb24jpeg.bmp", "Bitmap image is not valid", false},  // JPEG inside
      {"rgb24largepal.bmp", "ok", true},
      {"rgb24lprof.bmp", "ok", true},
      {"rgb24png.bmp", "Bitmap image is not valid", false},  // PNG inside
      {"rgb24prof.bmp", "ok", true},
      {"rgb24prof2.bmp", "ok", false},  // its colour profile swaps red and green; profiles are ignored
      {"rgb24rle24.bmp", "Bitmap image is not valid", false},  // OS/2 RLE24
      {"rgb32-111110.bmp", "ok", true},
      {"rgb32-7187.bmp", "ok", true},
      {"rgb32-xbgr.bmp", "ok", true},
      {"rgb32fakealpha.bmp", "ok", true},
      {"rgb32h52.bmp", "ok", true},
      {"rgba16-1924.bmp", "ok", true},
      {"rgba16-4444.bmp", "ok", true},
      {"rgba16-5551.bmp", "ok", true},
      {"rgba32-1.bmp", "ok", true},
      {"rgba32-1010102.bmp", "ok", true},
      {"rgba32-2.bmp", "ok", true},
      {"rgba32-61754.bmp", "ok", true},
      {"rgba32-81284.bmp", "ok", true},
      {"rgba32abf.bmp", "ok", true},
      {"rgba32h56.bmp", "ok", true},
      {"rgba64.bmp", "Bitmap image is not valid", false},  // 64 bits per pixel
  };
  EXPECT_EQ(BmpFiles("q").size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "bmp/q/" + std::string(c.name);
    EXPECT_EQ(Outcome(ReadFile(DataPath(path))), c.outcome);
    // The path is reused with its extension swapped, so a row marked true needs a PNG of the same
    // name beside the bitmap.
    if (c.matches_reference) {
      EXPECT_EQ(Mismatches(Load(path), DataPath(path.substr(0, path.size() - 4) + ".png")), 0);
    }
  }
  // What run-length data skips reads as entry 0, the suite's "-0" rendering.
  EXPECT_EQ(Mismatches(Load("bmp/q/pal8rletrns.bmp"), DataPath("bmp/q/pal8rletrns-0.png")), 0);
  EXPECT_EQ(Mismatches(Load("bmp/q/pal4rlecut.bmp"), DataPath("bmp/q/pal4rlecut-0.png")), 0);
}

TEST(BmpRoundTrip, EveryLoadableFileComesBackWithItsPixelsAndDepth) {
  for (const char* folder : {"g", "q", "b"}) {
    for (const auto& name : BmpFiles(folder)) {
      SCOPED_TRACE(std::string(folder) + "/" + name);
      const auto bytes = ReadFile(DataPath("bmp/" + std::string(folder) + "/" + name));
      // Refused files have no pixels to bring back; the tests above pin which ones those are.
      if (Outcome(bytes) != "ok") continue;
      const Bitmap first = imaging::codecs::ReadBmp(Bytes(bytes));
      const auto written = imaging::codecs::WriteBmp(first);
      const Bitmap second = imaging::codecs::ReadBmp(Bytes(written));
      EXPECT_EQ(second.BitsPerPixel(), first.BitsPerPixel());
      EXPECT_TRUE(testing_support::SamePixels(first, second));
      // Compressions 1 and 2 are the 8-bit and 4-bit run-length forms. An unchanged bitmap of this
      // kind must come back byte for byte, not merely with equal pixels.
      if (first.file_compression == 1 || first.file_compression == 2) {
        EXPECT_EQ(written, bytes);
      }
    }
  }
}

TEST(BmpWriter, ChangedRunLengthBitmapIsWrittenUncompressed) {
  Bitmap b = Load("bmp/g/pal8rle.bmp");
  // The colour comes from a neighbouring pixel, so it is already in the bitmap's table and the
  // depth can stay at 8 bits. After this write the run-length data from the file may no longer be
  // reused.
  b.SetPixel(0, 0, b.GetPixel(1, 0));
  const auto written = imaging::codecs::WriteBmp(b);
  const Bitmap again = imaging::codecs::ReadBmp(Bytes(written));
  EXPECT_EQ(again.file_compression, 0u);
  EXPECT_EQ(again.BitsPerPixel(), 8);
  EXPECT_TRUE(testing_support::SamePixels(b, again));
}

TEST(BmpWriter, EmptyBitmapWritesNothingAndMadeBitmapsAreTwentyFourBit) {
  EXPECT_TRUE(imaging::codecs::WriteBmp(Bitmap()).empty());
  const auto written = imaging::codecs::WriteBmp(Bitmap(3, 2));
  // 14 bytes of file header and 40 of info header make 54. Each row of three pixels takes 9 bytes,
  // padded to 12. The assertion stops the test before a short result is indexed.
  ASSERT_EQ(written.size(), 54u + 2 * 12);
  // Byte 28 is the low byte of the bits-per-pixel field: 14 for the file header plus 14 into the
  // info header.
  EXPECT_EQ(written[28], 24);
  EXPECT_EQ(imaging::codecs::ReadBmp(Bytes(written)).GetPixel(2, 1), imaging::kWhite);
}

// A picture with alpha is written with a version 5 header (the one common
// readers take alpha from; a 56-byte header is refused by some), and comes
// back with its alpha.
TEST(BmpWriter, AlphaGoesInAVersionFiveHeader) {
  // The masks are given in the order red, green, blue, alpha, so each pixel below reads as
  // 0xAARRGGBB.
  Bitmap b = Bitmap::Masked(3, 2, 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000});
  // Covers full, zero, half and nearly zero alpha. The colour under a low alpha must survive as
  // well, as in 0x01020304.
  const std::uint32_t pixels[6] = {0xFF102030, 0x00000000, 0x80FFFFFF, 0xFF000000, 0x01020304, 0xFFFFFFFF};
  for (int i = 0; i < 6; ++i) std::memcpy(b.RowData(i / 3) + 4 * (i % 3), &pixels[i], 4);
  // Comes after the last direct write through RowData and before the writer looks at the bitmap;
  // keep that order when adding writes.
  b.NoteRawWrites();
  const std::vector<std::uint8_t> file = imaging::codecs::WriteBmp(b);
  // Reads a little-endian field. The top byte is widened to unsigned before the shift, since 0xFF
  // shifted by 24 does not fit a signed int, and the alpha mask has just that byte.
  const auto u32 = [&](size_t at) { return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | static_cast<std::uint32_t>(file[at + 3]) << 24; };
  EXPECT_EQ(u32(14), 124u);                // bV5Size
  EXPECT_EQ(u32(14 + 52), 0xFF000000u);    // bV5AlphaMask
  EXPECT_EQ(u32(14 + 56), 0x73524742u);    // bV5CSType: sRGB
  EXPECT_EQ(u32(10), 14u + 124u);          // the pixels right after it
  const Bitmap back = imaging::codecs::ReadBmp(file.data(), file.size());
  ASSERT_TRUE(back.HasAlpha());
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(back.AlphaAt(i % 3, i / 3), pixels[i] >> 24) << i;
    EXPECT_EQ(back.GetPixel(i % 3, i / 3), b.GetPixel(i % 3, i / 3)) << i;
  }
}

// The counterpart of writing an empty bitmap, which yields no bytes: zero bytes read back as a 0
// by 0 bitmap, not as an error.
TEST(BmpReader, EmptyFileIsTheEmptyBitmap) {
  const Bitmap b = imaging::codecs::ReadBmp(Bytes({}));
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
}

TEST(BmpReader, HugeClaimsFailBeforeAllocating) {
  // 24 KB claiming 3,000,000 x 2,000,000 pixels, and the same as run-length data.
  auto bytes = ReadFile(DataPath("bmp/b/reallybig.bmp"));
  // Uncompressed pixels need a known number of bytes, so the claim can be refused by comparing it
  // with the file's length.
  EXPECT_EQ(Outcome(bytes), "Stream read error");
  auto rle = ReadFile(DataPath("bmp/g/pal8rle.bmp"));
  // The fields are little-endian: C0 C6 2D 00 is 0x002DC6C0, or 3,000,000. Run-length data may be
  // far shorter than its picture, so the file's length proves nothing, and the claim of
  // 6,000,000,000,000 pixels ends in the out-of-memory text instead.
  rle[18] = 0xC0, rle[19] = 0xC6, rle[20] = 0x2D, rle[21] = 0x00;  // width 3,000,000
  rle[22] = 0x80, rle[23] = 0x84, rle[24] = 0x1E, rle[25] = 0x00;  // height 2,000,000
  EXPECT_EQ(Outcome(rle), "System Error.  Code: 12.\r\nCannot allocate memory");
}

}  // namespace

namespace {

// Files the fuzzers found; each must be read or refused quickly and cleanly.
TEST(FuzzRegressions, ReadOrRefused) {
  // The path climbs out of the test data folder, so moving either folder breaks it.
  const std::filesystem::path folder = std::filesystem::path(POVOROT_TEST_DATA) / "../../fuzz/regressions";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().filename().string());
    const auto bytes = testing_support::ReadFile(entry.path().string());
    // Each file goes to every reader in the list, whatever its format, so a reader also meets
    // input meant for another. The lambdas refer to the bytes of the current file, which is why
    // the list is built inside the loop.
    for (const auto& read : std::vector<std::function<void()>>{
             // With the fuzzers' caps: some of these are legal pictures of hundreds of megabytes.
             [&] { imaging::codecs::ReadBmp(bytes.data(), bytes.size(), 1 << 24); },
             [&] { imaging::codecs::ReadIco(testing_support::Bytes(bytes)); },
             [&] { imaging::codecs::ReadMetafile(testing_support::Bytes(bytes)); },
             [&] { imaging::codecs::ReadPng(bytes.data(), bytes.size(), 1 << 24); },
             [&] { imaging::codecs::ReadJpeg(bytes.data(), bytes.size(), 1 << 22); },
             [&] { imaging::codecs::ReadHeif(bytes.data(), bytes.size(), imaging::codecs::HeifKind::kHevc, 1 << 22); },
             [&] { imaging::codecs::ReadWebp(bytes.data(), bytes.size(), 1 << 22); },
             [&] { imaging::codecs::ReadTiff(bytes.data(), bytes.size(), 1 << 22); },
             [&] { imaging::codecs::ReadGif(bytes.data(), bytes.size(), 1 << 22); },
             [&] { imaging::codecs::ReadJxl(bytes.data(), bytes.size(), 1 << 22); }}) {
      try {
        // Refusal means throwing base::Error or something derived from it. Any other exception
        // leaves the loop and fails the test.
        read();
      } catch (const base::Error&) {
      }
    }
    ++files;
  }
  // An empty folder would otherwise pass without reading anything.
  EXPECT_GT(files, 0);
}

TEST(BmpReader, ImagesWithoutPixelsAreRefused) {
  auto bytes = ReadFile(DataPath("bmp/g/pal1.bmp"));
  for (int field : {18, 22}) {  // width, height
    // A fresh copy for each field, so width and height are zeroed one at a time. Clearing the two
    // low bytes is enough while the side is below 65536.
    auto patched = bytes;
    patched[field] = patched[field + 1] = 0;
    EXPECT_EQ(Outcome(patched), "Bitmap image is not valid");
  }
}

}  // namespace

// A packed DIB (header, colour table, pixels back to back, as metafile records
// and icons hold it) may carry a colour table above 8 bits a pixel too: its
// biClrUsed entries lie between header and pixels.
TEST(PackedDib, PixelsStartAfterTheTableItClaims) {
  struct Case {
    std::uint16_t bits;
    std::uint32_t compression, used;
    size_t extra;  // masks after the header
  };
  // Compression 3 puts three 4-byte colour masks after the 40-byte header, hence the 12 extra
  // bytes in that case; the colour table comes after them.
  for (const Case c : {Case{24, 0, 0, 0}, Case{24, 0, 2, 0}, Case{32, 0, 3, 0}, Case{32, 3, 2, 12}, Case{8, 0, 2, 0}}) {
    std::vector<std::uint8_t> dib;
    const auto u32 = [&dib](std::uint32_t v) {
      for (int i = 0; i < 4; ++i) dib.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // Header size 40, width 1 and height 1. One plane, the bit depth and six more fields follow,
    // completing 12 + 4 + 24 = 40 bytes.
    for (std::uint32_t v : {40u, 1u, 1u}) u32(v);
    dib.push_back(1);
    dib.push_back(0);
    dib.push_back(static_cast<std::uint8_t>(c.bits));
    dib.push_back(0);
    for (std::uint32_t v : {c.compression, 0u, 0u, 0u, c.used, 0u}) u32(v);
    if (c.extra != 0)
      for (std::uint32_t v : {0xFF0000u, 0x00FF00u, 0x0000FFu}) u32(v);
    // White differs from the red pixel used above 8 bits, so a reader that took the table for
    // pixels would return the wrong colour.
    for (std::uint32_t i = 0; i < c.used; ++i) u32(0x00FFFFFF);  // white entries
    // Taken just before the pixels go in, so it is the expected start: with masks and two entries,
    // 40 + 12 + 8 = 60.
    const size_t offset = dib.size();
    // One pixel: red, or entry 1 of a grey/white table.
    if (c.bits == 8) {
      // The first byte is index 1, and the three zero bytes pad the row to 4.
      u32(1);
    } else {
      // Pixels are stored blue, green, red, so the 0xFF comes last. A 32-bit pixel adds a fourth
      // byte, and a 24-bit row is padded from 3 bytes to 4.
      for (std::uint8_t b : {std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0xFF}}) dib.push_back(b);
      if (c.bits == 32) dib.push_back(0);
      while (dib.size() % 4 != 0) dib.push_back(0);
    }
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.used << " entries");
    // The offset and the colour are checked separately, so a failure shows whether the start of
    // the pixels or their decoding is wrong.
    EXPECT_EQ(imaging::codecs::DibPixelsOffset(dib.data(), dib.size()), offset);
    const Bitmap b = imaging::codecs::ReadDib(dib.data(), dib.size());
    EXPECT_EQ(b.GetPixel(0, 0), c.bits == 8 ? imaging::MakeColor(0xFF, 0xFF, 0xFF) : imaging::MakeColor(0xFF, 0, 0));
  }
}
