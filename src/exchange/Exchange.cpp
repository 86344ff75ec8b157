#include "exchange/Exchange.h"

#include "maintenance/AuditTrail.h"

#include "XlsReader.h"
#include "XlsWriter.h"
#include "XlsxReader.h"
#include "XlsxWriter.h"
#include "catalogue/Catalogue.h"
#include "db/BatchInsert.h"
#include "db/Connection.h"
#include "db/LogFiles.h"
#include "db/Schema.h"
#include "db/Sql.h"
#include "db/Transaction.h"
#include "maintenance/ImportUndo.h"

#include <QFileInfo>
#include <QMutex>
#include <QStringEncoder>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace exchange {

namespace {

const SheetTable kKyglz{"DBGrid1", "tdc_kyglz", "tdc_kyglz_temp", "单位名称"};
const SheetTable kKtcc{"DBGrid2", "tdc_ktcc", "tdc_ktcc_temp", "xmmc"};
const SheetTable kXmfzr{"DBGrid3", "tdc_xmfzr", "tdc_xmfzr_temp", "项目名称"};

QString q(const char *text)
{
    return QString::fromUtf8(text);
}

// A row set as the writer walks it.
class RowSetSource : public xls::RowSource {
public:
    explicit RowSetSource(const db::RowSet &rows) : m_rows(rows) {}
    QStringList columns() const override { return m_rows.columns(); }
    void rewind() override { m_next = 0; }
    bool next(QStringList &row) override
    {
        if (m_next >= m_rows.rowCount())
            return false;
        row = m_rows.row(m_next++);
        return true;
    }
    qint64 sizeHint() const override { return m_rows.rowCount(); }

private:
    const db::RowSet &m_rows;
    qsizetype m_next = 0;
};

// A table as the writer reads it, straight from the engine's UTF-8 (inside the caller's read
// transaction, so that the counts and the rows agree).  An engine error ends the rows and is kept, and
// the writer is told to give up.
class StatementSource : public xls::TextRowSource {
public:
    StatementSource(db::Connection &connection, const char *table)
        : m_statement(connection.prepare(u"select "_qs + db::schema::everyColumn(connection, QString::fromLatin1(table))
                                         + u" from "_qs + q(table) + db::schema::inStoredOrder(connection))),
          m_columns(m_statement.columnNames()),
          m_rows(connection.query(u"select count(*) from "_qs + q(table)).value(0, 0).toLongLong())
    {}
    QStringList columns() const override { return m_columns; }
    bool next(std::vector<std::string_view> &row) override
    {
        if (!m_error.isEmpty())
            return false;
        try {
            if (!m_statement.step())
                return false;
        } catch (const db::Error &e) {
            m_error = e.message();
            return false;
        }
        m_statement.readRow(row);
        return true;
    }
    qint64 sizeHint() const override { return m_rows; }
    const QString &error() const { return m_error; }

private:
    db::Statement m_statement;
    QStringList m_columns;
    qint64 m_rows;
    QString m_error;
};

// What a sheet holds, in the words of the windows.
QString sheetContent(const SheetTable &t)
{
    if (&t == &kKyglz)
        return QStringLiteral("科研管理者信息");
    return &t == &kKtcc ? QStringLiteral("课题产出信息") : QStringLiteral("项目承担人信息");
}

// `staged` hears of the rows staged so far of all sheets, every few thousand rows.
void stageSheet(db::Connection &connection, const xls::ReadResult &book, const SheetTable &t,
                const std::function<void(qint64 rows)> &staged)
{
    const xls::Sheet *sheet = book.sheet(q(t.sheet));
    if (!sheet)
        throw WorkbookError(
            QStringLiteral("工作簿中没有名为“%1”的工作表（应含%2）").arg(q(t.sheet), sheetContent(t)).toStdString());
    const QStringList columns = db::schema::columns(q(t.staging));
    std::vector<int> source; // -1: a column of a later layout, left empty (readLayout() allowed it)
    for (const QString &c : columns)
        source.push_back(sheet->column(c));
    const int trimmed = int(columns.indexOf(u"单位名称"_qs));
    const bool trimUnit = t.staging == std::string_view("tdc_kyglz_temp");
    const int xh = int(columns.indexOf(u"xh"_qs));
    db::BatchInsert insert(connection, q(t.staging), columns); // on a server, many rows a round trip
    // The cells of a row by column, without a list of copies made for each row.
    static const QString none;
    std::vector<const QString *> row(std::size_t(sheet->header.size()));
    for (std::size_t r = 0; r < sheet->rows.size(); ++r) {
        std::fill(row.begin(), row.end(), &none);
        sheet->rows.forEachCell(r, [&row](int column, const QString &text) { row[std::size_t(column)] = &text; });
        for (int c = 0; c < int(columns.size()); ++c) {
            const int from = source[std::size_t(c)];
            const QString &value = from < 0 ? none : *row[std::size_t(from)];
            if (c == xh && value.trimmed().isEmpty())
                insert.bind(c, QVariant()); // an empty number is no number
            else if (trimUnit && c == trimmed)
                insert.bindText(c, value.trimmed());
            else
                insert.bindText(c, value);
        }
        insert.next();
        if ((r + 1) % 2000 == 0)
            staged(2000);
    }
    insert.flush();
    staged(qint64(sheet->rows.size() % 2000));
}

// The rows stageSheet() stores, cell for cell as they read back: the same texts, encoded as the
// statements encode them.  xh, a number the engine converts as it stores it, is left empty.
db::RowSet stagedCopy(const xls::ReadResult &book, const SheetTable &t)
{
    const QStringList columns = db::schema::columns(q(t.staging));
    db::RowSet out(columns);
    const xls::Sheet *sheet = book.sheet(q(t.sheet));
    if (!sheet)
        return out;
    std::vector<int> source;
    for (const QString &c : columns)
        source.push_back(sheet->column(c));
    const int trimmed = int(columns.indexOf(u"单位名称"_qs));
    const bool trimUnit = t.staging == std::string_view("tdc_kyglz_temp");
    const int xh = int(columns.indexOf(u"xh"_qs));
    static const QString none;
    std::vector<const QString *> row(std::size_t(sheet->header.size()));
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    std::string utf8;
    for (std::size_t r = 0; r < sheet->rows.size(); ++r) {
        std::fill(row.begin(), row.end(), &none);
        sheet->rows.forEachCell(r, [&row](int column, const QString &text) { row[std::size_t(column)] = &text; });
        for (int c = 0; c < int(columns.size()); ++c) {
            const QString &cell = source[std::size_t(c)] < 0 ? none : *row[std::size_t(source[std::size_t(c)])];
            QStringView value = cell;
            if (c == xh)
                value = {};
            else if (trimUnit && c == trimmed)
                value = value.trimmed();
            if (utf8.size() < std::size_t(value.size()) * 3)
                utf8.resize(std::size_t(value.size()) * 3);
            const char *end = encoder.appendToBuffer(utf8.data(), value);
            out.appendCell(utf8.data(), std::size_t(end - utf8.data()));
        }
    }
    return out;
}

std::function<int(QStringView, QStringView)> &columnVersionsForTests()
{
    static std::function<int(QStringView, QStringView)> versions;
    return versions;
}

// The workbook's layout from the columns it has, and the columns it lacks, which must all be of later
// layouts.  Throws WorkbookError for a sheet missing or a column that its layout had.
StagedWorkbook readLayout(const xls::ReadResult &book)
{
    StagedWorkbook out;
    const SheetTable *sheets[] = {&kKyglz, &kKtcc, &kXmfzr};
    for (const SheetTable *t : sheets) {
        const xls::Sheet *sheet = book.sheet(q(t->sheet));
        if (!sheet)
            throw WorkbookError(QStringLiteral("工作簿中没有名为“%1”的工作表（应含%2）")
                                    .arg(q(t->sheet), sheetContent(*t))
                                    .toStdString());
        for (const QString &c : db::schema::columns(q(t->staging)))
            if (sheet->column(c) >= 0)
                out.layoutVersion = std::max(out.layoutVersion, columnSince(q(t->table), c));
    }
    for (const SheetTable *t : sheets) {
        const xls::Sheet *sheet = book.sheet(q(t->sheet));
        for (const QString &c : db::schema::columns(q(t->staging))) {
            if (sheet->column(c) >= 0)
                continue;
            const int since = columnSince(q(t->table), c);
            if (since <= out.layoutVersion)
                throw WorkbookError(QStringLiteral("工作表“%1”（%2）的第 1 行没有列名“%3”")
                                        .arg(q(t->sheet), sheetContent(*t), c)
                                        .toStdString());
            out.missing.push_back({q(t->sheet), q(t->table), c, since});
        }
    }
    return out;
}

// "A".."IV", as a spreadsheet program names the column.
QString columnLetters(int column)
{
    QString s;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        s.prepend(QChar(u'A' + (c - 1) % 26));
    return s;
}

// The export writes no text longer than a cell holds, so a workbook with one is refused here, before
// anything is staged, rather than making every later export fail.  Only the columns read count.
void checkTextLengths(const xls::ReadResult &book, const SheetTable &t)
{
    const xls::Sheet *sheet = book.sheet(q(t.sheet));
    if (!sheet)
        return; // staging says what is missing
    const QStringList columns = db::schema::columns(q(t.staging));
    std::vector<int> read(std::size_t(sheet->header.size()), -1); // sheet column -> staging column
    for (int c = 0; c < int(columns.size()); ++c)
        if (const int i = sheet->column(columns[c]); i >= 0)
            read[std::size_t(i)] = c;
    const bool trimUnit = t.staging == std::string_view("tdc_kyglz_temp");
    for (std::size_t r = 0; r < sheet->rows.size(); ++r) {
        sheet->rows.forEachCell(r, [&](int column, const QString &text) {
            const int c = read[std::size_t(column)];
            if (c < 0 || text.size() <= xls::kMaxTextLength)
                return;
            QString value = trimUnit && columns[c] == u"单位名称" ? text.trimmed() : text;
            value.replace(u"\r\n"_qs, u"\n"_qs); // as the export writes it
            if (value.size() > xls::kMaxTextLength)
                throw WorkbookError(
                    QStringLiteral(
                        "工作表 %1 第 %2 行 %3 列（%4）的文本有 %5 个字符，超过 Excel 单元格 %6 个字符的上限，"
                        "导入后将无法再导出。请在工作簿中缩短这段文本后重新导入，数据库未做任何改动")
                        .arg(q(t.sheet))
                        .arg(r + 2)
                        .arg(columnLetters(column), sheet->header[column].trimmed())
                        .arg(value.size())
                        .arg(xls::kMaxTextLength)
                        .toStdString());
        });
    }
}

// Rowids of the stored rows whose compared value occurs in the staging table, ascending.
std::vector<qint64> matchingRows(db::Connection &connection, const SheetTable &t)
{
    QString col = db::sql::quoted(q(t.compared));
    // A project, its questionnaire and its outputs, is known by its trimmed name.
    db::Params params;
    if (&t != &kKyglz) {
        col = u"trim("_qs + col + u", $1)"_qs;
        params << db::sql::blanks();
    }
    const db::RowSet rows = connection.query(u"select rowid from "_qs + q(t.table) + u" where "_qs + col
                                                 + u" in (select "_qs + col + u" from "_qs + q(t.staging) + u")"_qs,
                                             params);
    std::vector<qint64> ids;
    ids.reserve(std::size_t(rows.rowCount()));
    for (qsizetype r = 0; r < rows.rowCount(); ++r)
        ids.push_back(rows.value(r, 0).toLongLong());
    std::sort(ids.begin(), ids.end()); // here rather than by the engine: several times faster
    return ids;
}

// Inside a transaction, so that the state and the rows agree.  `progress` counts the tables searched.
Duplicates matchingRows(db::Connection &connection, const Progress &progress = {})
{
    Duplicates d;
    d.dataVersion = connection.othersChangeCount();
    d.ownChanges = connection.ownChangeCount();
    const auto searched = [&progress](int tables) {
        if (progress)
            progress(tables, 3);
    };
    d.kyglz = matchingRows(connection, kKyglz);
    searched(1);
    d.xmfzr = matchingRows(connection, kXmfzr);
    searched(2);
    d.ktcc = matchingRows(connection, kKtcc);
    searched(3);
    return d;
}

// Under the write lock: do other stored rows match now than those found in `found`?
bool duplicatesChanged(db::Connection &connection, const Duplicates &found, const Progress &progress)
{
    if (found.dataVersion >= 0 && connection.othersChangeCount() == found.dataVersion
        && connection.ownChangeCount() == found.ownChanges)
        return false; // nothing stored since, by any connection
    const Duplicates now = matchingRows(connection, progress);
    return now.kyglz != found.kyglz || now.xmfzr != found.xmfzr || now.ktcc != found.ktcc;
}

// The rows deleted or inserted in one statement: enough that a statement's own cost does not count,
// few enough that the progress moves often while a large table goes.
constexpr qint64 kStretch = 2000;

// `ids`: the rows' numbers, ascending, as the merge has just checked them under its write lock.  Where
// they lie in a few unbroken runs, as an earlier import leaves them, each run goes by stretches of row
// numbers; otherwise row by row by number, either way sparing the search by name.  `deleted` hears of
// each stretch.
int replaceRows(db::Connection &connection, const SheetTable &t, const std::vector<qint64> &ids,
                const std::function<void(int)> &deleted)
{
    std::vector<std::pair<qint64, qint64>> runs;
    for (const qint64 id : ids) {
        if (!runs.empty() && runs.back().second + 1 == id)
            runs.back().second = id;
        else
            runs.emplace_back(id, id);
    }
    // Most of a table replaced, as when a workbook brings the study's rows again: where the engine
    // empties a table cheaply, the few rows that stay go back under their own numbers, whole.
    if (const int n = connection.deleteByEmptying(q(t.table), runs, qint64(ids.size())); n >= 0) {
        deleted(n);
        return n;
    }
    int total = 0;
    if (runs.size() * 8 <= ids.size()) {
        db::Statement del = connection.prepare(u"delete from "_qs + q(t.table) + u" where rowid between $1 and $2"_qs);
        for (const auto &[first, last] : runs) {
            for (qint64 from = first; from <= last; from += kStretch) {
                del.bind(1, from);
                del.bind(2, std::min(last, from + kStretch - 1));
                const int n = del.execute();
                del.reset();
                total += n;
                deleted(n);
            }
        }
        return total;
    }
    db::Statement del = connection.prepare(u"delete from "_qs + q(t.table) + u" where rowid = $1"_qs);
    int stretch = 0;
    for (const qint64 id : ids) {
        del.bind(1, id);
        stretch += del.execute();
        del.reset();
        if (stretch == kStretch) {
            total += stretch;
            deleted(std::exchange(stretch, 0));
        }
    }
    total += stretch;
    deleted(stretch);
    return total;
}

// In stretches of the staging's rows, in their order, so that progress moves while a large sheet goes in;
// `inserted` hears of each stretch.
int insertStaged(db::Connection &connection, const SheetTable &t, const std::function<void(int)> &inserted)
{
    const QString columns = db::sql::columnList(db::schema::columns(q(t.staging)));
    const db::RowSet bounds = connection.query(u"select min(rowid), max(rowid) from "_qs + q(t.staging));
    if (bounds.value(0, 0).isEmpty())
        return 0;
    const qint64 first = bounds.value(0, 0).toLongLong(), last = bounds.value(0, 1).toLongLong();
    // The merge is undone whole or not at all: no undo of each statement alone.
    db::Statement insert = connection.prepare(connection.insertUndoneWithTransaction() + q(t.table) + u" ("_qs + columns
                                              + u") select "_qs + columns + u" from "_qs + q(t.staging)
                                              + u" where rowid between $1 and $2 order by rowid"_qs);
    int total = 0;
    // Stretches of about the same bytes: the performance questionnaire's rows are seven times an output's.
    const qint64 stretch =
        std::max<qint64>(200, kStretch * 11 / std::max<qint64>(11, qint64(db::schema::columns(q(t.staging)).size())));
    for (qint64 from = first; from <= last; from += stretch) {
        insert.bind(1, from);
        insert.bind(2, std::min(last, from + stretch - 1));
        const int n = insert.execute();
        insert.reset();
        total += n;
        inserted(n);
    }
    return total;
}

void restoreCache(db::Connection &connection);

// On the file, while it lives: the pages the merge changes stay in memory until its commit writes each
// of them once.  A merge larger than the cache would otherwise write pages to the log early and read them
// back, decrypting and encrypting each again.  Bounded, so that a merge of millions of rows still does.
class KeptInMemory {
public:
    explicit KeptInMemory(db::Connection &connection) : m_connection(connection)
    {
        connection.keepChangedPagesInMemory(true);
    }
    KeptInMemory(const KeptInMemory &) = delete;
    KeptInMemory &operator=(const KeptInMemory &) = delete;
    ~KeptInMemory()
    {
        if (!m_connection.isOpen())
            return;
        try {
            m_connection.keepChangedPagesInMemory(false);
            restoreCache(m_connection);
        } catch (const db::Error &) {
        }
    }

private:
    db::Connection &m_connection;
};

// Reports the staged rows inserted so far, after each stretch.
class MergeProgress {
public:
    MergeProgress(db::Connection &connection, const Progress &progress, const StepProgress &steps)
        : m_progress(progress), m_steps(steps)
    {
        if (!m_progress && !m_steps)
            return;
        for (const SheetTable *t : {&kKyglz, &kKtcc, &kXmfzr})
            m_total += connection.query(u"select count(*) from "_qs + q(t->staging)).value(0, 0).toLongLong();
        report();
    }
    int operator()(int inserted)
    {
        m_done += inserted;
        report();
        return inserted;
    }

private:
    void report() const
    {
        if (m_progress)
            m_progress(m_done, m_total);
        if (m_steps)
            m_steps(MergeStep::Inserting, m_done, m_total);
    }

