#include "imaging/rotate_image.h"

#include <cmath>

#include "base/errors.h"
#include "base/messages.h"
#include "base/numbers.h"
#include "log/log_file.h"

std::uint8_t SourceSnapshot[imaging::kSnapshotSide][imaging::kSnapshotSide][3];

namespace imaging {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr int toch = 256;
// Pending trace lines are appended at least this often, to bound memory.
constexpr size_t kMaxPendingTrace = 1 << 20;

// Builds trace lines straight into the batch's buffer.
class Trace {
 public:
  Trace(std::string file_name, std::string separator)
      : batch_(std::move(file_name)), separator_(std::move(separator)), text_(batch_.Text()) {}

  Trace& operator<<(const char* label) {
    text_ += label;
    return *this;
  }
  Trace& operator<<(int value) {
    base::AppendInteger(text_, value);
    return *this;
  }
  Trace& operator<<(double value) {
    base::AppendGeneral(text_, value, separator_);
    return *this;
  }
  void EndLine() { batch_.EndLine(); }
  void Flush() { batch_.Flush(); }
  void FlushIfLarge() {
    if (batch_.PendingBytes() > kMaxPendingTrace) batch_.Flush();
  }

 private:
  applog::LogBatch batch_;
  std::string separator_;
  std::string& text_;
};

unsigned AddCapped(unsigned current, unsigned share) {
  const unsigned sum = current + share;
  return sum > 255 ? 255 : sum;
}

}  // namespace

double PointDistance(double a, double b, double c, double d) {
  return std::sqrt(std::pow(c - a, 2.0) + std::pow(d - b, 2.0));
}

