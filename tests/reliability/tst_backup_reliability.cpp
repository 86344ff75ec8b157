/*
 * Runs the backup, undo and restore operations against live competition: another process writing
 * through the entry window, kills at random moments, or the database file being replaced under a
 * waiting tool. The competitors are real processes, either the entry-window worker or the admin
 * tool, so locks, logs and file names behave as they do between separate copies. Tests that kill
 * first time one undisturbed run and draw their random delays from that length. Afterwards the
 * files are reopened and judged by content: table dumps, account lists, the integrity check, or a
 * replay of the operations the worker printed. Random seeds and timings go to the log, since the
 * moments hit differ from run to run.
 */
#include "Synthetic.h"
#include "TempDatabase.h"

#include "db/Connection.h"
#include "exchange/Exchange.h"
#include "maintenance/Backup.h"
#include "maintenance/ImportUndo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

using testsupport::TempDatabase;

namespace {

// Dumps compare these four tables only, so a difference in accounts or any other table does not
// show up in them.
const QStringList kSurveyTables{u"tdc_kyglz"_qs, u"tdc_flyxgz"_qs, u"tdc_xmfzr"_qs, u"tdc_ktcc"_qs};

QString dump(db::Connection &c)
{
    return testsupport::dumpTables(c, kSurveyTables);
}

// Opens a connection of its own and drops it on return, so no handle from here stays on a file
// that is about to be overwritten or handed to another process. When `check` is given it receives
// the first line of the integrity check, which is "ok" for a sound file.
QString dumpFile(const QString &file, const QString &key, QString *check = nullptr)
{
    db::Connection c;
    c.open(file, key);
    if (check)
        *check = c.query(u"PRAGMA integrity_check"_qs).value(0, 0);
    return dump(c);
}

// QVERIFY returns from this helper only: a failed copy marks the test as failed, but the caller
// carries on with its next line.
void copyFresh(const QString &from, const QString &to)
{
    QVERIFY(testsupport::copyDatabaseFile(from, to));
}

// The key travels in the environment, not on the command line. Error output is forwarded to the
// test's own, so a test that has to read it cannot start the tool through here. A failed start
// marks the test as failed without stopping the caller.
void startAdmin(QProcess &p, const QString &database, const QString &key, const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QSD_DB_PASSWORD"_qs, key);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QString::fromUtf8(QSD_ADMIN), QStringList{u"--database"_qs, database} + args);
    QVERIFY2(p.waitForStarted(), qPrintable(p.errorString()));
}

// Whether process `pid` has `file` open (it has got as far as opening the database).
bool hasOpen(qint64 pid, const QString &file)
{
    // The links under /proc show resolved paths, so the name has to be made canonical before the
    // two are compared.
    const QString target = QFileInfo(file).canonicalFilePath();
    const QDir fds(u"/proc/%1/fd"_qs.arg(pid));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == target)
            return true;
    return false;
}

// Sorted by the query, so the result can be compared directly with a literal list.
QStringList accounts(const QString &file, const QString &key)
{
    db::Connection c;
    c.open(file, key);
    QStringList names;
    const db::RowSet rows = c.query(u"select user_id from tdc_user order by user_id"_qs);
    for (qsizetype r = 0; r < rows.rowCount(); ++r)
        names << rows.value(r, 0);
    return names;
}

} // namespace

// Qt Test runs each private slot as a test. Each one builds its own TempDatabase, so none depends
// on what another left behind.
class TestBackupReliability : public QObject {
    Q_OBJECT
private slots:
    void backupWhileAnotherCopySavesHoldsOneMoment();
    void killedBackupLeavesNothingUnderTheName();
    void killedUndoLeavesEitherState();
    void automaticBackupsWhileAnotherCopySavesAreStatesOfTheFile();
    void aCopyThatOpenedTheReplacedFileSavesNothingAndSaysSo();
    void accountsAddedDuringRestoresAreKeptOrRefused();
};

