#include "imaging/rotation/rotate_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tuple>

#include "base/errors.h"
#include "imaging/rotation/trace.h"
#include "log/log_file.h"
#include "test_support.h"

namespace {

using imaging::Bitmap;
using imaging::MakeColor;
using imaging::TColor;
using testing_support::MakeBitmap;
using testing_support::ReadText;
using testing_support::TempDir;

const std::string kSeparator = "-----------------------------------------------";

class RotateTest : public ::testing::Test {
 protected:
  void SetUp() override { ProgramDir = dir_.path() + "/"; }
  void TearDown() override { ProgramDir.clear(); }

  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    const std::string text = ReadText(dir_ / "log.dat");
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "log does not end with CR LF";
    return lines;
  }

  static Bitmap Rotate(const Bitmap& source, double angle, imaging::RotateOptions options = {}) {
    Bitmap destination;
    imaging::RotateImage(source, destination, angle, source.Width() / 2, source.Height() / 2, options);
    return destination;
  }

  TempDir dir_;
};

TColor Colorful(int x, int y) {
  return MakeColor(static_cast<unsigned>((x * 60 + y * 20) % 256), static_cast<unsigned>((x * 30 + y * 90 + 7) % 256),
                   static_cast<unsigned>((255 - x * 50 - y * 40 + 512) % 256));
}

// Expected pictures from an independent script that follows the rotation's steps
// in double precision with the same C library (rows top to bottom).
TEST_F(RotateTest, SmallPictureGoldens) {
  const struct {
    double angle;
    TColor rows[3][4];
  } cases[] = {
      {30,
       {{MakeColor(18, 89, 181), MakeColor(52, 88, 199), MakeColor(80, 50, 158), MakeColor(92, 50, 90)},
        {MakeColor(49, 173, 144), MakeColor(84, 156, 125), MakeColor(163, 185, 123), MakeColor(164, 123, 79)},
        {MakeColor(13, 28, 16), MakeColor(91, 156, 60), MakeColor(169, 125, 46), MakeColor(136, 84, 33)}}},
      {-135,
       {{MakeColor(0, 0, 0), MakeColor(100, 93, 32), MakeColor(201, 101, 42), MakeColor(79, 123, 37)},
        {MakeColor(74, 40, 43), MakeColor(169, 107, 104), MakeColor(169, 192, 126), MakeColor(106, 201, 120)},
        {MakeColor(0, 0, 0), MakeColor(60, 33, 77), MakeColor(74, 60, 183), MakeColor(45, 96, 155)}}},
  };
  const Bitmap source = MakeBitmap(4, 3, Colorful);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    const Bitmap result = Rotate(source, c.angle);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(result.GetPixel(x, y), c.rows[y][x]) << x << "," << y;
  }
}

TEST_F(RotateTest, AngleZeroLosesOneLevelOnTheCentreRow) {
  for (auto [w, h] : {std::pair{9, 9}, {200, 100}}) {
    SCOPED_TRACE(w);
    const Bitmap source = MakeBitmap(w, h, [](int x, int y) {
      return x % 7 == 3 ? MakeColor(255, 255, 255) : MakeColor(static_cast<unsigned>(x % 256), 0, static_cast<unsigned>((x + y) % 256));
    });
    const Bitmap result = Rotate(source, 0);
    const int cx = w / 2, cy = h / 2;
    EXPECT_EQ(result.GetPixel(cx, cy), source.GetPixel(cx, cy));
    for (int x = 0; x < w; ++x) {
      if (x == cx) continue;
      const TColor s = source.GetPixel(x, cy);
      const auto less = [](unsigned k) { return k == 0 ? 0u : k - 1; };
      EXPECT_EQ(result.GetPixel(x, cy), MakeColor(less(imaging::RedOf(s)), less(imaging::GreenOf(s)), less(imaging::BlueOf(s)))) << x;
    }
  }
}

TEST_F(RotateTest, WhiteArrivesAs254) {
  const Bitmap source = MakeBitmap(5, 5, [](int, int) { return imaging::kWhite; });
  const Bitmap result = Rotate(source, 0);
  EXPECT_EQ(result.GetPixel(0, 2), MakeColor(254, 254, 254));
}

