#include "maintenance/ImportUndo.h"

#include "db/Connection.h"
#include "db/RowBlocks.h"
#include "db/Schema.h"
#include "db/Sql.h"
#include "db/Transaction.h"
#include "maintenance/AuditTrail.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutex>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <map>

namespace maintenance {

namespace {

struct Tracked {
    const char *table;
    const char *record;
    const char *title;
    const char *subject;  // the unit or project name the refusal shows
    const char *unpacked; // the temporary table the undo unpacks the replaced rows into
};

const Tracked kTracked[] = {
    {"tdc_kyglz", "tdc_undo_kyglz", "科研管理者", "单位名称", "undo_replaced_kyglz"},
    {"tdc_ktcc", "tdc_undo_ktcc", "课题产出", "xmmc", "undo_replaced_ktcc"},
    {"tdc_xmfzr", "tdc_undo_xmfzr", "项目承担人", "项目名称", "undo_replaced_xmfzr"},
};

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

QMutex workbookLock;
std::map<const db::Connection *, QString> stagedWorkbooks;

// The record tables' columns: the row number, then the table's own columns as it declares them.
QString recordColumns(const Tracked &t)
{
    QStringList defs{u"orig_rowid INTEGER NOT NULL"_qs};
    for (const QString &col : db::schema::table(s(t.table)).columns)
        defs << db::sql::quoted(col) + (col == u"xh" ? u" INTEGER"_qs : u" TEXT"_qs);
    return defs.join(u", "_qs);
}

void ensureTables(db::Connection &c)
{
    c.execScript(
        u"CREATE TABLE IF NOT EXISTS tdc_undo_import (import_id INTEGER PRIMARY KEY, workbook TEXT, "
        "import_time TEXT, user_id TEXT, undone INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE IF NOT EXISTS tdc_undo_added (table_name TEXT NOT NULL, orig_rowid INTEGER NOT NULL, "
        "row_hash INTEGER, subject TEXT);"
        "CREATE TABLE IF NOT EXISTS tdc_undo_block (table_name TEXT NOT NULL, row_count INTEGER NOT NULL, "
        "data BLOB NOT NULL);"
        "CREATE TABLE IF NOT EXISTS tdc_undo_added_block (table_name TEXT NOT NULL, row_count INTEGER NOT NULL, "
        "data BLOB NOT NULL)"_qs);
}

QByteArray storedBlock(db::Connection &c, const QString &blocks, const Tracked &t)
{
    const std::optional<QByteArray> data =
        db::rows::storedBlock(c, u"select data from "_qs + blocks + u" where table_name = $1"_qs, s(t.table));
    if (!data)
        throw db::Error(u"上次导入的记录已损坏"_qs);
    return *data;
}

// The rows the last import added are kept as one block a table (row number, hash, name), unless the
// record is an earlier version's, a row a row in tdc_undo_added: that form wins wherever it has rows,
// as only a version without the blocks writes them.
bool addedInBlocks(db::Connection &c)
{
    return c.hasTable(u"tdc_undo_added_block"_qs) && c.query(u"select 1 from tdc_undo_added limit 1"_qs).isEmpty()
           && !c.query(u"select 1 from tdc_undo_added_block limit 1"_qs).isEmpty();
}

int addedCount(db::Connection &c, const Tracked &t, bool inBlocks)
{
    if (inBlocks) {
        const db::RowSet rows =
            c.query(u"select row_count from tdc_undo_added_block where table_name = $1"_qs, {s(t.table)});
        return rows.isEmpty() ? 0 : rows.value(0, 0).toInt();
    }
    return c.query(u"select count(*) from tdc_undo_added where table_name = $1"_qs, {s(t.table)}).value(0, 0).toInt();
}

// The temporary table the added rows' blocks are unpacked into: a name no stored table has.
const QString kAddedUnpacked = u"undo_added_rows"_qs;

// While it lives, the table name() holds the added rows of the record, whichever its form: the blocks
// unpacked into a temporary table, or an earlier version's rows in tdc_undo_added.
class AddedRows {
public:
    explicit AddedRows(db::Connection &c) : m_c(c)
    {
        if (!addedInBlocks(c))
            return;
        c.exec(u"drop table if exists "_qs + kAddedUnpacked);
        c.exec(u"create temporary table "_qs + kAddedUnpacked
               + u" (table_name TEXT NOT NULL, orig_rowid INTEGER NOT NULL, row_hash INTEGER, subject TEXT)"_qs);
        m_unpacked = true;
        try {
            for (const Tracked &t : kTracked) {
                if (c.query(u"select 1 from tdc_undo_added_block where table_name = $1"_qs, {s(t.table)}).isEmpty())
                    continue;
                // The table's name is one of ours, never typed by a user.
                db::rows::write(c, storedBlock(c, u"tdc_undo_added_block"_qs, t),
                                u"insert into "_qs + kAddedUnpacked
                                    + u" (table_name, orig_rowid, row_hash, subject) values ('"_qs + s(t.table)
                                    + u"', $1, $2, $3)"_qs,
                                2);
            }
        } catch (...) {
            drop();
            throw;
        }
    }
    AddedRows(const AddedRows &) = delete;
    AddedRows &operator=(const AddedRows &) = delete;
    ~AddedRows() { drop(); }
    QString name() const { return m_unpacked ? kAddedUnpacked : u"tdc_undo_added"_qs; }

private:
    void drop()
    {
        if (!m_unpacked)
            return;
        m_unpacked = false;
        try {
            m_c.exec(u"drop table if exists "_qs + kAddedUnpacked);
        } catch (const db::Error &) {
            // Rolled back with the transaction it was made in.
        }
    }

