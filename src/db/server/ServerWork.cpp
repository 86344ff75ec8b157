// The server's half of what the engines do differently beyond a statement's text: it keeps its own
// backups, history, accounts, cache and pages, and the file's own parts are refused here.
#include "db/Connection.h"
#include "db/Sql.h"
#include "db/Transaction.h"
#include "db/server/Server.h"
#include "db/server/ServerEngine.h"

namespace db::server {

namespace {

// The single quotes belong to the value, since it is pasted into SQL as a literal. Both alphabets
// must keep the same length and order: translate() maps by position, and a letter with no partner
// in the second list would be deleted from the text.
const QString kUpper = u"'ABCDEFGHIJKLMNOPQRSTUVWXYZ'"_qs;
const QString kLower = u"'abcdefghijklmnopqrstuvwxyz'"_qs;

// The file's backups, copies and undo record: never asked of a server, which keeps its own.
[[noreturn]] void fileOnly()
{
    // Throwing here without exception is what lets the functions below that return a value end
    // without a return statement.
    throw Error(QStringLiteral("这项操作只用于本地数据库文件，数据库服务器上请用服务器自己的工具。"));
}

} // namespace

// With false as its third argument setval() makes the next number the given one, not the one after
// it. If the highest value is 41, the next row gets 42; in an empty table max() is null,
// coalesce() makes it 0, and numbering starts at 1.
void Engine::continueNumbering(Connection &connection, const QString &table, const QString &column)
{
    // A server's sequence must be told.
    connection.query(u"select setval(pg_get_serial_sequence($1, $2), coalesce((select max("_qs + sql::quoted(column)
                         + u") from "_qs + sql::quoted(table) + u"), 0) + 1, false)"_qs,
                     {table, column});
}

void Engine::writeFirstVersionNumber(Connection &connection)
{
    // The commit comes last, so an exception from opening or writing leaves the number
    // uncommitted.
    Transaction tx(connection);
    connection.ensureOpen();
    writeVersionNumber(1);
    tx.commit();
}

QString Engine::passwordVerifier(Connection &connection, const QString &role, const QString &password)
{
    // m_session is null while closed, so the connection must be open before the next line follows
    // the pointer.
    connection.ensureOpen();
    return m_session->passwordVerifier(role, password);
}

RowSet Engine::insertReturning(Connection &connection, const QString &insert, const QVariantList &params,
                               const QString &, const QString &columns)
{
    // The clause is appended to the text as it stands, so the insert must not end in a semicolon
    // or have a returning clause already. The rows come back from the insert itself, which is why
    // the table's name is not needed.
    return connection.query(insert + u" returning "_qs + columns, params);
}

QString Engine::equalsIgnoringAsciiCase(const QString &column, int parameter) const
{
    // Folding covers A to Z and leaves other letters alone: "Ab" equals "aB", but "É" does not
    // equal "é". The column goes in as SQL text, so it must already be quoted where it needs it;
    // parameter 3 becomes $3.
    const QString p = u'$' + QString::number(parameter);
    return u"translate(%1, %2, %3) = translate(%4, %2, %3)"_qs.arg(column, kUpper, kLower, p);
}

QString Engine::containsIgnoringAsciiCase(const QString &column, int parameter) const
{
    const QString p = u'$' + QString::number(parameter);
    // No % is added here: the bound value is itself the pattern, with its own wildcards, and a
    // literal %, _ or backslash in it needs a backslash before it.
    return u"translate(%1, %2, %3) LIKE translate(%4, %2, %3) ESCAPE '\\'"_qs.arg(column, kUpper, kLower, p);
}

int Engine::parallelReaders(Connection &, qint64, int)
{
    return 0;
}

bool Engine::serverHasFunction(Connection &connection, const QString &signature)
{
    // to_regprocedure() gives null for an unknown function where a cast to regprocedure would
    // raise an error. The signature needs its argument types, as in "lower(text)".
    return connection.query(u"select to_regprocedure($1) is not null"_qs, {signature}).value(0, 0) == u"1";
}

qint64 Engine::othersChangeCount(Connection &)
{
    // No count can be -1, whereas 0 could be read as "nothing has changed".
    return -1;
}

qint64 Engine::ownChangeCount(Connection &)
{
    return -1;
}

QString Engine::pageCacheSize(Connection &)
{
    return {};
}

void Engine::setPageCacheSize(Connection &, const QString &) {}

QString Engine::growPageCacheToFile(Connection &, qint64)
{
    return {};
}

qint64 Engine::pageCount(Connection &)
{
    return 0;
}

qint64 Engine::freePageCount(Connection &)
{
    return 0;
}

void Engine::warmPageCache(Connection &, const QStringList &, const std::function<bool()> &) {}

void Engine::keepChangedPagesInMemory(Connection &, bool) {}

QString Engine::insertUndoneWithTransaction() const
{
    // The trailing space lets the table's name follow directly.
    return u"insert into "_qs;
}

int Engine::deleteByEmptying(Connection &, const QString &, const std::vector<std::pair<qint64, qint64>> &, qint64)
{
    return -1; // its delete of every row goes row by row all the same
}

QStringList Engine::storedTables(Connection &)
{
    fileOnly();
}

QString Engine::layoutText(Connection &)
{
    fileOnly();
}

QString Engine::integrityCheck(Connection &)
{
    fileOnly();
}

void Engine::callWhileWorking(Connection &, const std::function<void()> *)
{
    fileOnly();
}

qint64 Engine::copyPagesInto(Connection &, const QString &, const std::function<void(qint64, qint64)> &)
{
    fileOnly();
}

void Engine::readStoredBytes(Connection &, const std::function<void(const char *, qint64, qint64, qint64)> &)
{
    fileOnly();
}

QString Engine::logFileName(Connection &)
{
    fileOnly();
}

void Engine::holdFileAlone(Connection &)
{
    fileOnly();
}

void Engine::checkpointIntoFile(Connection &)
{
    fileOnly();
}

void Engine::setLogMode(Connection &, bool)
{
    fileOnly();
}

CopyFacts Engine::inspectCopy(Connection &, const QString &, bool)
{
    fileOnly();
}

void Engine::attachFile(Connection &, const QString &, const QString &)
{
    fileOnly();
}

void Engine::detachFile(Connection &, const QString &)
{
    fileOnly();
}

bool Engine::attachedHasTable(Connection &, const QString &, const QString &)
{
    fileOnly();
}

bool Engine::cacheHoldsFile(Connection &)
{
    fileOnly();
}

void Engine::provideRowHash(Connection &)
{
    fileOnly();
}

} // namespace db::server
