/*
 * Makes forms quick to fill from the keyboard, through event filters on single controls and
 * shortcuts on whole windows. One flag switches the filters, except the one for list keys; they
 * read it at each key, so a change reaches controls already set up. A field that completes itself
 * does not move the focus: it sends itself a Return once the typed key is done with, which takes
 * the same path as a pressed one. enterMovesOnFrom then serves an Enter that no control took,
 * clicking a button or walking the focus chain.
 */
#include "ui/KeyboardEntry.h"

#include "ui/Dialogs.h"
#include "ui/RecordTree.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace ui {

namespace {

bool g_enterMovesOn = true;

// Counts focus changes, so that a move that waits for the key's own handling to finish never happens
// after the focus has gone elsewhere in between (a message box, a click, a check sending it back).
quint64 focusChanges()
{
    // Connected on the first call, which needs the application object. Changes before that are not
    // counted, which does no harm: only the difference between two calls matters.
    static quint64 changes = 0;
    static const bool connected = [] {
        QObject::connect(qApp, &QApplication::focusChanged, qApp, [] { ++changes; });
        return true;
    }();
    Q_UNUSED(connected);
    return changes;
}

// The Return goes through the control's own filters and handlers, so whatever a pressed Enter sets
// off there happens here too.
void sendEnter(QWidget *w)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

// After the key has been handled: when the focus is still where the key went, Enter moves on from there.
void enterLater(QWidget *w, std::function<bool()> stillDue)
{
    const quint64 changes = focusChanges();
    // The zero timer fires after the current key event has been delivered, when the field holds
    // its new text. With `w` as context, nothing fires once the field is destroyed.
    QTimer::singleShot(0, w, [w, changes, stillDue = std::move(stillDue)] {
        if (enterMovesOn() && changes == focusChanges() && w->hasFocus() && stillDue())
            sendEnter(w);
    });
}

// Sees each key before the field does and lets it through; whether the field became full is judged
// afterwards, from its text.
class FullFieldMovesOn : public QObject {
public:
    explicit FullFieldMovesOn(QLineEdit *edit) : QObject(edit), m_edit(edit) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !enterMovesOn() || m_edit->maxLength() <= 0)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->text().isEmpty() || !key->text().at(0).isPrint()
            || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false;
        // Selected text is about to be replaced, so it does not count. With a maximum of 4, "201"
        // leaves room for a digit, "2011" does not, and "2011" wholly selected does.
        if (m_edit->text().size() - m_edit->selectedText().size() >= m_edit->maxLength())
            return false; // already full: the key changes nothing, nor does it move on
        QLineEdit *edit = m_edit;
        // Checked on the text after the key: a dropped character, or one that replaced a whole
        // selection, leaves the field short and the focus where it is.
        enterLater(edit, [edit] { return edit->text().size() >= edit->maxLength(); });
        return false;
    }

private:
    QLineEdit *m_edit;
};

// Collects digits beside the date's own sections, which also receive the first seven. The eighth
// either completes a date, which overwrites what the sections made of them, or goes on to the
// sections.
class DateDigits : public QObject {
public:
    explicit DateDigits(QDateEdit *date) : QObject(date), m_date(date) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn) {
            m_digits.clear();
            return false;
        }
        if (event->type() != QEvent::KeyPress || !enterMovesOn())
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        if (text.size() != 1 || !text.at(0).isDigit() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // The eight digits must come in one run; Backspace, an arrow or a separator starts the
            // count afresh.
            m_digits.clear();
            return false;
        }
        m_digits += text;
        if (m_digits.size() < 8)
            return false; // the sections take the digits as they come
        const QDate typed = QDate::fromString(m_digits, u"yyyyMMdd"_qs);
        m_digits.clear();
        // 20110231 is no date, and one outside the field's range is refused as well. The eighth
        // digit is then handled as an ordinary key, and counting restarts from nothing.
        if (!typed.isValid() || typed < m_date->minimumDate() || typed > m_date->maximumDate())
            return false;
        m_date->setDate(typed);
        QDateEdit *date = m_date;
        enterLater(date, [] { return true; });
        // Consumed, or the sections would apply the eighth digit to the date just set.
        return true;
    }

private:
    QDateEdit *m_date;
    QString m_digits;
};

class TreeEnter : public QObject {
public:
    TreeEnter(QTreeWidget *tree, std::function<void()> open) : QObject(tree), m_tree(tree), m_open(std::move(open)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !enterMovesOn() || !isEnterKey(static_cast<QKeyEvent *>(event)))
            return false;
        QTreeWidgetItem *item = m_tree->currentItem();
        if (isRecordNode(item))
            m_open();
        else if (item)
            item->setExpanded(!item->isExpanded());
        // Consumed even with no current item, so that Enter in the tree does not reach the window
        // and move the focus on.
        return true;
    }

private:
    QTreeWidget *m_tree;
    std::function<void()> m_open;
};

class ListKeys : public QObject {
public:
    ListKeys(QWidget *w, std::function<void()> open) : QObject(w), m_open(std::move(open)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // Keys of the numeric pad carry a modifier of their own, which must not count. Alt+F4
        // still passes, since F4 is taken only without modifiers.
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_F4 && mods == Qt::NoModifier)
            || (key->key() == Qt::Key_Down && mods == Qt::AltModifier)) {
            ui::guarded(qobject_cast<QWidget *>(watched), m_open);
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_open;
};