TEST_F(RotateTest, QuarterTurnsMoveTheRightNeighbourOfTheCentre) {
  const struct {
    double angle;
    int dx, dy;  // where the pixel right of the centre arrives, from the centre
  } cases[] = {{90, 0, 1}, {-90, 0, -1}, {450, 0, 1}, {-270, 0, 1}, {180, -1, 0}, {720, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    Bitmap source = MakeBitmap(7, 7, [](int, int) { return TColor{0}; });
    source.SetPixel(4, 3, MakeColor(101, 151, 201));
    const Bitmap result = Rotate(source, c.angle);
    EXPECT_EQ(result.GetPixel(3 + c.dx, 3 + c.dy), MakeColor(100, 150, 200));
  }
}

TEST_F(RotateTest, DestinationTakesTheSourceSizeAndKeepsItsFormat) {
  Bitmap destination = Bitmap::Indexed(1, 1, 8, {0, imaging::kWhite, MakeColor(100, 100, 100)});
  const Bitmap source = MakeBitmap(6, 4, [](int, int) { return MakeColor(100, 100, 100); });
  imaging::RotateImage(source, destination, 0, 3, 2);
  EXPECT_EQ(destination.Width(), 6);
  EXPECT_EQ(destination.Height(), 4);
  EXPECT_EQ(destination.BitsPerPixel(), 8);
  EXPECT_EQ(destination.GetPixel(0, 2), MakeColor(100, 100, 100));  // 99 stored as nearest
}

TEST_F(RotateTest, TraceOfATinyBlackPicture) {
  const Bitmap source = MakeBitmap(2, 1, [](int, int) { return TColor{0}; });
  Rotate(source, 0);
  // sin(pi) is 1.2246467991473532e-16: the first pixel lands a hair below row 0.
  const std::vector<std::string> expected = {
      kSeparator,
      "bl! i:0 j:0",
      "bl! i:1 j:0",
      "r:0 g:0 b:0",
      "(_(_(_(_)_)_)_)",
      "raz_x:0 raz_y:1.22464679914735E-16 raz_x*toch:0",
      " soot_y_1:0 soot_y_2:255",
      " prav:0 lev:256",
      "d00:255 d01:0 d10:0 d11:0  sum:255",
      "r00:0 g00:0 b00:0 r00ok:0 g00ok:0 b00ok:0",
      "r:0 g:0 b:0",
      "r*d00/256=0 g*d00/256=0 b*d00/256=0",
      "i:0 j:0",
  };
  EXPECT_EQ(LogLines(), expected);
}

TEST_F(RotateTest, TraceUsesTheGivenDecimalSeparator) {
  const Bitmap source = MakeBitmap(2, 1, [](int, int) { return TColor{0}; });
  imaging::RotateOptions options;
  options.decimal_separator = ",";
  Rotate(source, 0, options);
  EXPECT_EQ(LogLines()[5], "raz_x:0 raz_y:1,22464679914735E-16 raz_x*toch:0");
}

TEST_F(RotateTest, TraceBlocksAlwaysAddUp) {
  const Bitmap source = MakeBitmap(13, 11, [](int x, int y) { return (x * y) % 5 == 0 ? TColor{0} : MakeColor(1, 0, 2); });
  Rotate(source, 37.5);
  const auto lines = LogLines();
  int blocks = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != "(_(_(_(_)_)_)_)") continue;
    ++blocks;
    ASSERT_LT(i + 9, lines.size() + 1);
    int s1, s2, prav, lev;
    ASSERT_EQ(std::sscanf(lines[i + 2].c_str(), " soot_y_1:%d soot_y_2:%d", &s1, &s2), 2);
    ASSERT_EQ(std::sscanf(lines[i + 3].c_str(), " prav:%d lev:%d", &prav, &lev), 2);
    EXPECT_EQ(s1 + s2, 255);
    EXPECT_EQ(prav + lev, 256);
    EXPECT_NE(lines[i + 4].find("  sum:255"), std::string::npos);
    EXPECT_EQ(lines[i + 4].substr(lines[i + 4].size() - 9), "  sum:255");
    EXPECT_EQ(lines[i + 5], "r00:0 g00:0 b00:0 r00ok:0 g00ok:0 b00ok:0");
    EXPECT_EQ(lines[i + 8].rfind("i:", 0), 0u);
  }
  EXPECT_GT(blocks, 0);
}

TEST_F(RotateTest, BlackCentrePixelGivesOnlyItsSnapshotLine) {
  const Bitmap source = MakeBitmap(1, 1, [](int, int) { return TColor{0}; });
  const Bitmap result = Rotate(source, 30);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{kSeparator, "bl! i:0 j:0"}));
  EXPECT_EQ(result.GetPixel(0, 0), 0u);
}

TEST_F(RotateTest, EmptyPictureLogsOnlyTheSeparator) {
  Bitmap destination(3, 3);
  imaging::RotateImage(Bitmap(), destination, 30, 0, 0);
  EXPECT_EQ(destination.Width(), 0);
  EXPECT_EQ(LogLines(), std::vector<std::string>{kSeparator});
}

// A fully transparent pixel is no black pixel for the trace: a transparent
// picture's trace is the separator alone, and an opaque picture with alpha
// traces as the same picture without it.
TEST_F(RotateTest, TransparentPixelsAreNotTracedAsBlack) {
  const auto colour = [](int x, int y) { return (x + y) % 4 == 0 ? TColor{0} : Colorful(x, y); };
  const Bitmap plain = MakeBitmap(23, 17, colour);
  const auto with_alpha = [&](unsigned alpha) {
    Bitmap b = Bitmap::Masked(23, 17, 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000});
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 23; ++x) {
        const TColor c = colour(x, y);
        std::uint8_t* p = b.RowData(y) + 4 * x;
        p[0] = static_cast<std::uint8_t>(imaging::BlueOf(c)), p[1] = static_cast<std::uint8_t>(imaging::GreenOf(c));
        p[2] = static_cast<std::uint8_t>(imaging::RedOf(c)), p[3] = static_cast<std::uint8_t>(alpha);
      }
    b.NoteRawWrites();
    return b;
  };
  const auto trace_of = [&](const Bitmap& source) {
    std::filesystem::remove(dir_ / "log.dat");
    Bitmap destination;
    imaging::RotateImage(source, destination, 30, 11, 8);
    return LogLines();
  };
  const auto plain_trace = trace_of(plain);
  ASSERT_GT(plain_trace.size(), 100u);
  EXPECT_EQ(trace_of(with_alpha(255)), plain_trace);
  EXPECT_EQ(trace_of(with_alpha(0)), std::vector<std::string>{kSeparator});
}

