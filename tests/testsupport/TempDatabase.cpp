#include "TempDatabase.h"

#include "db/Schema.h"
#include "db/Sql.h"
#include "db/Users.h"

#include <QFile>

namespace testsupport {

QString dumpTables(db::Connection &connection, const QStringList &tables)
{
    QString out;
    for (const QString &table : tables) {
        const db::RowSet rows = connection.query(u"select rowid, * from "_qs + table + u" order by rowid"_qs);
        out += table + u'\n';
        for (qsizetype r = 0; r < rows.rowCount(); ++r)
            out += rows.row(r).join(QChar(0x1f)) + u'\n';
    }
    return out;
}

QString dumpFile(const QString &file, const QString &key, const QStringList &tables)
{
    db::Connection c;
    c.open(file, key);
    return dumpTables(c, tables);
}

bool copyDatabaseFile(const QString &from, const QString &to)
{
    for (const QString &suffix : {u""_qs, u"-wal"_qs, u"-shm"_qs})
        QFile::remove(to + suffix);
    return QFile::copy(from, to);
}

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

TempDatabase::TempDatabase(const QString &key) : m_path(m_dir.filePath(QStringLiteral("QSD.db"))), m_key(key)
{
    m_connection.create(m_path, m_key);
    db::schema::create(m_connection);
}

void TempDatabase::addUser(const QString &name, const QString &password, const QString &rights)
{
    db::users::add(m_connection, name, password, rights, db::users::HashCost::Minimal);
}

void TempDatabase::addRawUser(const QString &name, const QString &storedPassword, const QVariantList &flags)
{
    db::Params values{name, storedPassword};
    values += flags;
    while (values.size() < 7)
        values << QVariant();
    m_connection.exec(QStringLiteral("insert into tdc_user (user_id, user_pwd, priv_1, priv_2, priv_3, priv_4, "
                                     "priv_5) values (?, ?, ?, ?, ?, ?, ?)"),
                      values);
}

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
