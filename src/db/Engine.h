#pragma once

#include "db/RowSet.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

// What db::Connection and db::Statement hand to the engine behind them: the local file's (db::file,
// SQLCipher) or the server's (db::server, PostgreSQL).  Each engine runs a statement's text as it is
// written, which is valid on both; what differs between them beyond that is a method here.
namespace db {

class Connection;

namespace schema {
struct Table;
}

// What a connection opens: a file and its key, or a server's connection string, the login role (empty:
// the string's own) and its password.
struct Target {
    QString file;
    QString server;
    QString user;
    QString key; // the file's key, or the server's password
    bool insecure = false;
};

// How statements wait, kept by the connection across its openings and read by its engine.
struct Waiting {
    int busyTimeoutMs = 10000;
    int lockWaits = 0;
    qint64 startedMs = 0;
    // Shared with the event loop's reset of it: once spent, the rest of an action does not wait again.
    std::shared_ptr<bool> spent = std::make_shared<bool>(false);
    const std::atomic<bool> *cancel = nullptr;
    std::function<bool(qint64 waitedMs)> serverWait;
};

enum class TransactionMode { Write, Read, Setup };

class EngineStatement {
public:
    virtual ~EngineStatement() = default;
    virtual int parameterCount() const = 0;
    virtual void bind(int index, const QVariant &value) = 0; // 1-based; null QVariant binds NULL
    virtual void bindText(int index, QStringView text) = 0;
    virtual bool step() = 0;
    virtual void reset() = 0;
    virtual int execute() = 0;
    virtual RowSet fetchAll() = 0;
    virtual QStringList columnNames() = 0;
    virtual void appendRowTo(RowSet &rows) const = 0;
    virtual void readRow(QStringList &row) const = 0;
    virtual void readRow(std::vector<std::string_view> &row) const = 0;
};

// One per connection, chosen when it opens, kept while it is closed: the methods that give a text or a
// number answer closed too; those that run statements need it open (Connection::ensureOpen).
class Engine {
public:
    Engine(const Target &target, Waiting &waiting) : m_target(target), m_waiting(waiting) {}
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;
    virtual ~Engine() = default;

    // Opening and closing; open() throws db::Error with the engine's words.  `create`: a new file.
    virtual void open(bool create) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Whether an open engine should open again before the next statement (the file was replaced, the
    // server dropped the connection).
    virtual bool wantsReopening() const = 0;
    virtual QString describe() const = 0;
    // A number of its own for an opening (the server's apart from the file's).
    virtual quint64 newOpeningNumber() const = 0;
    // The database as a message names it, with describe() in it.
    virtual QString place() const = 0;

    virtual std::unique_ptr<EngineStatement> prepare(const QString &sql) = 0;
    virtual void execScript(const QString &sql) = 0;
    virtual bool inTransaction() const = 0;
    virtual qint64 lastInsertRowId(const QString &table) const = 0;
    virtual bool hasTable(const QString &name) = 0;

    // Transactions: the beginning (a write takes the write lock) and the end of a failed one.
    virtual void begin(TransactionMode mode) = 0;
    virtual void rollback() = 0;
    // The round trips to the server (0 on the file).
    virtual quint64 roundTrips() const { return 0; }
    // Whether the link reaches another computer without a verified certificate (insecure=yes).
    virtual bool isInsecure() const { return false; }

    // A part of the Waiting changed.
    virtual void cancelFlagChanged() = 0;
    virtual void lockTimeoutChanged() {}
    virtual void serverWaitChanged() {}
    // While false, a statement that finds the database locked fails at once.
    virtual void setLockWaiting(bool wait) = 0;
    // Stops the statement running now, from another thread while the engine is open.
    virtual void interrupt() = 0;
    // The statements prepared and not yet finalized (a server hands each result over whole: 0).
    virtual int openStatements() const { return 0; }

    // The schema as each engine stores it.
    virtual QString columnDefinitions(const schema::Table &table) const = 0;
    // What a select of every column of a survey table names, and in what order it reads its rows.
    virtual QString everyColumn(const schema::Table &table) const = 0;
    virtual QString inStoredOrder() const = 0;
    // The version number stored in the database (0: none written), and its writing.
    virtual int storedVersionNumber() = 0;
    virtual void writeVersionNumber(int version) = 0;
    // The rows a multi-row insert of `columns` columns takes at once.
    virtual int rowsPerInsert(int columns) const = 0;
    // Every table, index (and on a server its rules) on an empty database, in one transaction.
    virtual void createDatabase(Connection &connection) = 0;
    // The tables of the queries on answers; of the audit trail and of the double entry where the engine
    // makes them at their first use (empty on a server, whose set-up made them).  Each made again over
    // tables that exist, nothing changes.
    virtual QString queryTables() const = 0;
    virtual QString trailTable() const = 0;
    virtual QString verificationTables() const = 0;

protected:
    const Target &m_target;
    Waiting &m_waiting;
};

} // namespace db