// The rotation's rule written out plainly: per-pixel trig, pixel access only;
// its trace goes to `trace` when one is given.
Bitmap StraightforwardTurn(const Bitmap& source, double angle, int cx, int cy,
                           imaging::RotationTrace* trace = nullptr) {
  const int w = source.Width(), h = source.Height();
  Bitmap out(w, h);
  out.Fill(0);
  if (trace != nullptr) {
    trace->Rule();
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < h; ++y)
        if (source.GetPixel(x, y) == 0) trace->BlackSource(x, y);
  }
  const double alpha = angle * (1.0 / 180.0) * 3.141592653589793;
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      const TColor c = source.GetPixel(x, y);
      if (x == cx && y == cy) {
        out.SetPixel(x, y, c);
        continue;
      }
      const int dx = x - cx, dy = y - cy;
      const double dist = std::sqrt(std::pow(dx, 2.0) + std::pow(dy, 2.0));
      double theta0 = std::acos(dx / dist);
      if ((dx <= 0 && dy < 0) || (dx > 0 && dy <= 0)) theta0 = -theta0;
      const double X = cx + dist * std::cos(alpha + theta0), Y = cy + dist * std::sin(alpha + theta0);
      int px = static_cast<int>(std::floor(X)), py = static_cast<int>(std::floor(Y));
      double fx = X - px, fy = Y - py;
      if (fx >= 1.0) ++px, fx = 0;
      if (fy >= 1.0) ++py, fy = 0;
      const unsigned s1 = static_cast<unsigned>(fy * 256), s2 = 255 - s1;
      const unsigned right = static_cast<unsigned>(256 * fx), left = 256 - right;
      const struct {
        int x, y;
        unsigned weight;
      } targets[] = {{px, py, left * s2}, {px + 1, py, right * s2}, {px, py + 1, left * s1}, {px + 1, py + 1, right * s1}};
      const TColor old00 = out.GetPixel(px, py);
      for (const auto& t : targets) {
        const TColor old = out.GetPixel(t.x, t.y);
        if (old == imaging::kInvalidColor) continue;
        const auto add = [&](unsigned have, unsigned channel) { return std::min(255u, have + ((channel * t.weight) >> 16)); };
        out.SetPixel(t.x, t.y, MakeColor(add(imaging::RedOf(old), imaging::RedOf(c)), add(imaging::GreenOf(old), imaging::GreenOf(c)),
                                         add(imaging::BlueOf(old), imaging::BlueOf(c))));
      }
      const bool black00 = out.GetPixel(px, py) == 0;
      if (trace != nullptr && (black00 || c == 0))
        trace->Turned(fx, fy, imaging::RedOf(c), imaging::GreenOf(c), imaging::BlueOf(c), old00, black00, x, y);
    }
  return out;
}

TEST_F(RotateTest, PicturesOfAnySizeTurnByTheSameRule) {
  const struct {
    int w, h;
    double angle;
  } cases[] = {{613, 509, 17}, {1200, 41, -33.5}, {37, 777, 90}, {501, 1, 45}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const Bitmap source = MakeBitmap(c.w, c.h, [](int x, int y) { return Colorful(x % 97, y % 89); });
    const Bitmap turned = Rotate(source, c.angle);
    EXPECT_TRUE(testing_support::SamePixels(turned, StraightforwardTurn(source, c.angle, c.w / 2, c.h / 2)));
    EXPECT_EQ(SourceSnapshot.Width(), c.w);
    EXPECT_EQ(SourceSnapshot.Height(), c.h);
  }
}

// Picture and trace to the last bit as the rule's plain per-pixel trig gives
// them, where landing places fall on or a hair from pixel edges (quarter and
// eighth turns, large and negative angles), with many black pixels traced, and
// with the centre far outside.
TEST_F(RotateTest, PictureAndTraceFollowTheRuleToTheLastBit) {
  const auto black_heavy = [](int x, int y) { return (x * y) % 5 == 0 || y % 7 == 0 ? TColor{0} : Colorful(x, y); };
  const struct {
    const char* what;
    int w, h;
    double angle;
    int cx, cy;
  } cases[] = {
      {"thirty degrees", 161, 103, 30, 80, 51},      {"quarter turn", 80, 61, 90, 40, 30},
      {"half turn", 61, 80, 180, 30, 40},            {"three quarters", 64, 51, 270, 32, 25},
      {"eighth turn", 90, 90, 45, 45, 45},           {"no turn", 40, 33, -0.0, 20, 16},
      {"whole turns", 70, 51, 720, 35, 25},          {"negative", 90, 57, -123.456, 45, 28},
      {"large angle", 90, 60, 1.0e7 - 0.1, 45, 30},  {"tiny angle", 120, 30, 1.0e-9, 60, 15},
      {"centre far outside", 80, 60, 7, -3000, 2500}, {"thin and long", 2000, 3, 60, 1000, 1},
      // Columns taller than one segment of rows worked out at once.
      {"taller than a segment", 2, 140000, 33, 1, 70000}, {"tall quarter turn", 2, 140000, 90, 1, 70000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bitmap source = MakeBitmap(c.w, c.h, black_heavy);
    std::filesystem::remove(dir_ / "log.dat");
    Bitmap expected;
    {
      imaging::RotationTrace trace(dir_ / "log.dat", ".", false);
      expected = StraightforwardTurn(source, c.angle, c.cx, c.cy, &trace);
      trace.Close();
    }
    const std::string expected_trace = ReadText(dir_ / "log.dat");
    for (const int threads : {1, 2}) {
      SCOPED_TRACE(std::to_string(threads) + " cores");
      std::filesystem::remove(dir_ / "log.dat");
      imaging::RotateOptions options;
      options.threads = threads;
      Bitmap turned;
      imaging::RotateImage(source, turned, c.angle, c.cx, c.cy, options);
      EXPECT_TRUE(testing_support::SamePixels(turned, expected));
      EXPECT_TRUE(ReadText(dir_ / "log.dat") == expected_trace) << "traces differ";
    }
  }
}

TEST_F(RotateTest, UnwritableLogStopsBeforeThePictureChanges) {
  std::filesystem::create_directory(dir_ / "log.dat");
  Bitmap destination(2, 2);
  EXPECT_THROW(imaging::RotateImage(Bitmap(5, 5), destination, 30, 2, 2), EFCreateError);
  EXPECT_EQ(destination.Width(), 2);
  EXPECT_EQ(destination.GetPixel(0, 0), imaging::kWhite);
}

// Past ten million degrees a double holds no fraction of a turn worth
// drawing: such an angle is refused before the log or the destination is touched.
TEST_F(RotateTest, AnglesPastTenMillionDegreesAreRefused) {
  const struct {
    double angle;
    bool turns;
  } cases[] = {
      {1.0e7, true},
      {-1.0e7, true},
      {std::nextafter(1.0e7, 2.0e7), false},
      {-1.0e7 - 1, false},
      {1.0e16, false},
      {HUGE_VAL, false},
      {-HUGE_VAL, false},
      {std::nan(""), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    std::filesystem::remove(dir_ / "log.dat");
    Bitmap destination(2, 2);
    if (c.turns) {
      imaging::RotateImage(Bitmap(5, 5), destination, c.angle, 2, 2);
      EXPECT_EQ(destination.Width(), 5);
      continue;
    }
    try {
      imaging::RotateImage(Bitmap(5, 5), destination, c.angle, 2, 2);
      ADD_FAILURE() << "turned";
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), "The angle must lie between -10000000 and 10000000 degrees");
    }
    EXPECT_EQ(destination.Width(), 2);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "log.dat"));
  }
}

