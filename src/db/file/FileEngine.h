#pragma once

#include "db/Engine.h"

#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The local file's engine: SQLCipher, through the program's own file layer (db/file/LogFiles.h).
namespace db::file {

class Statement final : public EngineStatement {
public:
    // `replaced` is the engine's: set when a statement finds the file replaced since it was opened.
    Statement(sqlite3_stmt *stmt, std::shared_ptr<bool> replaced);
    ~Statement() override;

    int parameterCount() const override;
    void bind(int index, const QVariant &value) override;
    void bindText(int index, QStringView text) override;
    bool step() override;
    void reset() override;
    int execute() override;
    RowSet fetchAll() override;
    QStringList columnNames() override;
    void appendRowTo(RowSet &rows) const override;
    void readRow(QStringList &row) const override;
    void readRow(std::vector<std::string_view> &row) const override;

private:
    [[noreturn]] void fail() const;

    sqlite3_stmt *m_stmt;
    std::shared_ptr<bool> m_replaced;
    std::vector<std::string> m_texts; // by parameter index: the UTF-8 of the text bound there
};

class Engine final : public db::Engine {
public:
    using db::Engine::Engine;
    ~Engine() override;

    void open(bool create) override;
    void close() override;
    bool isOpen() const override { return m_db != nullptr; }
    bool wantsReopening() const override;
    QString describe() const override { return m_target.file; }
    QString place() const override;
    quint64 newOpeningNumber() const override;
    std::unique_ptr<EngineStatement> prepare(const QString &sql) override;
    void execScript(const QString &sql) override;
    bool inTransaction() const override;
    qint64 lastInsertRowId(const QString &table) const override;
    bool hasTable(const QString &name) override;
    void begin(TransactionMode mode) override;
    void rollback() override;
    void cancelFlagChanged() override;
    void setLockWaiting(bool wait) override;
    void interrupt() override;
    int openStatements() const override;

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

    sqlite3 *handle() const { return m_db; }

private:
    static int waitForLock(void *engine, int attempt);

    sqlite3 *m_db = nullptr;
    std::shared_ptr<bool> m_replaced = std::make_shared<bool>(false);
};

} // namespace db::file