// The copy is taken while another process saves, replaces and deletes through the entry window; it
// must equal the file as it stood after some number of that process's operations.
void TestBackupReliability::backupWhileAnotherCopySavesHoldsOneMoment()
{
    TempDatabase db;
    // The tag keeps these rows apart from the worker's, whose units are named A-0, A-1 and so on:
    // the queries for 'A-%' see only what the worker wrote. Here 1000 performance questionnaires
    // with 5 outputs each give 5000 output rows.
    synthetic::fill(db.connection(), {100, 0, 1000, 5}, u"甲"_qs); // a few steps of pages
    // More than the copy can take: the writer is stopped once the copy is done, so it is at work
    // throughout however slow the machine is.
    const int operations = 100000;
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QCoreApplication::applicationDirPath() + u"/qsd_kyglz_worker"_qs,
                 {db.path(), db.key(), u"A"_qs, QString::number(operations),
                  QString::number(QRandomGenerator::global()->generate())});
    QVERIFY(writer.waitForStarted());
    auto stored = [&] {
        return db.connection()
            .query(u"select count(*) from tdc_kyglz where 单位名称 like 'A-%'"_qs)
            .value(0, 0)
            .toInt();
    };
    // Starts the copy only once three of the worker's units are stored, so there is something of
    // its work to find. The wait also takes in the worker's output and notices if it ends.
    while (stored() < 3 && writer.state() == QProcess::Running)
        writer.waitForReadyRead(20);

    // At each step of the copy, wait for the writer's next commit: it is never held up by the backup.
    db::Connection watch;
    watch.open(db.path(), db.key());
    // Two numbers stand in for the table's state: a save raises the count and a deletion lowers
    // it. An operation that happens to leave both unchanged only makes the loop below wait for the
    // next one.
    auto mark = [&] { return watch.query(u"select max(rowid), count(*) from tdc_kyglz"_qs).row(0).join(u','); };
    const QString copy = db.directory() + u"/copy.db"_qs;
    int steps = 0, stepsWithCommits = 0;
    // The callback holds the copy between two steps until the worker has committed something. A
    // step that sees no commit within 10 seconds is not counted, and the comparison of the two
    // counters further down then fails.
    maintenance::backup(db.connection(), copy, [&](qint64, qint64) {
        ++steps;
        const QString before = mark();
        QElapsedTimer waited;
        waited.start();
        while (mark() == before && waited.elapsed() < 10000)
            QThread::msleep(5);
        if (mark() != before)
            ++stepsWithCommits;
    });
    QVERIFY(writer.state() == QProcess::Running);
    writer.write("stop\n");
    QVERIFY(writer.waitForFinished(300000));
    QCOMPARE(writer.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(writer.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.last(), u"end"_qs);
    // With a single step there would be no gap in the middle of the copy for a commit to fall
    // into.
    QVERIFY(steps >= 2);
    QCOMPARE(stepsWithCommits, steps);

    maintenance::verifyCopy(copy, db.key());
    db::Connection c;
    c.open(copy, db.key());
    std::map<QString, QString> inCopy;
    // The worker writes its version into this answer, "v1" for a first save and "v2" after one
    // replacement, so unit and answer together identify the state of a questionnaire.
    const db::RowSet rows = c.query(u"select 单位名称, \"Q18\" from tdc_kyglz where 单位名称 like 'A-%'"_qs);
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        // Has to come before the assignment, which would silently overwrite the first of two rows
        // for one unit.
        QVERIFY2(!inCopy.count(rows.value(r, 0)), "a unit twice: a replacement half-copied");
        inCopy[rows.value(r, 0)] = rows.value(r, 1);
    }
    // Replay the writer's operations: some prefix of them is exactly the copy.
    std::map<QString, QString> state;
    // The state before the first operation counts as a possible match too.
    int matches = state == inCopy ? 1 : 0;
    // The last line is "end" and is left out. A line such as "replace A-3 2 ok ..." splits into
    // operation, unit, version and result, and sets A-3 to "v2". A failed operation stops the
    // test, because the replay assumes that every line took effect.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QStringList f = lines[i].split(u' ');
        QCOMPARE(f[3], u"ok"_qs);
        if (f[0] == u"delete")
            state.erase(f[1]);
        else
            state[f[1]] = u"v"_qs + f[2];
        // One state can come back, for instance when a unit is saved and then deleted, so several
        // prefixes may match and the test asks only for more than none.
        matches += state == inCopy ? 1 : 0;
    }
    QVERIFY2(matches > 0, "the copy is no state the file ever had");
    QVERIFY(!inCopy.empty());
    QVERIFY(inCopy != state); // taken while the writer was still at work
}

