/*
 * Averages picture pixels into display pixels for the part of a picture that a view's viewport
 * shows. The two ScaleVisible overloads differ in how they read a source row; both hand such a
 * reader to Scale, which turns the view's geometry into runs of source columns and rows, sums the
 * sampled pixels one display row at a time and divides by their number. Indexes are bounded by the
 * view's picture size, not by the pixels themselves, so that size must not exceed the real source.
 */
#include "app/picture_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "metafile/metafile_drawing.h"

namespace {

// Samples a draft drawing may take in all: about a millisecond, whatever the
// picture's size, so that a growing result repaints without slowing its growth.
constexpr double kDraftBudget = 4e5;
// Caps a draft at 4 x 4 samples for a display pixel, however small the output is.
constexpr int kDraftMostPerSide = 4;

// For each display pixel along one side, the picture indexes it averages:
// output i takes index[begin[i]] up to index[begin[i + 1]].
struct Runs {
  std::vector<int> index;
  // Holds one entry more than there are display pixels, so the last run needs no special case: six
  // picture pixels at scale 2/3 give index 0 1 2 3 4 5 and begin 0 1 3 4 6.
  std::vector<size_t> begin;
};

// A run ends where the next display pixel's starts, so shrinking neither skips nor repeats a
// picture pixel unless `most` thins the run. `length` must be at least 1, or the clamps have no
// valid range.
template <typename SourceIndex>
Runs RunsAlong(int first, int count, int length, int most, SourceIndex source_index) {
  Runs runs;
  runs.begin.reserve(static_cast<size_t>(count) + 1);
  for (int i = 0; i < count; ++i) {
    runs.begin.push_back(runs.index.size());
    const int a = std::clamp(source_index(first + i), 0, length - 1);
    // Ending no earlier than a + 1 keeps a run from being empty when enlarging: at 3/1, display
    // pixels 0, 1 and 2 each average picture pixel 0 alone. Scale divides by the run lengths and
    // relies on this.
    const int b = std::clamp(source_index(first + i + 1), a + 1, length);
    const int n = b - a;
    if (n <= most) {
      for (int k = a; k < b; ++k) runs.index.push_back(k);
    } else {
      // Takes the middle of each of `most` equal parts: n = 10 and most = 4 give the offsets 1, 3,
      // 6 and 8. An exact drawing has `most` at int's maximum and never gets here, so 2 * most
      // cannot overflow.
      for (int k = 0; k < most; ++k)
        runs.index.push_back(a + static_cast<int>((static_cast<std::int64_t>(2 * k + 1) * n) / (2 * most)));
    }
  }
  runs.begin.push_back(runs.index.size());
  return runs;
}

// Weights the colour by alpha before any averaging, so that the colour stored under a transparent
// pixel does not tint its neighbours. Adding 127 rounds to nearest: 200 at alpha 128 becomes 100.
inline QRgb Premultiplied(unsigned r, unsigned g, unsigned b, unsigned a) {
  if (a == 255) return qRgb(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b));
  return qRgba(static_cast<int>((r * a + 127) / 255), static_cast<int>((g * a + 127) / 255),
               static_cast<int>((b * a + 127) / 255), static_cast<int>(a));
}

// Sums of one display row: red, green, blue and alpha of each display pixel.
using Sums = std::vector<std::uint64_t>;

