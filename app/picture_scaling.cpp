#include "app/picture_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "metafile/metafile_drawing.h"

namespace {

// Samples a draft display pixel may take in all; the pane repaints within a
// frame or two even for the largest pictures.
constexpr double kDraftBudget = 2e6;
constexpr int kDraftMostPerSide = 6;

// For each display pixel along one side, the picture indexes it averages:
// output i takes index[begin[i]] up to index[begin[i + 1]].
struct Runs {
  std::vector<int> index;
  std::vector<size_t> begin;
};

template <typename SourceIndex>
Runs RunsAlong(int first, int count, int length, int most, SourceIndex source_index) {
  Runs runs;
  runs.begin.reserve(static_cast<size_t>(count) + 1);
  for (int i = 0; i < count; ++i) {
    runs.begin.push_back(runs.index.size());
    const int a = std::clamp(source_index(first + i), 0, length - 1);
    const int b = std::clamp(source_index(first + i + 1), a + 1, length);
    const int n = b - a;
    if (n <= most) {
      for (int k = a; k < b; ++k) runs.index.push_back(k);
    } else {
      for (int k = 0; k < most; ++k)
        runs.index.push_back(a + static_cast<int>((static_cast<std::int64_t>(2 * k + 1) * n) / (2 * most)));
    }
  }
  runs.begin.push_back(runs.index.size());
  return runs;
}

inline QRgb Premultiplied(unsigned r, unsigned g, unsigned b, unsigned a) {
  if (a == 255) return qRgb(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b));
  return qRgba(static_cast<int>((r * a + 127) / 255), static_cast<int>((g * a + 127) / 255),
               static_cast<int>((b * a + 127) / 255), static_cast<int>(a));
}

// `fetch(y, xs, n, out)` writes the premultiplied pixels of row y at columns xs.
template <typename Fetch>
QImage Scale(const PictureView& view, ScalingQuality quality, bool has_alpha, Fetch fetch) {
  const QSize picture = view.pictureSize();
  if (picture.width() <= 0 || picture.height() <= 0) return {};
  const QSize shown = view.displaySize();
  const QSize viewport = view.viewportSize();
  const QPoint offset = view.offset();
  const int out_w = std::clamp(shown.width() - offset.x(), 0, viewport.width());
  const int out_h = std::clamp(shown.height() - offset.y(), 0, viewport.height());
  QImage out(out_w, out_h, has_alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (out.isNull()) return out;

  int most = std::numeric_limits<int>::max();
  if (quality == ScalingQuality::kDraft) {
    const double per_pixel = kDraftBudget / std::max(1.0, static_cast<double>(out_w) * out_h);
    most = std::clamp(static_cast<int>(std::sqrt(per_pixel)), 1, kDraftMostPerSide);
  }
  const Runs columns =
      RunsAlong(offset.x(), out_w, picture.width(), most, [&](int d) { return view.sourceColumn(d); });
  const Runs rows = RunsAlong(offset.y(), out_h, picture.height(), most, [&](int d) { return view.sourceRow(d); });

  std::vector<QRgb> fetched(columns.index.size());
  std::vector<std::uint64_t> sums(4 * static_cast<size_t>(out_w));
  for (int j = 0; j < out_h; ++j) {
    std::fill(sums.begin(), sums.end(), 0);
    const size_t row_first = rows.begin[static_cast<size_t>(j)];
    const size_t row_end = rows.begin[static_cast<size_t>(j) + 1];
    for (size_t r = row_first; r < row_end; ++r) {
      fetch(rows.index[r], columns.index.data(), columns.index.size(), fetched.data());
      for (int i = 0; i < out_w; ++i) {
        std::uint64_t* sum = &sums[4 * static_cast<size_t>(i)];
        for (size_t k = columns.begin[static_cast<size_t>(i)]; k < columns.begin[static_cast<size_t>(i) + 1]; ++k) {
          const QRgb p = fetched[k];
          sum[0] += qRed(p);
          sum[1] += qGreen(p);
          sum[2] += qBlue(p);
          sum[3] += qAlpha(p);
        }
      }
    }
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(j));
    for (int i = 0; i < out_w; ++i) {
      const std::uint64_t count = (row_end - row_first) * (columns.begin[static_cast<size_t>(i) + 1] -
                                                           columns.begin[static_cast<size_t>(i)]);
      const std::uint64_t* sum = &sums[4 * static_cast<size_t>(i)];
      const auto mean = [count](std::uint64_t s) { return static_cast<int>((s + count / 2) / count); };
      line[i] = qRgba(mean(sum[0]), mean(sum[1]), mean(sum[2]), has_alpha ? mean(sum[3]) : 255);
    }
  }
  return out;
}

}  // namespace

QImage ScaleVisible(const imaging::Bitmap& picture, const PictureView& view, ScalingQuality quality) {
  if (picture.Format() == imaging::PixelFormat::k24) {
    return Scale(view, quality, false, [&](int y, const int* xs, size_t n, QRgb* out) {
      const std::uint8_t* row = picture.RowData(y);
      for (size_t k = 0; k < n; ++k) {
        const std::uint8_t* p = row + 3 * static_cast<size_t>(xs[k]);
        out[k] = qRgb(p[2], p[1], p[0]);
      }
    });
  }
  const bool alpha = picture.HasAlpha();
  return Scale(view, quality, alpha, [&](int y, const int* xs, size_t n, QRgb* out) {
    for (size_t k = 0; k < n; ++k) {
      const imaging::TColor c = picture.GetPixel(xs[k], y);
      out[k] = Premultiplied(imaging::RedOf(c), imaging::GreenOf(c), imaging::BlueOf(c),
                             alpha ? picture.AlphaAt(xs[k], y) : 255);
    }
  });
}

QImage ScaleVisible(const QImage& picture, const PictureView& view, ScalingQuality quality) {
  const QImage source = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                          : QImage::Format_RGB32);
  return Scale(view, quality, source.hasAlphaChannel(), [&](int y, const int* xs, size_t n, QRgb* out) {
    const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    for (size_t k = 0; k < n; ++k) out[k] = row[xs[k]];
  });
}

QImage PictureToImage(const imaging::Picture& picture, QSize limit) {
  if (const imaging::Bitmap* b = picture.AsBitmap()) {
    const int w = std::min(b->Width(), limit.width()), h = std::min(b->Height(), limit.height());
    PictureView view;
    view.setPictureSize(QSize(b->Width(), b->Height()));
    view.setPaneSize(QSize(w, h));
    view.zoomTo(ViewScale{}, QPointF());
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

QImage FittedImage(const imaging::Picture& picture, QSize box) {
  PictureView view;
  view.setPictureSize(QSize(picture.Width(), picture.Height()));
  view.setPaneSize(box);
  if (const imaging::Bitmap* b = picture.AsBitmap()) return ScaleVisible(*b, view, ScalingQuality::kExact);
  const QImage image = PictureToImage(picture);
  view.setPictureSize(image.size());
  return ScaleVisible(image, view, ScalingQuality::kExact);
}
