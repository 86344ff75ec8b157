// The database server as the stations and the administrator meet it: set-up, rights and copies with
// qsd-admin, two stations importing at once, logins refused, and the server lost in the middle of a
// save, an import and a copy.
#include "LinkProxy.h"
#include "Synthetic.h"
#include "TempDatabase.h"
#include "TestServer.h"

#include "db/Schema.h"
#include "db/Settings.h"
#include "db/Sql.h"
#include "db/Transaction.h"
#include "db/Users.h"
#include "db/server/Server.h"
#include "exchange/Exchange.h"
#include "maintenance/Accounts.h"
#include "maintenance/AuditTrail.h"
#include "maintenance/DatabaseCopy.h"
#include "stores/OutputWorkingCopy.h"
#include "stores/PerformanceStore.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using testsupport::TestServer;

namespace {

const QString kStation = u"station_a"_qs;
const QString kStationPassword = u"a-station's password"_qs;
// Key for the database files made here. admin() also hands it to the tool when no password is
// given, so files the tool reads or writes open here with the same key.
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

// The table name is joined into the SQL as it stands, so pass fixed names or those from the
// schema.
qint64 count(db::Connection &c, const QString &table)
{
    return c.query(u"select count(*) from "_qs + table).value(0, 0).toLongLong();
}

// A Run keeps exit code -1 when the tool did not start, ran past the time limit or crashed, so it
// matches neither the 0 nor the 1 the tests expect.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run admin(const QStringList &arguments, const QString &password = {}, const QByteArray &input = {},
          const QString &serverPassword = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"PGPASSWORD"_qs);
    if (!serverPassword.isEmpty())
        env.insert(u"PGPASSWORD"_qs, serverPassword);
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
    QString as(const QString &role) const { return TestServer::instance().connectionString(name, role); }
    void openOwner(db::Connection &c) const { c.openServer(owner, {}); }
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
    // The filling connection ends with the constructor, before a test or the tool opens the file.
    // The directory is removed with this object, so workbooks and copies that tests put into `dir`
    // go with it, and connections to them should be declared later.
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
    // The countdown of 400 ms starts here, so declare the object just before the statement to be
    // interrupted. Declared inside a try block, it is destroyed during unwinding, before the catch
    // body runs: the destructor waits for the stop and starts the server again, so the code after
    // the catch can connect.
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

// Holds up each row inserted into the table for 30 s, far longer than the 400 ms after which
// StopWhileBusy acts. NEW is returned, so the row itself is unchanged. The trigger is committed
// and outlives the restart; call wake() before the same work is tried again. The names are fixed,
// so a database can have one such trigger at a time.
void sleepOn(const ServerDatabase &d, const QString &when, const QString &table)
{
    d.asOwner(u"CREATE FUNCTION qsd_test_sleep() RETURNS trigger LANGUAGE plpgsql AS "
              "$$BEGIN PERFORM pg_sleep(30); RETURN NEW; END$$;"
              "CREATE TRIGGER sleepy "_qs
              + when + u" ON "_qs + table + u" FOR EACH ROW EXECUTE FUNCTION qsd_test_sleep()"_qs);
}

// The trigger goes first, since PostgreSQL refuses to drop a function that a trigger still uses.
void wake(const ServerDatabase &d, const QString &table)
{
    d.asOwner(u"DROP TRIGGER sleepy ON "_qs + table + u"; DROP FUNCTION qsd_test_sleep()"_qs);
}

