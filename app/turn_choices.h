// The menu of the small arrow beside "Повернуть на": how colours are spread,
// where a rotation leaves the picture and what fills the rest. The choices
// hold for the session.
#pragma once

#include <QObject>

#include "imaging/rotation/rotate_image.h"

class QMenu;
class QToolButton;
class QWidget;

class TurnChoices : public QObject {
 public:
  // The arrow, a child of `window`, with its menu.
  explicit TurnChoices(QWidget* window);

  QToolButton* button() const { return button_; }
  imaging::Spreading spreading() const { return spreading_; }
  imaging::Canvas canvas() const { return canvas_; }
  imaging::Background background() const { return background_; }

 private:
  // Checkable choices of one kind in `menu`, the one chosen kept in `held`.
  template <typename T>
  void AddGroup(QMenu* menu, T& held, std::initializer_list<std::pair<const char*, T>> choices);
  void AddBackgrounds(QMenu* menu);

  QWidget* window_;
  QToolButton* button_;
  imaging::Spreading spreading_ = imaging::Spreading::kExact;
  imaging::Canvas canvas_ = imaging::Canvas::kSame;
  imaging::Background background_;
};