    const Progress &m_progress;
    const StepProgress &m_steps;
    qint64 m_total = 0, m_done = 0;
};

// How many pages the commit will move, roughly, for its progress: each page the merge freed or filled
// goes to the log, and the checkpoint after it reads it there and copies it into the file.
class CommitEstimate {
public:
    explicit CommitEstimate(db::Connection &connection) : m_connection(connection)
    {
        m_pages = pageCount();
        m_free = freePages();
    }
    void afterDeletes() { m_freed = freePages() - m_free; }
    qint64 pages() const
    {
        const qint64 used = (m_free + m_freed - freePages()) + (pageCount() - m_pages);
        return 3 * std::max<qint64>({m_freed, used, 1});
    }

private:
    // A server keeps no such counts (its commit is not ours to count): nothing then.
    qint64 pageCount() const { return m_connection.pageCount(); }
    qint64 freePages() const { return m_connection.freePageCount(); }

    db::Connection &m_connection;
    qint64 m_pages = 0, m_free = 0, m_freed = 0;
};

// The cache's size before an import made it larger, by connection, for the merge to put back.
QMutex cacheLock;
std::map<const db::Connection *, QString> cacheBefore;

// The search for duplicates and the merge's deletes go through the stored tables again: a cache that
// holds the whole file decrypts each page once, while the workbook is read (below).  Up to 256 MB, and
// never smaller than the connection's own; the merge puts the size back.
void holdFileInCache(db::Connection &connection)
{
    const QString size = connection.growPageCacheToFile(256 * 1024);
    if (size.isEmpty())
        return;
    QMutexLocker lock(&cacheLock);
    cacheBefore.try_emplace(&connection, size);
}

void restoreCache(db::Connection &connection)
{
    QString size;
    {
        QMutexLocker lock(&cacheLock);
        const auto i = cacheBefore.find(&connection);
        if (i == cacheBefore.end())
            return;
        size = i->second;
        cacheBefore.erase(i);
    }
    connection.setPageCacheSize(size);
}

// Reads into the connection's page cache, while the workbook is being read, the stored pages the search
// for duplicates and the merge go through first: the indexes by unit and project, then the rows.  Each
// page read from the encrypted file is decrypted and checked once; done here, that costs no time of its
// own.  Stops as soon as `stop()` says so; a failure, a lock held by another copy included, only ends it:
// the steps after it wait for the lock and say what is wrong.
void warmPageCache(db::Connection &connection, const std::function<bool()> &stop)
{
    QStringList reads;
    for (const SheetTable *t : {&kKyglz, &kKtcc, &kXmfzr})
        reads << u"select "_qs + db::sql::quoted(q(t->compared)) + u" from "_qs + q(t->table) + u" where "_qs
                     + db::sql::quoted(q(t->compared)) + u" > ''"_qs;
    for (const SheetTable *t : {&kKtcc, &kXmfzr, &kKyglz})
        reads << u"select "_qs + db::sql::quoted(db::schema::columns(q(t->table), true).back()) + u" from "_qs
                     + q(t->table);
    connection.warmPageCache(reads, stop);
}

} // namespace

