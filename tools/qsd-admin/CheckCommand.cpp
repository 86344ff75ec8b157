/*
 * Lists stored answers that break their questions' rules as tab-separated lines and, on request,
 * as a CSV file. checkCommand takes the filter and --csv out of its arguments and refuses whatever
 * is left, so a bad call ends before a connection is opened. The findings are computed once and
 * feed the CSV file, the list and the closing count. Refused arguments and a failed CSV write end
 * through fail with status 1, while finding bad answers still ends with 0.
 */
#include "CheckCommand.h"

#include "StatisticsCommands.h"
#include "checks/DataChecks.h"
#include "db/Connection.h"
#include "db/Settings.h"
#include "maintenance/Upgrade.h"

#include <QSaveFile>

#include <cstdio>

namespace admin {

namespace {

void print(FILE *to, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fputc('\n', to);
}

int fail(const QString &text)
{
    print(stderr, u"qsd-admin: "_qs + text);
    return 1;
}

} // namespace

QString checkUsage()
{
    return u"  check [FILTERS] [--csv FILE]  list every stored answer that fails its question's rules (not among\n"
           "                                the items, not a number or a real date, out of range, required)\n"_qs;
}

int checkCommand(QStringList args, const db::Settings &settings)
{
    stats::Filter filter;
    QString problem;
    if (!takeFilter(args, filter, problem))
        return fail(problem);
    QString csv;
    if (const qsizetype at = args.indexOf(u"--csv"_qs); at >= 0) {
        if (at + 1 >= args.size())
            return fail(u"--csv 后缺少文件名"_qs);
        csv = args[at + 1];
        args.remove(at, 2);
    }
    if (!args.isEmpty())
        return fail(u"用法：qsd-admin check [筛选条件] [--csv 文件]"_qs);

    db::Connection connection;
    connection.setOpenCheck(maintenance::openCheck(settings));
    connection.openFrom(settings);
    const std::vector<checks::Finding> findings = checks::checkStored(connection, filter);
    if (!csv.isEmpty()) {
        QSaveFile out(csv);
        const QByteArray bytes = checks::toCsv(findings);
        // QSaveFile puts the data in place of the target only on commit(), so a failed open or a
        // short write leaves an existing file as it was.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            return fail(u"无法写入文件：%1"_qs.arg(csv));
    }
    print(stdout, checks::headers().join(u'\t'));
    for (const checks::Finding &f : findings) {
        QStringList line = checks::toLine(f);
        // Tabs and line breaks inside a field become spaces to keep one finding per line and the
        // columns aligned with the headers.
        for (QString &field : line)
            field.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
        print(stdout, line.join(u'\t'));
    }
    print(stdout, findings.empty()
                      ? u"未发现不符合问卷规则的答案（%1）"_qs.arg(filter.describe())
                      : u"共 %1 处答案不符合问卷规则（%2）"_qs.arg(findings.size()).arg(filter.describe()));
    return 0;
}

} // namespace admin
