#pragma once

#include "catalogue/Catalogue.h"
#include "stores/Fields.h"

#include <QDialog>
#include <QHash>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace db {
class Connection;
class RowSet;
} // namespace db
namespace dataqueries {
class FieldMarks;
}

namespace stores {
class CognitionStore;
}

namespace cognition {

// Where a question's row goes; each window arranges the sections in its own way.
enum class Section { Filler, Unit, Left, Right };

// One stored answer: the control that gives it, how it is shown and the column it goes to.
struct Field {
    enum Kind { Choice, Edit, Memo, Boxes };
    Kind kind = Choice;
    QString control;
    QString label;
    QStringList items;
    QString column;
    Section section = Section::Left;
    const char *textBox = nullptr; // revealed by `trigger` (Choice), or the text of "其它" (Boxes)
    QString trigger;
    QString note;        // a second line under the label
    bool hidden = false; // kept and passed through, never shown
    QSize size;          // combo width, memo size; empty for the default
    int boxesPerRow = 1;
};

// Builders for the field tables of the twins: the control's name, its text, its items and its text item
// are the question's in the questionnaire's model; the window gives its place and size.
Field choice(catalogue::Kind kind, const QString &column, Section section = Section::Left, int width = 0);
Field withText(Field f, const char *textBox); // the box the model's text item reveals
Field unitName(catalogue::Kind kind);         // the edit box of 单位名称, in the unit's section
Field memo(catalogue::Kind kind, const QString &column, QSize size, Section section = Section::Left);
// The six boxes CheckBox1 … of a multi-choice question, the text of "其它" in `otherText`.
Field boxes(catalogue::Kind kind, const QString &column, const char *otherText, int perRow,
            Section section = Section::Left);
// A second line under the label; where the question's text ends with it, the label stops before it.
Field withNote(Field f, const QString &note);

// One validation step; the first that fails is reported and takes the focus.
struct Step {
    enum Kind {
        Chosen,      // a combo box has something chosen
        Filled,      // an edit box is not empty (blanks count)
        TriggerText, // when the combo shows its trigger, its box holds more than blanks
        AnyTicked,   // one of the six boxes is ticked; the focus stays
        OtherText,   // when "其它" is ticked, its box is not empty (untrimmed)
    };
    Kind kind = Chosen;
    QString column; // the question whose control is checked
    QString message;
};

struct Description {
    const char *objectName = "";
    QString caption;
    QSize size;
    QString table;
    QString header;
    QString contact; // empty: no contact line
    QString sender;
    QString treeTitle;
    QSize treeSize;
    std::vector<Field> fields; // in the table's column order after 填写日期
    std::vector<Step> steps;
    bool resetAfterSave = true;
    bool disableSaveWhileSaving = true;
    bool freeTextRowsInline = false; // questions with a free-text box: label, list and box on one line
};

// The entry window of a cognition questionnaire, built from its description: controls, validation,
// saving by replacement, the record tree, loading and Reset.  Each window lays the parts out itself.
// The questionnaires are read and written by `store`, the store of the description's table.
class CognitionForm : public QDialog {
    Q_OBJECT

public:
    CognitionForm(db::Connection &connection, Description description, std::unique_ptr<stores::CognitionStore> store,
                  QWidget *parent);
    ~CognitionForm() override;

    // The key of the questionnaire as stored; empty while a new one is typed.
    QString cur_guid;

    const Description &description() const { return m_description; }

    // Opens the stored questionnaire `guid` as a double-click on its node would, once the window has
    // shown (at once when it already has), with the focus on the control that answers `column`.
    void openStored(const QString &guid, const QString &column = {});

public slots:
    void FormShow();
    void saveClicked();  // validate, then save
    void resetClicked(); // Reset
    void Reset();
    bool SaveRecord();
    bool RefreshTree();
    // A double-click at `pos` in the tree's viewport.
    void openSelectedRecord(const QPoint &pos);

protected:
    db::Connection &connection() { return m_connection; }
    stores::CognitionStore &store() { return *m_store; }
    QLineEdit *unitNameEdit() const { return m_unitNameEdit; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *resetButton() const { return m_resetButton; }
    QTreeWidget *tree() const { return m_tree; }

    // Layout parts.
    QWidget *headerBlock();
    QGroupBox *fieldGroup(Section section, const QString &title);
    QWidget *questionBlock(Section section);
    QGroupBox *treeGroup();
    QPushButton *makeButton(const char *name, const QString &text);

    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Bound {
        const Field *field = nullptr;
        QLabel *label = nullptr;
        QComboBox *combo = nullptr;
        QLineEdit *edit = nullptr;
        QPlainTextEdit *memo = nullptr;
        QLineEdit *textBox = nullptr;
    };

    void build();
    QWidget *boxesBlock(const Bound &bound);
    void choiceActivated(const Bound &bound, int index);
    void boxToggled(int box, bool checked);
    void hideText(QLineEdit *box);
    const Bound *bound(const QString &column) const;
    bool validate();
    QStringList answerValues() const;
    // The fill date and every answer, by column, as they are stored.
    stores::Fields answerFields() const;
    void fill(const db::RowSet &row);
    QRect textRect(const QTreeWidgetItem *item) const;
    void markStored(); // what the controls show now is what is stored
    void focusFirstField();
    bool openKey(const QString &key); // false when it is not there or cannot be read
    void openSelected();              // the questionnaire of the tree's current node
    void focusColumn(const QString &column);
    // Asked when the window closes with answers that differ from the stored ones; false keeps it open.
    bool closeQuestion();

    db::Connection &m_connection;
    Description m_description;
    std::unique_ptr<stores::CognitionStore> m_store;
    std::vector<Bound> m_bound;
    std::array<QCheckBox *, 6> m_boxes{};
    QLineEdit *m_boxText = nullptr;
    QLineEdit *m_unitNameEdit = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_resetButton = nullptr;
    QTreeWidget *m_tree = nullptr;
    bool m_shown = false;
    bool m_closing = false;
    QStringList m_asStored;                     // the answers when last loaded, saved or emptied
    dataqueries::FieldMarks *m_marks = nullptr; // the open queries' markers and 提出质疑
    QString m_pendingKey, m_pendingColumn;      // openStored() before the window has shown
};

} // namespace cognition
