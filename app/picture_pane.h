// A pane that shows a picture unscaled from its top-left corner and reports the
// mouse with positions relative to itself.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>

#include "imaging/picture.h"

// Mouse buttons as the handlers number them.
enum class TMouseButton { mbLeft = 0, mbRight = 1, mbMiddle = 2 };

class PicturePane : public QWidget {
  Q_OBJECT

 public:
  explicit PicturePane(QWidget* parent = nullptr);

  const imaging::Picture& picture() const { return picture_; }
  // Replaces the picture and redraws.
  void setPicture(imaging::Picture picture);
  // The picture taken as a raster image (an icon or a metafile becomes its
  // drawing); the pane redraws if that replaced it.
  imaging::Bitmap& raster();
  // Redraws if the picture's pixels changed since the last drawing.
  void refreshIfChanged();

  // What the pane draws, for tests and the preview.
  QImage renderedImage() const;

 signals:
  void mousePressed(PicturePane* pane, TMouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void mouseMoved(PicturePane* pane, Qt::KeyboardModifiers shift, int x, int y);
  void mouseReleased(PicturePane* pane, TMouseButton button, Qt::KeyboardModifiers shift, int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void invalidate();

  imaging::Picture picture_;
  mutable QImage image_;
  mutable bool image_valid_ = false;
  mutable const void* drawn_content_ = nullptr;
  mutable std::uint64_t drawn_generation_ = 0;
};

// A picture as a QImage: bitmaps opaque, icons with their transparency, metafiles
// drawn over white; only its top-left part up to `limit`.
QImage PictureToImage(const imaging::Picture& picture, QSize limit = QSize(4096, 4096));
