#include "maintenance/ImportUndo.h"

#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Sql.h"
#include "db/Transaction.h"
#include "maintenance/AuditTrail.h"

#include <sqlcipher/sqlite3.h>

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
    const char *subject; // the unit or project name the refusal shows
};

const Tracked kTracked[] = {
    {"tdc_kyglz", "tdc_undo_kyglz", "科研管理者", "单位名称"},
    {"tdc_ktcc", "tdc_undo_ktcc", "课题产出", "xmmc"},
    {"tdc_xmfzr", "tdc_undo_xmfzr", "项目承担人", "项目名称"},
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

bool hasMainTable(db::Connection &c, const QString &name)
{
    return !c.query(u"select 1 from main.sqlite_master where type = 'table' and name = ?"_qs, {name}).isEmpty();
}

[[noreturn]] void fail(sqlite3 *db)
{
    throw db::Error(QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_extended_errcode(db));
}

// A statement run on the engine directly: the record's values keep their storage classes both ways.
class RawStatement {
public:
    RawStatement(sqlite3 *db, const QString &sql) : m_db(db)
    {
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &m_stmt, nullptr) != SQLITE_OK)
            fail(db);
    }
    RawStatement(const RawStatement &) = delete;
    RawStatement &operator=(const RawStatement &) = delete;
    ~RawStatement() { sqlite3_finalize(m_stmt); }
    sqlite3_stmt *get() const { return m_stmt; }
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail(m_db);
        return false;
    }
    void check(int rc) const
    {
        if (rc != SQLITE_OK)
            fail(m_db);
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// One table's replaced rows as one block: a format byte and the column count, then per row its number
// and per value its storage class and bytes (numbers little-endian, texts and blobs with their length).
// Compressed, it costs a small part of the pages a copy a row would write, each of them encrypted.
constexpr char kBlockFormat = 1;

// Appends without a call per value into the byte array: the record of an import that replaces every
// row writes millions of them.
class BlockWriter {
public:
    BlockWriter() { m_data.resize(1 << 16); }
    void putUint(quint64 value, int bytes)
    {
        char *p = room(bytes);
        for (int i = 0; i < bytes; ++i)
            p[i] = char((value >> (8 * i)) & 0xff);
    }
    void putByte(char c) { *room(1) = c; }
    void putBytes(const void *bytes, qsizetype size)
    {
        if (size > 0)
            std::memcpy(room(size), bytes, std::size_t(size));
    }
    QByteArray take()
    {
        m_data.resize(m_size);
        return std::move(m_data);
    }

private:
    char *room(qsizetype size)
    {
        if (m_size + size > m_data.size())
            m_data.resize(std::max(m_data.size() * 2, m_size + size));
        char *p = m_data.data() + m_size;
        m_size += size;
        return p;
    }

    QByteArray m_data;
    qsizetype m_size = 0;
};

struct Block {
    QByteArray data;
    qint64 rows = 0;
};

// The row a statement has ready: its number, then per value its storage class and bytes.
void putRow(BlockWriter &out, sqlite3_stmt *st, int columnCount)
{
    out.putUint(quint64(sqlite3_column_int64(st, 0)), 8);
    for (int i = 1; i <= columnCount; ++i) {
        const int type = sqlite3_column_type(st, i);
        out.putByte(char(type));
        switch (type) {
        case SQLITE_NULL:
            break;
        case SQLITE_INTEGER:
            out.putUint(quint64(sqlite3_column_int64(st, i)), 8);
            break;
        case SQLITE_FLOAT: {
            const double value = sqlite3_column_double(st, i);
            quint64 bits;
            std::memcpy(&bits, &value, sizeof bits);
            out.putUint(bits, 8);
            break;
        }
        default: {
            const void *bytes = type == SQLITE_TEXT ? static_cast<const void *>(sqlite3_column_text(st, i))
                                                    : sqlite3_column_blob(st, i);
            const int size = sqlite3_column_bytes(st, i);
            out.putUint(quint64(size), 4);
            out.putBytes(bytes, size);
        }
        }
    }
}

// The rows `select` yields: the row number first, then `columnCount` values.  `bound` are the
// select's parameters.  With `only` (ascending row numbers, all of them yielded, in that order,
// among others) just those rows are kept.  `read` counts the rows kept, and `kept` hears of them,
// every thousand or so.
Block readBlock(sqlite3 *db, const QString &select, int columnCount, const std::vector<qint64> &bound = {},
                const std::vector<qint64> *only = nullptr, std::atomic<qint64> *read = nullptr,
                const std::function<void(qint64 rows)> &kept = {})
{
    Block block;
    BlockWriter out;
    out.putByte(kBlockFormat);
    out.putUint(quint64(columnCount), 4);
    RawStatement st(db, select);
    for (std::size_t i = 0; i < bound.size(); ++i)
        st.check(sqlite3_bind_int64(st.get(), int(i + 1), bound[i]));
    std::size_t next = 0;
    while ((!only || next < only->size()) && st.step()) {
        const qint64 rowid = sqlite3_column_int64(st.get(), 0);
        if (only) {
            if (rowid != (*only)[next])
                continue;
            ++next;
        }
        putRow(out, st.get(), columnCount);
        if (++block.rows % 1024 == 0) {
            if (read)
                read->fetch_add(1024, std::memory_order_relaxed);
            if (kept)
                kept(block.rows);
        }
    }
    if (only && next != only->size())
        throw db::Error(u"要覆盖的行已不在库中"_qs);
    if (read)
        read->fetch_add(block.rows % 1024, std::memory_order_relaxed);
    block.data = out.take();
    return block;
}

// The rows of `ids` (ascending), each looked up by its number with `select` (its one parameter).
Block readBlockById(sqlite3 *db, const QString &select, int columnCount, const std::vector<qint64> &ids,
                    std::atomic<qint64> &read)
{
    Block block;
    BlockWriter out;
    out.putByte(kBlockFormat);
    out.putUint(quint64(columnCount), 4);
    RawStatement st(db, select);
    for (const qint64 id : ids) {
        st.check(sqlite3_bind_int64(st.get(), 1, id));
        if (!st.step())
            throw db::Error(u"要覆盖的行已不在库中"_qs);
        putRow(out, st.get(), columnCount);
        st.check(sqlite3_reset(st.get()));
        if (++block.rows % 1024 == 0)
            read.fetch_add(1024, std::memory_order_relaxed);
    }
    read.fetch_add(block.rows % 1024, std::memory_order_relaxed);
    block.data = out.take();
    return block;
}

class BlockReader {
public:
    explicit BlockReader(const QByteArray &data) : m_data(data) {}
    bool atEnd() const { return m_pos == m_data.size(); }
    quint64 uint(int bytes)
    {
        const char *p = take(bytes);
        quint64 value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= quint64(static_cast<unsigned char>(p[i])) << (8 * i);
        return value;
    }
    const char *take(qsizetype size)
    {
        if (size < 0 || m_data.size() - m_pos < size)
            throw db::Error(u"上次导入的记录已损坏"_qs);
        const char *p = m_data.constData() + m_pos;
        m_pos += size;
        return p;
    }

private:
    const QByteArray &m_data;
    qsizetype m_pos = 0;
};

// Fills `insert` (the row number and the table's columns as parameters) with the rows of a block.
void writeBlock(sqlite3 *db, const QByteArray &compressed, const QString &insert, int columnCount)
{
    const QByteArray data = qUncompress(compressed);
    BlockReader in(data);
    if (data.isEmpty() || *in.take(1) != kBlockFormat || in.uint(4) != quint64(columnCount))
        throw db::Error(u"上次导入的记录已损坏"_qs);
    RawStatement st(db, insert);
    while (!in.atEnd()) {
        st.check(sqlite3_bind_int64(st.get(), 1, sqlite3_int64(in.uint(8))));
        for (int i = 1; i <= columnCount; ++i) {
            const int index = i + 1;
            const int type = static_cast<unsigned char>(*in.take(1));
            switch (type) {
            case SQLITE_NULL:
                st.check(sqlite3_bind_null(st.get(), index));
                break;
            case SQLITE_INTEGER:
                st.check(sqlite3_bind_int64(st.get(), index, sqlite3_int64(in.uint(8))));
                break;
            case SQLITE_FLOAT: {
                const quint64 bits = in.uint(8);
                double value;
                std::memcpy(&value, &bits, sizeof value);
                st.check(sqlite3_bind_double(st.get(), index, value));
                break;
            }
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                const int size = int(in.uint(4));
                const char *bytes = in.take(size);
                st.check(type == SQLITE_TEXT ? sqlite3_bind_text(st.get(), index, bytes, size, SQLITE_STATIC)
                                             : sqlite3_bind_blob(st.get(), index, bytes, size, SQLITE_STATIC));
                break;
            }
            default:
                throw db::Error(u"上次导入的记录已损坏"_qs);
            }
        }
        st.step();
        st.check(sqlite3_reset(st.get()));
    }
}