void RotateImage(const Bitmap& source, Bitmap& destination, double angle, std::int32_t cx,
                 std::int32_t cy, const RotateOptions& options) {
  const int w = source.Width();
  const int h = source.Height();
  if (w > kSnapshotSide || h > kSnapshotSide)
    throw EInvalidOperation(std::string(base::kPictureTooLarge));

  Trace trace(options.log_file_name.empty() ? applog::LogFileName() : options.log_file_name,
              options.decimal_separator);
  trace << "-----------------------------------------------";
  trace.EndLine();
  trace.Flush();

  const double alpha = angle * (1.0 / 180.0) * kPi;
  destination.SetWidth(w);
  destination.SetHeight(h);

  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) {
      const TColor c = source.GetPixel(x, y);
      SourceSnapshot[x][y][0] = static_cast<std::uint8_t>(RedOf(c));
      SourceSnapshot[x][y][1] = static_cast<std::uint8_t>(GreenOf(c));
      SourceSnapshot[x][y][2] = static_cast<std::uint8_t>(BlueOf(c));
      if (c == 0) {
        trace << "bl! i:" << x << " j:" << y;
        trace.EndLine();
      }
    }
    trace.FlushIfLarge();
  }
  destination.Fill(0);

  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) {
      if ((x + y) % 100 == 0) {
        trace.Flush();
        if (options.process_messages) options.process_messages();
      }
      const unsigned R = SourceSnapshot[x][y][0];
      const unsigned G = SourceSnapshot[x][y][1];
      const unsigned B = SourceSnapshot[x][y][2];
      const std::int32_t dx = x - cx;
      const std::int32_t dy = y - cy;
      // dx and dy are whole numbers, so squaring them is exact, as pow(v, 2.0) is.
      const double dist = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
      if (dist == 0) {
        destination.SetPixel(x, y, MakeColor(R, G, B));
        continue;
      }
      double theta0 = std::acos(dx / dist);
      if ((dx <= 0 && dy < 0) || (dx > 0 && dy <= 0)) theta0 = -theta0;
      const double theta = alpha + theta0;
      const double X = cx + dist * std::cos(theta);
      const double Y = cy + dist * std::sin(theta);
      if (R == 0 && G == 0 && B == 0) {
        trace << "r:" << 0 << " g:" << 0 << " b:" << 0;
        trace.EndLine();
      }
      int px = static_cast<int>(std::floor(X));
      int py = static_cast<int>(std::floor(Y));
      double raz_x = X - px;
      double raz_y = Y - py;
      // Just below a whole number the fraction rounds to 1: that is the next pixel.
      if (raz_x >= 1.0) {
        ++px;
        raz_x = 0;
      }
      if (raz_y >= 1.0) {
        ++py;
        raz_y = 0;
      }
      const auto soot_y_1 = static_cast<std::uint8_t>(raz_y * toch);
      // 255, not 256: the four weights add up to 255, so white arrives as 254.
      const auto soot_y_2 = static_cast<std::uint8_t>(255 - soot_y_1);
      const auto prav = static_cast<std::int32_t>(toch * raz_x);
      const std::int32_t lev = toch - prav;
      const double d00 = lev * soot_y_2 / 256.0;
      const double d01 = lev * soot_y_1 / 256.0;
      const double d10 = prav * soot_y_2 / 256.0;
      const double d11 = prav * soot_y_1 / 256.0;
      // trunc(k * weight / 256) with weights in 1/256 steps, as whole numbers.
      const auto w00 = static_cast<unsigned>(lev * soot_y_2);
      const auto w01 = static_cast<unsigned>(lev * soot_y_1);
      const auto w10 = static_cast<unsigned>(prav * soot_y_2);
      const auto w11 = static_cast<unsigned>(prav * soot_y_1);

      const TColor c00 = destination.GetPixel(px, py);
      const TColor c10 = destination.GetPixel(px + 1, py);
      const TColor c01 = destination.GetPixel(px, py + 1);
      const TColor c11 = destination.GetPixel(px + 1, py + 1);
      const unsigned r00 = (R * w00) >> 16, g00 = (G * w00) >> 16, b00 = (B * w00) >> 16;
      const unsigned r00ok = AddCapped(RedOf(c00), r00);
      const unsigned g00ok = AddCapped(GreenOf(c00), g00);
      const unsigned b00ok = AddCapped(BlueOf(c00), b00);
      const auto spread = [&](TColor c, unsigned weight) {
        return MakeColor(AddCapped(RedOf(c), (R * weight) >> 16), AddCapped(GreenOf(c), (G * weight) >> 16),
                         AddCapped(BlueOf(c), (B * weight) >> 16));
      };
      destination.SetPixel(px, py, MakeColor(r00ok, g00ok, b00ok));
      destination.SetPixel(px + 1, py, spread(c10, w10));
      destination.SetPixel(px, py + 1, spread(c01, w01));
      destination.SetPixel(px + 1, py + 1, spread(c11, w11));

      if (destination.GetPixel(px, py) == 0) {
        trace << "(_(_(_(_)_)_)_)";
        trace.EndLine();
        trace << "raz_x:" << raz_x << " raz_y:" << raz_y << " raz_x*toch:" << raz_x * toch;
        trace.EndLine();
        trace << " soot_y_1:" << int{soot_y_1} << " soot_y_2:" << int{soot_y_2};
        trace.EndLine();
        trace << " prav:" << prav << " lev:" << lev;
        trace.EndLine();
        trace << "d00:" << d00 << " d01:" << d01 << " d10:" << d10 << " d11:" << d11
              << "  sum:" << ((d00 + d01) + d10) + d11;
        trace.EndLine();
        trace << "r00:" << static_cast<int>(r00) << " g00:" << static_cast<int>(g00)
              << " b00:" << static_cast<int>(b00) << " r00ok:" << static_cast<int>(r00ok)
              << " g00ok:" << static_cast<int>(g00ok) << " b00ok:" << static_cast<int>(b00ok);
        trace.EndLine();
        trace << "r:" << static_cast<int>(R) << " g:" << static_cast<int>(G) << " b:" << static_cast<int>(B);
        trace.EndLine();
        trace << "r*d00/256=" << R * d00 / 256 << " g*d00/256=" << G * d00 / 256
              << " b*d00/256=" << B * d00 / 256;
        trace.EndLine();
        trace << "i:" << x << " j:" << y;
        trace.EndLine();
      }
    }
  }
  trace.Flush();
}

}  // namespace imaging
