/*
 * Compares two typings, each an exchange workbook or a database file, and reports where they
 * differ. compareTypings settles the arguments and both keys before it loads anything, then passes
 * the two loaded sources to one comparison, from which the summary lines and the report rows are
 * both drawn. The rows go to standard output as tab-separated text or, with --output, into a file.
 * The exit status carries the verdict for scripts, so a load or report error has to end in 2 and
 * not in the 1 that means a difference.
 */
#include "Command.h"
#include "SecretInput.h"

#include "db/Settings.h"
#include "doubleentry/Comparison.h"
#include "doubleentry/Report.h"

#include <QProcessEnvironment>

#include <cstdio>
#include <string>

namespace admin {

namespace {

int compareUsage()
{
    print(stderr, u"usage: qsd-admin compare A B [--key-a] [--key-b] [--output FILE.csv|FILE.xls]\n"
                  "  A and B are exchange workbooks or database files.  A database file's key is the database\n"
                  "  password of the settings, or QSD_KEY_A / QSD_KEY_B from the environment; --key-a and\n"
                  "  --key-b read it from standard input instead (one line each, A first, no echo on a terminal).\n"
                  "  Exit status: 0 when the two agree, 1 when anything differs, 2 on an error."_qs);
    return 2;
}

// compare A B [--key-a] [--key-b] [--output FILE.csv|FILE.xls]
int compareTypings(QStringList args, const db::Settings &settings)
{
    QString output;
    bool keyAFromInput = false, keyBFromInput = false;
    QStringList files;
    // An --output with nothing after it fails the size test, falls through to the "--" branch and
    // ends in the usage text. Whatever follows --output is taken as its value, and the extra ++i
    // keeps that value from being counted as a third file.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == u"--key-a")
            keyAFromInput = true;
        else if (a == u"--key-b")
            keyBFromInput = true;
        else if (a == u"--output" && i + 1 < args.size())
            output = args[++i];
        else if (a.startsWith(u"--"))
            return compareUsage(); // a key given as a value would show in the process list: not taken
        else
            files << a;
    }
    if (files.size() != 2)
        return compareUsage();

    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The settings' password stands in only when the variable is absent; one that is present but
    // empty gives an empty key.
    QString keyA = env.value(u"QSD_KEY_A"_qs, settings.password);
    QString keyB = env.value(u"QSD_KEY_B"_qs, settings.password);
    // A is read before B, so with both options the first input line is A's key and the second B's;
    // with --key-b alone the first line is B's.
    if (keyAFromInput && !readSecretLine("A 的数据库密码: ", keyA)) {
        print(stderr, u"qsd-admin: 未读到 A 的数据库密码"_qs);
        return 2;
    }
    if (keyBFromInput && !readSecretLine("B 的数据库密码: ", keyB)) {
        print(stderr, u"qsd-admin: 未读到 B 的数据库密码"_qs);
        return 2;
    }

    try {
        const doubleentry::Source a = doubleentry::load(files[0], keyA);
        const doubleentry::Source b = doubleentry::load(files[1], keyB);
        const doubleentry::Comparison comparison = doubleentry::compare(a, b);
        print(stdout, u"A: "_qs + files[0]);
        print(stdout, u"B: "_qs + files[1]);
        for (const QString &line : doubleentry::summaryLines(comparison))
            print(stdout, line);
        const std::vector<QStringList> rows = doubleentry::reportRows(comparison);
        if (output.isEmpty()) {
            QStringList header = doubleentry::reportHeader();
            print(stdout, header.join(u'\t'));
            for (const QStringList &row : rows) {
                QStringList cells;
                // The cell is copied because replace() edits in place. A tab or line break inside
                // an answer would shift the columns or split the row, so "a", tab, "b" is printed
                // as "a b".
                for (QString c : row)
                    cells << c.replace(u'\t', u' ').replace(u'\n', u' ');
                print(stdout, cells.join(u'\t'));
            }
        } else {
            // Only sources that are databases are listed, each with the key that opened it; two
            // workbooks leave the list empty.
            std::vector<doubleentry::ComparedDatabase> databases;
            if (a.database)
                databases.push_back({files[0], keyA});
            if (b.database)
                databases.push_back({files[1], keyB});
            doubleentry::saveRecordedReport(comparison, output, databases);
            print(stdout, u"差异 %1 条，已写入 %2"_qs.arg(rows.size()).arg(output));
        }
        return comparison.anyDifference() ? 1 : 0;
    } catch (const doubleentry::SourceError &e) {
        print(stderr, u"qsd-admin: "_qs + e.message());
    } catch (const doubleentry::ReportError &e) {
        print(stderr, u"qsd-admin: "_qs + e.message());
    }
    // Reached only from the two handlers above, so a failed load or save gives 2 even if part of
    // the summary is already printed.
    return 2;
}

} // namespace

std::unique_ptr<Command> compareCommand()
{
    return std::make_unique<FunctionCommand>(
        u"compare"_qs,
        u"  compare A B [--output FILE]   list the differences of two typings (workbooks or database files)\n"_qs,
        compareTypings);
}

} // namespace admin
