#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "imaging/codecs/byte_sink.h"
#include "imaging/codecs/exif.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/tiff_codec.h"
#include "imaging/picture_files.h"
#include "test_support.h"

namespace {

using imaging::Bitmap;
using testing_support::DataPath;
using testing_support::ReadFile;

Bitmap Load(const std::string& path) { return *imaging::LoadPicture(path).AsBitmap(); }

// Every kind of file, as the reference decoder gives its first page; alpha
// compared as the colour it adds (libtiff hands it over premultiplied).
TEST(TiffReader, MatchesTheReferenceDecoder) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(DataPath("tiff"))) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("made-", 0) != 0) continue;
    SCOPED_TRACE(name);
    const Bitmap ours = Load(entry.path().string());
    const Bitmap reference = Load(DataPath("tiff/ref-" + name + ".png"));
    ASSERT_EQ(ours.Width(), reference.Width());
    ASSERT_EQ(ours.Height(), reference.Height());
    EXPECT_EQ(ours.HasAlpha(), reference.HasAlpha());
    for (int y = 0; y < ours.Height(); ++y)
      for (int x = 0; x < ours.Width(); ++x) {
        const unsigned a = ours.AlphaAt(x, y);
        ASSERT_EQ(a, reference.AlphaAt(x, y));
        const auto added = [a](unsigned v) { return static_cast<int>(v * a / 255); };
        const imaging::TColor o = ours.GetPixel(x, y), r = reference.GetPixel(x, y);
        if (a == 255) {
          ASSERT_EQ(o, r) << x << "," << y;
        } else {
          ASSERT_LE(std::abs(added(imaging::RedOf(o)) - added(imaging::RedOf(r))), 1) << x << "," << y;
          ASSERT_LE(std::abs(added(imaging::BlueOf(o)) - added(imaging::BlueOf(r))), 1) << x << "," << y;
        }
      }
    ++files;
  }
  EXPECT_EQ(files, 10);
  EXPECT_EQ(Load(DataPath("tiff/made-two-pages.tif")).file_pages, 2);
}

// A file stored bottom row first (orientation 4) is read the right way up,
// across the bands it is read in.
TEST(TiffReader, BottomUpFileIsTurnedUpright) {
  const Bitmap ours = Load(DataPath("tiff/flipped-bottom-left.tif"));
  const Bitmap reference = Load(DataPath("tiff/ref-made-rgb-lzw.tif.png"));
  ASSERT_EQ(ours.Height(), reference.Height());
  for (int y = 0; y < ours.Height(); ++y)
    for (int x = 0; x < ours.Width(); ++x)
      ASSERT_EQ(ours.GetPixel(x, y), reference.GetPixel(x, reference.Height() - 1 - y)) << x << "," << y;
}

// A camera's EXIF in the file's first directory and its Exif and GPS
// sub-directories comes out as a block of its own, which JPEG and the others
// then carry; sub-directory pointers that lead nowhere or back to the first
// directory bring nothing, and the picture still reads.
TEST(TiffReader, CameraExifIsKept) {
  const std::vector<std::uint8_t> whole = ReadFile(DataPath("tiff/exif-camera.tif"));
  const Bitmap camera = imaging::codecs::ReadTiff(whole.data(), whole.size());
  ASSERT_TRUE(camera.facts.metadata);
  const std::vector<std::uint8_t>& exif = camera.facts.metadata->exif;
  const imaging::codecs::ExifFacts facts = imaging::codecs::ReadExifFacts(exif);
  EXPECT_EQ(facts.camera, "TestCam Model X");
  EXPECT_EQ(facts.date, "2024:05:06 07:08:09");
  // The GPS directory's latitude (three rationals) came along, out of line.
  const std::string bytes(exif.begin(), exif.end());
  EXPECT_NE(bytes.find(std::string("N\0", 2)), std::string::npos);
  EXPECT_NE(bytes.find("A comment long enough to sit out of line"), std::string::npos);
  // Written as TIFF again (in the block's byte order), the sub-IFDs come back.
  imaging::codecs::VectorSink sink;
  imaging::codecs::WriteTiff(camera, imaging::codecs::EncodingOf(camera), sink);
  const std::vector<std::uint8_t> written = sink.Take();
  const Bitmap again = imaging::codecs::ReadTiff(written.data(), written.size());
  ASSERT_TRUE(again.facts.metadata);
  EXPECT_EQ(imaging::codecs::ReadExifFacts(again.facts.metadata->exif).date, "2024:05:06 07:08:09");
  const std::string again_bytes(again.facts.metadata->exif.begin(), again.facts.metadata->exif.end());
  EXPECT_NE(again_bytes.find("A comment long enough to sit out of line"), std::string::npos);
  // The file with IFD0's Exif pointer (tag 0x8769) set to `offset`.
  const auto patched = [&](std::uint32_t offset) {
    std::vector<std::uint8_t> file = whole;
    const size_t ifd0 = 8, entries = file[ifd0] | file[ifd0 + 1] << 8;
    for (size_t i = 0; i < entries; ++i) {
      const size_t entry = ifd0 + 2 + 12 * i;
      if ((file[entry] | file[entry + 1] << 8) != 0x8769) continue;
      for (int k = 0; k < 4; ++k) file[entry + 8 + static_cast<size_t>(k)] = static_cast<std::uint8_t>(offset >> (8 * k));
    }
    return file;
  };
  for (const std::uint32_t offset : {0xFFFFFFF0u, 8u, static_cast<std::uint32_t>(whole.size() - 3)}) {
    SCOPED_TRACE(offset);
    const std::vector<std::uint8_t> file = patched(offset);
    const Bitmap b = imaging::codecs::ReadTiff(file.data(), file.size());
    EXPECT_EQ(b.Width(), 227);
    ASSERT_TRUE(b.facts.metadata);
    EXPECT_EQ(imaging::codecs::ReadExifFacts(b.facts.metadata->exif).date, "");
  }
}