// Gives each column of tdc_xmfzr a value: the project name, the date 2011-07-01, and "x" for the
// rest. The name and date must agree with projectName and entryDay of the save they are put into.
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
    void parametersAreCountedFromTheText_data();
    void parametersAreCountedFromTheText();
    void aStatementGoesAsWrittenInOneRoundTrip();
    void oneConnectionMovesBetweenTheEngines();
    void accountsMayDoOnlyWhatTheirRightsAllow();
    void deletionsAreUndoneFromTheServersHistory();
    void onlyTheProgramsRolesConnectAndLock();
    void aStationWhoseLinkIsCutLetsTheLockGo();
    void linksToAnotherComputerNeedAVerifiedCertificate();
    void upgradeKeepsEveryRowAndTheTrail();
    void eachAccountDoesItsWorkAndNoMore();
    void anOwnerWithCreateRoleSetsUpAsTheReadmeSays();
    // Last: it restarts the server with TLS on loopback.
    void verifiedLinkRefusesADowngradeAndAWrongAuthority();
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
        c.exec(u"update tdc_kyglz set \"Q1\" = null where rowid = 2"_qs); // a missing answer stays missing
        db::schema::ensureTrailTable(c);
        c.exec(
            u"insert into tdc_log (log_time, user_id, action) values ('2011-07-01 08:00:00.000', '张三', '保存')"_qs);
        c.exec(u"insert into tdc_query (table_name, row_key, column_name, query_text, raised_by, raised_at, status) "
               "values ('tdc_kyglz', 'k', 'Q1', '核对', '张三', '2011-07-01 08:00:00', '待回复')"_qs);
    }
    const Run copied = admin({u"copy"_qs, u"--from"_qs, file.path, u"--to"_qs, d.owner});
    QVERIFY2(copied.exitCode == 0, qPrintable(copied.err));
    QVERIFY2(copied.out.contains(u"tdc_kyglz\t15\n"_qs) && copied.out.contains(u"tdc_ktcc\t36\n"_qs)
                 && copied.out.contains(u"tdc_log\t1\n"_qs) && copied.out.contains(u"tdc_query\t1\n"_qs),
             qPrintable(copied.out));
    // An account made with the owner's connection, its password read from standard input.
    const Run added = admin({u"--server"_qs, d.owner, u"user"_qs, u"add"_qs, kStation, u"--rights"_qs, u"11111"_qs}, {},
                            kStationPassword.toUtf8() + '\n');
    QVERIFY2(added.exitCode == 0, qPrintable(added.err));

    db::Connection fileConnection, station;
    fileConnection.open(file.path, kFileKey);
    d.openStation(station);
    QCOMPARE(surveyDigest(station), surveyDigest(fileConnection));
    QCOMPARE(station.query(u"select count(*) from tdc_kyglz where \"Q1\" is null"_qs).value(0, 0), u"1"_qs);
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
    const QString key = station.query(u"select \"GUID\" from tdc_kyglz"_qs).value(0, 0);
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
        // The message has two parts: the program's own sentence, then the server's words in
        // brackets. Both are checked, so neither may be lost.
        QVERIFY2(e.message().startsWith(u"无法登录数据库服务器：用户名或密码不对。（"_qs), qPrintable(e.message()));
        QVERIFY2(e.message().contains(u"password authentication failed"_qs), qPrintable(e.message()));
    }
    QVERIFY(!c.isOpen());
    // Every later action tries again and says the same.
    QVERIFY_THROWS_EXCEPTION(db::Error, c.query(u"select 1"_qs));

    QTemporaryDir nowhere;
    try {
        // On Unix the client library takes a host beginning with "/" as a directory holding the
        // server's socket. This one is empty, so the connection fails at once, without needing an
        // unused port.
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
    QCOMPARE(look.query(u"select \"GUID\" from tdc_xmfzr"_qs).value(0, 0), key);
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
    // The steps depend on each other in this order: empty the staging, stage the workbook, find
    // duplicates, merge. The trigger is set after the first three, so it is the merge that gets
    // held up.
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
    // The workbook's rows have another tag than the station's, so all 10 are new: 3 + 10 = 13
    // projects, and 3 × 1 + 10 × 3 = 33 outputs.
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
        db::Statement held = c.prepare(u"select \"GUID\" from tdc_kyglz where 单位名称 <> $1"_qs);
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

void TestServerEngine::parametersAreCountedFromTheText_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("unnumbered");
    QTest::newRow("none") << u"select 1"_qs << 0 << false;
    QTest::newRow("again") << u"select $1 || $2 || $1"_qs << 2 << false;
    QTest::newRow("ten and more") << u"select $10, $9"_qs << 10 << false;
    QTest::newRow("in a literal") << u"select 'it''s $3', $1"_qs << 1 << false;
    QTest::newRow("in a quoted name") << u"select \"$4\", $1"_qs << 1 << false;
    QTest::newRow("in comments") << u"select /* $7 */ $2, $1 -- $5"_qs << 2 << false;
    QTest::newRow("in a body") << u"DO $$ BEGIN PERFORM $3; END $$"_qs << 0 << false;
    QTest::newRow("in a tagged body") << u"select $q$ $9 ? $q$, $1"_qs << 1 << false;
    QTest::newRow("part of a name") << u"select a$1 from t"_qs << 0 << false;
    QTest::newRow("question mark") << u"select ? from t"_qs << 0 << true;
    QTest::newRow("question mark quoted") << u"select '?', \"?\""_qs << 0 << false;
}

void TestServerEngine::parametersAreCountedFromTheText()
{
    QFETCH(QString, sql);
    QFETCH(int, count);
    QFETCH(bool, unnumbered);
    bool question = !unnumbered;
    QCOMPARE(db::server::parameterCount(sql, &question), count);
    QCOMPARE(question, unnumbered);
}

void TestServerEngine::aStatementGoesAsWrittenInOneRoundTrip()
{
    ServerDatabase d;
    d.setUp();
    db::Connection c;
    d.openStation(c);
    synthetic::fill(c, {2, 0, 0, 0}, u"甲"_qs);
    const quint64 before = c.serverRoundTrips();
    const db::RowSet rows = c.query(
        u"select $1 || '$2' || $1 as t, count(\"GUID\") from tdc_kyglz where \"Q1\" is not null or 单位名称 = $1"_qs,
        {u"甲"_qs});
    QCOMPARE(c.serverRoundTrips() - before, quint64(1));
    QCOMPARE(rows.row(0), (QStringList{u"甲$2甲"_qs, u"2"_qs}));
    QVERIFY_THROWS_EXCEPTION(db::Error, c.query(u"select $1 || $2"_qs, {u"a"_qs}));
    // The older form is refused here as on the file, not rewritten.
    QVERIFY_THROWS_EXCEPTION(db::Error, c.query(u"select count(*) from tdc_kyglz where 单位名称 = ?"_qs, {u"甲"_qs}));
}

void TestServerEngine::oneConnectionMovesBetweenTheEngines()
{
    ServerDatabase d;
    d.setUp();
    testsupport::TempDatabase file;
    file.connection().exec(u"insert into tdc_kyglz (单位名称) values ($1)"_qs, {u"文件"_qs});
    db::Connection c;
    c.open(file.path(), file.key());
    QVERIFY(!c.isServer());
    QVERIFY_THROWS_EXCEPTION(db::Error, c.session());
    d.openStation(c);
    QVERIFY(c.isServer() && c.isOpen());
    QVERIFY_THROWS_EXCEPTION(db::Error, c.handle());
    QCOMPARE(c.query(u"select count(*) from tdc_kyglz"_qs).value(0, 0), u"0"_qs);
    QVERIFY(c.serverRoundTrips() > 0);
    db::Connection worker;
    worker.openSameAs(c);
    QVERIFY(worker.isServer());
    QCOMPARE(worker.role(), c.role());
    c.openSameAs(file.connection());
    QVERIFY(!c.isServer() && c.isOpen());
    QCOMPARE(c.serverRoundTrips(), quint64(0));
    QCOMPARE(c.describe(), file.path());
    QCOMPARE(c.query(u"select 单位名称 from tdc_kyglz"_qs).value(0, 0), u"文件"_qs);
}

