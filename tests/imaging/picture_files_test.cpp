/*
 * Checks how picture files are loaded, previewed, saved and encoded, using sample files from the
 * test data and files built here byte by byte. Most save tests make a round trip: a picture goes
 * into a temporary directory under a chosen name, is read back, and is compared by kind, size,
 * pixels or raw bytes. The small builders nest, from little- and big-endian numbers through PNG
 * chunks up to whole files, so a header can claim sizes that its file does not hold. Failures are
 * compared by their exact message or exception type, and several tests also check that a refused
 * save leaves the disk as it was.
 */
#include "imaging/picture_files.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "base/errors.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/metafile_reader.h"
#include "test_support.h"

namespace {

using imaging::Picture;
using imaging::PictureKind;
using testing_support::DataPath;
using testing_support::ReadFile;
using testing_support::TempDir;

// Turns a load into text, so that a table can hold success ("ok") and an error message in the same
// column; the picture itself is dropped.
std::string LoadOutcome(const std::string& name) {
  return testing_support::Outcome([&] {
    imaging::LoadPicture(name);
    return std::string("ok");
  });
}

// The extension comes back without its dot and with its case kept, so callers must compare without
// regard to case. Only a dot in the last part of the name counts, and '/', '\\' and ':' each end a
// part: "dev:x.y:z" gives "" because its last part is "z". A leading dot counts as well, so
// ".hidden" gives "hidden".
TEST(FileExtension, Table) {
  const struct {
    const char* name;
    const char* extension;
  } cases[] = {{"a.bmp", "bmp"},       {"/x/a.b.BMP", "BMP"}, {"noext", ""},     {"/dir.d/file", ""},
               {"c:\\dir.d\\f", ""},   {"a.", ""},            {"x.tar.gz", "gz"}, {"dev:x.y:z", ""},
               {".hidden", "hidden"}};
  for (const auto& c : cases) EXPECT_EQ(imaging::FileExtension(c.name), c.extension) << c.name;
}

// Copies a few samples under right, wrong and unknown names to pin down the order of decisions:
// the extension must be a known one, then recognised content overrules it, and unrecognised
// content is left to the reader the extension names.
TEST(LoadPicture, ChoosesTheReaderByExtension) {
  TempDir dir;
  const std::string bmp = DataPath("bmp/g/pal8.bmp");
  std::filesystem::copy(bmp, dir / "upper.BMP");
  std::filesystem::copy(bmp, dir / "picture.jpg");
  std::filesystem::copy(bmp, dir / "noext");
  // An enhanced metafile under the older format's name: the enhanced flag checked below shows that
  // the content was recognised, not just the metafile extension.
  std::filesystem::copy(DataPath("metafiles/emf-xform-test-023.emf"), dir / "enhanced.wmf");
  std::filesystem::copy(bmp, dir / "bitmap.ico");

  EXPECT_EQ(imaging::LoadPicture(dir / "upper.BMP").Kind(), PictureKind::kBitmap);
  const Picture emf = imaging::LoadPicture(dir / "enhanced.wmf");
  ASSERT_EQ(emf.Kind(), PictureKind::kMetafile);
  EXPECT_TRUE(emf.AsMetafile()->enhanced);
  // True BMP content under an unknown extension. It is refused further down, so content does not
  // rescue a name whose extension is unknown.
  std::filesystem::copy(bmp, dir / "picture.xyz");
  std::filesystem::copy(DataPath("png/basn2c08.png"), dir / "upper.PNG");
  std::filesystem::copy(DataPath("jpeg/ljt-testorig.jpg"), dir / "photo.JPEG");
  EXPECT_EQ(imaging::LoadPicture(dir / "upper.PNG").Width(), 32);
  EXPECT_EQ(imaging::LoadPicture(dir / "photo.JPEG").Width(), 227);
  // The content decides where it is another known format's: a bitmap named
  // .jpg or .ico, a PNG named .jpg (as web downloads often are).
  EXPECT_EQ(imaging::LoadPicture(dir / "picture.jpg").Kind(), PictureKind::kBitmap);
  EXPECT_EQ(imaging::LoadPicture(dir / "bitmap.ico").Kind(), PictureKind::kBitmap);
  std::filesystem::copy(DataPath("png/basn2c08.png"), dir / "download.jpg");
  EXPECT_EQ(imaging::LoadPicture(dir / "download.jpg").Width(), 32);
  std::filesystem::copy(DataPath("metafiles/wmf-libwmf-ant.wmf"), dir / "drawing.png");
  EXPECT_EQ(imaging::LoadPicture(dir / "drawing.png").Kind(), PictureKind::kMetafile);
  // Content no format knows goes to the named format's reader.
  std::ofstream(dir / "text.jpg") << "not a picture at all";
  // The message is the JPEG reader's own, which shows which reader was given the text.
  EXPECT_EQ(LoadOutcome(dir / "text.jpg"), "JPEG image is not valid");
  EXPECT_EQ(LoadOutcome(dir / "picture.xyz"), "Unknown picture file extension (.xyz)");
  // With no extension the message keeps its dot and shows nothing after it. The path ending in
  // "/." below gives the same text, since nothing follows its dot.
  EXPECT_EQ(LoadOutcome(dir / "noext"), "Unknown picture file extension (.)");
  EXPECT_EQ(LoadOutcome(dir / "missing.bmp"), "Cannot open file " + (dir / "missing.bmp"));
  EXPECT_EQ(LoadOutcome(dir.path() + "/."), "Unknown picture file extension (.)");
  // A directory with a good extension gets past the name check and must then fail like a missing
  // file, with the same message.
  std::filesystem::create_directory(dir / "folder.bmp");
  EXPECT_EQ(LoadOutcome(dir / "folder.bmp"), "Cannot open file " + (dir / "folder.bmp"));
}

// A file that starts with `head`, made `size` bytes long by a hole that costs
// no disk.
void WriteSparse(const std::string& name, const std::vector<std::uint8_t>& head, off_t size) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // truncate changes the length by name.
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(head.data()),
                                              static_cast<std::streamsize>(head.size()));
  // A size of 0, or one not above the head's length, leaves exactly the head in the file; callers
  // pass 0 for files that are already complete. The added range reads as zero bytes.
  if (size > static_cast<off_t>(head.size())) {
    ASSERT_EQ(::truncate(name.c_str(), size), 0);
  }
}

