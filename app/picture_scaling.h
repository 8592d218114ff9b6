// Pictures drawn at a view's scale, for display only: each display pixel is
// the average of the picture pixels it covers (smooth when shrinking, sharp
// squares when enlarging).
#pragma once

#include <QImage>

#include "app/picture_view.h"
#include "imaging/picture.h"

// How many picture pixels a display pixel averages along each side: every one,
// or a few evenly spread ones when the picture changes many times a second.
enum class ScalingQuality { kExact, kDraft };

// The viewport's part of the picture at the view's scale and offset, premultiplied
// ARGB where the picture has transparency, else RGB32. Its size is what the
// viewport shows of the picture.
QImage ScaleVisible(const imaging::Bitmap& picture, const PictureView& view, ScalingQuality quality);
// The same from an image (an icon's pixels, a metafile's drawing).
QImage ScaleVisible(const QImage& picture, const PictureView& view, ScalingQuality quality);

// A picture as a QImage at its own size: bitmaps with their transparency, if
// any; icons with theirs; metafiles drawn over white. Only its top-left part up
// to `limit`.
QImage PictureToImage(const imaging::Picture& picture, QSize limit = QSize(8192, 8192));

// The whole picture shrunk to fit `box` (never enlarged), for previews.
QImage FittedImage(const imaging::Picture& picture, QSize box);