namespace {

const QStringList kSurvey{u"tdc_kyglz"_qs, u"tdc_flyxgz"_qs, u"tdc_xmfzr"_qs, u"tdc_ktcc"_qs};

// Everything an account could spoil, as the owner reads it: the survey rows with their numbers, the
// accounts, the trail and the history.
QString everything(const ServerDatabase &d)
{
    db::Connection owner;
    d.openOwner(owner);
    return testsupport::dumpTables(owner, kSurvey + QStringList{u"tdc_user"_qs, u"tdc_log"_qs, u"tdc_change"_qs});
}

// The server's refusal of one statement, in its words; empty when it ran.
QString refusal(db::Connection &c, const QString &sql)
{
    try {
        c.execScript(sql);
    } catch (const db::Error &e) {
        return e.message().isEmpty() ? u"?"_qs : e.message();
    }
    return {};
}

struct Accounts {
    ServerDatabase d;
    Accounts()
    {
        d.setUp();
        d.addAccount(u"clerk"_qs, u"clerk-pw"_qs, u"10100"_qs);
        d.addAccount(u"nobody"_qs, u"nobody-pw"_qs, u"00000"_qs);
        db::Connection station;
        d.openStation(station);
        synthetic::fill(station, {3, 2, 4, 3}, u"甲"_qs);
    }
    void logIn(db::Connection &c, const QString &name) const { c.openServer(d.as(name), name + u"-pw"_qs); }
};

} // namespace

// Through libpq, as psql would, an account of rights 10100 and one of 00000 try one statement each of
// what the program would never let them do: the server refuses every one and nothing changes.
void TestServerEngine::accountsMayDoOnlyWhatTheirRightsAllow()
{
    Accounts a;
    const QString before = everything(a.d);
    const QStringList forbidden{
        u"select user_pwd from tdc_user where user_id = 'station_a'"_qs,
        u"select * from tdc_user"_qs,
        u"update tdc_user set priv_1 = '1', priv_2 = '1', priv_3 = '1', priv_4 = '1', priv_5 = '1' "
        "where user_id = session_user"_qs,
        u"select qsd_account_rights(session_user, '11111')"_qs,
        u"grant qsd_admin to "_qs + u"session_user"_qs,
        u"insert into tdc_user (user_id, priv_1, priv_2, priv_3, priv_4, priv_5) values ('x', '1', '1', '1', '1', '1')"_qs,
        u"select qsd_account_add('x', 'SCRAM-SHA-256$4096:x', '11111')"_qs,
        u"create role x login password 'x'"_qs,
        u"select qsd_account_password('station_a', 'SCRAM-SHA-256$4096:x')"_qs,
        u"update tdc_log set action = '保存'"_qs,
        u"delete from tdc_log"_qs,
        u"update tdc_change set role = 'station_a'"_qs,
        u"delete from tdc_change"_qs,
        u"insert into tdc_log (log_time, user_id, computer, action) values ('2011-07-01', 'station_a', 'pc', '登录')"_qs,
        u"insert into tdc_change (table_name, operation, role) values ('tdc_xmfzr', 'DELETE', 'station_a')"_qs,
        u"select * from qsd_lock for update"_qs,
        u"lock table qsd_lock"_qs,
        u"truncate tdc_xmfzr"_qs,
        u"select qsd_restore(null, null, null, null)"_qs,
        u"delete from public.tdc_kyglz_temp"_qs, // the stored working tables are no one's
    };
    for (const QString &name : {u"clerk"_qs, u"nobody"_qs}) {
        db::Connection c;
        a.logIn(c, name);
        for (const QString &sql : forbidden)
            QVERIFY2(!refusal(c, sql).isEmpty(), qPrintable(name + u": "_qs + sql));
    }
    // The account of no rights may neither read nor write a questionnaire.
    db::Connection nobody;
    a.logIn(nobody, u"nobody"_qs);
    for (const QString &sql :
         {u"select count(*) from tdc_kyglz"_qs, u"select count(*) from tdc_xmfzr"_qs, u"delete from tdc_xmfzr"_qs,
          u"delete from tdc_kyglz"_qs, u"select count(*) from tdc_log"_qs,
          // The server's save of the program runs with its caller's rights.
          u"select qsd_save_xmfzr('', '{\"项目名称\": \"x\"}', 'x', '2011-07-01', false, '保存', '', 'pc')"_qs})
        QVERIFY2(!refusal(nobody, sql).isEmpty(), qPrintable(sql));
    QCOMPARE(everything(a.d), before);

    // A copy --replace needs the owner: refused for both, and nothing changed.
    QTemporaryDir dir;
    const QString empty = dir.filePath(u"empty.db"_qs);
    {
        db::Connection c;
        c.create(empty, kFileKey);
        db::schema::create(c);
    }
    for (const QString &name : {u"clerk"_qs, u"nobody"_qs}) {
        const Run copied = admin({u"copy"_qs, u"--from"_qs, empty, u"--to"_qs, a.d.as(name), u"--replace"_qs}, kFileKey,
                                 {}, name + u"-pw"_qs);
        QVERIFY2(copied.exitCode == 1 && copied.err.contains(u"权限"_qs), qPrintable(copied.err));
    }
    // Account management needs an administrator's connection.
    const Run added =
        admin({u"--server"_qs, a.d.as(u"clerk"_qs), u"user"_qs, u"add"_qs, u"x"_qs, u"--rights"_qs, u"11111"_qs},
              u"clerk-pw"_qs, "x-password\n");
    QVERIFY2(added.exitCode == 1 && added.err.contains(u"只有拥有全部权限的用户才能管理账户"_qs),
             qPrintable(added.err));
    QCOMPARE(everything(a.d), before);

    // What the program lets them do still works: a trail line (in the server's words who and when) and
    // their own password.
    db::Connection clerk;
    a.logIn(clerk, u"clerk"_qs);
    maintenance::audit::setCurrentAccount(u"station_a"_qs); // what a client says is not what is stored
    maintenance::audit::record(clerk, {u"保存"_qs, {}, {}, {}, {}});
    db::Connection owner;
    a.d.openOwner(owner);
    const db::RowSet line =
        owner.query(u"select user_id, log_time > to_char(now() - interval '1 minute', 'YYYY-MM-DD HH24:MI') "
                    "from tdc_log order by log_id desc limit 1"_qs);
    QCOMPARE(line.row(0), (QStringList{u"clerk"_qs, u"1"_qs}));
    db::Connection self; // as the application logs in
    db::Settings settings;
    settings.server = a.d.as(u"nobody"_qs).section(u" user="_qs, 0, 0);
    self.prepareServer(settings);
    self.logIn(u"nobody"_qs, u"nobody-pw"_qs);
    QVERIFY_THROWS_EXCEPTION(db::Error,
                             maintenance::accounts::changeOwnPassword(self, u"nobody"_qs, u"wrong"_qs, u"new-pw"_qs,
                                                                      db::users::HashCost::Minimal));
    maintenance::accounts::changeOwnPassword(self, u"nobody"_qs, u"nobody-pw"_qs, u"new-pw"_qs,
                                             db::users::HashCost::Minimal);
    nobody.checkLogin(u"nobody"_qs, u"new-pw"_qs);
    self.close();
    self.query(u"select 1"_qs); // connects again with the new password
    QVERIFY_THROWS_EXCEPTION(db::Error, db::users::setPassword(nobody, u"clerk"_qs, u"x-pw"_qs));
}

