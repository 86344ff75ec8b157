/*
 * Helps the form windows with their input: it restricts keys, reroutes wheel turns, reports focus
 * changes and Enter, checks years, and converts combo box texts and numbers. The event helpers are
 * Qt event filters, which see an event before the widget does and keep it from the widget by
 * returning true. The key, focus and Enter filters belong to the widget they watch, while one
 * wheel filter serves all controls. The short date format is a single setting for the whole
 * process.
 */
#include "ui/Inputs.h"

#include "ui/KeyboardEntry.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>
#include <cstdio>

namespace ui {

namespace {

// Lets through the digits 0 to 9, one decimal point, editing keys and shortcuts, and swallows
// other keys that carry text. It sees key presses only; pasted text is left to the validator
// installed with it.
class NumericKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        auto *edit = qobject_cast<QLineEdit *>(watched);
        // With 回车跳到下一项 the window moves on; without it, Enter goes nowhere, as it always did.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            return !enterMovesOn();
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false; // shortcuts: copy, paste (checked by the validator), undo
        const QString text = key->text();
        if (text.isEmpty() || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete
            || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Escape)
            return false;
        if (text.size() == 1 && text[0] >= u'0' && text[0] <= u'9')
            return false;
        // With 1.5 in the field, another point goes nowhere.
        if (text == u"." && edit && !edit->text().contains(u'.'))
            return false;
        return true;
    }
};

class WheelPast : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        auto *w = qobject_cast<QWidget *>(watched);
        // A control that has the focus keeps the wheel and changes its value as usual.
        if (!w || w->hasFocus())
            return false;
        // Handed to the scroll area around it (Qt passes only the system's own wheel events on to the
        // parents, and those also when the control takes them).
        auto *wheel = static_cast<QWheelEvent *>(event);
        for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
            if (auto *area = qobject_cast<QAbstractScrollArea *>(p)) {
                const QPoint delta = wheel->angleDelta();
                QScrollBar *bar =
                    qAbs(delta.x()) > qAbs(delta.y()) ? area->horizontalScrollBar() : area->verticalScrollBar();
                // sendEvent delivers the event as it is, so the position has to be converted to
                // the bar's own coordinates here.
                QWheelEvent passed(bar->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                                   wheel->pixelDelta(), delta, wheel->buttons(), wheel->modifiers(), wheel->phase(),
                                   wheel->inverted(), wheel->source());
                QCoreApplication::sendEvent(bar, &passed);
                return true;
            }
            if (p->isWindow())
                break;
        }
        // No scroll area up to the window: the turn is still kept from the control, so its answer
        // does not change.
        event->ignore();
        return true;
    }
};

class FocusHook : public QObject {
public:
    FocusHook(QObject *parent, QEvent::Type type, std::function<void()> handler)
        : QObject(parent), m_type(type), m_handler(std::move(handler))
    {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type) {
            // The cast holds because the hook is created for FocusIn and FocusOut only.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            // Switching windows or opening a menu also moves the focus, though the user has not
            // gone to another field; the handler is not run for those.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                m_handler();
        }
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_handler;
};

class EnterHook : public QObject {
public:
    EnterHook(QObject *parent, std::function<void()> handler) : QObject(parent), m_handler(std::move(handler)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_handler();
                // Consumed, so that Enter does not also press a dialog's default button.
                return true;
            }
        }
        return false;
    }

private:
    std::function<void()> m_handler;
};

} // namespace

void installNumericKeyFilter(QLineEdit *edit)
{
    edit->installEventFilter(new NumericKeyFilter(edit));
    // Has to match the whole text: 12.5, 5. and .5 pass, as does an empty field; -3 and 1e5 do
    // not.
    static const QRegularExpression pattern(QStringLiteral("[0-9]*\\.?[0-9]*"));
    edit->setValidator(new QRegularExpressionValidator(pattern, edit));
}

