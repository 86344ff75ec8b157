// The database server as the stations and the administrator meet it: set-up, rights and copies with
// qsd-admin, two stations importing at once, logins refused, and the server lost in the middle of a
// save, an import and a copy.
#include "Synthetic.h"
#include "TempDatabase.h"
#include "TestServer.h"

#include "db/Schema.h"
#include "db/Sql.h"
#include "db/Transaction.h"
#include "db/Users.h"
#include "exchange/Exchange.h"
#include "maintenance/AuditTrail.h"
#include "maintenance/DatabaseCopy.h"
#include "stores/OutputWorkingCopy.h"
#include "stores/PerformanceStore.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

using testsupport::TestServer;

namespace {

const QString kStation = u"station_a"_qs;
const QString kStationPassword = u"a-station's password"_qs;
const QString kFileKey = u"file-key"_qs;

// Every survey row, sorted (with its key, unless an import makes new ones): equal digests, equal
// contents whatever the engine.  The accounts only where the connection may read them whole (the file,
// the server's owner).
QString surveyDigest(db::Connection &c, bool withKeys = true, bool accounts = false)
{
    QStringList tables{u"tdc_kyglz"_qs, u"tdc_flyxgz"_qs, u"tdc_xmfzr"_qs, u"tdc_ktcc"_qs};
    if (accounts)
        tables << u"tdc_user"_qs;
    return testsupport::surveyDigest(c, tables, withKeys);
}

qint64 count(db::Connection &c, const QString &table)
{
    return c.query(u"select count(*) from "_qs + table).value(0, 0).toLongLong();
}

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run admin(const QStringList &arguments, const QString &password = {}, const QByteArray &input = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"PGPASSWORD"_qs);
    env.insert(u"QSD_DB_PASSWORD"_qs, password.isEmpty() ? kFileKey : password);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QSD_ADMIN), arguments);
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// An empty database on the test server, and the connection strings of its owner and of a station.
struct ServerDatabase {
    ServerDatabase()
    {
        TestServer &server = TestServer::instance();
        name = server.createDatabase();
        owner = server.connectionString(name);
        station = server.connectionString(name, kStation);
    }
    // Set up as the README says: init as the owner, then an account of every right, which the
    // station logs in as.
    void setUp()
    {
        QCOMPARE(admin({u"--server"_qs, owner, u"init"_qs}).exitCode, 0);
        addAccount(kStation, kStationPassword, u"11111"_qs);
    }
    void addAccount(const QString &name, const QString &password, const QString &rights) const
    {
        db::Connection c;
        c.openServer(owner, {});
        db::users::add(c, name, password, rights, db::users::HashCost::Minimal);
    }
    void openStation(db::Connection &c) const { c.openServer(station, kStationPassword); }
    void asOwner(const QString &sql) const
    {
        db::Connection c;
        c.openServer(owner, {});
        c.execScript(sql);
    }
    QString name, owner, station;
};

// A file database of its own, with rows.
struct FileDatabase {
    explicit FileDatabase(const synthetic::Counts &counts, const QString &tag = u"甲"_qs)
    {
        path = dir.filePath(u"QSD.db"_qs);
        db::Connection c;
        c.create(path, kFileKey);
        db::schema::create(c);
        synthetic::fill(c, counts, tag);
    }
    QTemporaryDir dir;
    QString path;
};

// Stops the server once `statement` of the station is held in the server (a trigger there sleeps).
class StopWhileBusy {
public:
    StopWhileBusy()
        : m_thread([] {
              std::this_thread::sleep_for(std::chrono::milliseconds(400));
              TestServer::instance().stop();
          })
    {}
    ~StopWhileBusy()
    {
        m_thread.join();
        TestServer::instance().start();
    }

private:
    std::thread m_thread;
};

void sleepOn(const ServerDatabase &d, const QString &when, const QString &table)
{
    d.asOwner(u"CREATE FUNCTION qsd_test_sleep() RETURNS trigger LANGUAGE plpgsql AS "
              "$$BEGIN PERFORM pg_sleep(30); RETURN NEW; END$$;"
              "CREATE TRIGGER sleepy "_qs
              + when + u" ON "_qs + table + u" FOR EACH ROW EXECUTE FUNCTION qsd_test_sleep()"_qs);
}

void wake(const ServerDatabase &d, const QString &table)
{
    d.asOwner(u"DROP TRIGGER sleepy ON "_qs + table + u"; DROP FUNCTION qsd_test_sleep()"_qs);
}

