/*
 * Runs SQL against one encrypted local database file: an Engine holds the connection and hands out
 * Statements prepared on it. open() has to come before prepare() and execScript(), which use the
 * handle as it stands. Failures of the engine leave as a thrown Error. The code for a file
 * replaced under its name also raises a flag that the engine shares with its statements;
 * wantsReopening() reports it once no transaction is open, and close() lowers it.
 */
#pragma once

#include "db/Engine.h"

#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace db {
class Error;
}

// The local file's engine: SQLCipher, through the program's own file layer (db/file/LogFiles.h).
namespace db::file {

// Owns its sqlite3_stmt and finalizes it when destroyed. It may outlive the engine's close():
// sqlite3_close_v2 keeps the connection alive until the last statement on it is finalized.
class Statement final : public EngineStatement {
public:
    // `replaced` is the engine's: set when a statement finds the file replaced since it was opened.
    Statement(sqlite3_stmt *stmt, std::shared_ptr<bool> replaced);
    ~Statement() override;

    int parameterCount() const override;
    // A null value is bound as NULL, except a null QString, which is stored as empty text. Types
    // other than the listed integers and double go in as text, so a bool true becomes "true".
    void bind(int index, const QVariant &value) override;
    // Indexes start at 1; one out of range throws. Three bytes are reserved per UTF-16 unit, which
    // is enough: a surrogate pair has two units, so six bytes of room, and needs four.
    void bindText(int index, QStringView text) override;
    bool step() override;
    // Clears the bindings too, so a parameter not bound again is NULL in the next run. The result
    // of sqlite3_reset is ignored because it repeats the failure step() has already thrown.
    void reset() override;
    int execute() override;
    RowSet fetchAll() override;
    QStringList columnNames() override;
    void appendRowTo(RowSet &rows) const override;
    // Needs a row from step(). NULL becomes a null QString, so here it can still be told from
    // empty text.
    void readRow(QStringList &row) const override;
    // The views point into the engine's own memory: use or copy them before the next step() or
    // reset(), and before the statement is destroyed.
    void readRow(std::vector<std::string_view> &row) const override;

private:
    // Reads the error from the connection, so call it directly after the failing call, before
    // another one overwrites the code.
    [[noreturn]] void fail() const;

    sqlite3_stmt *m_stmt;
    std::shared_ptr<bool> m_replaced;
    std::vector<std::string> m_texts; // by parameter index: the UTF-8 of the text bound there
};

class Engine final : public db::Engine {
public:
    using db::Engine::Engine;
    ~Engine() override;

    // m_db is set only after the key has passed a first read, so a failed opening never leaves a
    // half-opened handle in it.
    void open(bool create) override;
    void close() override;
    bool isOpen() const override { return m_db != nullptr; }
    bool wantsReopening() const override;
    QString describe() const override { return m_target.file; }
    QString place() const override;
    // Counts across all engines of the process, starting at 1, so no two openings share a number.
    quint64 newOpeningNumber() const override;
    std::unique_ptr<EngineStatement> prepare(const QString &sql) override;
    void execScript(const QString &sql) override;
    bool inTransaction() const override;
    qint64 lastInsertRowId(const QString &table) const override;
    bool hasTable(const QString &name) override;
    void begin(TransactionMode mode) override;
    void rollback() override;
    // The progress handler keeps the flag's address, so call this whenever m_waiting.cancel points
    // elsewhere. open() calls it because the handler belongs to the handle.
    void cancelFlagChanged() override;
    void setLockWaiting(bool wait) override;
    void interrupt() override;
    int openStatements() const override;

    // The column name decides the type: GUID is unique text with a random default, xh an integer,
    // and the rest text defaulting to ''.
    QString columnDefinitions(const schema::Table &table) const override;
    QString everyColumn(const schema::Table &table) const override;
    QString inStoredOrder() const override { return {}; }
    int storedVersionNumber() override;
    void writeVersionNumber(int version) override;
    int rowsPerInsert(int columns) const override;
    void createDatabase(Connection &connection) override;
    QString queryTables() const override;
    QString trailTable() const override;
    QString verificationTables() const override;