const SheetTable &kyglzSheet()
{
    return kKyglz;
}
const SheetTable &ktccSheet()
{
    return kKtcc;
}
const SheetTable &xmfzrSheet()
{
    return kXmfzr;
}

bool anythingToExport(db::Connection &connection)
{
    return connection
               .query(u"select case when exists(select 1 from tdc_kyglz) or exists(select 1 from tdc_ktcc)"
                      " or exists(select 1 from tdc_xmfzr) then 1 else 0 end"_qs)
               .value(0, 0)
               .toLongLong()
           != 0;
}

ExportData readForExport(db::Connection &connection)
{
    ExportData data;
    // One state of the file for all three sheets, even while another copy saves.
    db::Transaction snapshot(connection, db::Transaction::Mode::Read);
    // All columns in table order, key included; rows in the order the engine keeps them.
    data.kyglz = connection.query(u"select "_qs + db::schema::everyColumn(connection, u"tdc_kyglz")
                                  + u" from tdc_kyglz"_qs + db::schema::inStoredOrder(connection));
    data.ktcc = connection.query(u"select "_qs + db::schema::everyColumn(connection, u"tdc_ktcc") + u" from tdc_ktcc"_qs
                                 + db::schema::inStoredOrder(connection));
    data.xmfzr = connection.query(u"select "_qs + db::schema::everyColumn(connection, u"tdc_xmfzr")
                                  + u" from tdc_xmfzr"_qs + db::schema::inStoredOrder(connection));
    snapshot.commit();
    return data;
}

