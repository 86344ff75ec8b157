#pragma once

#include "core/Error.h"
#include "db/Engine.h"
#include "db/RowSet.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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
        if (accountsAreLoginRoles() && !m_target.user.isEmpty())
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

    // Maintenance: backups, restores, the undo record of an import, copies between engines
    // (db/Capabilities.cpp, db/FileCopy.cpp, db/RowBlocks.h)
    // Whether the database keeps its own backups and history of changes (a server, with its own tools):
    // this program's backups, restores and undo of an import are for a database that does not.
    bool keepsItsOwnBackups() const;
    // Whether the accounts are the server's login roles, their passwords the server's and not in tdc_user.
    bool accountsAreLoginRoles() const;
    // After rows were stored with their own numbers in `column`: the next number the engine gives follows them.
    void continueNumbering(const QString &table, const QString &column);
    // The stored tables' names, by name, without the engine's own.
    QStringList storedTables();
    // The file's layout as the engine describes it (each table, index and trigger with its text), to
    // compare a copy with (its pages: pageCount()).
    QString layoutText();
    // The engine's check of the whole file: "ok", or what it found.
    QString integrityCheck();
    // While `working` is set, it is called every ten thousand steps of the engine (a long check tells how
    // far it has come); it takes the place of the cancel flag's handler.  The caller keeps it alive.
    void callWhileWorking(const std::function<void()> *working);
    // Copies the file's pages from this connection's current snapshot into a new file `target` with the
    // same key while other copies go on writing; progress(done, total) in pages.  Returns the pages copied.
    qint64 copyPagesInto(const QString &target, const std::function<void(qint64 done, qint64 total)> &progress);
    // The file's bytes as they lie on disk (still encrypted), read through the engine's own open file (a
    // descriptor of ours, once closed, would end every lock the process holds on it): `piece` gets them
    // in order, with how far they reach and the file's size.
    void readStoredBytes(const std::function<void(const char *bytes, qint64 size, qint64 end, qint64 total)> &piece);
    // The file of its write-ahead log.
    QString logFileName();
    // Takes the file's exclusive lock and keeps it: throws unless no other connection has the file open
    // (isFileInUse() tells that failure apart).
    void holdFileAlone();
    static bool isFileInUse(const Error &error);
    // Everything of the log into the file itself, the log emptied.
    void checkpointIntoFile();
    // The file's journal kept in a write-ahead log (true), or without one (false).
    void setLogMode(bool writeAheadLog);
    // A copy of the file's pages, opened beside this connection with the key as derived already (the copy
    // has the file's salt), its log replayed into it: its layout, pages and, when asked, the engine's
    // quick check ("ok" or what it found).
    using CopyFacts = db::CopyFacts;
    CopyFacts inspectCopy(const QString &file, bool quickCheck);
    // Another file with this connection's password, beside it under `name` for statements on `name`.tables
    // until detachFile(); whether it holds a stored table of that name.
    void attachFile(const QString &file, const QString &name);
    void detachFile(const QString &name);
    bool attachedHasTable(const QString &name, const QString &table);
    // For the undo record, whose rows db/RowBlocks.h reads and writes raw: whether this connection's page
    // cache holds the whole file (half of it, for room).
    bool cacheHoldsFile();
    // The function qsd_row_hash(...) on this connection: what a row looked like, in eight bytes.
    void provideRowHash();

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
    // While *flag is true the connection's work stops with an error: a long statement at once, a write
    // or a commit before it starts (reads and settings are let through on the file, and a rollback
    // everywhere, so that nothing of the work is kept).  How another thread cancels a job.  Null: never.
    void setCancelFlag(const std::atomic<bool> *flag);
    const std::atomic<bool> *cancelFlag() const { return m_waiting.cancel; }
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

    // What the stores, the searches and the statistics' readers do differently on each engine (SearchesAndReads.cpp)
    // Runs `insert` (one row into `table`) and reads back that row's `columns` (a select list): on a
    // server in the same round trip, on the file by the row number it was stored under.
    RowSet insertReturning(const QString &insert, const Params &params, const QString &table, const QString &columns);
    // A condition on `column` (an identifier) being parameter $`parameter`, or holding it as a LIKE pattern
    // escaped with '\', with ASCII letters compared without regard to case and every other character as it
    // stands (as the file's NOCASE and LIKE do; the server's lower() and ILIKE would fold other letters too).
    QString equalsIgnoringAsciiCase(const QString &column, int parameter) const;
    QString containsIgnoringAsciiCase(const QString &column, int parameter) const;
    // How many connections of their own are worth reading a large table side by side: one for each
    // `bytesPerReader` of the file, 1 to `most`; 0 on a server, which reads in parallel by itself.
    int parallelReaders(qint64 bytesPerReader, int most);
    // Stops the statement running on this connection, from any other thread while it is open: the
    // statement fails (on the file as interrupted(), on a server with the server's cancel).
    void interrupt();
    // What a statement stopped by interrupt() fails with on the file; work given up between statements
    // fails with it too.
    static Error interrupted();
    // Whether the server has a function of its own of that signature ("name(text, jsonb)"); never the file.
    bool serverHasFunction(const QString &signature);
    // The statements prepared on the file and not yet finalized: a read a result left open holds one.
    // 0 on a server, which hands each result over whole.
    int openStatements() const;

    // ---- Bulk work on much of the database (the exchange, the analysis files): src/db/BulkWork.cpp.
    // The server keeps its own cache and its own pages, which are not ours to count or to tune: there
    // the counts are 0 and the settings change nothing.
    // Whether anything may have been stored since the counts were taken, told without reading a table:
    // the file's data version (changes by other connections) and this connection's own changes; -1
    // where the engine keeps no such counts (a server: there the rows are always looked for again).
    qint64 othersChangeCount();
    qint64 ownChangeCount();
    // The page cache's size as the engine states it (empty on a server), for putting it back.
    QString pageCacheSize();
    // A size pageCacheSize() gave, or a negative number of KiB; nothing when empty or on a server.
    void setPageCacheSize(const QString &size);
    // Makes the page cache hold the whole file, up to `limitKiB` and never smaller than it is; returns the
    // size to put back (empty: unchanged).
    QString growPageCacheToFile(qint64 limitKiB);
    // The pages of the file and the free ones among them: what a commit will move, roughly.
    qint64 pageCount();
    qint64 freePageCount();
    // Runs `reads` through, each to its end, so that the pages they touch are in the cache when the
    // work after them needs them; stops as soon as `stop()` says so, or at a failure (a lock held by
    // another copy included: the work after it waits and says what is wrong).  Nothing on a server,
    // where reading ahead would only pull the rows across.
    void warmPageCache(const QStringList &reads, const std::function<bool()> &stop);
    // While `keep`, the pages a transaction changes stay in memory until its commit writes each once,
    // up to a bound (a merge larger than the cache would otherwise write and read them back early).
    void keepChangedPagesInMemory(bool keep);
    // The opening words of an insert whose failure undoes the whole transaction, not the statement
    // alone: on the file that spares the journal of each statement's pages, each page of it encrypted.
    QString insertUndoneWithTransaction() const;
    // Deletes the rows of `table` numbered in `runs` (unbroken runs, ascending) by emptying the table
    // and putting the other rows back under their own numbers, where that costs less than deleting
    // each row: on the file, most of a table, whose pages and its indexes' are then freed whole.
    // Returns the rows deleted, or -1 when the caller is to delete them itself (a server, or a table
    // where most rows stay).
    int deleteByEmptying(const QString &table, const std::vector<std::pair<qint64, qint64>> &runs, qint64 rows);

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
