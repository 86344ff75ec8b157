// Analysis exports beside the exchange workbook: N performance questionnaires with 10 output rows each
// and N/5 research-manager questionnaires, answered as the forms answer (items of the lists, numbers,
// dates, Chinese texts; one value in a hundred from another copy), written as .sav, .dta and CSV.  Each
// export runs in a child process, so that its peak resident memory is its own.
// Usage: bench_analysis [N ...]   (default 50000)
#include "BenchSupport.h"

#include "analysis/AnalysisExport.h"
#include "catalogue/Catalogue.h"
#include "db/Connection.h"
#include "db/Sql.h"
#include "db/Transaction.h"
#include "exchange/Exchange.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

using bench::fmt;

namespace {

// Parent and child are the same program, so the child can open the parent's database without the
// key being passed as an argument.
const QString kKey = QStringLiteral("bench-key");

// The value depends on the question, row and column alone, with no random generator, so the same N
// gives the same answers in each run. Adding the column to the row keeps neighbouring questions of
// one questionnaire from moving in step.
QString answer(const catalogue::Question &q, int row, int column)
{
    const int pick = row + column;
    if (q.type == catalogue::AnswerType::Choice || q.type == catalogue::AnswerType::MultiChoice) {
        // One pick in a hundred yields a text in place of an encoded item: pick 7 gives 旧版答案1,
        // pick 107 gives 旧版答案2. The exports thus also meet values that were not made from the
        // question's list.
        if (pick % 100 == 7)
            return QStringLiteral("旧版答案%1").arg(pick % 3);
        if (q.type == catalogue::AnswerType::Choice)
            return catalogue::encodeChoice(q, pick % int(q.options.size()), QStringLiteral("自述%1").arg(row));
        std::vector<bool> ticked(size_t(q.options.size()));
        // Ticks one of the items 1 to 3 together with the text item; pick 5 ticks item 3. The
        // question must therefore have at least four options and a valid textOption. Where both
        // indexes coincide, a single item is ticked.
        ticked[size_t(1 + pick % 3)] = ticked[size_t(q.textOption)] = true;
        return catalogue::encodeMulti(q, ticked, QStringLiteral("其他作用%1|说明").arg(row % 50));
    }
    switch (q.type) {
    case catalogue::AnswerType::Number:
        return QString::number(pick % 40);
    case catalogue::AnswerType::Date:
        // Days stop at 28, so the date exists in whichever month it falls: row 45 gives
        // 1955-10-18.
        return QStringLiteral("19%1-%2-%3")
            .arg(50 + row % 40)
            .arg(1 + row % 12, 2, 10, QLatin1Char('0'))
            .arg(1 + row % 28, 2, 10, QLatin1Char('0'));
    case catalogue::AnswerType::DateTime:
        // Minutes and seconds count up with the row: row 3725 gives 2011-06-02 10:02:05.
        return QStringLiteral("2011-%1-%2 10:%3:%4")
            .arg(1 + row % 12, 2, 10, QLatin1Char('0'))
            .arg(1 + row % 28, 2, 10, QLatin1Char('0'))
            .arg(row / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(row % 60, 2, 10, QLatin1Char('0'));
    default:
        break;
    }
    // Texts are told apart by column name, and a column without a rule of its own gets the
    // suggestion at the end. The remainders make names repeat, 997 hospitals and 313 persons,
    // while project names and numbers stay distinct per row.
    if (q.column.startsWith(u"单位名称"))
        return QStringLiteral("第%1人民医院").arg(row % 997);
    if (q.column == u"项目名称")
        return QStringLiteral("临床研究课题%1").arg(row);
    if (q.column == u"项目编号")
        return QStringLiteral("CY%1").arg(row, 6, 10, QLatin1Char('0'));
    if (q.column == u"姓名")
        return QStringLiteral("张%1").arg(row % 313);
    return QStringLiteral("建议加强基层医疗机构的科研培训，第%1条").arg(row % 41);
}

void fillForm(db::Connection &c, catalogue::Kind kind, int rows)
{
    const catalogue::Form &form = catalogue::form(kind);
    QStringList columns;
    for (const catalogue::Question &q : form.questions)
        columns << q.column;
    db::Statement insert = c.prepare(db::sql::insertStatement(form.table, columns));
    for (int r = 0; r < rows; ++r) {
        // The index i selects the question, its bound parameter and the column offset in answer,
        // so the order of form.questions influences the data.
        for (int i = 0; i < int(form.questions.size()); ++i)
            insert.bindText(i + 1, answer(form.questions[size_t(i)], r, i));
        insert.execute();
        insert.reset();
    }
}

// Writes perProject outputs for each project, under the project name that answer gives for the
// same row, so questionnaire and outputs belong together.
void fillOutputs(db::Connection &c, int projects, int perProject)
{
    const QStringList columns{u"xmmc"_qs,  u"txsj"_qs,   u"name"_qs,   u"name1"_qs,  u"xh"_qs, u"l_date"_qs,
                              u"l_num"_qs, u"l_num1"_qs, u"l_num2"_qs, u"l_sfzr"_qs, u"dm"_qs};
    db::Statement insert = c.prepare(db::sql::insertStatement(u"tdc_ktcc"_qs, columns));
    for (int p = 0; p < projects; ++p) {
        for (int i = 0; i < perProject; ++i) {
            // Walks through the categories in order, starting again for each project; with 10
            // outputs per project only the first ten are used.
            const catalogue::OutputCategory &category = catalogue::outputCategories()[size_t(i % 13)];
            // Must keep the order of columns, since the values are bound by position. The empty
            // strings are places for the category's own fields, filled in below.
            db::Params values{QStringLiteral("临床研究课题%1").arg(p),
                              QStringLiteral("2011-07-15"),
                              QString(),
                              QString(),
                              i + 1,
                              QString(),
                              QString(),
                              QString(),
                              QString(),
                              QString(),
                              category.code};
            for (const catalogue::Question &q : category.columns) {
                QString v = answer(q, p, i);
                if (q.type == catalogue::AnswerType::Text)
                    v = QStringLiteral("冠心病介入治疗的临床观察%1-%2").arg(p).arg(i);
                // A category may only name columns from the list above: for another name indexOf
                // returns -1, which is no valid position.
                values[columns.indexOf(q.column)] = v;
            }
            insert.bindAll(values);
            insert.execute();
            insert.reset();
        }
    }
}

void fill(db::Connection &c, int n)
{
    db::Transaction tx(c);
    fillForm(c, catalogue::Kind::ResearchManager, n / 5);
    fillForm(c, catalogue::Kind::Performance, n);
    fillOutputs(c, n, 10);
    tx.commit();
}

// Child: one export; writes its milliseconds, the bytes written and the values kept aside to `result`.
int child(const QStringList &a)
{
    // a[0] is the program's path. The other four follow the order in which main builds them, with
    // result last because measure appends it.
    const QString &mode = a[1], &file = a[2], &target = a[3], &result = a[4];
    db::Connection c;
    c.open(file, kKey);
    c.query(u"select count(*) from tdc_user"_qs); // the key is derived once, before the clock starts
    QElapsedTimer t;
    t.start();
    qint64 bytes = 0;
    if (mode == u"--xls") {
        const exchange::ExportData data = exchange::readForExport(c);
        const QString error = exchange::writeWorkbook(data, target);
        // A refusal still exits with 0, so that measure reads the reason from the result file and
        // does not take it for a crash.
        if (!error.isEmpty()) { // the workbook has its limits: say which
            QFile out(result);
            if (!out.open(QIODevice::WriteOnly))
                return 1;
            out.write("refused " + error.toUtf8() + '\n');
            return 0;
        }
        bytes = QFileInfo(target).size();
    } else {
        // The mode without its dashes is the format's name, "--sav" giving "sav". The result is
        // dereferenced at once, so the name has to be one that formatNamed knows.
        const analysis::Summary s = analysis::exportAll(c, target, *analysis::formatNamed(mode.mid(2)));
        for (const analysis::FileWritten &f : s.files)
            bytes += QFileInfo(f.path).size();
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    QFile out(result);
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(QByteArray::number(ms, 'f', 2) + ' ' + QByteArray::number(bytes) + '\n');
    return 0;
}

// When refused is not empty, ms and bytes are 0 and mean nothing; rssKb is still the child's peak.
struct Run {
    double ms = 0;
    qint64 bytes = 0;
    long rssKb = 0;
    QString refused;
};

Run measure(const QStringList &arguments, const QString &result)
{
    const bench::Child c = bench::runSelf(arguments + QStringList{result});
    QFile in(result);
    // The exit code is tested first because the result file is shared between runs, and one left
    // by an earlier child could still be opened. A failure ends the whole benchmark.
    if (c.exitCode != 0 || !in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "child %s failed\n", qPrintable(arguments.join(u' ')));
        std::exit(1);
    }
    const QByteArray text = in.readAll().trimmed();
    if (text.startsWith("refused "))
        return {0, 0, c.maxRssKb, QString::fromUtf8(text.mid(8))};
    const QList<QByteArray> f = text.split(' ');
    return {f.value(0).toDouble(), f.value(1).toLongLong(), c.maxRssKb, {}};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // A child started by measure has five arguments including the program path. Four sizes on the
    // command line also make five, so the leading dashes decide.
    if (args.size() == 5 && args[1].startsWith(u"--"))
        return child(args);

    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QByteArray(argv[i]).toInt());
    if (sizes.empty())
        sizes = {50000};

    QTemporaryDir dir;
    const QString result = dir.filePath(u"result"_qs);
    QTextStream out(stdout);
    out << "| N | rows | export | median s | rows/s | MB written | peak MB |\n|---|---|---|---|---|---|---|\n";
    for (const int n : sizes) {
        const QString source = bench::createDatabase(dir.path(), QStringLiteral("source-%1.db").arg(n), kKey);
        {
            // The inner block closes this connection before the first child opens the file.
            db::Connection c;
            c.open(source, kKey);
            fill(c, n);
        }
        // Research managers, performance questionnaires and outputs: 10000 + 50000 + 500000 =
        // 560000 for N = 50000.
        const qint64 rows = qint64(n / 5) + n + qint64(n) * 10;
        const QString folder = dir.filePath(QStringLiteral("out-%1").arg(n));
        QDir().mkpath(folder);
        const struct {
            const char *name;
            QString mode;
            QString target;
        } kinds[] = {
            {".sav", u"--sav"_qs, folder},
            {".dta", u"--dta"_qs, folder},
            {"CSV + codebooks", u"--csv"_qs, folder},
            {"exchange workbook .xls", u"--xls"_qs, dir.filePath(QStringLiteral("exchange-%1.xls").arg(n))},
        };
        for (const auto &k : kinds) {
            std::vector<Run> runs;
            for (int i = 0; i < 3; ++i)
                runs.push_back(measure({k.mode, source, k.target}, result));
            // The three runs export the same file, so the first one's refusal stands for them all,
            // and the table shows the reason instead of figures.
            if (!runs.front().refused.isEmpty()) {
                out << "| " << n << " | " << rows << " | " << k.name << " | refused: " << runs.front().refused
                    << " | | | |\n";
                continue;
            }
            std::vector<double> ms, rss;
            for (const Run &r : runs) {
                ms.push_back(r.ms);
                rss.push_back(double(r.rssKb));
            }
            // Milliseconds become seconds, bytes and kB become MB: 560000 rows in a median of 2000
            // ms print as 2.00 s and 280000 rows/s.
            out << "| " << n << " | " << rows << " | " << k.name << " | " << fmt(bench::median(ms) / 1000, 2) << " | "
                << fmt(double(rows) / (bench::median(ms) / 1000), 0) << " | "
                << fmt(double(runs.front().bytes) / 1048576.0) << " | " << fmt(bench::median(rss) / 1024) << " |\n";
            out.flush();
        }
        // Only the database goes at once, to limit disk use; the exports stay until dir is
        // destroyed.
        QFile::remove(source);
    }
    return 0;
}
