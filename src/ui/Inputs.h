#pragma once

#include <QString>

#include <functional>

class QComboBox;
class QLineEdit;
class QWidget;

namespace ui {

// Number fields: digits, Backspace and one full stop; every other typed character is dropped, and so is
// Enter unless 回车跳到下一项 is on.  Navigation keys still work; pasted or composed text obeys the same rule.
void installNumericKeyFilter(QLineEdit *edit);

// The year check of a year field left non-empty: the message to show, or empty text when it passes.
// Comparisons are of texts, character by character, as the forms have always done them.
QString yearCheckMessage(const QString &text, const QString &lowerBound, int currentYear);
QString yearCheckMessage(const QString &text, const QString &lowerBound); // against this year

// Focus leaving or entering a control for another control of the same window (not the window losing
// activation, nor a popup opening).
void onFocusOut(QWidget *widget, std::function<void()> handler);
void onFocusIn(QWidget *widget, std::function<void()> handler);
// Enter or Return pressed in a control; the key is consumed.
void onEnter(QWidget *widget, std::function<void()> handler);

// Over the lists, dates and spin boxes of `window` (those it holds now), a turn of the mouse wheel
// scrolls the page; it changes an answer only in the control that has the keyboard focus.  Nor does
// the wheel give them the focus.
void scrollWheelPastAnswers(QWidget *window);

// A list answer is loaded by exact item text; anything not among the items leaves nothing chosen.
void setComboText(QComboBox *combo, const QString &text);
QString comboText(const QComboBox *combo);

// Shortest decimal form with at most 15 significant digits: 12, 12.5, 0.
QString formatNumber(double value);

} // namespace ui

namespace ui {

// The application's short date format, year-month-day joined by "-", set inside the application (never
// in the system's regional settings) when the user-name box is left and whenever the main window is
// activated.  Windows that turn stored date texts into dates use it.
void setShortDateFormat(const QString &format);
QString shortDateFormat();

} // namespace ui
