/*
 * Builds an arrow button whose menu holds three sets of mutually exclusive choices: spreading,
 * canvas and background. Picking an entry writes its value straight into the matching member and
 * does nothing further, so the members hold the current choices at any time. The first two sets
 * take their initial marks from those members, which must therefore be set before the menu is
 * built.
 */
#include "app/turn_choices.h"

#include <QActionGroup>
#include <QColorDialog>
#include <QMenu>
#include <QToolButton>
#include <memory>

#include "app/texts.h"

TurnChoices::TurnChoices(QWidget* window) : QObject(window), window_(window) {
  // A narrow arrow beside "Повернуть на", in space the layout leaves free.
  button_ = new QToolButton(window);
  button_->setGeometry(250, 264, 14, 25);
  button_->setFocusPolicy(Qt::NoFocus);
  button_->setPopupMode(QToolButton::InstantPopup);
  button_->setArrowType(Qt::DownArrow);
  // The arrow type already draws an arrow, so the style's own menu mark is hidden.
  button_->setStyleSheet("QToolButton::menu-indicator { image: none; }");
  button_->setAccessibleName(QString::fromUtf8(texts::kTurnChoices));
  button_->setToolTip(QString::fromUtf8(texts::kTurnChoicesHint));
  auto* menu = new QMenu(button_);
  AddGroup(menu, spreading_,
           {{texts::kSpreadExact, imaging::Spreading::kExact},
            {texts::kSpreadSmooth, imaging::Spreading::kSmooth},
            {texts::kSpreadSharp, imaging::Spreading::kSharp}});
  menu->addSeparator();
  AddGroup(menu, canvas_,
           {{texts::kCanvasSame, imaging::Canvas::kSame},
            {texts::kCanvasExpand, imaging::Canvas::kExpand},
            {texts::kCanvasCrop, imaging::Canvas::kCrop}});
  menu->addSeparator();
  AddBackgrounds(menu);
  button_->setMenu(menu);
}

// `held` is captured by reference and written whenever an entry is picked, so it must be a member
// or something else that lives as long as this object, never a local.
template <typename T>
void TurnChoices::AddGroup(QMenu* menu, T& held, std::initializer_list<std::pair<const char*, T>> choices) {
  // A QActionGroup is exclusive by default, so checking one entry unchecks the others.
  auto* group = new QActionGroup(menu);
  for (const auto& [text, value] : choices) {
    QAction* action = menu->addAction(QString::fromUtf8(text), this, [&held, v = value] { held = v; });
    action->setCheckable(true);
    action->setChecked(value == held);
    group->addAction(action);
  }
}

void TurnChoices::AddBackgrounds(QMenu* menu) {
  auto* backgrounds = new QActionGroup(menu);
  // The choice in force, marked again when choosing another colour is cancelled.
  auto held = std::make_shared<QAction*>(nullptr);
  const std::pair<const char*, imaging::Background> background_choices[] = {
      {texts::kBackgroundBlack, {false, 0}},
      {texts::kBackgroundWhite, {false, imaging::kWhite}},
      {texts::kBackgroundTransparent, {true, 0}}};
  for (const auto& [text, background] : background_choices) {
    QAction* action = menu->addAction(QString::fromUtf8(text));
    connect(action, &QAction::triggered, this, [this, held, action, b = background] {
      background_ = b;
      *held = action;
    });
    action->setCheckable(true);
    backgrounds->addAction(action);
    // Marks the first entry without looking at background_, so the mark is true only if that
    // member starts out as black. setChecked does not emit triggered, so the handler above does
    // not run.
    if (*held == nullptr) {
      action->setChecked(true);
      *held = action;
    }
  }
  QAction* other = menu->addAction(QString::fromUtf8(texts::kBackgroundOther));
  other->setCheckable(true);
  backgrounds->addAction(other);
  connect(other, &QAction::triggered, this, [this, other, held] {
    // The dialog opens on the colour in force; after the transparent choice that is black, since
    // its stored colour is 0.
    const imaging::TColor now = background_.colour;
    const QColor chosen = QColorDialog::getColor(
        QColor(static_cast<int>(imaging::RedOf(now)), static_cast<int>(imaging::GreenOf(now)),
               static_cast<int>(imaging::BlueOf(now))),
        window_);
    // Qt has already checked this entry by the time the handler runs. Cancelling returns an
    // invalid colour, so the mark goes back to the previous entry and background_ stays untouched.
    if (!chosen.isValid()) {
      (*held)->setChecked(true);
      return;
    }
    background_ = {false, imaging::MakeColor(static_cast<unsigned>(chosen.red()), static_cast<unsigned>(chosen.green()),
                                             static_cast<unsigned>(chosen.blue()))};
    *held = other;
  });
}
