#pragma once

#include <QPointer>
#include <QString>

#include <functional>

class QDialog;
class QWidget;
class NewTechniqueListWindow;
class AchievementListWindow;
class PatentListWindow;
class LaterProjectListWindow;
class SciPaperListWindow;
class JournalPaperListWindow;
class BookListWindow;

namespace db {
class Connection;
}

namespace outputs {
class OutputListWindow;
}

// The seven output-list windows of one questionnaire window, created with it and freed with it.
class OutputLists {
public:
    // Creates the seven list windows (each the one instance of its class); frees them with itself.
    // `currentCategory` returns the questionnaire window's cur_dm, read by the windows that serve several
    // categories.
    OutputLists(db::Connection &connection, std::function<QString()> currentCategory, QWidget *parent = nullptr);
    ~OutputLists();
    OutputLists(const OutputLists &) = delete;
    OutputLists &operator=(const OutputLists &) = delete;

    // Which window serves category dm ("1".."13"); nullptr for any other text.
    QDialog *windowFor(const QString &dm) const;
    // The opening's preparation (list statement, new-entry state, number "1" or the next number); false
    // when it failed (the failure already reported), and then nothing is to be shown.
    bool prepare(const QString &dm);
    // Shows the prepared window modally and returns when it has closed.
    void exec(const QString &dm);

    SciPaperListWindow *frm_ktcc_sci() const;
    JournalPaperListWindow *frm_ktcc_tjyqk() const;
    BookListWindow *frm_ktcc_zbcbzz() const;
    LaterProjectListWindow *frm_ktcc_sbjkt() const;
    PatentListWindow *frm_ktcc_ktzl() const;
    AchievementListWindow *frm_ktcc_ktcg() const;
    NewTechniqueListWindow *frm_ktcc() const;

private:
    outputs::OutputListWindow *listFor(const QString &dm) const;

    QPointer<SciPaperListWindow> m_sci;
    QPointer<JournalPaperListWindow> m_tjyqk;
    QPointer<BookListWindow> m_zbcbzz;
    QPointer<LaterProjectListWindow> m_sbjkt;
    QPointer<PatentListWindow> m_ktzl;
    QPointer<AchievementListWindow> m_ktcg;
    QPointer<NewTechniqueListWindow> m_ktcc;
};