std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  // Joins the parts in order into a new vector. The list holds copies, so a caller may pass the
  // very vector it assigns the result to, as `file = Concat({file, ...})` does.
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Lowest byte first, as BMP and ICO store numbers: Le(40, 4) is 40, 0, 0, 0. `bytes` must not
// exceed 4, because a shift by 32 on a 32-bit value is undefined.
std::vector<std::uint8_t> Le(std::uint32_t v, int bytes) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return out;
}

// Highest byte first, as PNG stores its lengths, sizes and CRCs.
std::vector<std::uint8_t> Be32(std::uint32_t v) { return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }

// A 24-bit BMP's headers for a `w` x `h` picture.
std::vector<std::uint8_t> BmpHeaders(std::uint32_t w, std::uint32_t h) {
  // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes (15 + 3) / 4 *
  // 4 = 16. For 1200 x 900 the row is 3600 bytes and the image 3,240,000, the figure the "true"
  // case below repeats.
  const std::uint32_t image = (w * 3 + 3) / 4 * 4 * h;
  // A 14-byte file header and a 40-byte info header, which is why the pixels start at 54. The
  // total size and the image size must agree with the dimensions, so that only the file's real
  // length can be the lie.
  return Concat({{'B', 'M'}, Le(54 + image, 4), Le(0, 4), Le(54, 4), Le(40, 4), Le(w, 4), Le(h, 4), Le(1, 2),
                 Le(24, 2), Le(0, 4), Le(image, 4), std::vector<std::uint8_t>(16, 0)});
}

