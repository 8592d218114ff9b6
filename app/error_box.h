// The standard error box, the plain message box, and the guard that every
// handler runs behind so that no exception reaches Qt's event loop.
#pragma once

#include <QString>
#include <functional>
#include <string>

class QWidget;

// The caption of every message box: from the executable's name.
QString ApplicationTitle();

// Moves a window so that it stands centred on its screen, frame included.
void CentreOnScreen(QWidget* window);

// Modal box, centred on the screen, with the stop icon and one plain OK button; the message gets the full-stop
// rule; `file`, when given, follows on a line of its own. A mouse grab is released first.
void ShowErrorBox(QWidget* owner, const std::string& message, const std::string& file = {});

// Modal box without an icon, centred on the screen, with one "OK" button that
// Enter and Escape also press; its text can be selected and copied when
// `selectable`.
void ShowPlainMessage(const QString& text, bool selectable = false);

// Modal question box, centred on the screen, with "Да" and "Нет"; true for
// "Да". Escape answers "Нет".
bool AskYesNo(QWidget* owner, const QString& text);

// Runs `body`; an exception it throws is shown in the error box instead.
void RunGuarded(QWidget* owner, const std::function<void()>& body) noexcept;
