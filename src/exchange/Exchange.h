#pragma once

#include "core/Error.h"

#include "db/RowSet.h"

#include <QString>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace db {
class Connection;
}

namespace exchange {

// done, total in any unit; total 0 while unknown.
using Progress = std::function<void(qint64 done, qint64 total)>;

// The exchange workbook: three sheets, each all columns of one table, key included.
struct SheetTable {
    const char *sheet;
    const char *table;
    const char *staging;
    const char *compared; // the column that says two rows describe the same unit or project
};
const SheetTable &kyglzSheet();
const SheetTable &ktccSheet();
const SheetTable &xmfzrSheet();

struct MergeCounts;

// ---- Export ----

struct ExportData {
    db::RowSet kyglz;
    db::RowSet ktcc;
    db::RowSet xmfzr;
    bool isEmpty() const { return kyglz.isEmpty() && ktcc.isEmpty() && xmfzr.isEmpty(); }
    qint64 rowCount() const { return kyglz.rowCount() + ktcc.rowCount() + xmfzr.rowCount(); }
};

// Whether any of the three tables holds a row: asked before the file name, cheaply.  Throws db::Error.
bool anythingToExport(db::Connection &connection);
// The stored questionnaires that no exchange workbook holds (the non-stakeholder ones).  Throws db::Error.
qint64 leftOutOfExport(db::Connection &connection);
ExportData readForExport(db::Connection &connection); // throws db::Error
// A name without an extension gets ".xls".
QString withXlsExtension(const QString &path);

// The export in one go, entered in the audit trail (a workbook whose row cannot be written is not kept,
// and an older file of that name then stays as it was): the rows go from the engine's statements into the writer, one
// at a time and read once as the engine's UTF-8, all from one state of the file, so no copy of the tables is held (only
// the distinct texts and the cell records).  Nothing is left under `path` on failure or once `cancelled` returned true.
struct ExportResult {
    QString error;      // empty on success; xls::cancelledError() when cancelled
    bool empty = false; // nothing stored: no file written
    qint64 kyglzRows = 0, ktccRows = 0, xmfzrRows = 0;
    qint64 flyxgzLeftOut = 0; // non-stakeholder questionnaires stored: the workbook has no sheet for them
};

// What the workbook holds, a line a sheet, and what stayed out of it; for the message after an export.
QStringList exportSummary(const ExportResult &result);
// What an import added and replaced, a line a kind.
QStringList importSummary(const MergeCounts &counts);
ExportResult exportWorkbook(db::Connection &connection, const QString &path, const Progress &progress = {},
                            const std::function<bool()> &cancelled = {}); // throws db::Error
// Empty text on success, else what went wrong, for the user.  Nothing is left under `path` on failure.
QString writeWorkbook(const ExportData &data, const QString &path, const Progress &progress = {});

// ---- Import ----

// The workbook is not one this system can read: not a BIFF8 workbook, a sheet or a column missing.
class WorkbookError : public core::Error {
public:
    using core::Error::Error;
};

// The stored rows an import would replace, by rowid in ascending order: research-manager
// questionnaires of a unit in the workbook, performance questionnaires and output rows of a project in
// the workbook.  A non-empty list is an overwrite question to ask.
struct Duplicates {
    std::vector<qint64> kyglz, xmfzr, ktcc;
    bool any() const { return !kyglz.empty() || !xmfzr.empty() || !ktcc.empty(); }
    // The state of the file they were found in, which tells the merge cheaply whether anything has been
    // stored since: the engine's data version (other connections) and this connection's changes.
    qint64 dataVersion = -1;
    qint64 ownChanges = -1;
};

// Another copy changed the stored rows the questions were about, between the questions and the merge.
class DuplicatesChanged : public core::Error {
public:
    DuplicatesChanged() : core::Error(QStringLiteral("导入期间，库中同名的信息已被另一份程序修改，请重新确认")) {}
};

struct MergeCounts {
    int kyglzAdded = 0, ktccAdded = 0, xmfzrAdded = 0;
    int kyglzReplaced = 0, ktccReplaced = 0, xmfzrReplaced = 0; // rows deleted before the inserts
};

// The staging tables are the connection's own working tables, so an import in another copy never
// sees them.
// Empties the staging tables in order; false when one of them could not be emptied (the others are
// still tried).  The import must not go on then.
bool emptyStaging(db::Connection &connection);
// Reads the workbook into the staging tables (unit names trimmed).  Throws WorkbookError or db::Error.
// progress counts the workbook read, staged(done, total) the rows staged.
// `ready`, when given, is called on this thread once the workbook is read and accepted, before its rows
// are staged, with a maker of the staging tables' rows as the staging stores them (each table's columns,
// every cell the same text but xh's, left empty; rows in the sheet's order), which any thread may call
// meanwhile.
struct StagedRows {
    db::RowSet kyglz, ktcc, xmfzr;
};
using StagedRowsReady = std::function<void(std::function<StagedRows()> rows)>;
// A workbook written by a copy of an earlier layout lacks the columns later layouts brought: those are
// staged empty.  Its layout is the latest that any column it has came with; a column of that layout or
// an earlier one missing is a workbook this system cannot read.
struct MissingColumn {
    QString sheet;  // "DBGrid3"
    QString table;  // the survey table, "tdc_xmfzr"
    QString column; // as stored
    int sinceVersion = 1;
};
struct StagedWorkbook {
    int layoutVersion = 1;
    std::vector<MissingColumn> missing; // in sheet and column order
    // (survey table, column) of each, as the import's check leaves them out (checks::LeftOut).
    std::vector<std::pair<QString, QString>> leftOut() const
    {
        std::vector<std::pair<QString, QString>> out;
        for (const MissingColumn &m : missing)
            out.emplace_back(m.table, m.column);
        return out;
    }
};
// `layoutRead`, when given, hears of the workbook's layout before `ready` is called.
StagedWorkbook stageWorkbook(db::Connection &connection, const QString &path, const Progress &progress = {},
                             const Progress &staged = {}, const StagedRowsReady &ready = {},
                             const std::function<void(const StagedWorkbook &)> &layoutRead = {});
// What the import says of the missing columns; empty when none is missing.
QString missingColumnsNote(const StagedWorkbook &staged);
// The layout version that brought a column of a survey table (its question's sinceVersion; 1 for a column
// the questionnaires do not describe).
int columnSince(QStringView table, QStringView column);
// Tests only: another version for some columns, to play a workbook of an earlier layout (0 from
// `versions`: the questionnaires' own); an empty function puts the questionnaires' back.
void setColumnVersionsForTests(std::function<int(QStringView table, QStringView column)> versions);
// Which overwrite questions apply: stored rows whose compared value occurs in the staging table.
// progress counts the three tables searched.
Duplicates findDuplicates(db::Connection &connection, const Progress &progress = {}); // throws db::Error

// Runs `work`, this connection's own, between the search and the merge, which stores no row of the
// three tables (the automatic backup, whose trail row counts among the connection's changes): what
// `found` holds is then known still to hold, and the merge need not search again, unless another copy
// stored meanwhile.  Throws what `work` throws.
void carryAcross(db::Connection &connection, Duplicates &found, const std::function<void()> &work);

// The merge's steps in their order, for a progress finer than the rows inserted: the check under the
// write lock, the deletes (rows), the inserts (staged rows), the undo record's end (rows read for it),
// the commit (in thousandths, by the pages it has written of an estimate).
enum class MergeStep { Checking, Deleting, Inserting, Recording, Committing };
using StepProgress = std::function<void(MergeStep step, qint64 done, qint64 total)>;

// The merge, as one transaction, once every question `asked` holds was answered 是: deletes those
// stored rows, then inserts every staged row.  Throws DuplicatesChanged, having changed nothing, when
// under the write lock other stored rows match than those asked about (find and ask again then).
// Throws db::Error.  progress(done, total) counts the staged rows inserted; `steps` hears of every step.
MergeCounts merge(db::Connection &connection, const Duplicates &asked, const Progress &progress = {},
                  const StepProgress &steps = {});

// The three overwrite questions, in the order they are asked.
QString kyglzQuestion();
QString xmfzrQuestion();
QString ktccQuestion();
// Shown before the questions are asked again, when another copy changed what they were about.
QString duplicatesChangedNotice();

} // namespace exchange
