/*
 * Packs table rows into one byte block and writes such a block back as rows, so that rows replaced
 * by an import can be restored with their exact storage classes. The two read functions step a
 * select whose first column is the row number and append each row through BlockWriter; write()
 * walks the same layout with BlockReader and binds every value to an insert. The readers return
 * plain bytes while write() expects the output of qCompress, so the compressing happens between
 * them. storeBlock() and storedBlock() move finished blocks into and out of a table. All of them
 * run on the connection's own SQLite handle.
 */
#include "db/file/RowBlocks.h"

#include "db/Connection.h"
#include "db/file/FileEngine.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cstring>

namespace db {

namespace {

// Call it straight after the failing call: SQLite keeps only the latest error of a connection, and
// another call on it would replace the message and code.
[[noreturn]] void fail(sqlite3 *db)
{
    throw Error(QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_extended_errcode(db));
}

// A statement run on the engine directly: the record's values keep their storage classes both ways.
class RawStatement {
public:
    // When preparing fails the destructor does not run, but SQLite has then left the statement
    // null, so nothing is leaked.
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
    // True while a row is ready, false at the end. Column pointers taken from the row die with the
    // next step, reset or finalize.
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

// Compressed, a block costs a small part of the pages a copy a row would write, each of them encrypted.
constexpr char kBlockFormat = 1;

// Appends without a call per value into the byte array: the record of an import that replaces every
// row writes millions of them.
class BlockWriter {
public:
    BlockWriter() { m_data.resize(1 << 16); }
    // Lowest byte first whatever the machine's own order: 258 in 4 bytes becomes 02 01 00 00.
    void putUint(quint64 value, int bytes)
    {
        char *p = room(bytes);
        for (int i = 0; i < bytes; ++i)
            p[i] = char((value >> (8 * i)) & 0xff);
    }
    void putByte(char c) { *room(1) = c; }
    void putBytes(const void *bytes, qsizetype size)
    {
        // SQLite hands out a null pointer for an empty blob, which memcpy must not be given even
        // for zero bytes.
        if (size > 0)
            std::memcpy(room(size), bytes, std::size_t(size));
    }
    // Cuts off the spare room and gives the array away, so it is the writer's last call.
    QByteArray take()
    {
        m_data.resize(m_size);
        return std::move(m_data);
    }

private:
    // Doubling keeps the number of reallocations small; a value larger than that gets just what it
    // needs: with 65,536 bytes used, 200,000 more give 265,536, not 131,072. The pointer holds
    // only until the next call, which may move the array.
    char *room(qsizetype size)
    {
        if (m_size + size > m_data.size())
            m_data.resize(std::max(m_data.size() * 2, m_size + size));
        char *p = m_data.data() + m_size;
        m_size += size;
        return p;
    }