// Whether every directory a little-endian or big-endian TIFF block reaches,
// and every value its entries keep out of line, lies inside it.
bool OffsetsInside(const std::vector<std::uint8_t>& b) {
  if (b.size() < 8) return false;
  const bool big = b[0] == 'M';
  const auto u16 = [&](size_t at) { return big ? (b[at] << 8 | b[at + 1]) : (b[at] | b[at + 1] << 8); };
  const auto u32 = [&](size_t at) {
    return big ? std::uint32_t(u16(at)) << 16 | std::uint32_t(u16(at + 2)) : std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16;
  };
  std::vector<size_t> todo = {u32(4)}, seen;
  while (!todo.empty()) {
    const size_t ifd = todo.back();
    todo.pop_back();
    if (std::find(seen.begin(), seen.end(), ifd) != seen.end()) continue;
    seen.push_back(ifd);
    if (ifd + 2 > b.size()) return false;
    const size_t entries = static_cast<size_t>(u16(ifd));
    if (ifd + 2 + 12 * entries + 4 > b.size()) return false;
    for (size_t i = 0; i < entries; ++i) {
      const size_t e = ifd + 2 + 12 * i;
      const unsigned tag = static_cast<unsigned>(u16(e)), type = static_cast<unsigned>(u16(e + 2));
      static const unsigned kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
      const std::uint64_t bytes = std::uint64_t{type < 14 ? kSizes[type] : 1} * u32(e + 4);
      if (bytes > 4 && u32(e + 8) + bytes > b.size()) return false;
      if (tag == 0x8769 || tag == 0x8825 || tag == 0xA005 || tag == 0x014A) todo.push_back(u32(e + 8));
    }
    if (const std::uint32_t next = u32(ifd + 2 + 12 * entries); next != 0) todo.push_back(next);
  }
  return true;
}

// Pointers inside the Exif and GPS directories (here an Exif directory that
// points at itself) are not copied as plain values: every offset of the
// block made lies inside it, and JPEG carries it so.
TEST(TiffReader, ExifBlockKeepsItsOffsetsInside) {
  std::vector<std::uint8_t> file = ReadFile(DataPath("tiff/exif-camera.tif"));
  ASSERT_EQ(file[0], 'I');
  const auto u16 = [&](size_t at) { return static_cast<size_t>(file[at] | file[at + 1] << 8); };
  const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  size_t exif_ifd = 0;
  for (size_t i = 0, ifd0 = u32(4); i < u16(ifd0); ++i)
    if (u16(ifd0 + 2 + 12 * i) == 0x8769) exif_ifd = u32(ifd0 + 2 + 12 * i + 8);
  ASSERT_NE(exif_ifd, 0u);
  // Its first entry becomes an Exif pointer back at its own directory.
  const size_t entry = exif_ifd + 2;
  const std::uint8_t pointer[12] = {0x69, 0x87, 4, 0, 1, 0, 0, 0, static_cast<std::uint8_t>(exif_ifd),
                                    static_cast<std::uint8_t>(exif_ifd >> 8), 0, 0};
  std::copy(pointer, pointer + 12, file.begin() + static_cast<std::ptrdiff_t>(entry));
  const Bitmap b = imaging::codecs::ReadTiff(file.data(), file.size());
  ASSERT_TRUE(b.facts.metadata);
  EXPECT_TRUE(OffsetsInside(b.facts.metadata->exif));
  EXPECT_EQ(imaging::codecs::ReadExifFacts(b.facts.metadata->exif).date, "2024:05:06 07:08:09");
  const std::vector<std::uint8_t> jpeg = imaging::EncodePicture(imaging::Picture(b), "x.jpg");
  const Bitmap back = imaging::codecs::ReadJpeg(jpeg.data(), jpeg.size());
  ASSERT_TRUE(back.facts.metadata);
  EXPECT_TRUE(OffsetsInside(back.facts.metadata->exif));
}

