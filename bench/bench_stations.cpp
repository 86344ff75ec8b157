// Several stations at once on one database: each saves, replaces and deletes performance questionnaires
// with their outputs through the store the window uses, while one of them also imports a workbook.
// Then every station's idea of what it stored is checked against the database, and the saves' times
// reported.  On a test PostgreSQL server (20 stations) and on the local file (2 copies).
//
//   bench_stations [STATIONS_ON_SERVER [COPIES_ON_FILE [QUESTIONNAIRES]]]
#include "BenchSupport.h"
#include "Synthetic.h"
#include "TestServer.h"

#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Transaction.h"
#include "exchange/Exchange.h"
#include "stores/OutputWorkingCopy.h"
#include "stores/PerformanceStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>

namespace {

const QString kStation = u"bench_station"_qs;
const QString kPassword = u"bench-pw"_qs;
const QString kKey = u"bench-key"_qs;

// A server's connection string is made of key=value pairs, so an equals sign tells it from a
// file's path; the path of a database file must therefore hold none.
void open(db::Connection &c, const QString &place)
{
    if (place.contains(u'='))
        c.openServer(place, kPassword);
    else
        c.open(place, kKey);
}

// Gives every column of the table a value. Apart from the project's name and the day, the text is
// the version's, so a first save writes v1 and its replacement v2.
stores::Fields fields(const QString &project, int version)
{
    stores::Fields f;
    for (const QString &c : db::schema::columns(u"tdc_xmfzr"))
        f.append({c, c == u"项目名称"   ? project
                     : c == u"填写日期" ? u"2011-07-01"_qs
                                        : u"v"_qs + QString::number(version)});
    return f;
}

// One station: for each questionnaire a save with 3 outputs, every second one replaced with 4, every
// fifth deleted.  Prints each save's milliseconds, then what it believes is stored: project, outputs.
int station(const QString &place, int id, int count)
{
    db::Connection c;
    open(c, place);
    stores::PerformanceStore store(c);
    stores::OutputWorkingCopy outputs(c);
    QTextStream out(stdout);
    std::map<QString, int> stored;
    // Saves one questionnaire and returns its new key, or an empty string once the attempts are
    // used up. An empty `replaced` means a new questionnaire, otherwise it is the key of the one
    // to replace.
    const auto save = [&](const QString &project, const QString &replaced, int version, int rows) {
        QElapsedTimer t;
        t.start();
        // Up to six attempts. The clock was started before the loop, so the time reported for a
        // save includes its failed attempts, as a user would wait for them.
        for (int attempt = 0;; ++attempt) {
            try {
                // Read anew at each attempt, so that the trips of a failed one are not counted.
                // With 100 before, 112 after the filling and 117 after the save, the save itself
                // took 117 - 100 - 12 = 5.
                const quint64 tripsBefore = c.serverRoundTrips();
                if (!replaced.isEmpty())
                    store.reopen(replaced);
                // Without this a retry would add its rows to those left by the failed attempt, and
                // a replacement to the ones already in the working copy.
                outputs.clear();
                for (int r = 1; r <= rows; ++r)
                    outputs.insert(u"1"_qs, QString::number(r), {{u"name"_qs, project + u'-' + QString::number(r)}});
                const quint64 tripsFilling = c.serverRoundTrips() - tripsBefore;
                stores::PerformanceSave s;
                s.replacedKey = replaced;
                s.rewritesOutputs = !replaced.isEmpty();
                s.projectName = project;
                s.entryDay = u"2011-07-01"_qs;
                s.fields = fields(project, version);
                s.workingCopyOpening = c.opening();
                const QString key = store.save(s);
                // Round trips of the save alone (the working copy's filling aside), and those under the lock.
                out << "save " << t.nsecsElapsed() / 1e6 << '\n';
                if (c.serverRoundTrips() > 0) // a server's station: the file makes none
                    out << "trips " << (replaced.isEmpty() ? "new " : "replaced ")
                        << (c.serverRoundTrips() - tripsBefore - tripsFilling) << ' ' << c.serverRoundTripsUnderLock()
                        << '\n';
                return key;
            } catch (const db::Error &e) {
                // The station then returns 1 without printing "end", so this is its last line,
                // which load() quotes as the problem.
                if (attempt >= 5) {
                    out << "failed " << e.message() << '\n';
                    return QString();
                }
            }
        }
    };
    // With 500 questionnaires a station makes 750 saves (500 new, 250 replacing), deletes 100 and
    // reports 400 as stored. Number 0 goes through all three: saved, replaced, deleted.
    for (int i = 0; i < count; ++i) {
        // The station's number keeps the names of different stations apart, and the leading 站 lets
        // load() tell these rows from the imported ones. The names must hold no space, because
        // load() splits the lines at spaces.
        const QString project = u"站%1-项目%2"_qs.arg(id).arg(i);
        QString key = save(project, {}, 1, 3);
        if (key.isEmpty())
            return 1;
        stored[project] = 3;
        if (i % 2 == 0) {
            // The key is taken over from the replacing save, so that the removal below names the
            // latest one.
            key = save(project, key, 2, 4);
            if (key.isEmpty())
                return 1;
            stored[project] = 4;
        }
        if (i % 5 == 0) {
            store.remove(key);
            stored.erase(project);
        }
    }
    for (const auto &[project, rows] : stored)
        out << "stored " << project << ' ' << rows << '\n';
    // Marks the output as complete; load() counts a station without it as failed.
    out << "end\n";
    return 0;
}

// Imports the workbook while the stations write. Each of the five attempts starts again from empty
// staging and looks for duplicates afresh, since a list that changed before the merge cannot be
// used again. load() looks at the exit code alone.
int importer(const QString &place, const QString &workbook)
{
    db::Connection c;
    open(c, place);
    for (int attempt = 0; attempt < 5; ++attempt) {
        try {
            exchange::emptyStaging(c);
            exchange::stageWorkbook(c, workbook);
            const exchange::MergeCounts n = exchange::merge(c, exchange::findDuplicates(c));
            std::printf("imported %d %d\n", n.xmfzrAdded, n.ktccAdded);
            return 0;
        } catch (const exchange::DuplicatesChanged &) {
        } catch (const db::Error &e) {
            std::fprintf(stderr, "import: %s\n", e.message().toUtf8().constData());
        }
    }
    return 1;
}

struct Figures {
    int stations = 0;
    qint64 saves = 0;
    double seconds = 0;
    double p50 = 0, p99 = 0;
    bool consistent = false;
    QString problem;
    // By kind of save ("new", "replaced"): the fewest and the most round trips one took, and the most
    // under the lock.
    struct Trips {
        // The fewest starts at the largest int, so that the first save's figure replaces it.
        int fewest = INT_MAX, most = 0, mostLocked = 0;
    };
    // Stays empty for the local file, whose stations print no trips.
    std::map<QString, Trips> trips;
};

// Runs the stations and the importer as processes of their own, gathers the lines the stations
// print, then compares them with the database. The first line of defence is the exit codes; the
// comparison finds saves that were lost, doubled or left with the wrong outputs.
Figures load(const QString &place, int stations, int count, const QString &workbook, int workbookProjects)
{
    Figures f;
    f.stations = stations;
    std::vector<std::unique_ptr<QProcess>> procs;
    QElapsedTimer clock;
    clock.start();
    // All are started before any is waited for, otherwise they would run one after another.
    for (int s = 0; s < stations; ++s) {
        auto p = std::make_unique<QProcess>();
        p->start(QCoreApplication::applicationFilePath(),
                 {u"--station"_qs, place, QString::number(s), QString::number(count)});
        procs.push_back(std::move(p));
    }
    QProcess import;
    import.start(QCoreApplication::applicationFilePath(), {u"--import"_qs, place, workbook});
    std::vector<double> times;
    std::map<QString, int> expected;
    for (auto &p : procs) {
        p->waitForFinished(-1);
        const QStringList lines = QString::fromUtf8(p->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // The index is -1 when a station printed nothing, for which value() gives an empty string.
        if (p->exitCode() != 0 || lines.isEmpty() || lines.last() != u"end") {
            f.problem = u"a station failed: "_qs + lines.value(lines.size() - 1);
        }
        for (const QString &l : lines) {
            if (l.startsWith(u"save "))
                times.push_back(l.mid(5).toDouble());
            else if (l.startsWith(u"trips ")) {
                // "trips new 5 3" is a new save with 5 round trips, 3 of them under the lock.
                const QStringList parts = l.split(u' ');
                Figures::Trips &t = f.trips[parts.value(1)];
                t.fewest = std::min(t.fewest, parts.value(2).toInt());
                t.most = std::max(t.most, parts.value(2).toInt());
                t.mostLocked = std::max(t.mostLocked, parts.value(3).toInt());
            } else if (l.startsWith(u"stored ")) {
                const QStringList parts = l.split(u' ');
                expected[parts[1]] = parts[2].toInt();
            }
        }
    }
    import.waitForFinished(-1);
    // Covers the start of the processes and the import as well, so the saves per second are those
    // of the whole run.
    f.seconds = clock.elapsed() / 1000.0;
    if (import.exitCode() != 0)
        f.problem = u"the import failed"_qs;
    f.saves = qint64(times.size());
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        // Indexes into the sorted times: of 15000 saves the median is number 7500 and the 99th
        // percentile number 14850, counted from 0.
        f.p50 = times[times.size() / 2];
        f.p99 = times[std::min(times.size() - 1, std::size_t(double(times.size()) * 0.99))];
    }
    // What the stations believe against what is there: each project once, with its outputs.
    db::Connection c;
    open(c, place);
    // Outputs are matched to their questionnaire by project name, and grouping by name shows a
    // project stored twice as a count above 1.
    const db::RowSet rows =
        c.query(u"select x.项目名称, count(x.\"GUID\"), (select count(*) from tdc_ktcc k where k.xmmc = x.项目名称) "
                "from tdc_xmfzr x where x.项目名称 like '站%' group by x.项目名称"_qs);
    std::map<QString, int> found;
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        if (rows.value(r, 1) != u"1")
            f.problem = u"stored twice: "_qs + rows.value(r, 0);
        found[rows.value(r, 0)] = rows.value(r, 2).toInt();
    }
    // Compares names and output counts alike, while the message gives only the numbers of
    // projects: these can be equal when outputs differ. An earlier problem is kept, being nearer
    // the cause.
    if (found != expected && f.problem.isEmpty())
        f.problem = u"stations' view and the database differ (%1 against %2 projects)"_qs.arg(expected.size())
                        .arg(found.size());
    // Whatever does not carry the stations' prefix counts as imported, so the database must be
    // empty at the start.
    const qint64 imported =
        c.query(u"select count(*) from tdc_xmfzr where 项目名称 not like '站%'"_qs).value(0, 0).toLongLong();
    if (imported != workbookProjects && f.problem.isEmpty())
        f.problem = u"the import's questionnaires: %1 of %2"_qs.arg(imported).arg(workbookProjects);
    f.consistent = f.problem.isEmpty();
    return f;
}

