/*
 * Turns computed statistics into what the analyst reads: tables of text cells with notes, and the
 * numbers behind a chart. The present() overloads take one kind of result apiece, build its main
 * table and chart, and append the tables to the Result in the order they are shown, so the order
 * of the appends matters. The small helpers format counts, intervals and P values, while
 * addStatusRows() and addStatusValues() give answers that did not count the same look in several
 * tables. The cross-table's overload draws its notes from the line builders for the tests. Table's
 * own methods then flatten the finished cells for the clipboard, CSV and sheets. No state is kept
 * between calls.
 */
#include "Presentation.h"

#include "core/Csv.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace stats {

namespace {

QString count(qint64 n)
{
    return QString::number(n);
}

constexpr int kTextsListed = 30; // typed texts listed under an item, the most frequent first

// Makes one table per item, in the order given. An item with 35 different texts gets 30 rows and a
// note naming both numbers; one with exactly 30 gets no note.
void addTexts(Result &r, const QList<QPair<QString, TextCounts>> &texts)
{
    for (const auto &[item, entries] : texts) {
        TextCounts sorted = entries;
        // Sorts a copy, as the computed result is const. The sort is stable, so texts of equal
        // frequency keep the order they came in, and which of them make the cut does not vary
        // between runs.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto &a, const auto &b) { return a.second > b.second; });
        Table t;
        t.title = u"“%1”的具体内容"_qs.arg(item);
        t.header = QStringList{u"内容"_qs, u"频数"_qs};
        for (int i = 0; i < std::min<int>(kTextsListed, int(sorted.size())); ++i)
            t.rows << QStringList{sorted[i].first, count(sorted[i].second)};
        if (sorted.size() > kTextsListed)
            t.notes << u"填写的内容共 %1 种，按频数列出前 %2 种。"_qs.arg(sorted.size()).arg(kTextsListed);
        r.tables << t;
    }
}

// A status row's first cell is the status word alone: a listed text that begins with one is quoted.
QString listedText(const QString &text)
{
    // A prefix is enough: a text that only starts with a status word is quoted too, not just one
    // equal to it.
    for (const Status status : {Status::Empty, Status::NotAmongItems, Status::Invalid, Status::NotApplicable})
        if (text.startsWith(catalogue::statusName(status)))
            return u"“%1”"_qs.arg(text);
    return text;
}

// A percentage's 95 % Wilson interval, as two cells ("—" where there is no base).
QStringList wilsonCells(qint64 k, qint64 n)
{
    // No interval comes back where it cannot be computed. Two cells are returned either way, so
    // the row keeps its width.
    const std::optional<Interval> i = wilson(k, n);
    if (!i)
        return {u"—"_qs, u"—"_qs};
    // The bounds are fractions: 0.1234 becomes 12.3.
    return {QString::number(100 * i->low, 'f', 1), QString::number(100 * i->high, 'f', 1)};
}

// Headers that end with these two columns need two cells at the end of their rows, from
// wilsonCells() or as blanks.
const QStringList kIntervalHeader{u"95%置信区间下限(%)"_qs, u"95%置信区间上限(%)"_qs};

QString pText(double p)
{
    // Three decimals would show a P of 0.0004 as 0.000, which reads as impossible, so small values
    // are given as a bound instead. Exactly 0.001 still prints as a figure.
    return p < 0.001 ? u"P < 0.001"_qs : u"P = %1"_qs.arg(QString::number(p, 'f', 3));
}

QString figure3(double v)
{
    return QString::number(v, 'f', 3);
}

} // namespace

void addStatusRows(QList<QStringList> &rows, const Statuses &statuses,
                   const std::function<QStringList(const QString &word, qint64 n)> &row)
{
    // The list fixes the order of the rows. The callback alone decides how many cells a row has,
    // so a caller must return as many as its own header holds.
    for (const Status status : {Status::Empty, Status::NotAmongItems, Status::Invalid, Status::NotApplicable}) {
        const qint64 n = statuses.of(status);
        if (n > 0 || status == Status::Empty)
            rows << row(catalogue::statusName(status), n);
    }
}

