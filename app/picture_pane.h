// A pane that shows a picture and reports the mouse in picture pixels. A plain
// pane draws its picture unscaled from the top-left corner; a zoomable pane
// shows a picture larger than itself whole, shrunk to fit, and lets the user
// zoom (Ctrl + wheel) and scroll (scroll bars, wheel, middle-button drag).
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/picture_scaling.h"
#include "app/picture_view.h"
#include "imaging/picture.h"

class QScrollBar;

// Mouse buttons as the handlers number them.
enum class TMouseButton { mbLeft = 0, mbRight = 1, mbMiddle = 2 };

// The picture's colours as the screen (sRGB) should show them, where its file
// carried a colour profile; its own numbers stay as they are.
void ShowInScreenColours(const imaging::Bitmap& picture, QImage& image);

class PicturePane : public QWidget {
  Q_OBJECT

 public:
  explicit PicturePane(QWidget* parent = nullptr);

  // Whether the pane fits, zooms and scrolls its picture (off: unscaled from the
  // top-left corner, as the magnifier's panes show theirs).
  void setZoomable(bool zoomable);
  bool zoomable() const { return zoomable_; }

  const imaging::Picture& picture() const { return picture_; }
  // Replaces the picture and redraws; a zoomable pane fits it anew.
  void setPicture(imaging::Picture picture);
  // The picture taken as a raster image (an icon or a metafile becomes its
  // drawing); the pane redraws if that replaced it.
  imaging::Bitmap& raster();
  // Redraws if the picture's pixels changed since the last drawing.
  void refreshIfChanged();
  // While the picture changes many times a second, it is drawn quickly from
  // fewer samples; turning this off draws it exactly again.
  void setDraft(bool draft);

  const PictureView& view() const { return view_; }
  // The picture pixel under a position in the pane.
  QPoint pictureAt(QPoint position) const;
  void fitToPane();
  void showActualSize();
  // About `anchor` (pane coordinates), or the viewport's centre.
  void zoomIn(std::optional<QPointF> anchor = std::nullopt);
  void zoomOut(std::optional<QPointF> anchor = std::nullopt);
  // The scale as the user reads it: "100%", "3.4%".
  QString zoomText() const;

  // What the pane draws of its picture, for tests and the preview.
  QImage renderedImage() const;

 signals:
  void mousePressed(PicturePane* pane, TMouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void mouseMoved(PicturePane* pane, Qt::KeyboardModifiers shift, int x, int y);
  void mouseReleased(PicturePane* pane, TMouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  // The scale or the scrolled position changed.
  void viewChanged(PicturePane* pane);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void invalidate();
  // Brings the view and the scroll bars up to date with the picture and the pane.
  void syncView();
  void viewMoved();
  // Changes a zoomable pane's view and redraws; a plain pane ignores it.
  void changeView(const std::function<void(PictureView&)>& change);
  // An icon's pixels or a metafile's drawing, made once per picture.
  const QImage& sourceImage() const;
  QPointF viewportCentre() const;

  imaging::Picture picture_;
  bool zoomable_ = false;
  bool draft_ = false;
  PictureView view_;
  QScrollBar* horizontal_bar_ = nullptr;
  QScrollBar* vertical_bar_ = nullptr;
  // Where a middle-button drag last was.
  std::optional<QPoint> panning_from_;
  mutable QImage source_image_;
  mutable QImage image_;
  mutable bool image_valid_ = false;
  mutable const void* drawn_content_ = nullptr;
  mutable std::uint64_t drawn_generation_ = 0;
};
