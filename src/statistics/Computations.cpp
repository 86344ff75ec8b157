/*
 * Reduces stored column values to frequencies, years, free texts, multiple choices, numeric
 * summaries and cross-tables. tally() folds equal values into one entry with a count, and the
 * functions below take such entries and weight them by it. For a single question, read() has the
 * catalogue judge the value; what is no answer goes into Statuses, while the total still includes
 * it. crossTable() instead sets aside pairs lacking an answer, fills its grid, and then picks the
 * tests from the grid's shape and from whether the items are ordered.
 */
#include "Computations.h"

#include <boost/math/distributions/chi_squared.hpp>

#include <QHash>
#include <QMap>

#include <algorithm>
#include <cmath>

namespace stats {

namespace {

// Collects the texts written beside an item, with how often each occurs. Items and texts are
// searched linearly and appended, which keeps both in the order first seen.
class TextTally {
public:
    void add(const QString &item, const QString &text, qint64 n)
    {
        // indexOf() appends an unknown item, so the index is valid. The reference holds because
        // nothing is added to m_texts during the rest of the call.
        auto &texts = m_texts[indexOf(item)].second;
        for (auto &entry : texts) {
            if (entry.first == text) {
                entry.second += n;
                return;
            }
        }
        texts.push_back({text, n});
    }
    QList<QPair<QString, TextCounts>> result() const { return m_texts; }

private:
    int indexOf(const QString &item)
    {
        for (int i = 0; i < m_texts.size(); ++i)
            if (m_texts[i].first == item)
                return i;
        m_texts.push_back({item, {}});
        return int(m_texts.size()) - 1;
    }
    QList<QPair<QString, TextCounts>> m_texts;
};

bool isBlank(QStringView text)
{
    return text.trimmed().isEmpty();
}

// One zero row per option in the catalogue's order, so an item index is also a row index and an
// item nobody chose still gets its row.
QList<Count> itemRows(const catalogue::Question &question)
{
    QList<Count> rows;
    for (const QString &item : question.options)
        rows.push_back({item.trimmed(), 0});
    return rows;
}

} // namespace

Tallies tally(const QStringList &values, const QStringList &seconds)
{
    Tallies tallies;
    // Holds positions in the list, not pointers, which a later push_back could invalidate.
    QHash<QPair<QString, QString>, int> index;
    for (qsizetype i = 0; i < values.size(); ++i) {
        // `seconds` may be shorter or empty; a missing partner counts as an empty string. The
        // values a, b, a without seconds give (a, 2) and (b, 1), in order of first appearance.
        const QPair<QString, QString> key{values[i], i < seconds.size() ? seconds[i] : QString()};
        auto it = index.constFind(key);
        if (it == index.constEnd()) {
            it = index.insert(key, int(tallies.size()));
            tallies.push_back({key.first, key.second, 0});
        }
        ++tallies[*it].count;
    }
    return tallies;
}

QString secondColumn(const catalogue::Question &question)
{
    // A tally carries one second value, so the skip rule's column takes precedence over the text
    // column where a question has both.
    return question.askedIfColumn.isEmpty() ? question.textColumn : question.askedIfColumn;
}

catalogue::Answer read(const catalogue::Question &question, const Tally &value, int currentYear)
{
    if (question.askedIfColumn.isEmpty())
        return catalogue::answer(question, value.value, {}, currentYear);
    // The catalogue asks for other columns by name; the one known here is the skip rule's, and any
    // other name gets an empty string. Without a skip rule no lookup is passed, and the second
    // value is left for frequency() to use.
    const QString &other = value.second;
    const QString &column = question.askedIfColumn;
    return catalogue::answer(
        question, value.value, [&](QStringView c) { return c == column ? other : QString(); }, currentYear);
}

qint64 Statuses::of(Status status) const
{
    switch (status) {
    case Status::Answered:
        // Answers are counted in the rows of the result, so this status has no count here.
        return 0;
    case Status::Empty:
        return empty;
    case Status::NotAmongItems:
        return notAmongItems;
    case Status::Invalid:
        return invalid;
    case Status::NotApplicable:
        return notApplicable;
    }
    return 0;
}

void Statuses::add(const catalogue::Answer &answer, QStringView stored, qint64 n)
{
    // Empty and not applicable values return once counted. The other two break out of the switch,
    // so that their stored text is listed as well.
    switch (answer.status) {
    case Status::Answered:
        return;
    case Status::Empty:
        empty += n;
        return;
    case Status::NotApplicable:
        notApplicable += n;
        return;
    case Status::NotAmongItems:
        notAmongItems += n;
        break;
    case Status::Invalid:
        invalid += n;
        break;
    }
    const QStringView text = stored.trimmed();
    // Equal trimmed texts of the same status are merged. The reason kept is that of the first one
    // met, and only invalid values carry one.
    for (StatusValue &v : values) {
        if (v.status == answer.status && v.text == text) {
            v.count += n;
            return;
        }
    }
    values.push_back({answer.status, text.toString(), answer.status == Status::Invalid ? answer.why : QString(), n});
}

Frequency frequency(const Tallies &values, const catalogue::Question &question, int currentYear)
{
    Frequency f;
    f.ordered = question.ordered;
    f.rows = itemRows(question);
    TextTally texts;
    // A plain "其它" whose text the row keeps in a column of its own.
    const int apart = question.textColumn.isEmpty() || !question.askedIfColumn.isEmpty()
                          ? -1
                          : int(question.options.indexOf(u"其它"_qs));
    for (const Tally &v : values) {
        // Added before the value is judged, so the total covers the statuses too.
        f.total += v.count;
        const catalogue::Answer a = read(question, v, currentYear);
        if (!a.answered()) {
            f.statuses.add(a, v.value, v.count);
            continue;
        }
        const int item = a.items.value(0, -1);
        if (item < 0 || item >= f.rows.size())
            continue;
        f.rows[item].count += v.count;
        // The text beside an item comes either out of the value itself or, for `apart`, from the
        // second column. `apart` is -1 where there is none and then matches nothing, as the item
        // is at least 0 here.
        if (item == question.textOption && !isBlank(a.text))
            texts.add(f.rows[item].label, a.text.trimmed(), v.count);
        else if (item == apart && !isBlank(v.second))
            texts.add(f.rows[item].label, v.second.trimmed(), v.count);
    }
    f.texts = texts.result();
    return f;
}

Frequency years(const Tallies &values, const catalogue::Question &question)
{
    Frequency f;
    // The map is sorted by key, so the rows come out in ascending years; a year without answers
    // gets no row.
    QMap<int, qint64> years;
    for (const Tally &v : values) {
        f.total += v.count;
        const catalogue::Answer a = read(question, v);
        if (a.answered())
            years[a.date.year()] += v.count;
        else
            f.statuses.add(a, v.value, v.count);
    }
    for (auto it = years.cbegin(); it != years.cend(); ++it)
        f.rows.push_back({QString::number(it.key()), it.value()});
    return f;
}

Frequency texts(const Tallies &values, const catalogue::Question &question)
{
    Frequency f;
    // The row of each text seen so far. The positions stop fitting once the rows are sorted, and
    // nothing uses them after that.
    QHash<QString, qsizetype> at;
    for (const Tally &v : values) {
        f.total += v.count;
        const catalogue::Answer a = read(question, v);
        if (!a.answered()) {
            f.statuses.add(a, v.value, v.count);
            continue;
        }
        auto it = at.constFind(a.text);
        if (it == at.constEnd()) {
            it = at.insert(a.text, f.rows.size());
            f.rows.push_back({a.text, 0});
        }
        f.rows[*it].count += v.count;
    }
    // The stable sort leaves texts with equal counts in the order first seen. presentTexts()
    // relies on the descending order when it cuts the list.
    std::stable_sort(f.rows.begin(), f.rows.end(), [](const Count &a, const Count &b) { return a.count > b.count; });
    return f;
}

MultiChoice multiChoice(const Tallies &values, const catalogue::Question &question)
{
    MultiChoice m;
    m.options = itemRows(question);
    TextTally texts;
    for (const Tally &v : values) {
        m.total += v.count;
        const catalogue::Answer a = read(question, v);
        if (!a.answered()) {
            m.statuses.add(a, v.value, v.count);
            continue;
        }
        // Respondents are questionnaires, responses are ticks: a value with two items given by 3
        // questionnaires adds 3 to the one and 6 to the other. The item indexes are used as they
        // come, so they must lie within the question's options.
        m.respondents += v.count;
        for (const int i : a.items) {
            m.options[i].count += v.count;
            m.responses += v.count;
            if (i == question.textOption && !isBlank(a.text))
                texts.add(m.options[i].label, a.text.trimmed(), v.count);
        }
    }
    m.texts = texts.result();
    return m;
}

// Interpolates linearly between neighbouring ranks; the values must be ascending and p between 0
// and 1. For 1, 2, 3, 4 and p = 0.25, h is 0.75 and lower is 0, so the result is 1 + 0.75 × 1 =
// 1.75.
double quantile(const std::vector<double> &sorted, double p)
{
    if (sorted.empty())
        return 0;
    const double h = double(sorted.size() - 1) * p;
    const auto lower = std::size_t(std::floor(h));
    // With p = 1 or a single value there is no upper neighbour, and the largest value is the
    // answer.
    if (lower + 1 >= sorted.size())
        return sorted.back();
    return sorted[lower] + (h - double(lower)) * (sorted[lower + 1] - sorted[lower]);
}

// Bins of equal, round width over ascending values, their number guided by Sturges' rule. For 16
// values from 3 to 47, k is 5, the raw width 8.8 and the rounded one 10; the bins start at 0 and
// five of them reach 50.
std::vector<Bin> histogram(const std::vector<double> &sorted)
{
    std::vector<Bin> bins;
    if (sorted.empty())
        return bins;
    const double low = sorted.front(), high = sorted.back();
    const bool whole = std::all_of(sorted.begin(), sorted.end(), [](double v) { return v == std::floor(v); });
    // Equal values share one bin. Going on would make the raw width 0 and its logarithm minus
    // infinity.
    if (high == low) {
        bins.push_back({low, whole ? low + 1 : low, qint64(sorted.size())});
        return bins;
    }
    const int k = int(std::ceil(std::log2(double(sorted.size())) + 1));
    const double raw = (high - low) / std::max(k, 1);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    // Stays in force if rounding leaves the raw width just above ten times the magnitude;
    // otherwise the first of 1, 2, 5 or 10 times the magnitude that is not below the raw width is
    // taken.
    double width = magnitude * 10;
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (raw <= step * magnitude) {
            width = step * magnitude;
            break;
        }
    }
    // Whole numbers get whole bin edges: a width of 0.2 becomes 1, as narrower bins could fall
    // between two integers and stay empty.
    if (whole)
        width = std::max(1.0, std::ceil(width));
    const double start = std::floor(low / width) * width;
    // A bin includes its lower edge but not its upper one, so a highest value on an edge needs one
    // bin more: from 0 to 50 in tens makes 6.
    const int count = std::max(1, int(std::floor((high - start) / width)) + 1);
    bins.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        bins.push_back({start + i * width, start + (i + 1) * width, 0});
    for (const double v : sorted) {
        auto i = std::size_t(std::floor((v - start) / width));
        // The cap keeps a value that rounding pushes past the last edge in the last bin.
        bins[std::min(i, bins.size() - 1)].count++;
    }
    return bins;
}

