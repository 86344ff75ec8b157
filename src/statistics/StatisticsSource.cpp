#include "StatisticsSource.h"

#include "catalogue/Answer.h"
#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Sql.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <QFile>
#include <QHash>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <deque>
#include <exception>
#include <future>
#include <optional>

namespace stats {

namespace {

const QStringList &surveyTables()
{
    static const QStringList tables{u"tdc_kyglz"_qs, u"tdc_flyxgz"_qs, u"tdc_xmfzr"_qs};
    return tables;
}

using Range = std::pair<qint64, qint64>; // rowids, both inclusive

// The rowids of `table` cut into at most `parts` ranges of equal width; none for an empty table.
std::vector<Range> rowidRanges(db::Connection &connection, const QString &table, std::size_t parts)
{
    // Apart, so that each is one step down the table's tree (together they would scan it).
    const db::RowSet bounds = connection.query(
        u"select (select min(rowid) from %1), (select max(rowid) from %1)"_qs.arg(db::sql::quoted(table)));
    if (bounds.isEmpty() || bounds.value(0, 0).isEmpty())
        return {};
    const qint64 low = bounds.value(0, 0).toLongLong(), high = bounds.value(0, 1).toLongLong();
    const qint64 span = high - low + 1;
    const qint64 count = std::min<qint64>(qint64(parts), span);
    const qint64 width = (span + count - 1) / count;
    std::vector<Range> ranges;
    for (qint64 from = low; from <= high; from += width)
        ranges.push_back({from, std::min(high, from + width - 1)});
    return ranges;
}

// `work(i, connection)` for every part, part 0 on the calling thread, each part on a connection of
// its own; the first failure is thrown once all are done.
template <typename Work>
void inParallel(const Readers &readers, const std::vector<db::Connection *> &connections, std::size_t parts,
                const Work &work)
{
    std::vector<std::exception_ptr> errors(parts);
    std::vector<std::thread> threads;
    threads.reserve(parts);
    for (std::size_t i = 1; i < parts; ++i) {
        threads.emplace_back([&, i] {
            try {
                readers.throwIfInterrupted();
                work(i, *connections[i]);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        });
    }
    try {
        readers.throwIfInterrupted();
        work(std::size_t(0), *connections[0]);
    } catch (...) {
        errors[0] = std::current_exception();
    }
    for (std::thread &t : threads)
        t.join();
    for (const std::exception_ptr &e : errors)
        if (e)
            std::rethrow_exception(e);
}

// The filtered rows of `table` (all of them, or those of one range of rowids), in the order stored.
// Where the condition leaves a date to be read here, its column is read last (see kept()).
db::RowSet readRows(db::Connection &connection, const QString &table, QString columns, const Filter &filter,
                    const std::optional<Range> &range = std::nullopt, bool ordered = true)
{
    Condition where = condition(filter, table);
    if (range) {
        where.sql += where.sql.isEmpty() ? u" where "_qs : u" and "_qs;
        const qsizetype from = where.params.size() + 1;
        where.sql += u"rowid between $%1 and $%2"_qs.arg(from).arg(from + 1);
        where.params << range->first << range->second;
    }
    if (!where.dateColumn.isEmpty())
        columns += u", "_qs + db::sql::quoted(where.dateColumn);
    return connection.query(u"select %1 from %2%3%4"_qs.arg(columns, db::sql::quoted(table), where.sql,
                                                            ordered ? u" order by rowid"_qs : QString()),
                            where.params);
}

// Which rows of readRows() pass the filter: one flag per row, or none where the statement decided.
std::vector<char> kept(const db::RowSet &rows, const Filter &filter, const QString &table)
{
    const Condition where = condition(filter, table);
    if (where.dateColumn.isEmpty())
        return {};
    std::vector<char> keep(std::size_t(rows.rowCount()));
    const int date = rows.columnCount() - 1;
    for (qsizetype r = 0; r < rows.rowCount(); ++r)
        keep[std::size_t(r)] = where.passes(rows.bytes(r, date));
    return keep;
}

qint64 keptCount(const db::RowSet &rows, const std::vector<char> &keep)
{
    return keep.empty() ? rows.rowCount() : qint64(std::count(keep.begin(), keep.end(), char(1)));
}

// A cell's bytes (with a second cell's, for a pair) and how many rows hold them.
struct Distinct {
    QByteArray value, second;
    qint64 count = 0;
};
using DistinctList = std::vector<Distinct>; // in order of first appearance

// What one part of a table's rows counted: per column, and per pair of columns.
struct RangeCounts {
    qint64 rows = 0;
    std::vector<DistinctList> columns, pairs;
};

// Counted on the cells' bytes, so that a byte array is made once per distinct value, not per row.
// `readers`: where an interrupt stops the counting too, column by column.
RangeCounts countRows(const db::RowSet &rows, const std::vector<char> &keep, const std::vector<int> &columns,
                      const std::vector<std::pair<int, int>> &pairs, const Readers *readers)
{
    RangeCounts part;
    part.rows = keptCount(rows, keep);
    for (const int c : columns) {
        if (readers)
            readers->throwIfInterrupted();
        QHash<QByteArrayView, int> index;
        DistinctList list;
        for (qsizetype r = 0; r < rows.rowCount(); ++r) {
            if (!keep.empty() && !keep[std::size_t(r)])
                continue;
            const QByteArrayView cell = rows.bytes(r, c);
            auto it = index.constFind(cell);
            if (it == index.constEnd()) {
                it = index.insert(cell, int(list.size()));
                list.push_back({cell.toByteArray(), QByteArray(), 0});
            }
            ++list[std::size_t(*it)].count;
        }
        part.columns.push_back(std::move(list));
    }
    for (const auto &[a, b] : pairs) {
        if (readers)
            readers->throwIfInterrupted();
        QHash<std::pair<QByteArrayView, QByteArrayView>, int> index;
        DistinctList list;
        for (qsizetype r = 0; r < rows.rowCount(); ++r) {
            if (!keep.empty() && !keep[std::size_t(r)])
                continue;
            const std::pair<QByteArrayView, QByteArrayView> key{rows.bytes(r, a), rows.bytes(r, b)};
            auto it = index.constFind(key);
            if (it == index.constEnd()) {
                it = index.insert(key, int(list.size()));
                list.push_back({key.first.toByteArray(), key.second.toByteArray(), 0});
            }
            ++list[std::size_t(*it)].count;
        }
        part.pairs.push_back(std::move(list));
    }
    return part;
}

// The parts' counts of one column (or pair) as one list, the parts taken in the order of their rows:
// the order of first appearance is that of a single read.
Tallies merged(const std::vector<RangeCounts> &parts, std::vector<DistinctList> RangeCounts::*lists, std::size_t which,
               bool pair)
{
    Tallies tallies;
    if (parts.size() == 1) { // nothing to merge
        const DistinctList &list = (parts.front().*lists)[which];
        tallies.reserve(qsizetype(list.size()));
        for (const Distinct &d : list)
            tallies.push_back({QString::fromUtf8(d.value), pair ? QString::fromUtf8(d.second) : QString(), d.count});
        return tallies;
    }
    QHash<std::pair<QByteArray, QByteArray>, int> index;
    for (const RangeCounts &part : parts) {
        for (const Distinct &d : (part.*lists)[which]) {
            const std::pair<QByteArray, QByteArray> key{d.value, d.second};
            auto it = index.constFind(key);
            if (it == index.constEnd()) {
                it = index.insert(key, int(tallies.size()));
                tallies.push_back({QString::fromUtf8(d.value), pair ? QString::fromUtf8(d.second) : QString(), 0});
            }
            tallies[*it].count += d.count;
        }
    }
    return tallies;
}

// Reads every column of one part of each of `tables` (the largest first, by rows times columns),
// for nothing but the pages it leaves decrypted in the connection's cache.  A column of a long row
// lies on its overflow pages, so each question needs nearly every page of the table.
void warmPart(db::Connection &connection, const QStringList &tables, std::size_t part, std::size_t parts,
              const std::atomic<bool> &stop)
{
    struct Part {
        QString table;
        Range range;
        qint64 size;
    };
    std::vector<Part> todo;
    for (const QString &table : tables) {
        const std::vector<Range> ranges = rowidRanges(connection, table, parts);
        if (part < ranges.size())
            todo.push_back(
                {table, ranges[part],
                 (ranges.back().second - ranges.front().first + 1) * db::schema::columns(table, true).size()});
    }
    std::stable_sort(todo.begin(), todo.end(), [](const Part &a, const Part &b) { return a.size > b.size; });
    for (const Part &p : todo) {
        if (stop)
            return;
        db::Statement read = connection.prepare(u"select %1 from %2 where rowid between $1 and $2"_qs.arg(
            db::sql::columnList(db::schema::columns(p.table, true)), db::sql::quoted(p.table)));
        read.bind(1, p.range.first);
        read.bind(2, p.range.second);
        while (!stop && read.step()) {
        }
    }
}

} // namespace

Readers::Readers(const db::Connection &connection, int count, const QStringList &warm)
    : m_owner(&connection), m_ownerOpening(connection.opening())
{
    m_all.resize(std::size_t(std::max(count, 0)));
    m_opened.assign(m_all.size(), 0);
    // Taken here: the window's connection may be gone before the threads are done.
    const QString file = connection.fileName(), key = connection.key();
    // Derived once for all: each deriving its own, side by side, took twice as long and more.
    const std::shared_future<QString> derived = m_all.size() > 1
                                                    ? std::async(std::launch::async, derivedKey, file, key).share()
                                                    : std::shared_future<QString>();
    for (std::size_t i = 0; i < m_all.size(); ++i) {
        m_all[i] = std::make_unique<db::Connection>();
        m_opening.emplace_back([this, i, file, key, warm, derived] {
            try {
                const QString raw = derived.valid() ? derived.get() : QString();
                bool open = false;
                if (!raw.isEmpty()) {
                    try {
                        m_all[i]->open(file, raw);
                        open = true;
                    } catch (const db::Error &) {
                        // Opened below by the engine's own derivation, whatever its settings.
                    }
                }
                if (!open)
                    m_all[i]->open(file, key);
                m_opened[i] = 1;
            } catch (const std::exception &) {
                // Left out: the others, or the window's own connection, read instead.
            }
            ++m_tried;
            if (m_opened[i]) {
                try {
                    warmPart(*m_all[i], warm, i, m_all.size(), m_stopWarming);
                } catch (const std::exception &) {
                    // The rest is left cold: the question's own read reports what is wrong.
                }
            }
            const std::lock_guard lock(m_waiting);
            ++m_done;
            m_finished.notify_all();
        });
    }
}

QString Readers::derivedKey(const QString &file, const QString &passphrase)
{
    // SQLCipher 3's defaults: PBKDF2-HMAC-SHA1, 64,000 rounds, over the salt that opens the file.
    constexpr int kRounds = 64000, kSaltBytes = 16, kKeyBytes = 32;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray salt = f.read(kSaltBytes);
    if (salt.size() != kSaltBytes)
        return {};
    QByteArray pass = passphrase.toUtf8(), key(kKeyBytes, '\0');
    const int ok = PKCS5_PBKDF2_HMAC_SHA1(pass.constData(), int(pass.size()),
                                          reinterpret_cast<const unsigned char *>(salt.constData()), kSaltBytes,
                                          kRounds, kKeyBytes, reinterpret_cast<unsigned char *>(key.data()));
    QString raw;
    if (ok == 1)
        raw = u"x'"_qs + QString::fromLatin1(key.toHex()) + u"'"_qs;
    OPENSSL_cleanse(key.data(), std::size_t(key.size()));
    OPENSSL_cleanse(pass.data(), std::size_t(pass.size()));
    return raw;
}

Readers::~Readers()
{
    m_stopWarming = true;
    finish(false);
}

void Readers::finish(bool interruptible)
{
    std::unique_lock lock(m_waiting);
    if (m_ready)
        return;
    m_finished.wait(lock, [&] { return m_done == m_all.size() || (interruptible && m_interrupted); });
    if (m_ready)
        return; // another thread waited for them meanwhile
    if (m_done != m_all.size())
        throwIfInterrupted();
    for (std::thread &t : m_opening)
        t.join();
    m_opening.clear();
    for (std::size_t i = 0; i < m_all.size(); ++i)
        if (m_opened[i])
            m_open.push_back(m_all[i].get());
    m_ready = true;
}

const std::vector<db::Connection *> &Readers::connections()
{
    finish(true);
    return m_open;
}

std::size_t Readers::opened() const
{
    if (!ready())
        return 0;
    return std::size_t(std::count(m_opened.begin(), m_opened.end(), 1));
}

void Readers::interrupt()
{
    {
        const std::lock_guard lock(m_waiting);
        m_interrupted = true;
        m_finished.notify_all(); // a count waiting for the warming gives up
    }
    if (!m_ready)
        return;
    for (db::Connection *connection : m_open)
        connection->interrupt();
}

void Readers::resume()
{
    m_interrupted = false;
}

void Readers::throwIfInterrupted() const
{
    if (m_interrupted)
        throw db::Connection::interrupted();
}

namespace {

// The readers of a closed window, kept with the connection's opening for the next window.
struct KeptReaders : db::Connection::Attachment {
    std::unique_ptr<Readers> readers;
};

} // namespace

std::unique_ptr<Readers> Readers::take(db::Connection &connection)
{
    std::unique_ptr<db::Connection::Attachment> attached = connection.detach();
    if (auto *k = dynamic_cast<KeptReaders *>(attached.get());
        k && k->readers && k->readers->m_ownerOpening == connection.opening() && connection.isOpen())
        return std::move(k->readers);
    const int count = countFor(connection);
    // One reader is no quicker than the window's own connection: it only counts in the background.
    QStringList warm;
    if (count > 1)
        warm << surveyTables() << u"tdc_ktcc"_qs;
    return std::make_unique<Readers>(connection, count, warm);
}

void Readers::keep(db::Connection &connection, std::unique_ptr<Readers> readers)
{
    if (!readers || readers->m_owner != &connection || readers->m_ownerOpening != connection.opening()
        || !connection.isOpen())
        return; // closed here: they belong to no opening that goes on
    auto k = std::make_unique<KeptReaders>();
    k->readers = std::move(readers);
    connection.attach(std::move(k));
}

int Readers::countFor(db::Connection &connection)
{
    // One reader for each 16 MiB, up to the cores (at most 8); on a server its connection is the one reader.
    return connection.parallelReaders(qint64(16) << 20, std::clamp(QThread::idealThreadCount(), 1, 8));
}

db::RowSet Source::read(const QString &table, const QStringList &columns, const Filter &filter) const
{
    const db::RowSet rows = readRows(m_connection, table, db::sql::columnList(columns), filter);
    const std::vector<char> keep = kept(rows, filter, table);
    if (keep.empty())
        return rows;
    db::RowSet passed(columns);
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        if (!keep[std::size_t(r)])
            continue;
        for (int c = 0; c < int(columns.size()); ++c) {
            const QByteArrayView cell = rows.bytes(r, c);
            passed.appendCell(cell.data(), std::size_t(cell.size()));
        }
    }
    return passed;
}

QStringList Source::column(const QString &table, const QString &column, const Filter &filter) const
{
    const db::RowSet rows = read(table, {column}, filter);
    QStringList values;
    values.reserve(rows.rowCount());
    for (qsizetype r = 0; r < rows.rowCount(); ++r)
        values << rows.value(r, 0);
    return values;
}

qint64 Source::count(const QString &table, const Filter &filter) const
{
    const Condition where = condition(filter, table);
    if (!where.dateColumn.isEmpty()) {
        const db::RowSet rows = readRows(m_connection, table, u"1"_qs, filter, std::nullopt, false);
        return keptCount(rows, kept(rows, filter, table));
    }
    const db::RowSet rows =
        m_connection.query(u"select count(*) from %1%2"_qs.arg(db::sql::quoted(table), where.sql), where.params);
    return rows.value(0, 0).toLongLong();
}

Counted Source::tallies(const QString &table, const QStringList &columns, const QList<QPair<QString, QString>> &pairs,
                        const Filter &filter) const
{
    QStringList read;
    for (const QString &c : columns)
        read << c;
    for (const auto &[a, b] : pairs)
        read << a << b;
    read.removeDuplicates();
    if (m_readers)
        m_readers->throwIfInterrupted();
    Counted counted;
    if (read.isEmpty()) {
        counted.questionnaires = count(table, filter);
        return counted;
    }
    std::vector<int> columnAt;
    for (const QString &column : columns)
        columnAt.push_back(int(read.indexOf(column)));
    std::vector<std::pair<int, int>> pairAt;
    for (const auto &[a, b] : pairs)
        pairAt.push_back({int(read.indexOf(a)), int(read.indexOf(b))});
    const QString list = db::sql::columnList(read);

    static const std::vector<db::Connection *> none;
    const std::vector<db::Connection *> &readers = m_readers ? m_readers->connections() : none;
    const std::vector<Range> ranges =
        readers.size() > 1 ? rowidRanges(*readers[0], table, readers.size()) : std::vector<Range>{};
    std::vector<RangeCounts> parts;
    if (ranges.size() > 1) {
        parts.resize(ranges.size());
        inParallel(*m_readers, readers, ranges.size(), [&](std::size_t i, db::Connection &connection) {
            const db::RowSet rows = readRows(connection, table, list, filter, ranges[i]);
            parts[i] = countRows(rows, kept(rows, filter, table), columnAt, pairAt, m_readers);
        });
    } else {
        db::Connection &connection = readers.empty() ? m_connection : *readers[0];
        const db::RowSet rows = readRows(connection, table, list, filter);
        parts.push_back(countRows(rows, kept(rows, filter, table), columnAt, pairAt, m_readers));
    }
    for (const RangeCounts &part : parts)
        counted.questionnaires += part.rows;
    for (std::size_t i = 0; i < columnAt.size(); ++i)
        counted.columns.insert(columns[qsizetype(i)], merged(parts, &RangeCounts::columns, i, false));
    for (std::size_t i = 0; i < pairAt.size(); ++i)
        counted.pairs.insert(pairs[qsizetype(i)], merged(parts, &RangeCounts::pairs, i, true));
    return counted;
}

namespace {

// Whether the UTF-8 text begins (or ends) with a character QString::trimmed() drops.
bool blankAtEnd(QByteArrayView text, bool front)
{
    qsizetype from = front ? 0 : text.size() - 1;
    if (!front)
        while (from > 0 && text.size() - from < 4 && (uchar(text[from]) & 0xc0) == 0x80)
            --from; // back to the last character's first byte
    const uchar lead = uchar(text[from]);
    if (lead < 0x80)
        return lead <= 0x20;
    // Beyond ASCII only U+0085, U+00A0, U+1680, U+2000…U+205F and U+3000 are blanks: led by C2, E1, E2, E3.
    if (lead != 0xc2 && (lead < 0xe1 || lead > 0xe3))
        return false;
    const QString c =
        QString::fromUtf8(text.sliced(from, front ? std::min<qsizetype>(4, text.size()) : text.size() - from));
    return !c.isEmpty() && c.at(0).isSpace();
}

// A stored name as the join reads it, blanks around it dropped; the name's own bytes where it has none
// (most have none), else the trimmed text kept in `store`.
QByteArrayView trimmedName(QByteArrayView name, std::deque<QByteArray> &store)
{
    if (name.isEmpty() || (!blankAtEnd(name, true) && !blankAtEnd(name, false)))
        return name;
    const QByteArray trimmed = QString::fromUtf8(name).trimmed().toUtf8();
    if (trimmed.size() == name.size())
        return name;
    store.push_back(trimmed);
    return store.back();
}

// What one part of the output rows counted.
struct OutputPart {
    std::vector<std::size_t> cells; // per output of a category: its cell of the per-project counts
    qint64 unmatched = 0;
    // The stored codes that are no category, with how many rows of counted projects gave each.
    std::vector<std::pair<QByteArray, qint64>> others;
};

} // namespace

Outputs Source::outputs(const Filter &filter, const QList<QPair<QString, QString>> &categories) const
{
    if (m_readers)
        m_readers->throwIfInterrupted();
    static const std::vector<db::Connection *> none;
    const std::vector<db::Connection *> &readers = m_readers ? m_readers->connections() : none;
    db::Connection &first = readers.empty() ? m_connection : *readers[0];
    // The filtered projects by name (blanks around it dropped, on both sides of the join), then every
    // output row counted against them: one read of each table, no lookup per project.  Filtered, the
    // names are read in parallel where there are readers.
    const QString table = u"tdc_xmfzr"_qs;
    const QString name = db::sql::quoted(u"项目名称"_qs);
    std::vector<db::RowSet> names;
    const std::vector<Range> nameRanges = readers.size() > 1 && !condition(filter, table).sql.isEmpty()
                                              ? rowidRanges(first, table, readers.size())
                                              : std::vector<Range>{};
    if (nameRanges.size() > 1) {
        names.resize(nameRanges.size());
        inParallel(*m_readers, readers, nameRanges.size(), [&](std::size_t i, db::Connection &connection) {
            names[i] = readRows(connection, table, name, filter, nameRanges[i], false);
        });
    } else {
        names.push_back(readRows(first, table, name, filter, std::nullopt, false));
    }
    std::deque<QByteArray> trimmedNames;
    QHash<QByteArrayView, int> project;
    for (const db::RowSet &part : names) {
        const std::vector<char> keep = kept(part, filter, table);
        project.reserve(project.size() + part.rowCount());
        for (qsizetype r = 0; r < part.rowCount(); ++r) {
            if (!keep.empty() && !keep[std::size_t(r)])
                continue;
            const QByteArrayView name = trimmedName(part.bytes(r, 0), trimmedNames);
            if (!project.contains(name))
                project.insert(name, int(project.size()));
        }
    }
    Outputs result;
    result.projects = project.size();
    result.filtered = !filter.isEmpty();
    for (const auto &[code, name] : categories) {
        OutputCategory c;
        c.code = code;
        c.name = name;
        c.projectsWith.assign(kOutputBuckets, 0);
        result.categories.push_back(c);
    }
    // A stored code as the category it reads as (catalogue::answer), each distinct code read once.
    const catalogue::Question &dm = *catalogue::find(catalogue::Kind::Outputs, u"dm");
    auto categoryOf = [&](QByteArrayView code) {
        const catalogue::Answer a = catalogue::answer(dm, QString::fromUtf8(code));
        if (a.answered())
            for (qsizetype c = 0; c < categories.size(); ++c)
                if (categories[c].first == dm.options.at(a.items.first()))
                    return int(c);
        return -1;
    };
    const std::size_t width = std::size_t(result.categories.size());
    // Read only from here on, by every part at once.
    const QHash<QByteArrayView, int> &projects = project;
    auto count = [&](const db::RowSet &outputs) {
        OutputPart part;
        part.cells.reserve(std::size_t(outputs.rowCount()));
        std::deque<QByteArray> store;
        QHash<QByteArrayView, int> codes; // -1: no category
        QHash<QByteArrayView, std::size_t> others;
        // A project's outputs are stored one after the other: the previous row's project is looked up once.
        QByteArrayView previous;
        int previousProject = -1;
        for (qsizetype r = 0; r < outputs.rowCount(); ++r) {
            const QByteArrayView name = outputs.bytes(r, 0);
            if (r == 0 || name != previous) {
                const auto p = projects.constFind(trimmedName(name, store));
                previous = name;
                previousProject = p == projects.constEnd() ? -1 : *p;
            }
            if (previousProject < 0) {
                ++part.unmatched; // a project not stored, or filtered out
                continue;
            }
            const QByteArrayView code = outputs.bytes(r, 1);
            auto c = codes.constFind(code);
            if (c == codes.constEnd())
                c = codes.insert(code, categoryOf(code));
            if (*c >= 0) {
                part.cells.push_back(std::size_t(previousProject) * width + std::size_t(*c));
                continue;
            }
            auto o = others.constFind(code);
            if (o == others.constEnd()) {
                o = others.insert(code, part.others.size());
                part.others.push_back({code.toByteArray(), 0});
            }
            ++part.others[*o].second;
        }
        return part;
    };
    const QString outputTable = u"tdc_ktcc"_qs, outputColumns = u"xmmc, dm"_qs;
    const std::vector<Range> outputRanges =
        readers.size() > 1 ? rowidRanges(first, outputTable, readers.size()) : std::vector<Range>{};
    std::vector<OutputPart> parts(std::max<std::size_t>(outputRanges.size(), 1));
    if (outputRanges.size() > 1) {
        inParallel(*m_readers, readers, outputRanges.size(), [&](std::size_t i, db::Connection &connection) {
            parts[i] = count(readRows(connection, outputTable, outputColumns, {}, outputRanges[i], false));
        });
    } else {
        parts[0] = count(readRows(first, outputTable, outputColumns, {}, std::nullopt, false));
    }
    std::vector<qint64> perProject(std::size_t(project.size()) * width, 0);
    for (const OutputPart &part : parts) {
        for (const std::size_t cell : part.cells)
            ++perProject[cell];
        result.unmatched += part.unmatched;
        for (const auto &[code, n] : part.others) {
            const QString stored = QString::fromUtf8(code);
            result.statuses.add(catalogue::answer(dm, stored), stored, n);
        }
    }
    for (std::size_t p = 0; p < std::size_t(project.size()); ++p) {
        for (std::size_t c = 0; c < width; ++c) {
            const qint64 n = perProject[p * width + c];
            OutputCategory &category = result.categories[qsizetype(c)];
            category.outputs += n;
            category.projects += n > 0;
            ++category.projectsWith[std::size_t(std::min<qint64>(n, kOutputBuckets - 1))];
        }
    }
    return result;
}

QStringList Source::years() const
{
    // The years the filling dates read as: each distinct stored text read once.
    QSet<int> years;
    for (const QString &table : surveyTables()) {
        const db::RowSet rows =
            m_connection.query(u"select distinct %1 from %2"_qs.arg(db::sql::quoted(u"填写日期"_qs), table));
        for (qsizetype r = 0; r < rows.rowCount(); ++r)
            if (const int year = fillingYear(rows.bytes(r, 0)); year > 0)
                years.insert(year);
    }
    QList<int> sorted(years.begin(), years.end());
    std::sort(sorted.begin(), sorted.end());
    QStringList list;
    for (const int y : sorted)
        list << QString::number(y);
    return list;
}

QStringList Source::units() const
{
    QSet<QString> units;
    for (const QString &table : surveyTables()) {
        const db::RowSet rows =
            m_connection.query(u"select distinct %1 from %2"_qs.arg(db::sql::quoted(u"单位名称"_qs), table));
        for (qsizetype r = 0; r < rows.rowCount(); ++r)
            if (const QString unit = rows.value(r, 0).trimmed(); !unit.isEmpty())
                units.insert(unit);
    }
    QStringList sorted(units.begin(), units.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

} // namespace stats
