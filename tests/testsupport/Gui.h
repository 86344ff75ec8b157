#pragma once

#include <QApplication>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <stdexcept>

namespace testsupport {

// A control by object name; a missing name fails the test loudly (Qt Test reports the exception).
template <typename T>
T *child(QObject *root, const char *name)
{
    T *found = root->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        throw std::runtime_error(std::string("no control named ") + name + " of the expected type");
    return found;
}

// Types text one key event per character (Chinese included), as a user would; surrogate pairs as one.
void typeText(QWidget *widget, const QString &text);
// Presses Enter in a widget.
void pressEnter(QWidget *widget);
// Moves the focus into `widget` as a click would, so focus-in and focus-out handlers run.
void focusTo(QWidget *widget);

// Runs `action` on the next modal window other than `current` once it is shown (polls the event loop;
// fails the test after a few seconds).  Use before the call that shows a window modally.
void whenModal(std::function<void(QWidget *)> action, QWidget *current = nullptr, int timeoutMs = 5000);

// Answers a research-manager form so that its save checks pass: the second item of every list (never
// the "其它"/"有" items that ask for a text), the unit's name, the first box of question 15 and `memo`
// as the last answer.
void answerResearchManager(QWidget *form, const QString &unit, const QString &memo);

// 回车跳到下一项 set as given while it lives, and put back after: tests of what Enter did before the
// setting existed run with it off.
class EnterMovesOn {
public:
    explicit EnterMovesOn(bool on);
    ~EnterMovesOn();
    EnterMovesOn(const EnterMovesOn &) = delete;
    EnterMovesOn &operator=(const EnterMovesOn &) = delete;

private:
    bool m_before;
};

// Shows a top-level window and makes it active, so that focus moves work offscreen.
bool showActive(QWidget *window);

} // namespace testsupport
