/*
 * Writes one statistics table to disk, as a workbook when the path ends in xls in any letter case
 * and as CSV otherwise; a failure comes back as text.
 */
#include "TableFiles.h"

#include "exchange/xls/XlsWriter.h"
#include "platform/Os.h"

#include <QFileInfo>
#include <QSaveFile>

namespace statswindow {

QString saveTable(const stats::Table &table, const QString &path)
{
    if (const QString problem = platform::writeTargetProblem(path); !problem.isEmpty())
        return problem;
    if (QFileInfo(path).suffix().compare(u"xls", Qt::CaseInsensitive) == 0) {
        // The header row first, as a sheet is read; title and notes under the figures.
        std::vector<QStringList> rows(table.rows.begin(), table.rows.end());
        // An empty row keeps the title and notes apart from the figures.
        rows.push_back({});
        if (!table.title.isEmpty())
            rows.push_back({table.title});
        for (const QString &note : table.notes)
            rows.push_back({note});
        xls::VectorRowSource source(table.header, std::move(rows));
        const xls::WriteResult result = xls::writeWorkbook(path, {{u"统计表"_qs, &source}});
        return result.ok ? QString() : result.error;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit(), where earlier
    // write errors also surface, so a failure leaves an existing file intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return u"无法写入文件 %1：%2"_qs.arg(path, file.errorString());
    file.write("\xEF\xBB\xBF");
    file.write(table.toCsv().toUtf8());
    if (!file.commit())
        return u"无法写入文件 %1：%2"_qs.arg(path, file.errorString());
    return {};
}

} // namespace statswindow