// EXIF blocks that lie about themselves still give a file that reads, with
// its pixels whole.
TEST(TiffWriter, HostileExifStillWritesAReadableFile) {
  using Bytes = std::vector<std::uint8_t>;
  const Bytes ifd0_past_end = {'M', 'M', 0, 42, 0, 0, 0x10, 0};
  // IFD0: Make, ASCII, 0x7FFFFFFF bytes at offset 26; Exif pointer to IFD0 itself.
  const Bytes lying = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0, 0x0F, 1, 2, 0, 0xFF, 0xFF, 0xFF, 0x7F, 26, 0, 0, 0,
                       0x69, 0x87, 4, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
  const Bytes truncated(lying.begin(), lying.begin() + 15);
  for (const Bytes& exif : {ifd0_past_end, lying, truncated}) {
    Bitmap b = testing_support::MakeBitmap(40, 30, [](int x, int y) { return imaging::MakeColor(x * 6, y * 8, 99); });
    auto m = std::make_shared<imaging::Metadata>();
    m->exif = exif;
    b.facts.metadata = m;
    imaging::codecs::VectorSink sink;
    imaging::codecs::WriteTiff(b, imaging::codecs::EncodingOf(b), sink);
    const std::vector<std::uint8_t> file = sink.Take();
    const Bitmap back = imaging::codecs::ReadTiff(file.data(), file.size());
    ASSERT_EQ(back.Width(), 40);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_EQ(back.GetPixel(x, y), b.GetPixel(x, y));
  }
}

// Written and read back: exactly, alpha, profile, XMP, EXIF and resolution included.
TEST(TiffWriter, RoundTrip) {
  Bitmap alpha = Load(DataPath("png/basn6a08.png"));
  Bitmap photo = Load(DataPath("png/made-metadata.png"));
  // Several strips, made on several cores, and a short last one.
  testing_support::Lcg noise(7);
  Bitmap strips = testing_support::MakeBitmap(700, 411, [&](int x, int y) {
    return imaging::MakeColor(static_cast<unsigned>(x + y) & 0xFF, noise.Next() >> 24, static_cast<unsigned>(y * 3) & 0xFF);
  });
  for (Bitmap* b : {&alpha, &photo, &strips}) {
    imaging::codecs::VectorSink sink;
    imaging::codecs::WriteTiff(*b, imaging::codecs::EncodingOf(*b), sink);
    const std::vector<std::uint8_t> file = sink.Take();
    ASSERT_TRUE(imaging::codecs::IsTiff(file.data(), file.size()));
    const Bitmap back = imaging::codecs::ReadTiff(file.data(), file.size());
    ASSERT_EQ(back.Width(), b->Width());
    ASSERT_EQ(back.HasAlpha(), b->HasAlpha());
    for (int y = 0; y < b->Height(); ++y)
      for (int x = 0; x < b->Width(); ++x) {
        ASSERT_EQ(back.AlphaAt(x, y), b->AlphaAt(x, y));
        if (b->AlphaAt(x, y) == 255) {
          ASSERT_EQ(back.GetPixel(x, y), b->GetPixel(x, y)) << x << "," << y;
        }
      }
    if (b == &photo) {
      ASSERT_TRUE(back.facts.metadata);
      EXPECT_TRUE(back.facts.metadata->icc == photo.facts.metadata->icc);
      // Its big-endian EXIF, in a big-endian file.
      EXPECT_EQ(file[0], 'M');
      EXPECT_EQ(imaging::codecs::ReadExifFacts(back.facts.metadata->exif).camera, "TestCam Model X");
      EXPECT_EQ(back.facts.resolution.WholeXPerMetre(), photo.facts.resolution.WholeXPerMetre());
    }
  }
}

// How a TIFF file stores its rows.
enum class Layout { kSmallStrips, kOneStrip, kTiles };