// The deletion an entry right allows leaves the server's history (who, from where, when, the old rows),
// and one qsd-admin command brings every row back as it was, itself in the trail.
void TestServerEngine::deletionsAreUndoneFromTheServersHistory()
{
    Accounts a;
    db::Connection owner;
    a.d.openOwner(owner);
    const QString before = testsupport::dumpTables(owner, kSurvey);
    const QString since = owner.query(u"select clock_timestamp()::text"_qs).value(0, 0);
    db::Connection clerk;
    a.logIn(clerk, u"clerk"_qs);
    QCOMPARE(clerk.exec(u"delete from tdc_ktcc"_qs), 12);
    QCOMPARE(clerk.exec(u"delete from tdc_xmfzr"_qs), 4);
    QCOMPARE(clerk.exec(u"update tdc_kyglz set \"单位名称\" = 'changed'"_qs), 3);
    const db::RowSet history = owner.query(
        u"select operation, count(*), min(role), max(role), min(client), bool_and(changed_at >= $1::timestamptz), "
        "count(old_row) from tdc_change where changed_at >= $1::timestamptz group by operation order by operation"_qs,
        {since});
    QCOMPARE(history.rowCount(), 2);
    QCOMPARE(history.row(0),
             (QStringList{u"DELETE"_qs, u"16"_qs, u"clerk"_qs, u"clerk"_qs, u"local"_qs, u"1"_qs, u"16"_qs}));
    QCOMPARE(history.row(1),
             (QStringList{u"UPDATE"_qs, u"3"_qs, u"clerk"_qs, u"clerk"_qs, u"local"_qs, u"1"_qs, u"3"_qs}));
    const Run listed = admin({u"--server"_qs, a.d.owner, u"history"_qs, u"--by"_qs, u"clerk"_qs});
    QCOMPARE(listed.exitCode, 0);
    QCOMPARE(listed.out.count(u"\tclerk\tlocal\ttdc_xmfzr\tDELETE\t{"_qs), 4);

    const Run restored =
        admin({u"--server"_qs, a.d.owner, u"restore-changes"_qs, u"--since"_qs, since, u"--by"_qs, u"clerk"_qs});
    QVERIFY2(restored.exitCode == 0 && restored.out.contains(u"已恢复 19 行"_qs), qPrintable(restored.err));
    QCOMPARE(testsupport::dumpTables(owner, kSurvey), before);
    QVERIFY(owner.query(u"select detail from tdc_log order by log_id desc limit 1"_qs)
                .value(0, 0)
                .startsWith(u"从变更记录恢复 19 行"_qs));
    // One change alone, by its number.
    const QString one = owner.query(u"select max(change_id) from tdc_change where operation = 'DELETE'"_qs).value(0, 0);
    QCOMPARE(clerk.exec(u"delete from tdc_xmfzr"_qs), 4);
    const QString last = owner.query(u"select max(change_id) from tdc_change"_qs).value(0, 0);
    QCOMPARE(admin({u"--server"_qs, a.d.owner, u"restore-changes"_qs, u"--change"_qs, last}).exitCode, 0);
    QCOMPARE(owner.query(u"select count(*) from tdc_xmfzr"_qs).value(0, 0), u"1"_qs);
    QVERIFY(one != last);
}

