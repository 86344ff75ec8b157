// Export and import of synthetic data: N performance questionnaires with 10 output rows each (fewer
// above 6,000, so that the outputs fit one sheet: one each at 50,000) and N/5 research-manager
// questionnaires.  Each export and import runs in a child process, which reports its own peak
// resident memory; then LibreOffice converting the same workbook to CSV, for scale; then the import as
// a whole `qsd-admin import` process beside LibreOffice.
// Usage: bench_exchange [N ...]   (default 1000 6000; 50000 too as an option)
#include "BenchSupport.h"
#include "Synthetic.h"

#include "XlsReader.h"
#include "db/Connection.h"
#include "exchange/Exchange.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <cstdio>

using bench::fmt;

namespace {

const QString kKey = QStringLiteral("bench-key");

// Child: one export or one import (stage, find duplicates, merge replacing them); writes its time in
// milliseconds and the rows it moved to `result`, for an import the milliseconds of staging (reading
// the workbook included), and its own peak resident memory.
int child(const QStringList &a)
{
    const QString &mode = a[1], &file = a[2], &workbook = a[3], &result = a[4];
    db::Connection c;
    c.open(file, kKey);
    QElapsedTimer t;
    t.start();
    qint64 rows = 0;
    double stageMs = 0;
    if (mode == u"--export") {
        const exchange::ExportResult written = exchange::exportWorkbook(c, workbook);
        rows = written.kyglzRows + written.ktccRows + written.xmfzrRows;
        if (!written.error.isEmpty()) {
            std::fprintf(stderr, "export: %s\n", qPrintable(written.error));
            return 1;
        }
    } else {
        exchange::emptyStaging(c);
        exchange::stageWorkbook(c, workbook);
        stageMs = double(t.nsecsElapsed()) / 1e6;
        const exchange::MergeCounts m = exchange::merge(c, exchange::findDuplicates(c));
        rows = m.kyglzAdded + m.ktccAdded + m.xmfzrAdded;
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    QFile out(result);
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(QByteArray::number(ms, 'f', 2) + ' ' + QByteArray::number(rows) + ' '
              + QByteArray::number(stageMs, 'f', 2) + ' ' + QByteArray::number(qlonglong(bench::ownPeakRssKb()))
              + '\n');
    return 0;
}

struct Run {
    double ms = 0;
    double stageMs = 0;
    qint64 rows = 0;
    long rssKb = 0;
};

Run measure(const QStringList &arguments, const QString &result)
{
    const bench::Child c = bench::runSelf(arguments + QStringList{result});
    Run r;
    r.rssKb = c.maxRssKb;
    QFile in(result);
    if (c.exitCode != 0 || !in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "child %s failed\n", qPrintable(arguments.join(u' ')));
        std::exit(1);
    }
    const QList<QByteArray> f = in.readAll().trimmed().split(' ');
    r.ms = f.value(0).toDouble();
    r.rows = f.value(1).toLongLong();
    r.stageMs = f.value(2).toDouble();
    if (const long own = f.value(3).toLong(); own > 0)
        r.rssKb = own;
    return r;
}

double median3(std::vector<Run> &runs, double Run::*field)
{
    std::vector<double> v;
    for (const Run &r : runs)
        v.push_back(r.*field);
    return bench::median(v);
}

double medianRss(std::vector<Run> &runs)
{
    std::vector<double> v;
    for (const Run &r : runs)
        v.push_back(double(r.rssKb));
    return bench::median(v);
}

// LibreOffice converting the workbook's three sheets to CSV files (the last filter option, -1: every
// sheet), from its own profile, after one unmeasured run that sets the profile up.  Wall seconds of each
// run; empty when soffice is absent or did not write the three files.
std::vector<double> libreOfficeToCsv(const QString &soffice, const QString &workbook, const QString &dir)
{
    const QString profile = QUrl::fromLocalFile(dir + u"/lo-profile"_qs).toString();
    const QString outDir = dir + u"/csv"_qs;
    std::vector<double> seconds;
    for (int i = 0; i < 4; ++i) {
        QDir(outDir).removeRecursively();
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        p.start(soffice, {u"-env:UserInstallation="_qs + profile, u"--headless"_qs, u"--convert-to"_qs,
                          u"csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"_qs,
                          u"--outdir"_qs, outDir, workbook});
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            return {};
        const double s = double(t.nsecsElapsed()) / 1e9;
        if (QDir(outDir).entryList({u"*.csv"_qs}, QDir::Files).size() != 3)
            return {};
        if (i > 0)
            seconds.push_back(s);
    }
    return seconds;
}

// python3-xlwt writing the cells of `workbook` (as the reader gives them back: the header and every
// non-empty cell, all texts) into a workbook of its own: seconds of each of three runs, timed inside
// Python around the writing and saving only; empty when Debian's python3 with xlwt is not there.
std::vector<double> xlwtSeconds(const QString &workbook, const QString &dir)
{
    const QString python = u"/usr/bin/python3"_qs;
    if (!QFileInfo::exists(python))
        return {};
    const xls::ReadResult book = xls::readWorkbook(workbook);
    if (!book.ok)
        return {};
    QJsonArray sheets;
    for (const xls::Sheet &sheet : book.sheets) {
        QJsonArray cells;
        for (int c = 0; c < sheet.header.size(); ++c)
            cells.append(QJsonArray{0, c, sheet.header[c]});
        for (size_t r = 0; r < sheet.rows.size(); ++r)
            sheet.rows.forEachCell(r, [&](int c, const QString &text) {
                cells.append(QJsonArray{int(r) + 1, c, text});
            });
        sheets.append(QJsonObject{{u"name"_qs, sheet.name}, {u"cells"_qs, cells}});
    }
    const QString cellsFile = dir + u"/cells.json"_qs;
    QFile f(cellsFile);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(QJsonDocument(sheets).toJson(QJsonDocument::Compact));
    f.close();
    const QString script = uR"(import json, sys, time, xlwt
sheets = json.load(open(sys.argv[1], encoding="utf-8"))
start = time.perf_counter()
book = xlwt.Workbook(encoding="utf-8")
for s in sheets:
    ws = book.add_sheet(s["name"])
    for r, c, text in s["cells"]:
        ws.write(r, c, text)
book.save(sys.argv[2])
print(time.perf_counter() - start)
)"_qs;
    std::vector<double> seconds;
    for (int i = 0; i < 3; ++i) {
        QProcess p;
        p.start(python, {u"-c"_qs, script, cellsFile, dir + u"/xlwt.xls"_qs});
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            return {};
        seconds.push_back(p.readAllStandardOutput().trimmed().toDouble());
    }
    QFile::remove(cellsFile);
    return seconds;
}

