#include "maintenance/Backup.h"
#include "maintenance/ImportUndo.h"

#include "db/Connection.h"
#include "db/LogFiles.h"
#include "db/Sql.h"
#include "db/Transaction.h"
#include "maintenance/AuditTrail.h"
#include "platform/Os.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace maintenance {

namespace {

TableCounts countTables(db::Connection &c)
{
    TableCounts counts;
    for (const QString &name : c.storedTables())
        counts.emplace_back(name,
                            c.query(u"select count(*) from "_qs + db::sql::quoted(name)).value(0, 0).toLongLong());
    return counts;
}

void removeWithCompanions(const QString &file)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(file + QLatin1String(suffix));
}

// A file being written that goes unless it was kept.
struct PartialFile {
    QString path;
    bool kept = false;
    ~PartialFile()
    {
        if (!kept)
            removeWithCompanions(path);
    }
};

// A copy of an open file that only its owner may read, like the database: empty text on success, else
// why not.  Nothing stays under `to` on failure.
QString copyOwnerOnly(QFile &in, const QString &to)
{
    if (const QString why = platform::createOwnerOnlyFile(to); !why.isEmpty())
        return why;
    QFile out(to);
    QString why;
    if (!in.isOpen() || !in.seek(0))
        why = in.errorString();
    else if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        why = out.errorString();
    while (why.isEmpty() && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size())
            why = out.error() != QFileDevice::NoError ? out.errorString() : in.errorString();
    }
    if (why.isEmpty() && !out.flush())
        why = out.errorString();
    if (why.isEmpty() && !platform::syncFile(out.handle()))
        why = u"无法写入磁盘"_qs;
    out.close();
    if (!why.isEmpty())
        QFile::remove(to);
    return why;
}

QString absoluteIn(const QString &baseFile, const QString &path)
{
    return QDir::cleanPath(QFileInfo(baseFile).absoluteDir().filePath(path));
}

} // namespace

namespace {

// `working` is called every 10,000 steps of the engine while it checks.
TableCounts verifyCopy(const QString &file, const QString &key, const TableCounts *expected,
                       const std::function<void()> &working, const std::atomic<bool> *cancel = nullptr)
{
    const platform::FileStatus status = platform::fileStatus(file);
    switch (status.error) {
    case platform::FileError::NotFound:
        throw db::Error(u"备份文件不存在：%1"_qs.arg(file));
    case platform::FileError::NoPermission:
        throw db::Error(u"没有权限读取备份文件：%1"_qs.arg(file));
    case platform::FileError::Other:
        throw db::Error(u"无法读取备份文件：%1（%2）"_qs.arg(file, status.errorText));
    case platform::FileError::None:
        break;
    }
    if (status.kind == platform::FileKind::Directory)
        throw db::Error(u"所选的是文件夹，不是备份文件：%1"_qs.arg(file));
    if (status.kind != platform::FileKind::Regular)
        throw db::Error(u"所选的不是普通文件（是管道、设备或套接字），不能作为备份文件：%1"_qs.arg(file));
    db::Connection copy;
    try {
        copy.open(file, key);
    } catch (const db::Error &e) {
        throw db::Error(u"备份文件不能用数据库密码打开：%1"_qs.arg(e.message()), e.code());
    }
    copy.setCancelFlag(cancel);
    if (working)
        copy.callWhileWorking(&working);
    const QString check = copy.integrityCheck();
    if (check != u"ok")
        throw db::Error(u"备份文件未通过完整性检查：%1"_qs.arg(check));
    const TableCounts counts = countTables(copy);
    bool ours = false;
    for (const auto &[name, rows] : counts)
        ours = ours || name == u"tdc_user";
    if (!ours)
        throw db::Error(u"备份文件不是本系统的数据库：%1"_qs.arg(file));
    if (expected && counts != *expected)
        throw db::Error(u"备份文件的行数与数据库不一致"_qs);
    return counts;
}

} // namespace

TableCounts verifyCopy(const QString &file, const QString &key, const TableCounts *expected)
{
    return verifyCopy(file, key, expected, {});
}