void addStatusValues(Result &r, const Statuses &statuses)
{
    Table notAmong, invalid;
    notAmong.title = u"不在选项中的答案"_qs;
    notAmong.header = QStringList{u"内容"_qs, u"频数"_qs};
    invalid.title = u"无效的答案"_qs;
    invalid.header = QStringList{u"内容"_qs, u"频数"_qs, u"原因"_qs};
    for (const StatusValue &v : statuses.values) {
        // Whatever is not NotAmongItems goes to the invalid table, the only one of the two with a
        // column for the reason.
        if (v.status == Status::NotAmongItems)
            notAmong.rows << QStringList{listedText(v.text), count(v.count)};
        else
            invalid.rows << QStringList{listedText(v.text), count(v.count), v.why};
    }
    // The notes are set before the tables are tested, which is harmless because isEmpty() looks at
    // the rows only: a table with nothing but header and notes is still left out.
    notAmong.notes << u"这些答案不是本题的选项，不计入有效答案。"_qs;
    invalid.notes << u"这些答案不符合本题的填写要求，不计入有效答案。"_qs;
    if (!notAmong.isEmpty())
        r.tables << notAmong;
    if (!invalid.isEmpty())
        r.tables << invalid;
}

namespace {

// "[a, b)", the last bin "[a, b]": it holds its upper bound.
QString binLabel(const Bin &b, bool last)
{
    return u"[%1, %2%3"_qs.arg(number(b.low), number(b.high), last ? u"]"_qs : u")"_qs);
}

} // namespace

QString Table::toTabText() const
{
    QStringList lines;
    // A tab inside a cell would shift the cells after it by a column, and a line break would split
    // the row. Each such character becomes one space, so a CRLF leaves two. The cell is taken by
    // value, so the table itself stays as it is.
    auto clean = [](QString cell) { return cell.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' '); };
    auto line = [&](const QStringList &cells) {
        QStringList c;
        for (const QString &cell : cells)
            c << clean(cell);
        lines << c.join(u'\t');
    };
    if (!title.isEmpty())
        lines << clean(title);
    line(header);
    for (const QStringList &row : rows)
        line(row);
    if (!notes.isEmpty()) {
        lines << QString();
        for (const QString &note : notes)
            lines << clean(note);
    }
    // The join puts breaks between lines only; the last line gets its own here.
    return lines.join(u'\n') + u'\n';
}

QString Table::toCsv() const
{
    QString out;
    // Built on sheetRows(), so the title comes first and the notes last, as on a sheet. The empty
    // row before the notes comes out as a bare CRLF.
    for (const QStringList &row : sheetRows()) {
        QStringList cells;
        for (const QString &cell : row)
            cells << core::csvField(cell);
        out += cells.join(u',') + u"\r\n"_qs;
    }
    return out;
}

// The rows differ in length: title and notes have one cell and the separator has none, so a caller
// must not take the header's width for all of them.
QList<QStringList> Table::sheetRows() const
{
    QList<QStringList> out;
    if (!title.isEmpty())
        out << QStringList{title};
    out << header;
    out += rows;
    if (!notes.isEmpty()) {
        out << QStringList{};
        for (const QString &note : notes)
            out << QStringList{note};
    }
    return out;
}

// A chart whose values are all zero counts as empty, as does one without series. Labels and titles
// play no part.
bool Chart::isEmpty() const
{
    for (const auto &s : series)
        for (const double v : s)
            if (v != 0)
                return false;
    return true;
}

