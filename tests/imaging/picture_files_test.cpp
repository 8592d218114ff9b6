#include "imaging/picture_files.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(LoadOutcome(dir / "picture.jpg"), "Unknown picture file extension (.jpg)");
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

TEST(SavePicture, KindDecidesTheFormatNotTheName) {
  TempDir dir;
  const Picture bitmap = imaging::LoadPicture(DataPath("bmp/g/rgb24.bmp"));
  imaging::SavePicture(bitmap, dir / "as.ico");
  imaging::SavePicture(bitmap, dir / "noextension");
  EXPECT_EQ(ReadFile(dir / "as.ico")[0], 'B');
  EXPECT_EQ(ReadFile(dir / "noextension"), ReadFile(dir / "as.ico"));

  const Picture icon = imaging::LoadPicture(DataPath("ico/pillow.ico"));
  imaging::SavePicture(icon, dir / "icon.bmp");
  EXPECT_EQ(ReadFile(dir / "icon.bmp"), ReadFile(DataPath("ico/pillow.ico")));

  const Picture wmf = imaging::LoadPicture(DataPath("metafiles/wmf-libwmf-ant.wmf"));
  imaging::SavePicture(wmf, dir / "ant.emf");
  EXPECT_EQ(ReadFile(dir / "ant.emf"), ReadFile(DataPath("metafiles/wmf-libwmf-ant.wmf")));

  const Picture emf = imaging::LoadPicture(DataPath("metafiles/emf-xform-test-023.emf"));
  imaging::SavePicture(emf, dir / "same.emf");
  EXPECT_EQ(ReadFile(dir / "same.emf"), ReadFile(DataPath("metafiles/emf-xform-test-023.emf")));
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

TEST(SavePicture, FullDiskIsAWriteError) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP();
  EXPECT_THROW(imaging::SavePicture(Picture(imaging::Bitmap(4, 4)), "/dev/full"), EWriteError);
}

}  // namespace