// The tool writes to a ".part" file first and the final name appears only with a complete copy.
// One undisturbed backup is timed from the appearance of that file, then ten more are killed at
// random points of that span. After each, the final name must be absent or hold a copy that passes
// verification, and the source must be unchanged.
void TestBackupReliability::killedBackupLeavesNothingUnderTheName()
{
    TempDatabase db;
    synthetic::fill(db.connection(), {200, 0, 2000, 10}, u"甲"_qs);
    db.connection().close();
    const QString before = dumpFile(db.path(), db.key());
    const QString target = db.directory() + u"/backup.db"_qs;
    const QString part = target + u".part"_qs;

    QElapsedTimer clock;
    qint64 copyMs = 0;
    {
        QProcess p;
        startAdmin(p, db.path(), db.key(), {u"backup"_qs, target});
        while (!QFile::exists(part) && p.state() == QProcess::Running)
            QThread::msleep(1);
        clock.start();
        QVERIFY(p.waitForFinished(120000));
        copyMs = clock.elapsed();
        QCOMPARE(p.exitCode(), 0);
    }
    maintenance::verifyCopy(target, db.key());

    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    int killedBefore = 0;
    for (int i = 0; i < 10; ++i) {
        // Removed before each run, so that a file found under this name afterwards comes from this
        // run and not from an earlier one.
        QFile::remove(target);
        QProcess p;
        startAdmin(p, db.path(), db.key(), {u"backup"_qs, target});
        while (!QFile::exists(part) && p.state() == QProcess::Running)
            QThread::msleep(1);
        // Adding one makes the upper end reachable: for a copy of 400 ms the delay is anywhere
        // from 0 to 400 ms.
        QThread::msleep(random.bounded(quint32(copyMs) + 1));
        // On Unix this is SIGKILL, which leaves the tool no chance to clean up or finish a write.
        p.kill();
        QVERIFY(p.waitForFinished(30000));
        // A run that ended by itself before the kill reports a normal exit, and for such a run a
        // missing target is an error.
        const bool finished = p.exitStatus() == QProcess::NormalExit;
        if (QFile::exists(target)) {
            maintenance::verifyCopy(target, db.key()); // only ever a whole, checked copy
        } else {
            QVERIFY2(!finished, "a finished backup left no file");
            ++killedBefore;
        }
        QString check;
        QCOMPARE(dumpFile(db.path(), db.key(), &check), before);
        QCOMPARE(check, u"ok"_qs);
    }
    qInfo("backup %lld ms; 10 kills (seed %u), %d before the rename", copyMs, seed, killedBefore);
    // If every kill came after the rename, the interesting case would not have been exercised at
    // all.
    QVERIFY(killedBefore > 0);
}

