// Double entry: comparing two exchange workbooks of N performance questionnaires with 10 outputs each
// and N/5 research-manager questionnaires, the second typing differing in a few fields of every tenth
// questionnaire and output.  Usage: bench_compare [N ...]   (default 1000 6000)
#include "BenchSupport.h"
#include "Synthetic.h"

#include "db/Connection.h"
#include "doubleentry/Comparison.h"
#include "doubleentry/Report.h"
#include "exchange/Exchange.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

using bench::fmt;

namespace {

const QString kKey = QStringLiteral("bench-key");

// Both typings of a size are filled with the same arguments and differ in the edits under
// `second`; the a- or b- prefix keeps their files apart in the shared directory.
QString workbook(const QString &dir, int n, bool second)
{
    const QString name = QStringLiteral("%1-%2").arg(second ? u"b"_qs : u"a"_qs).arg(n);
    const QString file = bench::createDatabase(dir, name + u".db"_qs, kKey);
    db::Connection c;
    c.open(file, kKey);
    synthetic::fill(c, {n / 5, 0, n, 10});
    if (second) {
        // Picks every tenth rowid: 100 of 1000 when they run from 1. Appending '.0' turns a whole
        // number such as 12 into 12.0, the same value spelled differently; a NULL stays NULL under
        // ||.
        c.exec(u"update tdc_xmfzr set q41a = q41a || '1', q2a = q2a || '.0' where rowid % 10 = 0"_qs);
        c.exec(u"update tdc_kyglz set \"Q2\" = '一般' where rowid % 10 = 0"_qs);
        c.exec(u"update tdc_ktcc set name = name || '改' where rowid % 10 = 0"_qs);
        // Takes whole rows out of the second typing, 103 of 10000 when the rowids run from 1.
        c.exec(u"delete from tdc_ktcc where rowid % 97 = 0"_qs);
    }
    const QString book = dir + u'/' + name + u".xls"_qs;
    // An empty string means success; qFatal ends the program, so a failed export is never timed.
    const QString failure = exchange::writeWorkbook(exchange::readForExport(c), book);
    if (!failure.isEmpty())
        qFatal("export failed");
    return book;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QByteArray(argv[i]).toInt());
    if (sizes.empty())
        sizes = {1000, 6000};

    QTemporaryDir dir;
    QTextStream out(stdout);
    out << "| N | outputs each | read both s | compare s | total s | report rows | target s |\n"
        << "|---|---|---|---|---|---|---|\n";
    for (const int n : sizes) {
        // Made before the timer starts, so filling and exporting stay out of the figures.
        const QString a = workbook(dir.path(), n, false), b = workbook(dir.path(), n, true);
        std::vector<double> reads, compares, totals;
        size_t rows = 0;
        qsizetype outputs = 0;
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer t;
            t.start();
            const doubleentry::Source sa = doubleentry::load(a, {});
            const doubleentry::Source sb = doubleentry::load(b, {});
            // The timer keeps running, so the comparison's share is total minus read and includes
            // building the report rows: 800 ms read and 1100 ms in total give 300 ms.
            const double read = double(t.nsecsElapsed()) / 1e6;
            const doubleentry::Comparison c = doubleentry::compare(sa, sb);
            rows = doubleentry::reportRows(c).size();
            const double total = double(t.nsecsElapsed()) / 1e6;
            outputs = qsizetype(sa.ktcc.rows.size());
            reads.push_back(read);
            compares.push_back(total - read);
            totals.push_back(total);
        }
        // Each median is taken on its own, so read and compare need not add up to total.
        out << "| " << n << " | " << outputs << " | " << fmt(bench::median(reads) / 1000, 2) << " | "
            << fmt(bench::median(compares) / 1000, 2) << " | " << fmt(bench::median(totals) / 1000, 2) << " | " << rows
            << " | 3 |\n";
        out.flush();
    }
    return 0;
}