// A PNG chunk with its CRC.
std::vector<std::uint8_t> Chunk(const char* type, const std::vector<std::uint8_t>& data) {
  // Type and data are joined first because a PNG chunk's CRC covers both but not the length field,
  // while the length counts the data alone.
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  const auto crc = static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
  return Concat({Be32(static_cast<std::uint32_t>(data.size())), body, Be32(crc)});
}

std::vector<std::uint8_t> Deflated(const std::vector<std::uint8_t>& raw) {
  // compress2 reads `size` as the room available and sets it to the bytes written, so the buffer
  // starts at zlib's worst case and is cut to fit afterwards.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> out(size);
  compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
  out.resize(size);
  return out;
}

// A 1 x 1 grey PNG carrying `texts` compressed text chunks of `text_size` bytes each.
std::vector<std::uint8_t> PngWithTexts(int texts, size_t text_size) {
  std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // After width and height: 8 bits a sample, colour type 0 (grey), then the standard compression
  // and filter methods and no interlacing.
  file = Concat({file, Chunk("IHDR", Concat({Be32(1), Be32(1), {8, 0, 0, 0, 0}}))});
  // The keyword "k", its terminating zero, and compression method 0, followed by the zlib stream.
  // A run of one letter shrinks about a thousandfold, so 8 MiB of text takes only some kilobytes
  // in the file.
  const std::vector<std::uint8_t> text = Concat({{'k', 0, 0}, Deflated(std::vector<std::uint8_t>(text_size, 'a'))});
  for (int i = 0; i < texts; ++i) file = Concat({file, Chunk("zTXt", text)});
  // The single row is a filter byte of 0 and one grey sample, so the picture is valid and tiny
  // however much text precedes it.
  return Concat({file, Chunk("IDAT", Deflated({0, 0x80})), Chunk("IEND", {})});
}

// An icon whose one run-length entry claims `side` x `side` pixels and holds
// nothing but "end of bitmap".
std::vector<std::uint8_t> RleIcon(std::uint32_t side) {
  // The height is given doubled because an icon's DIB counts the colour rows and the mask rows
  // together. The block is 46 bytes: 40 of header, 4 for the one palette entry and 2 for the
  // end-of-bitmap code.
  const std::vector<std::uint8_t> dib =
      Concat({Le(40, 4), Le(side, 4), Le(2 * side, 4), Le(1, 2), Le(8, 2), Le(1, 4) /* RLE8 */, Le(0, 4),
              std::vector<std::uint8_t>(8, 0), Le(1, 4) /* one colour */, Le(0, 4), Le(0, 4), {0, 1}});
  // A 6-byte directory header and one 16-byte entry put the DIB at offset 22, giving 22 + 46 = 68
  // bytes in all. Width and height are 0 in the entry, which stands for 256 in this format, so the
  // large claim comes from the DIB header.
  return Concat({Le(0, 2), Le(1, 2), Le(1, 2), {0, 0, 0, 0}, Le(1, 2), Le(8, 2),
                 Le(static_cast<std::uint32_t>(dib.size()), 4), Le(22, 4), dib});
}