// CONNECT is the program's roles' only; the write lock is not an advisory lock anyone may hold, an
// account without a write right takes none, and a holder that stops answering loses it when the
// server ends its idle transaction.
void TestServerEngine::onlyTheProgramsRolesConnectAndLock()
{
    Accounts a;
    TestServer::instance().createRole(u"outsider"_qs, u"outsider-pw"_qs);
    db::Connection outsider;
    try {
        outsider.openServer(a.d.as(u"outsider"_qs), u"outsider-pw"_qs);
        QFAIL("a role outside the program connected");
    } catch (const db::Error &e) {
        QVERIFY2(e.message().contains(u"permission denied for database"_qs), qPrintable(e.message()));
    }

    db::Connection nobody, clerk, station;
    a.logIn(nobody, u"nobody"_qs);
    a.logIn(clerk, u"clerk"_qs);
    a.d.openStation(station);
    station.setBusyTimeoutMs(300);
    const auto stationWrites = [&] {
        db::Transaction tx(station);
        station.exec(u"update tdc_kyglz set \"单位性质\" = \"单位性质\""_qs);
        tx.commit();
    };
    nobody.execScript(u"select pg_advisory_lock(20110701)"_qs); // the old lock: no longer the program's
    nobody.execScript(u"BEGIN"_qs);
    QCOMPARE(nobody.query(u"select qsd_write_lock()"_qs).value(0, 0), u"0"_qs);
    stationWrites();
    nobody.execScript(u"ROLLBACK"_qs);

    // The clerk holds it and goes silent: the station waits its lock timeout, then the server ends the
    // clerk's transaction (30 s in use; 1 s here) and the station writes.
    clerk.execScript(u"SET idle_in_transaction_session_timeout = '1s'; BEGIN"_qs);
    QCOMPARE(clerk.query(u"select qsd_write_lock()"_qs).value(0, 0), u"1"_qs);
    try {
        stationWrites();
        QFAIL("the lock did not hold");
    } catch (const db::Error &e) {
        QVERIFY2(e.message().startsWith(u"另一个程序正在写入数据库，请稍后再试。"_qs), qPrintable(e.message()));
    }
    QTest::qWait(1500);
    stationWrites();
    QVERIFY_THROWS_EXCEPTION(db::Error, clerk.query(u"select 1"_qs)); // its session is gone
    clerk.query(u"select 1"_qs);                                      // and the next action connects again
    // The database's own bound, for every session that does not set one.
    QCOMPARE(station.query(u"select current_setting('idle_in_transaction_session_timeout')"_qs).value(0, 0), u"30s"_qs);

    // A station killed while it holds the lock: the server sees its link close and the lock goes at once.
    const QString psql = QStandardPaths::findExecutable(u"psql"_qs);
    if (psql.isEmpty())
        QSKIP("no psql to hold the lock from another process");
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"PGPASSWORD"_qs, u"clerk-pw"_qs);
    holder.setProcessEnvironment(env);
    holder.start(psql, {u"-X"_qs, u"-q"_qs, u"-v"_qs, u"ON_ERROR_STOP=1"_qs, a.d.as(u"clerk"_qs)});
    QVERIFY(holder.waitForStarted());
    holder.write("BEGIN;\nSELECT qsd_write_lock();\n\\echo held\n");
    QString said;
    while (!said.contains(u"held"_qs) && holder.waitForReadyRead(20000))
        said += QString::fromUtf8(holder.readAll());
    QVERIFY2(said.contains(u"held"_qs), qPrintable(said + QString::fromUtf8(holder.readAllStandardError())));
    QVERIFY_THROWS_EXCEPTION(db::Error, stationWrites());
    holder.kill();
    QVERIFY(holder.waitForFinished());
    station.setBusyTimeoutMs(5000);
    QElapsedTimer waited;
    waited.start();
    stationWrites();
    QVERIFY2(waited.elapsed() < 5000, qPrintable(QString::number(waited.elapsed())));
}

// A station whose network link dies while it holds the write lock (the proxy stops forwarding, every
// socket stays open): to the server it is a transaction left idle, which it ends after 30 s, so the
// others write again within the bound the README states (about 60 s).
void TestServerEngine::aStationWhoseLinkIsCutLetsTheLockGo()
{
    const QString psql = QStandardPaths::findExecutable(u"psql"_qs);
    if (psql.isEmpty())
        QSKIP("no psql to hold the lock from another process");
    Accounts a;
    db::Connection station;
    a.d.openStation(station);
    station.setBusyTimeoutMs(300);
    const auto stationWrites = [&] {
        db::Transaction tx(station);
        station.exec(u"update tdc_kyglz set \"单位性质\" = \"单位性质\""_qs);
        tx.commit();
    };
    TestServer &server = TestServer::instance();
    testsupport::LinkProxy link(server.socketDirectory() + u"/.s.PGSQL."_qs + QString::number(server.port()));
    QString over = a.d.as(u"clerk"_qs);
    over.replace(QRegularExpression(u"host=\\S+"_qs), u"host=127.0.0.1"_qs)
        .replace(QRegularExpression(u"port=\\d+"_qs), u"port=%1"_qs.arg(link.port()));
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"PGPASSWORD"_qs, u"clerk-pw"_qs);
    holder.setProcessEnvironment(env);
    holder.start(psql, {u"-X"_qs, u"-q"_qs, u"-v"_qs, u"ON_ERROR_STOP=1"_qs, over});
    QVERIFY(holder.waitForStarted());
    holder.write("BEGIN;\nSELECT qsd_write_lock();\n\\echo held\n");
    QString said;
    while (!said.contains(u"held"_qs) && holder.waitForReadyRead(20000))
        said += QString::fromUtf8(holder.readAll());
    QVERIFY2(said.contains(u"held"_qs), qPrintable(said + QString::fromUtf8(holder.readAllStandardError())));

    QVERIFY2(over.contains(u"host=127.0.0.1 "_qs), qPrintable(over));
    link.cut();
    holder.write("SELECT 1;\n"); // nothing gets through any more: no answer comes
    QVERIFY(!holder.waitForReadyRead(1000));
    QVERIFY_THROWS_EXCEPTION(db::Error, stationWrites()); // held behind the dead link
    QElapsedTimer waited;
    waited.start();
    bool wrote = false;
    while (!wrote && waited.elapsed() < 60000) {
        try {
            stationWrites();
            wrote = true;
        } catch (const db::Error &) {
            QTest::qWait(500);
        }
    }
    QVERIFY2(wrote, "the lock stayed with the station behind the cut link");
    holder.kill();
    QVERIFY(holder.waitForFinished());
}