TEST_F(RotateTest, MessagesAreProcessedOnEveryHundredthAntiDiagonal) {
  int calls = 0;
  imaging::RotateOptions options;
  options.threads = 1;
  std::string log_at_first_call;
  options.process_messages = [&] {
    if (calls++ == 0) log_at_first_call = ReadText(dir_ / "log.dat");
  };
  // Progress comes with each message point: the column, never going back.
  std::vector<int> columns;
  options.progress = [&](int done, int total) {
    EXPECT_EQ(total, 150);
    EXPECT_EQ(static_cast<int>(columns.size()), calls);
    columns.push_back(done);
  };
  const Bitmap source = MakeBitmap(150, 120, [](int, int) { return TColor{0}; });
  Rotate(source, 10, options);
  // Pixels with x + y in {0, 100, 200}: 1 + 100 + 51 (x from 80 to 149 with y = 200 - x < 120... )
  int expected = 0;
  for (int x = 0; x < 150; ++x)
    for (int y = 0; y < 120; ++y) expected += (x + y) % 100 == 0;
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(static_cast<int>(columns.size()), calls);
  EXPECT_TRUE(std::is_sorted(columns.begin(), columns.end()));
  EXPECT_EQ(columns.front(), 0);
  EXPECT_EQ(columns.back(), 149);
  // The snapshot's lines are in the file before the first message is processed.
  EXPECT_NE(log_at_first_call.find("bl! i:149 j:119\r\n"), std::string::npos);
}