// Files whose headers or size promise far more than they hold are refused from
// their first bytes, or cost memory in proportion to their real picture.
TEST(LoadPicture, FilesThatLieAboutTheirSize) {
  TempDir dir;
  // The shift must be done in off_t: 4 << 30 is 2^32, which does not fit a 32-bit int.
  const off_t kFourGiB = off_t{4} << 30;
  const struct {
    const char* what;
    const char* name;
    // Writes the case's file at the path it is given. The lambdas refer to kFourGiB above, so they
    // must run within this test.
    std::function<void(const std::string&)> make;
    const char* outcome;
  } cases[] = {
      {"4 GiB of nothing named .bmp", "hole.bmp", [&](const std::string& n) { WriteSparse(n, {}, kFourGiB); },
       "Bitmap image is not valid"},
      {"a 100 x 100 bitmap's headers, then 4 GiB", "long.bmp",
       [&](const std::string& n) { WriteSparse(n, BmpHeaders(100, 100), kFourGiB); }, "Bitmap image is not valid"},
      {"a true 1200 x 900 bitmap, longer than the first look", "true.bmp",
       [&](const std::string& n) { WriteSparse(n, BmpHeaders(1200, 900), 54 + 3600 * 900); }, "ok"},
      {"4 GiB of nothing named .png", "hole.png", [&](const std::string& n) { WriteSparse(n, {}, kFourGiB); },
       "PNG image is not valid"},
      {"4 GiB of nothing named .jpg", "hole.jpg", [&](const std::string& n) { WriteSparse(n, {}, kFourGiB); },
       "JPEG image is not valid"},
      {"4 GiB of nothing named .ico", "hole.ico", [&](const std::string& n) { WriteSparse(n, {}, kFourGiB); },
       "Icon image is not valid"},
      {"a 1 x 1 PNG with 40 texts of 8 MB each", "texts.png",
       [&](const std::string& n) { WriteSparse(n, PngWithTexts(40, 8u << 20), 0); }, "ok"},
      {"a 68-byte icon whose run-length entry claims 32768 x 32768", "rle.ico",
       [&](const std::string& n) { WriteSparse(n, RleIcon(32768), 0); }, "Stream read error"},
  };
  // Each file is built outside the measured call, so the memory spent making it is not part of
  // what the load itself is seen to take.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir / c.name;
    c.make(name);
    std::string outcome;
    const long growth = testing_support::PeakGrowthMiB([&] { outcome = LoadOutcome(name); });
    EXPECT_EQ(outcome, c.outcome);
    // The limit lies far below what believing the files would cost: 40 texts of 8 MiB are 320 MiB,
    // and 32768 x 32768 pixels at 4 bytes each are 4 GiB. The true 1200 x 900 bitmap needs only
    // about 3 MB of pixels and fits easily.
    EXPECT_LT(growth, 64) << "MiB taken at the peak";
    std::filesystem::remove(name);
  }
}

// A picture of kind "none" is a silent no-op, neither an error nor an empty file. An empty bitmap
// is a different case and is covered by the next test.
TEST(SavePicture, NoPictureWritesNothingEvenOverAnExistingFile) {
  TempDir dir;
  testing_support::WriteFile(dir / "x.bmp", "keep");
  imaging::SavePicture(Picture(), dir / "x.bmp");
  imaging::SavePicture(Picture(), dir / "y.bmp");
  EXPECT_EQ(testing_support::ReadText(dir / "x.bmp"), "keep");
  EXPECT_FALSE(std::filesystem::exists(dir / "y.bmp"));
}

// Only BMP reads a file of no bytes back as the empty bitmap: every other
// format refuses to save one, and the file there stays as it was.
TEST(SavePicture, EmptyBitmapIsZeroBytesOnlyAsBmp) {
  TempDir dir;
  for (const char* name : {"x.bmp", "x.BMP", "x.png", "x.jpg", "x.ico", "x.wmf", "x.emf", "x.heic", "x.tif", "x.gif"}) {
    SCOPED_TRACE(name);
    testing_support::WriteFile(dir / name, "old content");
    // A flag kept as text: "yes" for the two BMP spellings, empty for the rest. Both spellings are
    // tested because FileExtension keeps the case.
    const std::string bmp = imaging::FileExtension(name) == "bmp" || imaging::FileExtension(name) == "BMP" ? "yes" : "";
    try {
      imaging::SavePicture(Picture(imaging::Bitmap()), dir / name);
      // Reached only when the save did not throw, so a format other than BMP that accepts the
      // empty bitmap fails here; a BMP that is refused fails in the handler.
      EXPECT_EQ(bmp, "yes");
      // The old content must be gone: a successful empty save cuts the file to nothing.
      EXPECT_EQ(std::filesystem::file_size(dir / name), 0u);
    } catch (const EInvalidOperation& e) {
      EXPECT_EQ(bmp, "");
      EXPECT_STREQ(e.what(), "An empty picture (0 x 0 pixels) is saved only as .bmp");
      EXPECT_EQ(testing_support::ReadText(dir / name), "old content");
    }
  }
}

