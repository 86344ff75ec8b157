#include "Synthetic.h"
#include "TempDatabase.h"

#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Sql.h"
#include "exchange/Exchange.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <map>

using testsupport::TempDatabase;

namespace {

QString helper(const char *name)
{
    return QCoreApplication::applicationDirPath() + u'/' + QString::fromLatin1(name); // built beside the test
}

QString integrity(db::Connection &c)
{
    return c.query(u"PRAGMA integrity_check"_qs).value(0, 0);
}

// The survey tables' content, keys left out (the merge makes new ones), rows in any order; plus a
// mark when a keyed table holds one key twice.
QString surveyDigest(db::Connection &c)
{
    return testsupport::surveyDigest(c, {u"tdc_kyglz"_qs, u"tdc_flyxgz"_qs, u"tdc_xmfzr"_qs, u"tdc_ktcc"_qs}, false);
}

QString openDigest(const QString &file, const QString &key, QString *check = nullptr)
{
    db::Connection c;
    c.open(file, key);
    if (check)
        *check = integrity(c);
    return surveyDigest(c);
}

void copyFresh(const QString &from, const QString &to)
{
    QVERIFY(testsupport::copyDatabaseFile(from, to));
}

// The admin tool importing one workbook, started at once and waited for later.
class AdminImport {
public:
    void start(const QString &database, const QString &key, const QString &workbook, const QString &overwrite)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QSD_DB_PASSWORD"_qs, key);
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(QSD_ADMIN),
                        {u"--database"_qs, database, u"import"_qs, workbook, u"--overwrite"_qs, overwrite});
    }
    // The printed result for the workbook, without its name and where its backup went, and the exit
    // status; empty if the tool did not end normally.
    QString finish()
    {
        if (!m_process.waitForFinished(120000) || m_process.exitStatus() != QProcess::NormalExit)
            return {};
        rechecks = int(QString::fromUtf8(m_process.readAllStandardError()).count(u"重新检查"_qs));
        const QString line = QString::fromUtf8(m_process.readAllStandardOutput()).trimmed().section(u": "_qs, 1);
        return line.section(u"；导入前已备份到 "_qs, 0, 0) + u" ("_qs + QString::number(m_process.exitCode()) + u')';
    }
    int rechecks = 0; // times the merge found the duplicates changed and they were looked for again

private:
    QProcess m_process;
};

} // namespace

class TestReliability : public QObject {
    Q_OBJECT
private slots:
    void twoCopiesSaveReplaceAndDelete();
    void twoImportsAtOnce_data();
    void twoImportsAtOnce();
    void workingCopySurvivesAnotherCopysImport();
    void killedImportLeavesBeforeOrAfter();
};

// Two processes on one file, each through the research-manager window: every operation either shows
// 保存成功 (or deletes without a word) or shows the failure box; the file then holds exactly what the
// two copies believe they stored, once each.
void TestReliability::twoCopiesSaveReplaceAndDelete()
{
    TempDatabase db;
    QCOMPARE(db.connection().query(u"PRAGMA journal_mode"_qs).value(0, 0), u"wal"_qs);
    const int operations = 400;
    std::vector<std::unique_ptr<QProcess>> copies;
    for (const char *name : {"A", "B"}) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(helper("qsd_kyglz_worker"),
                 {db.path(), db.key(), QString::fromLatin1(name), QString::number(operations),
                  QString::number(QRandomGenerator::global()->generate())});
        QVERIFY2(p->waitForStarted(), qPrintable(p->errorString()));
        copies.push_back(std::move(p));
    }
    std::map<QString, int> expected; // unit → version the copies believe is stored
    int succeeded = 0, failed = 0;
    for (auto &p : copies) {
        QVERIFY(p->waitForFinished(300000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        const QStringList lines = QString::fromUtf8(p->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), operations + 1);
        QCOMPARE(lines.last(), u"end"_qs);
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QStringList f = lines[i].split(u' ');
            QVERIFY2(f.size() >= 4, qPrintable(lines[i]));
            const QStringList boxes = f.mid(4);
            if (f[3] == u"fail") {
                ++failed;
                continue;
            }
            ++succeeded;
            if (f[0] == u"delete") {
                QVERIFY2(boxes == QStringList{u"是否删除选中的科研管理者信息"_qs}, qPrintable(lines[i]));
                expected.erase(f[1]);
            } else {
                QVERIFY2(boxes == QStringList{u"保存成功"_qs}, qPrintable(lines[i]));
                expected[f[1]] = f[2].toInt();
            }
        }
    }
    // The busy timeout makes each copy wait for the other's write instead of failing.
    QCOMPARE(failed, 0);
    QCOMPARE(succeeded, 2 * operations);

    db::Connection &c = db.connection();
    QCOMPARE(integrity(c), u"ok"_qs);
    const db::RowSet rows = c.query(u"select 单位名称, min(\"Q18\"), count(*) from tdc_kyglz group by 单位名称"_qs);
    QCOMPARE(qsizetype(expected.size()), rows.rowCount());
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        const QString unit = rows.value(r, 0);
        QVERIFY2(expected.count(unit), qPrintable(u"stored but deleted or never saved: "_qs + unit));
        QCOMPARE(rows.value(r, 2), u"1"_qs);
        QCOMPARE(rows.value(r, 1), u"v"_qs + QString::number(expected[unit]));
    }
}

