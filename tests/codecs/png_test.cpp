#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "base/errors.h"
#include "imaging/codecs/ico_reader.h"
#include "imaging/codecs/png_codec.h"
#include "test_support.h"

namespace {

using imaging::Bitmap;
using imaging::PixelFormat;
using testing_support::DataPath;
using testing_support::ReadFile;

struct Reference {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// The valid PngSuite files as Pillow decodes them (see png/make_reference.py).
std::vector<Reference> LoadReferences() {
  std::vector<Reference> out;
  gzFile in = gzopen(DataPath("png/reference.rgba.gz").c_str(), "rb");
  if (in == nullptr) return out;
  for (;;) {
    Reference r;
    int c;
    while ((c = gzgetc(in)) > 0) r.name += static_cast<char>(c);
    if (c < 0) break;
    std::uint32_t size[2];
    if (gzread(in, size, sizeof size) != sizeof size) break;
    r.width = static_cast<int>(size[0]);
    r.height = static_cast<int>(size[1]);
    r.rgba.resize(4 * size_t{size[0]} * size[1]);
    if (gzread(in, r.rgba.data(), static_cast<unsigned>(r.rgba.size())) != static_cast<int>(r.rgba.size())) break;
    out.push_back(std::move(r));
  }
  gzclose(in);
  return out;
}

Bitmap Read(const std::string& relative) {
  const auto bytes = ReadFile(DataPath(relative));
  return imaging::codecs::ReadPng(bytes.data(), bytes.size());
}

std::string Outcome(const std::vector<std::uint8_t>& bytes) {
  return testing_support::Outcome([&] {
    imaging::codecs::ReadPng(bytes.data(), bytes.size());
    return std::string("ok");
  });
}

// Largest difference of any channel, alpha included.
int LargestDifference(const Bitmap& b, const Reference& r) {
  int worst = 0;
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      const imaging::TColor c = b.GetPixel(x, y);
      const std::uint8_t* want = &r.rgba[4 * (static_cast<size_t>(y) * static_cast<size_t>(r.width) + static_cast<size_t>(x))];
      const int have[4] = {static_cast<int>(imaging::RedOf(c)), static_cast<int>(imaging::GreenOf(c)),
                           static_cast<int>(imaging::BlueOf(c)), static_cast<int>(b.AlphaAt(x, y))};
      for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(have[k] - want[k]));
    }
  return worst;
}

// Every valid file decodes to Pillow's pixels; 16-bit samples may differ by one
// level (Pillow truncates them, we round).
TEST(PngReader, PngSuiteMatchesTheReferenceDecoder) {
  const std::vector<Reference> references = LoadReferences();
  ASSERT_GE(references.size(), 160u);
  for (const Reference& r : references) {
    SCOPED_TRACE(r.name);
    const Bitmap b = Read("png/" + r.name);
    ASSERT_EQ(b.Width(), r.width);
    ASSERT_EQ(b.Height(), r.height);
    EXPECT_LE(LargestDifference(b, r), 1);
  }
}

TEST(PngReader, EachKindGetsItsBitmapFormat) {
  const struct {
    const char* name;
    PixelFormat format;
    bool alpha;
  } cases[] = {
      {"basn0g01.png", PixelFormat::kIndexed1, false}, {"basn0g02.png", PixelFormat::kIndexed4, false},
      {"basn0g04.png", PixelFormat::kIndexed4, false}, {"basn0g08.png", PixelFormat::kIndexed8, false},
      {"basn0g16.png", PixelFormat::kIndexed8, false}, {"basn3p01.png", PixelFormat::kIndexed1, false},
      {"basn3p02.png", PixelFormat::kIndexed4, false}, {"basi3p08.png", PixelFormat::kIndexed8, false},
      {"basn2c08.png", PixelFormat::k24, false},       {"basn2c16.png", PixelFormat::k24, false},
      {"basn4a08.png", PixelFormat::kMasked32, true},  {"basn6a16.png", PixelFormat::kMasked32, true},
      {"tbbn3p08.png", PixelFormat::kMasked32, true},  {"tbwn0g16.png", PixelFormat::kMasked32, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap b = Read(std::string("png/") + c.name);
    EXPECT_EQ(b.Format(), c.format);
    EXPECT_EQ(b.HasAlpha(), c.alpha);
  }
}

TEST(PngReader, BrokenFilesAreRefused) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(DataPath("png"))) {
    const std::string name = entry.path().filename().string();
    if (name[0] != 'x') continue;
    ++files;
    const std::string outcome = Outcome(ReadFile(entry.path().string()));
    EXPECT_TRUE(outcome == "PNG image is not valid" || outcome == "Stream read error") << name << ": " << outcome;
  }
  EXPECT_GE(files, 14);
}

