#pragma once

#include "catalogue/Answer.h"
#include "catalogue/Catalogue.h"
#include "doubleentry/Sources.h"

#include <QString>
#include <QStringList>

#include <vector>

// Two typings of the same paper questionnaires, compared field by field.
namespace doubleentry {

// Whether two stored answers to one question say the same: both are read by catalogue::answer() (with
// the rest of each row for the skip rules) and agree when their readings do, the same status and for an
// answer the same value: the items and the 其它 text, the number ("5", "5.0", "05", "5."), the date and
// time of day ("1970-1-5" and "1970-01-05"), the text.  Leading and trailing blanks never count (an
// item's own trailing blank, "很了解 ", neither), nor CR before LF (the workbook drops it); blanks inside
// a text do.  A value not among the items or invalid is compared by its text.
bool sameAnswer(const catalogue::Question &question, const QString &a, const QString &b,
                const catalogue::RowValue &rowA = {}, const catalogue::RowValue &rowB = {});

// The other answers of a row aligned with form(kind).questions, for the skip rules; `row` must outlive it.
catalogue::RowValue rowOf(catalogue::Kind kind, const QStringList &row);

struct FieldDifference {
    QString column; // stored column
    QString number; // question number as printed, may be empty
    QString label;  // the question as the questionnaire shows it
    QString a, b;   // both values as stored
    // How each side reads; the report names the status where a side is not answered.
    catalogue::Status statusA = catalogue::Status::Answered, statusB = catalogue::Status::Answered;
};

enum class Change { OnlyA, OnlyB, Changed };

struct OutputDifference {
    Change change = Change::Changed;
    QString dm, xh;
    QString title;                       // the item's name, from the side that has it (A when both)
    std::vector<FieldDifference> fields; // Changed only
};

struct QuestionnaireDifference {
    catalogue::Kind kind = catalogue::Kind::ResearchManager;
    Change change = Change::Changed; // OnlyA, OnlyB: a questionnaire on one side only
    QString key;                     // unit name, unit name and fill date, or project name
    std::vector<FieldDifference> fields;
    std::vector<OutputDifference> outputs;
    int outputCount = 0; // its outputs, for a questionnaire on one side only
};

struct KindSummary {
    catalogue::Kind kind = catalogue::Kind::ResearchManager;
    bool compared = false; // false: one side cannot hold this kind (non-stakeholder in a workbook)
    int paired = 0, differing = 0, onlyA = 0, onlyB = 0;
};

struct Comparison {
    QString nameA, nameB;
    std::vector<QuestionnaireDifference> items; // the kinds in form order, then by key
    std::vector<KindSummary> summaries;         // research-manager, non-stakeholder, performance
    bool anyDifference() const { return !items.empty(); }
};

// The pairing keys, as the comparison forms them from stored texts.
QString researchManagerKey(const QString &unit);
QString nonStakeholderKey(const QString &unit, const QString &filled);
QString performanceKey(const QString &project);

// The fields a pair is compared on: every column of the form but its key and the moment of saving.
std::vector<int> comparedQuestions(catalogue::Kind kind);
// Differences between two rows aligned with form(kind).questions, over comparedQuestions(kind).
std::vector<FieldDifference> compareValues(catalogue::Kind kind, const QStringList &a, const QStringList &b);
// An output row's fields, by its category; rows aligned with form(Outputs).questions.
std::vector<FieldDifference> compareOutput(const QStringList &a, const QStringList &b);

// Throws SourceError when a table lacks a column of its form.
Comparison compare(const Source &a, const Source &b);

} // namespace doubleentry
