#include "db/file/FileEngine.h"

#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Sql.h"
#include "db/file/LogFiles.h"

#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <algorithm>
#include <iterator>

namespace db {

QString replacedText()
{
    return QStringLiteral("数据库文件在本程序打开它之后被替换了（例如刚从备份恢复了数据库），这项操作没有执行，"
                          "什么也没有保存。请再操作一次：下一次操作会打开新的数据库文件。");
}

namespace {

// Why the engine could not open or read `file`, in words: a wrong key and a file that is no database
// look the same to it, so the file's own size and header tell them apart.
QString openingWords(int code, const QString &file)
{
    const QFileInfo info(file);
    if (code == SQLITE_CANTOPEN) {
        if (file.isEmpty())
            return QStringLiteral("无法打开数据库文件。");
        if (!info.exists())
            return QStringLiteral("找不到数据库文件：%1").arg(QDir::toNativeSeparators(info.absoluteFilePath()))
                   + (info.dir().exists() ? QStringLiteral("。") : QStringLiteral("（其所在的文件夹也不存在）。"));
        if (info.isDir())
            return QStringLiteral("“%1”是文件夹，不是数据库文件。").arg(file);
        return QStringLiteral("无法打开数据库文件 %1：请检查该文件及其所在文件夹的读写权限。").arg(file);
    }
    if (file.isEmpty())
        return QStringLiteral("数据库密码不对，或该文件不是本系统的数据库文件。");
    QFile f(file);
    QByteArray head;
    if (f.open(QIODevice::ReadOnly))
        head = f.read(1024);
    const qint64 size = info.size();
    if (head.startsWith(QByteArrayView("SQLite format 3\0", 16)))
        return QStringLiteral("文件 %1 不是本系统加密的数据库文件（是未加密的 SQLite 文件，或已损坏）。").arg(file);
    // An encrypted file is whole pages of bytes that look random: nearly every byte value occurs in its
    // first kilobyte, where a text or a file of another program shows few.
    bool seen[256] = {};
    int distinct = 0;
    for (const char c : std::as_const(head))
        if (!std::exchange(seen[uchar(c)], true))
            ++distinct;
    if (size >= 1024 && size % 512 == 0 && distinct >= 160)
        return QStringLiteral("数据库密码不对，无法打开数据库文件 %1（也可能该文件已损坏）。").arg(file);
    return QStringLiteral("文件 %1 不是本系统的数据库文件。").arg(file);
}

// The engine's text; for the failures a user can do something about, first what they mean in words.
// `file` is given where the file is being opened.
} // namespace

Error engineError(sqlite3 *db, int code, const char *text, const QString &file)
{
    QString engine = QString::fromUtf8(text ? text : db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
    // A call can fail without setting the handle's error (SQLCipher's key call does): the handle would
    // then say "not an error".
    if (!text && db && sqlite3_errcode(db) == SQLITE_OK && code != SQLITE_OK)
        engine = QString::fromUtf8(sqlite3_errstr(code));
    // The handle knows the extended code even where the call returned only the primary one.
    if (db && (sqlite3_extended_errcode(db) & 0xff) == (code & 0xff))
        code = sqlite3_extended_errcode(db);
    if (code == SQLITE_READONLY_DBMOVED)
        return Error(replacedText() + u'（' + engine + u'）', code);
    QString words;
    switch (code & 0xff) {
    case SQLITE_BUSY:
        words = QStringLiteral("另一个程序正在写入数据库文件，请稍后再试。");
        break;
    case SQLITE_FULL:
        words = QStringLiteral("磁盘已满（或数据库文件已达到大小上限），无法写入数据库文件。");
        break;
    case SQLITE_READONLY:
        words = QStringLiteral("数据库文件是只读的，无法写入：请检查该文件及其所在文件夹的写权限。");
        break;
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
        words = openingWords(code & 0xff, file);
        break;
    case SQLITE_CORRUPT:
        words = QStringLiteral("数据库文件已损坏：请从备份恢复。");
        break;
    default:
        return Error(engine, code);
    }
    return Error(words + u'（' + engine + u'）', code);
}

namespace file {

// ---- Statement ----

Statement::Statement(sqlite3_stmt *stmt, std::shared_ptr<bool> replaced) : m_stmt(stmt), m_replaced(std::move(replaced))
{}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

void Statement::fail() const
{
    sqlite3 *db = sqlite3_db_handle(m_stmt);
    const Error error = engineError(db, sqlite3_extended_errcode(db));
    if (error.code() == SQLITE_READONLY_DBMOVED)
        *m_replaced = true;
    throw error;
}

int Statement::parameterCount() const
{
    return sqlite3_bind_parameter_count(m_stmt);
}

void Statement::bindText(int index, QStringView text)
{
    const int count = sqlite3_bind_parameter_count(m_stmt);
    if (index < 1 || index > count)
        throw Error(QStringLiteral("no statement parameter %1").arg(index));
    if (m_texts.empty())
        m_texts.resize(std::size_t(count)); // once: short texts live inside the strings, which must not move
    // Rewritten in place: the engine reads it only while the statement runs, and a rebinding or reset
    // ends its use of the old value.  An empty answer is stored as empty text, never as null.
    // The buffer only grows, so a bulk fill rebinding it row after row neither fills nor shrinks it.
    std::string &utf8 = m_texts[std::size_t(index - 1)];
    if (const std::size_t room = std::size_t(text.size()) * 3; utf8.size() < room)
        utf8.resize(room);
    QStringEncoder encoder(QStringEncoder::Utf8,
                           QStringConverter::Flag::Stateless); // a lone half at the end becomes U+FFFD too
    const qsizetype size = encoder.appendToBuffer(utf8.data(), text) - utf8.data();
    const int rc = sqlite3_bind_text(m_stmt, index, utf8.data(), int(size), SQLITE_STATIC);
    if (rc != SQLITE_OK)
        fail();
}

void Statement::bind(int index, const QVariant &value)
{
    int rc = SQLITE_OK;
    if (value.isNull() && value.typeId() != QMetaType::QString) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::Long:
            rc = sqlite3_bind_int64(m_stmt, index, value.toLongLong());
            break;
        case QMetaType::Double:
            rc = sqlite3_bind_double(m_stmt, index, value.toDouble());
            break;
        default:
            bindText(index, value.toString());
            return;
        }
    }
    if (rc != SQLITE_OK)
        fail();
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail();
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Statement::execute()
{
    while (step()) {
    }
    return sqlite3_changes(sqlite3_db_handle(m_stmt));
}

RowSet Statement::fetchAll()
{
    const int n = sqlite3_column_count(m_stmt);
    QStringList names;
    names.reserve(n);
    for (int i = 0; i < n; ++i)
        names << QString::fromUtf8(sqlite3_column_name(m_stmt, i));
    RowSet rows(std::move(names));
    while (step()) {
        for (int i = 0; i < n; ++i) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
            rows.appendCell(text ? text : "", text ? std::size_t(sqlite3_column_bytes(m_stmt, i)) : 0);
        }
    }
    return rows;
}

QStringList Statement::columnNames()
{
    const int n = sqlite3_column_count(m_stmt);
    QStringList names;
    names.reserve(n);
    for (int i = 0; i < n; ++i)
        names << QString::fromUtf8(sqlite3_column_name(m_stmt, i));
    return names;
}

void Statement::appendRowTo(RowSet &rows) const
{
    const int n = sqlite3_column_count(m_stmt);
    for (int i = 0; i < n; ++i) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
        rows.appendCell(text ? text : "", text ? std::size_t(sqlite3_column_bytes(m_stmt, i)) : 0);
    }
}

