#pragma once

#include "db/Connection.h"

#include <QTemporaryDir>

namespace testsupport {

// Column name → text, for rows written straight into a table.
using ColumnValues = QList<std::pair<QString, QString>>;
void insertRow(db::Connection &connection, const QString &table, const ColumnValues &values);

// Every row of each table with its rowid, a line a row, in rowid order: equal dumps, equal tables.
QString dumpTables(db::Connection &connection, const QStringList &tables);
// The same of a database file, opened with `key`.
QString dumpFile(const QString &file, const QString &key, const QStringList &tables);
// Copies a database file over `to`, dropping what a connection left beside `to` (log, shared memory).
// False when the copy failed.
bool copyDatabaseFile(const QString &from, const QString &to);

// A fresh encrypted database with the schema, in a directory of its own that goes with the fixture.
class TempDatabase {
public:
    static QString defaultKey() { return QStringLiteral("test-key"); }

    explicit TempDatabase(const QString &key = defaultKey());

    QString path() const { return m_path; }
    QString key() const { return m_key; }
    QString directory() const { return m_dir.path(); }
    db::Connection &connection() { return m_connection; }

    // An account with a hashed password (cheap hash parameters, for speed).
    void addUser(const QString &name, const QString &password, const QString &rights = QStringLiteral("11111"));
    // A row written as it stands, for flags the admin tool would refuse (" 1", "2", "", null).
    void addRawUser(const QString &name, const QString &storedPassword, const QVariantList &flags);

    // Rows of a table, every column as text, in rowid order.
    QList<QStringList> rows(const QString &table, const QStringList &columns);
    int count(const QString &table);

private:
    QTemporaryDir m_dir;
    QString m_path;
    QString m_key;
    db::Connection m_connection;
};

} // namespace testsupport
