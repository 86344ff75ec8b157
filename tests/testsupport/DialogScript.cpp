/*
 * Plays the user's part in tests by answering message boxes and file dialogs from queues filled
 * beforehand. Constructing a DialogScript installs it as the dialog provider and destroying it
 * puts the previous one back, so nested scripts must end in reverse order of creation. Answers and
 * file names are used first in, first out, and every request is logged for later checks. A
 * mismatch fails the test but still returns a value, so the calling code carries on.
 */
#include "DialogScript.h"

#include <QDeadlineTimer>
#include <QTest>

namespace testsupport {

namespace {
const char *iconName(ui::Icon icon)
{
    switch (icon) {
    case ui::Icon::Information:
        return "information";
    case ui::Icon::Question:
        return "question";
    case ui::Icon::Warning:
        return "warning";
    case ui::Icon::Critical:
        return "critical";
    case ui::Icon::None:
        break;
    }
    return "none";
}
} // namespace

QString describe(const ShownBox &box)
{
    const QString text =
        QStringLiteral("[%1] %2: %3").arg(QString::fromLatin1(iconName(box.icon)), box.caption, box.text);
    return box.detail.isEmpty() ? text : text + QStringLiteral(" (") + box.detail + QLatin1Char(')');
}

DialogScript::DialogScript() : m_previous(ui::setDialogProvider(this)) {}

DialogScript::~DialogScript()
{
    ui::setDialogProvider(m_previous);
    // Leftover answers only cause a warning here, not a test failure.
    if (!done())
        qWarning("DialogScript: %d expected dialog(s) never shown", pending());
}

DialogScript &DialogScript::expect(ui::Answer answer, const QString &text)
{
    m_answers.push_back({answer, text});
    return *this;
}

// The timeout starts when the box is shown, not when this is called.
DialogScript &DialogScript::expectWithdrawn(const QString &text, int timeoutMs)
{
    m_answers.push_back({ui::Answer::Withdrawn, text, timeoutMs});
    return *this;
}

DialogScript &DialogScript::expectFile(const QString &name)
{
    m_files.push_back(name);
    return *this;
}

QStringList DialogScript::texts() const
{
    QStringList t;
    for (const ShownBox &b : m_shown)
        t << b.text;
    return t;
}

ShownBox DialogScript::last() const
{
    // With nothing logged, a placeholder without icon or text is returned, as last() must not be
    // called on an empty list.
    return m_shown.isEmpty() ? ShownBox{ui::Icon::None, {}, {}, ui::Buttons::Ok} : m_shown.last();
}

void DialogScript::clear()
{
    m_answers.clear();
    m_files.clear();
    m_shown.clear();
    m_fileRequests.clear();
}

ui::Answer DialogScript::show(QWidget *, const ui::Message &message)
{
    ShownBox box{message.icon, message.caption, message.text, message.buttons, message.detail};
    if (message.buttons == ui::Buttons::YesNo)
        box.defaultAnswer = message.destructive ? ui::Answer::No : ui::Answer::Yes;
    m_shown << box;
    // An index rather than a reference, because boxes shown during the wait below append to
    // m_shown and may move its elements.
    const qsizetype index = m_shown.size() - 1;
    // The fallback for failed expectations declines where the buttons allow it: No, then Cancel,
    // and Ok only otherwise.
    const ui::Answer safe = message.buttons == ui::Buttons::YesNo         ? ui::Answer::No
                            : message.buttons == ui::Buttons::YesNoCancel ? ui::Answer::Cancel
                                                                          : ui::Answer::Ok;
    if (m_answers.empty()) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected message box %1").arg(describe(box))), __FILE__, __LINE__);
        return safe;
    }
    const Expected e = m_answers.front();
    m_answers.pop_front();
    // A null text matches any box. The entry is already removed, so after a mismatch the next box
    // is compared with the following entry.
    if (!e.text.isNull() && e.text != message.text) {
        QTest::qFail(qPrintable(QStringLiteral("expected box \"%1\", got %2").arg(e.text, describe(box))), __FILE__,
                     __LINE__);
        return safe;
    }
    if (e.answer == ui::Answer::Withdrawn) {
        // The box stays open while the program goes on; other boxes may come and go meanwhile.
        if (!message.withdrawal) {
            QTest::qFail(qPrintable(QStringLiteral("box cannot be withdrawn: %1").arg(describe(box))), __FILE__,
                         __LINE__);
            return safe;
        }
        QDeadlineTimer deadline(e.waitMs);
        // qWait runs the event loop, which lets the program withdraw the box or show others,
        // re-entering show().
        while (!message.withdrawal->withdrawn() && !deadline.hasExpired())
            QTest::qWait(10);
        if (!message.withdrawal->withdrawn()) {
            QTest::qFail(qPrintable(QStringLiteral("box never withdrawn: %1").arg(describe(box))), __FILE__, __LINE__);
            return safe;
        }
        // clear() may have run during the wait and emptied the log.
        if (index < m_shown.size())
            m_shown[index].withdrawn = true;
        return ui::Answer::Withdrawn;
    }
    // Unlike the failures above, these two checks still return the scripted answer.
    if (message.buttons == ui::Buttons::Ok && e.answer != ui::Answer::Ok)
        QTest::qFail(qPrintable(QStringLiteral("box has only OK: %1").arg(describe(box))), __FILE__, __LINE__);
    if (message.buttons == ui::Buttons::YesNo && e.answer == ui::Answer::Cancel)
        QTest::qFail(qPrintable(QStringLiteral("box has no 取消: %1").arg(describe(box))), __FILE__, __LINE__);
    return e.answer;
}

QString DialogScript::fileName(QWidget *, const ui::FileRequest &request)
{
    // Logged before the queue is checked, so unexpected requests are recorded too.
    m_fileRequests << request;
    if (m_files.empty()) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected file dialog \"%1\"").arg(request.caption)), __FILE__,
                     __LINE__);
        return {};
    }
    const QString name = m_files.front();
    m_files.pop_front();
    return name;
}

} // namespace testsupport