void Statement::readRow(QStringList &row) const
{
    const int n = sqlite3_column_count(m_stmt);
    row.resize(n);
    for (int i = 0; i < n; ++i) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
        row[i] = text ? QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, i)) : QString();
    }
}

void Statement::readRow(std::vector<std::string_view> &row) const
{
    const int n = sqlite3_column_count(m_stmt);
    row.resize(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
        row[std::size_t(i)] =
            text ? std::string_view(text, std::size_t(sqlite3_column_bytes(m_stmt, i))) : std::string_view();
    }
}

// ---- Engine ----

Engine::~Engine()
{
    close();
}

void Engine::close()
{
    *m_replaced = false;
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool Engine::wantsReopening() const
{
    return *m_replaced && !inTransaction(); // the file under the name is another now: work on that one
}

quint64 Engine::newOpeningNumber() const
{
    static std::atomic<quint64> openings = 0;
    return ++openings;
}

QString Engine::place() const
{
    return u"数据库文件 %1"_qs.arg(describe());
}

void Engine::open(bool create)
{
    const QString &file = m_target.file;
    // SQLCipher refuses an empty key without saying why.
    if (m_target.key.isEmpty())
        throw Error(QStringLiteral("数据库密码为空，无法打开加密的数据库文件：请设置数据库密码"
                                   "（qsd.ini 的 [database] password=，或环境变量 QSD_DB_PASSWORD）。"));
    // Before the engine's first use in the process (later calls are refused, harmlessly): no counting of
    // its memory, which takes a lock on every allocation.
    static const int unmetered = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)unmetered;
    sqlite3 *db = nullptr;
    const QByteArray path = file.toUtf8();
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    // Through our file layer, which writes a commit's log in large pieces (db/file/LogFiles.h).
    int rc = sqlite3_open_v2(path.constData(), &db, flags, files::vfsName());
    auto failWith = [&](int code) {
        const Error error = engineError(db, code, nullptr, file);
        sqlite3_close_v2(db);
        throw error;
    };
    if (rc != SQLITE_OK)
        failWith(rc);
    const QByteArray key = m_target.key.toUtf8();
    rc = sqlite3_key(db, key.constData(), int(key.size()));
    if (rc != SQLITE_OK)
        failWith(rc);
    sqlite3_busy_handler(db, &Engine::waitForLock, this);
    // A wrong key only shows at the first read.
    rc = sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        failWith(rc);
    // Every page read from the file is decrypted and checked; keeping pages decrypted in memory spares
    // that on each later read of a large table (the default cache is 2 MB).
    sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    // The working tables live in memory: nothing there needs encrypting, and none of it outlives the
    // connection.  Set before they are made, as a change drops every temporary table.
    sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
    // The engine's default, said here because the file layer relies on it: a commit syncs its log
    // before it makes its pages visible, and that sync writes what the layer has gathered.
    sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    sqlite3_extended_result_codes(db, 1);
    m_db = db;
    cancelFlagChanged();
}