    QByteArray m_data;
    // Bytes written so far; whatever m_data has beyond them is spare room.
    qsizetype m_size = 0;
};

// The row a statement has ready: its number, then per value its storage class and bytes.
void putRow(BlockWriter &out, sqlite3_stmt *st, int columnCount)
{
    out.putUint(quint64(sqlite3_column_int64(st, 0)), 8);
    for (int i = 1; i <= columnCount; ++i) {
        // Asked before the value is fetched, since fetching may convert it and leave the type
        // undefined.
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
            // Must follow the fetch above, so that for text it is the length in UTF-8. The text
            // "ab" takes 7 bytes in all: its type, 02 00 00 00, then the two letters.
            const int size = sqlite3_column_bytes(st, i);
            out.putUint(quint64(size), 4);
            out.putBytes(bytes, size);
        }
        }
    }
}

// Keeps a reference, not a copy: the array must outlive the reader and every pointer take()
// returns.
class BlockReader {
public:
    explicit BlockReader(const QByteArray &data) : m_data(data) {}
    bool atEnd() const { return m_pos == m_data.size(); }
    quint64 uint(int bytes)
    {
        const char *p = take(bytes);
        quint64 value = 0;
        // Without the unsigned cast a byte of 0x80 or more would be sign-extended and set all
        // higher bits.
        for (int i = 0; i < bytes; ++i)
            value |= quint64(static_cast<unsigned char>(p[i])) << (8 * i);
        return value;
    }
    const char *take(qsizetype size)
    {
        // Compares with what is left instead of adding to the position, which could overflow. A
        // negative size comes from a length too large for an int.
        if (size < 0 || m_data.size() - m_pos < size)
            throw Error(u"上次导入的记录已损坏"_qs);
        const char *p = m_data.constData() + m_pos;
        m_pos += size;
        return p;
    }

private:
    const QByteArray &m_data;
    qsizetype m_pos = 0;
};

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
    // The type goes in first, so the integer 1 and the text "1" feed different bytes; a null adds
    // its type alone.
    for (int i = 0; i < argc; ++i) {
        const unsigned char type = static_cast<unsigned char>(sqlite3_value_type(argv[i]));
        mix(&type, 1);
        if (type == SQLITE_NULL)
            continue;
        const unsigned char *text = sqlite3_value_text(argv[i]);
        const int size = sqlite3_value_bytes(argv[i]);
        // The length separates neighbouring values: "ab", "c" and "a", "bc" would otherwise feed
        // the same letters.
        const unsigned char length[4] = {static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
                                         static_cast<unsigned char>(size >> 16),
                                         static_cast<unsigned char>(size >> 24)};
        mix(length, 4);
        mix(text, size);
    }
    sqlite3_result_int64(context, static_cast<sqlite3_int64>(h));
}

} // namespace

namespace rows {

// `bound` fills the select's parameters from the first on. `only`, if given, must list its row
// numbers without duplicates in the order the select returns them: for 3, 7 and the rows 2, 3, 5,
// 7, rows 2 and 5 are passed over and stepping ends after 7.
Block read(Connection &connection, const QString &select, int columnCount, const std::vector<qint64> &bound,
           const std::vector<qint64> *only, std::atomic<qint64> *read, const std::function<void(qint64 rows)> &kept)
{
    Block block;
    BlockWriter out;
    out.putByte(kBlockFormat);
    out.putUint(quint64(columnCount), 4);
    RawStatement st(file::Engine::handleOf(connection), select);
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
        // Reported in batches to keep the shared counter cheap: 2,500 rows add 1024 twice and 452
        // after the loop. `kept` hears the running total, and not the last partial batch.
        if (++block.rows % 1024 == 0) {
            if (read)
                read->fetch_add(1024, std::memory_order_relaxed);
            if (kept)
                kept(block.rows);
        }
    }
    // A missing row number is never passed, so everything after it is skipped too and the count
    // falls short.
    if (only && next != only->size())
        throw Error(u"要覆盖的行已不在库中"_qs);
    if (read)
        read->fetch_add(block.rows % 1024, std::memory_order_relaxed);
    block.data = out.take();
    return block;
}

// One lookup per number, so `ids` may come in any order; the block has the layout read() produces.
Block readById(Connection &connection, const QString &select, int columnCount, const std::vector<qint64> &ids,
               std::atomic<qint64> &read)
{
    Block block;
    BlockWriter out;
    out.putByte(kBlockFormat);
    out.putUint(quint64(columnCount), 4);
    RawStatement st(file::Engine::handleOf(connection), select);
    for (const qint64 id : ids) {
        st.check(sqlite3_bind_int64(st.get(), 1, id));
        if (!st.step())
            throw Error(u"要覆盖的行已不在库中"_qs);
        putRow(out, st.get(), columnCount);
        // SQLite refuses to bind to a statement that has been stepped and not reset.
        st.check(sqlite3_reset(st.get()));
        if (++block.rows % 1024 == 0)
            read.fetch_add(1024, std::memory_order_relaxed);
    }
    read.fetch_add(block.rows % 1024, std::memory_order_relaxed);
    block.data = out.take();
    return block;
}