    db::Connection &m_c;
    bool m_unpacked = false;
};

// The rows of a table the last import replaced: its block, or in a file of an earlier version, a row a
// row in the record table.
int replacedCount(db::Connection &c, const Tracked &t)
{
    if (c.hasTable(u"tdc_undo_block"_qs)) {
        const db::RowSet rows = c.query(u"select row_count from tdc_undo_block where table_name = $1"_qs, {s(t.table)});
        if (!rows.isEmpty())
            return rows.value(0, 0).toInt();
    }
    if (c.hasTable(s(t.record)))
        return c.query(u"select count(*) from "_qs + s(t.record)).value(0, 0).toInt();
    return 0;
}

// The replaced rows of a block as a temporary table of a name of its own (t.unpacked).  False when the
// table has no block: then the record is an earlier version's, in the stored table t.record.
bool unpackBlock(db::Connection &c, const Tracked &t)
{
    if (!c.hasTable(u"tdc_undo_block"_qs))
        return false;
    const db::RowSet rows = c.query(u"select 1 from tdc_undo_block where table_name = $1"_qs, {s(t.table)});
    if (rows.isEmpty())
        return false;
    c.exec(u"drop table if exists "_qs + s(t.unpacked));
    c.exec(u"create temporary table "_qs + s(t.unpacked) + u" ("_qs + recordColumns(t) + u')');
    const QByteArray compressed = storedBlock(c, u"tdc_undo_block"_qs, t);
    const int columns = int(db::schema::table(s(t.table)).columns.size());
    db::rows::write(c, compressed,
                    u"insert into "_qs + s(t.unpacked) + u" values ("_qs + db::sql::parameters(1, columns + 1) + u')',
                    columns);
    return true;
}

bool hasTables(db::Connection &c)
{
    return c.hasTable(u"tdc_undo_import"_qs);
}

QString prefixed(const QStringList &columns, const QString &prefix)
{
    QStringList out;
    for (const QString &c : columns)
        out << prefix + db::sql::quoted(c);
    return out.join(u", "_qs);
}

} // namespace

QString serverHistoryText()
{
    return u"数据库服务器上没有本程序的备份、恢复和撤销导入：请用服务器自己的工具（pg_dump 备份，"
           "pg_restore 恢复，或服务器的时间点恢复），见说明书。"_qs;
}

void noteStagedWorkbook(db::Connection &connection, const QString &path)
{
    QMutexLocker lock(&workbookLock);
    stagedWorkbooks[&connection] = QFileInfo(path).fileName();
}

ImportRecord::ImportRecord(db::Connection &connection, const ReplacedRows &replaced) : m_connection(connection)
{
    m_replacedCount = {qint64(replaced.kyglz.size()), qint64(replaced.ktcc.size()), qint64(replaced.xmfzr.size())};
    // A server keeps its own history (its backups and their log): only the audit trail's line there.
    connection.byAuthority([&] { startOnFile(replaced); }, [] {});
}

void ImportRecord::startOnFile(const ReplacedRows &replaced)
{
    db::Connection &connection = m_connection;
    ensureTables(connection);
    connection.provideRowHash();
    // The record of the import before: a file of an earlier version may hold it a row a table.
    for (const Tracked &t : kTracked)
        connection.exec(u"drop table if exists "_qs + s(t.record));
    connection.exec(u"delete from tdc_undo_block"_qs);
    connection.exec(u"delete from tdc_undo_added_block"_qs);
    connection.exec(u"delete from tdc_undo_added"_qs);
    connection.exec(u"delete from tdc_undo_import"_qs);
    QString workbook;
    {
        QMutexLocker lock(&workbookLock);
        workbook = stagedWorkbooks[&connection];
    }
    connection.exec(
        u"insert into tdc_undo_import (workbook, import_time, user_id) values ($1, $2, $3)"_qs,
        {workbook, QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_qs), audit::currentAccount()});
    // The rows the merge is about to replace, whole: exactly the stored rows of the units and projects
    // staged (the merge has just checked, under the same lock, that they are the ones asked about).
    // One compressed block a table: far fewer pages to write than a copy a row, compressed on a thread
    // of their own while the merge deletes and inserts; finish() stores them.  A file that this
    // connection's cache holds is read here, before the deletes: the import's search has decrypted its
    // pages already.  A larger one is read from a connection of its own on that thread meanwhile, which
    // sees the file as last committed, kept by the write lock this transaction holds as it was when the
    // rows were checked.
    struct Read {
        QString select;
        int columns = 0;
        std::vector<qint64> ids;
        bool byId = false;
    };
    std::vector<Read> reads;
    for (const Tracked &t : kTracked) {
        const std::vector<qint64> &ids = t.table == std::string_view("tdc_kyglz")  ? replaced.kyglz
                                         : t.table == std::string_view("tdc_ktcc") ? replaced.ktcc
                                                                                   : replaced.xmfzr;
        const QStringList columns = db::schema::table(s(t.table)).columns;
        const QString select = u"select rowid, "_qs + db::sql::columnList(columns) + u" from "_qs + s(t.table);
        m_replacedTotal += qint64(ids.size());
        if (ids.empty())
            reads.push_back({select + u" where 1 = 0"_qs, int(columns.size()), {}, false});
        else if (qint64(ids.size()) * 4 >= ids.back() - ids.front() + 1)
            // Most rows of their stretch of the table: one walk along it beats a lookup a row.
            reads.push_back(
                {select + u" where rowid between $1 and $2 order by rowid"_qs, int(columns.size()), ids, false});
        else
            reads.push_back({select + u" where rowid = $1"_qs, int(columns.size()), ids, true});
    }
    const auto readOne = [](db::Connection &c, const Read &r, std::atomic<qint64> &done) {
        return r.byId          ? db::rows::readById(c, r.select, r.columns, r.ids, done)
               : r.ids.empty() ? db::rows::read(c, r.select, r.columns)
                               : db::rows::read(c, r.select, r.columns, {r.ids.front(), r.ids.back()}, &r.ids, &done);
    };
    if (connection.cacheHoldsFile()) {
        std::vector<db::rows::Block> blocks;
        for (const Read &r : reads)
            blocks.push_back(readOne(connection, r, *m_replacedDone));
        m_replaced = std::async(std::launch::async, [blocks = std::move(blocks)] {
            std::vector<std::pair<qint64, QByteArray>> packed;
            for (const db::rows::Block &b : blocks)
                packed.emplace_back(b.rows, qCompress(b.data, 1));
            return packed;
        });
        return;
    }
    m_replaced = std::async(std::launch::async, [reads = std::move(reads), file = connection.fileName(),
                                                 key = connection.key(), done = m_replacedDone, readOne] {
        db::Connection reader;
        reader.open(file, key);
        // Each page is read once: the cache need not hold the tables.
        reader.setPageCacheSize(u"-2048"_qs);
        db::Transaction snapshot(reader, db::Transaction::Mode::Read);
        std::vector<std::pair<qint64, QByteArray>> packed;
        for (const Read &r : reads) {
            const db::rows::Block b = readOne(reader, r, *done);
            packed.emplace_back(b.rows, qCompress(b.data, 1));
        }
        return packed;
    });
}