stores::Fields performanceFields(const QString &project)
{
    stores::Fields fields;
    for (const QString &c : db::schema::columns(u"tdc_xmfzr"))
        fields.append({c, c == u"项目名称" ? project : c == u"填写日期" ? u"2011-07-01"_qs : u"x"_qs});
    return fields;
}

} // namespace

class TestServerEngine : public QObject {
    Q_OBJECT
private slots:
    void adminSetsUpGrantsAndCopiesBothWays();
    void stationRightsAreOnlyTheRows();
    void loginsRefusedAsTheFilesAre();
    void twoStationsImportingAtOnceEqualOneOrder();
    void serverLostMidSave();
    void serverLostMidImport();
    void serverLostMidCopy();
    void statementOutlivesItsLostConnection();
};

void TestServerEngine::adminSetsUpGrantsAndCopiesBothWays()
{
    ServerDatabase d;
    const Run init = admin({u"--server"_qs, d.owner, u"init"_qs});
    QCOMPARE(init.exitCode, 0);
    QVERIFY2(init.out.startsWith(u"已在数据库服务器 "_qs), qPrintable(init.out));
    const Run again = admin({u"--server"_qs, d.owner, u"init"_qs});
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.err.contains(u"已有本系统的表，不会覆盖"_qs), qPrintable(again.err));

    FileDatabase file({15, 7, 12, 3});
    {
        db::Connection c;
        c.open(file.path, kFileKey);
        c.exec(u"insert into tdc_user (user_id, user_pwd, priv_1, priv_2, priv_3, priv_4, priv_5) "
               "values ('张三', 'hash', '1', '0', '1', '0', '1')"_qs);
        db::schema::ensureTrailTable(c);
        c.exec(
            u"insert into tdc_log (log_time, user_id, action) values ('2011-07-01 08:00:00.000', '张三', '保存')"_qs);
    }
    const Run copied = admin({u"copy"_qs, u"--from"_qs, file.path, u"--to"_qs, d.owner});
    QVERIFY2(copied.exitCode == 0, qPrintable(copied.err));
    QVERIFY2(copied.out.contains(u"tdc_kyglz\t15\n"_qs) && copied.out.contains(u"tdc_ktcc\t36\n"_qs)
                 && copied.out.contains(u"tdc_log\t1\n"_qs),
             qPrintable(copied.out));
    // An account made with the owner's connection, its password read from standard input.
    const Run added = admin({u"--server"_qs, d.owner, u"user"_qs, u"add"_qs, kStation, u"--rights"_qs, u"11111"_qs}, {},
                            kStationPassword.toUtf8() + '\n');
    QVERIFY2(added.exitCode == 0, qPrintable(added.err));

    db::Connection fileConnection, station;
    fileConnection.open(file.path, kFileKey);
    d.openStation(station);
    QCOMPARE(surveyDigest(station), surveyDigest(fileConnection));
    {
        db::Connection owner;
        owner.openServer(d.owner, {});
        QCOMPARE(owner.query(u"select user_id, user_pwd from tdc_user where user_id = '张三'"_qs).row(0),
                 (QStringList{u"张三"_qs, u"hash"_qs}));
    }
    // The server numbers the next row after the copied ones.
    maintenance::audit::record(station, {u"保存"_qs, {}, {}, {}, {}});
    QCOMPARE(station.query(u"select max(log_id) from tdc_log"_qs).value(0, 0), u"3"_qs); // after the account's
    // The copied account has a role of its own, which logs in once an administrator gives it a password.
    QVERIFY_THROWS_EXCEPTION(db::Error, station.checkLogin(u"张三"_qs, u"hash"_qs));
    db::users::setPassword(station, u"张三"_qs, u"张三的密码"_qs, db::users::HashCost::Minimal);
    station.checkLogin(u"张三"_qs, u"张三的密码"_qs);

    // A target with rows is left alone unless asked.
    const Run refused = admin({u"copy"_qs, u"--from"_qs, file.path, u"--to"_qs, d.owner});
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains(u"目标数据库不是空的"_qs), qPrintable(refused.err));
    QCOMPARE(count(station, u"tdc_kyglz"_qs), 15);
    QCOMPARE(admin({u"copy"_qs, u"--from"_qs, file.path, u"--to"_qs, d.owner, u"--replace"_qs}).exitCode, 0);
    // The accounts went with the replaced rows, and their roles' rights with them.
    QVERIFY_THROWS_EXCEPTION(db::Error, count(station, u"tdc_kyglz"_qs));
    d.addAccount(kStation, kStationPassword, u"11111"_qs);
    d.openStation(station);
    QCOMPARE(surveyDigest(station), surveyDigest(fileConnection));

    // And back into a new file, which then holds the same.
    const QString back = file.dir.filePath(u"back.db"_qs);
    const Run returned = admin({u"copy"_qs, u"--from"_qs, d.owner, u"--to"_qs, back});
    QCOMPARE(returned.exitCode, 0);
    db::Connection backConnection;
    backConnection.open(back, kFileKey);
    QCOMPARE(surveyDigest(backConnection), surveyDigest(fileConnection));
    // An account keeps a hash it brought; one whose password is the server's can log in to the file only
    // once it is given one there.
    QCOMPARE(backConnection.query(u"select user_id, user_pwd from tdc_user order by user_id"_qs).row(0),
             (QStringList{u"station_a"_qs, u"!"_qs}));
    QCOMPARE(backConnection.query(u"select user_pwd from tdc_user where user_id = '张三'"_qs).value(0, 0), u"hash"_qs);
    // The copied line, and the replacement's own, which names where the rows came from.
    QCOMPARE(count(backConnection, u"tdc_log"_qs), 2);
    QVERIFY(backConnection.query(u"select detail from tdc_log order by log_id desc"_qs)
                .value(0, 0)
                .startsWith(u"复制替换了全部数据（来自 "_qs));
}