int Engine::waitForLock(void *engine, int attempt)
{
    Waiting &w = static_cast<Engine *>(engine)->m_waiting;
    if (*w.spent || (w.cancel && w.cancel->load()))
        return 0; // a cancelled worker does not wait for another copy either
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    if (attempt == 0) {
        ++w.lockWaits;
        w.startedMs = clock.elapsed();
    }
    const qint64 waited = clock.elapsed() - w.startedMs;
    if (waited >= w.busyTimeoutMs) {
        // This action has waited its time: the rest of it fails at once, the next one waits again.
        *w.spent = true;
        if (QCoreApplication *app = QCoreApplication::instance()) {
            const std::weak_ptr<bool> spent = w.spent;
            QMetaObject::invokeMethod(
                app,
                [spent] {
                    if (const auto flag = spent.lock())
                        *flag = false;
                },
                Qt::QueuedConnection);
        }
        return 0;
    }
    // Short sleeps first, as the engine's own timeout does, so a brief lock costs little.
    static constexpr int kSteps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    const int step = kSteps[std::min<std::size_t>(std::size_t(attempt), std::size(kSteps) - 1)];
    sqlite3_sleep(int(std::min<qint64>(step, w.busyTimeoutMs - waited)));
    return 1;
}

void Engine::cancelFlagChanged()
{
    if (!m_db)
        return;
    if (!m_waiting.cancel) {
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        return;
    }
    // Asked every thousand steps of the engine: often enough to stop a long statement at once.
    sqlite3_progress_handler(
        m_db, 1000, [](void *flag) { return static_cast<const std::atomic<bool> *>(flag)->load() ? 1 : 0; },
        const_cast<std::atomic<bool> *>(m_waiting.cancel));
}

void Engine::interrupt()
{
    if (m_db)
        sqlite3_interrupt(m_db);
}

int Engine::openStatements() const
{
    int n = 0;
    if (m_db)
        for (sqlite3_stmt *st = sqlite3_next_stmt(m_db, nullptr); st; st = sqlite3_next_stmt(m_db, st))
            ++n;
    return n;
}

void Engine::setLockWaiting(bool wait)
{
    if (m_db)
        sqlite3_busy_handler(m_db, wait ? &Engine::waitForLock : nullptr, wait ? this : nullptr);
}

namespace {

// Once a worker is cancelled nothing of its work may be kept, also where a statement is too short for
// the progress handler to see it (a COMMIT, a row of the trail).  Reads and settings still run, and so
// does a rollback.
bool endsWork(const QString &sql)
{
    const QString start = sql.trimmed();
    return start.startsWith(u"COMMIT", Qt::CaseInsensitive) || start.startsWith(u"END", Qt::CaseInsensitive)
           || start.startsWith(u"RELEASE", Qt::CaseInsensitive);
}

[[noreturn]] void refuseCancelled()
{
    throw Engine::interrupted();
}

} // namespace