ImportRecord::~ImportRecord()
{
    if (m_replaced.valid())
        m_replaced.wait();
}

void ImportRecord::beforeInserts()
{
    // A new row takes the number after the largest one: every row inserted from here on lies above it.
    for (std::size_t i = 0; i < std::size(kTracked); ++i)
        m_lastRowid[i] = m_connection.query(u"select coalesce(max(rowid), 0) from "_qs + s(kTracked[i].table))
                             .value(0, 0)
                             .toLongLong();
    m_insertsStarted = true;
}

void ImportRecord::finish(const std::function<void(qint64 done, qint64 total)> &progress)
{
    if (!m_insertsStarted)
        throw db::Error(u"import record finished before its inserts were marked"_qs);
    m_connection.byAuthority([&] { finishOnFile(progress); }, [&] { finishOnServer(progress); });
}

void ImportRecord::finishOnServer(const std::function<void(qint64 done, qint64 total)> &progress)
{
    QStringList counts;
    for (std::size_t i = 0; i < std::size(kTracked); ++i) {
        const qint64 added =
            m_connection
                .query(u"select count(*) from "_qs + s(kTracked[i].table) + u" where rowid > $1"_qs, {m_lastRowid[i]})
                .value(0, 0)
                .toLongLong();
        counts << u"%1新增 %2、覆盖 %3"_qs.arg(s(kTracked[i].title)).arg(added).arg(m_replacedCount[i]);
    }
    QString workbook;
    {
        QMutexLocker lock(&workbookLock);
        workbook = stagedWorkbooks[&m_connection];
    }
    audit::record(m_connection, {audit::imported(), {}, {}, {}, workbook + u"："_qs + counts.join(u"；"_qs)});
    if (progress)
        progress(1, 1); // nothing more to note there
}