void TestServerEngine::stationRightsAreOnlyTheRows()
{
    ServerDatabase d;
    d.setUp();
    db::Connection station;
    d.openStation(station);
    synthetic::fill(station, {2, 2, 2, 2}, u"甲"_qs);
    QCOMPARE(count(station, u"tdc_ktcc"_qs), 4);
    // Keys made by the server, in the braced form of the file's.
    const QString key = station.query(u"select GUID from tdc_kyglz"_qs).value(0, 0);
    QVERIFY2(QRegularExpression(u"^\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}$"_qs)
                 .match(key)
                 .hasMatch(),
             qPrintable(key));
    for (const QString &sql : {u"drop table tdc_kyglz"_qs, u"alter table tdc_user add column x text"_qs,
                               u"create table other (a text)"_qs}) {
        try {
            station.execScript(sql);
            QFAIL(qPrintable(u"allowed: "_qs + sql));
        } catch (const db::Error &e) {
            QVERIFY2(e.message().contains(u"权限"_qs) || e.message().contains(u"permission denied"_qs),
                     qPrintable(e.message()));
        }
    }
    QCOMPARE(count(station, u"tdc_kyglz"_qs), 2);
}

void TestServerEngine::loginsRefusedAsTheFilesAre()
{
    ServerDatabase d;
    d.setUp();
    db::Connection c;
    try {
        c.openServer(d.station, u"wrong"_qs);
        QFAIL("a wrong password opened the database");
    } catch (const db::Error &e) {
        QVERIFY2(e.message().startsWith(u"无法登录数据库服务器：用户名或密码不对。（"_qs), qPrintable(e.message()));
        QVERIFY2(e.message().contains(u"password authentication failed"_qs), qPrintable(e.message()));
    }
    QVERIFY(!c.isOpen());
    // Every later action tries again and says the same.
    QVERIFY_THROWS_EXCEPTION(db::Error, c.query(u"select 1"_qs));

    QTemporaryDir nowhere;
    try {
        c.openServer(u"host="_qs + nowhere.path() + u" dbname=qsd user=x"_qs, u"x"_qs);
        QFAIL("an unreachable server opened");
    } catch (const db::Error &e) {
        QVERIFY2(e.message().startsWith(u"无法连接数据库服务器（"_qs), qPrintable(e.message()));
    }
}

