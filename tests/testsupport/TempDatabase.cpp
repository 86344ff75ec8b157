/*
 * Gives tests a database of their own on either engine, with helpers that compare, fill and
 * sabotage its tables. onServer() picks the engine for the whole run, and the constructor builds
 * the schema accordingly. On the server two identities are kept: the fixture's connection logs in
 * as the station role, while work that needs ownership opens a short-lived connection from
 * m_owner. Refusals set by refuse() on the server are remembered in m_refused until allow() drops
 * them.
 */
#include "TempDatabase.h"

#include "TestServer.h"
#include "db/Schema.h"
#include "db/Sql.h"
#include "db/Users.h"

#include <QCryptographicHash>
#include <QFile>
#include <QUuid>

namespace testsupport {

QString dumpTables(db::Connection &connection, const QStringList &tables)
{
    QString out;
    for (const QString &table : tables) {
        const QString columns = connection.isServer() ? u"*"_qs : u"rowid, *"_qs; // a column of its own there
        const db::RowSet rows =
            connection.query(u"select "_qs + columns + u" from "_qs + table + u" order by rowid"_qs);
        out += table + u'\n';
        // The unit separator keeps column borders visible: "ab", "c" and "a", "bc" give different
        // lines.
        for (qsizetype r = 0; r < rows.rowCount(); ++r)
            out += rows.row(r).join(QChar(0x1f)) + u'\n';
    }
    return out;
}

// Builds one entry per table, its name, row count and a SHA-1 of its rows, so a differing digest
// shows which table differs and whether the count does.
QString surveyDigest(db::Connection &connection, const QStringList &tables, bool withKeys)
{
    QString digest;
    for (const QString &table : tables) {
        const db::RowSet rows = connection.query(
            u"select "_qs + db::sql::columnList(db::schema::columns(table, withKeys)) + u" from "_qs + table);
        QStringList lines;
        for (qsizetype r = 0; r < rows.rowCount(); ++r)
            lines << rows.row(r).join(QChar(0x1f));
        // The query sets no order, so the lines are sorted to make the hash independent of how
        // either engine returns them.
        lines.sort();
        digest += table + u':' + QString::number(rows.rowCount()) + u':'
                  + QString::fromLatin1(
                      QCryptographicHash::hash(lines.join(u'\n').toUtf8(), QCryptographicHash::Sha1).toHex())
                  + u';';
        // Checked apart from the hash, which leaves the keys out when withKeys is false. Keys A,
        // A, B give 3 - 2 = 1 and the mark; a null key also counts, as count(distinct) skips
        // nulls.
        if (db::schema::table(table).hasKey) {
            const db::RowSet keys = connection.query(u"select count(*) - count(distinct \"GUID\") from "_qs + table);
            if (keys.value(0, 0) != u"0")
                digest += u"doubled keys;"_qs;
        }
    }
    return digest;
}

QString dumpFile(const QString &file, const QString &key, const QStringList &tables)
{
    db::Connection c;
    c.open(file, key);
    return dumpTables(c, tables);
}

bool copyDatabaseFile(const QString &from, const QString &to)
{
    // QFile::copy does not overwrite, and an old log left beside the target would be taken for the
    // new file's. Only the main file is copied, so changes still in the source's own -wal do not
    // come along.
    for (const QString &suffix : {u""_qs, u"-wal"_qs, u"-shm"_qs})
        QFile::remove(to + suffix);
    return QFile::copy(from, to);
}

// Columns and values are collected in step, so the nth parameter belongs to the nth column. Values
// are bound; table and column names go into the statement as they are.
void insertRow(db::Connection &connection, const QString &table, const ColumnValues &values)
{
    QStringList columns;
    db::Params params;
    for (const auto &[column, value] : values) {
        columns << column;
        params << value;
    }
    connection.exec(db::sql::insertStatement(table, columns), params);
}

bool onServer()
{
    // Read once per process, so the engine cannot change between fixtures.
    static const bool server = qEnvironmentVariable("QSD_TEST_ENGINE") == u"server";
    return server;
}

namespace {

const char *const kStationRole = "qsd_station";
const char *const kStationPassword = "station-pw";

} // namespace

TempDatabase::TempDatabase(const QString &key) : m_path(m_dir.filePath(QStringLiteral("QSD.db"))), m_key(key)
{
    if (!onServer()) {
        m_connection.create(m_path, m_key);
        db::schema::create(m_connection);
        return;
    }
    TestServer &server = TestServer::instance();
    // A role belongs to the whole server, not to one database, so it is made once per process and
    // shared by every fixture.
    static const bool roleMade = [&] {
        server.createRole(QString::fromLatin1(kStationRole), QString::fromLatin1(kStationPassword));
        return true;
    }();
    (void)roleMade;
    const QString database = server.createDatabase();
    {
        db::Connection owner;
        owner.openServer(server.connectionString(database), {});
        db::schema::create(owner);
        // The fixture's own connection may do all an account of every right may, without being one.
        db::schema::grantEveryRight(owner, QString::fromLatin1(kStationRole));
        // One function serves every refusal: the message comes as the trigger's argument. It is
        // made here by the owner, before any trigger can name it.
        owner.execScript(u"CREATE FUNCTION qsd_test_refuse() RETURNS trigger LANGUAGE plpgsql AS "
                         "$$BEGIN RAISE EXCEPTION '%', TG_ARGV[0]; END$$"_qs);
    }
    // On the server m_path holds the station's connection string and m_key its password, so code
    // that uses path() and key() must not take the path for a file.
    m_owner = server.connectionString(database);
    m_path = server.connectionString(database, QString::fromLatin1(kStationRole));
    m_key = QString::fromLatin1(kStationPassword);
    m_connection.openServer(m_path, m_key);
}

void TempDatabase::openOwner(db::Connection &other) const
{
    if (onServer())
        other.openServer(m_owner, {});
    else
        other.openSameAs(m_connection);
}

QString TempDatabase::trailAccount(const QString &claimed)
{
    return onServer() ? QString::fromLatin1(kStationRole) : claimed;
}

void TempDatabase::refuse(db::Connection &connection, const QString &when, const QString &table, bool rollback,
                          const QString &name, const QString &given)
{
    // A message given wins; otherwise the text follows the kind of failure, "disk full" for a
    // rollback and "refused" for the rest.
    const QString message = !given.isEmpty() ? given : rollback ? u"disk full"_qs : u"refused"_qs;
    // In SQLite, raise(rollback) ends the whole transaction, while raise(abort) undoes only the
    // current statement and leaves the transaction open.
    if (!connection.isServer()) {
        connection.execScript(u"create temp trigger "_qs + name + u' ' + when + u" on "_qs + table
                              + u" begin select raise("_qs + (rollback ? u"rollback"_qs : u"abort"_qs) + u", '"_qs
                              + message + u"'); end"_qs);
        return;
    }
    // Any failure spoils the whole transaction on the server: both kinds are one there.
    const QString own = table.endsWith(u"_temp") ? u"pg_temp."_qs : QString();
    const QString sql = u"CREATE TRIGGER "_qs + name + u' ' + when + u" ON "_qs + own + table
                        + u" FOR EACH ROW EXECUTE FUNCTION public.qsd_test_refuse('"_qs + message + u"')"_qs;
    if (own.isEmpty())
        asOwner(sql); // a stored table: only its owner may
    else
        connection.execScript(sql); // the connection's own working table
    // Dropping a trigger on the server needs its table, which allow() is not given. The name is
    // the key, so refusals in force at the same time need different names.
    m_refused[name] = own + table;
}

// For the server only: m_owner stays empty when the database is a file. The overload with values
// handles both engines.
void TempDatabase::asOwner(const QString &sql) const
{
    db::Connection owner;
    owner.openServer(m_owner, {});
    owner.execScript(sql);
}

void TempDatabase::asOwner(const QString &sql, const db::Params &values)
{
    if (!onServer()) {
        m_connection.exec(sql, values);
        return;
    }
    db::Connection owner;
    owner.openServer(m_owner, {});
    owner.exec(sql, values);
}

void TempDatabase::allow(db::Connection &connection, const QString &name)
{
    if (!connection.isServer()) {
        connection.execScript(u"drop trigger "_qs + name);
        return;
    }
    const QString table = m_refused.take(name);
    const QString sql = u"DROP TRIGGER "_qs + name + u" ON "_qs + table;
    // A pg_temp table exists only in the session that made it, so allow() must get the same
    // connection as refuse() did.
    if (table.startsWith(u"pg_temp."))
        connection.execScript(sql);
    else
        asOwner(sql);
}

db::Settings TempDatabase::settings() const
{
    db::Settings s{m_path, m_key};
    // The path is a connection string here, so it moves from the file field to the server field;
    // the password stays as set.
    if (onServer()) {
        s.databaseFile.clear();
        s.server = m_path;
    }
    return s;
}

void TempDatabase::addUser(const QString &name, const QString &password, const QString &rights)
{
    if (onServer()) {
        // As the owner, whatever role the fixture's connection has logged in as since.
        db::Connection owner;
        owner.openServer(m_owner, {});
        db::users::add(owner, name, password, rights, db::users::HashCost::Minimal);
        return;
    }
    db::users::add(m_connection, name, password, rights, db::users::HashCost::Minimal);
}

void TempDatabase::addRawUser(const QString &name, const QString &storedPassword, const QVariantList &flags)
{
    db::Params values{name, storedPassword};
    values += flags;
    // The statement has seven placeholders: two flags make four values, and three nulls fill
    // priv_3 to priv_5. At most five flags fit.
    while (values.size() < 7)
        values << QVariant();
    const QString insert = QStringLiteral("insert into tdc_user (user_id, user_pwd, priv_1, priv_2, priv_3, priv_4, "
                                          "priv_5) values ($1, $2, $3, $4, $5, $6, $7)");
    if (!onServer()) {
        m_connection.exec(insert, values);
        return;
    }
    // The row as it stands, and the account's role with the password an empty stored value stands for;
    // a value kept in the clear is no server password (nothing logs in with it).
    db::Connection owner;
    owner.openServer(m_owner, {});
    owner.exec(insert, values);
    // A row without a name is stored but gets no server role.
    if (name.isEmpty())
        return;
    const QString password = storedPassword.isEmpty() ? db::users::serverPassword({}) : QUuid::createUuid().toString();
    owner.query(u"select qsd_make_role($1, $2)"_qs, {name, owner.passwordVerifier(name, password)});
    owner.query(u"select qsd_sync_account($1)"_qs, {name});
}

// Values come back in the order of `columns`, not of the table.
QList<QStringList> TempDatabase::rows(const QString &table, const QStringList &columns)
{
    const db::RowSet set =
        m_connection.query(u"select "_qs + db::sql::columnList(columns) + u" from "_qs + table + u" order by rowid"_qs);
    QList<QStringList> result;
    for (qsizetype r = 0; r < set.rowCount(); ++r)
        result << set.row(r);
    return result;
}

int TempDatabase::count(const QString &table)
{
    return m_connection.query(u"select count(*) from "_qs + table).value(0, 0).toInt();
}

} // namespace testsupport
