#pragma once

#include <QKeySequence>
#include <QString>

#include <functional>

class QAbstractButton;
class QComboBox;
class QDateEdit;
class QKeyEvent;
class QLineEdit;
class QTreeWidget;
class QWidget;

namespace ui {

// 回车跳到下一项: with it on (the default), Enter moves on as Tab does, a field of fixed length moves on
// when it is full and Escape closes a window (asking about unsaved input); off, those keys do what they
// always did.  The shortcuts of the commands work either way.
bool enterMovesOn();
void setEnterMovesOn(bool on);

bool isEnterKey(const QKeyEvent *event);

// Moves the focus on from `from` exactly as a Tab pressed there would.
void moveOnAsTab(QWidget *from);

// What a window does with an Enter that no control took: with the setting on, a focused button is
// pressed and any other control passes the focus on as Tab would; multi-line texts keep their Enter.
// Returns true when the key was used.
bool enterMovesOnFrom(QWidget *focus);

// A field of fixed length (a four-digit year) moves on, as Enter there would, once typing fills it.
void moveOnWhenFull(QLineEdit *edit);

// A date typed as eight digits (20110705) is taken as year, month and day, and the field moves on.
void takeDatesAsDigits(QDateEdit *date);

// A command's shortcut on `window`: pressing it clicks `button` while the button is shown and enabled.
// The button's tooltip names the command and its keys.  `more` are further keys the command already
// has (its Alt letter), named in the tooltip too.
void addShortcut(QWidget *window, QAbstractButton *button, const QKeySequence &keys, const QString &command,
                 const QString &more = {});
// A shortcut that runs `action`, for a command without a button of its own.
void addShortcut(QWidget *window, const QKeySequence &keys, std::function<void()> action);

// With the setting on, Up or Down in the empty text box that an item of `list` revealed (and sent the
// focus into) goes on choosing in the list: the arrows pass over "其它" or "有" as over any item.
void arrowsBackToList(QLineEdit *box, QComboBox *list);

// F4 or Alt+↓ in `w` runs `open` (a count field or its button opening its list).
void opensListByKeys(QWidget *w, std::function<void()> open);

// The tooltip of a command: its name, then its keys.
QString withKeys(const QString &command, const QString &keys);

// The record tree's keys: F6 goes to the tree, and from there back to the field the focus came from
// (or to `back` when that field is gone from view); with the setting on, Enter on a questionnaire's
// node runs `open`.
void recordTreeKeys(QWidget *window, QTreeWidget *tree, std::function<void()> open, std::function<void()> back);

} // namespace ui
