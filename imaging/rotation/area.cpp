#include "imaging/rotation/area.h"

#include <algorithm>
#include <cmath>

#include "base/errors.h"
#include "base/messages.h"
#include "imaging/raster.h"

namespace imaging {
namespace {

// Slack for the coordinates' rounding, far below any share that shows.
constexpr double kSlack = 1e-9;

struct Vertex {
  double x, y;
};

// Twice the signed area of a polygon.
double TwiceArea(const Vertex* v, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const Vertex& a = v[i];
    const Vertex& b = v[(i + 1) % n];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum;
}

// Keeps the part of polygon `in` (n vertices) on the inner side of the line
// from a to b; returns the count written to `out`.
int ClipBy(const Vertex* in, int n, Vertex a, Vertex b, Vertex* out) {
  const auto side = [&](const Vertex& p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const Vertex& p = in[i];
    const Vertex& q = in[(i + 1) % n];
    const double sp = side(p), sq = side(q);
    if (sp >= 0) out[count++] = p;
    if ((sp >= 0) != (sq >= 0)) {
      const double t = sp / (sp - sq);
      out[count++] = {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
    }
  }
  return count;
}

}  // namespace

TurnedArea::TurnedArea(int w, int h, const Turn& turn) {
  const std::int32_t cx = turn.cx, cy = turn.cy;
  const int ox = turn.frame.ox, oy = turn.frame.oy;
  // The squares' centres lie half a pixel past the landing places.
  const auto turned = [&](double u, double v) {
    const double du = u - cx, dv = v - cy;
    return Point{cx + du * turn.cos - dv * turn.sin + ox + 0.5, cy + du * turn.sin + dv * turn.cos + oy + 0.5};
  };
  const double left = -0.5, top = -0.5, right = w - 0.5, bottom = h - 0.5;
  corners_[0] = turned(left, top);
  corners_[1] = turned(right, top);
  corners_[2] = turned(right, bottom);
  corners_[3] = turned(left, bottom);
  // A turn keeps the order's sense; make it the one ClipBy takes as inside.
  Vertex v[4];
  for (int i = 0; i < 4; ++i) v[i] = {corners_[i].x, corners_[i].y};
  if (TwiceArea(v, 4) < 0) std::swap(corners_[1], corners_[3]);
}

double TurnedArea::MinX() const {
  return std::min({corners_[0].x, corners_[1].x, corners_[2].x, corners_[3].x});
}
double TurnedArea::MaxX() const {
  return std::max({corners_[0].x, corners_[1].x, corners_[2].x, corners_[3].x});
}
double TurnedArea::MinY() const {
  return std::min({corners_[0].y, corners_[1].y, corners_[2].y, corners_[3].y});
}
double TurnedArea::MaxY() const {
  return std::max({corners_[0].y, corners_[1].y, corners_[2].y, corners_[3].y});
}

bool TurnedArea::Chord(double y, double& left, double& right) const {
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    const Point& p = corners_[i];
    const Point& q = corners_[(i + 1) % 4];
    if ((y < p.y && y < q.y) || (y > p.y && y > q.y)) continue;
    double xs[2] = {p.x, q.x};
    int count = 2;
    if (p.y != q.y) {
      xs[0] = p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y);
      count = 1;
    }
    for (int k = 0; k < count; ++k) {
      left = any ? std::min(left, xs[k]) : xs[k];
      right = any ? std::max(right, xs[k]) : xs[k];
      any = true;
    }
  }
  return any;
}

double TurnedArea::PixelShare(int x, int y) const {
  Vertex a[12] = {{double(x), double(y)}, {x + 1.0, double(y)}, {x + 1.0, y + 1.0}, {double(x), y + 1.0}};
  Vertex b[12];
  int n = 4;
  for (int i = 0; i < 4 && n > 0; ++i) {
    const Point& p = corners_[i];
    const Point& q = corners_[(i + 1) % 4];
    n = ClipBy(a, n, {p.x, p.y}, {q.x, q.y}, b);
    std::copy(b, b + n, a);
  }
  return n < 3 ? 0.0 : std::min(1.0, std::fabs(TwiceArea(a, n)) / 2);
}

