#pragma once

#include "db/RowSet.h"
#include "outputs/OutputCategories.h"

#include <QDialog>
#include <QHash>
#include <QStringList>

#include <functional>
#include <memory>

class QButtonGroup;
class QHBoxLayout;
class QLayout;
class QVBoxLayout;
class QLineEdit;
class QPushButton;
class QTableView;

namespace db {
class Connection;
class RowSetModel;
} // namespace db

namespace stores {
class OutputWorkingCopy;
}

namespace outputs {

// The output list editor that all seven list windows share: entry fields over the working copy
// tdc_ktcc_temp, a row of six buttons and a grid of the category's rows.  Everything that differs
// between the windows comes from the WindowDescriptor.
class OutputListWindow : public QDialog {
    Q_OBJECT
public:
    OutputListWindow(const WindowDescriptor &descriptor, db::Connection &connection,
                     std::function<QString()> currentCategory, QWidget *parent = nullptr);
    ~OutputListWindow() override;

    const WindowDescriptor &descriptor() const { return m_window; }
    // The category being edited: fixed, or the questionnaire's cur_dm read anew each time.
    QString code() const;

    // List opened, new-entry state, next number.  false when it failed; the failure has been reported.
    bool prepareOpening();

    void saveClicked();
    void addClicked();
    void previousClicked();
    void nextClicked();
    void deleteClicked();
    void exitClicked();
    void deleteAfterQuestion();   // Ctrl+Delete: the list's current row, once the user has said yes
    void listRowClicked(int row); // -1: a click where the grid has no row
    void yearFieldLeft();
    void gateChoiceChanged(); // the user changed the choice that opens or closes gated fields

    const db::RowCursor &list() const { return m_list; }

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override; // an entry typed and not saved is asked about first
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Control {
        const FieldDescriptor *def = nullptr;
        QWidget *widget = nullptr;
        QButtonGroup *group = nullptr; // radio fields
        QList<QWidget *> captions;     // label and suffix, hidden with the field
    };

    void buildControls();
    Control makeControl(const FieldDescriptor &f, QWidget *panel, QHBoxLayout *line);
    void buildFields(QWidget *panel, QVBoxLayout *panelLayout);
    QLayout *buildButtons();
    QTableView *buildGrid();
    void wireFieldKeys();
    QWidget *byName(const QString &name) const;
    void focusFirstField(); // the title, where each entry's typing starts
    void setChoice(const Control &c, int index);
    int choice(const Control &c) const;
    QString valueOf(const Control &c) const;
    bool applies(const FieldDescriptor &f) const;
    bool gateOpen(const FieldDescriptor &f) const;
    void resetField(const Control &c);
    void loadField(const Control &c, const QString &value);
    void syncGates();
    void applyCategory();
    bool inLastField(const QWidget *focus) const; // the last field the entry uses now

    // These throw db::Error where the window leaves a failure to the general error report.
    bool save(); // false when a required field is empty (its message shown)
    void openList();
    QString nextNumber();

    QStringList entryValues() const;
    void markEntered(); // the entry fields now show a stored row, or a fresh entry

    void moveForward(int rows);
    void showCurrent();
    void loadCurrent();

    const WindowDescriptor &m_window;
    std::unique_ptr<stores::OutputWorkingCopy> m_workingCopy; // the rows this window edits
    std::function<QString()> m_currentCategory;
    db::RowCursor m_list;
    QList<Control> m_controls;
    QLineEdit *m_number = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_add = nullptr;
    QTableView *m_grid = nullptr;
    db::RowSetModel *m_model = nullptr;
    QStringList m_entered;
    bool m_closing = false;
};

} // namespace outputs