// A picture with alpha saved where alpha has no place is laid over the
// background (white unless told), never showing what transparency hid.
TEST(SavePicture, AlphaIntoAFormatWithoutItIsFlattened) {
  // The masks are listed red, green, blue, alpha. On a little-endian machine the bytes of a pixel
  // therefore lie blue, green, red, alpha, which is the order written below.
  imaging::Bitmap b = imaging::Bitmap::Masked(24, 8, 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 24; ++x) {
      std::uint8_t* p = b.RowData(y) + 4 * x;
      p[0] = 0, p[1] = 0, p[2] = 255;  // red everywhere, hidden in the left third
      // Three bands of 8 columns: fully transparent, half transparent and opaque.
      p[3] = x < 8 ? 0 : x < 16 ? 128 : 255;
    }
  b.NoteRawWrites();
  const struct {
    imaging::TColor background;
    // Half-transparent red has alpha 128. Over white, green and blue become 255 * (255 - 128) /
    // 255 = 127; over black, red becomes 255 * 128 / 255 = 128. The left band must show the
    // background alone, with no trace of its hidden red.
    imaging::TColor left, middle, right;  // expected, within JPEG's error
  } cases[] = {
      {imaging::kWhite, imaging::MakeColor(255, 255, 255), imaging::MakeColor(255, 127, 127), imaging::MakeColor(255, 0, 0)},
      {imaging::MakeColor(0, 0, 0), imaging::MakeColor(0, 0, 0), imaging::MakeColor(128, 0, 0), imaging::MakeColor(255, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.background);
    imaging::SaveChoices choices;
    choices.background = c.background;
    // Encodes in memory, so no file is made; the name serves only to choose JPEG.
    const auto bytes = imaging::EncodePicture(Picture(b), "flat.jpg", {}, choices);
    const imaging::Bitmap back = imaging::codecs::ReadJpeg(bytes.data(), bytes.size());
    const auto near = [](imaging::TColor a, imaging::TColor e) {
      return std::abs(int(imaging::RedOf(a)) - int(imaging::RedOf(e))) <= 6 &&
             std::abs(int(imaging::GreenOf(a)) - int(imaging::GreenOf(e))) <= 6 &&
             std::abs(int(imaging::BlueOf(a)) - int(imaging::BlueOf(e))) <= 6;
    };
    // Columns 3, 11 and 20 lie inside the bands 0-7, 8-15 and 16-23, away from the edges, where
    // JPEG blurs neighbouring colours together.
    EXPECT_TRUE(near(back.GetPixel(3, 4), c.left)) << std::hex << back.GetPixel(3, 4);
    EXPECT_TRUE(near(back.GetPixel(11, 4), c.middle)) << std::hex << back.GetPixel(11, 4);
    EXPECT_TRUE(near(back.GetPixel(20, 4), c.right)) << std::hex << back.GetPixel(20, 4);
  }
}

// What each kind of picture becomes under each extension, read back by our own
// reader: the name's kind wherever we write that kind.
// A preview is decoded smaller where the format can (a JPEG at 1/2 to 1/8,
// its longer side still at least the one asked for, turned as its EXIF
// says), and tells the whole picture's size; other formats read whole.
TEST(LoadPreview, ReducedWhereTheFormatCan) {
  // Reduced sizes round up: 227 x 149 at 1/4 is 56.75 x 37.25 and becomes 57 x 38, and at 1/8 it
  // becomes 29 x 19. For a longest side of 40 the 29 is too small, so 1/4 is used; for 20 it is
  // enough. Asking for 500 does not enlarge the picture. The orientation 6 sample swaps the sides
  // of both the decoded and the whole size.
  const struct {
    const char* file;
    int longest_side;
    int shown_w, shown_h, w, h;  // decoded, whole
  } cases[] = {
      {"jpeg/ljt-testorig.jpg", 40, 57, 38, 227, 149},      // 1/4: 1/8 would be 29 wide
      {"jpeg/ljt-testorig.jpg", 20, 29, 19, 227, 149},      // 1/8
      {"jpeg/ljt-testorig.jpg", 500, 227, 149, 227, 149},   // whole
      {"jpeg/made-orientation-6.jpg", 40, 38, 57, 149, 227},
      {"png/basn2c08.png", 8, 32, 32, 32, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.longest_side));
    const imaging::PicturePreview p = imaging::LoadPreview(DataPath(c.file), c.longest_side);
    EXPECT_EQ(p.picture.Width(), c.shown_w);
    EXPECT_EQ(p.picture.Height(), c.shown_h);
    EXPECT_EQ(p.width, c.w);
    EXPECT_EQ(p.height, c.h);
  }
}