QString withXlsExtension(const QString &path)
{
    return QFileInfo(path).suffix().isEmpty() ? path + u".xls"_qs : path;
}

QString writeWorkbook(const ExportData &data, const QString &path, const Progress &progress)
{
    RowSetSource s1(data.kyglz), s2(data.ktcc), s3(data.xmfzr);
    const std::vector<xls::SheetToWrite> sheets{{q(kKyglz.sheet), &s1}, {q(kKtcc.sheet), &s2}, {q(kXmfzr.sheet), &s3}};
    const xls::WriteResult r = xlsx::isXlsxName(path) ? xlsx::writeWorkbook(path, sheets, progress)
                                                      : xls::writeWorkbook(path, sheets, progress);
    return r.ok ? QString() : (r.error.isEmpty() ? QStringLiteral("写入工作簿失败") : r.error);
}

ExportResult exportWorkbook(db::Connection &connection, const QString &path, const Progress &progress,
                            const std::function<bool()> &cancelled)
{
    ExportResult result;
    // One state of the file for the counts and all three sheets.
    std::optional<db::Transaction> snapshot(std::in_place, connection, db::Transaction::Mode::Read);
    StatementSource s1(connection, kKyglz.table), s2(connection, kKtcc.table), s3(connection, kXmfzr.table);
    result.kyglzRows = s1.sizeHint();
    result.ktccRows = s2.sizeHint();
    result.xmfzrRows = s3.sizeHint();
    result.flyxgzLeftOut = leftOutOfExport(connection);
    if (result.kyglzRows + result.ktccRows + result.xmfzrRows == 0) {
        result.empty = true;
        return result;
    }
    auto failedSource = [&]() -> const QString * {
        for (const StatementSource *s : {&s1, &s2, &s3})
            if (!s->error().isEmpty())
                return &s->error();
        return nullptr;
    };
    // The rows are read once, each page of the tables in turn, so the connection's large cache would
    // only keep a second copy of the tables in memory meanwhile.
    const QString cacheSize = connection.pageCacheSize();
    connection.setPageCacheSize(u"-8192"_qs);
    const std::vector<xls::SheetToWrite> sheets{{.name = q(kKyglz.sheet), .text = &s1},
                                                {.name = q(kKtcc.sheet), .text = &s2},
                                                {.name = q(kXmfzr.sheet), .text = &s3}};
    const auto stop = [&] { return failedSource() || (cancelled && cancelled()); };
    const auto place = [&](const QString &temp) -> QString {
        // Every row is read: the snapshot ends, and the workbook comes with its
        // row in the trail, or not at all (an older workbook then stays).
        snapshot.reset();
        try {
            maintenance::audit::placeRecorded(connection, temp, path,
                                              {maintenance::audit::exported(), {}, {}, {}, path});
        } catch (const db::Error &e) {
            return e.message();
        }
        return {};
    };
    // The format by the name's extension: .xlsx for Excel 2007 and later, else Excel 97-2003.
    const xls::WriteResult r = xlsx::isXlsxName(path) ? xlsx::writeWorkbook(path, sheets, progress, stop, place)
                                                      : xls::writeWorkbook(path, sheets, progress, stop, place);
    connection.setPageCacheSize(cacheSize);
    if (cancelled && cancelled())
        result.error = xls::cancelledError();
    else if (const QString *e = failedSource())
        result.error = *e;
    else if (!r.ok)
        result.error = r.error.isEmpty() ? QStringLiteral("写入工作簿失败") : r.error;
    return result; // the snapshot, if still open, ends by its rollback: it only read
}

