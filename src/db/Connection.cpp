/*
 * Passes statements and connection settings on to one engine, for a file or a server. Each way of
 * opening builds a Target, gives it to choose(), which closes what was open and picks the engine,
 * and then runs openEngine(); prepareServer() stops after choose(). Statements later pass through
 * ensureOpen(), which opens again from the remembered target. m_target and m_waiting are shared
 * with the engine, so a change to them reaches it without a new engine.
 */
#include "db/Connection.h"

#include "db/Migrations.h"
#include "db/Schema.h"
#include "db/Settings.h"
#include "db/file/FileEngine.h"
#include "db/server/Server.h"
#include "db/server/ServerEngine.h"
#include "platform/Os.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>

namespace db {

Error::Error(const QString &message, int code) : core::Error(message), m_code(code) {}

// ---- Statement ----

Statement::Statement(std::unique_ptr<EngineStatement> statement) : m_statement(std::move(statement)) {}

Statement::Statement(Statement &&other) noexcept = default;
Statement &Statement::operator=(Statement &&other) noexcept = default;
Statement::~Statement() = default;

void Statement::bind(int index, const QVariant &value)
{
    m_statement->bind(index, value);
}

void Statement::bindText(int index, QStringView text)
{
    m_statement->bindText(index, text);
}

// The count is checked before anything is bound, so a mismatch leaves the earlier bindings as they
// were.
void Statement::bindAll(const Params &params)
{
    const int expected = m_statement->parameterCount();
    if (expected != params.size())
        throw Error(QStringLiteral("statement expects %1 values, %2 given").arg(expected).arg(params.size()));
    for (int i = 0; i < params.size(); ++i)
        m_statement->bind(i + 1, params[i]);
}

bool Statement::step()
{
    return m_statement->step();
}

void Statement::reset()
{
    m_statement->reset();
}

int Statement::execute()
{
    return m_statement->execute();
}

RowSet Statement::fetchAll()
{
    return m_statement->fetchAll();
}

QStringList Statement::columnNames() const
{
    return m_statement->columnNames();
}

void Statement::appendRowTo(RowSet &rows) const
{
    m_statement->appendRowTo(rows);
}

void Statement::readRow(QStringList &row) const
{
    m_statement->readRow(row);
}

void Statement::readRow(std::vector<std::string_view> &row) const
{
    m_statement->readRow(row);
}

// ---- Connection ----

namespace {

Target fileTarget(const QString &file, const QString &key)
{
    Target t;
    t.file = file;
    t.key = key;
    return t;
}

Target serverTarget(const QString &server, const QString &password, bool insecure)
{
    Target t;
    t.server = server;
    t.key = password;
    t.insecure = insecure;
    return t;
}

} // namespace

// Begins with a file engine on an empty target, so that m_engine is never null and the methods can
// use it unchecked. m_target and m_waiting are declared before m_engine because the engine refers
// to them.
Connection::Connection() : m_engine(std::make_unique<file::Engine>(m_target, m_waiting)) {}

Connection::~Connection()
{
    close();
}

void Connection::choose(Target target)
{
    close();
    // Read before the move below, which may leave target.server empty.
    const bool server = !target.server.isEmpty();
    m_target = std::move(target);
    // The engine is replaced only when the kind changes, say from a file to a server. One of the
    // same kind stays and finds the new values in m_target.
    if (server != (dynamic_cast<server::Engine *>(m_engine.get()) != nullptr)) {
        if (server)
            m_engine = std::make_unique<server::Engine>(m_target, m_waiting);
        else
            m_engine = std::make_unique<file::Engine>(m_target, m_waiting);
    }
}

void Connection::close()
{
    // Dropped before the engine closes, so that the attachment's own connections do not outlive
    // this opening.
    m_attachment.reset();
    m_engine->close();
}

bool Connection::isOpen() const
{
    return m_engine->isOpen();
}

void Connection::open(const QString &file, const QString &key)
{
    choose(fileTarget(file, key));
    openEngine(false);
}

void Connection::openServer(const QString &connectionString, const QString &password)
{
    // The caller gives no insecure setting, so the one of the previous target is carried over; it
    // is read before choose() replaces that target.
    choose(serverTarget(connectionString, password, m_target.insecure));
    openEngine(false);
}

void Connection::openFrom(const Settings &settings)
{
    if (settings.server.isEmpty())
        return open(settings.databaseFile, settings.password);
    choose(serverTarget(settings.server, settings.password, settings.insecure));
    openEngine(false);
}

void Connection::prepareServer(const Settings &settings)
{
    // Leaves the connection closed and the password empty until logIn() supplies the role and
    // password.
    choose(serverTarget(settings.server, {}, settings.insecure));
}

void Connection::logIn(const QString &role, const QString &password)
{
    // A copy, so that the server and its insecure setting from prepareServer() are kept and only
    // the login changes.
    Target target = m_target;
    target.user = role;
    target.key = password;
    choose(std::move(target));
    openEngine(false);
}

bool Connection::isWrongLogin(const Error &error)
{
    // Recognised by the opening words of the message, not by a code: whoever rewords the login
    // error must change this text with it.
    return error.message().startsWith(QStringLiteral("无法登录数据库服务器：用户名或密码不对。"));
}

void Connection::checkLogin(const QString &role, const QString &password) const
{
    // The session lasts only for this call, and a refused password shows as the exception of its
    // constructor. This connection's own session and target stay as they are.
    server::Session probe(m_target.server, password, role, m_target.insecure);
}

bool Connection::isInsecure() const
{
    return m_engine->isInsecure();
}

QString Connection::passwordVerifier(const QString &role, const QString &password)
{
    return m_engine->passwordVerifier(*this, role, password);
}

void Connection::openSameAs(const Connection &other)
{
    // Only the target is taken over; the cancel flag, busy timeout and server wait remain this
    // connection's own.
    choose(other.m_target);
    openEngine(false);
}

QString Connection::describe() const
{
    return m_engine->describe();
}

bool Connection::hasTable(const QString &name)
{
    ensureOpen();
    return m_engine->hasTable(name);
}

void Connection::create(const QString &file, const QString &key)
{
    choose(fileTarget(file, key));
    if (QFileInfo::exists(file))
        throw Error(QStringLiteral("数据库文件已存在，不会覆盖：%1").arg(file));
    // Only its owner may read the new file; the engine gives its -wal and -shm files the same mode.
    if (const QString why = platform::createOwnerOnlyFile(file); !why.isEmpty())
        throw Error(QStringLiteral("无法创建数据库文件 %1：%2").arg(file, why));
    // The checks above stay outside the try block, so that the removal below cannot reach a file
    // that existed before.
    try {
        openEngine(true);
    } catch (const Error &) {
        QFile::remove(file); // nothing of a failed creation stays behind
        throw;
    }
}

void Connection::openEngine(bool create)
{
    m_engine->open(create);
    m_opening = m_engine->newOpeningNumber();
    try {
        // The engine must be open by now: a statement run from here on passes ensureOpen(), which
        // would otherwise start another opening.
        schema::createWorkingTables(*this);
        if (m_openCheck && !create)
            m_openCheck(*this);
        else
            migrations::refuseNewer(*this);
    } catch (...) {
        // Closed again so that the next ensureOpen() repeats the whole opening, checks included,
        // instead of using a database that failed them.
        m_engine->close();
        throw;
    }
}

void Connection::setCancelFlag(const std::atomic<bool> *flag)
{
    // The pointer is kept, not the value: the flag must live until another one or null is set.
    m_waiting.cancel = flag;
    m_engine->cancelFlagChanged();
}

void Connection::setServerWait(ServerWait wait)
{
    m_waiting.serverWait = std::move(wait);
    m_engine->serverWaitChanged();
}

quint64 Connection::serverRoundTrips() const
{
    return m_engine->roundTrips();
}

void Connection::setLockWaiting(bool wait)
{
    m_engine->setLockWaiting(wait);
}

void Connection::setBusyTimeoutMs(int ms)
{
    m_waiting.busyTimeoutMs = ms;
    m_engine->lockTimeoutChanged();
}

void Connection::ensureOpen()
{
    // A connection the server dropped is made again: its working tables start empty, under a new
    // opening number, so that whoever kept rows there can tell.  A replaced file is opened anew.
    if (m_engine->isOpen() && m_engine->wantsReopening())
        close();
    // Serves a connection closed just above as well as one that was closed before the call.
    if (!m_engine->isOpen())
        openEngine(false);
}

sqlite3 *Connection::handle()
{
    return file::Engine::handleOf(*this);
}

server::Session &Connection::session()
{
    auto *engine = dynamic_cast<server::Engine *>(m_engine.get());
    if (!engine)
        throw Error(QStringLiteral("这项操作只用于数据库服务器。"));
    // Opened only after the engine's kind is known, so a call on the file throws without opening
    // anything.
    ensureOpen();
    return *engine->session();
}

void Connection::beginTransaction(TransactionMode mode)
{
    ensureOpen();
    m_engine->begin(mode);
    // Marked once begin() has returned, so that the trips spent getting the lock do not count:
    // with 40 trips here and 45 after the commit, serverRoundTripsUnderLock() gives 5.
    if (mode == TransactionMode::Write)
        writeLockTaken();
}

void Connection::rollbackTransaction()
{
    // No ensureOpen() here: a new opening would have no transaction to roll back.
    m_engine->rollback();
}

Statement Connection::prepare(const QString &sql)
{
    ensureOpen();
    return Statement(m_engine->prepare(sql));
}

RowSet Connection::query(const QString &sql, const Params &params)
{
    Statement st = prepare(sql);
    st.bindAll(params);
    return st.fetchAll();
}

int Connection::exec(const QString &sql, const Params &params)
{
    Statement st = prepare(sql);
    st.bindAll(params);
    return st.execute();
}

void Connection::execScript(const QString &sql)
{
    ensureOpen();
    m_engine->execScript(sql);
}

bool Connection::inTransaction() const
{
    return m_engine->inTransaction();
}

qint64 Connection::lastInsertRowId(const QString &table) const
{
    // Does not open a closed connection, as the number belongs to the opening that ran the insert.
    return m_engine->lastInsertRowId(table);
}

} // namespace db
