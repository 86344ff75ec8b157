#pragma once

#include "ui/Dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>

namespace testsupport {

struct ShownBox {
    ui::Icon icon;
    QString caption;
    QString text;
    ui::Buttons buttons;
    QString detail = {};
    ui::Answer defaultAnswer = ui::Answer::Ok; // what Enter gives: 否 for a destructive question
    bool withdrawn = false;                    // taken back by the program before an answer
};

// Stands in for every message box and file dialog while it lives.  Expected boxes are answered from a
// queue, every box is recorded, and a box nobody expected fails the running test at once (answered
// with OK or 否, so that nothing is ever deleted or overwritten by surprise).
class DialogScript : public ui::DialogProvider {
public:
    DialogScript();
    ~DialogScript() override;
    DialogScript(const DialogScript &) = delete;
    DialogScript &operator=(const DialogScript &) = delete;

    // The next box must show `text` (when given) and is answered with `answer`.
    DialogScript &expect(ui::Answer answer, const QString &text = {});
    DialogScript &expectOk(const QString &text = {}) { return expect(ui::Answer::Ok, text); }
    DialogScript &expectYes(const QString &text = {}) { return expect(ui::Answer::Yes, text); }
    DialogScript &expectNo(const QString &text = {}) { return expect(ui::Answer::No, text); }
    DialogScript &expectCancel(const QString &text = {}) { return expect(ui::Answer::Cancel, text); }
    // The next box must show `text` and be withdrawn by the program while it is open (the event loop
    // runs meanwhile, so that the work it asks about can end); fails the test if that does not happen
    // within `timeoutMs`.
    DialogScript &expectWithdrawn(const QString &text, int timeoutMs = 20000);
    // The next file dialog returns `name` (empty: cancelled).
    DialogScript &expectFile(const QString &name);

    const QList<ShownBox> &shown() const { return m_shown; }
    QStringList texts() const;
    ShownBox last() const;
    QList<ui::FileRequest> fileRequests() const { return m_fileRequests; }
    bool done() const { return m_answers.empty() && m_files.empty(); }
    int pending() const { return int(m_answers.size() + m_files.size()); }
    void clear();

    ui::Answer show(QWidget *parent, const ui::Message &message) override;
    QString fileName(QWidget *parent, const ui::FileRequest &request) override;

private:
    struct Expected {
        ui::Answer answer;
        QString text;
        int waitMs = 0;
    };
    std::deque<Expected> m_answers;
    std::deque<QString> m_files;
    QList<ShownBox> m_shown;
    QList<ui::FileRequest> m_fileRequests;
    ui::DialogProvider *m_previous;
};

QString describe(const ShownBox &box);

} // namespace testsupport