// On any number of cores the picture and every trace byte are the one-core
// result: odd sizes, quarter turns, black-heavy pictures, a centre outside,
// and a picture wide enough for several chunks of columns.
TEST_F(RotateTest, EveryCoreCountGivesTheOneCoreResult) {
  const auto black_heavy = [](int x, int y) { return (x * y) % 5 == 0 || y % 7 == 0 ? TColor{0} : Colorful(x, y); };
  const struct {
    const char* what;
    Bitmap source;
    double angle;
    int cx, cy;
    std::vector<int> threads;
    imaging::Canvas canvas = imaging::Canvas::kSame;
    imaging::Background background = {};
  } cases[] = {
      {"odd size", MakeBitmap(37, 23, black_heavy), 12.34, 18, 11, {2, 3, 4}},
      {"quarter turn", MakeBitmap(40, 29, black_heavy), 90, 20, 14, {2, 3}},
      {"half turn", MakeBitmap(33, 40, black_heavy), 180, 16, 20, {2}},
      {"three quarters", MakeBitmap(29, 31, black_heavy), 270, 14, 15, {3}},
      {"no turn", MakeBitmap(21, 19, black_heavy), 0, 10, 9, {2}},
      {"backwards", MakeBitmap(25, 64, black_heavy), -47.5, 12, 32, {2, 4}},
      {"centre outside", MakeBitmap(30, 20, black_heavy), 33, -7, 40, {2, 3}},
      {"all black", MakeBitmap(24, 24, [](int, int) { return TColor{0}; }), 30, 12, 12, {2}},
      {"one row", MakeBitmap(50, 1, black_heavy), 20, 25, 0, {2}},
      {"two rows, more cores", MakeBitmap(9, 2, black_heavy), 45, 4, 1, {4}},
      {"expanded canvas, white background", MakeBitmap(37, 23, black_heavy), 30, 18, 11, {2, 3}, imaging::Canvas::kExpand,
       {false, imaging::kWhite}},
      {"cropped, transparent", MakeBitmap(40, 26, black_heavy), -20, 20, 13, {2}, imaging::Canvas::kCrop, {true, 0}},
      {"columns taller than a chunk", MakeBitmap(3, 70000, black_heavy), 21, 1, 35000, {2, 3}},
      {"several chunks of columns",
       MakeBitmap(500, 1100, [](int x, int y) { return (x * y) % 97 == 0 ? TColor{0} : Colorful(x, y); }), 21, 250,
       550, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto turn = [&](int threads, bool window) {
      std::filesystem::remove(dir_ / "log.dat");
      imaging::RotateOptions options;
      options.threads = threads;
      options.canvas = c.canvas;
      options.background = c.background;
      if (window) options.process_messages = [] {};
      Bitmap destination;
      imaging::RotateImage(c.source, destination, c.angle, c.cx, c.cy, options);
      return std::make_pair(std::move(destination), ReadText(dir_ / "log.dat"));
    };
    const auto [one_picture, one_trace] = turn(1, false);
    for (const int threads : c.threads) {
      for (const bool window : {false, true}) {
        SCOPED_TRACE(std::to_string(threads) + (window ? " cores, window" : " cores"));
        const auto [picture, trace] = turn(threads, window);
        EXPECT_TRUE(testing_support::SamePixels(picture, one_picture));
        EXPECT_TRUE(trace == one_trace) << "traces differ";
      }
    }
  }
}

Bitmap TurnWith(const Bitmap& source, double angle, imaging::Spreading spreading, imaging::Canvas canvas = imaging::Canvas::kSame,
               imaging::Background background = {}, int threads = 0) {
  imaging::RotateOptions options;
  options.spreading = spreading;
  options.canvas = canvas;
  options.background = background;
  options.threads = threads;
  options.trace = false;
  Bitmap destination;
  imaging::RotateImage(source, destination, angle, source.Width() / 2, source.Height() / 2, options);
  return destination;
}

using imaging::Spreading;
constexpr Spreading kAllSpreadings[] = {Spreading::kExact, Spreading::kSmooth, Spreading::kSharp};

// Whether pixel (x, y) of the frame lies wholly inside (1), wholly outside (-1)
// or across the edge (0) of a w x h picture turned by `angle` about (w/2, h/2)
// and moved by (ox, oy): its corners turned back must lie within the
// picture's pixel squares, [-0.5, w - 0.5] x [-0.5, h - 0.5] about the centres.
int InsideTurned(int x, int y, int w, int h, double angle, int ox, int oy) {
  const double a = angle * 3.141592653589793 / 180, c = std::cos(a), s = std::sin(a);
  const int cx = w / 2, cy = h / 2;
  int inside = 0;
  for (const auto& [u, v] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
    const double px = x + u - 0.5 - ox - cx, py = y + v - 0.5 - oy - cy;
    const double sx = cx + px * c + py * s, sy = cy - px * s + py * c;
    inside += sx >= -0.5 - 1e-6 && sx <= w - 0.5 + 1e-6 && sy >= -0.5 - 1e-6 && sy <= h - 0.5 + 1e-6;
  }
  // Four corners out can still clip a corner of the turned picture: call it
  // outside only when its centre is a pixel away from the picture.
  if (inside == 4) return 1;
  if (inside > 0) return 0;
  const double px = x - ox - cx, py = y - oy - cy;
  const double sx = cx + px * c + py * s, sy = cy - px * s + py * c;
  return sx < -2 || sx > w + 1 || sy < -2 || sy > h + 1 ? -1 : 0;
}

// A flat picture stays flat inside: the smooth and sharp spreadings divide by
// what each pixel received, where the exact rule leaves its pattern.
TEST_F(RotateTest, SmoothAndSharpLeaveNoPattern) {
  const Bitmap grey = MakeBitmap(200, 160, [](int, int) { return MakeColor(128, 128, 128); });
  for (const double angle : {30.0, 45.0, -17.3}) {
    for (const Spreading spreading : kAllSpreadings) {
      SCOPED_TRACE(std::to_string(angle) + " degrees, spreading " + std::to_string(static_cast<int>(spreading)));
      const Bitmap turned = TurnWith(grey, angle, spreading);
      int lowest = 255, highest = 0;
      for (int y = 40; y < 120; ++y)
        for (int x = 60; x < 140; ++x) {
          const int red = static_cast<int>(imaging::RedOf(turned.GetPixel(x, y)));
          lowest = std::min(lowest, red);
          highest = std::max(highest, red);
        }
      if (spreading == Spreading::kExact) {
        EXPECT_GT(highest - lowest, 10);
      } else {
        EXPECT_GE(lowest, 127);
        EXPECT_LE(highest, 129);
      }
    }
  }
}

// At whole quarter turns the smooth and sharp spreadings move every pixel to
// its place unchanged, and an expanded canvas holds exactly the turned picture.
TEST_F(RotateTest, QuarterTurnsMovePixelsWhole) {
  const Bitmap source = MakeBitmap(37, 24, Colorful);
  const struct {
    double angle;
    int w, h;
    std::pair<int, int> (*to)(int x, int y);  // where source pixel (x, y) goes
  } cases[] = {
      {0, 37, 24, [](int x, int y) { return std::pair{x, y}; }},
      {360, 37, 24, [](int x, int y) { return std::pair{x, y}; }},
      {90, 24, 37, [](int x, int y) { return std::pair{23 - y, x}; }},
      {-270, 24, 37, [](int x, int y) { return std::pair{23 - y, x}; }},
      {180, 37, 24, [](int x, int y) { return std::pair{36 - x, 23 - y}; }},
      {270, 24, 37, [](int x, int y) { return std::pair{y, 36 - x}; }},
  };
  for (const auto& c : cases) {
    for (const Spreading spreading : {Spreading::kSmooth, Spreading::kSharp}) {
      SCOPED_TRACE(std::to_string(c.angle) + " degrees, spreading " + std::to_string(static_cast<int>(spreading)));
      const Bitmap turned = TurnWith(source, c.angle, spreading, imaging::Canvas::kExpand);
      ASSERT_EQ(turned.Width(), c.w);
      ASSERT_EQ(turned.Height(), c.h);
      for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 37; ++x) {
          const auto [tx, ty] = c.to(x, y);
          ASSERT_EQ(turned.GetPixel(tx, ty), source.GetPixel(x, y)) << x << "," << y;
        }
    }
  }
}

