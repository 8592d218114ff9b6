/*
 * Draws a picture in a pane and turns mouse events into signals that carry picture coordinates. A
 * zoomable pane keeps its scale and offset in view_, which syncView() feeds with the current sizes
 * and then mirrors in the scroll bars; a plain pane shows the top-left part unscaled. Changes pass
 * through invalidate(), which marks the cached image_ stale, syncs the view and schedules a
 * repaint, and renderedImage() rebuilds the image when it is next asked for. Code that moves view_
 * directly must call viewMoved() afterwards.
 */
#include "app/picture_pane.h"

#include <QColorSpace>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <cmath>
#include <optional>

#include "app/metafile_display.h"

namespace {

// What one notch of the wheel scrolls, in display pixels.
constexpr int kWheelStep = 40;

// Other buttons, such as back and forward, give nullopt, and the press and release handlers then
// emit nothing.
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

PicturePane::PicturePane(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::CrossCursor);
  // Without tracking, Qt sends moves only while a button is held, and mouseMoved would miss plain
  // hovering.
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void PicturePane::setZoomable(bool zoomable) {
  zoomable_ = zoomable;
  // The bars are made once and kept. syncView() uses them unchecked whenever zoomable_ is true, so
  // they must exist before invalidate() below.
  if (zoomable_ && horizontal_bar_ == nullptr) {
    horizontal_bar_ = new QScrollBar(Qt::Horizontal, this);
    vertical_bar_ = new QScrollBar(Qt::Vertical, this);
    for (QScrollBar* bar : {horizontal_bar_, vertical_bar_}) {
      bar->hide();
      bar->setFocusPolicy(Qt::NoFocus);
      bar->setCursor(Qt::ArrowCursor);
      connect(bar, &QScrollBar::valueChanged, this, [this] {
        const QPoint wanted(horizontal_bar_->value(), vertical_bar_->value());
        if (wanted == view_.offset()) return;
        view_.scrollTo(wanted);
        viewMoved();
      });
    }
  }
  view_.fit();
  invalidate();
}

void PicturePane::setPicture(imaging::Picture picture) {
  picture_ = std::move(picture);
  // The cached conversion belongs to the old picture and must go before invalidate(), since
  // syncView() may take the picture's size from it.
  source_image_ = QImage();
  view_.fit();
  invalidate();
  // syncView() signals only when the scale, offset or origin differ; this also reports a new
  // picture that fits exactly like the last one.
  emit viewChanged(this);
}

imaging::Bitmap& PicturePane::raster() {
  // Has to be read before AsRaster(): if the picture was not a bitmap, source_image_ was made from
  // its earlier form and is dropped.
  const bool was_bitmap = picture_.AsBitmap() != nullptr;
  imaging::Bitmap& b = picture_.AsRaster(MetafileRenderer());
  if (!was_bitmap) {
    source_image_ = QImage();
    invalidate();
  }
  return b;
}

void PicturePane::invalidate() {
  image_valid_ = false;
  syncView();
  update();
}

void PicturePane::refreshIfChanged() {
  const imaging::Bitmap* b = picture_.AsBitmap();
  // Compares the bitmap's address and generation with those last drawn. A picture that is not a
  // bitmap is left alone here.
  if (b != nullptr && (b != drawn_content_ || b->Generation() != drawn_generation_)) invalidate();
}

void PicturePane::setDraft(bool draft) {
  if (draft_ == draft) return;
  draft_ = draft;
  invalidate();
}

void PicturePane::syncView() {
  if (!zoomable_) return;
  QSize picture(picture_.Width(), picture_.Height());
  // What gets scaled here is the converted image, so the view must work with that image's size.
  if (picture_.AsBitmap() == nullptr && !picture_.Empty()) {
    picture = sourceImage().size();
  }
  // Taken before the setters below, so that the end of the method can tell whether new sizes
  // changed the view.
  const ViewScale old_scale = view_.exactScale();
  const QPoint old_offset = view_.offset(), old_origin = view_.origin();
  view_.setPictureSize(picture);
  view_.setPaneSize(size());
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  view_.setBarExtent(extent);

  const bool horizontal = view_.needsHorizontalBar();
  const bool vertical = view_.needsVerticalBar();
  const QSize viewport = view_.viewportSize();
  const QPoint most = view_.maximumOffset();
  horizontal_bar_->setVisible(horizontal);
  vertical_bar_->setVisible(vertical);
  if (horizontal) {
    horizontal_bar_->setGeometry(0, viewport.height(), viewport.width(), extent);
    // Unblocked, setRange() or setValue() could run the valueChanged handler while the other bar
    // still holds its old value, scrolling to a mixed offset and re-entering syncView().
    const QSignalBlocker quiet(horizontal_bar_);
    horizontal_bar_->setRange(0, most.x());
    horizontal_bar_->setPageStep(std::max(1, viewport.width()));
    horizontal_bar_->setSingleStep(kWheelStep);
    horizontal_bar_->setValue(view_.offset().x());
  }
  if (vertical) {
    vertical_bar_->setGeometry(viewport.width(), 0, extent, viewport.height());
    const QSignalBlocker quiet(vertical_bar_);
    vertical_bar_->setRange(0, most.y());
    vertical_bar_->setPageStep(std::max(1, viewport.height()));
    vertical_bar_->setSingleStep(kWheelStep);
    vertical_bar_->setValue(view_.offset().y());
  }
  const ViewScale new_scale = view_.exactScale();
  // The scales are compared as fractions by cross-multiplying: 1/2 and 2/4 give 1 * 4 and 2 * 2,
  // so they count as the same.
  if (new_scale.display * old_scale.picture != old_scale.display * new_scale.picture || view_.offset() != old_offset ||
      view_.origin() != old_origin)
    emit viewChanged(this);
}

// By now view_ has already moved, so syncView() takes the new position as its old one and stays
// silent about it; the signal has to come from here.
void PicturePane::viewMoved() {
  invalidate();
  emit viewChanged(this);
}

const QImage& PicturePane::sourceImage() const {
  // Converted on first use and kept until setPicture() or raster() clears it.
  if (source_image_.isNull()) source_image_ = PictureToImage(picture_);
  return source_image_;
}

void PicturePane::changeView(const std::function<void(PictureView&)>& change) {
  if (!zoomable_) return;
  change(view_);
  viewMoved();
}

QPointF PicturePane::viewportCentre() const {
  const QSize viewport = view_.viewportSize();
  return {viewport.width() / 2.0, viewport.height() / 2.0};
}

// A plain pane draws unscaled from its top-left corner, so pane and picture coordinates are the
// same.
QPoint PicturePane::pictureAt(QPoint position) const { return zoomable_ ? view_.pictureAt(position) : position; }

void PicturePane::fitToPane() {
  changeView([](PictureView& view) { view.fit(); });
}

void PicturePane::showActualSize() {
  changeView([this](PictureView& view) { view.zoomTo(ViewScale{}, viewportCentre()); });
}

void PicturePane::zoomIn(std::optional<QPointF> anchor) {
  changeView([&](PictureView& view) { view.zoomIn(anchor.value_or(viewportCentre())); });
}

void PicturePane::zoomOut(std::optional<QPointF> anchor) {
  changeView([&](PictureView& view) { view.zoomOut(anchor.value_or(viewportCentre())); });
}

QString PicturePane::zoomText() const {
  const double percent = (zoomable_ ? view_.scale() : 1.0) * 100;
  // Small scales get more digits: 0.25 gives "25%", 0.05 gives "5.0%" and 0.0025 gives "0.25%".
  // The choice is made before rounding, so 9.96 percent reads "10.0%".
  const int decimals = percent >= 10 ? 0 : (percent >= 1 ? 1 : 2);
  return QString::number(percent, 'f', decimals) + QLatin1Char('%');
}

void ShowInScreenColours(const imaging::Bitmap& picture, QImage& image) {
  const auto& metadata = picture.facts.metadata;
  if (!metadata || metadata->icc.empty() || image.isNull()) return;
  const auto& icc = metadata->icc;
  const QColorSpace space = QColorSpace::fromIccProfile(
      QByteArray::fromRawData(reinterpret_cast<const char*>(icc.data()), static_cast<qsizetype>(icc.size())));
  // A profile Qt cannot use shows the numbers as they are, as before.
  if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb)) return;
  // setColorSpace() only labels the pixels; the conversion below needs that label to know what to
  // convert from.
  image.setColorSpace(space);
  image.convertToColorSpace(QColorSpace::SRgb);
}