void ImportRecord::finishOnFile(const std::function<void(qint64 done, qint64 total)> &progress)
{
    // The rows added, for the progress only: every row inserted took the next number.
    qint64 added = 0;
    for (std::size_t i = 0; i < std::size(kTracked); ++i)
        added +=
            std::max<qint64>(0, m_connection.query(u"select coalesce(max(rowid), 0) from "_qs + s(kTracked[i].table))
                                        .value(0, 0)
                                        .toLongLong()
                                    - m_lastRowid[i]);
    const qint64 total = m_replacedTotal + added;
    const auto report = [&](qint64 done) {
        if (progress)
            progress(std::min(done, total), total);
    };
    {
        while (m_replaced.wait_for(std::chrono::milliseconds(40)) != std::future_status::ready)
            report(m_replacedDone->load(std::memory_order_relaxed));
        const std::vector<std::pair<qint64, QByteArray>> packed = m_replaced.get();
        report(m_replacedTotal);
        for (std::size_t i = 0; i < std::size(kTracked); ++i)
            db::rows::storeBlock(m_connection,
                                 u"insert into tdc_undo_block (table_name, row_count, data) values ($1, $2, $3)"_qs,
                                 s(kTracked[i].table), packed[i].first, packed[i].second);
    }
    // Added rows by row number, look and name, as one compressed block a table: a row a row they
    // would be thousands of pages more for the commit to encrypt and write.
    qint64 noted = 0;
    // Each table's block is compressed on a thread of its own while the next one is read.
    std::vector<std::pair<qint64, std::future<QByteArray>>> packed;
    for (std::size_t i = 0; i < std::size(kTracked); ++i) {
        const Tracked &t = kTracked[i];
        const QStringList columns = db::schema::table(s(t.table)).columns;
        db::rows::Block block = db::rows::read(
            m_connection,
            u"select rowid, qsd_row_hash("_qs + prefixed(columns, QString()) + u"), "_qs + db::sql::quoted(s(t.subject))
                + u" from "_qs + s(t.table) + u" where rowid > $1 order by rowid"_qs,
            2, {m_lastRowid[i]}, nullptr, nullptr, [&](qint64 rows) { report(m_replacedTotal + noted + rows); });
        noted += block.rows;
        packed.emplace_back(
            block.rows, std::async(std::launch::async, [data = std::move(block.data)] { return qCompress(data, 1); }));
    }
    for (std::size_t i = 0; i < std::size(kTracked); ++i)
        db::rows::storeBlock(m_connection,
                             u"insert into tdc_undo_added_block (table_name, row_count, data) values ($1, $2, $3)"_qs,
                             s(kTracked[i].table), packed[i].first, packed[i].second.get());
    report(total);
    const LastImport last = lastImport(m_connection);
    QStringList counts;
    for (const TableChange &c : last.changes)
        counts << u"%1新增 %2、覆盖 %3"_qs.arg(c.title).arg(c.added).arg(c.replaced);
    audit::record(m_connection, {audit::imported(), {}, {}, {}, last.workbook + u"："_qs + counts.join(u"；"_qs)});
}

