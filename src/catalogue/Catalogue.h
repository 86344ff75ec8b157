#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <vector>

// What every stored column of the questionnaire tables and of the outputs table holds: the question it
// answers, its text on paper, its kind of answer and its items in the form's own order.  Statistics and
// the analysis exports read the tables through this, and the tables, the forms' controls and the query
// windows are made from it, so a column's meaning is written down once.
namespace catalogue {

enum class Kind { ResearchManager, NonStakeholder, Performance, Outputs };

enum class AnswerType {
    Choice,      // one item of `options`, stored as its text
    MultiChoice, // ticked items joined with "|"
    Number,      // years, funds, counts, years of work: digits and at most one full stop
    Date,        // "yyyy-mm-dd"
    DateTime,    // "yyyy-mm-dd hh:mm:ss"
    Text,        // free text
};

struct Question {
    QString column;   // exact spelling in the table
    QString variable; // short ASCII name, valid in SPSS and Stata, unique within the form
    QString number;   // as printed on the paper form ("1", "2.1"); empty for header fields
    QString text;     // the question as the form shows it
    QString section;  // the group or page it stands in
    AnswerType type = AnswerType::Text;
    QStringList options;      // stored item texts in the form's order, blanks included
    QStringList optionLabels; // what an item means where the stored text is a code ("0" → "是"); else empty
    int textOption = -1;      // the item stored with a typed text, "其它(…)" or "有(…)"; -1: none
    QString textColumn;       // where the text of a plain "其它" is kept apart, if anywhere
    QList<int> exclusive;     // items that stand alone when ticked ("没什么作用")
    // The items are ranked along one scale, from one end to the other (很满意 … 很不满意, 三级 … 社区,
    // 博士 … 学士以下), so that their positions are ordinal codes.
    bool ordered = false;
    bool hidden = false; // kept in the row but not asked on the form

    // The form's checks, as the entry windows apply them (read by answer() and formChecks()).
    bool required = false;     // the form does not save without it
    bool nonZero = false;      // a required total: "0" counts as not filled in
    bool textRequired = false; // the text of the 其它/有 item must not be blank when it is chosen
    int maxLength = 0;         // characters the form's field takes; 0: no limit
    QString yearFrom;          // a year field: four digits, not after this year and not before this one
    QString unanswered;        // the stored text a form writes when nothing was entered ("1900-01-01")
    // The skip rule: asked only when the row's `askedIfColumn` holds one of `askedIfValues` (blanks around
    // it dropped); empty: always asked.
    QString askedIfColumn;
    QStringList askedIfValues;

    // The layout version that brought the column (db::migrations): a workbook of an earlier version lacks
    // it, and its import leaves it empty.
    int sinceVersion = 1;
    // The query window of the questionnaire: whether its grids show the column, and the title they give
    // it (empty: the column's name).  Its grids list the questions in the order of their numbers.
    bool listed = true;
    QString listTitle;
    // The objectName of the control that gives the answer on its form, where that is not the column's
    // name: of a cognition multi-choice its first box, of the performance form's question 9 the text box
    // of its 其它, of a yes/no pair of boxes the "是" one.
    QString control;

    QString optionLabel(int index) const; // the label, or the item text itself
    QString controlName() const { return control.isEmpty() ? column : control; }
};

struct Form {
    Kind kind;
    QString table;
    QString title;
    std::vector<Question> questions; // table column order, every column but GUID
};

const std::vector<Form> &forms();
const Form &form(Kind kind);
const Question *find(Kind kind, QStringView column);

namespace testing {
// A test build's later layout: `change` is made to the questionnaires as they are first read (one more
// question, say), so that everything made from them follows.  Throws std::logic_error once they have
// been read.
void amendForms(std::function<void(std::vector<Form> &)> change);
} // namespace testing

// The output categories: the code stored in `dm` and what each column holds for it.
struct OutputCategory {
    QString code; // "1" … "13"
    QString name;
    std::vector<Question> columns; // the columns the category fills, among name … l_sfzr
};
const std::vector<OutputCategory> &outputCategories();
const OutputCategory *outputCategory(QStringView code);

// A stored single choice read against its question.
struct ChoiceAnswer {
    bool empty = false;      // nothing chosen
    bool unexpected = false; // a text that is none of the items (typed elsewhere, imported)
    int option = -1;         // the item chosen
    QString text;            // the typed text of the text item
};
ChoiceAnswer decodeChoice(const Question &question, QStringView stored);

// A stored multi-choice read by the known item texts: a "|" inside the "其它(…)" text does not split it.
struct MultiAnswer {
    bool empty = false;
    std::vector<bool> ticked; // one per option
    QString text;             // the typed text of the text item
    QStringList unexpected;   // segments that are none of the items
    // The stored text is not what the form writes for these ticks (unknown segments, another order).
    bool irregular = false;
};
MultiAnswer decodeMulti(const Question &question, QStringView stored);

// The forms' encodings, for round trips.
QString encodeChoice(const Question &question, int option, const QString &text = QString());
QString encodeMulti(const Question &question, const std::vector<bool> &ticked, const QString &text);

// A number as the number fields accept it: digits with at most one full stop.
bool isNumber(QStringView stored);

} // namespace catalogue