// A header that claims far more pixels than the file could hold is refused
// before anything is allocated; a real size over the cap is out of memory.
TEST(PngReader, ClaimsBeyondTheDataOrTheCap) {
  auto bytes = ReadFile(DataPath("png/basn2c08.png"));
  // IHDR's width and height at offsets 16 and 20, and its CRC at 29 (unchecked
  // here: libpng is told to check it, so fix it up).
  const auto put32 = [&](size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  put32(16, 100000);
  put32(20, 100000);
  put32(29, static_cast<std::uint32_t>(crc32(0, bytes.data() + 12, 17)));
  EXPECT_EQ(Outcome(bytes), "Stream read error");

  const auto small = ReadFile(DataPath("png/basn2c08.png"));
  EXPECT_THROW(imaging::codecs::ReadPng(small.data(), small.size(), 32 * 32 * 3 - 1), EInvalidGraphic);
  EXPECT_EQ(imaging::codecs::ReadPng(small.data(), small.size(), 32 * 32 * 3).Width(), 32);
}

// Written at its own depth and read back: the same pixels and the same format.
TEST(PngWriter, RoundTripKeepsPixelsAndFormat) {
  for (const auto& entry : std::filesystem::directory_iterator(DataPath("png"))) {
    const std::string name = entry.path().filename().string();
    if (name[0] == 'x' || entry.path().extension() != ".png") continue;
    SCOPED_TRACE(name);
    const auto bytes = ReadFile(entry.path().string());
    const Bitmap b = imaging::codecs::ReadPng(bytes.data(), bytes.size());
    const auto written = imaging::codecs::WritePng(b);
    const Bitmap back = imaging::codecs::ReadPng(written.data(), written.size());
    EXPECT_EQ(back.Format(), b.Format());
    ASSERT_TRUE(testing_support::SamePixels(back, b));
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) ASSERT_EQ(back.AlphaAt(x, y), b.AlphaAt(x, y));
  }
}

// The data of each chunk of type `type` in a written file, in order.
std::vector<std::vector<std::uint8_t>> ChunksOf(const std::vector<std::uint8_t>& file, const char* type) {
  std::vector<std::vector<std::uint8_t>> chunks;
  for (size_t at = 8; at + 12 <= file.size();) {
    const size_t length = (size_t{file[at]} << 24) | (size_t{file[at + 1]} << 16) | (size_t{file[at + 2]} << 8) | file[at + 3];
    const auto data = file.begin() + static_cast<long>(at) + 8;
    if (std::equal(data - 4, data, type)) chunks.emplace_back(data, data + static_cast<long>(length));
    at += 12 + length;
  }
  return chunks;
}

// The image data a written file holds, inflated as one zlib stream.
std::vector<std::uint8_t> InflatedImageData(const std::vector<std::uint8_t>& file, size_t expected) {
  std::vector<std::uint8_t> idat;
  for (const auto& chunk : ChunksOf(file, "IDAT")) idat.insert(idat.end(), chunk.begin(), chunk.end());
  std::vector<std::uint8_t> out(expected + 1);
  uLongf out_size = out.size();
  uLong in_size = idat.size();
  EXPECT_EQ(uncompress2(out.data(), &out_size, idat.data(), &in_size), Z_OK);
  EXPECT_EQ(in_size, idat.size()) << "bytes after the stream's end";
  out.resize(out_size);
  return out;
}

