/*
 * Answers two requests from the stored questionnaires: the tables of one question as text or CSV,
 * and the whole study as a PDF. Both first let takeFilter strip the filter options out of the
 * arguments, so that only their own arguments are left to check. The arguments are validated
 * before the database is opened, and a filter that matches nothing ends in a message instead of
 * empty figures. Each opens its own connection from the settings, with the open check installed
 * beforehand.
 */
#include "StatisticsCommands.h"
#include "Command.h"

#include "db/Connection.h"
#include "db/Settings.h"
#include "maintenance/Upgrade.h"
#include "platform/Os.h"
#include "statistics/Analysis.h"
#include "statistics/report/ReportTrail.h"

#include <QRegularExpression>

#include <cstdio>

namespace admin {

// Moves the filter options and their values out of args into filter, so the caller can count what
// remains. On false, problem holds the message, and args and filter may already be partly changed,
// so neither should be used further.
bool takeFilter(QStringList &args, stats::Filter &filter, QString &problem)
{
    // Each option is paired with the member of the filter it fills, so a further plain text filter
    // needs one more row here; one with a fixed set of items also needs its row in the two lists
    // below.
    const std::pair<const char16_t *, QString stats::Filter::*> options[] = {
        {u"--year", &stats::Filter::year},
        {u"--unit", &stats::Filter::unit},
        {u"--nature", &stats::Filter::unitNature},
        {u"--level", &stats::Filter::unitLevel},
        {u"--category", &stats::Filter::projectCategory},
    };
    for (const auto &[name, field] : options) {
        // Only the first occurrence is taken. A repeated option stays in args and makes the
        // caller's count of arguments fail.
        const qsizetype at = args.indexOf(QString::fromUtf16(name));
        if (at < 0)
            continue;
        if (at + 1 >= args.size()) {
            problem = u"%1 后缺少取值"_qs.arg(QString::fromUtf16(name));
            return false;
        }
        // A value of blanks becomes empty, which the checks below treat as no filter on that
        // field.
        filter.*field = args[at + 1].trimmed();
        args.remove(at, 2);
    }
    // A field of an item takes one of its items, as the tables count them.
    const std::pair<const char16_t *, QString stats::Filter::*> items[] = {
        {u"--nature", &stats::Filter::unitNature},
        {u"--level", &stats::Filter::unitLevel},
        {u"--category", &stats::Filter::projectCategory},
    };
    // Goes with items by index: the column at position i supplies the permitted values for the
    // option at position i, so the two lists must keep the same order and length.
    const char16_t *columns[] = {u"单位性质", u"单位级别", u"项目类别"};
    for (std::size_t i = 0; i < std::size(items); ++i) {
        const QString &value = filter.*items[i].second;
        const QStringList allowed = stats::filterItems(QString::fromUtf16(columns[i]));
        if (!value.isEmpty() && !allowed.contains(value)) {
            problem = u"%1 应为其中之一：%2（不是“%3”）"_qs.arg(QString::fromUtf16(items[i].first),
                                                                allowed.join(u"、"_qs), value);
            return false;
        }
    }
    // Checked on the trimmed value: " 2011 " passes, while "11" and "2011a" are refused.
    static const QRegularExpression year(u"^[0-9]{4}$"_qs);
    if (!filter.year.isEmpty() && !year.match(filter.year).hasMatch()) {
        problem = u"--year 应为4位数字的年份（如 2011）：%1"_qs.arg(filter.year);
        return false;
    }
    return true;
}

namespace {

// The text as it is, without a line break of its own.
void printText(FILE *to, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
}

// Lists the accepted kinds for the error message, taken from the catalogue so that the text
// follows the forms it defines.
QString kindList()
{
    QStringList kinds;
    for (const catalogue::Form &f : catalogue::forms())
        kinds << u"%1（%2）"_qs.arg(stats::kindKey(f.kind), f.title);
    return kinds.join(u"、"_qs);
}

// Options are taken out one after another until KIND and QUESTION are left. With "kyglz Q15
// --cross Q10 --year 2011 --csv", the filter takes the year, then --csv goes, then --cross with
// Q10, and two arguments remain. An unknown option stays behind and fails that count.
int showStatistics(QStringList args, const db::Settings &settings)
{
    stats::Filter filter;
    QString problem;
    if (!takeFilter(args, filter, problem))
        return fail(problem);
    const bool csv = args.removeAll(u"--csv"_qs) > 0;
    QString crossKey;
    if (const qsizetype at = args.indexOf(u"--cross"_qs); at >= 0) {
        if (at + 1 >= args.size())
            return fail(u"--cross 后缺少题目"_qs);
        crossKey = args[at + 1];
        args.remove(at, 2);
    }
    if (args.size() != 2)
        return fail(u"用法：qsd-admin stats KIND QUESTION [--cross QUESTION] [--csv] [筛选条件]"_qs);
    const auto kind = stats::findKind(args[0]);
    if (!kind)
        return fail(u"没有这种问卷：%1（可用：%2）"_qs.arg(args[0], kindList()));
    const catalogue::Question *question = stats::findQuestion(*kind, args[1]);
    if (!question)
        return fail(u"%1 中没有题目 %2"_qs.arg(catalogue::form(*kind).title, args[1]));
    const catalogue::Question *cross = nullptr;
    if (!crossKey.isEmpty()) {
        cross = stats::findQuestion(*kind, crossKey);
        if (!cross)
            return fail(u"%1 中没有题目 %2"_qs.arg(catalogue::form(*kind).title, crossKey));
        // Both questions have to qualify, the one for the rows as well as the one for the columns;
        // the test waits until both have been found.
        if (!stats::crossable(*question) || !stats::crossable(*cross))
            return fail(u"交叉表只用于单选题"_qs);
    }

    db::Connection connection;
    // The check has to be set before openFrom, as it is meant to act while the database is being
    // opened.
    connection.setOpenCheck(maintenance::openCheck(settings));
    connection.openFrom(settings);
    const stats::Source source(connection);
    // Tables of zeros for a filter that nothing passes would read as figures: say so instead.
    stats::Result result;
    // Holds what the filter let through, in the unit of the branch taken: projects for the
    // outputs, questionnaires otherwise.
    qint64 matched = 0;
    if (*kind == catalogue::Kind::Outputs) {
        const stats::Outputs outputs = stats::countOutputs(source, filter);
        matched = outputs.projects;
        result = stats::analyseOutputs(outputs);
    } else if (cross) {
        matched = source.count(catalogue::form(*kind).table, filter);
        result = stats::analyseCross(source, *kind, *question, *cross, filter);
    } else {
        const stats::Counted counted = stats::countQuestion(source, *kind, *question, filter);
        matched = counted.questionnaires;
        result = stats::analyse(counted, *kind, *question, filter);
    }
    // Tested before anything is printed, so a filter without matches leaves standard output empty
    // and gives a failure status.
    if (matched == 0)
        return fail(stats::nothingMatched(filter));
    QStringList parts;
    for (const stats::Table &t : result.tables)
        parts << (csv ? t.toCsv() : t.toTabText());
    printText(stdout, parts.join(csv ? u"\r\n"_qs : u"\n"_qs));
    return 0;
}

// Builds the study in memory and writes the PDF only if it holds something, so a filter that
// matches nothing creates no file.
int writeStudyReport(QStringList args, const db::Settings &settings)
{
    stats::Filter filter;
    QString problem;
    if (!takeFilter(args, filter, problem))
        return fail(problem);
    // Once the filters are gone, a remaining word with "--" is an unknown option and must not be
    // taken for a file name.
    if (args.size() != 1 || args[0].startsWith(u"--"))
        return fail(u"用法：qsd-admin report FILE.pdf [筛选条件]"_qs);
    // A folder given for the file is refused, not written beside as FOLDER.pdf.
    if (const QString problem = platform::writeTargetProblem(args[0]); !problem.isEmpty())
        return fail(problem);
    QString file = args[0];
    // The comparison ignores case: "study" becomes "study.pdf", while "study.PDF" is left as it
    // is.
    if (!file.endsWith(u".pdf", Qt::CaseInsensitive))
        file += u".pdf"_qs;
    db::Connection connection;
    connection.setOpenCheck(maintenance::openCheck(settings));
    connection.openFrom(settings);
    // Only an unset list of crosses falls back to the defaults; a list that is set but empty is
    // kept and asks for no cross-tables.
    const stats::Study study = stats::analyseStudy(stats::Source(connection), filter, {},
                                                   settings.reportCrosses.value_or(stats::defaultCrosses()));
    if (study.isEmpty())
        return fail(stats::nothingMatched(filter) + u"，未生成报告"_qs);
    // The connection is passed along with the finished study, so it has to stay open until the
    // report is written.
    const report::Written written = report::writeRecordedReport(connection, file, study);
    if (!written.ok())
        return fail(written.error);
    QStringList counts;
    for (const stats::FormResults &f : study.forms)
        counts << u"%1 %2"_qs.arg(f.title).arg(f.questionnaires);
    printText(stdout, u"已生成统计报告 %1（%2 页）：%3\n"_qs.arg(file).arg(written.pages).arg(counts.join(u"，"_qs)));
    return 0;
}

} // namespace

std::unique_ptr<Command> statsCommand()
{
    return std::make_unique<FunctionCommand>(
        u"stats"_qs,
        u"  stats KIND QUESTION [--cross QUESTION] [--csv] [FILTERS]\n"
        "                                one question's tables (KIND: kyglz, flyxgz, xmfzr, ktcc;\n"
        "                                QUESTION: its column or variable, e.g. Q15, qq9, dm)\n"_qs,
        showStatistics);
}

std::unique_ptr<Command> reportCommand()
{
    return std::make_unique<FunctionCommand>(
        u"report"_qs,
        u"  report FILE.pdf [FILTERS]     the study report: every question with its table and chart, then the\n"
        "                                cross-tables of qsd.ini's [report] crosses=kyglz:单位性质×Q10, …\n"
        "  FILTERS: --year 2011 --unit NAME --nature 单位性质 --level 单位级别 --category 项目类别\n"_qs,
        writeStudyReport, true);
}

} // namespace admin