// Prepares one imported database, then undoes the import on fresh copies of it, killing the tool
// at random moments. The survey tables must afterwards equal either the dump taken after the
// import or the one taken before it; anything in between fails.
void TestBackupReliability::killedUndoLeavesEitherState()
{
    TempDatabase base;
    synthetic::fill(base.connection(), {40, 10, 300, 10}, u"甲"_qs);
    const QString book = base.directory() + u"/big.xls"_qs;
    {
        TempDatabase source;
        synthetic::fill(source.connection(), {40, 0, 300, 10}, u"甲"_qs);
        // The workbook repeats the 甲 questionnaires already stored and adds new 乙 ones, so the
        // merge both replaces and inserts, and the undo has to restore the old rows as well as
        // remove the new.
        synthetic::fill(source.connection(), {200, 0, 1500, 10}, u"乙"_qs);
        QCOMPARE(exchange::writeWorkbook(exchange::readForExport(source.connection()), book), QString());
    }
    const QString beforeImport = dump(base.connection());
    QVERIFY(exchange::emptyStaging(base.connection()));
    exchange::stageWorkbook(base.connection(), book);
    exchange::merge(base.connection(), exchange::findDuplicates(base.connection()));
    const QString afterImport = dump(base.connection());
    base.connection().close();
    const QString imported = base.directory() + u"/imported.db"_qs;
    // Moved aside after closing, this file is the untouched starting point that each round copies
    // to run.db.
    QVERIFY(QFile::rename(base.path(), imported));
    const QString run = base.directory() + u"/run.db"_qs;

    // Timed from the tool's start: the engine's writes reach the log only as the commit writes them
    // out (gathered), so a growing log would mean the commit has begun already.
    auto waitForWrites = [&](QProcess &p) { QVERIFY(p.waitForStarted()); };
    QElapsedTimer clock;
    copyFresh(imported, run);
    qint64 wholeMs = 0;
    {
        QProcess p;
        startAdmin(p, run, base.key(), {u"undo-import"_qs});
        waitForWrites(p);
        clock.start();
        QVERIFY(p.waitForFinished(120000));
        wholeMs = clock.elapsed();
        QCOMPARE(p.exitCode(), 0);
    }
    // A complete undo must give back exactly the earlier content; otherwise the comparison with
    // beforeImport in the loop would mean nothing.
    QCOMPARE(dumpFile(run, base.key()), beforeImport);

    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    int asImported = 0, asUndone = 0;
    for (int i = 0; i < 10; ++i) {
        copyFresh(imported, run);
        QProcess p;
        startAdmin(p, run, base.key(), {u"undo-import"_qs});
        waitForWrites(p);
        // The delay reaches a tenth beyond the timed run, 0 to 550 ms for an undo of 500 ms, so
        // late kills can fall around or after the commit.
        QThread::msleep(random.bounded(quint32(wholeMs * 11 / 10) + 1));
        p.kill();
        QVERIFY(p.waitForFinished(30000));
        QString check;
        const QString state = dumpFile(run, base.key(), &check);
        QCOMPARE(check, u"ok"_qs);
        if (state == afterImport)
            ++asImported;
        else if (state == beforeImport)
            ++asUndone;
        else
            QFAIL(qPrintable(QStringLiteral("kill %1 (seed %2) left the undo half-done").arg(i).arg(seed)));
    }
    qInfo("undo %lld ms; 10 kills (seed %u): %d as imported, %d as undone", wholeMs, seed, asImported, asUndone);
    // Only kills before the commit are demanded. Whether one lands after it depends on timing, so
    // asUndone is merely logged.
    QVERIFY(asImported > 0);
}

// The automatic backup copies the file's encrypted pages and its log as they lie: taken again and
// again while another process saves, replaces and deletes, each must pass the full check and be a
// state the file had after some number of that process's operations.
void TestBackupReliability::automaticBackupsWhileAnotherCopySavesAreStatesOfTheFile()
{
    TempDatabase db;
    synthetic::fill(db.connection(), {100, 0, 1000, 5}, u"甲"_qs);
    // A fixed number this time: the worker is left to run to its end, and its output must then be
    // 200 operation lines plus "end".
    const int operations = 200;
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QCoreApplication::applicationDirPath() + u"/qsd_kyglz_worker"_qs,
                 {db.path(), db.key(), u"A"_qs, QString::number(operations),
                  QString::number(QRandomGenerator::global()->generate())});
    QVERIFY(writer.waitForStarted());
    QStringList copies;
    while (writer.state() == QProcess::Running && copies.size() < 30) {
        copies << maintenance::automaticBackup(db.connection(), u"backups"_qs, 1000);
        QThread::msleep(20);
    }
    QVERIFY(writer.waitForFinished(300000));
    QCOMPARE(writer.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(writer.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), operations + 1);
    // Every state the writer's operations left, in order.
    std::vector<std::map<QString, QString>> states(1);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QStringList f = lines[i].split(u' ');
        QCOMPARE(f[3], u"ok"_qs);
        // Each state is a changed copy of the one before, since the search below needs the whole
        // history: 200 operations give 201 states, the first of them empty.
        std::map<QString, QString> next = states.back();
        if (f[0] == u"delete")
            next.erase(f[1]);
        else
            next[f[1]] = u"v"_qs + f[2];
        states.push_back(std::move(next));
    }
    int between = 0;
    // Checked only after the worker has finished, because the list of states is complete only
    // then.
    for (const QString &copy : copies) {
        maintenance::verifyCopy(copy, db.key());
        db::Connection c;
        c.open(copy, db.key());
        std::map<QString, QString> inCopy;
        const db::RowSet rows = c.query(u"select 单位名称, \"Q18\" from tdc_kyglz where 单位名称 like 'A-%'"_qs);
        for (qsizetype r = 0; r < rows.rowCount(); ++r) {
            QVERIFY2(!inCopy.count(rows.value(r, 0)), "a unit twice: a replacement half-copied");
            inCopy[rows.value(r, 0)] = rows.value(r, 1);
        }
        QVERIFY2(std::find(states.begin(), states.end(), inCopy) != states.end(),
                 qPrintable(u"no state the file ever had: "_qs + copy));
        // A copy equal to the first or the last state may have been taken before or after the
        // work, so it is not counted as evidence of one taken during it.
        between += inCopy != states.front() && inCopy != states.back() ? 1 : 0;
    }
    qInfo("%lld automatic backups, %d of them taken while the writer was half-way", qlonglong(copies.size()), between);
    QVERIFY(between > 0);
}

