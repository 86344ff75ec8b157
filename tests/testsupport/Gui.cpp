/*
 * Drives widgets from a test with synthetic key events, focus moves and a polling timer. Key
 * events go to the widget through sendEvent, so their handlers have finished when the helper
 * returns. whenModal only arms a timer and returns at once; its action runs later, from whatever
 * event loop is then turning, normally the nested one of the modal window itself.
 */
#include "Gui.h"

#include "ui/KeyboardEntry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace testsupport {

void typeText(QWidget *widget, const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        QString unit(text[i]);
        if (text[i].isHighSurrogate() && i + 1 < text.size())
            unit += text[++i];
        // A key code is set for ASCII only: "a" gives 0x41, the value of Qt::Key_A, while a
        // Chinese character or a surrogate pair keeps 0 and travels as text alone.
        int key = 0;
        if (unit.size() == 1 && unit[0].unicode() < 128) {
            const QChar c = unit[0].toUpper();
            key = c.unicode();
        }
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, unit);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, unit);
        QApplication::sendEvent(widget, &release);
    }
}

EnterMovesOn::EnterMovesOn(bool on) : m_before(ui::enterMovesOn())
{
    ui::setEnterMovesOn(on);
}

EnterMovesOn::~EnterMovesOn()
{
    ui::setEnterMovesOn(m_before);
}

void pressEnter(QWidget *widget)
{
    QTest::keyClick(widget, Qt::Key_Return);
}

void focusTo(QWidget *widget)
{
    widget->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
}

void whenModal(std::function<void(QWidget *)> action, QWidget *current, int timeoutMs)
{
    auto *timer = new QTimer;
    QPointer<QWidget> before = current ? current : QApplication::activeModalWidget();
    auto elapsed = std::make_shared<int>(0);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, before, action, elapsed, timeoutMs]() {
        QWidget *modal = QApplication::activeModalWidget();
        // `before` is a guarded pointer: if that window is destroyed meanwhile it turns null, and
        // a new window at the same address is not mistaken for it.
        if (modal && modal != before && modal->isVisible()) {
            // Stopped before the action runs, which may spin an event loop of its own: a live
            // timer would fire there and run the action again on the next window.
            timer->stop();
            timer->deleteLater();
            action(modal);
            return;
        }
        *elapsed += 10;
        // Counts ticks of 10, not clock time: with 5000, the 501st tick without a window fails.
        if (*elapsed > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            QTest::qFail("no modal window appeared", __FILE__, __LINE__);
            // Leave no nested loop hanging.
            if (QWidget *w = QApplication::activeModalWidget())
                w->close();
        }
    });
    timer->start();
}

bool showActive(QWidget *window)
{
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

void answerResearchManager(QWidget *form, const QString &unit, const QString &memo)
{
    for (QComboBox *combo : form->findChildren<QComboBox *>())
        combo->setCurrentIndex(1);
    child<QLineEdit>(form, "dwmc")->setText(unit);
    child<QCheckBox>(form, "CheckBox1")->setChecked(true);
    child<QPlainTextEdit>(form, "txt18")->setPlainText(memo);
}

} // namespace testsupport
