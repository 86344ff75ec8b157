// What the stores, the searches and the statistics' readers need done differently on each engine.
#include "db/Connection.h"
#include "db/Server.h"

#include <libpq-fe.h>
#include <sqlcipher/sqlite3.h>

#include <algorithm>

namespace db {

namespace server {

void Session::cancelRunning()
{
    if (!m_conn)
        return;
    // The request is a connection of its own to the server: nothing of this session's changes.
    if (PGcancel *request = PQgetCancel(m_conn)) {
        char why[256];
        PQcancel(request, why, int(sizeof why));
        PQfreeCancel(request);
    }
}

} // namespace server

RowSet Connection::insertReturning(const QString &insert, const Params &params, const QString &table,
                                   const QString &columns)
{
    if (isServer())
        return query(insert + u" returning "_qs + columns, params);
    exec(insert, params);
    return query(u"select "_qs + columns + u" from "_qs + table + u" where rowid = $1"_qs, {lastInsertRowId()});
}

namespace {

const QString kUpper = u"'ABCDEFGHIJKLMNOPQRSTUVWXYZ'"_qs;
const QString kLower = u"'abcdefghijklmnopqrstuvwxyz'"_qs;

} // namespace

QString Connection::equalsIgnoringAsciiCase(const QString &column, int parameter) const
{
    const QString p = u'$' + QString::number(parameter);
    if (!isServer())
        return column + u" = "_qs + p + u" COLLATE NOCASE"_qs;
    return u"translate(%1, %2, %3) = translate(%4, %2, %3)"_qs.arg(column, kUpper, kLower, p);
}

QString Connection::containsIgnoringAsciiCase(const QString &column, int parameter) const
{
    const QString p = u'$' + QString::number(parameter);
    if (!isServer())
        return column + u" LIKE "_qs + p + u" ESCAPE '\\'"_qs; // the file's LIKE ignores ASCII case only
    return u"translate(%1, %2, %3) LIKE translate(%4, %2, %3) ESCAPE '\\'"_qs.arg(column, kUpper, kLower, p);
}

int Connection::parallelReaders(qint64 bytesPerReader, int most)
{
    if (isServer())
        return 0;
    qint64 parts = 1;
    try {
        const qint64 pages = query(u"PRAGMA page_count"_qs).value(0, 0).toLongLong();
        const qint64 pageSize = query(u"PRAGMA page_size"_qs).value(0, 0).toLongLong();
        parts = pages * pageSize / std::max<qint64>(bytesPerReader, 1);
    } catch (const std::exception &) {
        // The file cannot be read now: one reader, which fails to open as well, and the reading is
        // left to this connection, which reports why.
    }
    return int(std::clamp<qint64>(parts, 1, std::max(most, 1)));
}

void Connection::interrupt()
{
    if (m_db)
        sqlite3_interrupt(m_db);
    else if (const std::shared_ptr<server::Session> session = m_session)
        session->cancelRunning();
}

Error Connection::interrupted()
{
    return Error(QString::fromUtf8(sqlite3_errstr(SQLITE_INTERRUPT)), SQLITE_INTERRUPT);
}

bool Connection::serverHasFunction(const QString &signature)
{
    if (!isServer())
        return false;
    return query(u"select to_regprocedure($1) is not null"_qs, {signature}).value(0, 0) == u"1";
}

int Connection::openStatements() const
{
    int n = 0;
    if (m_db)
        for (sqlite3_stmt *st = sqlite3_next_stmt(m_db, nullptr); st; st = sqlite3_next_stmt(m_db, st))
            ++n;
    return n;
}

} // namespace db
