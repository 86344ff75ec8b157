// What backups, restores and the check of a copy need of the local file's engine.
#include "db/Connection.h"
#include "db/file/FileEngine.h"

#include <sqlcipher/sqlite3.h>

#include <QFile>
#include <QThread>

#include <algorithm>

namespace db::file {

namespace {

// About 1 MB of 1 KB pages per step: progress moves, and the snapshot stays one read transaction.
constexpr int kPagesPerStep = 1024;

// A raw engine handle on a new file, closed with the scope.
struct RawHandle {
    sqlite3 *db = nullptr;
    ~RawHandle() { sqlite3_close_v2(db); }
    // In the words the windows use for the engine's errors (a full disk, a read-only folder).
    [[noreturn]] void fail(const QString &what, int code = SQLITE_OK) const
    {
        const int rc = code != SQLITE_OK ? code : db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
        const Error e = engineError(db, rc);
        throw Error(what + u"："_qs + e.message(), e.code());
    }
};

} // namespace

QStringList Engine::storedTables(Connection &connection)
{
    const RowSet names = connection.query(
        u"select name from sqlite_master where type = 'table' and name not like 'sqlite%' order by name"_qs);
    QStringList tables;
    for (qsizetype r = 0; r < names.rowCount(); ++r)
        tables << names.value(r, 0);
    return tables;
}

QString Engine::layoutText(Connection &connection)
{
    return connection
        .query(u"select group_concat(type || name || ifnull(sql, ''), char(10)) from "
               "(select * from main.sqlite_master order by type, name)"_qs)
        .value(0, 0);
}

QString Engine::integrityCheck(Connection &connection)
{
    return connection.query(u"PRAGMA integrity_check"_qs).value(0, 0);
}

void Engine::callWhileWorking(Connection &connection, const std::function<void()> *working)
{
    // In place of the cancel flag's own handler: the flag still stops the statement.
    m_working = {working, m_waiting.cancel};
    sqlite3_progress_handler(
        handleOf(connection), 10000,
        [](void *w) {
            const auto *working = static_cast<const Working *>(w);
            (*working->call)();
            return working->cancel && working->cancel->load() ? 1 : 0;
        },
        &m_working);
}

qint64 Engine::copyPagesInto(Connection &connection, const QString &target,
                             const std::function<void(qint64 done, qint64 total)> &progress)
{
    sqlite3 *source = handleOf(connection);
    RawHandle copy;
    const QByteArray path = QFile::encodeName(target);
    if (sqlite3_open_v2(path.constData(), &copy.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        copy.fail(u"无法创建备份文件"_qs);
    const QByteArray key = m_target.key.toUtf8();
    if (sqlite3_key(copy.db, key.constData(), int(key.size())) != SQLITE_OK)
        copy.fail(u"无法创建备份文件"_qs);
    sqlite3_backup *b = sqlite3_backup_init(copy.db, "main", source, "main");
    if (!b)
        copy.fail(u"无法开始备份"_qs);
    int rc = SQLITE_OK;
    qint64 pages = 0;
    while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        // A cancelled copy stops at its next step, not after the whole file.
        if (m_waiting.cancel && m_waiting.cancel->load()) {
            rc = SQLITE_INTERRUPT;
            break;
        }
        if (rc != SQLITE_OK)
            QThread::msleep(10);
        rc = sqlite3_backup_step(b, kPagesPerStep);
        const int total = sqlite3_backup_pagecount(b);
        pages = total;
        if (progress && total > 0)
            progress(total - sqlite3_backup_remaining(b), total);
    }
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE)
        copy.fail(u"备份失败"_qs, rc);
    if (sqlite3_close(copy.db) != SQLITE_OK)
        copy.fail(u"备份失败"_qs);
    copy.db = nullptr;
    return pages;
}

void Engine::readStoredBytes(Connection &connection,
                             const std::function<void(const char *bytes, qint64 size, qint64 end, qint64 total)> &piece)
{
    sqlite3 *db = handleOf(connection);
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        throw Error(u"无法读取数据库文件：%1"_qs.arg(m_target.file));
    sqlite3_int64 size = 0;
    if (const int rc = file->pMethods->xFileSize(file, &size); rc != SQLITE_OK)
        throw engineError(nullptr, rc);
    constexpr qint64 kPiece = 1 << 20;
    QByteArray buffer(kPiece, Qt::Uninitialized);
    for (sqlite3_int64 at = 0; at < size; at += kPiece) {
        const int n = int(std::min<sqlite3_int64>(kPiece, size - at));
        if (const int rc = file->pMethods->xRead(file, buffer.data(), n, at); rc != SQLITE_OK)
            throw engineError(nullptr, rc);
        piece(buffer.constData(), n, at + n, size);
    }
}

QString Engine::logFileName(Connection &connection)
{
    return QString::fromUtf8(sqlite3_db_filename(handleOf(connection), "main")) + u"-wal"_qs;
}

void Engine::holdFileAlone(Connection &connection)
{
    // Exclusive locking mode takes the file's exclusive lock at the first access and keeps it; it cannot
    // be had while any other connection has the file open.
    connection.execScript(u"PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT"_qs);
}

bool Engine::isFileInUse(const Error &error)
{
    return (error.code() & 0xff) == SQLITE_BUSY || (error.code() & 0xff) == SQLITE_LOCKED;
}

void Engine::checkpointIntoFile(Connection &connection)
{
    connection.execScript(u"PRAGMA wal_checkpoint(TRUNCATE)"_qs);
}

void Engine::setLogMode(Connection &connection, bool writeAheadLog)
{
    connection.execScript(writeAheadLog ? u"PRAGMA journal_mode = WAL"_qs : u"PRAGMA journal_mode = DELETE"_qs);
}

CopyFacts Engine::inspectCopy(Connection &connection, const QString &file, bool quickCheck)
{
    // Attached without a key, the copy takes the connection's own key as derived already: no second
    // derivation of the key from the password.
    connection.exec(u"ATTACH DATABASE $1 AS backup_check"_qs, {file});
    struct Detach {
        Connection &c;
        ~Detach()
        {
            try {
                c.execScript(u"DETACH DATABASE backup_check"_qs);
            } catch (const Error &) {
            }
        }
    } detach{connection};
    connection.execScript(u"PRAGMA backup_check.wal_checkpoint(TRUNCATE)"_qs);
    CopyFacts facts;
    facts.layout = connection
                       .query(u"select group_concat(type || name || ifnull(sql, ''), char(10)) from "
                              "(select * from backup_check.sqlite_master order by type, name)"_qs)
                       .value(0, 0);
    facts.pages = connection.query(u"PRAGMA backup_check.page_count"_qs).value(0, 0).toLongLong();
    if (quickCheck)
        facts.quickCheck = connection.query(u"PRAGMA backup_check.quick_check"_qs).value(0, 0);
    return facts;
}

void Engine::attachFile(Connection &connection, const QString &file, const QString &name)
{
    connection.exec(u"ATTACH DATABASE $1 AS "_qs + name + u" KEY $2"_qs, {file, m_target.key});
}

void Engine::detachFile(Connection &connection, const QString &name)
{
    connection.execScript(u"DETACH DATABASE "_qs + name);
}

bool Engine::attachedHasTable(Connection &connection, const QString &name, const QString &table)
{
    return !connection
                .query(u"select 1 from "_qs + name + u".sqlite_master where type = 'table' and name = $1"_qs, {table})
                .isEmpty();
}

} // namespace db::file