// `add_row(y, columns, sums)` adds row y's sampled pixels, premultiplied, into
// each display pixel's sums.
template <typename AddRow>
QImage Scale(const PictureView& view, ScalingQuality quality, bool has_alpha, AddRow add_row) {
  const QSize picture = view.pictureSize();
  if (picture.width() <= 0 || picture.height() <= 0) return {};
  const QSize shown = view.displaySize();
  const QSize viewport = view.viewportSize();
  const QPoint offset = view.offset(), origin = view.origin();
  // Only visible pixels are made: 667 display columns scrolled by 100 in a viewport of 500 give
  // min(567, 500) = 500. The inner max keeps the upper bound from falling below the lower one.
  const int out_w = std::clamp(shown.width() - offset.x(), 0, std::max(0, viewport.width() - origin.x()));
  const int out_h = std::clamp(shown.height() - offset.y(), 0, std::max(0, viewport.height() - origin.y()));
  QImage out(out_w, out_h, has_alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  // A side of zero length makes a null QImage, which is returned before any scan line is touched.
  if (out.isNull()) return out;

  int most = std::numeric_limits<int>::max();
  if (quality == ScalingQuality::kDraft) {
    // An output of 400 x 250 leaves 4 samples a pixel, so 2 per side; 1000 x 800 leaves 0.5, which
    // truncates to 0 and is raised to 1.
    const double per_pixel = kDraftBudget / std::max(1.0, static_cast<double>(out_w) * out_h);
    most = std::clamp(static_cast<int>(std::sqrt(per_pixel)), 1, kDraftMostPerSide);
  }
  const Runs columns =
      RunsAlong(offset.x(), out_w, picture.width(), most, [&](int d) { return view.sourceColumn(d); });
  const Runs rows = RunsAlong(offset.y(), out_h, picture.height(), most, [&](int d) { return view.sourceRow(d); });

  Sums sums(4 * static_cast<size_t>(out_w));
  for (int j = 0; j < out_h; ++j) {
    std::fill(sums.begin(), sums.end(), 0);
    const size_t row_first = rows.begin[static_cast<size_t>(j)];
    const size_t row_end = rows.begin[static_cast<size_t>(j) + 1];
    for (size_t r = row_first; r < row_end; ++r) add_row(rows.index[r], columns, sums);
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(j));
    for (int i = 0; i < out_w; ++i) {
      const std::uint64_t count = (row_end - row_first) * (columns.begin[static_cast<size_t>(i) + 1] -
                                                           columns.begin[static_cast<size_t>(i)]);
      const std::uint64_t* sum = &sums[4 * static_cast<size_t>(i)];
      // The count is at least 1 because no run is empty. Half of it is added to round: a sum of 10
      // over 4 samples gives (10 + 2) / 4 = 3.
      const auto mean = [count](std::uint64_t v) { return static_cast<int>((v + count / 2) / count); };
      line[i] = qRgba(mean(sum[0]), mean(sum[1]), mean(sum[2]), has_alpha ? mean(sum[3]) : 255);
    }
  }
  return out;
}

// Adds pixels fetched by `fetch(y, x)` as premultiplied QRgb.
template <typename Fetch>
void AddFetched(int y, const Runs& columns, Sums& sums, Fetch fetch) {
  const size_t out_w = columns.begin.size() - 1;
  for (size_t i = 0; i < out_w; ++i) {
    std::uint64_t r = 0, g = 0, b = 0, a = 0;
    for (size_t k = columns.begin[i]; k < columns.begin[i + 1]; ++k) {
      const QRgb p = fetch(y, columns.index[k]);
      r += qRed(p);
      g += qGreen(p);
      b += qBlue(p);
      a += qAlpha(p);
    }
    std::uint64_t* sum = &sums[4 * i];
    sum[0] += r;
    sum[1] += g;
    sum[2] += b;
    sum[3] += a;
  }
}

}  // namespace

