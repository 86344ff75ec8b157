#pragma once

#include "core/Error.h"
#include "db/Engine.h"
#include "db/RowSet.h"

#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace db {

namespace server {
class Session;
} // namespace server

struct Settings;

// The code of every error the database server reports (its own state is in the text).
inline constexpr int kServerErrorCode = -1;
// The code of a statement cancelled while it waited for the server (Connection::setServerWait).
inline constexpr int kCancelledCode = -2;

// The engine's own error text travels in what(); windows show it as it stands.
class Error : public core::Error {
public:
    explicit Error(const QString &message, int code = 0);
    int code() const { return m_code; }

private:
    int m_code;
};

using Params = QVariantList;

// The engine's error on `db` (or the text given); for the failures a user can do something about (a
// busy, full, read-only or replaced file), first what they mean in words, then the engine's text.
Error engineError(sqlite3 *db, int code, const char *text = nullptr, const QString &file = {});

// What an action says when the database file was replaced (by a restore) after this copy had opened it.
QString replacedText();

class Connection;

// A prepared statement, reusable with reset() for bulk work.  Values are bound, never spliced.  The
// engine's own statement does the work (db/Engine.h).
class Statement {
public:
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    void bind(int index, const QVariant &value); // 1-based; null QVariant binds NULL
    // Converted to UTF-8 into a buffer the statement keeps for the parameter: the file's engine copies nothing.
    void bindText(int index, QStringView text);
    void bindAll(const Params &params);
    bool step();   // true when a row is ready
    void reset();  // ready to bind and run again
    int execute(); // runs to the end, returns the rows changed
    RowSet fetchAll();
    // For reading a result piece by piece: the result's column names, and the cells of the row the
    // last step() made ready, appended to `rows`.
    QStringList columnNames() const;
    void appendRowTo(RowSet &rows) const;
    // The cells of that row as text (null as empty), into `row`, which keeps its size between calls.
    void readRow(QStringList &row) const;
    // The same as the engine's UTF-8, with no copy: valid until the next step() or reset().
    void readRow(std::vector<std::string_view> &row) const;

private:
    friend class Connection;
    explicit Statement(std::unique_ptr<EngineStatement> statement);

    std::unique_ptr<EngineStatement> m_statement;
};

// A connection to the file or the server.  The windows share one, the data module's; work on another
// thread (export and import, the analysis files, the report, backups, the statistics' readers, the undo
// record) opens its own beside it.  Opening checks the key with a read; while it is closed every use
// tries to open it again, so a missing file or a wrong key shows again on each database action.
// Opening chooses the engine (db::file or db::server, each in its folder), and the connection hands
// every statement to it: a statement's text is the same on both.
class Connection {
    friend class Statement;

public:
    Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection();

    // Remembers file and key, then tries to open.  Throws Error with the engine's text on failure.
    void open(const QString &file, const QString &key);
    // The same for a database server: a libpq connection string or URI, and the password (empty: the
    // string's own, or libpq's password file).
    void openServer(const QString &connectionString, const QString &password);
    // The server when the settings name one, the file otherwise.
    void openFrom(const Settings &settings);
    // The application on a server: nothing is opened before the login, whose name and password are the
    // server's (each account is a login role of its own).  logIn() opens as that role; a wrong name or
    // password throws db::Error with the server's words (isWrongLogin() tells it apart).
    void prepareServer(const Settings &settings);
    void logIn(const QString &role, const QString &password);
    static bool isWrongLogin(const Error &error);
    // After the logged-in role's own password changed: what a reconnection logs in with.
    void loginPasswordChanged(const QString &password)
    {
        if (isServer() && !m_target.user.isEmpty())
            m_target.key = password;
    }
    // Whether the server takes that role's password, on a connection of its own (throws as logIn()).
    void checkLogin(const QString &role, const QString &password) const;
    // The role this connection logs in as: the login's, or the connection string's (empty: libpq's default).
    QString role() const { return m_target.user; }
    // Whether the link to the server is to another computer without a verified certificate (insecure=yes).
    bool isInsecure() const;
    // The server's SCRAM verifier of a role's password (see server::Session::passwordVerifier).
    QString passwordVerifier(const QString &role, const QString &password);
    bool isServer() const { return !m_target.server.isEmpty(); }
    // What a message may name: the file, or the server's database and host (never a password).
    QString describe() const;
    // Whether the database holds a stored table of that name.
    bool hasTable(const QString &name);
    // Opens the file of `other` with its key: a worker thread's own connection, the key never handed out.
    void openSameAs(const Connection &other);
    // Runs after every opening, the first and each later one, with the connection open; when it throws,
    // the connection closes again and the error goes to whoever opened.  The program's upgrade of an
    // older database goes here.  Without one, a database newer than this program is refused.
    // openSameAs does not pass it on: a worker's connection follows one that has been checked.
    using OpenCheck = std::function<void(Connection &)>;
    void setOpenCheck(OpenCheck check) { m_openCheck = std::move(check); }
    // Creates a new database file (refusing an existing one) with the given key.
    void create(const QString &file, const QString &key);
    void close();
    bool isOpen() const;
    // A number of its own for each time a connection of the process was opened: connections opened
    // beside this one (for reading in parallel) belong to one opening of it.
    quint64 opening() const { return m_opening; }