QString yearCheckMessage(const QString &text, const QString &lowerBound, int currentYear)
{
    const QString year = text.trimmed();
    if (year.isEmpty())
        return {};
    if (year.size() != 4)
        return QStringLiteral("年份应该为4位");
    // Texts of equal length compare like numbers, which is why the length is checked first: with
    // 2024 as the current year, 2025 is refused. The year is padded to four digits, and lowerBound
    // needs four as well.
    if (year > QStringLiteral("%1").arg(currentYear, 4, 10, QLatin1Char('0')))
        return QStringLiteral("年份不应大于当前年度");
    if (year < lowerBound)
        return QStringLiteral("年份输入错误");
    return {};
}

QString yearCheckMessage(const QString &text, const QString &lowerBound)
{
    return yearCheckMessage(text, lowerBound, QDate::currentDate().year());
}

void scrollWheelPastAnswers(QWidget *window)
{
    // Created once and living with the application. Qt does not install the same filter twice on
    // an object, so a window may be passed again after controls were added to it.
    static WheelPast *filter = new WheelPast(qApp);
    QList<QWidget *> controls;
    for (QComboBox *c : window->findChildren<QComboBox *>())
        controls << c;
    for (QAbstractSpinBox *s : window->findChildren<QAbstractSpinBox *>())
        controls << s;
    for (QWidget *w : std::as_const(controls)) {
        // Under WheelFocus the turn itself would focus the control before the filter asks
        // hasFocus, and the wheel would change the answer after all.
        if (w->focusPolicy() == Qt::WheelFocus)
            w->setFocusPolicy(Qt::StrongFocus);
        w->installEventFilter(filter);
    }
}

// Each call adds another hook beside the earlier ones; it is deleted with the widget.
void onFocusOut(QWidget *widget, std::function<void()> handler)
{
    widget->installEventFilter(new FocusHook(widget, QEvent::FocusOut, std::move(handler)));
}

void onFocusIn(QWidget *widget, std::function<void()> handler)
{
    widget->installEventFilter(new FocusHook(widget, QEvent::FocusIn, std::move(handler)));
}

void onEnter(QWidget *widget, std::function<void()> handler)
{
    widget->installEventFilter(new EnterHook(widget, std::move(handler)));
}

void setComboText(QComboBox *combo, const QString &text)
{
    if (combo->isEditable()) {
        const int i = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // The index is moved first because doing so replaces the edit text. An unlisted text
        // leaves the index alone and only fills the edit line.
        if (i >= 0)
            combo->setCurrentIndex(i);
        combo->setEditText(text);
        return;
    }
    // An unlisted text gives -1, which clears the choice.
    combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

QString comboText(const QComboBox *combo)
{
    // An editable box can have index -1 and still hold typed text, so only a list-only box without
    // a choice counts as empty.
    return combo->currentIndex() < 0 && !combo->isEditable() ? QString() : combo->currentText();
}

QString formatNumber(double value)
{
    // Negative zero equals 0 and is caught here too, as are NaN and the infinities.
    if (value == 0 || !std::isfinite(value))
        return QStringLiteral("0");
    char buffer[40];
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 gives 0.3.
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    QString text = QString::fromLatin1(buffer);
    // The g format uses an exponent below 0.0001 and from 1e15 up: 0.00001 first comes out as
    // 1e-05.
    if (text.contains(u'e')) {
        // Keep the plain decimal form that a clerk reads, not an exponent.
        std::snprintf(buffer, sizeof buffer, "%.15f", value);
        text = QString::fromLatin1(buffer);
        // Zeros are cut only behind a point, so those of 1000000000000000 remain.
        if (text.contains(u'.')) {
            while (text.endsWith(u'0'))
                text.chop(1);
            if (text.endsWith(u'.'))
                text.chop(1);
        }
    }
    return text;
}

} // namespace ui

namespace ui {

namespace {
QString g_shortDateFormat = QStringLiteral("yyyy-MM-dd");
}

// Takes effect for later calls of shortDateFormat; texts already formatted keep their form.
void setShortDateFormat(const QString &format)
{
    g_shortDateFormat = format;
}

QString shortDateFormat()
{
    return g_shortDateFormat;
}

} // namespace ui