    bool keepsItsOwnBackups() const override { return false; }
    bool accountsAreLoginRoles() const override { return false; }
    void continueNumbering(Connection &connection, const QString &table, const QString &column) override;
    void writeFirstVersionNumber(Connection &connection) override;
    QString passwordVerifier(Connection &connection, const QString &role, const QString &password) override;

    RowSet insertReturning(Connection &connection, const QString &insert, const QVariantList &params,
                           const QString &table, const QString &columns) override;
    QString equalsIgnoringAsciiCase(const QString &column, int parameter) const override;
    QString containsIgnoringAsciiCase(const QString &column, int parameter) const override;
    int parallelReaders(Connection &connection, qint64 bytesPerReader, int most) override;
    bool serverHasFunction(Connection &connection, const QString &signature) override;

    qint64 othersChangeCount(Connection &connection) override;
    qint64 ownChangeCount(Connection &connection) override;
    QString pageCacheSize(Connection &connection) override;
    void setPageCacheSize(Connection &connection, const QString &size) override;
    QString growPageCacheToFile(Connection &connection, qint64 limitKiB) override;
    qint64 pageCount(Connection &connection) override;
    qint64 freePageCount(Connection &connection) override;
    void warmPageCache(Connection &connection, const QStringList &reads, const std::function<bool()> &stop) override;
    void keepChangedPagesInMemory(Connection &connection, bool keep) override;
    QString insertUndoneWithTransaction() const override;
    int deleteByEmptying(Connection &connection, const QString &table,
                         const std::vector<std::pair<qint64, qint64>> &runs, qint64 rows) override;

    QStringList storedTables(Connection &connection) override;
    QString layoutText(Connection &connection) override;
    QString integrityCheck(Connection &connection) override;
    void callWhileWorking(Connection &connection, const std::function<void()> *working) override;
    qint64 copyPagesInto(Connection &connection, const QString &target,
                         const std::function<void(qint64 done, qint64 total)> &progress) override;
    void readStoredBytes(
        Connection &connection,
        const std::function<void(const char *bytes, qint64 size, qint64 end, qint64 total)> &piece) override;
    QString logFileName(Connection &connection) override;
    void holdFileAlone(Connection &connection) override;
    void checkpointIntoFile(Connection &connection) override;
    void setLogMode(Connection &connection, bool writeAheadLog) override;
    CopyFacts inspectCopy(Connection &connection, const QString &file, bool quickCheck) override;
    void attachFile(Connection &connection, const QString &file, const QString &name) override;
    void detachFile(Connection &connection, const QString &name) override;
    bool attachedHasTable(Connection &connection, const QString &name, const QString &table) override;
    bool cacheHoldsFile(Connection &connection) override;
    void provideRowHash(Connection &connection) override;

    sqlite3 *handle() const { return m_db; }
    // The file's handle behind `connection`, opened as needed; throws db::Error on a server.
    static sqlite3 *handleOf(Connection &connection);
    // What a statement stopped by interrupt() fails with; whether an error is the file held by another
    // connection (Connection::interrupted, Connection::isFileInUse).
    static Error interrupted();
    static bool isFileInUse(const Error &error);

private:
    // Returns 1 to try the lock again, 0 to give up. With a timeout of 100 ms the sleeps are 1, 2,
    // 5, 10, 15, 20 and 25, then 22 instead of 25, as only that much is left.
    static int waitForLock(void *engine, int attempt);

    sqlite3 *m_db = nullptr;
    std::shared_ptr<bool> m_replaced = std::make_shared<bool>(false);
    // What callWhileWorking's handler calls, and the cancel flag it stops the statement for.
    struct Working {
        const std::function<void()> *call = nullptr;
        const std::atomic<bool> *cancel = nullptr;
    } m_working;
};

} // namespace db::file