TEST(SavePicture, ExtensionDecidesTheKind) {
  TempDir dir;
  // Draws nothing and returns a bitmap of the metafile's own size, so rows that need a renderer
  // check the kind and size, not the drawing.
  const imaging::MetafileRenderer white = [](const imaging::Metafile& m) { return imaging::Bitmap(m.width, m.height); };
  const struct {
    const char* source;
    // The names differ from row to row, because a refused save is checked by the absence of its
    // file, and a leftover from an earlier row would spoil that.
    const char* name;
    const char* read_back;  // kind and size, or "same bytes", or the error
  } cases[] = {
      {"bmp/g/rgb24.bmp", "as.png", "bitmap 127x64"},
      {"bmp/g/rgb24.bmp", "as.JPG", "bitmap 127x64"},
      {"bmp/g/rgb24.bmp", "as.ico", "icon 127x64"},
      {"bmp/g/rgb24.bmp", "noextension",
       "Pictures cannot be saved as .; they are saved as .bmp, .ico, .emf, .wmf, .png, .jpg, .jpeg, .heic, .heif, .avif, .webp, .tif, .tiff, .gif or .jxl"},
      {"bmp/g/rgb24.bmp", "as.xcf",
       "Pictures cannot be saved as .xcf; they are saved as .bmp, .ico, .emf, .wmf, .png, .jpg, .jpeg, .heic, .heif, .avif, .webp, .tif, .tiff, .gif or .jxl"},
      {"bmp/g/rgb24.bmp", "as.emf", "Only an enhanced metafile can be saved as .emf"},
      {"bmp/g/rgb24.bmp", "as.wmf", "metafile 127x64"},
      {"ico/pillow.ico", "icon.bmp", "bitmap 32x32"},
      {"ico/pillow.ico", "icon.png", "bitmap 32x32"},
      {"ico/pillow.ico", "icon.ico", "same bytes"},
      {"ico/pillow.ico", "icon.other",
       "Pictures cannot be saved as .other; they are saved as .bmp, .ico, .emf, .wmf, .png, .jpg, .jpeg, .heic, .heif, .avif, .webp, .tif, .tiff, .gif or .jxl"},
      {"metafiles/wmf-libwmf-ant.wmf", "ant.emf", "same bytes"},
      {"metafiles/wmf-libwmf-ant.wmf", "ant.wmf", "same bytes"},
      {"metafiles/wmf-libwmf-ant.wmf", "ant.jpeg", "bitmap 211x137"},
      {"metafiles/emf-xform-test-023.emf", "same.emf", "same bytes"},
      {"metafiles/emf-xform-test-023.emf", "drawn.bmp", "bitmap 229x135"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " as " + c.name);
    const Picture picture = imaging::LoadPicture(DataPath(c.source));
    const std::string out = dir / c.name;
    std::string outcome;
    try {
      imaging::SavePicture(picture, out, white);
      // Compared before decoding, since an unchanged copy is the stronger result: a loaded icon or
      // metafile goes out as its original bytes where the table says so. That includes the plain
      // WMF saved under an .emf name.
      if (ReadFile(out) == ReadFile(DataPath(c.source))) {
        outcome = "same bytes";
      } else {
        const Picture back = imaging::LoadPicture(out);
        // Indexed by the numeric value of PictureKind, so this list must follow the order of that
        // enumeration.
        const char* kinds[] = {"none", "bitmap", "icon", "metafile"};
        outcome = std::string(kinds[static_cast<int>(back.Kind())]) + " " + std::to_string(back.Width()) + "x" +
                  std::to_string(back.Height());
      }
    } catch (const base::Error& e) {
      // Also catches an error from reading the saved file back; the check below then fails,
      // because that file exists.
      outcome = e.what();
      EXPECT_FALSE(std::filesystem::exists(out));
    }
    EXPECT_EQ(outcome, c.read_back);
  }
}

