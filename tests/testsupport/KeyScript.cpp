#include "KeyScript.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace testsupport {

KeyScript &KeyScript::type(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        QString unit(text[i]);
        if (text[i].isHighSurrogate() && i + 1 < text.size())
            unit += text[++i];
        const int key = unit.size() == 1 && unit[0].unicode() < 128 ? unit[0].toUpper().unicode() : 0;
        m_strokes.push_back({key, Qt::NoModifier, unit});
        ++m_answerKeys;
    }
    return *this;
}

KeyScript &KeyScript::key(int key, Qt::KeyboardModifiers modifiers, int times)
{
    for (int i = 0; i < times; ++i) {
        m_strokes.push_back({key, modifiers, {}});
        ++m_otherKeys;
    }
    return *this;
}

QWidget *KeyScript::target()
{
    // The offscreen platform has no window manager to give the focus back to the window under one that
    // closed: it is given here, as a desktop would.
    QWidget *active = QApplication::activeWindow();
    if (!active || !active->isVisible()) {
        QWidget *top = QApplication::activeModalWidget();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!top && w->isVisible() && w->isWindow() && !(w->windowFlags() & Qt::ToolTip))
                top = w;
        if (top)
            top->activateWindow();
        return nullptr;
    }
    QWidget *focus = QApplication::focusWidget();
    QWidget *modal = QApplication::activeModalWidget();
    // A window that has just opened takes the keys once it has the focus.
    if (!focus || (modal && focus->window() != modal && !modal->isAncestorOf(focus)))
        return nullptr;
    return focus;
}

void KeyScript::schedule(int ms)
{
    if (m_pending || m_finished)
        return;
    m_pending = true;
    QTimer::singleShot(ms, this, [this] {
        m_pending = false;
        step();
    });
}

void KeyScript::step()
{
    if (m_next >= m_strokes.size() || m_waits > 2000) {
        // A window the keys left open would hold run() inside its own event loop: it is closed.
        m_finished = true;
        m_stuck = m_waits > 2000;
        while (QWidget *modal = QApplication::activeModalWidget())
            modal->hide();
        return;
    }
    QWidget *to = target();
    if (!to) {
        ++m_waits;
        schedule(2);
        return;
    }
    m_waits = 0;
    const Stroke s = m_strokes[m_next++];
    m_trail << to->objectName();
    const quint64 token = ++m_tokens;
    m_inFlight.insert(token);
    // A key that opens a modal window returns only when it closes: the script goes on inside it.
    QTimer::singleShot(5, this, [this, token] {
        if (m_inFlight.contains(token))
            schedule(0);
    });
    if (s.text.isEmpty() || (s.key != 0 && s.text.size() == 1 && s.text[0].unicode() < 128)) {
        if (s.text.isEmpty())
            QTest::keyClick(to, Qt::Key(s.key), s.modifiers);
        else
            QTest::keyClick(to, s.text[0].toLatin1());
    } else {
        QKeyEvent press(QEvent::KeyPress, s.key, s.modifiers, s.text);
        QApplication::sendEvent(to, &press);
        if (QWidget *still = QApplication::focusWidget()) {
            QKeyEvent release(QEvent::KeyRelease, s.key, s.modifiers, s.text);
            QApplication::sendEvent(still, &release);
        }
    }
    m_inFlight.remove(token);
    // After whatever the key left for the event loop to finish (a move when a field is full).
    schedule(0);
}

bool KeyScript::run(int timeoutMs)
{
    m_next = 0;
    m_finished = false;
    m_stuck = false;
    m_waits = 0;
    m_trail.clear();
    schedule(0);
    QElapsedTimer clock;
    clock.start();
    while (!m_finished && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return m_finished && !m_stuck && m_next >= m_strokes.size() && !QApplication::activeModalWidget();
}

} // namespace testsupport