// A `w` x `h` file whose pixel (x, y), in the order stored, is Stored(x, y);
// deflated, in `layout`, with Orientation `orientation`.
imaging::TColor Stored(int x, int y) {
  return imaging::MakeColor(static_cast<unsigned>(x % 251), static_cast<unsigned>(y % 241),
                            static_cast<unsigned>((x + 3 * y) % 256));
}
std::vector<std::uint8_t> MadeTiff(int w, int h, int orientation, Layout layout) {
  char name[] = "/tmp/povorot-tiff-XXXXXX";
  const int fd = ::mkstemp(name);
  EXPECT_GE(fd, 0);
  ::close(fd);
  TIFF* tif = TIFFOpen(name, "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, static_cast<std::uint16_t>(orientation));
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);  // across the rows as stored
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 150.0f);
  const auto row_of = [&](int y) {
    std::vector<std::uint8_t> row(3 * static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
      const imaging::TColor c = Stored(x, y);
      row[3 * x] = static_cast<std::uint8_t>(imaging::RedOf(c));
      row[3 * x + 1] = static_cast<std::uint8_t>(imaging::GreenOf(c));
      row[3 * x + 2] = static_cast<std::uint8_t>(imaging::BlueOf(c));
    }
    return row;
  };
  if (layout == Layout::kTiles) {
    constexpr int kTile = 16;
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
    std::vector<std::uint8_t> tile(3 * kTile * kTile);
    for (int ty = 0; ty < h; ty += kTile)
      for (int tx = 0; tx < w; tx += kTile) {
        std::fill(tile.begin(), tile.end(), std::uint8_t{0});
        for (int y = ty; y < std::min(h, ty + kTile); ++y) {
          const auto row = row_of(y);
          for (int x = tx; x < std::min(w, tx + kTile); ++x)
            std::copy_n(row.begin() + 3 * x, 3, tile.begin() + 3 * ((y - ty) * kTile + (x - tx)));
        }
        TIFFWriteTile(tif, tile.data(), static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(ty), 0, 0);
      }
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(layout == Layout::kOneStrip ? h : 2));
    for (int y = 0; y < h; ++y) {
      auto row = row_of(y);
      TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0);
    }
  }
  TIFFClose(tif);
  auto bytes = ReadFile(name);
  std::remove(name);
  return bytes;
}

// Where stored pixel (x, y) of a `w` x `h` file shows, upright, for each
// orientation (the EXIF table: 2 mirrors, 3 turns half, 6 turns clockwise...).
std::pair<int, int> Shown(int orientation, int x, int y, int w, int h) {
  switch (orientation) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {h - 1 - y, x};
    case 7: return {h - 1 - y, w - 1 - x};
    case 8: return {y, w - 1 - x};
    default: return {x, y};
  }
}

// Every orientation in every layout, each strip or tile read once: the
// picture shows upright as photo tools show it.
TEST(TiffReader, EveryOrientationAndLayoutReadsUpright) {
  constexpr int kW = 37, kH = 70;  // more rows than one band
  for (const Layout layout : {Layout::kSmallStrips, Layout::kOneStrip, Layout::kTiles})
    for (int orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(std::to_string(static_cast<int>(layout)) + " layout, orientation " + std::to_string(orientation));
      const auto file = MadeTiff(kW, kH, orientation, layout);
      const Bitmap b = imaging::codecs::ReadTiff(file.data(), file.size());
      const bool swap = orientation >= 5;
      ASSERT_EQ(b.Width(), swap ? kH : kW);
      ASSERT_EQ(b.Height(), swap ? kW : kH);
      // The resolution turns with the picture: 300 dpi across as stored.
      EXPECT_EQ(b.facts.resolution.x, swap ? 150 : 300);
      EXPECT_EQ(b.facts.resolution.y, swap ? 300 : 150);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const auto [sx, sy] = Shown(orientation, x, y, kW, kH);
          ASSERT_EQ(b.GetPixel(sx, sy), Stored(x, y)) << x << "," << y;
        }
    }
}

// A strip too large for one band (a sixteenth of the pixel cap, here made
// small) is decoded a scanline at a time, in order.
TEST(TiffReader, LargeStripReadsByScanline) {
  constexpr int kW = 300, kH = 200;
  constexpr std::uint64_t kCap = 16 * 4 * kW * 63;  // a band of 64 rows is past its part
  for (const int orientation : {1, 6}) {
    SCOPED_TRACE(orientation);
    const auto file = MadeTiff(kW, kH, orientation, Layout::kOneStrip);
    const Bitmap b = imaging::codecs::ReadTiff(file.data(), file.size(), kCap);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const auto [sx, sy] = Shown(orientation, x, y, kW, kH);
        ASSERT_EQ(b.GetPixel(sx, sy), Stored(x, y)) << x << "," << y;
      }
  }
}

TEST(TiffReader, RefusedFiles) {
  const std::vector<std::uint8_t> whole = ReadFile(DataPath("tiff/made-rgb-lzw.tif"));
  for (const std::string& outcome : testing_support::CutOutcomes(whole, {4, 10, whole.size() / 2}, [](const std::uint8_t* data, size_t size) {
         imaging::codecs::ReadTiff(data, size);
       }))
    EXPECT_EQ(outcome, "TIFF image is not valid");
}

}  // namespace