// Two admin tools importing overlapping workbooks at once into the server: the result equals one of the
// two serial orders.
void TestServerEngine::twoStationsImportingAtOnceEqualOneOrder()
{
    FileDatabase base({20, 0, 30, 5}, u"甲"_qs);
    FileDatabase firstSource({10, 0, 15, 5}, u"甲"_qs);
    FileDatabase secondSource({12, 0, 25, 5}, u"乙"_qs);
    {
        db::Connection c;
        c.open(secondSource.path, kFileKey);
        synthetic::fill(c, {5, 0, 5, 2}, u"甲"_qs);
    }
    const QString first = base.dir.filePath(u"first.xls"_qs), second = base.dir.filePath(u"second.xls"_qs);
    for (const auto &[source, workbook] : {std::pair{&firstSource, first}, std::pair{&secondSource, second}}) {
        db::Connection c;
        c.open(source->path, kFileKey);
        QVERIFY(exchange::exportWorkbook(c, workbook).error.isEmpty());
    }
    const auto serialDigest = [&](const QString &a, const QString &b) {
        ServerDatabase d;
        d.setUp();
        admin({u"copy"_qs, u"--from"_qs, base.path, u"--to"_qs, d.owner, u"--replace"_qs});
        d.addAccount(kStation, kStationPassword, u"11111"_qs); // the replaced accounts went
        for (const QString &w : {a, b})
            admin({u"--server"_qs, d.station, u"import"_qs, w, u"--overwrite"_qs, u"yes"_qs}, kStationPassword);
        db::Connection c;
        d.openStation(c);
        return surveyDigest(c, false);
    };
    const QString firstThenSecond = serialDigest(first, second), secondThenFirst = serialDigest(second, first);
    QVERIFY(firstThenSecond != secondThenFirst);
    for (const int delayMs : {0, 40, 120}) {
        ServerDatabase d;
        d.setUp();
        QCOMPARE(admin({u"copy"_qs, u"--from"_qs, base.path, u"--to"_qs, d.owner, u"--replace"_qs}).exitCode, 0);
        d.addAccount(kStation, kStationPassword, u"11111"_qs);
        QProcess a, b;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QSD_DB_PASSWORD"_qs, kStationPassword);
        a.setProcessEnvironment(env);
        b.setProcessEnvironment(env);
        a.start(QStringLiteral(QSD_ADMIN),
                {u"--server"_qs, d.station, u"import"_qs, first, u"--overwrite"_qs, u"yes"_qs});
        QTest::qWait(delayMs);
        b.start(QStringLiteral(QSD_ADMIN),
                {u"--server"_qs, d.station, u"import"_qs, second, u"--overwrite"_qs, u"yes"_qs});
        for (QProcess *p : {&a, &b}) // one may be done already
            QVERIFY(p->state() == QProcess::NotRunning || p->waitForFinished(120000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        db::Connection c;
        d.openStation(c);
        const QString digest = surveyDigest(c, false);
        QVERIFY2(digest == firstThenSecond || digest == secondThenFirst,
                 qPrintable(u"delay "_qs + QString::number(delayMs) + u"\n"_qs + digest + u"\n"_qs + firstThenSecond
                            + u"\n"_qs + secondThenFirst + u"\n"_qs + QString::fromUtf8(a.readAll() + b.readAll())));
    }
}

void TestServerEngine::serverLostMidSave()
{
    ServerDatabase d;
    d.setUp();
    db::Connection station;
    d.openStation(station);
    stores::PerformanceStore store(station);
    stores::OutputWorkingCopy outputs(station);
    outputs.clear();
    outputs.insert(u"1"_qs, u"1"_qs, {{u"name"_qs, u"论文甲"_qs}});
    stores::PerformanceSave save;
    save.projectName = u"项目甲"_qs;
    save.entryDay = u"2011-07-01"_qs;
    save.fields = performanceFields(u"项目甲"_qs);
    save.workingCopyOpening = station.opening();
    const QString key = store.save(save);
    QCOMPARE(count(station, u"tdc_ktcc"_qs), 1);

    // A replacement held up in the server while it stops.
    store.reopen(key);
    outputs.insert(u"1"_qs, u"2"_qs, {{u"name"_qs, u"论文乙"_qs}});
    sleepOn(d, u"BEFORE INSERT"_qs, u"tdc_ktcc"_qs);
    save.replacedKey = key;
    save.rewritesOutputs = true;
    save.workingCopyOpening = station.opening();
    try {
        StopWhileBusy stop;
        store.save(save);
        QFAIL("a save survived the server's stop");
    } catch (const db::Error &e) {
        QVERIFY2(e.message().contains(u"连接已断开"_qs) || e.message().contains(u"terminat"_qs),
                 qPrintable(e.message()));
    }
    wake(d, u"tdc_ktcc"_qs);
    // Nothing half-written: the stored questionnaire and its one output as before.
    db::Connection look;
    d.openStation(look);
    QCOMPARE(look.query(u"select GUID from tdc_xmfzr"_qs).value(0, 0), key);
    QCOMPARE(count(look, u"tdc_ktcc"_qs), 1);
    // The station's connection comes back, but its working copy did not survive: the save says so
    // instead of storing the project without its outputs.
    try {
        store.save(save);
        QFAIL("a save without its working copy went through");
    } catch (const db::Error &e) {
        QVERIFY2(e.message().startsWith(u"与数据库的连接中断过"_qs), qPrintable(e.message()));
    }
    QCOMPARE(count(look, u"tdc_ktcc"_qs), 1);
    // Opened again, it saves.
    store.reopen(key);
    outputs.insert(u"1"_qs, u"2"_qs, {{u"name"_qs, u"论文乙"_qs}});
    save.workingCopyOpening = station.opening();
    store.save(save);
    QCOMPARE(count(look, u"tdc_ktcc"_qs), 2);
    QCOMPARE(count(look, u"tdc_xmfzr"_qs), 1);
}

void TestServerEngine::serverLostMidImport()
{
    FileDatabase source({10, 0, 10, 3}, u"乙"_qs);
    const QString workbook = source.dir.filePath(u"w.xls"_qs);
    {
        db::Connection c;
        c.open(source.path, kFileKey);
        QVERIFY(exchange::exportWorkbook(c, workbook).error.isEmpty());
    }
    ServerDatabase d;
    d.setUp();
    db::Connection station;
    d.openStation(station);
    synthetic::fill(station, {3, 0, 3, 1}, u"甲"_qs);
    const QString before = surveyDigest(station);
    QVERIFY(exchange::emptyStaging(station));
    exchange::stageWorkbook(station, workbook);
    const exchange::Duplicates asked = exchange::findDuplicates(station);
    sleepOn(d, u"BEFORE INSERT"_qs, u"tdc_xmfzr"_qs);
    try {
        StopWhileBusy stop;
        exchange::merge(station, asked);
        QFAIL("a merge survived the server's stop");
    } catch (const db::Error &e) {
        QVERIFY(!e.message().isEmpty());
    }
    wake(d, u"tdc_xmfzr"_qs);
    QCOMPARE(surveyDigest(station), before); // the next action reconnects; nothing of the merge stored
    // The import once more, from its start (the staging went with the connection), goes through.
    QVERIFY(exchange::emptyStaging(station));
    exchange::stageWorkbook(station, workbook);
    const exchange::MergeCounts n = exchange::merge(station, exchange::findDuplicates(station));
    QCOMPARE(n.xmfzrAdded, 10);
    QCOMPARE(count(station, u"tdc_xmfzr"_qs), 13);
    QCOMPARE(count(station, u"tdc_ktcc"_qs), 33);
}

void TestServerEngine::serverLostMidCopy()
{
    FileDatabase file({30, 10, 30, 4});
    ServerDatabase d;
    QCOMPARE(admin({u"--server"_qs, d.owner, u"init"_qs}).exitCode, 0); // a copy goes into an empty database
    sleepOn(d, u"BEFORE INSERT"_qs, u"tdc_ktcc"_qs);
    {
        db::Connection from, to;
        from.open(file.path, kFileKey);
        to.openServer(d.owner, {}); // only the owner may replace the trail and the accounts
        try {
            StopWhileBusy stop;
            maintenance::copyDatabase(from, to, false);
            QFAIL("a copy survived the server's stop");
        } catch (const db::Error &e) {
            QVERIFY(!e.message().isEmpty());
        }
    }
    wake(d, u"tdc_ktcc"_qs);
    db::Connection station;
    station.openServer(d.owner, {});
    for (const QString &t : db::schema::storedTables())
        QCOMPARE(count(station, t), 0);
    const Run copied = admin({u"copy"_qs, u"--from"_qs, file.path, u"--to"_qs, d.owner});
    QCOMPARE(copied.exitCode, 0);
    QCOMPARE(count(station, u"tdc_ktcc"_qs), 120);
}

// A statement a window still holds (a query read in batches) when the server drops the connection:
// using it fails with the server's words, the connection's next action connects again, and the
// statement goes without touching the new connection.
void TestServerEngine::statementOutlivesItsLostConnection()
{
    ServerDatabase d;
    d.setUp();
    db::Connection c;
    d.openStation(c);
    synthetic::fill(c, {3, 0, 0, 0}, u"甲"_qs);
    {
        db::Statement held = c.prepare(u"select GUID from tdc_kyglz where 单位名称 <> ?"_qs);
        held.bind(1, u"x"_qs);
        QVERIFY(held.step());
        const quint64 before = c.opening();
        TestServer::instance().stop();
        TestServer::instance().start();
        held.reset();
        held.bind(1, u"x"_qs);
        QVERIFY_THROWS_EXCEPTION(db::Error, held.step());
        QCOMPARE(count(c, u"tdc_kyglz"_qs), 3); // connected again
        QVERIFY(c.opening() != before);
    }
    QCOMPARE(count(c, u"tdc_kyglz"_qs), 3);
}

QTEST_GUILESS_MAIN(TestServerEngine)
#include "tst_server.moc"