// Large pictures are deflated in bands on several cores, more bands than go
// at once, rows repeating across band boundaries, a row longer than a band:
// the file holds one zlib stream of filtered rows that gives the pixels back.
TEST(PngWriter, PicturesOfManyBandsComeBackExactly) {
  struct Case {
    int width, height;
    Bitmap bitmap;
  };
  std::vector<Case> cases;
  cases.push_back({2100, 1700, Bitmap::Zeroed(2100, 1700)});
  cases.push_back({700, 900, Bitmap::Masked(700, 900, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000})});
  cases.push_back({30000, 400, Bitmap::Indexed(30000, 400, 1, imaging::GreyPalette(1))});
  cases.push_back({400000, 3, Bitmap::Zeroed(400000, 3)});
  std::minstd_rand random(7);
  for (Case& c : cases) {
    const size_t row_bytes = (static_cast<size_t>(c.width) * static_cast<size_t>(c.bitmap.BitsPerPixel()) + 7) / 8;
    for (int y = 0; y < c.height; ++y) {
      std::uint8_t* row = c.bitmap.RowData(y);
      if (y % 5 == 4) {
        std::copy(c.bitmap.RowData(y - 3), c.bitmap.RowData(y - 3) + row_bytes, row);
        continue;
      }
      for (size_t i = 0; i < row_bytes; ++i) row[i] = static_cast<std::uint8_t>(i % 97 < 40 ? i / 16 : random());
    }
    c.bitmap.NoteRawWrites();
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const auto written = imaging::codecs::WritePng(c.bitmap);
    const Bitmap back = imaging::codecs::ReadPng(written.data(), written.size());
    ASSERT_TRUE(testing_support::SamePixels(back, c.bitmap));
    for (int y = 0; y < c.height; y += 7)
      for (int x = 0; x < c.width; x += 13) ASSERT_EQ(back.AlphaAt(x, y), c.bitmap.AlphaAt(x, y));

    const size_t line = 1 + (c.bitmap.IsIndexed() ? row_bytes : static_cast<size_t>(c.width) * (c.bitmap.HasAlpha() ? 4 : 3));
    const auto data = InflatedImageData(written, line * static_cast<size_t>(c.height));
    ASSERT_EQ(data.size(), line * static_cast<size_t>(c.height));
    for (int y = 0; y < c.height; ++y)
      ASSERT_EQ(data[static_cast<size_t>(y) * line], c.bitmap.IsIndexed() ? 0 : 2) << "filter of row " << y;
  }
}

TEST(PngWriter, MaskedBitmapsBecomeRgbOrRgba) {
  Bitmap b16 = Bitmap::Masked(5, 3, 16, imaging::kMasks565);
  b16.SetPixel(1, 1, imaging::MakeColor(255, 0, 255));
  Bitmap b4444 = Bitmap::Masked(2, 2, 16, {0x0F00, 0x00F0, 0x000F, 0xF000});
  const std::uint8_t half_transparent[2] = {0x34, 0x82};  // alpha 8, red 2, green 3, blue 4
  std::copy(half_transparent, half_transparent + 2, b4444.RowData(0));
  for (const Bitmap* b : {&b16, &b4444}) {
    const auto written = imaging::codecs::WritePng(*b);
    const Bitmap back = imaging::codecs::ReadPng(written.data(), written.size());
    EXPECT_TRUE(testing_support::SamePixels(back, *b));
    EXPECT_EQ(back.HasAlpha(), b->HasAlpha());
    EXPECT_EQ(back.AlphaAt(0, 0), b->AlphaAt(0, 0));
  }
  EXPECT_EQ(b4444.AlphaAt(0, 0), 0x88u);
  EXPECT_TRUE(imaging::codecs::WritePng(Bitmap()).empty());
}