void TurnedArea::CoverRow(int y, int width, float* shares) const {
  std::fill(shares, shares + width, 0.0f);
  const double top = y, bottom = y + 1.0;
  if (bottom <= MinY() + kSlack || top >= MaxY() - kSlack) return;
  // Pixels wholly inside: both ends of each of their vertical lines lie in
  // the (convex) area. Pixels wholly outside: past the band's extreme points.
  double l0, r0, l1, r1;
  const bool chord0 = Chord(top, l0, r0), chord1 = Chord(bottom, l1, r1);
  double outer_left = 1e300, outer_right = -1e300;
  for (const auto& [ok, l, r] : {std::tuple{chord0, l0, r0}, std::tuple{chord1, l1, r1}}) {
    if (!ok) continue;
    outer_left = std::min(outer_left, l);
    outer_right = std::max(outer_right, r);
  }
  for (const Point& c : corners_) {
    if (c.y <= top || c.y >= bottom) continue;
    outer_left = std::min(outer_left, c.x);
    outer_right = std::max(outer_right, c.x);
  }
  const int first = std::max(0, static_cast<int>(std::floor(outer_left + kSlack)));
  const int last = std::min(width, static_cast<int>(std::ceil(outer_right - kSlack)));
  int inner_first = last, inner_last = last;
  if (chord0 && chord1) {
    inner_first = std::max(first, static_cast<int>(std::ceil(std::max(l0, l1) - kSlack)));
    inner_last = std::min(last, static_cast<int>(std::floor(std::min(r0, r1) + kSlack)));
    if (inner_last < inner_first) inner_first = inner_last = last;
  }
  for (int x = first; x < inner_first; ++x) shares[x] = static_cast<float>(PixelShare(x, y));
  std::fill(shares + std::max(first, inner_first), shares + std::max(first, inner_last), 1.0f);
  for (int x = std::max(first, inner_last); x < last; ++x) shares[x] = static_cast<float>(PixelShare(x, y));
}

namespace {

Frame FrameFor(int w, int h, const Turn& turn, Canvas canvas) {
  Frame f{w, h, 0, 0};
  if (canvas == Canvas::kSame || w == 0 || h == 0) return f;
  const TurnedArea area(w, h, turn);
  // Whole-pixel offsets keep every landing's shares as they are.
  const auto first_pixel = [](double edge) { return static_cast<std::int64_t>(std::ceil(edge - kSlack)); };
  const auto end_pixel = [](double edge) { return static_cast<std::int64_t>(std::floor(edge + kSlack)); };
  double left, top, right, bottom;
  if (canvas == Canvas::kExpand) {
    left = std::floor(area.MinX() + kSlack);
    top = std::floor(area.MinY() + kSlack);
    right = std::ceil(area.MaxX() - kSlack);
    bottom = std::ceil(area.MaxY() - kSlack);
  } else {
    // The largest rectangle of the picture's proportions inside the turned
    // one, which is narrowed by the reach of a neighbour's square past its
    // edge, so every pixel kept has all its shares.
    const double c = std::fabs(turn.cos), s = std::fabs(turn.sin);
    const double margin = 0.5 * (c + s) - 0.5;
    const double scale = std::max(0.0, std::min((w - 2 * margin) / (w * c + h * s), (h - 2 * margin) / (w * s + h * c)));
    const double mid_x = (area.MinX() + area.MaxX()) / 2, mid_y = (area.MinY() + area.MaxY()) / 2;
    left = static_cast<double>(first_pixel(mid_x - w * scale / 2));
    top = static_cast<double>(first_pixel(mid_y - h * scale / 2));
    right = static_cast<double>(end_pixel(mid_x + w * scale / 2));
    bottom = static_cast<double>(end_pixel(mid_y + h * scale / 2));
    if (right <= left || bottom <= top) throw EInvalidOperation(std::string(base::kNothingWouldRemain));
  }
  if (!FitsPixelCap(static_cast<std::int64_t>(right - left), static_cast<std::int64_t>(bottom - top), 32))
    base::ThrowOutOfMemory();
  f.width = static_cast<int>(right - left);
  f.height = static_cast<int>(bottom - top);
  f.ox = static_cast<int>(-left);
  f.oy = static_cast<int>(-top);
  return f;
}

}  // namespace

Turn TurnOf(int w, int h, double degrees, std::int32_t cx, std::int32_t cy, Canvas canvas) {
  Turn turn = TurnAbout(degrees, cx, cy);
  turn.frame = FrameFor(w, h, turn, canvas);
  return turn;
}

}  // namespace imaging