Result present(const QString &title, const Frequency &f)
{
    Result r;
    r.title = title;
    Table t;
    t.title = title;
    t.header = QStringList{u"答案"_qs, u"频数"_qs, u"百分比(%)"_qs, u"有效百分比(%)"_qs} + kIntervalHeader;
    r.chart.title = title;
    r.chart.valueTitle = u"频数"_qs;
    // The single series must exist before the loop, which writes to series[0]. With no rows it
    // stays empty, and so the chart does too.
    r.chart.series << QList<double>{};
    for (const Count &c : f.rows) {
        // Two bases side by side: the first percentage divides by all questionnaires, the second
        // by the answered ones. The interval belongs to the second, so it takes the same base.
        // With 20 of 80 answered among 100 in total, the row shows 20 % and 25 %.
        t.rows << QStringList{c.label, count(c.count), percent(c.count, f.total), percent(c.count, f.answered())}
                      + wilsonCells(c.count, f.answered());
        r.chart.labels << c.label;
        r.chart.series[0] << double(c.count);
    }
    t.rows << QStringList{u"有效合计"_qs,
                          count(f.answered()),
                          percent(f.answered(), f.total),
                          f.answered() ? u"100.0"_qs : u"—"_qs,
                          QString(),
                          QString()};
    // These questionnaires are outside the valid base, so they get a share of the total only; the
    // valid percentage and the interval stay blank.
    addStatusRows(t.rows, f.statuses, [&](const QString &word, qint64 n) {
        return QStringList{word, count(n), percent(n, f.total), QString(), QString(), QString()};
    });
    t.rows << QStringList{u"总计"_qs, count(f.total), f.total ? u"100.0"_qs : u"—"_qs, QString(), QString(), QString()};
    if (f.statuses.notAmongItems > 0 || f.statuses.invalid > 0)
        t.notes << u"有效百分比只以有效答案为分母；不在选项中和无效的答案另表列出。"_qs;
    t.notes << u"95%置信区间为有效百分比的 Wilson 区间。"_qs;
    if (f.ordered) {
        // The counts are taken in row order, so the positions that medianCategory() returns can be
        // used as indexes into f.rows. Reordering the rows in between would name the wrong
        // options.
        std::vector<qint64> counts;
        for (const Count &c : f.rows)
            counts.push_back(c.count);
        // Without a median no note is added. Where it lies between two options both are named,
        // otherwise the lower position alone identifies it.
        if (const std::optional<MedianCategory> m = medianCategory(counts))
            t.notes << (m->between() ? u"中位数（按选项的等级顺序）：介于“%1”与“%2”之间。"_qs.arg(
                            f.rows[m->lower].label, f.rows[m->upper].label)
                                     : u"中位数（按选项的等级顺序）：%1。"_qs.arg(f.rows[m->lower].label));
    }
    r.tables << t;
    addTexts(r, f.texts);
    addStatusValues(r, f.statuses);
    return r;
}

Result present(const QString &title, const MultiChoice &m)
{
    Result r;
    r.title = title;
    Table t;
    t.title = title;
    t.header = QStringList{u"选项"_qs, u"人数"_qs, u"占回答人数(%)"_qs, u"占回答次数(%)"_qs} + kIntervalHeader;
    r.chart.title = title;
    r.chart.valueTitle = u"人数"_qs;
    r.chart.series << QList<double>{};
    for (const Count &c : m.options) {
        // One respondent can choose several options, so the two bases differ. With 10 respondents
        // giving 25 responses, an option chosen 8 times is 80 % of respondents but 32 % of
        // responses. The interval goes with the respondents.
        t.rows << QStringList{c.label, count(c.count), percent(c.count, m.respondents), percent(c.count, m.responses)}
                      + wilsonCells(c.count, m.respondents);
        r.chart.labels << c.label;
        r.chart.series[0] << double(c.count);
    }
    // Fills the two interval columns of the summary and status rows, which have no interval.
    const QStringList none{QString(), QString()};
    t.rows << QStringList{u"回答次数"_qs, count(m.responses), QString(), m.responses ? u"100.0"_qs : u"—"_qs} + none;
    // From this row on the third column is a share of all questionnaires, no longer of
    // respondents, so these rows compare with the total row's 100.0.
    t.rows << QStringList{u"回答人数"_qs, count(m.respondents), percent(m.respondents, m.total), QString()} + none;
    addStatusRows(t.rows, m.statuses, [&](const QString &word, qint64 n) {
        return QStringList{word, count(n), percent(n, m.total), QString()} + none;
    });
    t.rows << QStringList{u"总计"_qs, count(m.total), m.total ? u"100.0"_qs : u"—"_qs, QString()} + none;
    t.notes << u"多选题：各选项的百分比以回答人数（有效回答的问卷）为分母，合计可超过100%。"_qs;
    t.notes << u"95%置信区间为占回答人数百分比的 Wilson 区间。"_qs;
    r.tables << t;
    addTexts(r, m.texts);
    addStatusValues(r, m.statuses);
    return r;
}

