#pragma once

#include "db/Engine.h"

#include <memory>

// The server's engine: PostgreSQL, one session a connection (db/server/Server.h).
namespace db::server {

class Session;

class Engine final : public db::Engine {
public:
    using db::Engine::Engine;
    ~Engine() override;

    void open(bool create) override;
    void close() override;
    bool isOpen() const override;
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

    // Null while closed.
    Session *session() const { return m_session.get(); }

private:
    // Shared with the statements made on it: one that outlives a lost connection still has its own.
    std::shared_ptr<Session> m_session;
};

} // namespace db::server