// A server on another computer without a verified certificate is refused before anything is sent; a
// Unix socket and loopback need none.
void TestServerEngine::linksToAnotherComputerNeedAVerifiedCertificate()
{
    const QString refused = u"与数据库服务器（192.0.2.7）的连接没有验证服务器的证书"_qs;
    for (const QString &settings : {u"host=192.0.2.7 dbname=qsd"_qs, u"host=192.0.2.7 dbname=qsd sslmode=require"_qs,
                                    u"postgresql://192.0.2.7/qsd?sslmode=prefer"_qs,
                                    u"host=db.example.org hostaddr=192.0.2.7 dbname=qsd sslmode=allow"_qs}) {
        try {
            db::Connection c;
            c.openServer(settings, u"pw"_qs);
            QFAIL(qPrintable(u"opened: "_qs + settings));
        } catch (const db::Error &e) {
            QVERIFY2(e.message().startsWith(refused) && e.message().contains(u"sslmode=verify-full"_qs)
                         && e.message().contains(u"insecure=yes"_qs),
                     qPrintable(e.message()));
        }
    }
    for (const QString &settings :
         {u"host=192.0.2.7 dbname=qsd sslmode=verify-full sslrootcert=root.crt"_qs,
          u"postgresql://192.0.2.7/qsd?sslmode=verify-ca"_qs, u"host=127.0.0.1 dbname=qsd"_qs,
          u"host=localhost dbname=qsd"_qs, u"host=::1 dbname=qsd"_qs, u"host=/run/postgresql dbname=qsd"_qs})
        QVERIFY2(db::server::linkProblem(settings, false).isEmpty(), qPrintable(settings));
    bool remote = false;
    QVERIFY(db::server::linkProblem(u"host=192.0.2.7 dbname=qsd"_qs, true, &remote).isEmpty());
    QVERIFY(remote);
    // The test server's own socket, with no TLS at all.
    Accounts a;
    db::Connection clerk;
    a.logIn(clerk, u"clerk"_qs);
    QVERIFY(!clerk.isInsecure());
}

// A database an earlier init and grant made (one shared station role) is brought to the accounts, rights
// and history by one command: every row and the trail stay, the shared role may no longer connect, and
// each account logs in once an administrator has given it its server password.
void TestServerEngine::upgradeKeepsEveryRowAndTheTrail()
{
    ServerDatabase d;
    db::Connection owner;
    d.openOwner(owner);
    {
        db::Transaction tx(owner, db::Transaction::Mode::Setup);
        db::schema::createServerTables(owner);
        tx.commit();
    }
    static const bool made = [] {
        TestServer::instance().createRole(u"old_station"_qs, u"old-pw"_qs);
        return true;
    }();
    (void)made;
    owner.execScript(u"GRANT CONNECT ON DATABASE "_qs + d.name
                     + u" TO old_station; GRANT SELECT, INSERT, UPDATE, DELETE ON "_qs
                     + db::schema::storedTables().join(u", "_qs)
                     + u" TO old_station; GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO old_station"_qs);
    // Rows as the old stations stored them, written straight in (the old layout has no write lock).
    FileDatabase file({4, 3, 3, 2});
    {
        db::Connection c;
        c.open(file.path, kFileKey);
        db::users::add(c, u"张三"_qs, u"旧密码"_qs, u"10100"_qs, db::users::HashCost::Minimal);
        maintenance::audit::record(c, {u"保存"_qs, {}, {}, {}, u"旧的一行"_qs});
        for (const QString &table : kSurvey + QStringList{u"tdc_user"_qs, u"tdc_log"_qs}) {
            const QStringList columns = table == u"tdc_log" ? QStringList{u"log_time"_qs, u"user_id"_qs, u"computer"_qs,
                                                                          u"action"_qs, u"detail"_qs}
                                                            : db::schema::columns(table, true);
            const db::RowSet rows =
                c.query(u"select "_qs + db::sql::columnList(columns) + u" from "_qs + table + u" order by rowid"_qs);
            for (qsizetype r = 0; r < rows.rowCount(); ++r) {
                db::Params values;
                for (const QString &v : rows.row(r))
                    values << v;
                owner.exec(db::sql::insertStatement(table, columns), values);
            }
        }
    }
    const QString before = testsupport::dumpTables(owner, kSurvey + QStringList{u"tdc_user"_qs, u"tdc_log"_qs});

    const Run upgraded = admin({u"--server"_qs, d.owner, u"upgrade"_qs});
    QVERIFY2(upgraded.exitCode == 0 && upgraded.out.contains(u"user passwd"_qs), qPrintable(upgraded.err));
    QCOMPARE(testsupport::dumpTables(owner, kSurvey + QStringList{u"tdc_user"_qs, u"tdc_log"_qs}), before);
    try {
        db::Connection old;
        old.openServer(d.as(u"old_station"_qs), u"old-pw"_qs);
        QFAIL("the shared station role still connects");
    } catch (const db::Error &e) {
        QVERIFY2(e.message().contains(u"permission denied for database"_qs), qPrintable(e.message()));
    }
    QVERIFY_THROWS_EXCEPTION(db::Error, owner.checkLogin(u"张三"_qs, u"旧密码"_qs));
    const Run given = admin({u"--server"_qs, d.owner, u"user"_qs, u"passwd"_qs, u"张三"_qs}, {}, "新密码\n");
    QVERIFY2(given.exitCode == 0, qPrintable(given.err));
    db::Connection zhang;
    zhang.openServer(d.as(u"张三"_qs), u"新密码"_qs);
    QCOMPARE(zhang.query(u"select count(*) from tdc_kyglz"_qs).value(0, 0), u"4"_qs);
    QVERIFY(!refusal(zhang, u"select count(*) from tdc_log"_qs).isEmpty()); // 10100: no query right
    // Run again, it changes nothing.
    QCOMPARE(admin({u"--server"_qs, d.owner, u"upgrade"_qs}).exitCode, 0);
    zhang.query(u"select 1"_qs);
}

