#pragma once

#include "catalogue/Catalogue.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The figures of the statistics, computed from stored answer texts.  Nothing here reads the database
// or knows a questionnaire: callers hand in the values of one column and the question's list.
namespace stats {

// How a choice question's stored texts map onto its list.
struct ChoiceList {
    QStringList items;     // in the questionnaire's own order, blanks included
    QStringList textItems; // items stored with a typed text: "其它(…)", "有(…)"
};

// A stored text as the item it counts for, and the typed text it carries (if any).  A text that is no
// item of the list (an imported value, say) counts as itself.
struct Answer {
    QString item;
    QString text;
    bool hasText = false;
};
Answer classify(const QString &stored, const ChoiceList &list);

// A typed text and how many questionnaires gave it, in order of first appearance.
using TextCounts = QList<QPair<QString, qint64>>;

// The stored texts of one column counted: each distinct text (with the text of a second column where
// the question keeps one apart, or the second question of a cross-table) and how many questionnaires
// gave it, in order of first appearance.  The figures below are all computed from these, so a column
// is read and counted once, however many figures are made of it.
struct Tally {
    QString value;
    QString second;
    qint64 count = 0;
};
using Tallies = QList<Tally>;
Tallies tally(const QStringList &values, const QStringList &seconds = {});

struct Count {
    QString label;
    qint64 count = 0;
    bool listed = true; // false for a value the list does not hold
};

// Single choice: each item of the list (also when nobody chose it), then unlisted values in order of
// first appearance; "未填" (empty after trimming) apart.
struct Frequency {
    QList<Count> rows;
    qint64 total = 0;
    qint64 unanswered = 0;
    qint64 answered() const { return total - unanswered; }
    // Typed texts of the text items ("其它(…)"), per item.
    QList<QPair<QString, TextCounts>> texts;
};
// With `otherItem`, the typed text of that item is kept in a column of its own (the tallies' second).
Frequency frequency(const Tallies &values, const ChoiceList &list, const QString &otherItem = {});
inline Frequency frequency(const QStringList &values, const ChoiceList &list)
{
    return frequency(tally(values), list);
}

// Multiple choice, ticked captions joined with "|", read by the catalogue's item texts (so that a "|"
// typed inside "其它(…)" stays in its text): per option the questionnaires that ticked it, then
// segments that are no item, as they stand.
struct MultiChoice {
    QList<Count> options;
    qint64 total = 0;       // questionnaires
    qint64 respondents = 0; // of them with at least one option ticked
    qint64 responses = 0;   // options ticked, all questionnaires together
    qint64 unanswered() const { return total - respondents; }
    QList<QPair<QString, TextCounts>> texts;
};
MultiChoice multiChoice(const Tallies &values, const catalogue::Question &question);
inline MultiChoice multiChoice(const QStringList &values, const catalogue::Question &question)
{
    return multiChoice(tally(values), question);
}

// A numeric field.  Empty (after trimming) counts as 未填; a text that is no decimal number is invalid.
struct Bin {
    double low = 0;  // inclusive
    double high = 0; // exclusive, but inclusive for the last bin
    qint64 count = 0;
};
struct Numeric {
    qint64 total = 0;
    qint64 unanswered = 0;
    qint64 n = 0;
    double mean = 0;
    std::optional<double> sd; // sample standard deviation, n - 1 in the denominator; none for n < 2
    double min = 0, q1 = 0, median = 0, q3 = 0, max = 0;
    TextCounts invalid; // the texts that are not numbers, with how often each occurred
    qint64 invalidCount() const;
    std::vector<Bin> histogram;
};
// The decimal forms the number fields accept: digits with at most one full stop, an optional sign.
std::optional<double> parseNumber(const QString &text);
Numeric numeric(const Tallies &values);
inline Numeric numeric(const QStringList &values)
{
    return numeric(tally(values));
}
// Quantile of sorted values, type 7 of Hyndman and Fan (R's default, Excel's QUARTILE.INC):
// h = (n - 1) p, x[floor h] + (h - floor h)(x[floor h + 1] - x[floor h]).
double quantile(const std::vector<double> &sorted, double p);
// Bins of equal width: Sturges' number of bins, widths rounded to 1, 2 or 5 times a power of ten
// (whole numbers for whole-number data), the first bin starting at a multiple of the width.
std::vector<Bin> histogram(const std::vector<double> &sorted);

// Two choice questions crossed, over the questionnaires that answered both.
struct CrossTable {
    QStringList rowLabels, columnLabels;
    std::vector<std::vector<qint64>> counts; // [row][column]
    qint64 total = 0;                        // questionnaires crossed
    qint64 excluded = 0;                     // left out because one of the two answers is missing
    qint64 rowTotal(int row) const;
    qint64 columnTotal(int column) const;
    // Pearson's chi-square over the rows and columns with a non-zero total.
    bool testable = false; // at least two such rows and two such columns
    double chiSquare = 0;
    int df = 0;
    double p = 1;
    int cells = 0;       // cells that enter the test
    int lowExpected = 0; // of them with an expected count below 5
};
// `pairs`: the row question's answer as value, the column question's as second.
CrossTable crossTable(const Tallies &pairs, const ChoiceList &rowList, const ChoiceList &columnList);
inline CrossTable crossTable(const QStringList &rowValues, const ChoiceList &rowList, const QStringList &columnValues,
                             const ChoiceList &columnList)
{
    return crossTable(tally(rowValues, columnValues), rowList, columnList);
}
// Upper tail of the chi-square distribution (Boost.Math).
double chiSquareP(double chiSquare, int df);

// Outputs of the projects, per category: from the per-project counts of each category.
struct OutputCategory {
    QString code;
    QString name;
    qint64 outputs = 0;
    qint64 projects = 0; // with at least one
    // projectsWith[k]: projects with exactly k outputs of the category; the last entry counts
    // `kOutputBuckets - 1` outputs or more.
    std::vector<qint64> projectsWith;
};
inline constexpr int kOutputBuckets = 6; // 0, 1, 2, 3, 4, 5 or more
struct Outputs {
    qint64 projects = 0; // questionnaires counted (projects by name)
    QList<OutputCategory> categories;
};

// Percent with one decimal, as the tables show it ("37.5"); "—" for a zero denominator.
QString percent(qint64 part, qint64 whole);
// A figure with up to `decimals` decimals, no trailing zeros.
QString number(double value, int decimals = 2);

} // namespace stats
