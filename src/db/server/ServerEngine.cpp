#include "db/server/ServerEngine.h"

#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Sql.h"
#include "db/server/OlderForm.h"
#include "db/server/Server.h"

namespace db::server {

namespace {

// Every station's write takes this one lock of the server's database for its transaction, as a write
// on the local file takes the file's: writes follow one another, so a save by replacement or a merge
// that has checked what it replaces under the lock replaces exactly that, and nothing else can
// interleave (the lock waits at most the connection's lock timeout).
// The lock is a row only the database's owner may lock, taken through its function (see the server's
// rules), so that no role outside the program can hold it.
constexpr const char *kWriteLock = "select qsd_write_lock()";

// The server takes at most 65535 parameters a statement; a few hundred rows already make the round trip
// a small part of the time.
constexpr int kRowsPerInsert = 500;
constexpr int kParametersPerInsert = 60000;

} // namespace

Engine::~Engine() = default;

void Engine::open(bool)
{
    m_session.reset();
    auto session = std::make_shared<Session>(m_target.server, m_target.key, m_target.user, m_target.insecure);
    session->setCancelFlag(m_waiting.cancel);
    session->setWaitHook(m_waiting.serverWait);
    session->setLockTimeoutMs(m_waiting.busyTimeoutMs);
    m_session = std::move(session);
}

void Engine::close()
{
    m_session.reset();
}

bool Engine::isOpen() const
{
    return m_session && !m_session->isLost();
}

QString Engine::describe() const
{
    return m_session ? m_session->describe() : QStringLiteral("数据库服务器");
}

quint64 Engine::newOpeningNumber() const
{
    static std::atomic<quint64> openings = 0;
    return (quint64(1) << 62) + ++openings;
}

QString Engine::place() const
{
    return u"数据库服务器上的数据库 %1"_qs.arg(describe());
}

std::unique_ptr<EngineStatement> Engine::prepare(const QString &sql)
{
    if (kStatementsAsWritten) {
        bool unnumbered = false;
        const int count = parameterCount(sql, &unnumbered);
        // As the file's engine refuses it: the server would read "?" as an operator.
        if (unnumbered)
            throw Error(u"a parameter is ?, not $n: number them in the order they first appear"_qs);
        return std::make_unique<Statement>(m_session, sql.toUtf8(), count);
    }
    // until every statement numbers its parameters
    int parameters = 0;
    QByteArray text = fromOlderForm(sql, &parameters).toUtf8();
    return std::make_unique<Statement>(m_session, std::move(text), parameters);
}

void Engine::execScript(const QString &sql)
{
    m_session->execScript(sql);
}

bool Engine::inTransaction() const
{
    return m_session && m_session->inTransaction();
}

qint64 Engine::lastInsertRowId(const QString &table) const
{
    return m_session ? m_session->lastInsertRowId(table) : 0;
}

bool Engine::hasTable(const QString &name)
{
    Statement found(m_session,
                    "select 1 from pg_catalog.pg_tables where schemaname = current_schema() and tablename = $1", 1);
    found.bind(1, name);
    return found.step();
}

void Engine::begin(TransactionMode mode)
{
    // Reads see one state of the database, as on the local file.
    if (mode != TransactionMode::Write) {
        execScript(mode == TransactionMode::Read ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ")
                                                 : QStringLiteral("BEGIN ISOLATION LEVEL READ COMMITTED"));
        return;
    }
    // The beginning and the lock in one round trip.
    try {
        execScript(u"BEGIN ISOLATION LEVEL READ COMMITTED; "_qs + QString::fromLatin1(kWriteLock));
    } catch (const Error &) {
        rollback();
        throw;
    }
}

void Engine::rollback()
{
    if (!isOpen())
        return; // the server dropped the connection, and with it the transaction
    try {
        execScript(QStringLiteral("ROLLBACK"));
    } catch (const Error &) {
        // A lost server; nothing more to undo.
    }
}

quint64 Engine::roundTrips() const
{
    return m_session ? m_session->roundTrips() : 0;
}

bool Engine::isInsecure() const
{
    return m_session && m_session->isInsecure();
}

void Engine::interrupt()
{
    // Shared: a session the connection drops meanwhile stays whole until the request is out.
    if (const std::shared_ptr<Session> session = m_session)
        session->cancelRunning();
}

void Engine::cancelFlagChanged()
{
    if (m_session)
        m_session->setCancelFlag(m_waiting.cancel);
}

void Engine::lockTimeoutChanged()
{
    if (isOpen())
        m_session->setLockTimeoutMs(m_waiting.busyTimeoutMs);
}

void Engine::serverWaitChanged()
{
    if (m_session)
        m_session->setWaitHook(m_waiting.serverWait);
}

// The stored order as a column of its own (the local engine's rowid), keys made by the server in the
// same braced form, and text compared byte by byte as the local engine compares it.
QString Engine::columnDefinitions(const schema::Table &t) const
{
    QStringList defs{u"rowid bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"_qs};
    for (const QString &c : t.columns) {
        if (c == u"GUID")
            defs
                << sql::quoted(c)
                       + u" text COLLATE \"C\" NOT NULL UNIQUE DEFAULT ('{' || upper(gen_random_uuid()::text) || '}')"_qs;
        else if (c == u"xh")
            defs << sql::quoted(c) + u" integer"_qs;
        else
            defs << sql::quoted(c) + u" text COLLATE \"C\" DEFAULT ''"_qs;
    }
    return defs.join(u", "_qs);
}

QString Engine::everyColumn(const schema::Table &t) const
{
    return sql::columnList(t.columns); // not the row number the table has of its own
}

QString Engine::inStoredOrder() const
{
    return u" order by rowid"_qs;
}

int Engine::storedVersionNumber()
{
    if (!hasTable(u"tdc_schema_version"_qs))
        return 0;
    Statement version(m_session, "select max(version) from tdc_schema_version", 0);
    QStringList row;
    if (!version.step())
        return 0;
    version.readRow(row);
    return row.value(0).toInt();
}

void Engine::writeVersionNumber(int version)
{
    // One row at most; every role may read it, since every station checks it on opening.
    execScript(u"CREATE TABLE IF NOT EXISTS tdc_schema_version ("
               "one boolean PRIMARY KEY DEFAULT true CHECK (one), version integer NOT NULL);"
               "GRANT SELECT ON tdc_schema_version TO PUBLIC"_qs);
    Statement(m_session, "delete from tdc_schema_version", 0).execute();
    Statement insert(m_session, "insert into tdc_schema_version (version) values ($1)", 1);
    insert.bind(1, version);
    insert.execute();
}

int Engine::rowsPerInsert(int columns) const
{
    return std::max(1, std::min(kRowsPerInsert, kParametersPerInsert / std::max(1, columns)));
}

} // namespace db::server