BackupResult backup(db::Connection &source, const QString &target, const BackupProgress &progress,
                    const BackupProgress &checking)
{
    if (source.keepsItsOwnBackups())
        throw db::Error(serverHistoryText());
    const QString finalName = QFileInfo(target).absoluteFilePath();
    if (finalName == QFileInfo(source.fileName()).absoluteFilePath())
        throw db::Error(u"备份文件不能是数据库文件本身"_qs);
    PartialFile part{finalName + u".part"_qs};
    removeWithCompanions(part.path);
    // Only its owner may read the copy, like the database (the engine gives a new file the usual mode).
    if (const QString why = platform::createOwnerOnlyFile(part.path); !why.isEmpty())
        throw db::Error(u"无法创建备份文件 %1：%2"_qs.arg(part.path, why));

    BackupResult result;
    result.file = finalName;
    qint64 pages = 0;
    {
        // One snapshot for the counts and every page copied.
        db::Transaction snapshot(source, db::Transaction::Mode::Read);
        // The counts read the tables (a few hundred ms at 50,000 questionnaires): the first half of the
        // progress by the pages they read, the copy the second.
        const qint64 filePages = std::max<qint64>(1, source.pageCount());
        {
            std::optional<db::files::PageWatch> counting;
            if (progress)
                counting.emplace(
                    [&](long long read) { progress(std::min<qint64>(read, filePages - 1), 2 * filePages); });
            result.counts = countTables(source);
        }
        if (progress)
            progress(filePages, 2 * filePages);

        pages = source.copyPagesInto(part.path, [&](qint64 done, qint64 total) {
            if (progress)
                progress(filePages + done * filePages / total, 2 * filePages);
        });
        snapshot.commit();
    }
    {
        // A few long calls of the engine; the pages it reads tell how far it has come.
        // The pages it reads, then the steps of the engine over pages it holds (each of ten thousand
        // about as long as reading 60 pages), tell how far it has come.
        long long read = 0, steps = 0;
        const auto report = [&] { checking(std::min<qint64>(read + 60 * steps, 2 * pages - 1), 2 * pages); };
        std::optional<db::files::PageWatch> watch;
        if (checking && pages > 0)
            watch.emplace([&](long long n) {
                read = n;
                report();
            });
        std::function<void()> working;
        if (checking && pages > 0)
            working = [&] {
                ++steps;
                report();
            };
        verifyCopy(part.path, source.key(), &result.counts, working, source.cancelFlag());
    }
    if (checking && pages > 0)
        checking(2 * pages, 2 * pages);
    // A backup the trail does not know of is no backup, and an older file of that name stays then.
    audit::placeRecorded(source, part.path, finalName, {audit::backedUp(), {}, {}, {}, finalName});
    part.kept = true;
    return result;
}

RestoreResult restore(db::Connection &connection, const QString &backupFile, const std::function<bool()> &cancelled)
{
    const auto stopIfCancelled = [&] {
        if (cancelled && cancelled())
            throw db::Error(u"已取消恢复"_qs);
    };
    if (connection.keepsItsOwnBackups())
        throw db::Error(serverHistoryText());
    const QString database = QFileInfo(connection.fileName()).absoluteFilePath();
    const QString key = connection.key();
    const QString source = QFileInfo(backupFile).absoluteFilePath();
    if (source == database)
        throw db::Error(u"备份文件不能是数据库文件本身"_qs);
    verifyCopy(source, key);
    stopIfCancelled();

    RestoreResult result;
    connection.close();
    PartialFile kept; // the replaced file's copy, named once it is made
    const QFileInfo info(database);
    PartialFile incoming{info.absoluteDir().filePath(u"."_qs + info.fileName() + u".恢复中"_qs)};
    // The database is read for its copy through this, closed only once the probe is: closing any
    // descriptor of a file ends every lock the process holds on it, the probe's included.
    QFile held(database);
    {
        // The probe holds the file alone: it cannot while any other connection has the file open.
        db::Connection probe;
        probe.setBusyTimeoutMs(500);
        const bool existed = QFileInfo::exists(database);
        if (existed) {
            if (!held.open(QIODevice::ReadOnly))
                throw db::Error(u"无法读取数据库文件：%1（%2）"_qs.arg(database, held.errorString()));
            try {
                probe.open(database, key);
                probe.holdFileAlone();
            } catch (const db::Error &e) {
                if (db::Connection::isFileInUse(e))
                    throw db::Error(u"数据库文件正被其他程序使用，不能恢复。请先关闭其他程序后再试。"_qs, e.code());
                throw;
            }
            // Everything into the file itself, so that a plain copy is the whole database.
            probe.checkpointIntoFile();
            const QString stamp = QDateTime::currentDateTime().toString(u"yyyyMMdd-hhmmss"_qs);
            QString name =
                info.absoluteDir().filePath(info.completeBaseName() + u"-恢复前-"_qs + stamp + u'.' + info.suffix());
            for (int n = 2; QFileInfo::exists(name); ++n)
                name = info.absoluteDir().filePath(info.completeBaseName() + u"-恢复前-"_qs + stamp + u'-'
                                                   + QString::number(n) + u'.' + info.suffix());
            if (const QString why = copyOwnerOnly(held, name); !why.isEmpty())
                throw db::Error(u"无法保留被替换的数据库文件：%1（%2）"_qs.arg(name, why));
            kept.path = name;
        }
        // The new file gets its trail whole before it replaces the database: the rows the replaced
        // file's trail had since the backup, then the row of the restore.  A failure up to the rename
        // leaves the database as it was.
        removeWithCompanions(incoming.path);
        QFile backupData(source);
        if (!backupData.open(QIODevice::ReadOnly))
            throw db::Error(u"无法读取备份文件：%1（%2）"_qs.arg(source, backupData.errorString()));
        if (const QString why = copyOwnerOnly(backupData, incoming.path); !why.isEmpty())
            throw db::Error(u"无法写入数据库文件：%1（%2）"_qs.arg(database, why));
        {
            db::Connection next;
            next.open(incoming.path, key);
            if (!kept.path.isEmpty())
                audit::carryOver(next, kept.path);
            audit::recordAlone(next, {audit::restored(), {}, {}, {}, source});
            next.checkpointIntoFile();
        }
        if (QFileInfo(incoming.path + u"-wal"_qs).size() > 0)
            throw db::Error(u"无法写入数据库文件：%1"_qs.arg(database));
        removeWithCompanions(incoming.path + u"-wal"_qs);
        stopIfCancelled();
        if (existed) {
            // Out of log mode, the probe's close touches no log file: the new file's log goes by the
            // same name, and another copy may be writing there as soon as the new file is in place.
            probe.setLogMode(false);
        }
        if (const QString why = platform::replaceFile(incoming.path, database); !why.isEmpty()) {
            if (existed)
                probe.setLogMode(true);
            throw db::Error(u"无法写入数据库文件：%1（%2）"_qs.arg(database, why));
        }
        incoming.kept = true;
        kept.kept = true;
    }
    held.close();
    result.keptFile = kept.path;
    connection.open(database, key);
    return result;
}

