#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

// Tests and intervals on plain figures: a table of counts, a list of values, group sizes.  Nothing here
// knows a question; the tables, CSV and report hand in what they have counted.
namespace stats {

// counts[row][column]
using CountTable = std::vector<std::vector<qint64>>;

// --- Tables ---------------------------------------------------------------------------------------

// Fisher's exact test, two-sided: the probability, with the margins fixed, of every table no more
// likely than the observed one.  "No more likely" allows a relative 1e-7, so that tables as likely as
// the observed one are not lost to rounding (as R does).  Rows and columns with a zero total are left
// out; with fewer than two of either there is only one table and p is 1.
struct Fisher {
    double p = 1;
    bool exact = true; // false: a Monte-Carlo estimate
    int samples = 0;   // the random tables drawn, when not exact
};
// Exact for every 2×2 table, and for larger ones while n × (shorter side - 1) ≤ 150 with at most 30
// cells (rows and columns with a non-zero total counted): 2×c up to n 150, 3×c up to 75, 4×c up to
// 50, 5×c up to 37.  The work of the enumeration grows steeply with n and the shorter side; at these
// bounds the slowest evenly spread tables take tens of milliseconds.  Beyond them, or should a table
// within them need more than `kFisherBudget` steps, a Monte-Carlo p from `kFisherSamples` random
// tables drawn with a fixed seed: the same table always gives the same p.
inline constexpr qint64 kFisherExactSize = 150;
inline constexpr int kFisherExactMaxCells = 30;
inline constexpr qint64 kFisherBudget = 2500000;
inline constexpr int kFisherSamples = 100000;
inline constexpr quint64 kFisherSeed = 26;
bool fisherExactWithin(int rows, int columns, qint64 n);
Fisher fisherTest(const CountTable &counts);
// The 2×2 table [[a, b], [c, d]], by the hypergeometric probabilities of its first cell.
double fisher2x2(qint64 a, qint64 b, qint64 c, qint64 d);
// The exact p of any table, whatever its size (a network enumeration of the tables column by column,
// with bounds on the rest of the path).
double fisherExactP(const CountTable &counts);
// p = (1 + tables drawn no more likely than the observed) / (1 + samples), random tables with the
// table's margins drawn by Patefield's method.
double fisherMonteCarloP(const CountTable &counts, int samples = kFisherSamples, quint64 seed = kFisherSeed);

// Pearson's chi-square over the rows and columns with a non-zero total, as the cross-tables show it,
// with its effect size and the expected counts.
struct ChiSquare {
    bool testable = false; // two rows and two columns with a non-zero total
    double chiSquare = 0;
    int df = 0;
    double p = 1;
    int cells = 0;       // cells that enter the test
    int lowExpected = 0; // of them with an expected count below 5
    double cramersV = 0; // sqrt(chi-square / (n (min(rows, columns) - 1)))
};
ChiSquare chiSquareTest(const CountTable &counts);
double cramersV(double chiSquare, qint64 n, int rows, int columns);
// Where the chi-square's approximation is not to be trusted: more than 20 % of the cells expect
// fewer than 5.  Fisher's p is then shown and used in its place.
bool preferFisher(int cells, int lowExpected);
bool preferFisher(const CountTable &counts);

// Yates' continuity correction for a 2×2 table: sum of (|O - E| - 1/2)² / E, the half taken off no
// more than |O - E| (so a table at its expectation gives 0, not a negative gap), df 1.
struct Yates {
    bool testable = false; // every row and column total non-zero
    double chiSquare = 0;
    double p = 1;
};
Yates yates2x2(qint64 a, qint64 b, qint64 c, qint64 d);

// Adjusted standardised residual of each cell, (O - E) / sqrt(E (1 - row/n) (1 - column/n)): about
// standard normal under independence, so beyond ±1.96 a cell stands out at the 5 % level.  NaN where
// the cell's row or column total is 0 or the whole n (no residual is defined there).
std::vector<std::vector<double>> adjustedResiduals(const CountTable &counts);
inline constexpr double kResidualMark = 1.96;

// --- Intervals ------------------------------------------------------------------------------------

struct Interval {
    double low = 0;
    double high = 0;
};
// Wilson's score interval for k of n: none for n = 0; 0 and 1 exactly at k = 0 and k = n.
std::optional<Interval> wilson(qint64 k, qint64 n, double confidence = 0.95);
// Student's t interval for a mean: mean ± t(1 - α/2, n - 1) sd / sqrt(n); none for n < 2.
std::optional<Interval> meanInterval(double mean, double sd, qint64 n, double confidence = 0.95);
std::optional<Interval> meanInterval(const std::vector<double> &values, double confidence = 0.95);
// The p-quantile of Student's t with `df` degrees of freedom (df > 0), and of the standard normal.
double studentTQuantile(double p, double df);
double normalQuantile(double p);

// --- Ordered scales -------------------------------------------------------------------------------

// The category of the median of answers on an ordered scale, from the counts per category in the
// scale's order: the category of the middle answer; for an even count, `lower` holds the n/2-th answer
// and `upper` the next, which differ when the median falls between two categories.  None for no answer.
struct MedianCategory {
    int lower = 0;
    int upper = 0;
    bool between() const { return lower != upper; }
};
std::optional<MedianCategory> medianCategory(const std::vector<qint64> &counts);

// Linear-by-linear association (the chi-square test for trend): M² = (n - 1) r², r Pearson's
// correlation of the row and column scores over the table, df 1.  Scores default to 1…k in the
// table's order (empty rows and columns keep their place); a score list must match the table.
struct Trend {
    bool testable = false; // n ≥ 2 and both scores vary
    double r = 0;
    double m2 = 0;
    double p = 1;
};
Trend linearByLinear(const CountTable &counts, const std::vector<double> &rowScores = {},
                     const std::vector<double> &columnScores = {});

// Mann-Whitney U for two groups: ranks over both (mid-ranks for ties).  U is the first group's,
// R1 - n1 (n1 + 1) / 2.  Without ties and with both groups under 50 the p is exact (the distribution of
// U counted); otherwise the normal approximation with the tie correction of the variance and a
// continuity correction of 1/2 towards the mean.  Two-sided.
struct MannWhitney {
    bool testable = false; // both groups non-empty and not every value the same
    double u = 0;
    double z = 0; // of the normal approximation (also given when the p is exact)
    double p = 1;
    bool exact = false;
};
MannWhitney mannWhitney(const std::vector<double> &first, const std::vector<double> &second);
// From an ordered scale crossed with two groups: counts[category][group], categories in order.
MannWhitney mannWhitney(const CountTable &countsByGroup);

// Kruskal-Wallis H for k groups: mid-ranks, H divided by the tie correction 1 - sum(t³ - t) / (N³ - N),
// p from chi-square with k - 1 df (k the groups with a value).
struct KruskalWallis {
    bool testable = false; // two groups with values and not every value the same
    double h = 0;
    int df = 0;
    double p = 1;
};
KruskalWallis kruskalWallis(const std::vector<std::vector<double>> &groups);
// counts[category][group], categories in order.
KruskalWallis kruskalWallis(const CountTable &countsByGroup);

} // namespace stats
