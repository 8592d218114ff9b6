/*
 * Runs metafiles through ReadMetafile and checks a short text for each: the kind and size when the
 * read succeeds, the error message when it fails. One helper builds that text, so corpus files and
 * deliberately short inputs are compared in the same way. What the pictures draw is not compared,
 * so a change in drawing records alone would pass here as long as kind and size stay the same.
 */
#include "imaging/codecs/metafile_reader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/errors.h"
#include "test_support.h"

namespace {

using testing_support::Bytes;
using testing_support::DataPath;
using testing_support::ReadFile;

// The prefix comes from the reader's enhanced flag, not from the file's extension. For example, a
// result with enhanced false, width 135 and height 62 gives "WMF 135x62".
std::string Outcome(const std::vector<std::uint8_t>& bytes) {
  return testing_support::Outcome([&] {
    const imaging::Metafile m = imaging::codecs::ReadMetafile(Bytes(bytes));
    return std::string(m.enhanced ? "EMF " : "WMF ") + std::to_string(m.width) + "x" + std::to_string(m.height);
  });
}

// Sizes from the corpus' own listing (frame or box at 96 per inch, rounded half up).
TEST(MetafileReader, Samples) {
  // A damaged file need not be refused: the one with broken handles must still give its size,
  // while the truncated one must end in a read error.
  const struct {
    const char* name;
    const char* outcome;
  } cases[] = {
      {"emf-broken-handles-bad_corrupted_2014-12-13-105759.emf", "EMF 1122x794"},
      {"emf-broken-header-bad_corrupted_2014-12-02-215338.emf", "Metafile is not valid"},
      {"emf-broken-nosig-bad_corrupted_2014-12-02-215428.emf", "Metafile is not valid"},
      {"emf-broken-truncated-bad_corrupted_2016-02-02-220639.emf", "Stream read error"},
      {"emf-chart-bitmap-test-011.emf", "EMF 463x346"},
      {"emf-chart-test-119.emf", "EMF 312x234"},
      {"emf-emfplus-bitmaps-test-160.emf", "EMF 305x365"},
      {"emf-emfplus-clip-test-179.emf", "EMF 112x135"},
      {"emf-emfplus-dual-test-000.emf", "EMF 464x239"},
      {"emf-emfplus-tiny-test-182.emf", "EMF 32x9"},
      {"emf-geopen-test-152.emf", "EMF 298x231"},
      {"emf-geopen-test-154.emf", "EMF 298x171"},
      {"emf-libuemf-ref.emf", "EMF 1122x794"},
      {"emf-linesfill-test-007.emf", "EMF 55x54"},
      {"emf-oversize-empty-test-030.emf", "EMF 635x762"},
      {"emf-oversize-test-166.emf", "EMF 946x657"},
      {"emf-pillow-drawing.emf", "EMF 110x110"},
      {"emf-printerref-EA-test-file-101.emf", "EMF 481x360"},
      {"emf-rtfjs-image-1.emf", "EMF 304x216"},
      {"emf-rtfjs-image-8.emf", "EMF 220x144"},
      {"emf-strokepath-test-186.emf", "EMF 150x51"},
      {"emf-xform-test-023.emf", "EMF 229x135"},
      {"emf-xform-test-124.emf", "EMF 157x111"},
      {"wmf-embedded-emf-rtfjs.wmf", "WMF 135x62"},
      {"wmf-libuemf-ref.wmf", "WMF 1122x794"},
      {"wmf-libwmf-2doorvan.wmf", "WMF 318x116"},
      {"wmf-libwmf-ant.wmf", "WMF 211x137"},
      {"wmf-libwmf-arrow01.wmf", "WMF 169x158"},
      {"wmf-libwmf-formula1.wmf", "WMF 222x41"},
      {"wmf-libwmf-fulltest.wmf", "WMF 1056x816"},
      {"wmf-libwmf-sample.wmf", "WMF 302x271"},
      {"wmf-nonplaceable-libwmf-p0000001.wmf", "Metafile is not valid"},
      {"wmf-notametafile-libwmf-Readme.wmf", "Metafile is not valid"},
      {"wmf-oversize-rtfjs-car-1.wmf", "WMF 744x657"},
      {"wmf-pillow-drawing.wmf", "WMF 110x110"},
      {"wmf-stretchdib-rtfjs-bm0.wmf", "WMF 188x282"},
      {"wmf-textbitmap-rtfjs-bm2.wmf", "WMF 537x143"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A mismatch does not stop the loop, so one run reports every file that differs.
    EXPECT_EQ(Outcome(ReadFile(DataPath(std::string("metafiles/") + c.name))), c.outcome);
  }
}

TEST(MetafileReader, ShortAndEmptyFiles) {
  // With no bytes at all the input counts as not a metafile, whereas the six bytes below count as
  // one that was cut short.
  EXPECT_EQ(Outcome({}), "Metafile is not valid");
  EXPECT_EQ(Outcome({0xD7, 0xCD, 0xC6, 0x9A, 0, 0}), "Stream read error");
  auto emf = ReadFile(DataPath("metafiles/emf-xform-test-023.emf"));
  // Samples reads this same file whole as 229x135, so the error comes from the cut alone. The
  // length must stay below the file's own size, as resize would otherwise pad it with zeros
  // instead of cutting it.
  emf.resize(200);
  EXPECT_EQ(Outcome(emf), "Stream read error");
}

}  // namespace
