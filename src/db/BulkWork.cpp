// Bulk work on much of the database: each engine's own (db/file/FileWork.cpp, db/server/ServerWork.cpp).
#include "db/Connection.h"

namespace db {

// The engine is handed the connection on each call, as it is built from the target and the wait
// settings alone. Nothing here calls ensureOpen().
qint64 Connection::othersChangeCount()
{
    return m_engine->othersChangeCount(*this);
}

qint64 Connection::ownChangeCount()
{
    return m_engine->ownChangeCount(*this);
}

QString Connection::pageCacheSize()
{
    return m_engine->pageCacheSize(*this);
}

void Connection::setPageCacheSize(const QString &size)
{
    m_engine->setPageCacheSize(*this, size);
}

// The result can go straight to setPageCacheSize() when the work is done, as an empty one changes
// nothing there.
QString Connection::growPageCacheToFile(qint64 limitKiB)
{
    return m_engine->growPageCacheToFile(*this, limitKiB);
}

qint64 Connection::pageCount()
{
    return m_engine->pageCount(*this);
}

qint64 Connection::freePageCount()
{
    return m_engine->freePageCount(*this);
}

void Connection::warmPageCache(const QStringList &reads, const std::function<bool()> &stop)
{
    m_engine->warmPageCache(*this, reads, stop);
}

void Connection::keepChangedPagesInMemory(bool keep)
{
    m_engine->keepChangedPagesInMemory(*this, keep);
}

QString Connection::insertUndoneWithTransaction() const
{
    return m_engine->insertUndoneWithTransaction();
}

// A return of -1 is no row count: test for it before adding it to a total.
int Connection::deleteByEmptying(const QString &table, const std::vector<std::pair<qint64, qint64>> &runs, qint64 rows)
{
    return m_engine->deleteByEmptying(*this, table, runs, rows);
}

} // namespace db