TEST(SavePicture, LargeBitmapIsNoIcon) {
  TempDir dir;
  // 256 is the largest side an icon's directory can state, as one byte with 0 standing for 256. A
  // side of 257 must be refused before a file is created, while 256 still has to come back as 256.
  EXPECT_THROW(imaging::SavePicture(Picture(imaging::Bitmap(257, 3)), dir / "big.ico"), EInvalidOperation);
  EXPECT_FALSE(std::filesystem::exists(dir / "big.ico"));
  imaging::SavePicture(Picture(imaging::Bitmap(256, 3)), dir / "edge.ico");
  EXPECT_EQ(imaging::LoadPicture(dir / "edge.ico").Width(), 256);
}

// Saved icons keep what is opaque and what is not.
TEST(SavePicture, IconKeepsAlpha) {
  TempDir dir;
  imaging::Bitmap b = imaging::Bitmap::Masked(3, 2, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000});
  // Each value is alpha, red, green, blue from the top byte down, matching the masks above. The
  // set includes colour under very low alpha (0x01020304), which would not survive a premultiplied
  // round trip.
  const std::uint32_t pixels[6] = {0xFF102030, 0x00000000, 0x80FFFFFF, 0xFF000000, 0x01020304, 0xFFFFFFFF};
  // Pixel i goes to row i / 3 and column i % 3: pixel 4 lands in row 1, 4 bytes in.
  for (int i = 0; i < 6; ++i) std::memcpy(b.RowData(i / 3) + 4 * (i % 3), &pixels[i], 4);
  imaging::SavePicture(Picture(b), dir / "a.ico");
  const Picture back = imaging::LoadPicture(dir / "a.ico");
  ASSERT_NE(back.AsIcon(), nullptr);
  // argb has no row padding and runs from the top row down, so the same index i names the same
  // pixel.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(back.AsIcon()->argb[static_cast<size_t>(i)], pixels[i]) << i;
}

TEST(SavePicture, EnhancedMetafileUnderAWmfNameBecomesPlaceable) {
  TempDir dir;
  const Picture emf = imaging::LoadPicture(DataPath("metafiles/emf-xform-test-023.emf"));
  // Counts the renderer's calls: the conversion has to draw the metafile, and exactly once.
  int drawn = 0;
  imaging::SavePicture(emf, dir / "out.WMF", [&](const imaging::Metafile& m) {
    ++drawn;
    return testing_support::MakeBitmap(m.width, m.height, [](int x, int) { return x < 10 ? 0u : 0xFFu; });
  });
  EXPECT_EQ(drawn, 1);
  const Picture again = imaging::LoadPicture(dir / "out.WMF");
  ASSERT_EQ(again.Kind(), PictureKind::kMetafile);
  // The result is a plain metafile that still reports the size of the enhanced one, 229 x 135, so
  // the size survives the change of format.
  EXPECT_FALSE(again.AsMetafile()->enhanced);
  EXPECT_EQ(again.Width(), 229);
  EXPECT_EQ(again.Height(), 135);
}