    // Something another part keeps for as long as this opening of the file lasts (its own connections
    // to the file, say), dropped when the connection closes, so that nothing of it holds the file open.
    struct Attachment {
        virtual ~Attachment() = default;
    };
    void attach(std::unique_ptr<Attachment> attachment) { m_attachment = std::move(attachment); }
    std::unique_ptr<Attachment> detach() { return std::move(m_attachment); }
    QString fileName() const { return m_target.file; }
    // For a copy of the file that must carry the same key (a backup); never shown or logged.
    QString key() const { return m_target.key; }

    Statement prepare(const QString &sql);
    RowSet query(const QString &sql, const Params &params = {});
    int exec(const QString &sql, const Params &params = {});
    void execScript(const QString &sql); // several statements, no parameters
    // The row number of the last insert; on a server, name the table when a trigger of it may number
    // rows of its own (the history of the survey tables does).
    qint64 lastInsertRowId(const QString &table = {}) const;
    // False once the engine has rolled a transaction back by itself (a full disk, an I/O error, a
    // trigger's RAISE(ROLLBACK)): a caller that passes over a failed statement must not go on then.
    bool inTransaction() const;

    // Opens when closed (or lost, on a server); throws Error as open() does.
    void ensureOpen();
    sqlite3 *handle();          // opens if needed; the local file's engine only (throws on a server)
    server::Session &session(); // opens if needed; the server's engine only (throws on the file)
    // The engine behind the connection, for what differs between the engines (db/Engine.h); open or not.
    Engine &engine() { return *m_engine; }
    const Engine &engine() const { return *m_engine; }
    // A transaction's beginning (a write takes the write lock) and the end of a failed one (db/Transaction.h).
    void beginTransaction(TransactionMode mode);
    void rollbackTransaction();

    // Work the server does by its own rules (a function of its own, under its rights and write lock)
    // where the file's engine runs the program's statements: `server` on a server, `file` on the file.
    template <class File, class Server>
    decltype(auto) byAuthority(File &&file, Server &&server)
    {
        return isServer() ? std::forward<Server>(server)() : std::forward<File>(file)();
    }
    // A statement that finds the file locked by another copy waits up to this long.  Once a wait has run
    // out, later statements fail at once until control is back in the event loop: a user's action
    // waits once, however many statements it runs.  Without an event loop the process is one action.
    int busyTimeoutMs() const { return m_waiting.busyTimeoutMs; }
    void setBusyTimeoutMs(int ms);
    int lockWaitsStarted() const { return m_waiting.lockWaits; }
    // While *flag is true every statement of this connection stops with an error: how another thread
    // cancels a worker's work.  Null: never.
    void setCancelFlag(const std::atomic<bool> *flag);
    // While false, a statement that finds the file locked fails at once, without waiting and without
    // spending the action's wait: for reads that may as well not happen.
    void setLockWaiting(bool wait);
    // On a server: called on this thread every few hundredths of a second while a statement waits for
    // the server (another station's save holding the write lock, say), with how long it has waited; true
    // cancels the statement, and it and the rest of the action fail with kCancelledCode (the transaction
    // rolls back).  Null: a statement waits without a word.  The local file's engine never calls it.
    using ServerWait = std::function<bool(qint64 waitedMs)>;
    void setServerWait(ServerWait wait);
    // On a server: the statements sent to the server by this connection's current session, each a round
    // trip; 0 on the file.
    quint64 serverRoundTrips() const;
    // On a server: the round trips since the last write transaction of this connection had the write
    // lock (its COMMIT included, once it ran); what other stations' writes wait for.
    quint64 serverRoundTripsUnderLock() const { return serverRoundTrips() - m_lockedAtTrip; }
    void writeLockTaken() { m_lockedAtTrip = serverRoundTrips(); } // said by beginTransaction

private:
    // A new engine of the kind the target names, closed.
    void choose(Target target);
    // Opens the engine, then makes the working tables and runs the check.
    void openEngine(bool create);

    Target m_target;
    Waiting m_waiting;
    std::unique_ptr<Engine> m_engine;
    quint64 m_opening = 0;
    std::unique_ptr<Attachment> m_attachment;
    OpenCheck m_openCheck;
    quint64 m_lockedAtTrip = 0;
};

} // namespace db
