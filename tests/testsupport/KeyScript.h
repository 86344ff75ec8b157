#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class QWidget;

namespace testsupport {

// A clerk at the keyboard: keystrokes sent one by one to whatever control has the focus, each once the
// event loop has handled the one before, on through the modal windows a key opens (an output list, a
// message box).  The answers' characters are counted apart from the keys that only move, confirm or
// command.
class KeyScript : public QObject {
public:
    // The characters of an answer, one key each (Chinese ones too).
    KeyScript &type(const QString &text);
    // A key that is no answer's character: Tab, Enter, arrows, shortcuts.
    KeyScript &key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int times = 1);
    KeyScript &enter(int times = 1) { return key(Qt::Key_Return, Qt::NoModifier, times); }
    KeyScript &tab(int times = 1) { return key(Qt::Key_Tab, Qt::NoModifier, times); }
    KeyScript &down(int times = 1) { return key(Qt::Key_Down, Qt::NoModifier, times); }
    // A list item chosen by arrows from nothing chosen (item 0 is the first), then Enter to move on.
    KeyScript &choose(int item) { return down(item + 1).enter(); }

    int answerKeys() const { return m_answerKeys; }
    int otherKeys() const { return m_otherKeys; }
    int size() const { return int(m_strokes.size()); }

    // Sends every key; false when the keys could not all be sent within `timeoutMs` (no control had the
    // focus).  Where each key went is in trail().
    bool run(int timeoutMs = 60000);
    const QStringList &trail() const { return m_trail; }

private:
    struct Stroke {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };
    void schedule(int ms);
    void step();
    static QWidget *target();

    QList<Stroke> m_strokes;
    int m_answerKeys = 0;
    int m_otherKeys = 0;
    qsizetype m_next = 0;
    bool m_pending = false;
    bool m_finished = false;
    bool m_stuck = false; // no control took the keys for a while
    int m_waits = 0;
    quint64 m_tokens = 0;
    QSet<quint64> m_inFlight; // keys whose handling has not returned (a modal window is open)
    QStringList m_trail;
};

} // namespace testsupport
