#pragma once

#include "db/Connection.h"
#include "db/Settings.h"

#include <QMap>
#include <QTemporaryDir>

namespace testsupport {

// Column name → text, for rows written straight into a table.
using ColumnValues = QList<std::pair<QString, QString>>;
void insertRow(db::Connection &connection, const QString &table, const ColumnValues &values);

// Every row of each table with its rowid, a line a row, in rowid order: equal dumps, equal tables.
QString dumpTables(db::Connection &connection, const QStringList &tables);
// The content of each table (with its key `GUID`, unless `withKeys` is false: an import makes new ones),
// rows in any order, as a short text on either engine; with a mark when a keyed table holds a key twice.
QString surveyDigest(db::Connection &connection, const QStringList &tables, bool withKeys);
// The same of a database file, opened with `key`.
QString dumpFile(const QString &file, const QString &key, const QStringList &tables);
// Copies a database file over `to`, dropping what a connection left beside `to` (log, shared memory).
// False when the copy failed.
bool copyDatabaseFile(const QString &from, const QString &to);

// Whether this run's databases are on the test server (QSD_TEST_ENGINE=server): the tests of both
// engines are one source, run once for each.
bool onServer();

// A fresh encrypted database with the schema, in a directory of its own that goes with the fixture; on
// the test server, a fresh database there, set up as qsd-admin init --server and grant do, which the
// fixture's connection reaches as a station's role with its password.
class TempDatabase {
public:
    static QString defaultKey() { return QStringLiteral("test-key"); }

    explicit TempDatabase(const QString &key = defaultKey());

    // Who the trail names for a change made on the fixture's connection: the account the program was
    // told (the file), or the role the server saw log in.
    static QString trailAccount(const QString &claimed);

    QString path() const { return m_path; }
    // The settings that reach this database (the file, or the server with the station's password).
    db::Settings settings() const;
    // Opens `other` on the same database.
    void openAnother(db::Connection &other) const { other.openSameAs(m_connection); }
    // Opens `other` as the database's owner on the server (who reads every row, whoever the fixture's
    // connection has logged in as since); on the file, as openAnother.
    void openOwner(db::Connection &other) const;
    QString key() const { return m_key; }
    QString directory() const { return m_dir.path(); }
    db::Connection &connection() { return m_connection; }

    // An account with a hashed password (cheap hash parameters, for speed).
    void addUser(const QString &name, const QString &password, const QString &rights = QStringLiteral("11111"));
    // A row written as it stands, for flags the admin tool would refuse (" 1", "2", "", null).
    void addRawUser(const QString &name, const QString &storedPassword, const QVariantList &flags);

    // From now on the engine refuses each row `when` ("before insert", "before delete") on `table` for
    // `connection` (on the file: a trigger of that connection's own; on the server: of the table, for
    // every connection, or of the connection's own working table).  `rollback`: the engine gives up the
    // whole transaction, as on a full disk.  allow() takes it back.
    void refuse(db::Connection &connection, const QString &when, const QString &table, bool rollback = false,
                const QString &name = QStringLiteral("refuse"), const QString &message = {});
    void allow(db::Connection &connection, const QString &name = QStringLiteral("refuse"));
    // On the server: statements run as the database's owner (triggers, functions).
    void asOwner(const QString &sql) const;
    // A statement with its values, as the owner on the server (rows of the trail as they stand, say); on
    // the file, on the fixture's connection.
    void asOwner(const QString &sql, const db::Params &values);

    // Rows of a table, every column as text, in rowid order.
    QList<QStringList> rows(const QString &table, const QStringList &columns);
    int count(const QString &table);

private:
    QTemporaryDir m_dir;
    QString m_path;
    QString m_key;
    QString m_owner;                  // on the server: the owner's connection string
    QMap<QString, QString> m_refused; // trigger name → table, on the server
    db::Connection m_connection;
};

} // namespace testsupport