namespace {

// The pages of the file as they lie on disk, still encrypted, and its log (not yet synced), under the
// write lock: no other copy can add to the log or start it anew meanwhile, and a checkpoint of another
// copy writes into the file only pages the log holds as well, so that the copy with its log read after
// it is the state of the file under the lock once the log is replayed.  Read through the engine's own
// open file: a descriptor of ours, once closed, would end every lock this process holds on it.
void copyPages(db::Connection &source, const QString &part, const BackupProgress &progress)
{
    const QString log = source.logFileName();
    const qint64 logSize = std::max<qint64>(0, QFileInfo(log).size());

    QFile out(part);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw db::Error(u"无法创建备份文件 %1：%2"_qs.arg(part, out.errorString()));
    qint64 total = std::max<qint64>(1, logSize);
    source.readStoredBytes([&](const char *bytes, qint64 size, qint64 end, qint64 fileSize) {
        total = std::max<qint64>(1, fileSize + logSize);
        if (out.write(bytes, size) != size)
            throw db::Error(u"无法写入备份文件 %1：%2"_qs.arg(part, out.errorString()));
        if (progress)
            progress(end, total);
    });
    if (!out.flush())
        throw db::Error(u"无法写入备份文件 %1：%2"_qs.arg(part, out.errorString()));
    out.close(); // to the disk once the lock is given back
    if (logSize > 0) {
        // The log has no locks of its own: a descriptor of ours ends none.
        QFile in(log);
        const QString partLog = part + u"-wal"_qs;
        if (!in.open(QIODevice::ReadOnly))
            throw db::Error(u"无法读取数据库的日志文件：%1"_qs.arg(log));
        if (const QString why = copyOwnerOnly(in, partLog); !why.isEmpty())
            throw db::Error(u"无法写入备份文件 %1：%2"_qs.arg(partLog, why));
    }
    if (progress)
        progress(total, total);
}

// Below this many pages the copy also gets the engine's quick check (a few ms a megabyte).
constexpr qint64 kQuickCheckPages = 16384;

// A copy of the file's pages, checked for what a copy of bytes can get wrong: it opens with the key, its
// log replays, and it has the schema and the number of pages of the file it was taken from.
void quickBackup(db::Connection &source, const QString &target, const BackupProgress &progress,
                 const BackupProgress &checking)
{
    const QString finalName = QFileInfo(target).absoluteFilePath();
    PartialFile part{finalName + u".part"_qs};
    removeWithCompanions(part.path);
    if (const QString why = platform::createOwnerOnlyFile(part.path); !why.isEmpty())
        throw db::Error(u"无法创建备份文件 %1：%2"_qs.arg(part.path, why));
    QString schema;
    qint64 pages = 0;
    {
        db::Transaction locked(source);
        schema = source.layoutText();
        pages = source.pageCount();
        copyPages(source, part.path, progress);
    } // rolled back: it only read
    {
        QFile written(part.path);
        if (!written.open(QIODevice::ReadWrite) || !platform::syncFile(written.handle()))
            throw db::Error(u"无法写入备份文件 %1：%2"_qs.arg(part.path, written.errorString()));
    }
    if (checking)
        checking(0, 2);
    try {
        // The copy has the file's salt: it opens beside the connection with the key as derived already.
        const db::Connection::CopyFacts copy = source.inspectCopy(part.path, pages <= kQuickCheckPages);
        if (copy.layout != schema || copy.pages != pages)
            throw db::Error(u"与数据库的结构或页数不一致"_qs);
        if (pages <= kQuickCheckPages && copy.quickCheck != u"ok")
            throw db::Error(copy.quickCheck);
    } catch (const db::Error &e) {
        throw db::Error(u"备份文件未通过检查：%1"_qs.arg(e.message()), e.code());
    }
    if (QFileInfo(part.path + u"-wal"_qs).size() > 0)
        throw db::Error(u"备份文件未通过检查：日志未能并入文件"_qs);
    QFile::remove(part.path + u"-wal"_qs);
    QFile::remove(part.path + u"-shm"_qs);
    if (checking)
        checking(2, 2);
    audit::placeRecorded(source, part.path, finalName, {audit::backedUp(), {}, {}, {}, finalName});
    part.kept = true;
}

} // namespace

