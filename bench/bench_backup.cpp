// The online backup of the benchmark file (N questionnaires of each of the three kinds, one output
// row each): its time, and how long another copy's saves wait meanwhile.  The other copy is a child
// process saving by replacement (delete and insert in one transaction) in a loop; its save times are
// compared with the same loop while no backup runs.  Usage: bench_backup [N]   (default 50000)
#include "BenchSupport.h"
#include "Synthetic.h"

#include "db/Connection.h"
#include "db/Transaction.h"
#include "maintenance/Backup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

using bench::fmt;

namespace {

const QString kKey = QStringLiteral("bench-key");

// Child: saves until `stop` exists, then writes each save's milliseconds to `result`, one a line.
int writer(const QString &file, const QString &stop, const QString &result)
{
    db::Connection c;
    c.open(file, kKey);
    std::vector<double> times;
    QFile(stop + u".ready"_qs).open(QIODevice::WriteOnly);
    for (int i = 0; !QFileInfo::exists(stop); ++i) {
        QElapsedTimer t;
        t.start();
        db::Transaction tx(c);
        c.exec(u"delete from tdc_kyglz where 单位名称 = $1"_qs, {u"另一副本"_qs});
        c.exec(uR"(insert into tdc_kyglz (单位名称, "Q1") values ($1, $2))"_qs, {u"另一副本"_qs, QString::number(i)});
        tx.commit();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        QThread::msleep(2); // a clerk's pace is slower still; this keeps the file busy
    }
    QFile out(result);
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    for (double ms : times)
        out.write(QByteArray::number(ms, 'f', 3) + '\n');
    return 0;
}

struct Waits {
    size_t saves = 0;
    double median = 0, p99 = 0, max = 0;
};

Waits runWriter(const QString &file, const QString &dir, const std::function<void()> &meanwhile)
{
    const QString stop = dir + u"/stop"_qs, result = dir + u"/waits"_qs;
    QFile::remove(stop);
    QFile::remove(stop + u".ready"_qs);
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QCoreApplication::applicationFilePath(), {u"--writer"_qs, file, stop, result});
    p.waitForStarted();
    while (!QFileInfo::exists(stop + u".ready"_qs))
        QThread::msleep(5);
    QThread::msleep(200);
    meanwhile();
    QFile(stop).open(QIODevice::WriteOnly);
    p.waitForFinished(-1);
    QFile in(result);
    in.open(QIODevice::ReadOnly);
    std::vector<double> v;
    for (const QByteArray &line : in.readAll().split('\n'))
        if (!line.isEmpty())
            v.push_back(line.toDouble());
    std::sort(v.begin(), v.end());
    Waits w;
    w.saves = v.size();
    if (!v.empty()) {
        w.median = v[v.size() / 2];
        w.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
        w.max = v.back();
    }
    return w;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == u"--writer")
        return writer(args[2], args[3], args[4]);
    const int n = args.size() > 1 ? args[1].toInt() : 50000;

    QTemporaryDir dir;
    const QString file = bench::createDatabase(dir.path(), u"bench.db"_qs, kKey);
    {
        db::Connection c;
        c.open(file, kKey);
        synthetic::fill(c, {n, n, n, 1});
    }
    std::printf("%d questionnaires of each kind, file %s MB\n", n,
                qPrintable(fmt(double(QFileInfo(file).size()) / 1e6)));

    db::Connection c;
    c.open(file, kKey);
    std::vector<double> backups;
    int copy = 0;
    auto backupOnce = [&] {
        QElapsedTimer t;
        t.start();
        maintenance::backup(c, dir.path() + u"/copy%1.db"_qs.arg(copy++));
        backups.push_back(double(t.nsecsElapsed()) / 1e6);
    };
    for (int i = 0; i < 3; ++i)
        backupOnce();
    const double alone = bench::median(backups);
    backups.clear();

    const Waits idle = runWriter(file, dir.path(), [&] { QThread::msleep(qint64(alone)); });
    const Waits during = runWriter(file, dir.path(), backupOnce);
    std::printf("| | saves | median ms | 99th percentile ms | longest ms |\n|---|---|---|---|---|\n");
    std::printf("| another copy saving, no backup | %zu | %s | %s | %s |\n", idle.saves,
                qPrintable(fmt(idle.median, 2)), qPrintable(fmt(idle.p99, 2)), qPrintable(fmt(idle.max, 2)));
    std::printf("| another copy saving during the backup | %zu | %s | %s | %s |\n", during.saves,
                qPrintable(fmt(during.median, 2)), qPrintable(fmt(during.p99, 2)), qPrintable(fmt(during.max, 2)));
    std::printf("backup with its check, alone: median of 3 %s ms; while the other copy saves: %s ms\n",
                qPrintable(fmt(alone)), qPrintable(fmt(backups.front())));
    return 0;
}