void report(const char *where, const Figures &f)
{
    std::printf("| %s | %d | %lld | %.1f | %.0f | %.1f | %.1f | %s |\n", where, f.stations, f.saves, f.seconds,
                f.saves / f.seconds, f.p50, f.p99, f.consistent ? "yes" : f.problem.toUtf8().constData());
    std::fflush(stdout);
}

void reportTrips(const Figures &f)
{
    for (const auto &[kind, t] : f.trips)
        std::printf("round trips of a %s save with its outputs: %d to %d, at most %d of them under the write lock "
                    "(COMMIT included)\n",
                    kind.toUtf8().constData(), t.fewest, t.most, t.mostLocked);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The processes started by load() end here, before the arguments are read as numbers and
    // before any database is created. The sizes include the program's own name.
    if (args.size() == 5 && args[1] == u"--station")
        return station(args[2], args[3].toInt(), args[4].toInt());
    if (args.size() == 4 && args[1] == u"--import")
        return importer(args[2], args[3]);
    const int serverStations = args.value(1, u"20"_qs).toInt();
    const int fileCopies = args.value(2, u"2"_qs).toInt();
    const int count = args.value(3, u"500"_qs).toInt();

    QTemporaryDir dir;
    const QString workbook = dir.filePath(u"w.xls"_qs);
    // load() expects exactly this many imported questionnaires; each has 10 outputs, so the merge
    // writes 6000 output rows beside the stations' own.
    const int workbookProjects = 600;
    {
        const QString file = bench::createDatabase(dir.path(), u"source.db"_qs, kKey);
        db::Connection c;
        c.open(file, kKey);
        synthetic::fill(c, {0, 0, workbookProjects, 10}, u"导入"_qs);
        exchange::exportWorkbook(c, workbook);
    }
    std::printf(
        "| engine | stations | saves | s | saves/s | median save ms | 99th percentile ms | as the stations believe |\n"
        "|---|---|---|---|---|---|---|---|\n");
    Figures serverFigures;
    {
        testsupport::TestServer &server = testsupport::TestServer::instance();
        // The role comes first and the tables second, as the grant below needs both.
        server.createRole(kStation, kPassword);
        const QString database = server.createDatabase();
        db::Connection owner;
        owner.openServer(server.connectionString(database), {});
        db::schema::create(owner);
        db::schema::grantEveryRight(owner, kStation);
        serverFigures =
            load(server.connectionString(database, kStation), serverStations, count, workbook, workbookProjects);
        report("PostgreSQL (test cluster)", serverFigures);
    }
    // The same workbook goes into a new file, so both engines import the same rows.
    report("local file",
           load(bench::createDatabase(dir.path(), u"load.db"_qs, kKey), fileCopies, count, workbook, workbookProjects));
    // Printed last, so that these lines do not break up the table.
    reportTrips(serverFigures);
    return 0;
}