// What the windows do, as accounts of one right each: the grants cover their work, and the server
// refuses the work of another right.
void TestServerEngine::eachAccountDoesItsWorkAndNoMore()
{
    Accounts a;
    a.d.addAccount(u"entry"_qs, u"entry-pw"_qs, u"00100"_qs);
    a.d.addAccount(u"importer"_qs, u"importer-pw"_qs, u"00001"_qs);
    a.d.addAccount(u"reader"_qs, u"reader-pw"_qs, u"01000"_qs);
    FileDatabase source({0, 0, 3, 2}, u"乙"_qs);
    const QString workbook = source.dir.filePath(u"w.xls"_qs);
    {
        db::Connection c;
        c.open(source.path, kFileKey);
        QVERIFY(exchange::exportWorkbook(c, workbook).error.isEmpty());
    }
    const auto saveProject = [](db::Connection &c) {
        stores::PerformanceStore store(c);
        stores::OutputWorkingCopy outputs(c);
        outputs.clear();
        outputs.insert(u"1"_qs, u"1"_qs, {{u"name"_qs, u"论文甲"_qs}});
        stores::PerformanceSave save;
        save.projectName = u"项目丙"_qs;
        save.entryDay = u"2011-07-01"_qs;
        save.fields = performanceFields(u"项目丙"_qs);
        save.workingCopyOpening = c.opening();
        return store.save(save);
    };
    const auto importBook = [&](db::Connection &c) {
        QVERIFY(exchange::emptyStaging(c));
        exchange::stageWorkbook(c, workbook);
        exchange::merge(c, exchange::findDuplicates(c));
    };
    db::Connection entry, importer, reader;
    a.logIn(entry, u"entry"_qs);
    a.logIn(importer, u"importer"_qs);
    a.logIn(reader, u"reader"_qs);
    QVERIFY(!saveProject(entry).isEmpty());
    importBook(importer);
    QCOMPARE(count(reader, u"tdc_xmfzr"_qs), 4 + 1 + 3); // the fill's, the entry's, the workbook's
    QCOMPARE(count(reader, u"tdc_ktcc"_qs), 12 + 1 + 6);
    QVERIFY_THROWS_EXCEPTION(db::Error, saveProject(reader));
    QVERIFY_THROWS_EXCEPTION(db::Error, importBook(entry));
    QVERIFY(!refusal(entry, u"delete from tdc_kyglz"_qs).isEmpty()); // the research-manager entry is not its
    QCOMPARE(count(reader, u"tdc_xmfzr"_qs), 8);
    // The trail names each as the server saw it.
    db::Connection owner;
    a.d.openOwner(owner);
    QCOMPARE(owner.query(u"select string_agg(distinct user_id, ',' order by user_id) from tdc_log"_qs).value(0, 0),
             u"entry,importer"_qs);
}

// Not a superuser: the owner the README makes (CREATEROLE, owner of the database) sets everything up.
void TestServerEngine::anOwnerWithCreateRoleSetsUpAsTheReadmeSays()
{
    TestServer &server = TestServer::instance();
    const QString database = server.createDatabase();
    server.createRole(u"study_owner"_qs, u"owner-pw"_qs);
    server.execute(u"postgres"_qs,
                   u"ALTER ROLE study_owner CREATEROLE; ALTER DATABASE "_qs + database + u" OWNER TO study_owner"_qs);
    const QString owner = server.connectionString(database, u"study_owner"_qs);
    const Run init = admin({u"--server"_qs, owner, u"init"_qs}, u"owner-pw"_qs);
    QVERIFY2(init.exitCode == 0, qPrintable(init.err));
    const Run added = admin({u"--server"_qs, owner, u"user"_qs, u"add"_qs, u"管理员"_qs, u"--rights"_qs, u"11111"_qs},
                            u"owner-pw"_qs, "管理员的密码\n");
    QVERIFY2(added.exitCode == 0, qPrintable(added.err));
    db::Connection admin1;
    admin1.openServer(server.connectionString(database, u"管理员"_qs), u"管理员的密码"_qs);
    db::users::add(admin1, u"录入员"_qs, u"录入员的密码"_qs, u"10100"_qs, db::users::HashCost::Minimal);
    db::Connection clerk;
    clerk.openServer(server.connectionString(database, u"录入员"_qs), u"录入员的密码"_qs);
    QCOMPARE(clerk.query(u"select user_id, priv_1, priv_3 from tdc_user"_qs).row(0),
             (QStringList{u"录入员"_qs, u"1"_qs, u"1"_qs}));
    QCOMPARE(admin({u"--server"_qs, owner, u"upgrade"_qs}, u"owner-pw"_qs).exitCode, 0);
    clerk.query(u"select count(*) from tdc_xmfzr"_qs);
}