Result present(const QString &title, const Numeric &n)
{
    Result r;
    r.title = title;
    Table t;
    t.title = title;
    t.header = QStringList{u"统计量"_qs, u"值"_qs};
    // With no valid values the mean, quartiles and extremes mean nothing, and a dash is shown
    // instead of whatever the fields hold.
    auto figure = [&](double v) { return n.n ? number(v) : u"—"_qs; };
    t.rows << QStringList{u"问卷数"_qs, count(n.total)} << QStringList{u"有效数(n)"_qs, count(n.n)};
    addStatusRows(t.rows, n.statuses, [](const QString &word, qint64 k) { return QStringList{word, count(k)}; });
    // The standard deviation is optional and is dereferenced only when present. Without it there
    // is no interval either, and both bounds show a dash.
    const std::optional<Interval> ci = n.sd ? meanInterval(n.mean, *n.sd, n.n) : std::nullopt;
    t.rows << QStringList{u"均值"_qs, figure(n.mean)}
           << QStringList{u"均值的95%置信区间下限"_qs, ci ? number(ci->low) : u"—"_qs}
           << QStringList{u"均值的95%置信区间上限"_qs, ci ? number(ci->high) : u"—"_qs}
           << QStringList{u"标准差"_qs, n.sd ? number(*n.sd) : u"—"_qs} << QStringList{u"最小值"_qs, figure(n.min)}
           << QStringList{u"下四分位数(Q1)"_qs, figure(n.q1)} << QStringList{u"中位数"_qs, figure(n.median)}
           << QStringList{u"上四分位数(Q3)"_qs, figure(n.q3)} << QStringList{u"最大值"_qs, figure(n.max)};
    t.notes << u"四分位数按线性插值法（与Excel的QUARTILE.INC相同）计算；标准差为样本标准差。"_qs;
    t.notes << u"均值的95%置信区间按 t 分布计算（有效数少于2时不计算）。"_qs;
    r.tables << t;

    Table h;
    h.title = u"分布"_qs;
    h.header = QStringList{u"区间"_qs, u"频数"_qs, u"百分比(%)"_qs};
    r.chart.type = Chart::Type::Histogram;
    r.chart.title = title;
    r.chart.valueTitle = u"频数"_qs;
    r.chart.series << QList<double>{};
    for (std::size_t i = 0; i < n.histogram.size(); ++i) {
        const Bin &b = n.histogram[i];
        // Only the last bin's label closes with a square bracket, which is why the loop runs by
        // index.
        const QString label = binLabel(b, i + 1 == n.histogram.size());
        // The share is of the valid values, not of all questionnaires as counted in the table
        // above.
        h.rows << QStringList{label, count(b.count), percent(b.count, n.n)};
        r.chart.labels << label;
        r.chart.series[0] << double(b.count);
    }
    h.notes << u"区间含下限、不含上限，最后一个区间含上限。"_qs;
    // The note is already in place, so the rows decide: without bins there is no distribution
    // table.
    if (!h.rows.isEmpty())
        r.tables << h;

    addStatusValues(r, n.statuses);
    return r;
}

