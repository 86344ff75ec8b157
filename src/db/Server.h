#pragma once

#include "db/RowSet.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

// The PostgreSQL engine behind db::Connection and db::Statement.  Everything that differs from the
// local file's engine in how a statement is written or run is here.
namespace db::server {

// A statement as the rest of the program writes it (SQLite's dialect: "?" parameters, main./temp.
// prefixes, bare GUID and Q1…Q25), in PostgreSQL's.  `parameters` receives the number of "?".
QString translate(const QString &sql, int *parameters = nullptr);

// Empty text when a connection with these settings may be opened: a Unix socket or this computer's own
// address, or another computer whose certificate is verified (sslmode=verify-full or verify-ca); else
// why not, in words naming the setting.  `insecure`: insecure=yes is set, and allows it.
QString linkProblem(const QString &connectionString, bool insecure, bool *remote = nullptr);

class Session;

class Statement {
public:
    Statement(std::shared_ptr<Session> session, QByteArray sql, int parameters);
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    int parameterCount() const { return int(m_values.size()); }
    void bind(int index, const QVariant &value);
    void bindText(int index, QStringView text);
    bool step();
    void reset();
    int execute();
    QStringList columnNames();
    RowSet fetchAll();
    void appendRowTo(RowSet &rows) const;
    void readRow(QStringList &row) const;
    void readRow(std::vector<std::string_view> &row) const;

private:
    void run();
    void clearResult();
    std::string_view cell(int column) const;

    std::shared_ptr<Session> m_session;
    QByteArray m_sql;
    std::vector<std::string> m_values;
    std::vector<char> m_null;
    pg_result *m_result = nullptr;
    int m_row = -1;
    std::vector<char> m_boolean; // by column of the result: a truth value
    int m_rows = 0;
    bool m_ran = false;
    int m_runs = 0;
    QByteArray m_prepared; // the server-side name once the statement runs a second time
};

// One connection to the server.  A lost connection is noticed by the statement that meets it; the
// next use opens a new one (the connection's working tables start empty then).
class Session {
public:
    // `user`, when given, is the login role instead of the string's; `insecure` lets a connection to
    // another computer go without a verified certificate (the setting insecure=yes).
    Session(const QString &connectionString, const QString &password, const QString &user = {}, bool insecure = false);
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session();

    bool isLost() const;
    void execScript(const QString &sql);
    // Runs a statement already in the server's dialect; throws db::Error on failure.
    pg_result *run(const QByteArray &sql, int count, const char *const *values);
    pg_result *runPrepared(const QByteArray &name, int count, const char *const *values);
    QByteArray prepare(const QByteArray &sql, int count);
    QStringList columnsOf(const QByteArray &prepared);
    bool inTransaction() const;
    qint64 lastInsertRowId(const QString &table = {});
    QString describe() const; // host and database, never the password
    // Whether the session reaches another computer without a verified certificate (allowed by insecure=yes).
    bool isInsecure() const { return m_insecure; }
    // The server's SCRAM verifier of a role's password: what the server keeps, made here so that the
    // password itself never reaches the server in a statement.
    QString passwordVerifier(const QString &role, const QString &password);

    // Asks the server to cancel the statement running now, from any thread (see Connection::interrupt).
    void cancelRunning();
    void setCancelFlag(const std::atomic<bool> *flag) { m_cancel = flag; }
    void checkCancel() const;
    // Called on this session's thread every few hundredths of a second while a statement waits for the
    // server, with how long it has waited so far; true asks the server to cancel the statement, which
    // then fails with kCancelledCode, as does every later one but ROLLBACK until the next setWaitHook.
    // While the hook runs (an event loop, say) the session takes no other statement.
    using WaitHook = std::function<bool(qint64 waitedMs)>;
    void setWaitHook(WaitHook hook)
    {
        m_wait = std::move(hook);
        m_waitCancelled = false;
    }
    // The statements sent to the server so far (each one a round trip: a send and its answer).
    quint64 roundTrips() const { return m_roundTrips; }
    void setLockTimeoutMs(int ms);

    [[noreturn]] void fail(pg_result *result);

private:
    pg_result *checked(pg_result *result);
    pg_result *awaited(int sent);
    void checkReady(bool ending = false) const;

    pg_conn *m_conn = nullptr;
    const std::atomic<bool> *m_cancel = nullptr;
    int m_nextName = 0;
    bool m_lost = false;
    bool m_insecure = false;
    WaitHook m_wait;
    bool m_waitCancelled = false;
    bool m_waiting = false; // a statement is out and its hook runs
    quint64 m_roundTrips = 0;
};

} // namespace db::server