// The canvas takes the whole turned picture, or the largest part of it that
// keeps the proportions; a turn by nothing keeps the picture as it is.
TEST_F(RotateTest, CanvasFramesTheTurnedPicture) {
  const Bitmap source = MakeBitmap(100, 80, [](int x, int y) { return Colorful(x, y) | 0x010101; });
  // 100 x 80 by 90 degrees keeps its top row (it lands in the last column).
  const Bitmap quarter = TurnWith(source, 90, Spreading::kExact, imaging::Canvas::kExpand);
  EXPECT_EQ(quarter.Width(), 80);
  EXPECT_EQ(quarter.Height(), 100);
  for (int y = 1; y < 99; ++y) ASSERT_NE(quarter.GetPixel(79, y), TColor{0}) << y;
  // 30 degrees: the turned squares' box, 100 cos + 80 sin by 100 sin + 80 cos.
  const Bitmap expanded = TurnWith(source, 30, Spreading::kSmooth, imaging::Canvas::kExpand);
  EXPECT_NEAR(expanded.Width(), 126.6, 1.5);
  EXPECT_NEAR(expanded.Height(), 119.3, 1.5);
  for (const imaging::Canvas canvas : {imaging::Canvas::kSame, imaging::Canvas::kExpand, imaging::Canvas::kCrop}) {
    SCOPED_TRACE(static_cast<int>(canvas));
    EXPECT_TRUE(testing_support::SamePixels(TurnWith(source, 0, Spreading::kSmooth, canvas), source));
    EXPECT_TRUE(testing_support::SamePixels(TurnWith(source, 360, Spreading::kSharp, canvas), source));
    EXPECT_TRUE(testing_support::SamePixels(TurnWith(source, 0, Spreading::kExact, canvas),
                                            TurnWith(source, 0, Spreading::kExact)));
  }
  // The crop keeps the proportions, and every pixel of it has all its shares.
  for (const Spreading spreading : kAllSpreadings) {
    const Bitmap cropped = TurnWith(source, 30, spreading, imaging::Canvas::kCrop, {false, imaging::kWhite});
    EXPECT_NEAR(static_cast<double>(cropped.Width()) / cropped.Height(), 1.25, 0.05);
    EXPECT_TRUE(testing_support::SamePixels(cropped, TurnWith(source, 30, spreading, imaging::Canvas::kCrop)));
  }
  // Nothing whole would be left: refused, the destination as it was.
  for (const auto& [w, h, angle] : {std::tuple{30000, 2, 45.0}, std::tuple{3, 1, 30.0}}) {
    Bitmap destination(4, 4);
    imaging::RotateOptions options;
    options.canvas = imaging::Canvas::kCrop;
    try {
      imaging::RotateImage(Bitmap(w, h), destination, angle, w / 2, h / 2, options);
      ADD_FAILURE() << w << "x" << h << " cropped";
    } catch (const EInvalidOperation& e) {
      EXPECT_STREQ(e.what(), "Nothing of the picture would remain");
    }
    EXPECT_EQ(destination.Width(), 4);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "log.dat"));
  }
}

// The background shows only where the turned picture does not cover a pixel's
// whole area: inside, a transparent result is opaque and a white one is the
// black one's picture; wholly outside, the background alone.
TEST_F(RotateTest, BackgroundShowsOnlyOutside) {
  const Bitmap source = MakeBitmap(120, 90, [](int x, int y) { return Colorful(x, y) | 0x404040; });
  for (const Spreading spreading : kAllSpreadings) {
    for (const imaging::Canvas canvas : {imaging::Canvas::kSame, imaging::Canvas::kExpand}) {
      SCOPED_TRACE("spreading " + std::to_string(static_cast<int>(spreading)) + ", canvas " +
                   std::to_string(static_cast<int>(canvas)));
      const Bitmap black = TurnWith(source, 30, spreading, canvas);
      const Bitmap white = TurnWith(source, 30, spreading, canvas, {false, imaging::kWhite});
      const Bitmap clear = TurnWith(source, 30, spreading, canvas, {true, 0});
      ASSERT_TRUE(clear.HasAlpha());
      // The grown canvas starts at the pixel holding the turned squares' leftmost
      // and topmost points.
      int ox = 0, oy = 0;
      if (canvas == imaging::Canvas::kExpand) {
        const double a = 30 * 3.141592653589793 / 180;
        double left = 1e9, top = 1e9;
        for (const auto& [u, v] : {std::pair{-0.5, -0.5}, {119.5, -0.5}, {-0.5, 89.5}, {119.5, 89.5}}) {
          left = std::min(left, 60 + (u - 60) * std::cos(a) - (v - 45) * std::sin(a) + 0.5);
          top = std::min(top, 45 + (u - 60) * std::sin(a) + (v - 45) * std::cos(a) + 0.5);
        }
        ox = -static_cast<int>(std::floor(left));
        oy = -static_cast<int>(std::floor(top));
      }
      for (int y = 0; y < black.Height(); ++y)
        for (int x = 0; x < black.Width(); ++x) {
          const int where = InsideTurned(x, y, 120, 90, 30, ox, oy);
          if (where == 1) {
            ASSERT_EQ(clear.AlphaAt(x, y), 255u) << x << "," << y;
            ASSERT_EQ(white.GetPixel(x, y), black.GetPixel(x, y)) << x << "," << y;
            ASSERT_EQ(clear.GetPixel(x, y), black.GetPixel(x, y)) << x << "," << y;
          } else if (where == -1) {
            ASSERT_EQ(clear.AlphaAt(x, y), 0u) << x << "," << y;
            ASSERT_EQ(white.GetPixel(x, y), imaging::kWhite) << x << "," << y;
            ASSERT_EQ(black.GetPixel(x, y), TColor{0}) << x << "," << y;
          }
        }
    }
  }
}

// A picture with alpha turns with it: what was transparent stays transparent
// (never opaque black), what was opaque stays opaque, on a second turn too.
TEST_F(RotateTest, TransparentSourceStaysTransparent) {
  Bitmap source = Bitmap::Masked(90, 70, 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000});
  // An opaque orange disc on a transparent field.
  const auto in_disc = [](int x, int y) { return (x - 45) * (x - 45) + (y - 35) * (y - 35) < 20 * 20; };
  for (int y = 0; y < 70; ++y) {
    std::uint8_t* row = source.RowData(y);
    for (int x = 0; x < 90; ++x) {
      const bool disc = in_disc(x, y);
      row[4 * x] = disc ? 0x20 : 0xFF;
      row[4 * x + 1] = disc ? 0x80 : 0xFF;
      row[4 * x + 2] = disc ? 0xFF : 0xFF;
      row[4 * x + 3] = disc ? 0xFF : 0x00;
    }
  }
  source.NoteRawWrites();
  for (const Spreading spreading : kAllSpreadings) {
    SCOPED_TRACE(static_cast<int>(spreading));
    const Bitmap once = TurnWith(source, 30, spreading, imaging::Canvas::kSame, {true, 0});
    const Bitmap twice = TurnWith(once, 30, spreading, imaging::Canvas::kSame, {true, 0});
    const Bitmap on_white = TurnWith(source, 30, spreading, imaging::Canvas::kSame, {false, imaging::kWhite});
    for (int y = 0; y < 70; ++y)
      for (int x = 0; x < 90; ++x) {
        const double r = std::hypot(x - 45, y - 35);
        if (r > 23) {
          ASSERT_EQ(twice.AlphaAt(x, y), 0u) << x << "," << y;
          ASSERT_EQ(on_white.GetPixel(x, y), imaging::kWhite) << x << "," << y;
        }
        if (r < 16) {
          ASSERT_EQ(twice.AlphaAt(x, y), 255u) << x << "," << y;
          ASSERT_GT(imaging::RedOf(twice.GetPixel(x, y)), 200u) << x << "," << y;
          ASSERT_GT(imaging::RedOf(on_white.GetPixel(x, y)), 200u) << x << "," << y;
          ASSERT_LT(imaging::BlueOf(on_white.GetPixel(x, y)), 60u) << x << "," << y;
        }
      }
  }
}