QImage ScaleVisible(const imaging::Bitmap& picture, const PictureView& view, ScalingQuality quality) {
  if (picture.Format() == imaging::PixelFormat::k24) {
    // The common case straight from the rows' bytes: the largest pictures are here.
    return Scale(view, quality, false, [&](int y, const Runs& columns, Sums& sums) {
      const std::uint8_t* row = picture.RowData(y);
      const size_t out_w = columns.begin.size() - 1;
      for (size_t i = 0; i < out_w; ++i) {
        // A run is under 2^24 pixels (the pixel cap over the narrowest pane).
        std::uint32_t r = 0, g = 0, b = 0;
        for (size_t k = columns.begin[i]; k < columns.begin[i + 1]; ++k) {
          const std::uint8_t* p = row + 3 * static_cast<size_t>(columns.index[k]);
          // The bytes of a pixel are read as blue, green, red, while the sums go red first.
          b += p[0];
          g += p[1];
          r += p[2];
        }
        std::uint64_t* sum = &sums[4 * i];
        // The alpha sum stays 0 here; Scale was told there is no alpha and writes 255 instead.
        sum[0] += r;
        sum[1] += g;
        sum[2] += b;
      }
    });
  }
  const bool alpha = picture.HasAlpha();
  return Scale(view, quality, alpha, [&](int y, const Runs& columns, Sums& sums) {
    AddFetched(y, columns, sums, [&](int row, int x) {
      const imaging::TColor c = picture.GetPixel(x, row);
      return Premultiplied(imaging::RedOf(c), imaging::GreenOf(c), imaging::BlueOf(c),
                           alpha ? picture.AlphaAt(x, row) : 255);
    });
  });
}

QImage ScaleVisible(const QImage& picture, const PictureView& view, ScalingQuality quality) {
  // Both formats hold one 32-bit QRgb per pixel, as the cast below needs. The converted copy has
  // to live until Scale returns, since the reader points into its rows.
  const QImage source = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                          : QImage::Format_RGB32);
  return Scale(view, quality, source.hasAlphaChannel(), [&](int y, const Runs& columns, Sums& sums) {
    const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    AddFetched(y, columns, sums, [row](int, int x) { return row[x]; });
  });
}

QImage PictureToImage(const imaging::Picture& picture, QSize limit) {
  if (const imaging::Bitmap* b = picture.AsBitmap()) {
    const int w = std::min(b->Width(), limit.width()), h = std::min(b->Height(), limit.height());
    PictureView view;
    view.setPictureSize(QSize(b->Width(), b->Height()));
    view.setPaneSize(QSize(w, h));
    // The 1:1 scale must come before the scrolling: a bitmap over the limit starts out fitted, and
    // scrollTo moves nothing while no side overfills the viewport.
    view.zoomTo(ViewScale{}, QPointF());
    view.scrollTo(QPoint());  // from the top-left corner
    QImage image = ScaleVisible(*b, view, ScalingQuality::kExact);
    // Straight alpha, as icons come.
    return image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_ARGB32) : image;
  }
  if (const imaging::Icon* icon = picture.AsIcon()) {
    QImage image(icon->width, icon->height, QImage::Format_ARGB32);
    for (int y = 0; y < icon->height; ++y)
      std::memcpy(image.scanLine(y), icon->argb.data() + static_cast<size_t>(y) * static_cast<size_t>(icon->width),
                  static_cast<size_t>(icon->width) * 4);
    return image.copy(0, 0, std::min(icon->width, limit.width()), std::min(icon->height, limit.height()));
  }
  if (const imaging::Metafile* m = picture.AsMetafile()) return metafile::DrawMetafilePart(*m, m->width, m->height, limit);
  return {};
}

// A new view is already fitted, so setting the two sizes is enough. A 400 x 200 picture in a 100 x
// 100 box gets the scale 100/400 and comes back as 100 x 50, without the margins of the box.
QImage FittedImage(const imaging::Picture& picture, QSize box) {
  PictureView view;
  view.setPictureSize(QSize(picture.Width(), picture.Height()));
  view.setPaneSize(box);
  if (const imaging::Bitmap* b = picture.AsBitmap()) return ScaleVisible(*b, view, ScalingQuality::kExact);
  const QImage image = PictureToImage(picture);
  // The limit in PictureToImage can leave the image smaller than the picture; the view must use
  // the image's size or the sampling would run past its rows.
  view.setPictureSize(image.size());
  return ScaleVisible(image, view, ScalingQuality::kExact);
}