TEST(SavePicture, UncreatableFile) {
  TempDir dir;
  // The parent directory does not exist. Saving must not create it, and the error must name the
  // path the caller gave.
  const std::string name = dir / "missing/x.bmp";
  try {
    imaging::SavePicture(Picture(imaging::Bitmap(1, 1)), name);
    // Records the failure and returns from the test; it is reached only if the save did not throw.
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + name);
  }
}

// A save that fails half-way (here: the file-size limit, as a full disk would)
// leaves the old file byte for byte and says so.
TEST(SavePicture, FailedSaveKeepsTheOldFile) {
  TempDir dir;
  const std::string target = dir / "keep.bmp";
  // The content and the permissions set next are both checked later: the content after the failed
  // save, the permissions after the successful one.
  testing_support::WriteFile(target, "the old picture");
  ::chmod(target.c_str(), 0640);
  // The size limit is set in a child process, so the parent can still save afterwards. The child
  // leaves through _exit, which skips destructors, so its copy of `dir` does not clean up the
  // directory the parent is still using.
  const pid_t child = ::fork();
  if (child == 0) {
    // By default this signal ends the process when the limit is passed. Ignored, it lets the write
    // fail with an error, which the save can then report.
    std::signal(SIGXFSZ, SIG_IGN);
    // At 24 bits a pixel the 100 x 100 bitmap would need 54 + 300 * 100 = 30,054 bytes, so a limit
    // of 4096 stops the save part-way.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      imaging::SavePicture(Picture(imaging::Bitmap(100, 100)), target);
    } catch (const EWriteError&) {
      ::_exit(0);
    } catch (...) {
    }
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child exits with 0 only for EWriteError. Another exception, a save that succeeds, or death
  // by a signal all fail here.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no write error reported";
  EXPECT_EQ(testing_support::ReadText(target), "the old picture");
  // Counts the directory's entries: only keep.bmp may remain.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1)
      << "a temporary file was left behind";

  imaging::SavePicture(Picture(imaging::Bitmap(100, 100)), target);
  struct stat st {};
  ::stat(target.c_str(), &st);
  // The mask drops the file type bits and keeps the permissions. A save that puts a new file in
  // place of the old one must carry 0640 over.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(imaging::LoadPicture(target).Width(), 100);
}

// A link stays a link, and the file it points at gets the picture.
TEST(SavePicture, ThroughASymbolicLink) {
  TempDir dir;
  testing_support::WriteFile(dir / "real.bmp", "old");
  std::filesystem::create_symlink(dir / "real.bmp", dir / "link.bmp");
  // Renaming a finished file over the link would replace the link itself, so the save has to work
  // on the file the link leads to.
  imaging::SavePicture(Picture(imaging::Bitmap(2, 2)), dir / "link.bmp");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bmp"));
  EXPECT_EQ(imaging::LoadPicture(dir / "real.bmp").Width(), 2);
}

TEST(SavePicture, FullDiskIsAWriteError) {
  // On Linux this device accepts being opened but fails writes as if the disk were full. Systems
  // without it skip the test.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP();
  TempDir dir;
  // The link supplies a .bmp name, because /dev/full has no extension to choose a format by.
  std::filesystem::create_symlink("/dev/full", dir / "full.bmp");
  // So small a picture may sit in a buffer until it is flushed, so an error that appears only then
  // must be reported too.
  EXPECT_THROW(imaging::SavePicture(Picture(imaging::Bitmap(4, 4)), dir / "full.bmp"), EWriteError);
}

}  // namespace