QImage PicturePane::renderedImage() const {
  const imaging::Bitmap* b = picture_.AsBitmap();
  const void* content = b != nullptr ? static_cast<const void*>(b) : nullptr;
  const std::uint64_t generation = b != nullptr ? b->Generation() : 0;
  // The address and generation catch a bitmap edited or replaced without invalidate(). For other
  // pictures they are null and 0, so only image_valid_ can force a rebuild.
  if (!image_valid_ || content != drawn_content_ || generation != drawn_generation_) {
    if (!zoomable_) {
      image_ = PictureToImage(picture_, size());  // only the top-left part shows
    } else if (b != nullptr) {
      // Draft quality applies only here, to bitmaps in a zoomable pane.
      image_ = ScaleVisible(*b, view_, draft_ ? ScalingQuality::kDraft : ScalingQuality::kExact);
    } else {
      image_ = ScaleVisible(sourceImage(), view_, ScalingQuality::kExact);
    }
    // Runs after scaling, so only the pixels to be shown are converted, and once per rebuild, so
    // image_ already holds screen colours.
    if (b != nullptr) ShowInScreenColours(*b, image_);
    image_valid_ = true;
    drawn_content_ = content;
    drawn_generation_ = generation;
  }
  return image_;
}

void PicturePane::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  painter.drawImage(zoomable_ ? view_.origin() : QPoint(), renderedImage());
}

