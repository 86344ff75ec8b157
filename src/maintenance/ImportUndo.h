#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <utility>
#include <vector>

namespace db {
class Connection;
}

// The way back from the last import.  In the merge's transaction, the rows it is about to replace are
// kept whole, with their row numbers and storage classes, as one compressed block a table, and every
// row it inserts is noted (row number, a hash of its values, its unit or project name), also as one
// compressed block a table;
// the undo puts the deleted rows back and takes the inserted ones out, in one transaction, unless a
// row the import inserted has been changed (its hash differs) or deleted since.
namespace maintenance {

// Called by the staging with the workbook's path, so the record can name it.
void noteStagedWorkbook(db::Connection &connection, const QString &path);

// Lives inside the merge's transaction: from construction to finish() it records what the merge
// replaces and adds (the record of the import before it goes); finish() writes the import's row in
// the audit trail.  Left without finish(), it records nothing.
// What a station on a database server says for the backup, the restore and the undo of an import,
// which are the server's own tools there.
QString serverHistoryText();

class ImportRecord {
public:
    // The row numbers of the stored rows the merge replaces, ascending: exactly those of the staged
    // units and projects (the merge has checked that under its write lock).
    struct ReplacedRows {
        const std::vector<qint64> &kyglz, &ktcc, &xmfzr;
    };
    // Made under the merge's write lock, before its deletes: the replaced rows are read on a
    // connection of its own meanwhile, which sees the file as it stands under that lock.
    ImportRecord(db::Connection &connection, const ReplacedRows &replaced);
    ImportRecord(const ImportRecord &) = delete;
    ImportRecord &operator=(const ImportRecord &) = delete;
    ~ImportRecord();
    // Between the merge's deletions and its inserts.
    void beforeInserts();
    // progress(done, total) counts the replaced rows read (on their own connection, waited for here),
    // then the added rows noted.
    void finish(const std::function<void(qint64 done, qint64 total)> &progress = {});

private:
    void startOnFile(const ReplacedRows &replaced);
    void finishOnFile(const std::function<void(qint64 done, qint64 total)> &progress);
    void finishOnServer(const std::function<void(qint64 done, qint64 total)> &progress);

    db::Connection &m_connection;
    std::array<qint64, 3> m_lastRowid{};
    std::array<qint64, 3> m_replacedCount{};
    bool m_insertsStarted = false;
    qint64 m_replacedTotal = 0;
    std::shared_ptr<std::atomic<qint64>> m_replacedDone = std::make_shared<std::atomic<qint64>>(0);
    std::future<std::vector<std::pair<qint64, QByteArray>>> m_replaced; // row count and compressed block a table
};

struct TableChange {
    QString table;
    QString title;    // 科研管理者, 课题产出, 项目承担人
    int replaced = 0; // rows the import deleted, to be put back
    int added = 0;    // rows the import inserted, to be taken out
};

struct LastImport {
    bool exists = false;
    bool undone = false;
    QString workbook; // the file name, without its folder
    QString time;     // yyyy-MM-dd hh:mm:ss
    QString account;
    std::vector<TableChange> changes;
};

// What an undo would do; throws db::Error.
LastImport lastImport(db::Connection &connection);

// Questionnaires (title and unit or project name) whose rows from the import were changed or deleted since.
QStringList changedSince(db::Connection &connection);

// Restores the state before the last import, in one transaction with its row in the audit trail.
// Throws db::Error when there is no import to undo, it was undone already, or rows it added changed
// since (the message lists those questionnaires).
LastImport undoLastImport(db::Connection &connection);

} // namespace maintenance
