/*
 * Lays a comparison out as a table of differences and as summary lines, and saves tables to disk.
 * reportHeader and reportRows share one column layout, and saveReport passes both to saveTable,
 * which picks the file format from the name. saveRecordedReport goes the same way, but first
 * leaves a row in the trail of the compared databases, so the file is written only after those
 * rows are in place.
 */
#include "doubleentry/Report.h"

#include "XlsWriter.h"
#include "db/Connection.h"
#include "maintenance/AuditTrail.h"
#include "platform/Os.h"

#include <QFileInfo>
#include <QSaveFile>

namespace doubleentry {

using catalogue::Kind;

namespace {

// The flag tells whether the row is about a single output or a whole questionnaire. Changed leaves
// the switch and takes the wording at the end.
QString changeText(Change change, bool output)
{
    switch (change) {
    case Change::OnlyA:
        return output ? u"产出仅在 A 中"_qs : u"仅在 A 中"_qs;
    case Change::OnlyB:
        return output ? u"产出仅在 B 中"_qs : u"仅在 B 中"_qs;
    case Change::Changed:
        break;
    }
    return output ? u"产出字段不同"_qs : u"字段不同"_qs;
}

// A code the catalogue does not know is shown alone, so the row still tells which category was
// stored.
QString categoryText(const QString &dm)
{
    const catalogue::OutputCategory *c = catalogue::outputCategory(dm);
    return c ? dm + u' ' + c->name : dm;
}

} // namespace

QString shownValue(const QString &stored, catalogue::Status status)
{
    if (status == catalogue::Status::Answered)
        return stored;
    return stored + u"（"_qs + catalogue::statusName(status) + u"）"_qs;
}

// Eleven columns, matched by position only: each row built in reportRows must have the same eleven
// cells, with empty ones where a column does not apply.
QStringList reportHeader()
{
    return {u"问卷"_qs, u"单位或项目"_qs, u"差异"_qs, u"产出类别"_qs, u"产出序号"_qs, u"产出名称"_qs,
            u"题号"_qs, u"字段"_qs,       u"题目"_qs, u"A 的值"_qs,   u"B 的值"_qs};
}

// A questionnaire found on one side gives a single row without field details. One found on both
// sides gives a row per differing field, followed by its outputs, which are treated the same way:
// one row if on one side, else one per field.
std::vector<QStringList> reportRows(const Comparison &comparison)
{
    std::vector<QStringList> rows;
    for (const QuestionnaireDifference &d : comparison.items) {
        const QString title = catalogue::form(d.kind).title;
        if (d.change != Change::Changed) {
            // For a project the number of its outputs is shown too, since they get no rows of
            // their own here. With 3 outputs only in A, the A cell reads "有（产出 3 条）" and the B
            // cell "无".
            const QString here = d.kind == Kind::Performance ? u"有（产出 %1 条）"_qs.arg(d.outputCount) : u"有"_qs;
            const bool a = d.change == Change::OnlyA;
            rows.push_back({title,
                            d.key,
                            changeText(d.change, false),
                            {},
                            {},
                            {},
                            {},
                            {},
                            {},
                            a ? here : u"无"_qs,
                            a ? u"无"_qs : here});
            continue;
        }
        for (const FieldDifference &f : d.fields)
            rows.push_back({title,
                            d.key,
                            changeText(d.change, false),
                            {},
                            {},
                            {},
                            f.number,
                            f.column,
                            f.label,
                            shownValue(f.a, f.statusA),
                            shownValue(f.b, f.statusB)});
        for (const OutputDifference &o : d.outputs) {
            const QString category = categoryText(o.dm);
            if (o.change != Change::Changed) {
                const bool a = o.change == Change::OnlyA;
                rows.push_back({title,
                                d.key,
                                changeText(o.change, true),
                                category,
                                o.xh,
                                o.title,
                                {},
                                {},
                                {},
                                a ? u"有"_qs : u"无"_qs,
                                a ? u"无"_qs : u"有"_qs});
                continue;
            }
            for (const FieldDifference &f : o.fields)
                rows.push_back({title, d.key, changeText(o.change, true), category, o.xh, o.title, f.number, f.column,
                                f.label, shownValue(f.a, f.statusA), shownValue(f.b, f.statusB)});
        }
    }
    return rows;
}

QStringList summaryLines(const Comparison &comparison)
{
    QStringList lines;
    for (const KindSummary &s : comparison.summaries) {
        const QString title = catalogue::form(s.kind).title;
        // A kind that was not compared gets its own wording, so that it is not mistaken for one
        // with zero pairs.
        if (!s.compared)
            lines << u"%1：未比对（交换工作簿中没有这类问卷）"_qs.arg(title);
        else
            lines << u"%1：配对 %2 份，其中有差异 %3 份；仅在 A 中 %4 份，仅在 B 中 %5 份"_qs.arg(title)
                         .arg(s.paired)
                         .arg(s.differing)
                         .arg(s.onlyA)
                         .arg(s.onlyB);
    }
    return lines;
}

void saveTable(const QString &path, const QString &sheet, const QStringList &header,
               const std::vector<QStringList> &rows)
{
    // Asked before either format is begun, so a refused target ends with its own message and
    // nothing written.
    if (const QString problem = platform::writeTargetProblem(path); !problem.isEmpty())
        throw ReportError(problem);
    // Only the part after the last dot counts, in upper or lower case; with any other ending the
    // table is written as CSV and the sheet name is not used.
    if (QFileInfo(path).suffix().compare(u"xls"_qs, Qt::CaseInsensitive) == 0) {
        // The workbook is given a pointer to this source, so it has to outlive the call to
        // writeWorkbook.
        xls::VectorRowSource source(header, rows);
        const xls::WriteResult r = xls::writeWorkbook(path, {{sheet, &source}});
        if (!r.ok)
            throw ReportError(r.error.isEmpty() ? u"写入工作簿失败"_qs : r.error);
        return;
    }
    // QSaveFile writes to a temporary file and replaces the target on commit, so an earlier file
    // of that name survives a failure.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ReportError(u"无法写入文件 %1：%2"_qs.arg(path, file.errorString()));
    auto line = [](const QStringList &cells) {
        QStringList quoted;
        for (const QString &c : cells)
            quoted << csvField(c);
        return (quoted.join(u',') + u"\r\n"_qs).toUtf8();
    };
    file.write("\xEF\xBB\xBF");
    file.write(line(header));
    for (const QStringList &r : rows)
        file.write(line(r));
    // The writes above are not checked one by one, because QSaveFile remembers a failed write and
    // commit then returns false.
    if (!file.commit())
        throw ReportError(u"无法写入文件 %1：%2"_qs.arg(path, file.errorString()));
}

void saveReport(const Comparison &comparison, const QString &path)
{
    saveTable(path, u"比对结果"_qs, reportHeader(), reportRows(comparison));
}

void saveRecordedReport(const Comparison &comparison, const QString &path,
                        const std::vector<ComparedDatabase> &databases)
{
    // saveTable asks this again later, but by then the trail would already hold an export that
    // never took place.
    if (const QString problem = platform::writeTargetProblem(path); !problem.isEmpty())
        throw ReportError(problem);
    // The number of differences is the number of report rows, so a questionnaire with four
    // differing fields counts as four. The same text goes to each database.
    const QString detail = u"双录入比对结果 %1：差异 %2 条（A：%3，B：%4）"_qs.arg(path)
                               .arg(reportRows(comparison).size())
                               .arg(comparison.nameA, comparison.nameB);
    QStringList done;
    for (const ComparedDatabase &d : databases) {
        // The same file may stand on both sides of the comparison; it gets one trail row, not two.
        // Files are matched by their path exactly as given.
        if (done.contains(d.file))
            continue;
        try {
            db::Connection connection;
            connection.open(d.file, d.key);
            maintenance::audit::recordAlone(connection, {maintenance::audit::exported(), {}, {}, {}, detail});
        } catch (const db::Error &e) {
            // Callers handle ReportError, so the database error is passed on as one that names the
            // file; leaving here also skips the saving below.
            throw ReportError(
                u"无法在数据库文件 %1 的操作日志中记下这次导出，比对结果未保存：%2"_qs.arg(d.file, e.message()));
        }
        done << d.file;
    }
    saveReport(comparison, path);
}

} // namespace doubleentry
