// What backups, restores and the check of a copy need of the local file's engine: its own parts
// (db/file/FileCopy.cpp); a server's engine refuses them.
#include "db/Connection.h"
#include "db/file/FileEngine.h"

namespace db {

// Like its neighbours, this passes the connection itself, so that the engine can run its
// statements on it and open it where needed; that is why no ensureOpen() comes first.
QStringList Connection::storedTables()
{
    return m_engine->storedTables(*this);
}

QString Connection::layoutText()
{
    return m_engine->layoutText(*this);
}

QString Connection::integrityCheck()
{
    return m_engine->integrityCheck(*this);
}

void Connection::callWhileWorking(const std::function<void()> *working)
{
    // Null ends the calls and is not handed on: the engine is only told that the cancel flag
    // changed. With a function given, just its address goes to the engine, and nothing is copied
    // here.
    if (!working) {
        m_engine->cancelFlagChanged(); // the cancel flag's handler again
        return;
    }
    m_engine->callWhileWorking(*this, working);
}

qint64 Connection::copyPagesInto(const QString &target, const std::function<void(qint64 done, qint64 total)> &progress)
{
    return m_engine->copyPagesInto(*this, target, progress);
}

void Connection::readStoredBytes(
    const std::function<void(const char *bytes, qint64 size, qint64 end, qint64 total)> &piece)
{
    m_engine->readStoredBytes(*this, piece);
}

QString Connection::logFileName()
{
    return m_engine->logFileName(*this);
}

void Connection::holdFileAlone()
{
    m_engine->holdFileAlone(*this);
}

bool Connection::isFileInUse(const Error &error)
{
    // Asked of the file engine's class by name, not through m_engine: the answer rests on the
    // error alone, so it needs neither an open connection nor a particular engine behind it.
    return file::Engine::isFileInUse(error);
}

void Connection::checkpointIntoFile()
{
    m_engine->checkpointIntoFile(*this);
}

void Connection::setLogMode(bool writeAheadLog)
{
    m_engine->setLogMode(*this, writeAheadLog);
}

Connection::CopyFacts Connection::inspectCopy(const QString &file, bool quickCheck)
{
    return m_engine->inspectCopy(*this, file, quickCheck);
}

void Connection::attachFile(const QString &file, const QString &name)
{
    m_engine->attachFile(*this, file, name);
}

void Connection::detachFile(const QString &name)
{
    m_engine->detachFile(*this, name);
}

bool Connection::attachedHasTable(const QString &name, const QString &table)
{
    return m_engine->attachedHasTable(*this, name, table);
}

bool Connection::cacheHoldsFile()
{
    return m_engine->cacheHoldsFile(*this);
}

void Connection::provideRowHash()
{
    m_engine->provideRowHash(*this);
}

} // namespace db