// A copy that opened the file while a restore held its lock, and got the lock only once the new file
// was in place: as the restore does, the lock is held here while another file is renamed over the
// database.  The admin tool waiting meanwhile must not add its account to the replaced file and say it
// did.
void TestBackupReliability::aCopyThatOpenedTheReplacedFileSavesNothingAndSaysSo()
{
    TempDatabase db;
    // Added before the backup, so that both the old file and the incoming one hold this account
    // and a stray "late" stands out in the list.
    db.addUser(u"before"_qs, u"pw"_qs);
    const QString incoming = db.directory() + u"/incoming.db"_qs;
    maintenance::backup(db.connection(), incoming);
    db.connection().close();

    QProcess add;
    {
        db::Connection holder;
        holder.open(db.path(), db.key());
        // In exclusive locking mode SQLite keeps the lock after the transaction ends, so the empty
        // transaction takes it and it is held until `holder` is closed at the end of this block.
        holder.execScript(u"PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT"_qs);
        // Set up by hand instead of through startAdmin, because the error output is read further
        // down and must not be forwarded.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QSD_DB_PASSWORD"_qs, db.key());
        add.setProcessEnvironment(env);
        add.start(QString::fromUtf8(QSD_ADMIN), {u"--database"_qs, db.path(), u"user"_qs, u"add"_qs, u"late"_qs,
                                                 u"--rights"_qs, u"11111"_qs, u"--no-password"_qs});
        QVERIFY(add.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        // The rename must wait until the tool has the old file open. Done earlier, the tool would
        // simply open the new file and the case would not arise.
        while (!hasOpen(add.processId(), db.path()) && add.state() == QProcess::Running && waited.elapsed() < 20000)
            QThread::msleep(2);
        QVERIFY2(add.state() == QProcess::Running, "the tool did not wait for the lock");
        QVERIFY(hasOpen(add.processId(), db.path()));
        const QString part = db.path() + u".new"_qs;
        QVERIFY(QFile::copy(incoming, part));
        // On POSIX std::rename replaces an existing file in one step, whereas QFile::rename
        // refuses when the target exists. The waiting tool's descriptor still refers to the old
        // file, now without a name; leaving the block then releases the lock it waits for.
        QVERIFY(std::rename(QFile::encodeName(part).constData(), QFile::encodeName(db.path()).constData()) == 0);
    }
    QVERIFY(add.waitForFinished(30000));
    const QString said = QString::fromLocal8Bit(add.readAllStandardError());
    QCOMPARE(add.exitCode(), 1);
    QVERIFY2(said.contains(db::replacedText()), qPrintable(said));
    // Looks at the new file under the database's name: the refused account must not have reached
    // it either.
    QCOMPARE(accounts(db.path(), db.key()), QStringList{u"before"_qs});
    QString check;
    dumpFile(db.path(), db.key(), &check);
    QCOMPARE(check, u"ok"_qs);

    // The next try works on the new file.
    QProcess again;
    startAdmin(again, db.path(), db.key(),
               {u"user"_qs, u"add"_qs, u"late"_qs, u"--rights"_qs, u"11111"_qs, u"--no-password"_qs});
    QVERIFY(again.waitForFinished(30000));
    QCOMPARE(again.exitCode(), 0);
    // The extra parentheses keep the preprocessor from taking the comma inside the braces as a
    // separator of macro arguments.
    QCOMPARE(accounts(db.path(), db.key()), (QStringList{u"before"_qs, u"late"_qs}));
}

// Real restores, each with accounts added by other processes started at moments spread over it: every
// account whose tool said it was added is in the restored file, or was added before the restore took
// the file (it is in the replaced file the restore kept); every other tool said why not.
void TestBackupReliability::accountsAddedDuringRestoresAreKeptOrRefused()
{
    TempDatabase db;
    synthetic::fill(db.connection(), {200, 0, 2000, 10}, u"甲"_qs);
    db.addUser(u"base"_qs, u"pw"_qs);
    const QString backupFile = db.directory() + u"/b.db"_qs;
    maintenance::backup(db.connection(), backupFile);
    db.connection().close();

    QElapsedTimer clock;
    qint64 restoreMs = 0;
    {
        QProcess p;
        startAdmin(p, db.path(), db.key(), {u"restore"_qs, backupFile});
        clock.start();
        QVERIFY(p.waitForFinished(60000));
        restoreMs = clock.elapsed();
        QCOMPARE(p.exitCode(), 0);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QSD_DB_PASSWORD"_qs, db.key());
    int added = 0, refused = 0, restoresRefused = 0;
    for (int round = 0; round < 6; ++round) {
        QProcess restore;
        restore.setProcessEnvironment(env);
        restore.start(QString::fromUtf8(QSD_ADMIN), {u"--database"_qs, db.path(), u"restore"_qs, backupFile});
        QVERIFY(restore.waitForStarted());
        // QProcess can be neither copied nor moved, so the vector holds pointers.
        std::vector<std::unique_ptr<QProcess>> adders;
        QStringList names;
        for (int i = 0; i < 4; ++i) {
            // The pauses add up. For a restore of 1000 ms they are 200, 400, 600 and 800 ms, which
            // starts the tools about 200, 600, 1200 and 2000 ms after the restore: two during a
            // run of the timed length and two after it.
            QThread::msleep(quint64(restoreMs) * quint64(i + 1) / 5);
            names << u"u%1_%2"_qs.arg(round).arg(i);
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(env);
            p->start(QString::fromUtf8(QSD_ADMIN), {u"--database"_qs, db.path(), u"user"_qs, u"add"_qs, names.last(),
                                                    u"--rights"_qs, u"11111"_qs, u"--no-password"_qs});
            QVERIFY(p->waitForStarted());
            adders.push_back(std::move(p));
        }
        QVERIFY(restore.waitForFinished(60000));
        // A restore may be refused while the other tools are busy with the file. That is counted
        // but is no failure; the accounts are checked all the same.
        restoresRefused += restore.exitCode() == 0 ? 0 : 1;
        QStringList before;
        const QString keptLine = u"被替换的数据库保留为 "_qs;
        // A restore names the replaced file it kept on a line with this prefix, and the accounts
        // are read from there. Without such a line `before` stays empty, and each reported account
        // must then be in the current file.
        for (const QString &line : QString::fromLocal8Bit(restore.readAllStandardOutput()).split(u'\n'))
            if (line.startsWith(keptLine))
                before = accounts(line.mid(keptLine.size()).trimmed(), db.key());
        QStringList reported;
        for (std::size_t i = 0; i < adders.size(); ++i) {
            QVERIFY(adders[i]->waitForFinished(60000));
            if (adders[i]->exitCode() == 0) {
                reported << names[qsizetype(i)];
                ++added;
            } else {
                const QString said = QString::fromLocal8Bit(adders[i]->readAllStandardError());
                QVERIFY2(!said.trimmed().isEmpty(), "a tool failed without a word");
                ++refused;
            }
        }
        const QStringList stored = accounts(db.path(), db.key());
        // Checked within the round, since the next restore puts the backup's content back and
        // drops accounts added now. The names carry round and position, u2_3 being the fourth of
        // the third round, so none is mistaken for an earlier one.
        for (const QString &name : reported)
            QVERIFY2(stored.contains(name) || before.contains(name),
                     qPrintable(u"reported added, missing: "_qs + name));
        QString check;
        dumpFile(db.path(), db.key(), &check);
        QCOMPARE(check, u"ok"_qs);
    }
    // How many were added or refused depends on timing, so the numbers are logged and not
    // asserted.
    qInfo("restore %lld ms; accounts added %d, refused %d; restores refused %d", restoreMs, added, refused,
          restoresRefused);
}

// The test class is declared in this .cpp, so the code moc generates for its Q_OBJECT has to be
// included below.
QTEST_MAIN(TestBackupReliability)
#include "tst_backup_reliability.moc"
