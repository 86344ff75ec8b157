// The checks of the stored data over the benchmark file (N questionnaires of each of the three kinds, one
// output row each): the time of `qsd-admin check`'s work, and of the import's list over a staged
// workbook of the same rows.  Usage: bench_checks [N]   (default 50000)
#include "BenchSupport.h"
#include "Synthetic.h"

#include "checks/DataChecks.h"
#include "db/Connection.h"
#include "exchange/Exchange.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

using bench::fmt;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 50000;
    const QString key = u"bench-key"_qs;
    QTemporaryDir dir;
    const QString file = bench::createDatabase(dir.path(), u"QSD.db"_qs, key);
    db::Connection c;
    c.open(file, key);
    synthetic::fill(c, {n, n, n, 1});
    std::size_t found = 0;
    const double stored = bench::median(bench::timeRuns(3, [&] { found = checks::checkStored(c).size(); }));
    std::printf("check of the stored data, %d questionnaires of each kind: %s ms (%zu findings)\n", n,
                fmt(stored).toUtf8().constData(), found);

    const QString workbook = dir.filePath(u"book.xls"_qs);
    if (!exchange::exportWorkbook(c, workbook).error.isEmpty())
        return 1;
    exchange::emptyStaging(c);
    exchange::stageWorkbook(c, workbook);
    const double staged = bench::median(bench::timeRuns(3, [&] { found = checks::checkStaged(c).size(); }));
    std::printf("check of a staged workbook of the same rows: %s ms (%zu findings)\n", fmt(staged).toUtf8().constData(),
                found);
    return 0;
}