bool emptyStaging(db::Connection &connection)
{
    bool all = true;
    for (const char *table : {"tdc_kyglz_temp", "tdc_ktcc_temp", "tdc_xmfzr_temp"}) {
        try {
            connection.exec(u"delete from "_qs + q(table));
        } catch (const db::Error &) {
            all = false;
        }
    }
    try {
        db::schema::createWorkingIndexes(connection);
    } catch (const db::Error &) {
        all = false;
    }
    return all;
}

int columnSince(QStringView table, QStringView column)
{
    if (const auto &versions = columnVersionsForTests())
        if (const int v = versions(table, column); v > 0)
            return v;
    const catalogue::Kind kind = table == u"tdc_kyglz"  ? catalogue::Kind::ResearchManager
                                 : table == u"tdc_ktcc" ? catalogue::Kind::Outputs
                                                        : catalogue::Kind::Performance;
    const catalogue::Question *question = catalogue::find(kind, column);
    return question ? question->sinceVersion : 1;
}

void setColumnVersionsForTests(std::function<int(QStringView table, QStringView column)> versions)
{
    columnVersionsForTests() = std::move(versions);
}

QString missingColumnsNote(const StagedWorkbook &staged)
{
    if (staged.missing.empty())
        return {};
    QStringList columns;
    for (const MissingColumn &m : staged.missing)
        columns << u"%1“%2”"_qs.arg(m.sheet, m.column);
    return u"工作簿是第 %1 版的格式，没有后来加入的 %2 列，这些列已留空：%3"_qs.arg(staged.layoutVersion)
        .arg(staged.missing.size())
        .arg(columns.join(u'、'));
}