Numeric numeric(const Tallies &values, const catalogue::Question &question, int currentYear)
{
    Numeric r;
    std::vector<double> xs;
    for (const Tally &v : values) {
        r.total += v.count;
        const catalogue::Answer a = read(question, v, currentYear);
        // The number is repeated as often as it was counted, since the quantiles and the histogram
        // take a plain list of values.
        if (a.answered())
            xs.insert(xs.end(), std::size_t(v.count), a.number);
        else
            r.statuses.add(a, v.value, v.count);
    }
    r.n = qint64(xs.size());
    // Without numbers the result keeps its total and statuses; the steps below need at least one
    // value.
    if (xs.empty())
        return r;
    // quantile() and histogram() expect ascending values, and the minimum and maximum are read
    // from the ends.
    std::sort(xs.begin(), xs.end());
    // Welford's running mean and sum of squares: no loss from subtracting two large sums.
    double mean = 0, m2 = 0;
    qint64 k = 0;
    // For 2, 4, 6 the mean runs 2, 3, 4 and m2 runs 0, 2, 8, so the standard deviation is sqrt(8 /
    // 2) = 2.
    for (const double x : xs) {
        ++k;
        const double d = x - mean;
        mean += d / double(k);
        m2 += d * (x - mean);
    }
    r.mean = mean;
    // The divisor n - 1 would be 0 for a single value, so sd then keeps its initial value.
    if (r.n >= 2)
        r.sd = std::sqrt(m2 / double(r.n - 1));
    r.min = xs.front();
    r.max = xs.back();
    r.q1 = quantile(xs, 0.25);
    r.median = quantile(xs, 0.5);
    r.q3 = quantile(xs, 0.75);
    r.histogram = histogram(xs);
    return r;
}

