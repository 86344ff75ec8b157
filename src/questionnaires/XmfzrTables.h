#pragma once

// The performance questionnaire as data: its pages and fields, the rules between fields, the checks
// before a save and the columns of its row.  The window builds itself and its behaviour from these.

#include <QString>
#include <QStringList>

#include <vector>

namespace xmfzr {

enum class Kind {
    Edit,   // free text
    Number, // digits and one full stop
    Copy,   // read-only copy of a page-1 field in a page header
    Total,  // computed, cannot be typed into
    Count,  // number of output rows of one category, cannot be typed into
    Combo,  // pure selection list
    Date,   // date picker
    Memo,   // several lines of free text
    CheckBox,
    Radio,
    Button, // the small button that opens an output list
};

struct Field {
    const char *name;
    Kind kind;
    const char *label = nullptr; // before the control; the caption of a check box or radio button
    const char *unit = nullptr;  // after the control
    int maxLength = 0;
    const QStringList *items = nullptr;
    bool hidden = false;
};

// One line of a page: an optional question title, then its fields side by side.
struct Row {
    const char *title;
    std::vector<Field> fields;
};

struct Section {
    const char *group; // group box title; nullptr for rows straight on the page
    std::vector<Row> rows;
};

struct Page {
    const char *panel;
    const char *tab;
    std::vector<Section> sections;
};

const std::vector<Page> &pages();

// Before a save: the first failing check shows its message, switches to its page and focuses its control.
enum class Test {
    Empty,         // text empty as typed
    Blank,         // text empty after trimming
    BlankOrZero,   // blank, or exactly "0"
    NoneTicked,    // none of the subject boxes ticked
    OtherBlank,    // first subject ticked and the second blank
    NoNewTechRows, // "是" ticked and no category-13 row in the working copy
};

struct SaveCheck {
    Test test;
    QStringList subjects;
    QString message;
    int page;      // tab index; -1 keeps the page
    QString focus; // empty keeps the focus
};

const std::vector<SaveCheck> &saveChecks();

// Totals recomputed when the focus leaves one of their triggers.
struct Total {
    QString total;
    QStringList addends;
    QStringList triggers;
    QString message;
};

const std::vector<Total> &totals();

// Where a stored column comes from.
enum class Source {
    Text,        // the control's text as shown
    Trimmed,     // the control's text trimmed
    DateTime,    // "yyyy-mm-dd 00:00:00"
    Date,        // "yyyy-mm-dd"
    NewTech,     // "是"/"否"/"" from RadioButton1/RadioButton2
    YesNo,       // "是" from the control, "否" from the partner, else ""
    MultiSelect, // question 9
};

struct Column {
    QString column;
    Source source;
    QString control;
    QString partner;      // the "否" box of a yes/no pair
    bool reopened = true; // read back into the control on reopening
};

// The columns of a questionnaire row, the model's questions read from the controls it binds them to, in
// the order they are written.
const std::vector<Column> &columns();

struct Link {
    QString from;
    QString to;
};

// Leaving a field copies its text into the header copies.
struct Copy {
    QString source;
    QStringList targets;
};
const std::vector<Copy> &copies();

// Enter in a field that takes no typing moves the focus on.
const std::vector<Link> &enterChain();

// A list whose item "其它" shows a text field for it.
struct OtherText {
    QString combo;
    int otherIndex;
    QString edit;
};
const std::vector<OtherText> &otherTexts();

struct Pair {
    QString yes;
    QString no;
};
const std::vector<Pair> &yesNoPairs();

// Question 9: ticking a box unticks these.
struct Exclusion {
    QString box;
    QStringList unticks;
};
const std::vector<Exclusion> &question9Exclusions();
// The boxes whose captions make up the answer, in order; then the two that stand alone.
QStringList question9Boxes();
QStringList question9Alone();

// The small buttons and the output category each opens; the count field that shows the category's
// rows (entering it empty opens the list too) and the total that follows it.
struct OutputButton {
    QString button;
    QString dm;
    QString count; // empty for category 13, which is not counted
    QString total; // empty where no total follows
};
const std::vector<OutputButton> &outputButtons();

// The names of all fields of one kind, in page order.
QStringList namesOfKind(Kind kind);

} // namespace xmfzr