QString automaticBackupMark(const QString &databaseFile)
{
    const QFileInfo db(databaseFile);
    QString path = db.canonicalFilePath();
    if (path.isEmpty())
        path = db.absoluteFilePath();
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(8);
    return db.completeBaseName() + u'-' + QString::fromLatin1(hash) + u'-';
}

QString keepSettingText()
{
    return u"qsd.ini 中 [backup] keep= 应是正整数（导入前的自动备份保留几份），请改正后再导入。"_qs;
}

QString automaticBackup(db::Connection &connection, const QString &folder, int keep, const BackupProgress &progress,
                        const QDateTime &now, const BackupProgress &checking)
{
    if (connection.keepsItsOwnBackups())
        return {}; // the server's own backups keep its history
    if (keep < 1)
        throw db::Error(keepSettingText());
    const QString dir = absoluteIn(connection.fileName(), folder);
    if (const QString why = platform::makeOwnerOnlyFolder(dir); !why.isEmpty())
        throw db::Error(u"无法创建备份文件夹：%1（%2）"_qs.arg(dir, why));
    // The names carry this database's mark, so that databases sharing the folder (two of one name in
    // different folders, say) never count each other's backups, then the moment.
    const QString prefix = automaticBackupMark(connection.fileName());
    const QString format = u"yyyyMMdd-hhmmss-zzz"_qs;
    // The name is the moment; one another copy took already moves on by a millisecond.
    QString name;
    QString why;
    for (int ms = 0; ms < 1000 && name.isEmpty(); ++ms) {
        const QString candidate = QDir(dir).filePath(prefix + now.addMSecs(ms).toString(format) + u".db"_qs);
        if (QFileInfo::exists(candidate))
            continue;
        why = platform::createOwnerOnlyFile(candidate);
        if (why.isEmpty())
            name = candidate;
    }
    if (name.isEmpty())
        throw db::Error(u"无法在备份文件夹中创建备份文件：%1 %2"_qs.arg(dir, why));
    try {
        quickBackup(connection, name, progress, checking);
    } catch (...) {
        if (QFileInfo(name).size() == 0)
            QFile::remove(name); // still the empty file that took the name
        throw;
    }
    // This database's other backups, newest first by the moment in their names; the oldest beyond
    // `keep` go, never the one just made (even when the clock was set back since others were named).
    std::vector<std::pair<QDateTime, QString>> others;
    static const QRegularExpression moment(u"^\\d{8}-\\d{6}-\\d{3}$"_qs);
    for (const QString &entry : QDir(dir).entryList(QDir::Files)) {
        if (!entry.startsWith(prefix) || !entry.endsWith(u".db"_qs))
            continue;
        const QString middle = entry.mid(prefix.size(), entry.size() - prefix.size() - 3);
        const QDateTime at = QDateTime::fromString(middle, format);
        if (!moment.match(middle).hasMatch() || !at.isValid() || QDir(dir).filePath(entry) == name)
            continue;
        others.emplace_back(at, entry);
    }
    std::sort(others.begin(), others.end(), [](const auto &a, const auto &b) { return a > b; });
    for (std::size_t i = std::size_t(keep - 1); i < others.size(); ++i)
        QFile::remove(QDir(dir).filePath(others[i].second));
    return name;
}

} // namespace maintenance
