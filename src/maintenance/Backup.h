#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace db {
class Connection;
}

namespace maintenance {

// done, total pages of the file.
using BackupProgress = std::function<void(qint64 done, qint64 total)>;

using TableCounts = std::vector<std::pair<QString, qint64>>; // table → rows, by table name

struct BackupResult {
    QString file;
    TableCounts counts;
};

// Writes a copy of the open database to `target`, encrypted with the same key, while other copies go
// on working: the copy is read from one snapshot (in write-ahead-log mode a reader never holds up a
// writer), written under a temporary name beside the target, checked (it opens with the key, passes
// the integrity check, holds the snapshot's row counts) and only then renamed to `target`, replacing a
// file of that name.  The backup is entered in the audit trail.  Throws db::Error; on failure nothing
// is left under `target`.  progress(done, total) counts the pages copied; checking(done, total) the
// pages the check of the copy has read, of about as many.
BackupResult backup(db::Connection &source, const QString &target, const BackupProgress &progress = {},
                    const BackupProgress &checking = {});

// Throws db::Error unless `file` opens with `key`, passes the integrity check, is a database of this
// system and, when given, holds exactly `expected`.
TableCounts verifyCopy(const QString &file, const QString &key, const TableCounts *expected = nullptr);

struct RestoreResult {
    QString keptFile; // the replaced database, beside it under a dated name; empty when there was none
};

// Replaces the database file of `connection` with `backupFile`, after checking the backup's key and
// integrity.  Refuses (db::Error) while another connection, in this process or another, has the file
// open: the check takes the file's exclusive lock, which every open copy holds shared, and keeps it
// until the new file is in place.  The replaced file is copied beside it under a dated name first;
// the new file comes in by one rename, so the database is always either the old or the new one.
// `connection` is closed for this and opened again on the new file; its trail gains the rows the
// replaced file's trail had since the backup, then the row of the restore.  `cancelled` is asked
// before the database is touched and once more before the new file comes in; true stops the restore
// (db::Error) with the database as it was.
RestoreResult restore(db::Connection &connection, const QString &backupFile,
                      const std::function<bool()> &cancelled = {});

// Before an import: a backup into `folder` (relative to the database's own folder unless absolute, made
// owner-only when missing), named by this database's mark and the moment, keeping the newest `keep` of
// this database's automatic backups, the one just made always among them; progress and checking as
// backup()'s.  Returns the file written.  Refuses a `keep` below 1 (keepSettingText()).  Two copies
// backing up in the same millisecond get different names: a name is taken by creating its file.
QString automaticBackup(db::Connection &connection, const QString &folder, int keep,
                        const BackupProgress &progress = {}, const QDateTime &now = QDateTime::currentDateTime(),
                        const BackupProgress &checking = {});

// The start of the names of a database's automatic backups: its base name and a short hash of its full
// path, "QSD-1a2b3c4d-".
QString automaticBackupMark(const QString &databaseFile);
// What an import says when the setting of how many automatic backups to keep is no positive number.
QString keepSettingText();

} // namespace maintenance
