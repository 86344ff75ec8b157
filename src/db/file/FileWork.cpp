// The file's half of what the engines do differently beyond a statement's text: who keeps what, the
// stores' and searches' ways, and bulk work on much of the file (its page cache, its page counts and
// its cheap ways of filling and emptying a table).
#include "db/Connection.h"
#include "db/Sql.h"
#include "db/file/FileEngine.h"

#include <algorithm>
#include <limits>

namespace db::file {

namespace {

qint64 number(Connection &connection, const QString &sql)
{
    return connection.query(sql).value(0, 0).toLongLong();
}

} // namespace

void Engine::continueNumbering(Connection &, const QString &, const QString &)
{
    // The file numbers a row after the largest number stored.
}

void Engine::writeFirstVersionNumber(Connection &connection)
{
    // Only the number, and the file reads as version 1 without it: a file that cannot be written just
    // now (read-only, locked) is left as it is.
    // Nor does it wait for another copy's write.
    connection.setLockWaiting(false);
    try {
        connection.ensureOpen();
        writeVersionNumber(1);
    } catch (const Error &) {
    }
    connection.setLockWaiting(true);
}

QString Engine::passwordVerifier(Connection &, const QString &, const QString &)
{
    throw Error(QStringLiteral("这项操作只用于数据库服务器。"));
}

RowSet Engine::insertReturning(Connection &connection, const QString &insert, const QVariantList &params,
                               const QString &table, const QString &columns)
{
    connection.exec(insert, params);
    return connection.query(u"select "_qs + columns + u" from "_qs + table + u" where rowid = $1"_qs,
                            {connection.lastInsertRowId()});
}

QString Engine::equalsIgnoringAsciiCase(const QString &column, int parameter) const
{
    return column + u" = $"_qs + QString::number(parameter) + u" COLLATE NOCASE"_qs;
}

QString Engine::containsIgnoringAsciiCase(const QString &column, int parameter) const
{
    // The file's LIKE ignores ASCII case only.
    return column + u" LIKE $"_qs + QString::number(parameter) + u" ESCAPE '\\'"_qs;
}

int Engine::parallelReaders(Connection &connection, qint64 bytesPerReader, int most)
{
    qint64 parts = 1;
    try {
        const qint64 pages = connection.query(u"PRAGMA page_count"_qs).value(0, 0).toLongLong();
        const qint64 pageSize = connection.query(u"PRAGMA page_size"_qs).value(0, 0).toLongLong();
        parts = pages * pageSize / std::max<qint64>(bytesPerReader, 1);
    } catch (const std::exception &) {
        // The file cannot be read now: one reader, which fails to open as well, and the reading is
        // left to this connection, which reports why.
    }
    return int(std::clamp<qint64>(parts, 1, std::max(most, 1)));
}

bool Engine::serverHasFunction(Connection &, const QString &)
{
    return false;
}

qint64 Engine::othersChangeCount(Connection &connection)
{
    return number(connection, u"PRAGMA data_version"_qs);
}

qint64 Engine::ownChangeCount(Connection &connection)
{
    return number(connection, u"select total_changes()"_qs);
}

QString Engine::pageCacheSize(Connection &connection)
{
    return connection.query(u"PRAGMA cache_size"_qs).value(0, 0);
}

void Engine::setPageCacheSize(Connection &connection, const QString &size)
{
    if (!size.isEmpty())
        connection.exec(u"PRAGMA cache_size = "_qs + QString::number(size.toLongLong()));
}

QString Engine::growPageCacheToFile(Connection &connection, qint64 limitKiB)
{
    const qint64 pages = number(connection, u"PRAGMA page_count"_qs);
    const qint64 pageSize = number(connection, u"PRAGMA page_size"_qs);
    const QString size = pageCacheSize(connection);
    // In KiB, with room for the cache's own record of each page.
    const qint64 wanted = std::min<qint64>(pages * (pageSize + 256) / 1024 * 11 / 10, limitKiB);
    if (size.toLongLong() >= 0 || wanted <= -size.toLongLong())
        return {};
    connection.exec(u"PRAGMA cache_size = -"_qs + QString::number(wanted));
    return size;
}

qint64 Engine::pageCount(Connection &connection)
{
    return number(connection, u"PRAGMA page_count"_qs);
}

qint64 Engine::freePageCount(Connection &connection)
{
    return number(connection, u"PRAGMA freelist_count"_qs);
}

void Engine::warmPageCache(Connection &connection, const QStringList &reads, const std::function<bool()> &stop)
{
    struct LockWaiting {
        Connection &c;
        ~LockWaiting() { c.setLockWaiting(true); }
    } restore{connection};
    connection.setLockWaiting(false);
    for (const QString &sql : reads) {
        try {
            db::Statement read = connection.prepare(sql);
            while (!stop() && read.step()) {
            }
        } catch (const Error &) {
            return;
        }
        if (stop())
            return;
    }
}

void Engine::keepChangedPagesInMemory(Connection &connection, bool keep)
{
    // In KiB: 1 GiB; otherwise the engine's own setting, as the cache allows.
    connection.exec(keep ? u"PRAGMA cache_spill = -1048576"_qs : u"PRAGMA cache_spill = 1"_qs);
}

QString Engine::insertUndoneWithTransaction() const
{
    return u"insert or fail into "_qs;
}

int Engine::deleteByEmptying(Connection &connection, const QString &table,
                             const std::vector<std::pair<qint64, qint64>> &runs, qint64 rows)
{
    const qint64 stored = number(connection, u"select count(*) from "_qs + table);
    // Putting a row back costs about what taking one out does.
    const qint64 kept = stored - rows;
    if (kept < 0 || kept * 2 > rows)
        return -1;
    // The table's columns as the file has them, so that a kept row comes back with every one.
    const QStringList names = connection.prepare(u"select * from "_qs + table + u" limit 0"_qs).columnNames();
    QStringList untyped{u"qsd_rowid"_qs};
    for (const QString &name : names)
        untyped << sql::quoted(name); // no declared type: each value is kept as it is stored
    const QString columns = sql::columnList(names);
    connection.exec(u"drop table if exists qsd_kept"_qs);
    connection.exec(u"create temporary table qsd_kept ("_qs + untyped.join(u", "_qs) + u')');
    struct Drop {
        Connection &c;
        ~Drop()
        {
            try {
                c.exec(u"drop table if exists qsd_kept"_qs);
            } catch (const Error &) {
                // Gone with the transaction's rollback.
            }
        }
    } drop{connection};
    if (kept > 0) {
        // The rows between the runs.
        db::Statement keep = connection.prepare(u"insert into qsd_kept select rowid, "_qs + columns + u" from "_qs
                                                + table + u" where rowid > $1 and rowid < $2"_qs);
        qint64 after = std::numeric_limits<qint64>::min();
        qint64 copied = 0;
        for (std::size_t i = 0; i <= runs.size(); ++i) {
            const qint64 before = i < runs.size() ? runs[i].first : std::numeric_limits<qint64>::max();
            if (before > after + 1) {
                keep.bind(1, after);
                keep.bind(2, before);
                copied += keep.execute();
                keep.reset();
            }
            if (i < runs.size())
                after = runs[i].second;
        }
        if (copied != kept)
            throw Error(u"要覆盖的行已不在库中"_qs);
    }
    const int removed = connection.exec(u"delete from "_qs + table);
    if (kept > 0)
        connection.exec(insertUndoneWithTransaction() + table + u" (rowid, "_qs + columns + u") select qsd_rowid, "_qs
                        + columns + u" from qsd_kept order by qsd_rowid"_qs);
    return removed - int(kept);
}

} // namespace db::file
