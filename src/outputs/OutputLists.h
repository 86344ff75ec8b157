#pragma once

#include <QPointer>
#include <QString>

#include <functional>

class QDialog;
class QWidget;
class Tfrm_ktcc;
class Tfrm_ktcc_ktcg;
class Tfrm_ktcc_ktzl;
class Tfrm_ktcc_sbjkt;
class Tfrm_ktcc_sci;
class Tfrm_ktcc_tjyqk;
class Tfrm_ktcc_zbcbzz;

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

    Tfrm_ktcc_sci *frm_ktcc_sci() const;
    Tfrm_ktcc_tjyqk *frm_ktcc_tjyqk() const;
    Tfrm_ktcc_zbcbzz *frm_ktcc_zbcbzz() const;
    Tfrm_ktcc_sbjkt *frm_ktcc_sbjkt() const;
    Tfrm_ktcc_ktzl *frm_ktcc_ktzl() const;
    Tfrm_ktcc_ktcg *frm_ktcc_ktcg() const;
    Tfrm_ktcc *frm_ktcc() const;

private:
    outputs::OutputListWindow *listFor(const QString &dm) const;

    QPointer<Tfrm_ktcc_sci> m_sci;
    QPointer<Tfrm_ktcc_tjyqk> m_tjyqk;
    QPointer<Tfrm_ktcc_zbcbzz> m_zbcbzz;
    QPointer<Tfrm_ktcc_sbjkt> m_sbjkt;
    QPointer<Tfrm_ktcc_ktzl> m_ktzl;
    QPointer<Tfrm_ktcc_ktcg> m_ktcg;
    QPointer<Tfrm_ktcc> m_ktcc;
};
