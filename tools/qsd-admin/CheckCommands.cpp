// check and queries: the stored answers that fail their questions' rules, and the queries on answers.
#include "Command.h"
#include "StatisticsCommands.h"
#include "checks/DataChecks.h"
#include "dataqueries/DataQueries.h"
#include "db/Connection.h"
#include "db/Settings.h"
#include "maintenance/Upgrade.h"

#include <QSaveFile>

namespace admin {

namespace {

int checkStoredAnswers(QStringList args, const db::Settings &settings)
{
    stats::Filter filter;
    QString problem;
    // The argument steps share args: each works on what the one before left, and the list must be
    // empty at the end.
    if (!takeFilter(args, filter, problem))
        return fail(problem);
    QString csv;
    // With "--csv out.csv --raise-queries", at is 0, out.csv is taken and both entries are
    // removed, leaving the flag for the next step. Only the first --csv is taken; a second one
    // stays in args and leads to the usage message.
    if (const qsizetype at = args.indexOf(u"--csv"_qs); at >= 0) {
        if (at + 1 >= args.size())
            return fail(u"--csv 后缺少文件名"_qs);
        csv = args[at + 1];
        args.remove(at, 2);
    }
    // removeAll returns how many it removed, so the flag may stand anywhere and repeating it
    // changes nothing.
    const bool raise = args.removeAll(u"--raise-queries"_qs) > 0;
    if (!args.isEmpty())
        return fail(u"用法：qsd-admin check [筛选条件] [--csv 文件] [--raise-queries]"_qs);

    db::Connection connection;
    // Set before openFrom so that the check is in place when the database is opened.
    connection.setOpenCheck(maintenance::openCheck(settings));
    connection.openFrom(settings);
    const std::vector<checks::Finding> findings = checks::checkStored(connection, filter);
    if (!csv.isEmpty()) {
        QSaveFile out(csv);
        const QByteArray bytes = checks::toCsv(findings);
        // The tests run left to right and stop at the first failure. Without commit() QSaveFile
        // drops what was written, so an existing file keeps its old content, and the command ends
        // before printing the list or raising queries.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            return fail(u"无法写入文件：%1"_qs.arg(csv));
    }
    print(stdout, checks::headers().join(u'\t'));
    for (const checks::Finding &f : findings) {
        QStringList line = checks::toLine(f);
        // Works on the line made for the screen, after the CSV bytes were built from the findings,
        // so the file is not affected by these replacements.
        for (QString &field : line)
            field.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
        print(stdout, line.join(u'\t'));
    }
    print(stdout, findings.empty()
                      ? u"未发现不符合问卷规则的答案（%1）"_qs.arg(filter.describe())
                      : u"共 %1 处答案不符合问卷规则（%2）"_qs.arg(findings.size()).arg(filter.describe()));
    if (raise) {
        // The tool holds the database's key (on a server: its role's rights, which the server checks).
        const int n = dataqueries::raiseFromFindings(connection, findings, u"11111"_qs);
        // The second number is the findings for which no query was raised: 12 findings and 9 new
        // queries give 3. The size is made signed before the subtraction.
        print(stdout,
              u"已提出 %1 条质疑（已有未关闭质疑的 %2 处未再提出）"_qs.arg(n).arg(qsizetype(findings.size()) - n));
    }
    return 0;
}

int listQueries(QStringList args, const db::Settings &settings)
{
    dataqueries::Filter filter;
    QString file;
    // Arguments are read in pairs of option and value, so an option at the end without a value is
    // refused. When an option is repeated, the last value wins.
    for (qsizetype i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return fail(u"%1 后缺少值"_qs.arg(args[i]));
        // The order matters: a known status is taken here, so the next branch sees --status only
        // with an unknown value and can name the allowed ones.
        if (args[i] == u"--status" && dataqueries::statuses().contains(args[i + 1]))
            filter.status = args[i + 1];
        else if (args[i] == u"--status")
            return fail(u"--status 应是 %1 之一：%2"_qs.arg(dataqueries::statuses().join(u'、'), args[i + 1]));
        else if (args[i] == u"--csv")
            file = args[i + 1];
        else
            return fail(u"用法：qsd-admin queries [--status 待回复|已回复|已关闭] [--csv 文件]"_qs);
    }
    db::Connection connection;
    connection.setOpenCheck(maintenance::openCheck(settings));
    connection.openFrom(settings);
    const std::vector<dataqueries::Query> queries = dataqueries::list(connection, filter);
    if (!file.isEmpty()) {
        // A core::Error from saving becomes the tool's own message and status 1, before any of the
        // list is printed; other exceptions pass through.
        try {
            dataqueries::save(queries, file);
        } catch (const core::Error &e) {
            return fail(QString::fromUtf8(e.what()));
        }
    }
    print(stdout, dataqueries::headers().join(u'\t'));
    for (const dataqueries::Query &q : queries) {
        QStringList line = dataqueries::toLine(q);
        for (QString &field : line)
            field.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
        print(stdout, line.join(u'\t'));
    }
    print(stdout, u"共 %1 条质疑"_qs.arg(queries.size()));
    return 0;
}

} // namespace

// FunctionCommand asks for nothing to be opened and keeps the arguments until run(), which is why
// checkStoredAnswers parses them and opens the connection itself. In the help text only the first
// literal has the u prefix; the adjacent plain ones join it as UTF-16.
std::unique_ptr<Command> checkCommand()
{
    return std::make_unique<FunctionCommand>(
        u"check"_qs,
        u"  check [FILTERS] [--csv FILE] [--raise-queries]\n"
        "                                list every stored answer that fails its question's rules (not among\n"
        "                                the items, not a number or a real date, out of range, required);\n"
        "                                --raise-queries: a query (质疑) on each, unless one is open on it\n"_qs,
        checkStoredAnswers);
}

std::unique_ptr<Command> queriesCommand()
{
    return std::make_unique<FunctionCommand>(u"queries"_qs,
                                             u"  queries [--status 待回复|已回复|已关闭] [--csv FILE|FILE.xls]\n"
                                             "                                list the queries on answers\n"_qs,
                                             listQueries);
}

} // namespace admin
