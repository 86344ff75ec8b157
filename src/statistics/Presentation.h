#pragma once

#include "Computations.h"

#include <QList>
#include <QString>
#include <QStringList>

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

// One question's result: its tables and its chart.
struct Result {
    QString title;
    QList<Table> tables;
    Chart chart;
};

Result present(const QString &title, const Frequency &f);
Result present(const QString &title, const MultiChoice &m);
Result present(const QString &title, const Numeric &n);
Result present(const QString &title, const Outputs &o);
Result present(const QString &title, const CrossTable &t, const QString &rowTitle, const QString &columnTitle);

// The chi-square line and the note on small expected counts, as the cross-table shows them.
QString chiSquareLine(const CrossTable &t);
QString lowExpectedNote(const CrossTable &t); // empty when every expected count is 5 or more

} // namespace stats