void write(Connection &connection, const QByteArray &compressed, const QString &insert, int columnCount)
{
    const QByteArray data = qUncompress(compressed);
    BlockReader in(data);
    // qUncompress gives an empty array for damaged input. The tests also consume the five header
    // bytes, so their order is the layout's.
    if (data.isEmpty() || *in.take(1) != kBlockFormat || in.uint(4) != quint64(columnCount))
        throw Error(u"上次导入的记录已损坏"_qs);
    RawStatement st(file::Engine::handleOf(connection), insert);
    while (!in.atEnd()) {
        st.check(sqlite3_bind_int64(st.get(), 1, sqlite3_int64(in.uint(8))));
        for (int i = 1; i <= columnCount; ++i) {
            // Parameter 1 is the row number, so the values start at 2. Each one is bound anew for
            // every row, nulls included, since a reset keeps the old bindings.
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
                // Bound without a copy: the bytes lie in `data`, which is declared before the
                // statement and so outlives it.
                const char *bytes = in.take(size);
                st.check(type == SQLITE_TEXT ? sqlite3_bind_text(st.get(), index, bytes, size, SQLITE_STATIC)
                                             : sqlite3_bind_blob(st.get(), index, bytes, size, SQLITE_STATIC));
                break;
            }
            default:
                throw Error(u"上次导入的记录已损坏"_qs);
            }
        }
        st.step();
        st.check(sqlite3_reset(st.get()));
    }
}

void storeBlock(Connection &connection, const QString &insert, const QString &table, qint64 rows,
                const QByteArray &data)
{
    RawStatement st(file::Engine::handleOf(connection), insert);
    const QByteArray name = table.toUtf8();
    st.check(sqlite3_bind_text(st.get(), 1, name.constData(), int(name.size()), SQLITE_STATIC));
    st.check(sqlite3_bind_int64(st.get(), 2, rows));
    st.check(sqlite3_bind_blob(st.get(), 3, data.constData(), int(data.size()), SQLITE_STATIC));
    st.step();
}

// No value means no such row; a row with an empty blob gives an empty array.
std::optional<QByteArray> storedBlock(Connection &connection, const QString &select, const QString &key)
{
    RawStatement st(file::Engine::handleOf(connection), select);
    const QByteArray text = key.toUtf8();
    st.check(sqlite3_bind_text(st.get(), 1, text.constData(), int(text.size()), SQLITE_STATIC));
    if (!st.step())
        return std::nullopt;
    // Copied, because the blob belongs to the statement finalized on return.
    return QByteArray(static_cast<const char *>(sqlite3_column_blob(st.get(), 0)), sqlite3_column_bytes(st.get(), 0));
}

} // namespace rows

// True if the cache could hold the file twice over: 1,000 pages of 4,096 bytes need a cache_size
// of -8000 (KiB) or 2000 (pages).
bool file::Engine::cacheHoldsFile(Connection &connection)
{
    const qint64 pages = connection.query(u"PRAGMA main.page_count"_qs).value(0, 0).toLongLong();
    const qint64 pageSize = connection.query(u"PRAGMA main.page_size"_qs).value(0, 0).toLongLong();
    const qint64 cache = connection.query(u"PRAGMA main.cache_size"_qs).value(0, 0).toLongLong(); // < 0: in KiB
    const qint64 bytes = cache < 0 ? -cache * 1024 : cache * pageSize;
    return pages * pageSize * 2 <= bytes;
}

// SQLite registers functions per connection, so each connection whose SQL uses this one needs the
// call. The -1 lets it take any number of columns.
void file::Engine::provideRowHash(Connection &connection)
{
    sqlite3 *db = handleOf(connection);
    if (sqlite3_create_function_v2(db, "qsd_row_hash", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, rowHash,
                                   nullptr, nullptr, nullptr)
        != SQLITE_OK)
        throw Error(QString::fromUtf8(sqlite3_errmsg(db)));
}

} // namespace db
