/*
 * Checks a PostgreSQL server run for tests: that it answers on a Unix socket in its own directory,
 * keeps databases apart, admits a role only with its password, and comes back with its data after
 * a stop. All tests talk to the one object that TestServer::instance() returns, so databases,
 * roles and the running state carry over from test to test. Administration goes through that
 * object, while Client looks at the result over a separate libpq connection.
 */
#include "TestServer.h"

#include <QFileInfo>
#include <QTest>

#include <libpq-fe.h>

#include <memory>
#include <stdexcept>

using testsupport::TestServer;

namespace {

// One client connection; the first column of the first row of a query, or its error.
class Client {
public:
    // PQconnectdb waits for the outcome and returns a connection object even when the login fails,
    // so connected() has to be asked and PQfinish is due in either case.
    explicit Client(const QString &conninfo) : m_conn(PQconnectdb(conninfo.toUtf8().constData()), PQfinish) {}
    bool connected() const { return PQstatus(m_conn.get()) == CONNECTION_OK; }
    QString error() const { return QString::fromUtf8(PQerrorMessage(m_conn.get())); }
    QString value(const char *sql)
    {
        // PQgetvalue points into the result, so the text is copied into a QString before PQclear
        // runs at the end of the scope. An SQL null reads as an empty string.
        std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(m_conn.get(), sql), PQclear);
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) < 1)
            return QStringLiteral("error: ") + error();
        return QString::fromUtf8(PQgetvalue(r.get(), 0, 0));
    }

private:
    std::unique_ptr<PGconn, decltype(&PQfinish)> m_conn;
};

QString withPassword(const QString &conninfo, const QString &password)
{
    QString quoted = password;
    // Backslashes go first; the other way round, those put before the apostrophes would be doubled
    // as well. The password it's a s\ecret becomes it\'s a s\\ecret.
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return conninfo + QStringLiteral(" password='") + quoted + u'\'';
}

} // namespace

class TestPgServer : public QObject {
    Q_OBJECT
private slots:
    void startsOnItsOwnSocketOnly();
    void databasesAreSeparate();
    void rolesLogInOnlyWithTheirPassword_data();
    void rolesLogInOnlyWithTheirPassword();
    void stopLosesTheServerAndStartBringsItBack();
};

void TestPgServer::startsOnItsOwnSocketOnly()
{
    TestServer &server = TestServer::instance();
    QVERIFY(server.isRunning());
    QVERIFY(
        QFileInfo(server.socketDirectory() + QStringLiteral("/.s.PGSQL.") + QString::number(server.port())).exists());
    QCOMPARE(server.connectionString(QStringLiteral("x")),
             QStringLiteral("host=%1 port=%2 dbname=x user=%3")
                 .arg(server.socketDirectory(), QString::number(server.port()), server.superuser()));

    const QString database = server.createDatabase();
    Client client(server.connectionString(database));
    QVERIFY2(client.connected(), qPrintable(client.error()));
    QCOMPARE(client.value("select current_user"), server.superuser());
    // An empty setting means the server listens on no TCP address. A failed query cannot pass for
    // it, as value() would then return a text that starts with "error: ".
    QCOMPARE(client.value("show listen_addresses"), QString());
    QCOMPARE(client.value("select pg_encoding_to_char(encoding) || ' ' || datcollate || ' ' || datctype "
                          "from pg_database where datname = current_database()"),
             QStringLiteral("UTF8 C C"));
}

void TestPgServer::databasesAreSeparate()
{
    TestServer &server = TestServer::instance();
    const QString first = server.createDatabase();
    const QString second = server.createDatabase();
    QVERIFY(first != second);

    server.execute(first, QStringLiteral("create table t (v text); insert into t values ('一')"));
    QCOMPARE(Client(server.connectionString(first)).value("select v from t"), QStringLiteral("一"));
    try {
        server.execute(second, QStringLiteral("select v from t"));
        QFAIL("the table of one database was seen from another");
    } catch (const std::runtime_error &e) {
        // The message is checked too, since a server that cannot be reached also ends in a
        // runtime_error.
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("relation \"t\" does not exist")), e.what());
    }
}

void TestPgServer::rolesLogInOnlyWithTheirPassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("admitted");
    QTest::newRow("its password") << QStringLiteral("it's a s\\ecret") << true;
    QTest::newRow("another password") << QStringLiteral("its a secret") << false;
}

void TestPgServer::rolesLogInOnlyWithTheirPassword()
{
    QFETCH(QString, password);
    QFETCH(bool, admitted);
    TestServer &server = TestServer::instance();
    // A name that needs quoting in SQL and in the connection string alike.
    const QString role = QStringLiteral("录入 员");
    // The function runs once per data row, but a role belongs to the whole server and can be
    // created only once.
    static bool made = false;
    if (!made) {
        server.createRole(role, QStringLiteral("it's a s\\ecret"));
        made = true;
    }

    Client client(withPassword(server.connectionString(QStringLiteral("postgres"), role), password));
    QCOMPARE(client.connected(), admitted);
    if (admitted)
        QCOMPARE(client.value("select current_user"), role);
    else
        QVERIFY2(client.error().contains(QStringLiteral("password authentication failed for user \"录入 员\"")),
                 qPrintable(client.error()));
}

void TestPgServer::stopLosesTheServerAndStartBringsItBack()
{
    TestServer &server = TestServer::instance();
    const QString database = server.createDatabase();
    server.execute(database, QStringLiteral("create table kept (v int); insert into kept values (7)"));
    // Opened before the stop, to show that a connection already in use breaks as well as new ones.
    Client open(server.connectionString(database));
    QVERIFY(open.connected());

    server.stop();
    QVERIFY(!server.isRunning());
    QVERIFY(open.value("select 1").startsWith(QStringLiteral("error: ")));
    QVERIFY(!Client(server.connectionString(database)).connected());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, server.execute(database, QStringLiteral("select 1")));

    // Needed for more than this test: the server is shared and has to run again for whatever comes
    // next.
    server.start();
    QVERIFY(server.isRunning());
    Client again(server.connectionString(database));
    QVERIFY2(again.connected(), qPrintable(again.error()));
    QCOMPARE(again.value("select v from kept"), QStringLiteral("7"));
}

QTEST_GUILESS_MAIN(TestPgServer)
#include "tst_pgserver.moc"
