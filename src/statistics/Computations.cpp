/*
 * Turns stored answer texts into the figures of frequencies, multiple choices, numeric fields and
 * cross-tables. Raw columns first go through tally(), which folds equal texts into one entry with
 * a count; the figure functions then walk those entries and weight by the count. Choice texts pass
 * through classify() or the catalogue's decoder before they reach a Counter, which fixes the row
 * order, and a TextTally, which collects typed texts. Blank answers stay in the totals but never
 * become a row. The functions share no changing state, so they can be called in any order.
 */
#include "Computations.h"

#include <boost/math/distributions/chi_squared.hpp>

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace stats {

namespace {

// Counts kept in list order, then unlisted labels in order of first appearance.
class Counter {
public:
    // Listed items are entered first with a count of 0, so options nobody chose still get a row.
    // An item repeated in the list keeps its first row only; m_index holds positions in m_rows, so
    // rows must never be removed or reordered.
    explicit Counter(const QStringList &items)
    {
        for (const QString &item : items) {
            if (m_index.contains(item))
                continue;
            m_index.insert(item, int(m_rows.size()));
            m_rows.push_back({item, 0, true});
        }
    }
    void add(const QString &label, qint64 n = 1)
    {
        auto it = m_index.constFind(label);
        if (it == m_index.constEnd()) {
            it = m_index.insert(label, int(m_rows.size()));
            m_rows.push_back({label, 0, false});
        }
        m_rows[*it].count += n;
    }
    QList<Count> rows() const { return m_rows; }

private:
    QHash<QString, int> m_index;
    QList<Count> m_rows;
};

// Typed texts grouped by item. Items and texts both keep the order of first appearance, which is
// why lists are searched here instead of a hash.
class TextTally {
public:
    void add(const QString &item, const QString &text, qint64 n)
    {
        // indexOf() may append to m_texts, so the reference is taken only after it has returned.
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

// An empty text is blank too, since the loop then finds no character that is not a space.
bool isBlank(QStringView text)
{
    for (const QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

} // namespace

// Only the last closing bracket is cut, so brackets inside the typed text survive: "其它(学会(筹))"
// gives the item "其它" and the text "学会(筹)". A text that merely begins with an item, such as
// "其它单位", has no bracket right after it and is returned whole as its own item.
Answer classify(const QString &stored, const ChoiceList &list)
{
    for (const QString &item : list.textItems) {
        // "其它(text)"; a bare "其它" is the item without a text.
        if (stored.startsWith(item) && stored.size() > item.size() && stored.at(item.size()) == u'(') {
            QString text = stored.mid(item.size() + 1);
            if (text.endsWith(u')'))
                text.chop(1);
            return {item, text, true};
        }
    }
    return {stored, {}, false};
}

Tallies tally(const QStringList &values, const QStringList &seconds)
{
    Tallies tallies;
    QHash<QPair<QString, QString>, int> index;
    for (qsizetype i = 0; i < values.size(); ++i) {
        // `seconds` may be shorter than `values` or empty; the missing entries count as empty
        // texts. The pair is the key, so equal values with different seconds stay separate
        // tallies.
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

Frequency frequency(const Tallies &values, const ChoiceList &list, const QString &otherItem)
{
    Frequency f;
    Counter counter(list.items);
    TextTally texts;
    for (const Tally &v : values) {
        // Blanks are added to the total before they are skipped, because answered() is the total
        // minus the unanswered.
        f.total += v.count;
        if (isBlank(v.value)) {
            f.unanswered += v.count;
            continue;
        }
        const Answer answer = classify(v.value, list);
        counter.add(answer.item, v.count);
        // A text typed inside the answer takes precedence; the second column is read only when the
        // answer carries none and is exactly `otherItem`.
        if (answer.hasText && !isBlank(answer.text))
            texts.add(answer.item, answer.text.trimmed(), v.count);
        else if (!otherItem.isEmpty() && answer.item == otherItem && !isBlank(v.second))
            texts.add(otherItem, v.second.trimmed(), v.count);
    }
    f.rows = counter.rows();
    f.texts = texts.result();
    return f;
}

MultiChoice multiChoice(const Tallies &values, const catalogue::Question &question)
{
    MultiChoice m;
    Counter counter(question.options);
    TextTally texts;
    for (const Tally &v : values) {
        m.total += v.count;
        if (isBlank(v.value))
            continue;
        const catalogue::MultiAnswer answer = catalogue::decodeMulti(question, v.value);
        // Tells whether this answer yielded anything. A non-blank text without a tick or a usable
        // segment leaves it false, and so counts as unanswered. With v.count 3 and two options
        // ticked, responses grows by 6 but respondents by 3.
        bool any = false;
        for (int i = 0; i < int(answer.ticked.size()); ++i) {
            if (!answer.ticked[std::size_t(i)])
                continue;
            counter.add(question.options.at(i), v.count);
            m.responses += v.count;
            any = true;
            if (i == question.textOption && !isBlank(answer.text))
                texts.add(question.options.at(i), answer.text.trimmed(), v.count);
        }
        QStringList seen; // a segment given twice counts once for its questionnaire
        for (const QString &segment : answer.unexpected) {
            if (isBlank(segment) || seen.contains(segment))
                continue;
            seen << segment;
            counter.add(segment, v.count);
            m.responses += v.count;
            any = true;
        }
        if (any)
            m.respondents += v.count;
    }
    m.options = counter.rows();
    m.texts = texts.result();
    return m;
}

qint64 Numeric::invalidCount() const
{
    qint64 n = 0;
    for (const auto &entry : invalid)
        n += entry.second;
    return n;
}

// Accepts "12", "-3.5", "5." and ".5"; rejects "1e5" and "1,000", which the pattern has no place
// for. The finite check also turns away digit strings too long for a double.
std::optional<double> parseNumber(const QString &text)
{
    static const QRegularExpression form(u"^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"_qs);
    const QString t = text.trimmed();
    if (!form.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The input must be sorted ascending. For 1, 2, 3, 4 and p = 0.25, h is 0.75 and the result 1 +
// 0.75 × (2 − 1) = 1.75. At p = 1 there is no upper neighbour, so the last value is returned.
double quantile(const std::vector<double> &sorted, double p)
{
    if (sorted.empty())
        return 0;
    const double h = double(sorted.size() - 1) * p;
    const auto lower = std::size_t(std::floor(h));
    if (lower + 1 >= sorted.size())
        return sorted.back();
    return sorted[lower] + (h - double(lower)) * (sorted[lower + 1] - sorted[lower]);
}

std::vector<Bin> histogram(const std::vector<double> &sorted)
{
    std::vector<Bin> bins;
    if (sorted.empty())
        return bins;
    const double low = sorted.front(), high = sorted.back();
    const bool whole = std::all_of(sorted.begin(), sorted.end(), [](double v) { return v == std::floor(v); });
    // Equal values have no range, and a raw width of 0 would break the logarithm below, so they
    // get a single bin.
    if (high == low) {
        bins.push_back({low, whole ? low + 1 : low, qint64(sorted.size())});
        return bins;
    }
    // Twenty whole values from 3 to 47 give k = 6 and a raw width of 44 / 6 ≈ 7.33. The magnitude
    // is 1, the first step that is large enough is 10, and the bins run from 0 to 50 in five
    // steps.
    const int k = int(std::ceil(std::log2(double(sorted.size())) + 1));
    const double raw = (high - low) / std::max(k, 1);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double width = magnitude * 10;
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (raw <= step * magnitude) {
            width = step * magnitude;
            break;
        }
    }
    if (whole)
        width = std::max(1.0, std::ceil(width));
    const double start = std::floor(low / width) * width;
    // The added one gives the highest value a bin even when it lies exactly on a boundary: 0 to 10
    // with width 2 makes six bins, the last starting at 10.
    const int count = std::max(1, int(std::floor((high - start) / width)) + 1);
    bins.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        bins.push_back({start + i * width, start + (i + 1) * width, 0});
    for (const double v : sorted) {
        auto i = std::size_t(std::floor((v - start) / width));
        // Rounding in the division could point just past the end, so the index is held to the last
        // bin.
        bins[std::min(i, bins.size() - 1)].count++;
    }
    return bins;
}

Numeric numeric(const Tallies &values)
{
    Numeric r;
    std::vector<double> xs;
    for (const Tally &v : values) {
        r.total += v.count;
        if (isBlank(v.value)) {
            r.unanswered += v.count;
            continue;
        }
        if (const auto x = parseNumber(v.value)) {
            // Each number is repeated by its count, so the mean and the quantiles weigh
            // questionnaires, not distinct texts.
            xs.insert(xs.end(), std::size_t(v.count), *x);
            continue;
        }
        const QString shown = v.value.trimmed();
        auto it = std::find_if(r.invalid.begin(), r.invalid.end(), [&](const auto &e) { return e.first == shown; });
        if (it == r.invalid.end())
            r.invalid.push_back({shown, v.count});
        else
            it->second += v.count;
    }
    r.n = qint64(xs.size());
    if (xs.empty())
        return r;
    // quantile() and histogram() below rely on this order.
    std::sort(xs.begin(), xs.end());
    // Welford's running mean and sum of squares: no loss from subtracting two large sums.
    double mean = 0, m2 = 0;
    qint64 k = 0;
    // For 2, 4, 6 the mean runs 2, 3, 4 and m2 runs 0, 2, 8, so sd = √(8 / 2) = 2. The second
    // factor must use the mean already updated.
    for (const double x : xs) {
        ++k;
        const double d = x - mean;
        mean += d / double(k);
        m2 += d * (x - mean);
    }
    r.mean = mean;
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

double chiSquareP(double chiSquare, int df)
{
    if (df <= 0)
        return 1;
    // The distribution needs positive degrees of freedom, hence the early return. The complement
    // gives the upper tail directly, which keeps very small values that 1 − cdf would lose.
    const boost::math::chi_squared_distribution<double> distribution(df);
    return boost::math::cdf(boost::math::complement(distribution, std::max(0.0, chiSquare)));
}

CrossTable crossTable(const Tallies &values, const ChoiceList &rowList, const ChoiceList &columnList)
{
    CrossTable t;
    Counter rows(rowList.items), columns(columnList.items);
    QList<QPair<QPair<QString, QString>, qint64>> pairs;
    for (const Tally &v : values) {
        if (isBlank(v.value) || isBlank(v.second)) {
            t.excluded += v.count;
            continue;
        }
        const QString r = classify(v.value, rowList).item, c = classify(v.second, columnList).item;
        rows.add(r, v.count);
        columns.add(c, v.count);
        // Pairs are kept aside because the size of the table is known only once all unlisted
        // answers have been seen.
        pairs.push_back({{r, c}, v.count});
    }
    QHash<QString, int> rowIndex, columnIndex;
    for (const Count &c : rows.rows()) {
        rowIndex.insert(c.label, int(t.rowLabels.size()));
        t.rowLabels << c.label;
    }
    for (const Count &c : columns.rows()) {
        columnIndex.insert(c.label, int(t.columnLabels.size()));
        t.columnLabels << c.label;
    }
    t.counts.assign(std::size_t(t.rowLabels.size()), std::vector<qint64>(std::size_t(t.columnLabels.size()), 0));
    for (const auto &[p, n] : pairs) {
        t.counts[std::size_t(rowIndex.value(p.first))][std::size_t(columnIndex.value(p.second))] += n;
        t.total += n;
    }

    // Empty rows and columns stay in the table but not in the test: their expected counts would be
    // 0 and the division below would fail. Three used rows and two used columns give df = 2 × 1 =
    // 2.
    std::vector<int> usedRows, usedColumns;
    for (int r = 0; r < int(t.rowLabels.size()); ++r)
        if (t.rowTotal(r) > 0)
            usedRows.push_back(r);
    for (int c = 0; c < int(t.columnLabels.size()); ++c)
        if (t.columnTotal(c) > 0)
            usedColumns.push_back(c);
    t.testable = usedRows.size() >= 2 && usedColumns.size() >= 2;
    if (!t.testable)
        return t;
    const double total = double(t.total);
    for (const int r : usedRows) {
        const double rowTotal = double(t.rowTotal(r));
        for (const int c : usedColumns) {
            const double expected = rowTotal * double(t.columnTotal(c)) / total;
            const double d = double(t.counts[std::size_t(r)][std::size_t(c)]) - expected;
            t.chiSquare += d * d / expected;
            ++t.cells;
            if (expected < 5)
                ++t.lowExpected;
        }
    }
    t.df = int(usedRows.size() - 1) * int(usedColumns.size() - 1);
    t.p = chiSquareP(t.chiSquare, t.df);
    return t;
}

QString percent(qint64 part, qint64 whole)
{
    if (whole <= 0)
        return u"—"_qs;
    return QString::number(100.0 * double(part) / double(whole), 'f', 1);
}

QString number(double value, int decimals)
{
    QString s = QString::number(value, 'f', decimals);
    // Zeros are cut only after a decimal point, so 100 without decimals stays "100", while "2.50"
    // becomes "2.5". A small negative such as -0.001 shrinks to "-0", which is shown as "0".
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    if (s == u"-0")
        s = u"0"_qs;
    return s;
}

} // namespace stats
