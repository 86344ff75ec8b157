#pragma once

#include "core/Csv.h"
#include "core/Error.h"

#include "doubleentry/Comparison.h"

#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace doubleentry {

class ReportError : public core::Error {
public:
    using core::Error::Error;
};

// A value as the report shows it: the stored text, followed by the status where it is no answer
// ("十年（无效）", "（未填）").
QString shownValue(const QString &stored, catalogue::Status status);

// The result as a table, one row per difference: the same rows on screen, in CSV and in .xls.
QStringList reportHeader();
std::vector<QStringList> reportRows(const Comparison &comparison);
// One line per questionnaire kind: pairs, pairs that differ, questionnaires on one side only.
QStringList summaryLines(const Comparison &comparison);

// A table written as CSV (UTF-8 with a byte-order mark, so that Excel reads the Chinese; CRLF rows) or,
// when the name ends in ".xls", as a workbook of one sheet.  Written whole or not at all; throws
// ReportError.
void saveTable(const QString &path, const QString &sheet, const QStringList &header,
               const std::vector<QStringList> &rows);
void saveReport(const Comparison &comparison, const QString &path);
// A database file compared, with its key: its trail records a saved result.
struct ComparedDatabase {
    QString file;
    QString key;
};
// saveReport() after a row in the trail of each database file compared (a workbook has none), so that
// no stored answers leave a database unrecorded; a refused target or a trail that cannot be written
// writes nothing.
void saveRecordedReport(const Comparison &comparison, const QString &path,
                        const std::vector<ComparedDatabase> &databases);

using core::csvField; // one CSV field, quoted when it needs to be

} // namespace doubleentry
