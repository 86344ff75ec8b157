/*
 * Puts a PostgreSQL server behind the db::Engine interface, so code written against that interface
 * can run on a server. Work goes through one Session, held in m_session, which is null while
 * closed. Where a server differs from a local file, some calls give a fixed answer such as true, 0
 * or -1, some do nothing, and those about the file's own pages, log and copies throw. What uses
 * the session must come after open(); passwordVerifier(), for one, has the connection make sure of
 * that first.
 */
#pragma once

#include "db/Engine.h"

#include <memory>

// The server's engine: PostgreSQL, one session a connection (db/server/Server.h).
namespace db::server {

// A forward declaration is enough here: a shared_ptr may hold an incomplete type, so users of this
// header do not need the session's own definition. Code that calls into the session does.
class Session;

// The constructors are the base's own, so a new engine starts with a null m_session and is closed
// until open() has run.
class Engine final : public db::Engine {
public:
    using db::Engine::Engine;
    ~Engine() override;

    void open(bool create) override;
    void close() override;
    bool isOpen() const override;
    // Simply the opposite of isOpen(): an engine without a usable session asks to be opened again,
    // whether it was closed or not yet opened.
    bool wantsReopening() const override { return !isOpen(); }
    QString describe() const override;
    QString place() const override;
    quint64 newOpeningNumber() const override;
    std::unique_ptr<EngineStatement> prepare(const QString &sql) override;
    void execScript(const QString &sql) override;
    bool inTransaction() const override;
    qint64 lastInsertRowId(const QString &table) const override;
    bool hasTable(const QString &name) override;
    void begin(TransactionMode mode) override;
    void rollback() override;
    quint64 roundTrips() const override;
    bool isInsecure() const override;
    void cancelFlagChanged() override;
    void lockTimeoutChanged() override;
    void serverWaitChanged() override;
    // The flag is dropped, so shared code may switch lock waiting on and off without asking which
    // engine it has; on a server the call changes nothing.
    void setLockWaiting(bool) override {}

    QString columnDefinitions(const schema::Table &table) const override;
    QString everyColumn(const schema::Table &table) const override;
    QString inStoredOrder() const override;
    int storedVersionNumber() override;
    void writeVersionNumber(int version) override;
    int rowsPerInsert(int columns) const override;
    void createDatabase(Connection &connection) override;
    QString queryTables() const override;
    QString trailTable() const override;
    QString verificationTables() const override;
    void interrupt() override;

    // Goes with the calls from storedTables() down, which throw here: a caller that wants a backup
    // should ask this before it reaches for copyPagesInto() or inspectCopy().
    bool keepsItsOwnBackups() const override { return true; }
    bool accountsAreLoginRoles() const override { return true; }
    void continueNumbering(Connection &connection, const QString &table, const QString &column) override;
    void writeFirstVersionNumber(Connection &connection) override;
    QString passwordVerifier(Connection &connection, const QString &role, const QString &password) override;

    RowSet insertReturning(Connection &connection, const QString &insert, const QVariantList &params,
                           const QString &table, const QString &columns) override;
    QString equalsIgnoringAsciiCase(const QString &column, int parameter) const override;
    QString containsIgnoringAsciiCase(const QString &column, int parameter) const override;
    int parallelReaders(Connection &connection, qint64 bytesPerReader, int most) override;
    bool serverHasFunction(Connection &connection, const QString &signature) override;

    // From here to deleteByEmptying() the calls are harmless on a server: they return a fixed
    // value or do nothing, and send no query. Shared code may call them without a test, but must
    // not take the values for measurements.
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

    // From here to provideRowHash() each call throws db::Error at once, before it touches the
    // connection. Code that may run on a server has to branch before calling them, or be ready to
    // catch.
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

    // Null while closed.
    Session *session() const { return m_session.get(); }

private:
    // Shared with the statements made on it: one that outlives a lost connection still has its own.
    std::shared_ptr<Session> m_session;
};

} // namespace db::server