void storeBlock(RawStatement &insert, const char *table, qint64 rows, const QByteArray &data)
{
    const QByteArray name(table);
    insert.check(sqlite3_bind_text(insert.get(), 1, name.constData(), int(name.size()), SQLITE_STATIC));
    insert.check(sqlite3_bind_int64(insert.get(), 2, rows));
    insert.check(sqlite3_bind_blob(insert.get(), 3, data.constData(), int(data.size()), SQLITE_STATIC));
    insert.step();
    insert.check(sqlite3_reset(insert.get()));
}

QByteArray storedBlock(db::Connection &c, const QString &blocks, const Tracked &t)
{
    RawStatement read(c.handle(), u"select data from main."_qs + blocks + u" where table_name = ?"_qs);
    const QByteArray table = QByteArray(t.table);
    read.check(sqlite3_bind_text(read.get(), 1, table.constData(), int(table.size()), SQLITE_STATIC));
    if (!read.step())
        throw db::Error(u"上次导入的记录已损坏"_qs);
    return QByteArray(static_cast<const char *>(sqlite3_column_blob(read.get(), 0)),
                      sqlite3_column_bytes(read.get(), 0));
}

// The rows the last import added are kept as one block a table (row number, hash, name), unless the
// record is an earlier version's, a row a row in tdc_undo_added: that form wins wherever it has rows,
// as only a version without the blocks writes them.
bool addedInBlocks(db::Connection &c)
{
    return hasMainTable(c, u"tdc_undo_added_block"_qs)
           && c.query(u"select 1 from main.tdc_undo_added limit 1"_qs).isEmpty()
           && !c.query(u"select 1 from main.tdc_undo_added_block limit 1"_qs).isEmpty();
}