double wholeSecondsOrExit(const QString &program, const QStringList &arguments, const QProcessEnvironment &env);

// Wall seconds of one process run to its end with `environment`; negative when it failed.
double wallSeconds(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment = {})
{
    QProcess p;
    if (!environment.isEmpty())
        p.setProcessEnvironment(environment);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, arguments);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return double(t.nsecsElapsed()) / 1e9;
}

double wholeSecondsOrExit(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    const double s = wallSeconds(program, arguments, env);
    if (s < 0) {
        std::fprintf(stderr, "%s %s failed\n", qPrintable(program), qPrintable(arguments.join(u' ')));
        std::exit(1);
    }
    return s;
}

// The import as a user runs it: `qsd-admin import` as a whole process (start, automatic backup with its
// check, staging, merge, undo record, exit) of the workbook into the file that holds its rows, and of
// a 10-row workbook into the same file; LibreOffice converting the workbook to CSV in turn with the
// first, so that both see the same machine.  Medians of 7 runs each.
struct WholeProcess {
    double adminS = -1, smallS = -1, libreOfficeS = -1;
};

WholeProcess wholeProcess(const QString &soffice, const QString &database, const QString &workbook,
                          const QString &small, const QString &dir)
{
    const QString admin = QStringLiteral(QSD_ADMIN);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QSD_DB_PASSWORD"_qs, kKey);
    const QStringList importing{u"--database"_qs, database, u"import"_qs, workbook, u"--overwrite"_qs, u"yes"_qs};
    const QStringList importingSmall{u"--database"_qs, database, u"import"_qs, small, u"--overwrite"_qs, u"yes"_qs};
    const QString profile = QUrl::fromLocalFile(dir + u"/lo-profile"_qs).toString();
    const QString outDir = dir + u"/csv"_qs;
    const QStringList converting{u"-env:UserInstallation="_qs + profile,
                                 u"--headless"_qs,
                                 u"--convert-to"_qs,
                                 u"csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"_qs,
                                 u"--outdir"_qs,
                                 outDir,
                                 workbook};
    // Unmeasured: the first import of the workbook, LibreOffice's profile.
    wholeSecondsOrExit(admin, importing, env);
    if (!soffice.isEmpty())
        wallSeconds(soffice, converting);
    std::vector<double> adminRuns, smallRuns, loRuns;
    for (int i = 0; i < 7; ++i) {
        adminRuns.push_back(wholeSecondsOrExit(admin, importing, env));
        smallRuns.push_back(wholeSecondsOrExit(admin, importingSmall, env));
        if (!soffice.isEmpty()) {
            QDir(outDir).removeRecursively();
            if (const double s = wallSeconds(soffice, converting); s > 0)
                loRuns.push_back(s);
        }
    }
    WholeProcess r;
    r.adminS = bench::median(adminRuns);
    r.smallS = bench::median(smallRuns);
    if (!loRuns.empty())
        r.libreOfficeS = bench::median(loRuns);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1].startsWith(u"--"))
        return child(args);

    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QByteArray(argv[i]).toInt());
    if (sizes.empty())
        sizes = {1000, 6000};

    QTemporaryDir dir;
    const QString result = dir.filePath(u"result"_qs);
    const QString soffice = QStandardPaths::findExecutable(u"soffice"_qs);
    QStringList versusLibreOffice, versusXlwt, wholeProcesses;
    QTextStream out(stdout);
    out << "| N | rows | file MB | export s | export rows/s | export peak MB | import+merge s | import rows/s"
           " | import peak MB | into a fresh file s | fresh peak MB | memory bound MB | export memory bound MB |\n"
        << "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const int n : sizes) {
        const QString source = bench::createDatabase(dir.path(), QStringLiteral("source-%1.db").arg(n), kKey);
        {
            db::Connection c;
            c.open(source, kKey);
            synthetic::fill(c, {n / 5, 0, n, std::clamp(60000 / n, 1, 10)});
        }
        const QString workbook = dir.filePath(QStringLiteral("exchange-%1.xls").arg(n));
        std::vector<Run> exports, imports, fresh;
        for (int i = 0; i < 3; ++i) {
            exports.push_back(measure({u"--export"_qs, source, workbook}, result));
            // Into the file that holds the same rows: every stored row is replaced.
            imports.push_back(measure({u"--import"_qs, source, workbook}, result));
            const QString empty =
                bench::createDatabase(dir.path(), QStringLiteral("fresh-%1-%2.db").arg(n).arg(i), kKey);
            fresh.push_back(measure({u"--import"_qs, empty, workbook}, result));
            QFile::remove(empty);
        }
        const double fileMb = double(QFileInfo(workbook).size()) / 1048576.0;
        const double exportMs = median3(exports, &Run::ms), importMs = median3(imports, &Run::ms);
        const double rows = double(exports.front().rows);
        out << "| " << n << " | " << exports.front().rows << " | " << fmt(fileMb) << " | " << fmt(exportMs / 1000, 2)
            << " | " << fmt(rows / (exportMs / 1000), 0) << " | " << fmt(medianRss(exports) / 1024) << " | "
            << fmt(importMs / 1000, 2) << " | " << fmt(double(imports.front().rows) / (importMs / 1000), 0) << " | "
            << fmt(medianRss(imports) / 1024) << " | " << fmt(median3(fresh, &Run::ms) / 1000, 2) << " | "
            << fmt(medianRss(fresh) / 1024) << " | " << fmt(3 * fileMb + 60) << " | " << fmt(2 * fileMb + 40) << " |\n";
        out.flush();
        if (const std::vector<double> py = xlwtSeconds(workbook, dir.path()); !py.empty())
            versusXlwt << QStringLiteral("| %1 | %2 | %3 | %4 |")
                              .arg(n)
                              .arg(fmt(exportMs / 1000, 2), fmt(bench::median(py), 2),
                                   fmt(bench::median(py) / (exportMs / 1000), 1));
        if (!soffice.isEmpty()) {
            const std::vector<double> lo = libreOfficeToCsv(soffice, workbook, dir.path());
            versusLibreOffice << (lo.empty()
                                      ? QStringLiteral("| %1 | %2 | failed | |").arg(n).arg(fmt(importMs / 1000, 2))
                                      : QStringLiteral("| %1 | %2 | %3 | %4 |")
                                            .arg(n)
                                            .arg(fmt(importMs / 1000, 2), fmt(bench::median(lo), 2),
                                                 fmt(bench::median(lo) / (importMs / 1000), 2)));
        }
        {
            // A workbook of 10 rows, the stored ones of a small file.
            const QString smallSource = bench::createDatabase(dir.path(), QStringLiteral("small-%1.db").arg(n), kKey);
            db::Connection c;
            c.open(smallSource, kKey);
            synthetic::fill(c, {2, 0, 4, 1}, u"乙"_qs);
            const QString small = dir.filePath(QStringLiteral("small-%1.xls").arg(n));
            if (!exchange::writeWorkbook(exchange::readForExport(c), small).isEmpty())
                return 1;
            const WholeProcess w = wholeProcess(soffice, source, workbook, small, dir.path());
            wholeProcesses << QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 |")
                                  .arg(n)
                                  .arg(fmt(importMs / 1000, 2), fmt(w.adminS, 2), fmt(w.smallS, 2),
                                       w.libreOfficeS > 0 ? fmt(w.libreOfficeS, 2) : u"—"_qs,
                                       w.libreOfficeS > 0 ? fmt(w.libreOfficeS / w.adminS, 2) : u"—"_qs);
        }
        QFile::remove(source);
    }
    out << "\n";
    out << "| N | import+merge in-process s | `qsd-admin import` whole process s | 10-row workbook, whole process s"
           " | LibreOffice to CSV s | times as fast (whole process) |\n|---|---|---|---|---|---|\n"
        << wholeProcesses.join(u'\n') << "\n\n";
    if (soffice.isEmpty()) {
        out << "(LibreOffice comparison skipped: soffice not found)\n";
    } else {
        out << "| N | import+merge s | LibreOffice to CSV, all sheets s | times as fast |\n|---|---|---|---|\n"
            << versusLibreOffice.join(u'\n') << "\n";
    }
    if (!versusXlwt.isEmpty())
        out << "\n| N | export s | python3-xlwt writing the same cells s | times as fast |\n|---|---|---|---|\n"
            << versusXlwt.join(u'\n') << "\n";
    return 0;
}