// Smooth and sharp are forward spreadings: each source pixel's colour goes to
// the targets around its landing place, weighted by the kernel along the
// source's own axes, and each target is divided by the weight it received.
// Checked against that spreading done plainly, in doubles, away from the
// picture's edges (where coverage blends in the background).
TEST_F(RotateTest, SmoothAndSharpAreTheNormalisedForwardSpreading) {
  const int w = 47, h = 35, cx = w / 2, cy = h / 2;
  const Bitmap source = MakeBitmap(w, h, Colorful);
  Bitmap wide = Bitmap::Masked(w, h, 32, imaging::ColorMasks{0x00FF0000, 0x0000FF00, 0x000000FF, 0});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) wide.SetPixel(x, y, Colorful(x, y));
  const auto tent = [](double t) { return std::max(0.0, 1 - std::fabs(t)); };
  const auto cubic = [](double t) {
    t = std::fabs(t);
    return t < 1 ? (1.5 * t - 2.5) * t * t + 1 : t < 2 ? ((-0.5 * t + 2.5) * t - 4) * t + 2 : 0.0;
  };
  for (const double angle : {17.0, -58.25, 90.0, 200.0}) {
    const double a = angle * M_PI / 180, c = std::cos(a), s = std::sin(a);
    for (const Spreading spreading : {Spreading::kSmooth, Spreading::kSharp}) {
      SCOPED_TRACE(std::to_string(angle) + (spreading == Spreading::kSharp ? " sharp" : " smooth"));
      std::vector<double> sums(static_cast<size_t>(4 * w * h), 0.0);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const double lx = cx + (x - cx) * c - (y - cy) * s, ly = cy + (x - cx) * s + (y - cy) * c;
          const TColor colour = source.GetPixel(x, y);
          for (int ty = static_cast<int>(ly) - 3; ty <= static_cast<int>(ly) + 3; ++ty)
            for (int tx = static_cast<int>(lx) - 3; tx <= static_cast<int>(lx) + 3; ++tx) {
              if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
              // The target's offset from the landing place, in the source's axes.
              const double u = (tx - lx) * c + (ty - ly) * s, v = -(tx - lx) * s + (ty - ly) * c;
              const double weight = spreading == Spreading::kSharp ? cubic(u) * cubic(v) : tent(u) * tent(v);
              double* sum = &sums[static_cast<size_t>(4 * (ty * w + tx))];
              sum[0] += weight * imaging::RedOf(colour);
              sum[1] += weight * imaging::GreenOf(colour);
              sum[2] += weight * imaging::BlueOf(colour);
              sum[3] += weight;
            }
        }
      const Bitmap turned = TurnWith(source, angle, spreading);
      // A 24-bit picture is read in place, any other through the rotation's
      // copy: the same picture either way.
      EXPECT_TRUE(testing_support::SamePixels(TurnWith(wide, angle, spreading), turned));
      int compared = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Where the target turned back lies well inside the source.
          const double u = cx + (x - cx) * c + (y - cy) * s, v = cy - (x - cx) * s + (y - cy) * c;
          if (u < 3 || v < 3 || u > w - 4 || v > h - 4) continue;
          const double* sum = &sums[static_cast<size_t>(4 * (y * w + x))];
          const TColor got = turned.GetPixel(x, y);
          const unsigned channels[] = {imaging::RedOf(got), imaging::GreenOf(got), imaging::BlueOf(got)};
          for (int k = 0; k < 3; ++k) {
            const double expected = std::clamp(sum[k] / sum[3], 0.0, 255.0);
            ASSERT_NEAR(channels[k], expected, 2.0) << x << "," << y << " channel " << k;
          }
          ++compared;
        }
      EXPECT_GT(compared, w * h / 4);
    }
  }
}

// The smooth and sharp spreadings, like the exact rule, give one picture on
// any number of cores.
TEST_F(RotateTest, SmoothAndSharpGiveOnePictureOnAnyCoreCount) {
  const Bitmap source = MakeBitmap(301, 211, Colorful);
  for (const Spreading spreading : {Spreading::kSmooth, Spreading::kSharp}) {
    for (const imaging::Background background : {imaging::Background{}, imaging::Background{true, 0}}) {
      const Bitmap one = TurnWith(source, 23.5, spreading, imaging::Canvas::kExpand, background, 1);
      for (const int threads : {2, 3}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(spreading)) + ", " + std::to_string(threads) + " cores");
        EXPECT_TRUE(testing_support::SamePixels(
            TurnWith(source, 23.5, spreading, imaging::Canvas::kExpand, background, threads), one));
      }
    }
  }
}