namespace {

bool openssl(const QString &folder, const QStringList &arguments)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(u"openssl"_qs, arguments);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A certificate authority of its own (NAME.crt, NAME.key) in `folder`.
bool makeAuthority(const QString &folder, const QString &name)
{
    return openssl(folder,
                   {u"req"_qs, u"-x509"_qs, u"-newkey"_qs, u"rsa:2048"_qs, u"-nodes"_qs, u"-days"_qs, u"2"_qs,
                    u"-subj"_qs, u"/CN="_qs + name, u"-keyout"_qs, name + u".key"_qs, u"-out"_qs, name + u".crt"_qs});
}

// Answers a client's request for TLS with "no", then passes the plain session on: a downgrade.
class DowngradingProxy {
public:
    DowngradingProxy()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_listener, 4);
        socklen_t size = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &size);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            char request[8];
            if (::recv(client, request, sizeof request, MSG_WAITALL) == sizeof request)
                m_asked = true;
            ::send(client, "N", 1, MSG_NOSIGNAL);
            // Whatever the client sends after that (nothing, if it keeps to its setting) would go on in
            // the clear; the client is expected to hang up.
            char rest[256];
            m_sentInClear = ::recv(client, rest, sizeof rest, 0) > 0;
            ::close(client);
        });
    }
    ~DowngradingProxy()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    int port() const { return m_port; }
    bool asked() const { return m_asked; }
    bool sentInClear() const { return m_sentInClear; }

private:
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_asked{false}, m_sentInClear{false};
    std::thread m_thread;
};

} // namespace

// The test server with TLS on loopback: a verified link works; a link to a server whose certificate
// another authority signed, and one through a proxy that answers "no TLS", are refused, and nothing is
// sent in the clear.
void TestServerEngine::verifiedLinkRefusesADowngradeAndAWrongAuthority()
{
    QTemporaryDir dir;
    const QString f = dir.path();
    QVERIFY(makeAuthority(f, u"office"_qs));
    QVERIFY(makeAuthority(f, u"other"_qs));
    QVERIFY(openssl(f, {u"req"_qs, u"-newkey"_qs, u"rsa:2048"_qs, u"-nodes"_qs, u"-subj"_qs, u"/CN=127.0.0.1"_qs,
                        u"-keyout"_qs, u"server.key"_qs, u"-out"_qs, u"server.csr"_qs}));
    QFile ext(f + u"/ext.cnf"_qs);
    QVERIFY(ext.open(QIODevice::WriteOnly));
    ext.write("subjectAltName=IP:127.0.0.1\n");
    ext.close();
    QVERIFY(openssl(f, {u"x509"_qs, u"-req"_qs, u"-in"_qs, u"server.csr"_qs, u"-CA"_qs, u"office.crt"_qs, u"-CAkey"_qs,
                        u"office.key"_qs, u"-CAcreateserial"_qs, u"-days"_qs, u"2"_qs, u"-extfile"_qs, u"ext.cnf"_qs,
                        u"-out"_qs, u"server.crt"_qs}));
    ServerDatabase d;
    d.setUp();
    TestServer &server = TestServer::instance();
    server.enableTls(f + u"/server.crt"_qs, f + u"/server.key"_qs);
    const QString over =
        u"host=127.0.0.1 port=%1 dbname=%2 user=%3 sslmode=verify-full sslrootcert="_qs.arg(server.port())
            .arg(d.name, kStation);
    db::Connection verified;
    verified.openServer(over + f + u"/office.crt"_qs, kStationPassword);
    QCOMPARE(verified.query(u"select ssl from pg_stat_ssl where pid = pg_backend_pid()"_qs).value(0, 0), u"1"_qs);
    try {
        db::Connection c;
        c.openServer(over + f + u"/other.crt"_qs, kStationPassword);
        QFAIL("a certificate of another authority was taken");
    } catch (const db::Error &e) {
        QVERIFY2(e.message().startsWith(u"无法连接数据库服务器（"_qs) && e.message().contains(u"certificate"_qs),
                 qPrintable(e.message()));
    }
    DowngradingProxy proxy;
    try {
        db::Connection c;
        c.openServer(u"host=127.0.0.1 port=%1 dbname=%2 user=%3 sslmode=verify-full sslrootcert=%4"_qs.arg(proxy.port())
                         .arg(d.name, kStation, f + u"/office.crt"_qs),
                     kStationPassword);
        QFAIL("a downgraded link was taken");
    } catch (const db::Error &e) {
        QVERIFY2(e.message().startsWith(u"无法连接数据库服务器（"_qs) && e.message().contains(u"SSL"_qs),
                 qPrintable(e.message()));
    }
    QVERIFY(proxy.asked());
    QVERIFY(!proxy.sentInClear());
}

QTEST_GUILESS_MAIN(TestServerEngine)
#include "tst_server.moc"