void TestReliability::twoImportsAtOnce_data()
{
    QTest::addColumn<bool>("sameWorkbook");
    QTest::addColumn<QString>("overwrite");
    QTest::addColumn<int>("starts"); // moments at which the second is started, besides the held lock
    QTest::newRow("two workbooks that share questionnaires, --overwrite yes") << false << u"yes"_qs << 12;
    QTest::newRow("one workbook twice, --overwrite yes") << true << u"yes"_qs << 12;
    // The second to merge finds the first's rows and is left out whole.
    QTest::newRow("one workbook twice, --overwrite no") << true << u"no"_qs << 0;
}

// Two admin tools importing at once: the file then holds exactly what the two imports one after the
// other, in some order, store, and each tool printed what it stored in that order.
void TestReliability::twoImportsAtOnce()
{
    QFETCH(bool, sameWorkbook);
    QFETCH(QString, overwrite);
    QFETCH(int, starts);
    TempDatabase base;
    synthetic::fill(base.connection(), {20, 0, 40, 10}, u"甲"_qs); // stored rows the first workbook repeats
    const QString first = base.directory() + u"/first.xls"_qs;
    const QString second = sameWorkbook ? first : base.directory() + u"/second.xls"_qs;
    {
        TempDatabase source; // 甲 rows 0-19 again, changed (when they would be replaced), and new 乙 rows
        if (overwrite == u"yes")
            synthetic::fill(source.connection(), {10, 0, 20, 10}, u"甲"_qs);
        synthetic::fill(source.connection(), {20, 0, 80, 10}, u"乙"_qs);
        source.connection().exec(u"update tdc_xmfzr set q48 = 'first'"_qs);
        QCOMPARE(exchange::writeWorkbook(exchange::readForExport(source.connection()), first), QString());
    }
    if (!sameWorkbook) {
        TempDatabase source; // 乙 rows 0-39 as the first workbook has them, changed, and new 丙 rows
        synthetic::fill(source.connection(), {10, 0, 40, 10}, u"乙"_qs);
        synthetic::fill(source.connection(), {15, 0, 60, 10}, u"丙"_qs);
        source.connection().exec(u"update tdc_xmfzr set q48 = 'second'"_qs);
        QCOMPARE(exchange::writeWorkbook(exchange::readForExport(source.connection()), second), QString());
    }
    base.connection().close();
    const QString run = base.directory() + u"/run.db"_qs;

    // The imports one after the other, in each order: what each prints, and what the file then holds.
    struct Outcome {
        QString firstLine, secondLine, digest; // the lines printed for `first` and for `second`
    };
    std::vector<Outcome> orders;
    qint64 soloMs = 0;
    for (const bool firstFirst : {true, false}) {
        if (sameWorkbook && !firstFirst)
            break; // one order only
        copyFresh(base.path(), run);
        AdminImport a, b;
        QElapsedTimer clock;
        clock.start();
        a.start(run, base.key(), firstFirst ? first : second, overwrite);
        const QString aLine = a.finish();
        soloMs = std::max(soloMs, clock.elapsed());
        b.start(run, base.key(), firstFirst ? second : first, overwrite);
        const QString bLine = b.finish();
        QVERIFY2(aLine.startsWith(u"已导入") && bLine.startsWith(overwrite == u"yes" ? u"已导入" : u"未导入"),
                 qPrintable(aLine + u" / "_qs + bLine));
        orders.push_back(firstFirst ? Outcome{aLine, bLine, openDigest(run, base.key())}
                                    : Outcome{bLine, aLine, openDigest(run, base.key())});
        QVERIFY(!orders.back().digest.contains(u"doubled"));
    }
    if (!sameWorkbook)
        QVERIFY(orders[0].digest != orders[1].digest);

    // The second started at moments of the first's run, denser at first, where the merges race; then
    // both at once while this process holds the write lock, so that both have found their duplicates
    // before either merges, and the second to merge must find them changed.
    int rechecks = 0;
    std::vector<int> seen(orders.size());
    for (int i = 0; i <= starts; ++i) {
        const bool held = i == starts;
        const ulong delay = held ? 0 : ulong(soloMs * i * i / (starts * starts)); // denser at first
        copyFresh(base.path(), run);
        db::Connection lock;
        const qsizetype backupsBefore =
            QDir(base.directory() + u"/backups"_qs).entryList({u"run-*.db"_qs}, QDir::Files).size();
        if (held) {
            lock.open(run, base.key());
            lock.execScript(u"BEGIN IMMEDIATE"_qs);
        }
        AdminImport a, b;
        a.start(run, base.key(), first, overwrite);
        QThread::msleep(delay);
        b.start(run, base.key(), second, overwrite);
        if (held) {
            // Both have found their duplicates once they have taken their backup (whose trail row then
            // waits for this lock, as their merges will): only then is the lock let go.
            const QDir backups(base.directory() + u"/backups"_qs);
            QElapsedTimer waited;
            waited.start();
            while (backups.entryList({u"run-*.db"_qs}, QDir::Files).size() < backupsBefore + 2
                   && waited.elapsed() < 8000)
                QThread::msleep(5);
            QThread::msleep(100);
            lock.execScript(u"ROLLBACK"_qs);
            lock.close();
        }
        const QString aLine = a.finish(), bLine = b.finish();
        rechecks += a.rechecks + b.rechecks;
        if (held)
            QCOMPARE(a.rechecks + b.rechecks, 1);
        QString check;
        const QString digest = openDigest(run, base.key(), &check);
        QCOMPARE(check, u"ok"_qs);
        bool found = false;
        for (std::size_t o = 0; o < orders.size() && !found; ++o) {
            const Outcome &e = orders[o];
            // With one workbook either tool may be the one that went first.
            found = digest == e.digest
                    && ((aLine == e.firstLine && bLine == e.secondLine)
                        || (sameWorkbook && aLine == e.secondLine && bLine == e.firstLine));
            if (found)
                ++seen[o];
        }
        QVERIFY2(found,
                 qPrintable(QStringLiteral("second started after %1 ms%2: neither order; printed \"%3\" and \"%4\"")
                                .arg(delay)
                                .arg(held ? u" under a held lock"_qs : QString())
                                .arg(aLine, bLine)));
    }
    qInfo("%d runs over %lld ms: %d as first then second, %d the other way; %d rechecks", starts + 1, soloMs, seen[0],
          seen.size() > 1 ? seen[1] : 0, rechecks);
}

