// The checks of the stored data over the benchmark file (N questionnaires of each of the three kinds, one
// output row each): the time of `qsd-admin check`'s work, and of the import's list over a staged
// workbook of the same rows.  Twice: questionnaires as the forms write them (nothing to list), and the
// synthetic load's made-up texts (nearly every answer listed, the worst case).
// Usage: bench_checks [N]   (default 50000)
#include "BenchSupport.h"
#include "Fixture.h"
#include "Synthetic.h"

#include "catalogue/Catalogue.h"
#include "checks/DataChecks.h"
#include "db/Connection.h"
#include "db/Sql.h"
#include "db/Transaction.h"
#include "exchange/Exchange.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

using bench::fmt;

namespace {

void fillAsTheFormsWrite(db::Connection &c, int n)
{
    db::Transaction tx(c);
    for (const catalogue::Kind kind :
         {catalogue::Kind::ResearchManager, catalogue::Kind::NonStakeholder, catalogue::Kind::Performance}) {
        const catalogue::Form &form = catalogue::form(kind);
        QStringList columns;
        db::Params values;
        for (const catalogue::Question &q : form.questions) {
            columns << q.column;
            values << checksfixture::validValue(q, u"第一医院"_qs);
        }
        const int name = int(columns.indexOf(u"项目名称"_qs));
        db::Statement insert = c.prepare(db::sql::insertStatement(form.table, columns));
        for (int i = 0; i < n; ++i) {
            if (name >= 0)
                values[name] = u"课题"_qs + QString::number(i);
            insert.bindAll(values);
            insert.execute();
            insert.reset();
        }
    }
    db::Statement output =
        c.prepare(u"insert into tdc_ktcc (xmmc, txsj, name, name1, xh, l_date, l_num, l_num1, l_num2, l_sfzr, dm) "
                  "values ($1, '2010-03-02', '论文', '杂志', 1, '2010', '5', '5', '1', '0', '1')"_qs);
    for (int i = 0; i < n; ++i) {
        output.bindAll({u"课题"_qs + QString::number(i)});
        output.execute();
        output.reset();
    }
    tx.commit();
}

void measure(db::Connection &c, const QString &dir, int n, const char *what)
{
    std::size_t found = 0;
    const double stored = bench::median(bench::timeRuns(3, [&] { found = checks::checkStored(c).size(); }));
    std::printf("%s, %d questionnaires of each kind: check of the stored data %s ms (%zu listed)", what, n,
                fmt(stored).toUtf8().constData(), found);
    const QString workbook = dir + u"/book.xls"_qs;
    if (!exchange::exportWorkbook(c, workbook).error.isEmpty())
        return;
    exchange::emptyStaging(c);
    exchange::stageWorkbook(c, workbook);
    const double staged = bench::median(bench::timeRuns(3, [&] { found = checks::checkStaged(c).size(); }));
    std::printf(", of the staged workbook %s ms (%zu listed)\n", fmt(staged).toUtf8().constData(), found);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 50000;
    const QString key = u"bench-key"_qs;
    QTemporaryDir dir;
    db::Connection c;
    c.open(bench::createDatabase(dir.path(), u"QSD.db"_qs, key), key);
    fillAsTheFormsWrite(c, n);
    measure(c, dir.path(), n, "as the forms write them");
    c.close();
    QTemporaryDir other;
    c.open(bench::createDatabase(other.path(), u"QSD.db"_qs, key), key);
    synthetic::fill(c, {n, n, n, 1});
    measure(c, other.path(), n, "made-up texts");
    return 0;
}
