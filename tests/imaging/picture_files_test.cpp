#include "imaging/picture_files.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "base/errors.h"
#include "imaging/codecs/metafile_reader.h"
#include "test_support.h"

namespace {

using imaging::Picture;
using imaging::PictureKind;
using testing_support::DataPath;
using testing_support::ReadFile;
using testing_support::TempDir;

std::string LoadOutcome(const std::string& name) {
  try {
    imaging::LoadPicture(name);
    return "ok";
  } catch (const base::Error& e) {
    return e.what();
  }
}

TEST(FileExtension, Table) {
  const struct {
    const char* name;
    const char* extension;
  } cases[] = {{"a.bmp", "bmp"},       {"/x/a.b.BMP", "BMP"}, {"noext", ""},     {"/dir.d/file", ""},
               {"c:\\dir.d\\f", ""},   {"a.", ""},            {"x.tar.gz", "gz"}, {"dev:x.y:z", ""},
               {".hidden", "hidden"}};
  for (const auto& c : cases) EXPECT_EQ(imaging::FileExtension(c.name), c.extension) << c.name;
}

TEST(LoadPicture, ChoosesTheReaderByExtension) {
  TempDir dir;
  const std::string bmp = DataPath("bmp/g/pal8.bmp");
  std::filesystem::copy(bmp, dir / "upper.BMP");
  std::filesystem::copy(bmp, dir / "picture.jpg");
  std::filesystem::copy(bmp, dir / "noext");
  std::filesystem::copy(DataPath("metafiles/emf-xform-test-023.emf"), dir / "enhanced.wmf");
  std::filesystem::copy(bmp, dir / "bitmap.ico");

  EXPECT_EQ(imaging::LoadPicture(dir / "upper.BMP").Kind(), PictureKind::kBitmap);
  const Picture emf = imaging::LoadPicture(dir / "enhanced.wmf");
  ASSERT_EQ(emf.Kind(), PictureKind::kMetafile);
  EXPECT_TRUE(emf.AsMetafile()->enhanced);
  std::filesystem::copy(bmp, dir / "picture.tiff");
  std::filesystem::copy(DataPath("png/basn2c08.png"), dir / "upper.PNG");
  std::filesystem::copy(DataPath("jpeg/ljt-testorig.jpg"), dir / "photo.JPEG");
  EXPECT_EQ(imaging::LoadPicture(dir / "upper.PNG").Width(), 32);
  EXPECT_EQ(imaging::LoadPicture(dir / "photo.JPEG").Width(), 227);
  EXPECT_EQ(LoadOutcome(dir / "picture.jpg"), "JPEG image is not valid");
  EXPECT_EQ(LoadOutcome(dir / "picture.tiff"), "Unknown picture file extension (.tiff)");
  EXPECT_EQ(LoadOutcome(dir / "noext"), "Unknown picture file extension (.)");
  EXPECT_EQ(LoadOutcome(dir / "missing.bmp"), "Cannot open file " + (dir / "missing.bmp"));
  EXPECT_EQ(LoadOutcome(dir.path() + "/."), "Unknown picture file extension (.)");
  std::filesystem::create_directory(dir / "folder.bmp");
  EXPECT_EQ(LoadOutcome(dir / "folder.bmp"), "Cannot open file " + (dir / "folder.bmp"));
  EXPECT_EQ(LoadOutcome(dir / "bitmap.ico"), "Icon image is not valid");
}

TEST(SavePicture, NoPictureWritesNothingEvenOverAnExistingFile) {
  TempDir dir;
  testing_support::WriteFile(dir / "x.bmp", "keep");
  imaging::SavePicture(Picture(), dir / "x.bmp");
  imaging::SavePicture(Picture(), dir / "y.bmp");
  EXPECT_EQ(testing_support::ReadText(dir / "x.bmp"), "keep");
  EXPECT_FALSE(std::filesystem::exists(dir / "y.bmp"));
}

TEST(SavePicture, EmptyBitmapWritesZeroBytes) {
  TempDir dir;
  testing_support::WriteFile(dir / "x.bmp", "old content");
  imaging::SavePicture(Picture(imaging::Bitmap()), dir / "x.bmp");
  EXPECT_EQ(std::filesystem::file_size(dir / "x.bmp"), 0u);
}

// What each kind of picture becomes under each extension, read back by our own
// reader: the name's kind wherever we write that kind.
TEST(SavePicture, ExtensionDecidesTheKind) {
  TempDir dir;
  const imaging::MetafileRenderer white = [](const imaging::Metafile& m) { return imaging::Bitmap(m.width, m.height); };
  const struct {
    const char* source;
    const char* name;
    const char* read_back;  // kind and size, or "same bytes", or the error
  } cases[] = {
      {"bmp/g/rgb24.bmp", "as.png", "bitmap 127x64"},
      {"bmp/g/rgb24.bmp", "as.JPG", "bitmap 127x64"},
      {"bmp/g/rgb24.bmp", "as.ico", "icon 127x64"},
      {"bmp/g/rgb24.bmp", "noextension", "same bytes"},
      {"bmp/g/rgb24.bmp", "as.emf", "Only an enhanced metafile can be saved as .emf"},
      {"bmp/g/rgb24.bmp", "as.wmf", "metafile 127x64"},
      {"ico/pillow.ico", "icon.bmp", "bitmap 32x32"},
      {"ico/pillow.ico", "icon.png", "bitmap 32x32"},
      {"ico/pillow.ico", "icon.ico", "same bytes"},
      {"ico/pillow.ico", "icon.other", "same bytes"},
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
      if (ReadFile(out) == ReadFile(DataPath(c.source))) {
        outcome = "same bytes";
      } else {
        const Picture back = imaging::LoadPicture(out);
        const char* kinds[] = {"none", "bitmap", "icon", "metafile"};
        outcome = std::string(kinds[static_cast<int>(back.Kind())]) + " " + std::to_string(back.Width()) + "x" +
                  std::to_string(back.Height());
      }
    } catch (const base::Error& e) {
      outcome = e.what();
      EXPECT_FALSE(std::filesystem::exists(out));
    }
    EXPECT_EQ(outcome, c.read_back);
  }
}