// A performance questionnaire open in one copy with outputs typed but not saved, while another copy
// imports a workbook of 2,000 output rows: the window's save stores its own three, exactly as typed.
void TestReliability::workingCopySurvivesAnotherCopysImport()
{
    TempDatabase db;
    const QString workbook = db.directory() + u"/outputs.xls"_qs;
    {
        TempDatabase source;
        synthetic::fill(source.connection(), {0, 0, 200, 10}, u"乙"_qs);
        QCOMPARE(exchange::writeWorkbook(exchange::readForExport(source.connection()), workbook), QString());
    }
    QProcess window;
    window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    window.start(helper("qsd_xmfzr_worker"), {db.path(), db.key(), u"课题甲"_qs});
    QVERIFY2(window.waitForStarted(), qPrintable(window.errorString()));
    while (!window.canReadLine() && window.state() == QProcess::Running)
        window.waitForReadyRead(100);
    QCOMPARE(window.readLine().trimmed(), QByteArray("ready 3"));

    AdminImport import;
    import.start(db.path(), db.key(), workbook, u"yes"_qs);
    QCOMPARE(import.finish(),
             u"已导入：科研管理者新增 0、覆盖 0；项目承担人新增 200、覆盖 0；课题产出新增 2000、覆盖 0 (0)"_qs);

    window.write("save\n");
    window.closeWriteChannel();
    QVERIFY(window.waitForFinished(60000));
    QCOMPARE(window.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(window.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
             (QStringList{u"项目及承担人信息保存成功"_qs, u"end"_qs}));
    QList<QStringList> expected;
    for (int n = 1; n <= 3; ++n)
        expected << QStringList{QString::number(n), u"临床著作%1"_qs.arg(n),  u"人民卫生出版社"_qs,
                                u"200%1"_qs.arg(n), QString::number(100 * n), u"3"_qs};
    QList<QStringList> stored;
    const db::RowSet rows = db.connection().query(
        u"select xh, name, name1, l_num, l_num1, dm from tdc_ktcc where xmmc = '课题甲' order by xh"_qs);
    for (qsizetype r = 0; r < rows.rowCount(); ++r)
        stored << rows.row(r);
    QCOMPARE(stored, expected);
    QCOMPARE(db.count(u"tdc_ktcc"_qs), 2003);
    QCOMPARE(db.count(u"tdc_xmfzr"_qs), 201);
}

// SIGKILL at random moments of an import, most of them inside its merge: each time the survey tables
// are exactly as before the import or exactly as after it, and the file is sound.
void TestReliability::killedImportLeavesBeforeOrAfter()
{
    TempDatabase base;
    // Stored rows the workbook repeats, so the merge deletes before it inserts.
    synthetic::fill(base.connection(), {40, 30, 200, 10}, u"甲"_qs);
    const QString workbook = base.directory() + u"/big.xls"_qs;
    {
        TempDatabase source;
        synthetic::fill(source.connection(), {40, 0, 200, 10}, u"甲"_qs);
        synthetic::fill(source.connection(), {400, 0, 3000, 10}, u"乙"_qs);
        QCOMPARE(exchange::writeWorkbook(exchange::readForExport(source.connection()), workbook), QString());
    }
    base.connection().close(); // checkpoints, so one file is the whole database
    const QString before = base.path();
    const QString run = base.directory() + u"/run.db"_qs;
    const QString beforeDigest = openDigest(before, base.key());

    auto start = [&](QProcess &p) {
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(helper("qsd_import_worker"), {run, base.key(), workbook});
        return p.waitForStarted();
    };
    auto waitForMerge = [](QProcess &p) {
        while (!p.canReadLine() && p.state() == QProcess::Running)
            p.waitForReadyRead(100);
        return p.readLine().trimmed() == "merging";
    };

    // A whole import, timed in its two halves.
    copyFresh(before, run);
    QElapsedTimer clock;
    clock.start();
    qint64 stageMs = 0, mergeMs = 0;
    {
        QProcess p;
        QVERIFY(start(p));
        QVERIFY(waitForMerge(p));
        stageMs = clock.restart();
        QVERIFY(p.waitForFinished(300000));
        mergeMs = clock.elapsed();
        QCOMPARE(p.exitCode(), 0);
    }
    const QString afterDigest = openDigest(run, base.key());
    QVERIFY(afterDigest != beforeDigest);
    QVERIFY(!afterDigest.contains(u"doubled"));

    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    int asBefore = 0, asAfter = 0;
    const int kills = 30;
    for (int i = 0; i < kills; ++i) {
        copyFresh(before, run);
        QProcess p;
        QVERIFY(start(p));
        if (i % 4 == 0) {
            QThread::msleep(random.bounded(quint32(stageMs) + 1)); // while staging
        } else {
            QVERIFY(waitForMerge(p));
            QThread::msleep(random.bounded(quint32(mergeMs * 11 / 10) + 1));
        }
        p.kill();
        QVERIFY(p.waitForFinished(30000));
        QString check;
        const QString digest = openDigest(run, base.key(), &check);
        QVERIFY2(check == u"ok", qPrintable(QStringLiteral("kill %1 (seed %2): %3").arg(i).arg(seed).arg(check)));
        if (digest == beforeDigest)
            ++asBefore;
        else if (digest == afterDigest)
            ++asAfter;
        else
            QFAIL(qPrintable(QStringLiteral("kill %1 (seed %2) left the tables half-merged").arg(i).arg(seed)));
    }
    qInfo("%d kills (seed %u; staging %lld ms, merge %lld ms): %d as before, %d as after", kills, seed, stageMs,
          mergeMs, asBefore, asAfter);
    QVERIFY(asBefore > 0); // the kills did land before the commit
}

QTEST_MAIN(TestReliability)
#include "tst_reliability.moc"