// Up and Down in an empty text box that a list's item revealed go back to the list: passing over that
// item by the arrows goes on to the next one.
class ArrowsBack : public QObject {
public:
    ArrowsBack(QLineEdit *box, QComboBox *list) : QObject(box), m_box(box), m_list(list) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !enterMovesOn() || !m_box->text().isEmpty())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Up && key->key() != Qt::Key_Down) || key->modifiers() != Qt::NoModifier)
            return false;
        // The focus moves first, then the list gets a fresh copy of the key, so it steps on from
        // the item that revealed the box. The original is consumed.
        m_list->setFocus(Qt::OtherFocusReason);
        QKeyEvent again(QEvent::KeyPress, key->key(), Qt::NoModifier);
        QCoreApplication::sendEvent(m_list, &again);
        return true;
    }

private:
    QLineEdit *m_box;
    QComboBox *m_list;
};

// Controls with a focus proxy are left out: the line edit inside a spin box or an editable list
// hands its focus back to its owner and would be a stop of its own.
bool takesFocusByTab(QWidget *w, QWidget *window)
{
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->isVisible() && w->isEnabled()
           && w->window() == window;
}

} // namespace

bool enterMovesOn()
{
    return g_enterMovesOn;
}

void setEnterMovesOn(bool on)
{
    g_enterMovesOn = on;
}

bool isEnterKey(const QKeyEvent *event)
{
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier;
}

void moveOnAsTab(QWidget *from)
{
    // The focus chain Tab follows, field by field: a date's Tab would walk its sections first.
    QWidget *window = from->window();
    // The chain is a ring, so after the last field the search goes on from the first. Back at
    // `from`, the focus stays put.
    for (QWidget *w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain())
        if (takesFocusByTab(w, window)) {
            // With the Tab reason a line edit selects its text, so typing replaces it.
            w->setFocus(Qt::TabFocusReason);
            return;
        }
}

bool enterMovesOnFrom(QWidget *focus)
{
    if (!enterMovesOn() || !focus)
        return false;
    if (qobject_cast<QPlainTextEdit *>(focus) || qobject_cast<QTextEdit *>(focus))
        return false;
    // Check boxes and radio buttons are not among these: Enter passes over them without changing
    // the answer.
    if (qobject_cast<QPushButton *>(focus) || qobject_cast<QToolButton *>(focus)) {
        auto *button = static_cast<QAbstractButton *>(focus);
        if (button->isEnabled())
            button->click();
        // A disabled button uses up the key too.
        return true;
    }
    moveOnAsTab(focus);
    return true;
}

void moveOnWhenFull(QLineEdit *edit)
{
    edit->installEventFilter(new FullFieldMovesOn(edit));
}

void takeDatesAsDigits(QDateEdit *date)
{
    date->installEventFilter(new DateDigits(date));
}

// The filter belongs to the box but keeps a plain pointer to the list, which must live as long as
// the box receives keys.
void arrowsBackToList(QLineEdit *box, QComboBox *list)
{
    box->installEventFilter(new ArrowsBack(box, list));
}

void opensListByKeys(QWidget *w, std::function<void()> open)
{
    w->installEventFilter(new ListKeys(w, std::move(open)));
}

QString withKeys(const QString &command, const QString &keys)
{
    return command + u"（"_qs + keys + u"）"_qs;
}

void addShortcut(QWidget *window, QAbstractButton *button, const QKeySequence &keys, const QString &command,
                 const QString &more)
{
    auto *shortcut = new QShortcut(keys, window);
    shortcut->setContext(Qt::WindowShortcut);
    // The button's state is looked up at each press, so one on a hidden page or disabled for now
    // does not react.
    QObject::connect(shortcut, &QShortcut::activated, button, [button, window] {
        if (button->isEnabled() && button->isVisibleTo(window))
            button->click();
    });
    QString named = keys.toString(QKeySequence::NativeText);
    // `more` is only named here, not bound: 保存 with Ctrl+S and Alt+S reads 保存（Ctrl+S 或 Alt+S）.
    if (!more.isEmpty())
        named += u" 或 "_qs + more;
    button->setToolTip(withKeys(command, named));
}

void addShortcut(QWidget *window, const QKeySequence &keys, std::function<void()> action)
{
    auto *shortcut = new QShortcut(keys, window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window,
                     [window, action = std::move(action)] { ui::guarded(window, action); });
}

void recordTreeKeys(QWidget *window, QTreeWidget *tree, std::function<void()> open, std::function<void()> back)
{
    // Shared, so that the field remembered at one F6 is there at the next; the QPointer turns null
    // if that field is destroyed meanwhile.
    auto cameFrom = std::make_shared<QPointer<QWidget>>();
    addShortcut(window, QKeySequence(Qt::Key_F6), [window, tree, cameFrom, back] {
        if (tree->hasFocus()) {
            QWidget *w = cameFrom->data();
            if (w && w->isVisible() && w->isEnabled())
                w->setFocus(Qt::ShortcutFocusReason);
            else
                back();
            return;
        }
        *cameFrom = window->focusWidget();
        // Must follow the remembering, or the tree itself would be taken for the field to return
        // to.
        tree->setFocus(Qt::ShortcutFocusReason);
        if (!tree->currentItem() && tree->topLevelItemCount() > 0)
            tree->setCurrentItem(tree->topLevelItem(0));
    });
    tree->installEventFilter(new TreeEnter(tree, std::move(open)));
    tree->setToolTip(withKeys(u"已录入的问卷"_qs, u"F6 转到此处，回车打开选中的问卷"_qs));
}

} // namespace ui
