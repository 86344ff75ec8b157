#pragma once

#include "db/RowSet.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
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

// What the check of a copy of the file finds (Connection::inspectCopy).
struct CopyFacts {
    QString layout;
    qint64 pages = 0;
    QString quickCheck;
};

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

    // ---- What else differs, as db::Connection's methods of the same names describe it (each engine's
    // half in file/FileWork.cpp and server/ServerWork.cpp, unless said otherwise); those given
    // `connection` (the one this engine is behind) run their statements on it, opening it as needed.

    // Who keeps what: a server its own backups, history and accounts (its login roles); the numbering
    // of rows stored with their own numbers; the first version number written into a database that has
    // none (db/Migrations.cpp); a role's password verifier (a server's only).
    virtual bool keepsItsOwnBackups() const = 0;
    virtual bool accountsAreLoginRoles() const = 0;
    virtual void continueNumbering(Connection &connection, const QString &table, const QString &column) = 0;
    virtual void writeFirstVersionNumber(Connection &connection) = 0;
    virtual QString passwordVerifier(Connection &connection, const QString &role, const QString &password) = 0;

    // The stores, the searches and the statistics' readers.
    virtual RowSet insertReturning(Connection &connection, const QString &insert, const QVariantList &params,
                                   const QString &table, const QString &columns) = 0;
    virtual QString equalsIgnoringAsciiCase(const QString &column, int parameter) const = 0;
    virtual QString containsIgnoringAsciiCase(const QString &column, int parameter) const = 0;
    virtual int parallelReaders(Connection &connection, qint64 bytesPerReader, int most) = 0;
    virtual bool serverHasFunction(Connection &connection, const QString &signature) = 0;

    // Bulk work on much of the database: the file's page cache, its counts and its cheap ways of filling
    // and emptying a table; a server keeps its own, and these change nothing there.
    virtual qint64 othersChangeCount(Connection &connection) = 0;
    virtual qint64 ownChangeCount(Connection &connection) = 0;
    virtual QString pageCacheSize(Connection &connection) = 0;
    virtual void setPageCacheSize(Connection &connection, const QString &size) = 0;
    virtual QString growPageCacheToFile(Connection &connection, qint64 limitKiB) = 0;
    virtual qint64 pageCount(Connection &connection) = 0;
    virtual qint64 freePageCount(Connection &connection) = 0;
    virtual void warmPageCache(Connection &connection, const QStringList &reads, const std::function<bool()> &stop) = 0;
    virtual void keepChangedPagesInMemory(Connection &connection, bool keep) = 0;
    virtual QString insertUndoneWithTransaction() const = 0;
    virtual int deleteByEmptying(Connection &connection, const QString &table,
                                 const std::vector<std::pair<qint64, qint64>> &runs, qint64 rows) = 0;

    // The file's own, for its backups, restores, checks of a copy and the undo record of an import
    // (file/FileCopy.cpp, file/RowBlocks.cpp): a server keeps its own backups and history, and its engine
    // refuses each of these with db::Error.
    virtual QStringList storedTables(Connection &connection) = 0;
    virtual QString layoutText(Connection &connection) = 0;
    virtual QString integrityCheck(Connection &connection) = 0;
    virtual void callWhileWorking(Connection &connection, const std::function<void()> *working) = 0;
    virtual qint64 copyPagesInto(Connection &connection, const QString &target,
                                 const std::function<void(qint64 done, qint64 total)> &progress) = 0;
    virtual void
    readStoredBytes(Connection &connection,
                    const std::function<void(const char *bytes, qint64 size, qint64 end, qint64 total)> &piece) = 0;
    virtual QString logFileName(Connection &connection) = 0;
    virtual void holdFileAlone(Connection &connection) = 0;
    virtual void checkpointIntoFile(Connection &connection) = 0;
    virtual void setLogMode(Connection &connection, bool writeAheadLog) = 0;
    virtual CopyFacts inspectCopy(Connection &connection, const QString &file, bool quickCheck) = 0;
    virtual void attachFile(Connection &connection, const QString &file, const QString &name) = 0;
    virtual void detachFile(Connection &connection, const QString &name) = 0;
    virtual bool attachedHasTable(Connection &connection, const QString &name, const QString &table) = 0;
    virtual bool cacheHoldsFile(Connection &connection) = 0;
    virtual void provideRowHash(Connection &connection) = 0;

protected:
    const Target &m_target;
    Waiting &m_waiting;
};

} // namespace db
