// A JPEG turned while it is decoded: the file of a load, a turn and a save,
// byte for byte, or nothing done where that path does not apply.
#include "imaging/jpeg_pipeline.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/errors.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/picture_files.h"
#include "peak_memory.h"
#include "test_support.h"

namespace {

using imaging::Bitmap;
using testing_support::TempDir;

// A noisy picture as a JPEG file, with camera data, a profile, a comment
// and a resolution to carry over.
std::string MakeJpeg(const std::string& path, int w, int h, imaging::ChromaSampling sampling, int quality) {
  // The seed comes from the size alone (300 by 700 gives 2800), so a case draws the same picture
  // on every run and a failure can be repeated.
  testing_support::Lcg random(static_cast<std::uint32_t>(w * 7 + h));
  Bitmap b = testing_support::MakeBitmap(w, h, [&](int x, int y) {
    // Black cells of 9 by 13 pixels repeat every six cells, at x 0 to 8 and again at 54 to 62 in
    // the top rows. Neither size is a multiple of JPEG's 8-pixel blocks, so hard edges fall inside
    // blocks.
    if ((x / 9 + y / 13) % 6 == 0) return imaging::TColor{0};
    // The masks wrap each channel into a byte: at x = 80 the red is 240 plus up to 39, so 279
    // becomes 23.
    return imaging::MakeColor((x * 3 + random.Below(40)) & 0xFF, (y * 5 + random.Below(40)) & 0xFF,
                              ((x + y) * 2) & 0xFF);
  });
  auto metadata = std::make_shared<imaging::Metadata>();
  // II, 42, IFD0 with one entry: orientation 1.
  metadata->exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  metadata->comment = "turned in bands";
  metadata->icc.assign(300, 7);
  b.facts.metadata = metadata;
  b.facts.resolution = {300, 300, imaging::Resolution::Unit::kInch};
  // The encoding is derived once the facts are set on the bitmap; sampling and quality are then
  // put over what it chose.
  imaging::codecs::Encoding encoding = imaging::codecs::EncodingOf(b);
  encoding.sampling = sampling;
  encoding.quality = quality;
  imaging::codecs::VectorSink sink;
  imaging::codecs::WriteJpeg(b, encoding, sink);
  const std::vector<std::uint8_t> bytes = sink.Take();
  testing_support::WriteFile(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

// The trace must be off here, because TurnJpegFileInBands declines a traced turn. Zero threads
// stands for every core.
imaging::RotateOptions Quiet(imaging::Canvas canvas = imaging::Canvas::kSame, int threads = 0) {
  imaging::RotateOptions options;
  options.trace = false;
  options.canvas = canvas;
  options.threads = threads;
  return options;
}

// What the command line made before: the whole picture loaded, turned about
// its centre and saved.
void LoadTurnAndSave(const std::string& in, const std::string& out, double angle, imaging::RotateOptions options,
                     const imaging::codecs::SaveChoices& choices = {}) {
  imaging::Picture source = imaging::LoadPicture(in);
  // This is a reference into `source`, which therefore has to live until the turn is done.
  Bitmap& left = source.AsRaster();
  imaging::Picture result{Bitmap()};
  // The options are a copy, so the caller's stay as they were. One thread here makes the expected
  // file independent of how rows are shared out between cores.
  options.threads = 1;
  // The centre is in whole pixels, rounded down: a picture 333 by 290 turns about (166, 145). The
  // banded path has to choose the same centre to match.
  imaging::RotateImage(left, result.AsRaster(), angle, left.Width() / 2, left.Height() / 2, options);
  imaging::SavePicture(result, out, {}, choices);
}

TEST(JpegPipeline, MakesTheFileOfALoadATurnAndASave) {
  const imaging::ChromaSampling k420{2, 2}, k444{1, 1}, k422{2, 1};
  const struct {
    const char* what;
    int w, h;
    imaging::ChromaSampling sampling;
    int quality;
    double angle;
    imaging::Canvas canvas;
    int threads;
    // Rows that leave this out get 0, which asks for no particular quality; just one row asks for
    // one, 60 against the file's own 90.
    int quality_asked = 0;
  } cases[] = {
      {"4:2:0, many bands, two cores", 300, 700, k420, 85, 30, imaging::Canvas::kSame, 2},
      {"4:4:4, one core", 333, 290, k444, 75, -12.5, imaging::Canvas::kExpand, 1},
      {"4:2:2, upside down, three cores", 401, 610, k422, 92, 200, imaging::Canvas::kCrop, 3},
      {"past a quarter turn, every core", 260, 530, k420, 90, 100.25, imaging::Canvas::kExpand, 0},
      {"a quality asked", 280, 300, k420, 90, 7, imaging::Canvas::kSame, 2, 60},
      {"a few rows", 500, 9, k444, 80, 3, imaging::Canvas::kSame, 2},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = MakeJpeg(dir / "in.jpg", c.w, c.h, c.sampling, c.quality);
    imaging::codecs::SaveChoices choices;
    choices.quality = c.quality_asked;
    // A failure has to end the test here: the folder is shared by all cases, so bands.jpg could
    // still be the file of an earlier one and the comparison below would mean nothing.
    ASSERT_TRUE(imaging::TurnJpegFileInBands(in, dir / "bands.jpg", c.angle, Quiet(c.canvas, c.threads), choices));
    LoadTurnAndSave(in, dir / "whole.jpg", c.angle, Quiet(c.canvas), choices);
    // Whole files are compared, so the metadata, profile, comment and resolution have to agree as
    // well as the coded pixels.
    EXPECT_TRUE(testing_support::ReadFile(dir / "bands.jpg") == testing_support::ReadFile(dir / "whole.jpg"));
  }
  // Files of other encoders: CMYK, progressive, restart markers.
  for (const char* name : {"made-cmyk.jpg", "made-444-progressive.jpg", "made-restart.jpg", "ljt-testorig.jpg"}) {
    SCOPED_TRACE(name);
    const std::string in = std::string(POVOROT_TEST_DATA) + "/jpeg/" + name;
    ASSERT_TRUE(imaging::TurnJpegFileInBands(in, dir / "bands.jpg", 33, Quiet(), {}));
    LoadTurnAndSave(in, dir / "whole.jpg", 33, Quiet());
    EXPECT_TRUE(testing_support::ReadFile(dir / "bands.jpg") == testing_support::ReadFile(dir / "whole.jpg"));
  }
}

TEST(JpegPipeline, LeavesToTheWholePictureWhatItDoesNotTurn) {
  TempDir dir;
  // The photo is of the kind the test above turns successfully, so a refusal comes from the one
  // thing its row changes.
  const std::string photo = MakeJpeg(dir / "photo.jpg", 64, 48, {2, 2}, 90);
  const std::string data = std::string(POVOROT_TEST_DATA) + "/jpeg/";
  // PNG bytes under a .jpg name: the refusal has to come from the content, as the name alone would
  // pass.
  std::filesystem::copy_file(std::string(POVOROT_TEST_DATA) + "/png/basn2c08.png", dir / "png.jpg");
  std::filesystem::create_directory(dir / "folder.jpg");
  // Each starts as the same quiet options and then differs in a single setting, so the rows below
  // test one reason at a time.
  imaging::RotateOptions traced = Quiet(), sharp = Quiet(), white = Quiet(), clear = Quiet();
  traced.trace = true;
  sharp.spreading = imaging::Spreading::kSharp;
  white.background = {false, imaging::kWhite};
  clear.background = {true, 0};
  const struct {
    const char* what;
    std::string in, out;
    double angle;
    imaging::RotateOptions options;
  } cases[] = {
      {"a trace", photo, dir / "out.jpg", 30, traced},
      {"sharp", photo, dir / "out.jpg", 30, sharp},
      {"a white background", photo, dir / "out.jpg", 30, white},
      {"a transparent background", photo, dir / "out.jpg", 30, clear},
      {"a quarter turn", photo, dir / "out.jpg", 90, Quiet()},
      {"another format out", photo, dir / "out.png", 30, Quiet()},
      {"a PNG named .jpg", dir / "png.jpg", dir / "out.jpg", 30, Quiet()},
      {"grey", data + "made-grey.jpg", dir / "out.jpg", 30, Quiet()},
      {"turned by its camera data", data + "made-orientation-6.jpg", dir / "out.jpg", 30, Quiet()},
      {"no such file", dir / "missing.jpg", dir / "out.jpg", 30, Quiet()},
      {"a folder out", photo, dir / "folder.jpg", 30, Quiet()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(imaging::TurnJpegFileInBands(c.in, c.out, c.angle, c.options, {}));
    // False has to mean that nothing was written. As the rows share one folder, a file left by one
    // of them would also fail those after it.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.jpg"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
  }
}

// A file that breaks off among its rows fails as loading it does, and the
// file it was to replace stays as it was.
TEST(JpegPipeline, AFileCutShortLeavesTheOldFile) {
  TempDir dir;
  const std::string whole = MakeJpeg(dir / "whole.jpg", 400, 600, {2, 2}, 90);
  std::vector<std::uint8_t> bytes = testing_support::ReadFile(whole);
  // Two thirds of the bytes keep the headers whole and end within the coded rows, so the failure
  // comes after decoding has begun.
  bytes.resize(bytes.size() * 2 / 3);
  testing_support::WriteFile(dir / "cut.jpg", std::string(bytes.begin(), bytes.end()));
  testing_support::WriteFile(dir / "out.jpg", "the old file");
  // Sets the standard for the loop below: an ordinary load of the cut file throws this same error
  // type.
  EXPECT_THROW(imaging::LoadPicture(dir / "cut.jpg"), EReadError);
  // The error has to reach the caller the same way with one thread and with two. The old file is
  // written once, so the second round also relies on the first having left it alone.
  for (const int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    EXPECT_THROW(imaging::TurnJpegFileInBands(dir / "cut.jpg", dir / "out.jpg", 30, Quiet(imaging::Canvas::kSame, threads), {}),
                 EReadError);
    EXPECT_EQ(testing_support::ReadText(dir / "out.jpg"), "the old file");
  }
}

// A small file claiming a vast picture breaks off at its first rows: it is
// refused at once, the turned picture's memory untouched but for what those
// rows reach.
TEST(JpegPipeline, AFileClaimingAVastPictureCostsWhatItsRowsReach) {
  constexpr int kSide = 6000;
  TempDir dir;
  std::vector<std::uint8_t> bytes = testing_support::ReadFile(std::string(POVOROT_TEST_DATA) + "/jpeg/ljt-testorig.jpg");
  // Walks the marker segments from just after the two-byte start marker. A segment's big-endian
  // length counts itself but not its marker, hence the 2 added to each step. The bound keeps every
  // byte touched below, up to at + 8, inside the file.
  for (size_t at = 2; at + 9 < bytes.size(); at += 2 + ((size_t{bytes[at + 2]} << 8) | bytes[at + 3])) {
    if (bytes[at + 1] != 0xC0) continue;
    // In a baseline frame header the height is at offset 5 and the width at 7, both high byte
    // first. 6000 is written as 0x17, 0x70, that is 23 * 256 + 112.
    for (const size_t side : {at + 5, at + 7}) bytes[side] = kSide >> 8, bytes[side + 1] = kSide & 0xFF;
    break;
  }
  testing_support::WriteFile(dir / "vast.jpg", std::string(bytes.begin(), bytes.end()));
  // The two angles lie on either side of a quarter turn: the first rows land towards the top of
  // the result at 30 degrees and towards the bottom at 150.
  for (const double angle : {30.0, 150.0}) {
    SCOPED_TRACE(angle);
    const long growth = testing_support::PeakGrowthMiB([&] {
      // The expectation sits inside the measured call, so the exception is caught there and the
      // growth is still returned.
      EXPECT_THROW(imaging::TurnJpegFileInBands(dir / "vast.jpg", dir / "out.jpg", angle, Quiet(), {}), EInvalidGraphic);
    });
#if defined(__SANITIZE_THREAD__)
    (void)growth;  // ThreadSanitizer's allocator writes all the memory it hands out
#else
    // The full picture would take 6000 * 6000 * 3 bytes, about 102 MiB, so the limit is under a
    // third of it and one whole copy would fail.
    EXPECT_LT(growth, 32) << "MiB for a picture of " << kSide * kSide * 3 / (1 << 20) << " MiB";
#endif
    EXPECT_FALSE(std::filesystem::exists(dir / "out.jpg"));
  }
}

}  // namespace
