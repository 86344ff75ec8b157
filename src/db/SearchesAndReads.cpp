// What the stores, the searches and the statistics' readers need done differently on each engine: each
// engine's own (db/file/FileWork.cpp, db/server/ServerWork.cpp).
#include "db/Connection.h"
#include "db/Engine.h"
#include "db/file/FileEngine.h"

namespace db {

// Like the other forwards below, this uses m_engine unchecked, so an engine must already be set.
// The connection goes along as an argument for the engine to work on, and the returned rows are a
// snapshot with its own copy of the cells.
RowSet Connection::insertReturning(const QString &insert, const Params &params, const QString &table,
                                   const QString &columns)
{
    return m_engine->insertReturning(*this, insert, params, table, columns);
}

// Yields SQL text for the caller's statement; only the parameter's number goes in, so the value
// itself is still the caller's to bind.
QString Connection::equalsIgnoringAsciiCase(const QString &column, int parameter) const
{
    return m_engine->equalsIgnoringAsciiCase(column, parameter);
}

QString Connection::containsIgnoringAsciiCase(const QString &column, int parameter) const
{
    return m_engine->containsIgnoringAsciiCase(column, parameter);
}

int Connection::parallelReaders(qint64 bytesPerReader, int most)
{
    return m_engine->parallelReaders(*this, bytesPerReader, most);
}

// May come from another thread than the one whose statement is running, so keep this a bare
// forward that changes no state of the connection.
void Connection::interrupt()
{
    m_engine->interrupt();
}

Error Connection::interrupted()
{
    // Asked of the file engine's class, not of m_engine, so the error is the same whichever engine
    // the connection uses.
    return file::Engine::interrupted();
}

bool Connection::serverHasFunction(const QString &signature)
{
    return m_engine->serverHasFunction(*this, signature);
}

int Connection::openStatements() const
{
    return m_engine->openStatements();
}

} // namespace db