// A thin picture costs what a square of its pixels costs: no working memory
// grows with a column's height.
TEST_F(RotateTest, ThinPicturesNeedNoMoreMemory) {
  // Each in a process of its own: memory an earlier turn freed stays with the
  // allocator and would hide the next one's growth.
  const auto growth = [](int w, int h, int threads) {
    return std::stol(testing_support::InChild(false, 0, [&] {
      Bitmap source = Bitmap::Zeroed(w, h);
      Bitmap turned;
      imaging::RotateOptions options;
      options.trace = false;
      options.threads = threads;
      const long mib = testing_support::PeakGrowthMiB(
          [&] { imaging::RotateImage(std::move(source), turned, 30, w / 2, h / 2, options); });
      return std::to_string(turned.Height() == h ? mib : -1000);
    }));
  };
  for (const int threads : {1, 2}) {
    // 3 x 1.5 M and 2121 x 2121: the same 4.5 M pixels.
    const long thin = growth(3, 1500000, threads), square = growth(2121, 2121, threads);
    EXPECT_GT(square, 0);
    EXPECT_LE(thin, square * 5 / 4 + 4) << threads << " cores: " << thin << " MiB against " << square;
  }
}

TEST_F(RotateTest, LogBeginsAnewBeforeATraceWouldPassItsLimit) {
  const Bitmap black = MakeBitmap(60, 40, [](int, int) { return TColor{0}; });
  Rotate(black, 30);
  const std::string one_trace = ReadText(dir_ / "log.dat");
  std::filesystem::remove(dir_ / "log.dat");
  const auto whole_traces = [&](const std::string& text) {
    if (text.size() % one_trace.size() != 0) return false;
    for (size_t at = 0; at < text.size(); at += one_trace.size())
      if (text.compare(at, one_trace.size(), one_trace) != 0) return false;
    return true;
  };
  const size_t limit = 2 * one_trace.size() + 100;
  testing_support::ScopedEnv limit_env("POVOROT_LOG_LIMIT", std::to_string(limit).c_str());
  for (int turn = 0; turn < 4; ++turn) {
    SCOPED_TRACE(turn);
    Rotate(black, 30);
    const std::string log = ReadText(dir_ / "log.dat");
    EXPECT_LE(log.size(), limit + one_trace.size());
    EXPECT_TRUE(whole_traces(log));
  }
  ASSERT_TRUE(std::filesystem::exists(dir_ / "log.dat.1"));
  EXPECT_TRUE(whole_traces(ReadText(dir_ / "log.dat.1")));
}

TEST_F(RotateTest, SameInputGivesSamePictureAndTrace) {
  const Bitmap source = MakeBitmap(31, 17, [](int x, int y) { return (x + y) % 4 ? Colorful(x, y) : TColor{0}; });
  const Bitmap first = Rotate(source, 12.34);
  const std::string first_log = ReadText(dir_ / "log.dat");
  std::filesystem::remove(dir_ / "log.dat");
  const Bitmap second = Rotate(source, 12.34);
  EXPECT_TRUE(testing_support::SamePixels(first, second));
  EXPECT_EQ(ReadText(dir_ / "log.dat"), first_log);
}

// Without a window looking in, the lines are written beside the rotation, in
// blocks that two threads share; the log must come out as the window's way,
// line by line at each message point, writes it.
TEST_F(RotateTest, TraceWrittenBesideTheRotationIsTheWindowsTrace) {
  const Bitmap source =
      MakeBitmap(160, 130, [](int x, int y) { return (x * y) % 3 == 0 || x % 7 == 0 ? TColor{0} : Colorful(x, y); });
  imaging::RotateOptions window;
  window.process_messages = [] {};
  const Bitmap seen = Rotate(source, 33.3, window);
  const std::string window_log = ReadText(dir_ / "log.dat");
  std::filesystem::remove(dir_ / "log.dat");
  const Bitmap beside = Rotate(source, 33.3);
  EXPECT_TRUE(testing_support::SamePixels(seen, beside));
  EXPECT_GT(window_log.size(), size_t{1} << 20);  // dozens of blocks
  EXPECT_TRUE(ReadText(dir_ / "log.dat") == window_log);
}

TEST_F(RotateTest, PositionJustBelowAWholeNumberCarriesToTheNextPixel) {
  // On a one-row picture a tiny negative angle puts the pixels right of the centre
  // at row -1.7e-17 * dist: the fraction Y - floor(Y) rounds to exactly 1. Taken
  // literally the share of 256 would wrap to 0 and the pixel would vanish at row -1.
  const Bitmap source = MakeBitmap(5, 1, [](int, int) { return MakeColor(200, 100, 50); });
  const Bitmap result = Rotate(source, -1e-15);
  for (int x = 0; x < 5; ++x)
    EXPECT_EQ(result.GetPixel(x, 0), x == 2 ? MakeColor(200, 100, 50) : MakeColor(199, 99, 49)) << x;
}

// The trace's later appends run beside the rotation; a disk that fills up
// there still ends the rotation with the error, and the log holds whole lines.
TEST_F(RotateTest, FullDiskDuringTheTraceEndsTheRotation) {
  constexpr rlim_t kLimit = 3 << 20;
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kLimit, kLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const Bitmap black = MakeBitmap(200, 200, [](int, int) { return TColor{0}; });  // about 11 MB of trace
    Bitmap destination(2, 2);
    try {
      imaging::RotateImage(black, destination, 30, 100, 100);
    } catch (const EWriteError&) {
      ::_exit(0);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string log = ReadText(dir_ / "log.dat");
  EXPECT_LE(log.size(), kLimit);
  EXPECT_GT(log.size(), size_t{1} << 20);
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

TEST(PointDistance, Table) {
  EXPECT_EQ(imaging::PointDistance(0, 0, 3, 4), 5.0);
  EXPECT_EQ(imaging::PointDistance(1, 1, 1, 1), 0.0);
  EXPECT_EQ(imaging::PointDistance(0, 0, -5, -12), 13.0);
  EXPECT_DOUBLE_EQ(imaging::PointDistance(0, 0, 1, 1), std::sqrt(2.0));
}

}  // namespace