// A colour table longer than the depth can index (as a BMP may carry) is cut
// to the indices there are; a shorter one grows to the highest index used.
TEST(PngWriter, PaletteFitsTheDepth) {
  Bitmap long_table = Bitmap::Indexed(9, 2, 1, {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF});
  Bitmap short_table = Bitmap::Indexed(9, 2, 4, {0x0000FF});
  long_table.SetIndexAt(8, 1, 1);
  short_table.SetIndexAt(3, 1, 6);
  const struct {
    const Bitmap* bitmap;
    size_t entries;
  } cases[] = {{&long_table, 2}, {&short_table, 7}};
  for (const auto& c : cases) {
    const auto written = imaging::codecs::WritePng(*c.bitmap);
    const auto plte = ChunksOf(written, "PLTE");
    ASSERT_EQ(plte.size(), 1u);
    EXPECT_EQ(plte[0].size(), 3 * c.entries);
    const Bitmap back = imaging::codecs::ReadPng(written.data(), written.size());
    EXPECT_TRUE(testing_support::SamePixels(back, *c.bitmap));
  }
}

}  // namespace

namespace {

std::vector<std::uint8_t> PngChunk(const char* type, const std::vector<std::uint8_t>& data, std::uint32_t length) {
  std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                                   static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const auto crc = static_cast<std::uint32_t>(crc32(0, out.data() + 4, static_cast<unsigned>(4 + data.size())));
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  return out;
}

// A 1 x 1 grey PNG's signature and IHDR, then `chunk`.
std::vector<std::uint8_t> PngWith(const std::vector<std::uint8_t>& chunk) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto ihdr = PngChunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0}, 13);
  out.insert(out.end(), ihdr.begin(), ihdr.end());
  out.insert(out.end(), chunk.begin(), chunk.end());
  return out;
}

}  // namespace

// A chunk claiming far more than the file holds (the 49-byte files that took
// 2 GB through sCAL, pCAL and sPLT), alone or as an icon's entry, is a cut
// file at once; a small unused chunk is skipped and the picture reads.
TEST(PngReader, ChunkClaimsBeyondTheFileCostNothing) {
  for (const char* type : {"sCAL", "pCAL", "sPLT", "tIME", "zzZz"}) {
    SCOPED_TRACE(type);
    std::vector<std::uint8_t> claim = PngChunk(type, {1, '1', 0, '1', 0, 0, 0, 0}, 0x7FFFFFFF);
    claim.resize(claim.size() - 4);  // the claimed data never comes
    const auto png = PngWith(claim);
    const auto ico = [&] {
      std::vector<std::uint8_t> out = {0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 32, 0,
                                       static_cast<std::uint8_t>(png.size()), 0, 0, 0, 22, 0, 0, 0};
      out.insert(out.end(), png.begin(), png.end());
      return out;
    }();
    const long growth = testing_support::PeakGrowthMiB([&] {
      EXPECT_EQ(Outcome(png), "Stream read error");
      EXPECT_EQ(testing_support::Outcome([&] {
                  imaging::codecs::ReadIco(testing_support::Bytes(ico));
                  return std::string("ok");
                }),
                "Stream read error");
    });
    EXPECT_LT(growth, 64);
  }
  // The same chunks small and whole before the image data: skipped unread.
  const auto whole = ReadFile(DataPath("png/basn0g08.png"));
  std::vector<std::uint8_t> with_chunks(whole.begin(), whole.begin() + 33);
  for (const char* type : {"sCAL", "pCAL", "sPLT", "tIME"}) {
    const auto chunk = PngChunk(type, {1, '1', 0, '1'}, 4);
    with_chunks.insert(with_chunks.end(), chunk.begin(), chunk.end());
  }
  with_chunks.insert(with_chunks.end(), whole.begin() + 33, whole.end());
  EXPECT_TRUE(testing_support::SamePixels(imaging::codecs::ReadPng(with_chunks.data(), with_chunks.size()),
                                          imaging::codecs::ReadPng(whole.data(), whole.size())));
}