void PicturePane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  invalidate();
}

void PicturePane::wheelEvent(QWheelEvent* event) {
  if (!zoomable_) {
    // An ignored wheel event passes on to the parent widget.
    event->ignore();
    return;
  }
  const QPoint turn = event->angleDelta();
  if (event->modifiers() & Qt::ControlModifier) {
    if (turn.y() > 0) zoomIn(event->position());
    if (turn.y() < 0) zoomOut(event->position());
    event->accept();
    return;
  }
  if (!view_.needsHorizontalBar() && !view_.needsVerticalBar()) {
    event->ignore();
    return;
  }
  // A notch is 120; Shift turns the wheel sideways.
  QPoint by(-turn.x() * kWheelStep / 120, -turn.y() * kWheelStep / 120);
  // One notch up, turn.y() = 120, makes by (0, -40), which scrolls towards the top; with Shift it
  // becomes (-40, 0), towards the left.
  if (event->modifiers() & Qt::ShiftModifier) by = QPoint(by.y(), by.x());
  view_.scrollTo(view_.offset() + by);
  viewMoved();
  event->accept();
}

void PicturePane::mousePressEvent(QMouseEvent* event) {
  if (zoomable_ && event->button() == Qt::MiddleButton) {
    panning_from_ = Position(event);
    setCursor(Qt::ClosedHandCursor);
  }
  // A middle press that starts panning is still reported to listeners as well.
  if (const auto button = HandlerButton(event->button())) {
    const QPoint p = pictureAt(Position(event));
    emit mousePressed(this, *button, event->modifiers(), p.x(), p.y());
  }
}

void PicturePane::mouseMoveEvent(QMouseEvent* event) {
  const QPoint position = Position(event);
  if (panning_from_) {
    // The picture follows the pointer: moving from x = 100 to x = 90 adds 10 to the offset. The
    // start point then advances, so each move adds only its own step.
    view_.scrollTo(view_.offset() + (*panning_from_ - position));
    panning_from_ = position;
    viewMoved();
  }
  // With the left button held, moves outside the pane are reported too, so coordinates may lie
  // beyond the picture.
  if (event->buttons() & Qt::LeftButton || rect().contains(position)) {
    const QPoint p = pictureAt(position);
    emit mouseMoved(this, event->modifiers(), p.x(), p.y());
    return;
  }
  // Only the left button keeps the mouse: with another one held, the move belongs
  // to whatever pane is under the pointer.
  const QPoint global = event->globalPosition().toPoint();
  // Qt keeps sending moves to the pane where the button went down, so the one under the pointer is
  // looked up and emits the signal as its own sender. Over any other widget nothing is emitted.
  if (auto* other = qobject_cast<PicturePane*>(QApplication::widgetAt(global))) {
    const QPoint q = other->pictureAt(other->mapFromGlobal(global));
    emit other->mouseMoved(other, event->modifiers(), q.x(), q.y());
  }
}

void PicturePane::mouseReleaseEvent(QMouseEvent* event) {
  // Ends panning before the release is reported; the release itself still goes out below.
  if (event->button() == Qt::MiddleButton && panning_from_) {
    panning_from_.reset();
    setCursor(Qt::CrossCursor);
  }
  if (const auto button = HandlerButton(event->button())) {
    const QPoint p = pictureAt(Position(event));
    emit mouseReleased(this, *button, event->modifiers(), p.x(), p.y());
  }
}
