// What the engines do differently for bulk work on much of the database: the file's page cache, its
// page counts and its cheap ways of filling and emptying a table; the server does its own.
#include "db/Connection.h"
#include "db/Sql.h"

#include <limits>

namespace db {

namespace {

qint64 number(Connection &connection, const QString &sql)
{
    return connection.query(sql).value(0, 0).toLongLong();
}

} // namespace

qint64 Connection::othersChangeCount()
{
    return isServer() ? -1 : number(*this, u"PRAGMA data_version"_qs);
}

qint64 Connection::ownChangeCount()
{
    return isServer() ? -1 : number(*this, u"select total_changes()"_qs);
}

QString Connection::pageCacheSize()
{
    return isServer() ? QString() : query(u"PRAGMA cache_size"_qs).value(0, 0);
}

void Connection::setPageCacheSize(const QString &size)
{
    if (!isServer() && !size.isEmpty())
        exec(u"PRAGMA cache_size = "_qs + QString::number(size.toLongLong()));
}

QString Connection::growPageCacheToFile(qint64 limitKiB)
{
    if (isServer())
        return {};
    const qint64 pages = number(*this, u"PRAGMA page_count"_qs);
    const qint64 pageSize = number(*this, u"PRAGMA page_size"_qs);
    const QString size = pageCacheSize();
    // In KiB, with room for the cache's own record of each page.
    const qint64 wanted = std::min<qint64>(pages * (pageSize + 256) / 1024 * 11 / 10, limitKiB);
    if (size.toLongLong() >= 0 || wanted <= -size.toLongLong())
        return {};
    exec(u"PRAGMA cache_size = -"_qs + QString::number(wanted));
    return size;
}

qint64 Connection::pageCount()
{
    return isServer() ? 0 : number(*this, u"PRAGMA page_count"_qs);
}

qint64 Connection::freePageCount()
{
    return isServer() ? 0 : number(*this, u"PRAGMA freelist_count"_qs);
}

void Connection::warmPageCache(const QStringList &reads, const std::function<bool()> &stop)
{
    if (isServer())
        return;
    struct LockWaiting {
        Connection &c;
        ~LockWaiting() { c.setLockWaiting(true); }
    } restore{*this};
    setLockWaiting(false);
    for (const QString &sql : reads) {
        try {
            Statement read = prepare(sql);
            while (!stop() && read.step()) {
            }
        } catch (const Error &) {
            return;
        }
        if (stop())
            return;
    }
}

void Connection::keepChangedPagesInMemory(bool keep)
{
    if (isServer())
        return;
    // In KiB: 1 GiB; otherwise the engine's own setting, as the cache allows.
    exec(keep ? u"PRAGMA cache_spill = -1048576"_qs : u"PRAGMA cache_spill = 1"_qs);
}

QString Connection::insertUndoneWithTransaction() const
{
    return isServer() ? u"insert into "_qs : u"insert or fail into "_qs;
}

int Connection::deleteByEmptying(const QString &table, const std::vector<std::pair<qint64, qint64>> &runs, qint64 rows)
{
    if (isServer())
        return -1; // its delete of every row goes row by row all the same
    const qint64 stored = number(*this, u"select count(*) from "_qs + table);
    // Putting a row back costs about what taking one out does.
    const qint64 kept = stored - rows;
    if (kept < 0 || kept * 2 > rows)
        return -1;
    // The table's columns as the file has them, so that a kept row comes back with every one.
    const QStringList names = prepare(u"select * from "_qs + table + u" limit 0"_qs).columnNames();
    QStringList untyped{u"qsd_rowid"_qs};
    for (const QString &name : names)
        untyped << sql::quoted(name); // no declared type: each value is kept as it is stored
    const QString columns = sql::columnList(names);
    exec(u"drop table if exists qsd_kept"_qs);
    exec(u"create temporary table qsd_kept ("_qs + untyped.join(u", "_qs) + u')');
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
    } drop{*this};
    if (kept > 0) {
        // The rows between the runs.
        Statement keep = prepare(u"insert into qsd_kept select rowid, "_qs + columns + u" from "_qs + table
                                 + u" where rowid > $1 and rowid < $2"_qs);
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
    const int removed = exec(u"delete from "_qs + table);
    if (kept > 0)
        exec(insertUndoneWithTransaction() + table + u" (rowid, "_qs + columns + u") select qsd_rowid, "_qs + columns
             + u" from qsd_kept order by qsd_rowid"_qs);
    return removed - int(kept);
}

} // namespace db
