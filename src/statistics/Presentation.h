#pragma once

#include "Computations.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <iterator>

// The figures as the analyst sees them: tables of text cells and the data of a chart.  The window,
// the report, the clipboard, CSV and .xls all show the same tables.
namespace stats {

struct Table {
    QString title;
    QStringList header;
    QList<QStringList> rows;
    QStringList notes; // lines shown under the table

    bool isEmpty() const { return rows.isEmpty(); }
    // Cells separated by tabs, rows by line breaks (for the clipboard); notes after a blank line.
    QString toTabText() const;
    // RFC 4180: every cell quoted where it needs it; lines end with CRLF.
    QString toCsv() const;
    // Header and rows for a sheet (notes as rows of one cell after an empty row).
    QList<QStringList> sheetRows() const;
};

struct Chart {
    enum class Type { Bar, Pie, Histogram };
    Type type = Type::Bar;
    QString title;
    QString valueTitle; // the value axis: "频数", "人数"
    QStringList labels;
    QStringList seriesNames; // one name per series; a single unnamed series for simple charts
    QList<QList<double>> series;

    bool isEmpty() const;
};

// The colours of a chart's bars, slices and series, as 0xRRGGBB: a qualitative palette whose first 16
// are told apart at a glance (the outputs have 13 categories), shared by the window and the report.
inline constexpr unsigned kChartColours[] = {0x4e79a7, 0xf28e2b, 0xe15759, 0x76b7b2, 0x59a14f, 0xedc948,
                                             0xb07aa1, 0xff9da7, 0x9c755f, 0xbab0ac, 0x1f3a68, 0xa0a31c,
                                             0x8e1f5c, 0x17becf, 0x2f6b2f, 0x5f5f5f};
inline unsigned chartColour(int i)
{
    return kChartColours[i % int(std::size(kChartColours))];
}

// One question's result: its tables and its chart.
struct Result {
    QString title;
    QList<Table> tables;
    Chart chart;
};

Result present(const QString &title, const Frequency &f);
// Under a table's item rows, a row for each status other than answered, its first cell the status word:
// 未填 always, the others where any questionnaire has them; `row` makes the row's cells.
void addStatusRows(QList<QStringList> &rows, const Statuses &statuses,
                   const std::function<QStringList(const QString &word, qint64 n)> &row);
// The texts behind 不在选项中 and 无效, each status a table of its own (none where there are none).
void addStatusValues(Result &r, const Statuses &statuses);
Result present(const QString &title, const MultiChoice &m);
Result present(const QString &title, const Numeric &n);
Result present(const QString &title, const Outputs &o);
Result present(const QString &title, const CrossTable &t, const QString &rowTitle, const QString &columnTitle);

// The chi-square line and the note on small expected counts, as the cross-table shows them.
QString chiSquareLine(const CrossTable &t);
QString lowExpectedNote(const CrossTable &t); // empty when every expected count is 5 or more

} // namespace stats