std::unique_ptr<EngineStatement> Engine::prepare(const QString &sql)
{
    const bool cancelled = m_waiting.cancel && m_waiting.cancel->load();
    if (cancelled && endsWork(sql))
        refuseCancelled();
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare16_v2(m_db, sql.utf16(), int(sql.size() * 2), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        const Error error = engineError(m_db, rc);
        *m_replaced = *m_replaced || error.code() == SQLITE_READONLY_DBMOVED;
        throw error;
    }
    if (!stmt)
        throw Error(QStringLiteral("empty statement"));
    if (cancelled && !sqlite3_stmt_readonly(stmt) && !sql.trimmed().startsWith(u"PRAGMA", Qt::CaseInsensitive)) {
        sqlite3_finalize(stmt);
        refuseCancelled();
    }
    // Parameters are numbered $1, $2 … in the order they first appear, as the server numbers them;
    // the engine then gives $k the index k, and binding by position means the same on both engines.
    const int count = sqlite3_bind_parameter_count(stmt);
    for (int i = 1; i <= count; ++i) {
        const char *name = sqlite3_bind_parameter_name(stmt, i);
        if (QByteArrayView(name) != "$" + QByteArray::number(i)) {
            const QString text =
                u"parameter %1 is %2, not $%1: number them in the order they first appear"_qs.arg(i).arg(
                    name ? QString::fromUtf8(name) : u"?"_qs); // the name is the statement's: read it before it goes
            sqlite3_finalize(stmt);
            throw Error(text);
        }
    }
    return std::make_unique<Statement>(stmt, m_replaced);
}

void Engine::execScript(const QString &sql)
{
    if (m_waiting.cancel && m_waiting.cancel->load() && endsWork(sql))
        refuseCancelled();
    char *err = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const Error error = engineError(m_db, rc, err);
        sqlite3_free(err);
        *m_replaced = *m_replaced || error.code() == SQLITE_READONLY_DBMOVED;
        throw error;
    }
}

bool Engine::inTransaction() const
{
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

qint64 Engine::lastInsertRowId(const QString &) const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

bool Engine::hasTable(const QString &name)
{
    auto found = prepare(u"select 1 from sqlite_master where type = 'table' and name = $1"_qs);
    found->bind(1, name);
    return found->step();
}

void Engine::begin(TransactionMode mode)
{
    // A write takes the file's write lock at once, so that a second copy waits here rather than failing
    // half-way.
    execScript(mode == TransactionMode::Read ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
}

void Engine::rollback()
{
    if (!m_db)
        return; // closed, and with it the transaction
    try {
        execScript(QStringLiteral("ROLLBACK"));
    } catch (const Error &) {
        // The engine may have rolled back already (a full disk, an I/O error); nothing more to undo.
    }
}

int Engine::storedVersionNumber()
{
    auto st = prepare(u"PRAGMA user_version"_qs);
    QStringList row;
    if (!st->step())
        return 0;
    st->readRow(row);
    return row.value(0).toInt();
}

void Engine::writeVersionNumber(int version)
{
    // A pragma takes no parameters; the number is the program's own.
    execScript(u"PRAGMA user_version = "_qs + QString::number(version));
}

int Engine::rowsPerInsert(int) const
{
    // The engine's statement runs in the same process: a row a statement, prepared once, costs least.
    return 1;
}

QString Engine::everyColumn(const schema::Table &) const
{
    return u"*"_qs; // whatever columns an older file carries
}

// A random GUID in the braced form {XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}, made by the engine itself.
const char *const kGuidDefault =
    "('{' || hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2)"
    " || '-' || substr('89AB', 1 + (abs(random()) % 4), 1) || substr(hex(randomblob(2)), 2)"
    " || '-' || hex(randomblob(6)) || '}')";

QString Engine::columnDefinitions(const schema::Table &t) const
{
    QStringList defs;
    for (const QString &c : t.columns) {
        if (c == u"GUID")
            defs << sql::quoted(c) + u" TEXT NOT NULL UNIQUE DEFAULT "_qs + QString::fromLatin1(kGuidDefault);
        else if (c == u"xh")
            defs << sql::quoted(c) + u" INTEGER"_qs;
        else
            defs << sql::quoted(c) + u" TEXT DEFAULT ''"_qs;
    }
    return defs.join(u", "_qs);
}

sqlite3 *Engine::handleOf(Connection &connection)
{
    auto *engine = dynamic_cast<Engine *>(&connection.engine());
    if (!engine)
        throw Error(QStringLiteral("这项操作只用于本地数据库文件，数据库服务器上请用服务器自己的工具。"));
    connection.ensureOpen();
    return engine->m_db;
}

Error Engine::interrupted()
{
    return Error(QString::fromUtf8(sqlite3_errstr(SQLITE_INTERRUPT)), SQLITE_INTERRUPT);
}

} // namespace file
} // namespace db