qint64 CrossTable::rowTotal(int row) const
{
    qint64 n = 0;
    for (const qint64 c : counts[std::size_t(row)])
        n += c;
    return n;
}

qint64 CrossTable::columnTotal(int column) const
{
    qint64 n = 0;
    for (const auto &row : counts)
        n += row[std::size_t(column)];
    return n;
}

// The probability of a statistic at least this large: about 0.05 for 3.84 with one degree of
// freedom. complement() works out the upper tail directly, which keeps the digits of a tiny p that
// 1 - cdf would lose.
double chiSquareP(double chiSquare, int df)
{
    // The distribution needs positive degrees of freedom; without them there is nothing to test
    // and p is 1.
    if (df <= 0)
        return 1;
    const boost::math::chi_squared_distribution<double> distribution(df);
    return boost::math::cdf(boost::math::complement(distribution, std::max(0.0, chiSquare)));
}

CrossTable crossTable(const Tallies &values, const catalogue::Question &rows, const catalogue::Question &columns)
{
    CrossTable t;
    for (const Count &c : itemRows(rows))
        t.rowLabels << c.label;
    for (const Count &c : itemRows(columns))
        t.columnLabels << c.label;
    t.counts.assign(std::size_t(t.rowLabels.size()), std::vector<qint64>(std::size_t(t.columnLabels.size()), 0));
    // Each question's stored texts read once, whatever they are paired with.
    QHash<QString, int> rowItem, columnItem;
    // Remembers the item of a stored text, with -1 for what is no answer. The two questions need
    // separate caches, as the same text can be a different item in each.
    auto itemOf = [](QHash<QString, int> &seen, const catalogue::Question &q, const QString &stored) {
        auto it = seen.constFind(stored);
        if (it == seen.constEnd()) {
            const catalogue::Answer a = catalogue::answer(q, stored);
            it = seen.insert(stored, a.answered() ? a.items.value(0, -1) : -1);
        }
        return *it;
    };
    for (const Tally &v : values) {
        const int r = itemOf(rowItem, rows, v.value), c = itemOf(columnItem, columns, v.second);
        // A pair counts only when both sides have an item, so total and excluded together make up
        // the questionnaires tallied.
        if (r < 0 || c < 0) {
            t.excluded += v.count;
            continue;
        }
        t.counts[std::size_t(r)][std::size_t(c)] += v.count;
        t.total += v.count;
    }

    const ChiSquare test = chiSquareTest(t.counts);
    t.testable = test.testable;
    // An untestable table goes back with its labels and counts, its remaining test fields at their
    // initial values.
    if (!t.testable)
        return t;
    t.chiSquare = test.chiSquare;
    t.df = test.df;
    t.p = test.p;
    t.cells = test.cells;
    t.lowExpected = test.lowExpected;
    t.cramersV = test.cramersV;
    t.residuals = adjustedResiduals(t.counts);

    // Items without answers are passed over, so a table of 3 by 4 items with answers in two rows
    // and two columns is still treated as two by two. With rows 0 and 2 in use, cell(1, 0) reads
    // row 2.
    std::vector<int> usedRows, usedColumns;
    for (int r = 0; r < int(t.rowLabels.size()); ++r)
        if (t.rowTotal(r) > 0)
            usedRows.push_back(r);
    for (int c = 0; c < int(t.columnLabels.size()); ++c)
        if (t.columnTotal(c) > 0)
            usedColumns.push_back(c);
    t.twoByTwo = usedRows.size() == 2 && usedColumns.size() == 2;
    if (t.twoByTwo) {
        auto cell = [&](int r, int c) { return t.counts[std::size_t(usedRows[r])][std::size_t(usedColumns[c])]; };
        t.yates = yates2x2(cell(0, 0), cell(0, 1), cell(1, 0), cell(1, 1));
    }
    // Fisher's test is computed for any two by two table, and for a larger one just where
    // preferFisher() asks for it; fisherUsed records that preference.
    t.fisherUsed = preferFisher(t.cells, t.lowExpected);
    if (t.twoByTwo || t.fisherUsed)
        t.fisher = fisherTest(t.counts);

    t.rowsOrdered = rows.ordered;
    t.columnsOrdered = columns.ordered;
    // With both questions ordered, the trend alone is tested. With one ordered, two groups get the
    // trend and Mann-Whitney, and more groups get Kruskal-Wallis without a trend.
    if (t.rowsOrdered || t.columnsOrdered) {
        // The groups are the other question's items with answers; the ordered scale keeps every item in
        // its place (an empty one changes no rank).
        const bool byColumns = t.rowsOrdered;
        const std::vector<int> &groups = byColumns ? usedColumns : usedRows;
        const int categories = int(byColumns ? t.rowLabels.size() : t.columnLabels.size());
        // One row per step of the ordered scale and one column per group, the layout both rank
        // tests are given. Where the columns are the ordered question, the counts are transposed
        // into it.
        CountTable scale(std::size_t(categories), std::vector<qint64>(groups.size(), 0));
        for (int k = 0; k < categories; ++k)
            for (std::size_t g = 0; g < groups.size(); ++g)
                scale[std::size_t(k)][g] = byColumns ? t.counts[std::size_t(k)][std::size_t(groups[g])]
                                                     : t.counts[std::size_t(groups[g])][std::size_t(k)];
        // With more than two unordered groups the trend's scores for them would be arbitrary.
        if ((t.rowsOrdered && t.columnsOrdered) || groups.size() == 2)
            t.trend = linearByLinear(t.counts);
        if (!(t.rowsOrdered && t.columnsOrdered)) {
            if (groups.size() == 2)
                t.mannWhitney = mannWhitney(scale);
            else
                t.kruskalWallis = kruskalWallis(scale);
        }
    }
    return t;
}

qint64 Outputs::counted() const
{
    qint64 n = 0;
    for (const OutputCategory &c : categories)
        n += c.outputs;
    return n;
}

QString percent(qint64 part, qint64 whole)
{
    // A dash stands in where there is nothing to divide by; 1 of 3 gives "33.3".
    if (whole <= 0)
        return u"—"_qs;
    return QString::number(100.0 * double(part) / double(whole), 'f', 1);
}

QString number(double value, int decimals)
{
    QString s = QString::number(value, 'f', decimals);
    // Zeros are cut only behind a decimal point, so "100" stays whole, "2.50" becomes "2.5" and
    // "3.00" becomes "3".
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    // A small negative such as -0.001 at two decimals prints as "-0.00" and is cut to "-0", so the
    // sign is dropped here.
    if (s == u"-0")
        s = u"0"_qs;
    return s;
}

} // namespace stats
