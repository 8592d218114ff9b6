// Every reader, given any prefix of a valid file, reads a whole picture or
// refuses with one of its own messages: never a crash, never half a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "imaging/codecs/bmp_reader.h"
#include "imaging/codecs/ico_reader.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/metafile_reader.h"
#include "imaging/codecs/png_codec.h"
#include "test_support.h"

namespace {

using testing_support::Bytes;
using testing_support::DataPath;
using testing_support::Outcome;
using testing_support::ReadFile;
using Reader = std::function<std::string(const std::vector<std::uint8_t>&)>;

std::string ReadsBmp(const std::vector<std::uint8_t>& bytes) {
  return Outcome([&] {
    imaging::codecs::ReadBmp(Bytes(bytes));
    return std::string("ok");
  });
}

std::string ReadsIco(const std::vector<std::uint8_t>& bytes) {
  return Outcome([&] {
    const imaging::Icon icon = imaging::codecs::ReadIco(Bytes(bytes));
    return "icon " + std::to_string(icon.width) + "x" + std::to_string(icon.height);
  });
}

std::string ReadsPng(const std::vector<std::uint8_t>& bytes) {
  return Outcome([&] {
    imaging::codecs::ReadPng(bytes.data(), bytes.size());
    return std::string("ok");
  });
}

std::string ReadsJpeg(const std::vector<std::uint8_t>& bytes) {
  return Outcome([&] {
    imaging::codecs::ReadJpeg(bytes.data(), bytes.size());
    return std::string("ok");
  });
}

std::string ReadsMetafile(const std::vector<std::uint8_t>& bytes) {
  return Outcome([&] {
    const imaging::Metafile m = imaging::codecs::ReadMetafile(Bytes(bytes));
    return std::string(m.enhanced ? "EMF " : "WMF ") + std::to_string(m.width) + "x" + std::to_string(m.height);
  });
}

std::vector<std::string> BmpSuite() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(DataPath("bmp/g")))
    if (entry.path().extension() == ".bmp") names.push_back("bmp/g/" + entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CutFiles, ReadWholeOrRefused) {
  const struct {
    const char* format;
    Reader read;
    std::vector<std::string> files;
    std::vector<std::string> errors;
    std::string partly_read;  // a cut that may still read, as this prefix says
    size_t dense, step;       // every length up to `dense`, then every `step`
    size_t spare_tail;        // the last bytes a file may lose and still read whole
    size_t whole_from;        // from this length on the file reads whole (0: no such length)
  } sweeps[] = {
      // A bitmap cut after its last row, a PNG after its last IDAT, an icon
      // after the entry it shows: these still read.
      {"BMP", ReadsBmp, BmpSuite(), {"Stream read error", "Bitmap image is not valid"}, "ok", 200, 53, 0, 0},
      {"ICO",
       ReadsIco,
       {"ico/multiple_entries_with_different_bit_depth.ico", "ico/pillow.ico", "ico/smile.ico"},
       {"Stream read error", "Icon image is not valid", "Bitmap image is not valid"},
       "icon ",
       300,
       97,
       0,
       0},
      {"PNG",
       ReadsPng,
       {"png/basn6a16.png", "png/basi3p02.png", "png/basn0g01.png", "png/tbbn2c16.png"},
       {"Stream read error", "PNG image is not valid"},
       "ok",
       SIZE_MAX,
       1,
       0,
       0},
      // The end-of-image marker may go; anything more is refused.
      {"JPEG",
       ReadsJpeg,
       {"jpeg/ljt-testorig.jpg", "jpeg/made-444-progressive.jpg", "jpeg/made-restart.jpg"},
       {"Stream read error", "JPEG image is not valid"},
       "",
       1,
       7,
       2,
       0},
      // ant.wmf carries 40 bytes after its end-of-file record, which may go.
      {"EMF", ReadsMetafile, {"metafiles/emf-xform-test-023.emf"}, {"Stream read error", "Metafile is not valid"}, "",
       300, 41, 0, 656},
      {"WMF", ReadsMetafile, {"metafiles/wmf-libwmf-ant.wmf"}, {"Stream read error", "Metafile is not valid"}, "",
       300, 41, 0, 7534},
  };
  for (const auto& s : sweeps) {
    for (const std::string& file : s.files) {
      SCOPED_TRACE(std::string(s.format) + " " + file);
      const auto bytes = ReadFile(DataPath(file));
      ASSERT_FALSE(bytes.empty());
      const std::string whole = s.read(bytes);
      for (size_t n = 1; n + s.spare_tail < bytes.size(); n += n < s.dense ? 1 : s.step) {
        const std::string outcome = s.read({bytes.begin(), bytes.begin() + static_cast<long>(n)});
        if (s.whole_from != 0 && n >= s.whole_from) {
          ASSERT_EQ(outcome, whole) << "cut at " << n;
          continue;
        }
        const bool refused = std::find(s.errors.begin(), s.errors.end(), outcome) != s.errors.end();
        const bool read = !s.partly_read.empty() && outcome.rfind(s.partly_read, 0) == 0;
        ASSERT_TRUE(refused || read) << "cut at " << n << ": " << outcome;
      }
    }
  }
}

}  // namespace
