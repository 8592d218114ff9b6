#include "app/picture_pane.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <optional>

#include "app/metafile_display.h"
#include "metafile/metafile_drawing.h"

namespace {

std::optional<TMouseButton> HandlerButton(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return TMouseButton::mbLeft;
    case Qt::RightButton: return TMouseButton::mbRight;
    case Qt::MiddleButton: return TMouseButton::mbMiddle;
    default: return std::nullopt;
  }
}

QPoint Position(const QMouseEvent* event) { return event->position().toPoint(); }

}  // namespace

QImage PictureToImage(const imaging::Picture& picture, QSize limit) {
  if (const imaging::Bitmap* b = picture.AsBitmap()) {
    const int w = std::min(b->Width(), limit.width()), h = std::min(b->Height(), limit.height());
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      if (b->Format() == imaging::PixelFormat::k24) {
        const std::uint8_t* p = b->RowData(y);
        for (int x = 0; x < w; ++x, p += 3) line[x] = qRgb(p[2], p[1], p[0]);
      } else {
        for (int x = 0; x < w; ++x) {
          const imaging::TColor c = b->GetPixel(x, y);
          line[x] = qRgb(static_cast<int>(imaging::RedOf(c)), static_cast<int>(imaging::GreenOf(c)),
                         static_cast<int>(imaging::BlueOf(c)));
        }
      }
    }
    return image;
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

PicturePane::PicturePane(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::CrossCursor);
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void PicturePane::setPicture(imaging::Picture picture) {
  picture_ = std::move(picture);
  invalidate();
}

imaging::Bitmap& PicturePane::raster() {
  const bool was_bitmap = picture_.AsBitmap() != nullptr;
  imaging::Bitmap& b = picture_.AsRaster(MetafileRenderer());
  if (!was_bitmap) invalidate();
  return b;
}

void PicturePane::invalidate() {
  image_valid_ = false;
  update();
}

void PicturePane::refreshIfChanged() {
  const imaging::Bitmap* b = picture_.AsBitmap();
  if (b != nullptr && (b != drawn_content_ || b->Generation() != drawn_generation_)) invalidate();
}

QImage PicturePane::renderedImage() const {
  const imaging::Bitmap* b = picture_.AsBitmap();
  const void* content = b != nullptr ? static_cast<const void*>(b) : nullptr;
  const std::uint64_t generation = b != nullptr ? b->Generation() : 0;
  if (!image_valid_ || content != drawn_content_ || generation != drawn_generation_) {
    image_ = PictureToImage(picture_, size());  // the pane shows only its top-left part
    image_valid_ = true;
    drawn_content_ = content;
    drawn_generation_ = generation;
  }
  return image_;
}

void PicturePane::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  painter.drawImage(0, 0, renderedImage());
}

void PicturePane::mousePressEvent(QMouseEvent* event) {
  if (const auto button = HandlerButton(event->button())) {
    const QPoint p = Position(event);
    emit mousePressed(this, *button, event->modifiers(), p.x(), p.y());
  }
}

void PicturePane::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = Position(event);
  if (event->buttons() & Qt::LeftButton || rect().contains(p)) {
    emit mouseMoved(this, event->modifiers(), p.x(), p.y());
    return;
  }
  // Only the left button keeps the mouse: with another one held, the move belongs
  // to whatever pane is under the pointer.
  const QPoint global = event->globalPosition().toPoint();
  if (auto* other = qobject_cast<PicturePane*>(QApplication::widgetAt(global))) {
    const QPoint q = other->mapFromGlobal(global);
    emit other->mouseMoved(other, event->modifiers(), q.x(), q.y());
  }
}

void PicturePane::mouseReleaseEvent(QMouseEvent* event) {
  if (const auto button = HandlerButton(event->button())) {
    const QPoint p = Position(event);
    emit mouseReleased(this, *button, event->modifiers(), p.x(), p.y());
  }
}
