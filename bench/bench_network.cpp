// A workbook import and a copy onto the test server over a link with a round trip of its own: a proxy on
// loopback that holds every chunk for half the round trip each way.  Prints seconds a step.
#include "BenchSupport.h"
#include "LinkProxy.h"
#include "Synthetic.h"
#include "TestServer.h"

#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Settings.h"
#include "db/Users.h"
#include "exchange/Exchange.h"
#include "maintenance/DatabaseCopy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

const QString kKey = u"bench-key"_qs;

// Wall time of one call, waits on the server included. An exception from f passes straight
// through, so no figure comes back for a step that failed.
double seconds(const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // These defaults stand in for absent arguments alone; text that is no number turns into 0.
    const double roundTripMs = args.value(1, u"2"_qs).toDouble();
    const int projects = args.value(2, u"3000"_qs).toInt();
    QTemporaryDir dir;
    const QString workbook = dir.filePath(u"w.xls"_qs);
    const QString file = bench::createDatabase(dir.path(), u"source.db"_qs, kKey);
    {
        db::Connection c;
        c.open(file, kKey);
        // As many research-manager questionnaires as performance ones, the latter with two outputs
        // each: 3000 makes 6000 questionnaires, the figure printed as 2 * projects.
        synthetic::fill(c, {projects, 0, projects, 2}, u"导入"_qs);
        exchange::exportWorkbook(c, workbook);
    }
    testsupport::TestServer &server = testsupport::TestServer::instance();
    // The path is that of PostgreSQL's Unix socket, named after its port. The factor 500 halves
    // the round trip and turns it into microseconds: 2 ms gives 1000 µs each way.
    testsupport::LinkProxy proxy(server.socketDirectory() + u"/.s.PGSQL."_qs + QString::number(server.port()),
                                 std::chrono::microseconds(qint64(roundTripMs * 500)));
    std::printf("| round trip ms | questionnaires | import s | copy s |\n|---|---|---|---|\n");
    // The first pass goes straight to the server as the baseline, the second through the proxy;
    // both start on new databases, so neither finds the other's rows.
    for (const double rtt : {0.0, roundTripMs}) {
        const QString database = server.createDatabase();
        {
            db::Connection owner;
            owner.openServer(server.connectionString(database), {});
            db::schema::create(owner);
            db::users::add(owner, u"录入员"_qs, u"bench-pw"_qs, u"11111"_qs, db::users::HashCost::Minimal);
        }
        // Neither string names a user, since logIn supplies it below: the direct one is cut off
        // before " user=".
        const QString over = rtt > 0 ? u"host=127.0.0.1 port=%1 dbname=%2"_qs.arg(proxy.port()).arg(database)
                                     : server.connectionString(database, u"录入员"_qs).section(u" user="_qs, 0, 0);
        db::Connection station;
        db::Settings settings;
        settings.server = over;
        station.prepareServer(settings);
        station.logIn(u"录入员"_qs, u"bench-pw"_qs);
        // The merge takes the duplicates found in what was just staged, so these steps keep their
        // order and are timed as one figure.
        const double import = seconds([&] {
            exchange::emptyStaging(station);
            exchange::stageWorkbook(station, workbook);
            exchange::merge(station, exchange::findDuplicates(station));
        });
        // The copy into a second, empty database, as its owner.
        const QString target = server.createDatabase();
        {
            db::Connection owner;
            owner.openServer(server.connectionString(target), {});
            db::schema::create(owner);
        }
        // Here no logIn follows, so the string through the proxy has to name the user itself.
        const QString ownerOver =
            rtt > 0 ? u"host=127.0.0.1 port=%1 dbname=%2 user=%3"_qs.arg(proxy.port()).arg(target, server.superuser())
                    : server.connectionString(target);
        db::Connection from, to;
        from.open(file, kKey);
        to.openServer(ownerOver, {});
        const double copy = seconds([&] { maintenance::copyDatabase(from, to, false); });
        // Counted in the import's database, not in the copy's. A mismatch is reported on stderr,
        // and the row is printed all the same.
        const qint64 stored = station.query(u"select count(*) from tdc_kyglz"_qs).value(0, 0).toLongLong()
                              + station.query(u"select count(*) from tdc_xmfzr"_qs).value(0, 0).toLongLong();
        if (stored != 2 * projects)
            std::fprintf(stderr, "only %lld questionnaires stored\n", stored);
        std::printf("| %.1f | %d | %.2f | %.2f |\n", rtt, 2 * projects, import, copy);
        std::fflush(stdout);
    }
    return 0;
}