Result present(const QString &title, const Outputs &o)
{
    Result r;
    r.title = title;
    Table t;
    t.title = title;
    t.header = QStringList{u"产出类别"_qs, u"产出数"_qs, u"有产出的项目数"_qs, u"占项目(%)"_qs, u"每项目平均"_qs};
    Table d;
    d.title = u"每个项目的产出数分布（项目数）"_qs;
    d.header = QStringList{u"产出类别"_qs};
    // The last column is open-ended. Were there 4 buckets, the headings would be 0, 1, 2, and 3 or
    // more. The rows below take one cell per entry of projectsWith, so its length has to match
    // kOutputBuckets.
    for (int k = 0; k < kOutputBuckets; ++k)
        d.header << (k + 1 == kOutputBuckets ? u"%1个及以上"_qs.arg(k) : u"%1个"_qs.arg(k));
    r.chart.title = title;
    r.chart.valueTitle = u"产出数"_qs;
    r.chart.series << QList<double>{};
    qint64 outputs = 0;
    for (const OutputCategory &c : o.categories) {
        outputs += c.outputs;
        // The percentage counts projects with at least one output, while the average spreads all
        // outputs over all projects: 12 outputs among 8 projects give 1.5 even if only 3 projects
        // had any. Without projects the division is avoided and a dash shown.
        t.rows << QStringList{c.name, count(c.outputs), count(c.projects), percent(c.projects, o.projects),
                              o.projects ? number(double(c.outputs) / double(o.projects)) : u"—"_qs};
        QStringList row{c.name};
        for (const qint64 n : c.projectsWith)
            row << count(n);
        d.rows << row;
        r.chart.labels << c.name;
        r.chart.series[0] << double(c.outputs);
    }
    // The project columns stay blank, because a project with outputs in two categories would be
    // counted twice in a sum.
    t.rows << QStringList{u"合计"_qs, count(outputs), QString(), QString(),
                          o.projects ? number(double(outputs) / double(o.projects)) : u"—"_qs};
    addStatusRows(t.rows, o.statuses, [](const QString &word, qint64 n) {
        return QStringList{word, count(n), QString(), QString(), QString()};
    });
    // The total covers the category and status rows above. Unmatched outputs are not in it; they
    // appear only in the note below.
    t.rows << QStringList{u"总计"_qs, count(outputs + o.statuses.total()), QString(), QString(), QString()};
    t.notes << u"项目数：%1（按项目名称计）。"_qs.arg(o.projects);
    if (o.statuses.total() > 0)
        t.notes << u"产出类别未填或不在选项中的产出不计入各类别。"_qs;
    // The wording depends on the filter: under one, a project may well be stored yet not selected,
    // so the note speaks of projects that meet the conditions.
    if (o.unmatched > 0)
        t.notes << (o.filtered ? u"另有 %1 条产出的项目名称不是任何符合筛选条件的项目绩效调查表的项目名称，未计入。"_qs
                               : u"另有 %1 条产出的项目名称不是任何项目绩效调查表的项目名称，未计入。"_qs)
                       .arg(o.unmatched);
    r.tables << t << d;
    addStatusValues(r, o.statuses);
    return r;
}

QString chiSquareLine(const CrossTable &t)
{
    // Must come first: the statistic, its degrees of freedom and P are read only for a testable
    // table.
    if (!t.testable)
        return u"有效的行或列少于两个，不做卡方检验。"_qs;
    return u"Pearson卡方 = %1，自由度 = %2，%3"_qs.arg(QString::number(t.chiSquare, 'f', 3)).arg(t.df).arg(pText(t.p));
}

QString lowExpectedNote(const CrossTable &t)
{
    if (!t.testable || t.lowExpected == 0)
        return {};
    // Both wordings give the number of low cells and their share, for example 3 of 12 cells as 25
    // %. They differ in the conclusion: either Fisher's test is adopted, or the chi-square result
    // is for reference only.
    if (t.fisherUsed)
        return u"注意：%1 个单元格（占 %2%）的期望频数小于5。超过 20% 的单元格期望频数小于 5，采用 Fisher 精确检验。"_qs
            .arg(t.lowExpected)
            .arg(percent(t.lowExpected, t.cells));
    return u"注意：%1 个单元格（占 %2%）的期望频数小于5，卡方检验的结果仅供参考。"_qs.arg(t.lowExpected)
        .arg(percent(t.lowExpected, t.cells));
}

QString fisherLine(const CrossTable &t)
{
    if (!t.fisher)
        return {};
    // A simulated P depends on the draws, so the number of samples and the seed are stated with
    // it; an exact one needs neither.
    const QString how = t.fisher->exact
                            ? u"精确计算"_qs
                            : u"蒙特卡罗模拟，%1 次抽样，随机数种子 %2"_qs.arg(t.fisher->samples).arg(kFisherSeed);
    return u"Fisher精确检验%1：%2（%3）"_qs.arg(t.fisherUsed ? u"（本表采用）"_qs : QString(), pText(t.fisher->p), how);
}