TEST(SavePicture, LargeBitmapIsNoIcon) {
  TempDir dir;
  EXPECT_THROW(imaging::SavePicture(Picture(imaging::Bitmap(257, 3)), dir / "big.ico"), EInvalidOperation);
  EXPECT_FALSE(std::filesystem::exists(dir / "big.ico"));
  imaging::SavePicture(Picture(imaging::Bitmap(256, 3)), dir / "edge.ico");
  EXPECT_EQ(imaging::LoadPicture(dir / "edge.ico").Width(), 256);
}

// Saved icons keep what is opaque and what is not.
TEST(SavePicture, IconKeepsAlpha) {
  TempDir dir;
  imaging::Bitmap b = imaging::Bitmap::Masked(3, 2, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000});
  const std::uint32_t pixels[6] = {0xFF102030, 0x00000000, 0x80FFFFFF, 0xFF000000, 0x01020304, 0xFFFFFFFF};
  for (int i = 0; i < 6; ++i) std::memcpy(b.RowData(i / 3) + 4 * (i % 3), &pixels[i], 4);
  imaging::SavePicture(Picture(b), dir / "a.ico");
  const Picture back = imaging::LoadPicture(dir / "a.ico");
  ASSERT_NE(back.AsIcon(), nullptr);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(back.AsIcon()->argb[static_cast<size_t>(i)], pixels[i]) << i;
}

TEST(SavePicture, EnhancedMetafileUnderAWmfNameBecomesPlaceable) {
  TempDir dir;
  const Picture emf = imaging::LoadPicture(DataPath("metafiles/emf-xform-test-023.emf"));
  int drawn = 0;
  imaging::SavePicture(emf, dir / "out.WMF", [&](const imaging::Metafile& m) {
    ++drawn;
    return testing_support::MakeBitmap(m.width, m.height, [](int x, int) { return x < 10 ? 0u : 0xFFu; });
  });
  EXPECT_EQ(drawn, 1);
  const Picture again = imaging::LoadPicture(dir / "out.WMF");
  ASSERT_EQ(again.Kind(), PictureKind::kMetafile);
  EXPECT_FALSE(again.AsMetafile()->enhanced);
  EXPECT_EQ(again.Width(), 229);
  EXPECT_EQ(again.Height(), 135);
}

TEST(SavePicture, UncreatableFile) {
  TempDir dir;
  const std::string name = dir / "missing/x.bmp";
  try {
    imaging::SavePicture(Picture(imaging::Bitmap(1, 1)), name);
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
  testing_support::WriteFile(target, "the old picture");
  ::chmod(target.c_str(), 0640);
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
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
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no write error reported";
  EXPECT_EQ(testing_support::ReadText(target), "the old picture");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1)
      << "a temporary file was left behind";

  imaging::SavePicture(Picture(imaging::Bitmap(100, 100)), target);
  struct stat st {};
  ::stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(imaging::LoadPicture(target).Width(), 100);
}

// A link stays a link, and the file it points at gets the picture.
TEST(SavePicture, ThroughASymbolicLink) {
  TempDir dir;
  testing_support::WriteFile(dir / "real.bmp", "old");
  std::filesystem::create_symlink(dir / "real.bmp", dir / "link.bmp");
  imaging::SavePicture(Picture(imaging::Bitmap(2, 2)), dir / "link.bmp");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bmp"));
  EXPECT_EQ(imaging::LoadPicture(dir / "real.bmp").Width(), 2);
}

TEST(SavePicture, FullDiskIsAWriteError) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP();
  EXPECT_THROW(imaging::SavePicture(Picture(imaging::Bitmap(4, 4)), "/dev/full"), EWriteError);
}

}  // namespace
