#pragma once

#include "catalogue/Answer.h"
#include "catalogue/Catalogue.h"
#include "statistics/Inference.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The figures of the statistics, computed from stored answer texts.  Nothing here reads the database:
// callers hand in the counted values of a question's column.  Every stored text is read as the one
// reading of an answer does (catalogue::answer): what counts towards a question's valid base is what a
// form could have written; empty, not among the items, invalid and not applicable are kept apart.
namespace stats {

using catalogue::Status;

// A typed text and how many questionnaires gave it, in order of first appearance.
using TextCounts = QList<QPair<QString, qint64>>;

// The stored texts of one column counted: each distinct text (with the text of a second column: the one
// a question's skip rule reads, else where the question keeps the text of "其它" apart, or the second
// question of a cross-table) and how many questionnaires gave it, in order of first appearance.  The
// figures below are all computed from these, so a column is read and counted once, however many figures
// are made of it, and each distinct text is read as an answer once.
struct Tally {
    QString value;
    QString second;
    qint64 count = 0;
};
using Tallies = QList<Tally>;
Tallies tally(const QStringList &values, const QStringList &seconds = {});

// The second column a question is counted with (see Tally): its skip rule's, else its "其它" text's.
QString secondColumn(const catalogue::Question &question);
// One counted value read as an answer to `question` (the second as the column secondColumn() names).
catalogue::Answer read(const catalogue::Question &question, const Tally &value, int currentYear = 0);

// A stored text that is no answer, as the tables list it beneath: not among the items or invalid.
struct StatusValue {
    Status status = Status::NotAmongItems;
    QString text; // as stored, blanks around it dropped
    QString why;  // for an invalid one: what is wrong
    qint64 count = 0;
};

// The questionnaires whose answer does not count, per status, and the texts behind two of them.
struct Statuses {
    qint64 empty = 0, notAmongItems = 0, invalid = 0, notApplicable = 0;
    QList<StatusValue> values; // not among the items and invalid, in order of first appearance
    qint64 of(Status status) const;
    qint64 total() const { return empty + notAmongItems + invalid + notApplicable; }
    // Counts `n` questionnaires that gave `stored`, read as `answer` (answered ones are not counted).
    void add(const catalogue::Answer &answer, QStringView stored, qint64 n);
};

struct Count {
    QString label; // the item, blanks around it dropped
    qint64 count = 0;
};

// Single choice: each item of the question (also when nobody chose it), in the form's order; the
// questionnaires that gave no answer that counts apart, per status.
struct Frequency {
    QList<Count> rows;
    qint64 total = 0;
    Statuses statuses;
    qint64 answered() const { return total - statuses.total(); }
    bool ordered = false; // the rows are ranked along one scale: the table gives the median
    // Typed texts of the text items ("其它(…)", or the column a plain "其它" keeps its text in), per item.
    QList<QPair<QString, TextCounts>> texts;
};
Frequency frequency(const Tallies &values, const catalogue::Question &question, int currentYear = 0);
// Dates and date-times by the year they read as, the years in order; a text that is no real date invalid.
Frequency years(const Tallies &values, const catalogue::Question &question);
// Free text: each distinct text (blanks around it dropped), the most frequent first.
Frequency texts(const Tallies &values, const catalogue::Question &question);

// Multiple choice, ticked items joined with "|": per item the answered questionnaires that ticked it.
// A questionnaire whose text holds a piece that is no item, or an item that stands alone ticked with
// others, is no answer (not among the items, invalid) and ticks nothing.
struct MultiChoice {
    QList<Count> options;
    qint64 total = 0;       // questionnaires
    qint64 respondents = 0; // of them answered
    qint64 responses = 0;   // items ticked, answered questionnaires together
    Statuses statuses;
    qint64 unanswered() const { return statuses.empty; }
    QList<QPair<QString, TextCounts>> texts;
};
MultiChoice multiChoice(const Tallies &values, const catalogue::Question &question);

// A numeric field: what the number fields take (digits with at most one full stop, not longer than the
// field, a year within its bounds); anything else is invalid, listed with why.
struct Bin {
    double low = 0;  // inclusive
    double high = 0; // exclusive, but inclusive for the last bin
    qint64 count = 0;
};
struct Numeric {
    qint64 total = 0;
    qint64 n = 0;
    Statuses statuses;
    double mean = 0;
    std::optional<double> sd; // sample standard deviation, n - 1 in the denominator; none for n < 2
    double min = 0, q1 = 0, median = 0, q3 = 0, max = 0;
    std::vector<Bin> histogram;
};
Numeric numeric(const Tallies &values, const catalogue::Question &question, int currentYear = 0);
// Quantile of sorted values, type 7 of Hyndman and Fan (R's default, Excel's QUARTILE.INC):
// h = (n - 1) p, x[floor h] + (h - floor h)(x[floor h + 1] - x[floor h]).
double quantile(const std::vector<double> &sorted, double p);
// Bins of equal width: Sturges' number of bins, widths rounded to 1, 2 or 5 times a power of ten
// (whole numbers for whole-number data), the first bin starting at a multiple of the width.
std::vector<Bin> histogram(const std::vector<double> &sorted);

// Two choice questions crossed, over the questionnaires that answered both: the rows and columns are
// the questions' items only.
struct CrossTable {
    QStringList rowLabels, columnLabels;
    std::vector<std::vector<qint64>> counts; // [row][column]
    qint64 total = 0;                        // questionnaires crossed
    qint64 excluded = 0;                     // left out: one of the two answers does not count
    qint64 rowTotal(int row) const;
    qint64 columnTotal(int column) const;
    // Pearson's chi-square over the rows and columns with a non-zero total.
    bool testable = false; // at least two such rows and two such columns
    double chiSquare = 0;
    int df = 0;
    double p = 1;
    int cells = 0;       // cells that enter the test
    int lowExpected = 0; // of them with an expected count below 5
    double cramersV = 0;
    // Two rows and two columns with a non-zero total: Yates' correction is shown, and Fisher's test.
    bool twoByTwo = false;
    Yates yates;
    // Fisher's exact test, for a 2×2 table and wherever the chi-square is not to be trusted (fisherUsed:
    // then it is the table's test).
    std::optional<Fisher> fisher;
    bool fisherUsed = false;
    std::vector<std::vector<double>> residuals; // adjusted standardised, [row][column]; NaN: none
    // Where one question's items are ordered: the test for trend and the ordered scale's rank test across
    // the other question's groups (both ordered: the trend only).
    bool rowsOrdered = false, columnsOrdered = false;
    std::optional<Trend> trend;
    std::optional<MannWhitney> mannWhitney;
    std::optional<KruskalWallis> kruskalWallis;
};
// `pairs`: the row question's answer as value, the column question's as second.
CrossTable crossTable(const Tallies &pairs, const catalogue::Question &rows, const catalogue::Question &columns);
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
    // Output rows of a counted project whose category code is empty or none of the categories'.
    Statuses statuses;
    // Output rows whose project name (blanks around it dropped) is that of no counted questionnaire.
    qint64 unmatched = 0;
    bool filtered = false;  // the questionnaires were narrowed by a filter
    qint64 counted() const; // output rows of a category
};

// Percent with one decimal, as the tables show it ("37.5"); "—" for a zero denominator.
QString percent(qint64 part, qint64 whole);
// A figure with up to `decimals` decimals, no trailing zeros.
QString number(double value, int decimals = 2);

} // namespace stats