// The adopted test leads. Fisher's line comes before the chi-square when it is the one used, and
// after it when it is only additional; the two conditions exclude each other, so it is never
// listed twice.
QStringList testLines(const CrossTable &t)
{
    QStringList lines;
    if (t.fisherUsed)
        lines << fisherLine(t);
    lines << chiSquareLine(t);
    // The lines that follow rest on the chi-square computation, so an untestable table ends with
    // the line that says so.
    if (!t.testable)
        return lines;
    if (t.twoByTwo && t.yates.testable)
        lines << u"连续性校正卡方(Yates) = %1，自由度 = 1，%2"_qs.arg(figure3(t.yates.chiSquare), pText(t.yates.p));
    if (t.fisher && !t.fisherUsed)
        lines << fisherLine(t);
    lines << u"Cramér's V = %1"_qs.arg(figure3(t.cramersV));
    return lines;
}

QStringList orderedLines(const CrossTable &t, const QString &rowTitle, const QString &columnTitle)
{
    QStringList lines;
    // With no ordered options on either side there is nothing to say, not even the closing line
    // about scores.
    if (!t.rowsOrdered && !t.columnsOrdered)
        return lines;
    // A test that was not computed gives no line; one that was computed but lacked answers gives a
    // line saying so. The two tests below follow the same rule.
    if (t.trend) {
        if (t.trend->testable)
            lines << u"线性趋势检验（线性-线性关联）：卡方 = %1，自由度 = 1，%2"_qs.arg(figure3(t.trend->m2),
                                                                                        pText(t.trend->p));
        else
            lines << u"线性趋势检验（线性-线性关联）：答案不足，不做检验。"_qs;
    }
    // The ordered question supplies the scale and the other one the groups. Where both are
    // ordered, the rows are taken as the scale.
    const QString scale = t.rowsOrdered ? rowTitle : columnTitle, groups = t.rowsOrdered ? columnTitle : rowTitle;
    if (t.mannWhitney) {
        const MannWhitney &w = *t.mannWhitney;
        if (w.testable)
            lines << u"Mann-Whitney U 检验（%1 在 %2 的两组间）：U = %3，Z = %4，%5%6"_qs.arg(
                scale, groups, number(w.u, 1), figure3(w.z), pText(w.p), w.exact ? u"（精确）"_qs : QString());
        else
            lines << u"Mann-Whitney U 检验（%1 在 %2 的两组间）：答案不足，不做检验。"_qs.arg(scale, groups);
    }
    if (t.kruskalWallis) {
        const KruskalWallis &k = *t.kruskalWallis;
        if (k.testable)
            lines << u"Kruskal-Wallis H 检验（%1 在 %2 的各组间）：H = %3，自由度 = %4，%5"_qs.arg(scale, groups)
                         .arg(figure3(k.h))
                         .arg(k.df)
                         .arg(pText(k.p));
        else
            lines << u"Kruskal-Wallis H 检验（%1 在 %2 的各组间）：答案不足，不做检验。"_qs.arg(scale, groups);
    }
    lines << (t.rowsOrdered && t.columnsOrdered ? u"两题的选项均为有序等级，趋势检验以选项的顺序 1、2、3… 为分值。"_qs
                                                : u"%1 的选项为有序等级，以选项的顺序 1、2、3… 为分值。"_qs.arg(scale));
    return lines;
}

