#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What makes one output-list window different from its twins.  The shared window reads nothing else:
// its controls, its statements, its checks and its departures all come from one of these.
namespace outputs {

enum class FieldKind {
    Text,   // a line edit
    Choice, // a drop-down list (non-editable; index -1 is "nothing chosen")
    Radio,  // a group of radio buttons
};

// How a choice is written to its column.
enum class Encoding {
    ItemText,        // the chosen item's text
    Position,        // "0" for the first item, "1" for the second
    PositionPlusOne, // "1" for the first item
};

// How a loaded row sets a choice.
enum class LoadRule {
    ByText,           // the item with that text; nothing chosen when none matches
    ByTextOrKeep,     // the item with that text; anything else leaves the choice as it was
    ByPositionOrKeep, // the stored position; an empty value leaves the choice as it was
    ByNumberMinusOne, // the item at the stored number minus one; nothing chosen when empty
};

// A field that applies only while another field shows a given text.
struct Gate {
    QString field;
    QString text;
    bool isSet() const { return !field.isEmpty(); }
};

struct FieldDescriptor {
    QString name;   // the control's object name
    QString label;  // caption in front of the control
    QString suffix; // caption behind it ("年", "万元"), if any
    FieldKind kind = FieldKind::Text;
    QString column;
    int row = 0;       // line of the entry panel
    int maxLength = 0; // 0: no limit
    bool numeric = false;
    QString yearFrom; // lower bound of the year check; empty: not a year field
    QString enterTo;  // object name Enter moves to; empty: Enter does nothing here
    QStringList items;
    int defaultIndex = -1; // choice set on opening and by Add
    Encoding encoding = Encoding::ItemText;
    LoadRule load = LoadRule::ByText;
    QString required; // message when left empty; empty: optional
    bool clearedOnAdd = true;
    QStringList onlyFor; // category codes that show this field; empty: all
    Gate gate;           // applies (checked, enabled) only while the gate is open
};

// One column of the list, in the order the store reads them: also a column of the grid.
struct ListColumn {
    QString column;
    QString alias; // the grid column's field name, and the name a loaded value is read by
    int width = 0; // 0: the grid's default
    QString title; // heading shown in the grid when it differs from the alias
};

struct Category {
    QString code;
    QString caption;
};

struct WindowDescriptor {
    QString objectName;            // "frm_ktcc_sci"
    QString unitWord;              // "篇"
    QList<Category> categories;    // one: its code is fixed; several: read from the questionnaire
    QList<FieldDescriptor> fields; // in panel order
    QStringList checkOrder;        // required checks, by object name, in the order they run
    QList<ListColumn> list;        // the first column is xh
    QString changedGate;           // a choice whose user change opens or closes gated fields

    bool servesSeveral() const { return categories.size() > 1; }
    const FieldDescriptor *field(const QString &name) const;
    QString aliasOf(const QString &column) const;
    QString captionFor(const QString &code) const; // empty when the code is not served here
    QString yearField() const;                     // the field with the year check, if any
};

const WindowDescriptor &sciWindow();
const WindowDescriptor &tjyqkWindow();
const WindowDescriptor &zbcbzzWindow();
const WindowDescriptor &sbjktWindow();
const WindowDescriptor &ktzlWindow();
const WindowDescriptor &ktcgWindow();
const WindowDescriptor &ktccWindow();

} // namespace outputs