LastImport lastImport(db::Connection &connection)
{
    if (connection.keepsItsOwnBackups())
        throw db::Error(serverHistoryText());
    LastImport last;
    if (!hasTables(connection))
        return last;
    const db::RowSet head =
        connection.query(u"select workbook, import_time, user_id, undone from tdc_undo_import limit 1"_qs);
    if (head.isEmpty())
        return last;
    last.exists = true;
    last.workbook = head.value(0, 0);
    last.time = head.value(0, 1);
    last.account = head.value(0, 2);
    last.undone = head.value(0, 3) != u"0";
    const bool inBlocks = addedInBlocks(connection);
    for (const Tracked &t : kTracked) {
        const int replaced = replacedCount(connection, t);
        const int added = addedCount(connection, t, inBlocks);
        last.changes.push_back({s(t.table), s(t.title), replaced, added});
    }
    return last;
}

namespace {

// With the record's added rows in the table `added` (AddedRows::name()).
QStringList changedSinceUnpacked(db::Connection &connection, const QString &added)
{
    connection.provideRowHash();
    QStringList names;
    for (const Tracked &t : kTracked) {
        const QStringList columns = db::schema::table(s(t.table)).columns;
        const db::RowSet rows = connection.query(
            u"select distinct a.subject from "_qs + added + u" a left join "_qs + s(t.table)
                + u" t on t.rowid = a.orig_rowid where a.table_name = $1 and (t.rowid is null or qsd_row_hash("_qs
                + prefixed(columns, u"t."_qs) + u") is not a.row_hash) order by 1"_qs,
            {s(t.table)});
        for (qsizetype r = 0; r < rows.rowCount(); ++r)
            names << s(t.title) + u"："_qs + rows.value(r, 0);
    }
    return names;
}

} // namespace

QStringList changedSince(db::Connection &connection)
{
    const AddedRows added(connection);
    return changedSinceUnpacked(connection, added.name());
}

LastImport undoLastImport(db::Connection &connection)
{
    if (connection.keepsItsOwnBackups())
        throw db::Error(serverHistoryText());
    db::Transaction tx(connection);
    const LastImport last = lastImport(connection);
    if (!last.exists)
        throw db::Error(u"没有可以撤销的导入"_qs);
    if (last.undone)
        throw db::Error(u"上次导入已经撤销，不能再次撤销"_qs);
    const AddedRows added(connection);
    const QStringList changed = changedSinceUnpacked(connection, added.name());
    if (!changed.isEmpty())
        throw db::Error(u"上次导入之后，以下问卷已被修改或删除，不能撤销：\n"_qs + changed.join(u'\n'));
    for (const Tracked &t : kTracked) {
        const bool unpacked = unpackBlock(connection, t);
        const QString record = s(unpacked ? t.unpacked : t.record);
        const QString columns = db::sql::columnList(db::schema::table(s(t.table)).columns);
        connection.exec(u"delete from "_qs + s(t.table) + u" where rowid in (select orig_rowid from "_qs + added.name()
                            + u" where table_name = $1)"_qs,
                        {s(t.table)});
        // Back under their own row numbers, so the table is as it was; a number taken since gives a new one.
        connection.exec(u"insert into "_qs + s(t.table) + u" (rowid, "_qs + columns
                        + u") select case when exists (select 1 from "_qs + s(t.table)
                        + u" x where x.rowid = u.orig_rowid) then null else u.orig_rowid end, "_qs
                        + prefixed(db::schema::table(s(t.table)).columns, u"u."_qs) + u" from "_qs + record
                        + u" u order by u.orig_rowid"_qs);
        if (unpacked)
            connection.exec(u"drop table "_qs + record);
    }
    connection.exec(u"update tdc_undo_import set undone = 1"_qs);
    QStringList counts;
    for (const TableChange &c : last.changes)
        counts << u"%1删除 %2、恢复 %3"_qs.arg(c.title).arg(c.added).arg(c.replaced);
    audit::record(
        connection,
        {audit::undone(), {}, {}, {}, last.workbook + u"（"_qs + last.time + u"）："_qs + counts.join(u"；"_qs)});
    tx.commit();
    return last;
}

} // namespace maintenance