Result present(const QString &title, const CrossTable &t, const QString &rowTitle, const QString &columnTitle)
{
    Result r;
    r.title = title;
    Table table;
    table.title = title;
    // The second header cell is blank: that column names the kind of figure in the line, as each
    // row label spans three lines.
    table.header = QStringList{rowTitle + u" \\ "_qs + columnTitle, QString()};
    table.header += t.columnLabels;
    table.header << u"合计"_qs;
    for (int row = 0; row < int(t.rowLabels.size()); ++row) {
        const qint64 rowTotal = t.rowTotal(row);
        // The label stands on the first of the three lines only; the other two start with a blank
        // cell.
        QStringList counts{t.rowLabels[row], u"计数"_qs}, rowPct{QString(), u"行%"_qs}, colPct{QString(), u"列%"_qs};
        for (int c = 0; c < int(t.columnLabels.size()); ++c) {
            const qint64 n = t.counts[std::size_t(row)][std::size_t(c)];
            counts << count(n);
            rowPct << percent(n, rowTotal);
            // The row percentage divides by the row's total and the column percentage by the
            // column's. A count of 6 in a row of 20 and a column of 30 gives 30 % and 20 %.
            colPct << percent(n, t.columnTotal(c));
        }
        counts << count(rowTotal);
        rowPct << (rowTotal ? u"100.0"_qs : u"—"_qs);
        // In the total column this is the row's share of the grand total, not a share of any one
        // column.
        colPct << percent(rowTotal, t.total);
        table.rows << counts << rowPct << colPct;
    }
    QStringList totals{u"合计"_qs, u"计数"_qs}, totalPct{QString(), u"行%"_qs};
    for (int c = 0; c < int(t.columnLabels.size()); ++c) {
        totals << count(t.columnTotal(c));
        // The bottom row percentages are the column totals over the grand total, the figures to
        // compare each row's percentages with.
        totalPct << percent(t.columnTotal(c), t.total);
    }
    totals << count(t.total);
    totalPct << (t.total ? u"100.0"_qs : u"—"_qs);
    table.rows << totals << totalPct;
    table.notes << testLines(t);
    // An empty note is skipped, or it would show as a blank line under the table.
    if (const QString note = lowExpectedNote(t); !note.isEmpty())
        table.notes << note;
    table.notes << orderedLines(t, rowTitle, columnTitle);
    if (t.excluded)
        table.notes << u"%1 份问卷因其中一题没有有效答案（未填、不在选项中、无效或不适用）而未计入。"_qs.arg(
            t.excluded);
    r.tables << table;

    // The residuals a table of their own: beside each count they would crowd the table out of the page.
    if (t.testable) {
        Table residuals;
        residuals.title = u"调整后标准化残差"_qs;
        // One line per row here, so there is no second column for the kind of figure, unlike in
        // the table above.
        residuals.header = QStringList{rowTitle + u" \\ "_qs + columnTitle} + t.columnLabels;
        bool marked = false;
        for (int row = 0; row < int(t.rowLabels.size()); ++row) {
            QStringList cells{t.rowLabels[row]};
            for (int c = 0; c < int(t.columnLabels.size()); ++c) {
                const double v = t.residuals[std::size_t(row)][std::size_t(c)];
                // A residual that is not a number gets a dash. The check comes before the
                // comparison and the formatting, which would otherwise print it as nan.
                if (std::isnan(v)) {
                    cells << u"—"_qs;
                    continue;
                }
                // The unrounded value is compared, so of two cells that print the same two
                // decimals one may carry the star and the other not.
                const bool beyond = std::abs(v) > kResidualMark;
                marked = marked || beyond;
                cells << QString::number(v, 'f', 2) + (beyond ? u"*"_qs : QString());
            }
            residuals.rows << cells;
        }
        // The limit is written out in this text and the next, while the cells are tested against
        // kResidualMark; changing one means changing the other.
        residuals.notes << u"* 绝对值大于 1.96：该单元格的计数与独立时的期望相差显著（P < 0.05）。"_qs;
        if (!marked)
            residuals.notes << u"没有绝对值大于 1.96 的单元格。"_qs;
        r.tables << residuals;
    }

    r.chart.title = title;
    r.chart.valueTitle = u"频数"_qs;
    r.chart.labels = t.rowLabels;
    r.chart.seriesNames = t.columnLabels;
    // The loops are swapped against the table's: each column becomes a series with one value per
    // row label, so series, seriesNames and labels must stay in the order of the counts.
    for (int c = 0; c < int(t.columnLabels.size()); ++c) {
        QList<double> s;
        for (int row = 0; row < int(t.rowLabels.size()); ++row)
            s << double(t.counts[std::size_t(row)][std::size_t(c)]);
        r.chart.series << s;
    }
    return r;
}

} // namespace stats