int addedCount(db::Connection &c, const Tracked &t, bool inBlocks)
{
    if (inBlocks) {
        const db::RowSet rows =
            c.query(u"select row_count from main.tdc_undo_added_block where table_name = ?"_qs, {s(t.table)});
        return rows.isEmpty() ? 0 : rows.value(0, 0).toInt();
    }
    return c.query(u"select count(*) from main.tdc_undo_added where table_name = ?"_qs, {s(t.table)})
        .value(0, 0)
        .toInt();
}

// While it lives, tdc_undo_added read unqualified holds the added rows of the record, whichever its
// form: the blocks are unpacked into a temporary table of that name, which hides the main one.
class AddedRows {
public:
    explicit AddedRows(db::Connection &c) : m_c(c)
    {
        if (!addedInBlocks(c))
            return;
        c.exec(u"drop table if exists temp.tdc_undo_added"_qs);
        c.exec(u"create temp table tdc_undo_added (table_name TEXT NOT NULL, orig_rowid INTEGER NOT NULL, "
               "row_hash INTEGER, subject TEXT)"_qs);
        m_unpacked = true;
        try {
            for (const Tracked &t : kTracked) {
                if (c.query(u"select 1 from main.tdc_undo_added_block where table_name = ?"_qs, {s(t.table)}).isEmpty())
                    continue;
                // The table's name is one of ours, never typed by a user.
                writeBlock(c.handle(), storedBlock(c, u"tdc_undo_added_block"_qs, t),
                           u"insert into temp.tdc_undo_added (table_name, orig_rowid, row_hash, subject) values ('"_qs
                               + s(t.table) + u"', ?, ?, ?)"_qs,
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

private:
    void drop()
    {
        if (!m_unpacked)
            return;
        m_unpacked = false;
        try {
            m_c.exec(u"drop table if exists temp.tdc_undo_added"_qs);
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
    if (hasMainTable(c, u"tdc_undo_block"_qs)) {
        const db::RowSet rows = c.query(u"select row_count from tdc_undo_block where table_name = ?"_qs, {s(t.table)});
        if (!rows.isEmpty())
            return rows.value(0, 0).toInt();
    }
    if (hasMainTable(c, s(t.record)))
        return c.query(u"select count(*) from main."_qs + s(t.record)).value(0, 0).toInt();
    return 0;
}

// The replaced rows of a block as a temporary table of the record's name, which the restore reads
// unqualified (a temporary table hides a main one of the same name).  False when the table has no
// block: then the record is an earlier version's, in the main table of that name.
bool unpackBlock(db::Connection &c, const Tracked &t)
{
    if (!hasMainTable(c, u"tdc_undo_block"_qs))
        return false;
    const db::RowSet rows = c.query(u"select 1 from tdc_undo_block where table_name = ?"_qs, {s(t.table)});
    if (rows.isEmpty())
        return false;
    c.exec(u"drop table if exists temp."_qs + s(t.record));
    c.exec(u"create temp table "_qs + s(t.record) + u" ("_qs + recordColumns(t) + u')');
    sqlite3 *db = c.handle();
    const QByteArray compressed = storedBlock(c, u"tdc_undo_block"_qs, t);
    const int columns = int(db::schema::table(s(t.table)).columns.size());
    QStringList params(columns + 1, u"?"_qs);
    writeBlock(db, compressed, u"insert into temp."_qs + s(t.record) + u" values ("_qs + params.join(u", "_qs) + u')',
               columns);
    return true;
}

bool hasTables(db::Connection &c)
{
    return !c.query(u"select 1 from sqlite_master where type = 'table' and name = 'tdc_undo_import'"_qs).isEmpty();
}

QString prefixed(const QStringList &columns, const QString &prefix)
{
    QStringList out;
    for (const QString &c : columns)
        out << prefix + db::sql::quoted(c);
    return out.join(u", "_qs);
}

// FNV-1a over each value's type and text: what a row the import added looked like, in eight bytes
// instead of a second copy of it.
void rowHash(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    quint64 h = 14695981039346656037ULL;
    auto mix = [&h](const unsigned char *bytes, int size) {
        for (int i = 0; i < size; ++i) {
            h ^= bytes[i];
            h *= 1099511628211ULL;
        }
    };
    for (int i = 0; i < argc; ++i) {
        const unsigned char type = static_cast<unsigned char>(sqlite3_value_type(argv[i]));
        mix(&type, 1);
        if (type == SQLITE_NULL)
            continue;
        const unsigned char *text = sqlite3_value_text(argv[i]);
        const int size = sqlite3_value_bytes(argv[i]);
        const unsigned char length[4] = {static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
                                         static_cast<unsigned char>(size >> 16),
                                         static_cast<unsigned char>(size >> 24)};
        mix(length, 4);
        mix(text, size);
    }
    sqlite3_result_int64(context, static_cast<sqlite3_int64>(h));
}

void registerRowHash(db::Connection &c)
{
    if (sqlite3_create_function_v2(c.handle(), "qsd_row_hash", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, rowHash,
                                   nullptr, nullptr, nullptr)
        != SQLITE_OK)
        throw db::Error(QString::fromUtf8(sqlite3_errmsg(c.handle())));
}

// Whether the connection's page cache can hold the whole file (half of it, for room).
bool cacheHoldsFile(db::Connection &c)
{
    const qint64 pages = c.query(u"PRAGMA main.page_count"_qs).value(0, 0).toLongLong();
    const qint64 pageSize = c.query(u"PRAGMA main.page_size"_qs).value(0, 0).toLongLong();
    const qint64 cache = c.query(u"PRAGMA main.cache_size"_qs).value(0, 0).toLongLong(); // < 0: in KiB
    const qint64 bytes = cache < 0 ? -cache * 1024 : cache * pageSize;
    return pages * pageSize * 2 <= bytes;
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
    if (connection.isServer())
        return;
    ensureTables(connection);
    registerRowHash(connection);
    // The record of the import before: a file of an earlier version may hold it a row a table.
    for (const Tracked &t : kTracked)
        connection.exec(u"drop table if exists main."_qs + s(t.record));
    connection.exec(u"delete from main.tdc_undo_block"_qs);
    connection.exec(u"delete from main.tdc_undo_added_block"_qs);
    connection.exec(u"delete from main.tdc_undo_added"_qs);
    connection.exec(u"delete from main.tdc_undo_import"_qs);
    QString workbook;
    {
        QMutexLocker lock(&workbookLock);
        workbook = stagedWorkbooks[&connection];
    }
    connection.exec(
        u"insert into tdc_undo_import (workbook, import_time, user_id) values (?, ?, ?)"_qs,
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
        const QString select = u"select rowid, "_qs + db::sql::columnList(columns) + u" from main."_qs + s(t.table);
        m_replacedTotal += qint64(ids.size());
        if (ids.empty())
            reads.push_back({select + u" where 0"_qs, int(columns.size()), {}, false});
        else if (qint64(ids.size()) * 4 >= ids.back() - ids.front() + 1)
            // Most rows of their stretch of the table: one walk along it beats a lookup a row.
            reads.push_back(
                {select + u" where rowid between ? and ? order by rowid"_qs, int(columns.size()), ids, false});
        else
            reads.push_back({select + u" where rowid = ?"_qs, int(columns.size()), ids, true});
    }
    const auto readOne = [](sqlite3 *db, const Read &r, std::atomic<qint64> &done) {
        return r.byId          ? readBlockById(db, r.select, r.columns, r.ids, done)
               : r.ids.empty() ? readBlock(db, r.select, r.columns)
                               : readBlock(db, r.select, r.columns, {r.ids.front(), r.ids.back()}, &r.ids, &done);
    };
    if (cacheHoldsFile(connection)) {
        std::vector<Block> blocks;
        for (const Read &r : reads)
            blocks.push_back(readOne(connection.handle(), r, *m_replacedDone));
        m_replaced = std::async(std::launch::async, [blocks = std::move(blocks)] {
            std::vector<std::pair<qint64, QByteArray>> packed;
            for (const Block &b : blocks)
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
        reader.exec(u"PRAGMA cache_size = -2048"_qs);
        db::Transaction snapshot(reader, db::Transaction::Mode::Read);
        std::vector<std::pair<qint64, QByteArray>> packed;
        for (const Read &r : reads) {
            const Block b = readOne(reader.handle(), r, *done);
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
        m_lastRowid[i] = m_connection.query(u"select coalesce(max(rowid), 0) from main."_qs + s(kTracked[i].table))
                             .value(0, 0)
                             .toLongLong();
    m_insertsStarted = true;
}

void ImportRecord::finish(const std::function<void(qint64 done, qint64 total)> &progress)
{
    if (!m_insertsStarted)
        throw db::Error(u"import record finished before its inserts were marked"_qs);
    if (m_connection.isServer()) {
        QStringList counts;
        for (std::size_t i = 0; i < std::size(kTracked); ++i) {
            const qint64 added = m_connection
                                     .query(u"select count(*) from "_qs + s(kTracked[i].table) + u" where rowid > ?"_qs,
                                            {m_lastRowid[i]})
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
        return;
    }
    sqlite3 *db = m_connection.handle();
    // The rows added, for the progress only: every row inserted took the next number.
    qint64 added = 0;
    for (std::size_t i = 0; i < std::size(kTracked); ++i)
        added += std::max<qint64>(
            0, m_connection.query(u"select coalesce(max(rowid), 0) from main."_qs + s(kTracked[i].table))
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
        RawStatement insert(db, u"insert into tdc_undo_block (table_name, row_count, data) values (?, ?, ?)"_qs);
        for (std::size_t i = 0; i < std::size(kTracked); ++i)
            storeBlock(insert, kTracked[i].table, packed[i].first, packed[i].second);
    }
    // Added rows by row number, look and name, as one compressed block a table: a row a row they
    // would be thousands of pages more for the commit to encrypt and write.
    RawStatement insert(db, u"insert into tdc_undo_added_block (table_name, row_count, data) values (?, ?, ?)"_qs);
    qint64 noted = 0;
    // Each table's block is compressed on a thread of its own while the next one is read.
    std::vector<std::pair<qint64, std::future<QByteArray>>> packed;
    for (std::size_t i = 0; i < std::size(kTracked); ++i) {
        const Tracked &t = kTracked[i];
        const QStringList columns = db::schema::table(s(t.table)).columns;
        Block block = readBlock(
            db,
            u"select rowid, qsd_row_hash("_qs + prefixed(columns, QString()) + u"), "_qs + db::sql::quoted(s(t.subject))
                + u" from main."_qs + s(t.table) + u" where rowid > ? order by rowid"_qs,
            2, {m_lastRowid[i]}, nullptr, nullptr, [&](qint64 rows) { report(m_replacedTotal + noted + rows); });
        noted += block.rows;
        packed.emplace_back(
            block.rows, std::async(std::launch::async, [data = std::move(block.data)] { return qCompress(data, 1); }));
    }
    for (std::size_t i = 0; i < std::size(kTracked); ++i)
        storeBlock(insert, kTracked[i].table, packed[i].first, packed[i].second.get());
    report(total);
    const LastImport last = lastImport(m_connection);
    QStringList counts;
    for (const TableChange &c : last.changes)
        counts << u"%1新增 %2、覆盖 %3"_qs.arg(c.title).arg(c.added).arg(c.replaced);
    audit::record(m_connection, {audit::imported(), {}, {}, {}, last.workbook + u"："_qs + counts.join(u"；"_qs)});
}

LastImport lastImport(db::Connection &connection)
{
    if (connection.isServer())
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

// With the added rows reachable as tdc_undo_added.
QStringList changedSinceUnpacked(db::Connection &connection)
{
    registerRowHash(connection);
    QStringList names;
    for (const Tracked &t : kTracked) {
        const QStringList columns = db::schema::table(s(t.table)).columns;
        const db::RowSet rows = connection.query(
            u"select distinct a.subject from tdc_undo_added a left join "_qs + s(t.table)
                + u" t on t.rowid = a.orig_rowid where a.table_name = ? and (t.rowid is null or qsd_row_hash("_qs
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
    return changedSinceUnpacked(connection);
}

LastImport undoLastImport(db::Connection &connection)
{
    if (connection.isServer())
        throw db::Error(serverHistoryText());
    db::Transaction tx(connection);
    const LastImport last = lastImport(connection);
    if (!last.exists)
        throw db::Error(u"没有可以撤销的导入"_qs);
    if (last.undone)
        throw db::Error(u"上次导入已经撤销，不能再次撤销"_qs);
    const AddedRows added(connection);
    const QStringList changed = changedSinceUnpacked(connection);
    if (!changed.isEmpty())
        throw db::Error(u"上次导入之后，以下问卷已被修改或删除，不能撤销：\n"_qs + changed.join(u'\n'));
    for (const Tracked &t : kTracked) {
        const bool unpacked = unpackBlock(connection, t);
        const QString columns = db::sql::columnList(db::schema::table(s(t.table)).columns);
        connection.exec(u"delete from "_qs + s(t.table)
                            + u" where rowid in (select orig_rowid from tdc_undo_added where table_name = ?)"_qs,
                        {s(t.table)});
        // Back under their own row numbers, so the table is as it was; a number taken since gives a new one.
        connection.exec(u"insert into "_qs + s(t.table) + u" (rowid, "_qs + columns
                        + u") select case when exists (select 1 from "_qs + s(t.table)
                        + u" x where x.rowid = u.orig_rowid) then null else u.orig_rowid end, "_qs
                        + prefixed(db::schema::table(s(t.table)).columns, u"u."_qs) + u" from "_qs + s(t.record)
                        + u" u order by u.orig_rowid"_qs);
        if (unpacked)
            connection.exec(u"drop table temp."_qs + s(t.record));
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