StagedWorkbook stageWorkbook(db::Connection &connection, const QString &path, const Progress &progress,
                             const Progress &staged, const StagedRowsReady &ready,
                             const std::function<void(const StagedWorkbook &)> &layoutRead)
{
    // The workbook is read on a thread of its own, its progress passed on from this thread, which
    // alone uses the connection.
    std::atomic<qint64> done{0}, total{0};
    std::atomic<bool> read{false};
    std::future<xls::ReadResult> reading = std::async(std::launch::async, [&] {
        // Either format, by its content.
        xls::ReadResult r = xlsx::readWorkbook(path, [&](qint64 d, qint64 t) {
            total = t;
            done = d;
        });
        read = true;
        return r;
    });
    qint64 shown = -1;
    const auto passOn = [&] {
        if (progress && done != shown) {
            shown = done;
            progress(shown, total);
        }
    };
    holdFileInCache(connection);
    warmPageCache(connection, [&] {
        passOn();
        return read.load();
    });
    while (reading.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        passOn();
    passOn();
    const auto workbook = std::make_shared<const xls::ReadResult>(reading.get());
    const xls::ReadResult &book = *workbook;
    if (!book.ok)
        throw WorkbookError(book.error.toStdString());
    StagedWorkbook layout = readLayout(book);
    for (const SheetTable *t : {&kKyglz, &kKtcc, &kXmfzr})
        checkTextLengths(book, *t);
    if (layoutRead)
        layoutRead(layout);
    if (ready)
        ready([workbook] {
            return StagedRows{stagedCopy(*workbook, kKyglz), stagedCopy(*workbook, kKtcc),
                              stagedCopy(*workbook, kXmfzr)};
        });
    maintenance::noteStagedWorkbook(connection, path);
    // One transaction: fast, and no half-filled sheet.  It writes only the connection's own tables, so it
    // takes no lock on the file.
    db::Transaction tx(connection, db::Transaction::Mode::Read);
    db::schema::dropWorkingIndexes(connection);
    qint64 rows = 0, stagedSoFar = 0;
    for (const SheetTable *t : {&kKyglz, &kKtcc, &kXmfzr})
        if (const xls::Sheet *sheet = book.sheet(q(t->sheet)))
            rows += qint64(sheet->rows.size());
    const auto stagedRows = [&](qint64 n) {
        stagedSoFar += n;
        if (staged)
            staged(stagedSoFar, rows);
    };
    stageSheet(connection, book, kKyglz, stagedRows);
    stageSheet(connection, book, kKtcc, stagedRows);
    stageSheet(connection, book, kXmfzr, stagedRows);
    // The index of the outputs' working copy stays away while the staging holds a workbook: the import
    // never looks up its rows by it, and emptyStaging() makes it again, on the emptied table, for free.
    tx.commit();
    return layout;
}

Duplicates findDuplicates(db::Connection &connection, const Progress &progress)
{
    db::Transaction snapshot(connection, db::Transaction::Mode::Read); // one state of the three tables
    Duplicates d = matchingRows(connection, progress);
    snapshot.commit();
    return d;
}

void carryAcross(db::Connection &connection, Duplicates &found, const std::function<void()> &work)
{
    const qint64 before = connection.ownChangeCount();
    work();
    if (found.ownChanges >= 0 && found.ownChanges == before && connection.othersChangeCount() == found.dataVersion)
        found.ownChanges = connection.ownChangeCount();
}

MergeCounts merge(db::Connection &connection, const Duplicates &asked, const Progress &progress,
                  const StepProgress &steps)
{
    const auto step = [&steps](MergeStep s, qint64 done, qint64 total) {
        if (steps)
            steps(s, done, total);
    };
    MergeCounts n;
    const KeptInMemory inMemory(connection);
    db::Transaction tx(connection);
    // Under the write lock: the rows the answers were about must still be the ones that match.
    step(MergeStep::Checking, 0, 3);
    if (duplicatesChanged(connection, asked,
                          [&](qint64 done, qint64 total) { step(MergeStep::Checking, done, total); }))
        throw DuplicatesChanged();
    step(MergeStep::Checking, 3, 3);
    // Replace those stored rows (still exactly the ones asked about), then add every staged row.
    // For the undo and the audit trail.
    maintenance::ImportRecord record(connection, {asked.kyglz, asked.ktcc, asked.xmfzr});
    CommitEstimate pages(connection);
    const qint64 replacing = qint64(asked.kyglz.size() + asked.xmfzr.size() + asked.ktcc.size());
    qint64 replaced = 0;
    const auto deleted = [&](int rows) {
        replaced += rows;
        step(MergeStep::Deleting, replaced, replacing);
    };
    step(MergeStep::Deleting, 0, replacing);
    if (!asked.kyglz.empty())
        n.kyglzReplaced = replaceRows(connection, kKyglz, asked.kyglz, deleted);
    if (!asked.xmfzr.empty())
        n.xmfzrReplaced = replaceRows(connection, kXmfzr, asked.xmfzr, deleted);
    if (!asked.ktcc.empty())
        n.ktccReplaced = replaceRows(connection, kKtcc, asked.ktcc, deleted);
    pages.afterDeletes();
    record.beforeInserts();
    MergeProgress inserted(connection, progress, steps);
    const auto report = [&inserted](int rows) { inserted(rows); };
    n.kyglzAdded = insertStaged(connection, kKyglz, report);
    n.ktccAdded = insertStaged(connection, kKtcc, report);
    n.xmfzrAdded = insertStaged(connection, kXmfzr, report);
    record.finish([&](qint64 done, qint64 total) { step(MergeStep::Recording, done, total); });
    // One call of the engine; the pages it moves (into the log, then the checkpoint's copy) tell how
    // far it has come.
    // In thousandths: proportional up to four fifths of the estimate, then ever slower, so that the
    // progress still moves where the estimate fell short.
    const double estimate = double(pages.pages());
    const auto share = [estimate](long long moved) {
        const double x = double(moved) / estimate;
        return qint64(1000 * (x <= 0.8 ? x : 0.8 + 0.2 * (1 - std::exp((0.8 - x) / 0.2))));
    };
    step(MergeStep::Committing, 0, 1000);
    {
        const db::files::PageWatch watch(
            [&](long long moved) { step(MergeStep::Committing, std::min<qint64>(share(moved), 999), 1000); });
        tx.commit();
    }
    step(MergeStep::Committing, 1000, 1000);
    return n;
}

qint64 leftOutOfExport(db::Connection &connection)
{
    return connection.query(u"select count(*) from tdc_flyxgz"_qs).value(0, 0).toLongLong();
}

QStringList exportSummary(const ExportResult &r)
{
    QStringList lines{QStringLiteral("工作表 DBGrid1（科研管理者）：%1 份").arg(r.kyglzRows),
                      QStringLiteral("工作表 DBGrid2（课题产出）：%1 行").arg(r.ktccRows),
                      QStringLiteral("工作表 DBGrid3（项目承担人）：%1 份").arg(r.xmfzrRows)};
    if (r.empty)
        lines.clear();
    if (r.flyxgzLeftOut > 0)
        lines << QStringLiteral("库中另有 %1 份非利益相关者调查表，交换工作簿不含这类调查表，未导出")
                     .arg(r.flyxgzLeftOut);
    return lines;
}

QStringList importSummary(const MergeCounts &n)
{
    return {QStringLiteral("科研管理者：新增 %1 份，覆盖 %2 份").arg(n.kyglzAdded).arg(n.kyglzReplaced),
            QStringLiteral("项目承担人：新增 %1 份，覆盖 %2 份").arg(n.xmfzrAdded).arg(n.xmfzrReplaced),
            QStringLiteral("课题产出：新增 %1 行，覆盖 %2 行").arg(n.ktccAdded).arg(n.ktccReplaced)};
}

QString kyglzQuestion()
{
    // Research managers are told apart by their unit, not by a project.
    return QStringLiteral("导入的科研管理者信息中有重复的单位名称，是否覆盖");
}

QString xmfzrQuestion()
{
    return QStringLiteral("导入的项目承担人信息中有重复的项目名称，是否覆盖");
}

QString ktccQuestion()
{
    return QStringLiteral("导入的课题产出信息中有重复的项目名称，是否覆盖");
}

QString duplicatesChangedNotice()
{
    return QStringLiteral("导入期间，库中同名的信息已被另一份程序修改，请重新确认");
}

} // namespace exchange
