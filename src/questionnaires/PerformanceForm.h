#pragma once

#include "db/Connection.h"
#include "stores/OutputWorkingCopy.h"
#include "stores/PerformanceStore.h"

#include <QDate>
#include <QDialog>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>

class OutputLists;
namespace dataqueries {
class FieldMarks;
}
class QLayout;
namespace xmfzr {
struct Row;
}
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;

// The project performance questionnaire of one project leader, typed in from paper, with the list of
// questionnaires already stored.  Its outputs are edited in the working copy tdc_ktcc_temp by the output
// list windows and written to tdc_ktcc on every save.
class PerformanceForm : public QDialog {
    Q_OBJECT

public:
    explicit PerformanceForm(db::Connection &connection, QWidget *parent = nullptr);
    ~PerformanceForm() override;

    // Key of the stored questionnaire shown; empty while a new one is typed.
    QString cur_guid;
    // Category of the output list last opened through a button that serves several categories.
    QString cur_dm;
    // Whether ticking "是" of the new-techniques item opens the category-13 list.
    bool yes_opens_list = true;

    db::Connection &connection() { return m_connection; }

    // Opening the list of category dm ("1" … "13"): cur_dm for the windows that serve several categories,
    // the list's preparation, the list shown modally, then its count and the total that follows it.  An
    // opener set here takes the place of all that (empty restores it).
    void setOutputListOpener(std::function<void(const QString &dm)> opener) { m_outputListOpener = std::move(opener); }
    void openOutputList(const QString &dm);
    // The seven list windows, created with this window and freed with it.
    OutputLists &outputLists() { return *m_lists; }

    // Handlers of the form's events and commands.
    void FormShow();
    bool FormClose();   // offer to save, empty the working copy; false keeps the window open
    bool saveClicked(); // true when the questionnaire was saved
    void resetClicked();
    void deleteClicked();
    void openSelectedRecord();
    void projectNameLeft();
    void yearFieldLeft();
    void countFieldEnter(const QString &field); // q41bEnter … q46dEnter
    void newTechniquesYesChosen();              // "是" became ticked
    void newTechniquesNoChosen();               // "否" became ticked

    void RefreshTree(bool keepGuid = false);
    bool SaveRecord();
    void Reset();

    // Opens the stored questionnaire `guid` with its outputs as a double-click on its node would, once
    // the window has shown (at once when it already has), on the page and with the focus on the control
    // that answers `column`.
    void openStored(const QString &guid, const QString &column = {});

    // The control of that name; nullptr for an unknown name.
    QWidget *control(const QString &name) const { return m_controls.value(name); }

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildWindow();
    QWidget *buildPage(int index);
    QLayout *buildRow(const xmfzr::Row &row, QWidget *panel); // its controls go into m_controls
    void wireRules();
    void wireKeys();

    QLineEdit *edit(const QString &name) const;
    QComboBox *combo(const QString &name) const;
    QCheckBox *box(const QString &name) const;
    QDateEdit *date(const QString &name) const;

    QString textOf(const QString &name) const;
    static QDate dateOf(const QDateEdit *field); // as stored: today for a date left blank
    void setTextOf(const QString &name, const QString &text);

    void copyHeader(const QLineEdit *source);
    void computeTotal(const QString &total);
    void applyOtherText(const QString &comboName, bool focusEdit);
    void pairToggled(const QString &name, const QString &partner, bool checked);
    void question9Toggled(const QString &name, bool checked);
    void setCaptionColour(QCheckBox *box, bool ticked);
    void uncheckRadios();
    void showPage(int index);
    void focusControl(const QString &name);
    void focusFirstField(int page); // and the page scrolled to its top
    void markStored();              // what the controls show now is what is stored
    bool differsFromStored() const;

    bool runSaveChecks();
    bool newTechRowsMissing();
    QString question9Value() const;
    void loadQuestion9(const QString &value);
    stores::Fields rowFields() const; // every column of the questionnaire, as stored
    void loadRow(const db::RowSet &rows);
    bool openKey(const QString &key); // false when it is not there or cannot be read
    void focusColumn(const QString &column);
    void clearWorkingCopy();
    void showOutputList(const QString &dm);
    void recount(const QString &dm);
    bool hasOutputRows(const QString &dm); // throws db::Error

    db::Connection &m_connection;
    stores::PerformanceStore m_store;
    stores::OutputWorkingCopy m_workingCopy; // the outputs of the questionnaire shown
    quint64 m_workingOpening = 0;            // the connection's opening that working copy belongs to
    QHash<QString, QWidget *> m_controls;
    std::function<void(const QString &)> m_outputListOpener;
    std::unique_ptr<OutputLists> m_lists;
    bool m_listShown = false;                   // one list at a time
    stores::Fields m_asStored;                  // the controls' values when last loaded, saved or emptied
    dataqueries::FieldMarks *m_marks = nullptr; // the open queries' markers and 提出质疑
    bool m_listsOpened = false;                 // since then
    bool m_closing = false;
    bool m_alive = true; // focus handlers stay quiet while the controls are torn down
    bool m_shown = false;
    QString m_pendingKey, m_pendingColumn; // openStored() before the window has shown

    // The controls the code speaks of by what they answer; the tables give the others by name.
    QTabWidget *pageTabs = nullptr;
    QTreeWidget *recordTree = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *resetButton = nullptr;
    QPushButton *deleteButton = nullptr;
    QLineEdit *projectNameEdit = nullptr;
    QLineEdit *projectNumberEdit = nullptr;
    QLineEdit *approvalYearEdit = nullptr;
    QDateEdit *entryDate = nullptr;  // 填写日期
    QDateEdit *birthDate = nullptr;  // the leader's 出生日期
    QDateEdit *reviewDate = nullptr; // the research office's review, never shown
    QRadioButton *newTechniquesYes = nullptr;
    QRadioButton *newTechniquesNo = nullptr;
    QCheckBox *question9OtherBox = nullptr; // 其它 of question 9
    QLineEdit *question9OtherText = nullptr;
};
