#pragma once

#include "Computations.h"
#include "Filters.h"

#include "db/RowSet.h"

#include <QHash>
#include <QPair>

#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace db {
class Connection;
}

namespace stats {

// Columns of the filtered questionnaires of one table, each counted (see Tally).
struct Counted {
    qint64 questionnaires = 0;
    QHash<QString, Tallies> columns;               // one column
    QHash<QPair<QString, QString>, Tallies> pairs; // two columns together, value and second
    Tallies of(const QString &column) const { return columns.value(column); }
    Tallies of(const QString &column, const QString &second) const { return pairs.value({column, second}); }
};

// Connections of their own for reading a table in parallel, one range of rowids each.  A scan costs
// mostly the decryption of the table's pages, and a table larger than a connection's page cache is
// decrypted again on every scan: split over several connections, each decrypts only its part.
class Readers {
public:
    // Opens `count` connections to the file of `connection` (with its key, derived once for all), each
    // on a thread of its own, and returns at once: deriving the key takes a moment.  Once open, each reads
    // its range of every table of `warm`, the largest first, so that the first question finds the pages
    // decrypted in its cache.  `connection` is not used after the constructor.
    Readers(const db::Connection &connection, int count, const QStringList &warm = {});
    ~Readers();
    Readers(const Readers &) = delete;
    Readers &operator=(const Readers &) = delete;

    // The connections that opened, once all have tried and are done warming.  Empty when none did.
    // Fails as interrupted where interrupt() comes while it waits.
    const std::vector<db::Connection *> &connections();
    // Whether all have tried to open, and how many did then.
    bool ready() const { return m_tried == m_all.size(); }
    std::size_t opened() const;
    // Ends the warming at its next row, for good: what it has read stays in the caches.
    void stopWarming() { m_stopWarming = true; }
    // Stops the statements running on them, from any thread: they fail as interrupted, and so does
    // every read over them until resume().  The warming goes on.
    void interrupt();
    void resume();
    void throwIfInterrupted() const;
    // One per 16 MB of the database file (a smaller part is read about as fast as a connection opens),
    // at least one, at most as many as the machine has cores for and 8.
    static int countFor(db::Connection &connection);
    // Readers kept from an earlier window of this opening of `connection` (opening them derives the
    // key again, a moment per connection), else new ones, which warm the survey tables and the outputs
    // where there are several; handed back with keep() when done.  Kept readers go with the
    // connection's close, so they never hold the file open once it is closed (a restore needs every
    // other connection gone).
    static std::unique_ptr<Readers> take(db::Connection &connection);
    static void keep(db::Connection &connection, std::unique_ptr<Readers> readers);
    // The raw key that SQLCipher derives from `passphrase` for `file` ("x'…'"), so that several
    // connections open without deriving it each; empty where the file cannot be read.  A connection
    // that does not open with it opens with the passphrase.
    static QString derivedKey(const QString &file, const QString &passphrase);

private:
    // Waits for every thread; `interruptible`: gives up, failing as interrupted, on interrupt().
    void finish(bool interruptible);

    const db::Connection *m_owner;
    quint64 m_ownerOpening;
    std::vector<std::unique_ptr<db::Connection>> m_all;
    std::vector<std::thread> m_opening;
    std::vector<char> m_opened;
    std::vector<db::Connection *> m_open;
    std::mutex m_waiting;
    std::condition_variable m_finished;
    std::size_t m_done = 0; // threads done opening and warming, under m_waiting
    std::atomic<bool> m_ready = false;
    std::atomic<bool> m_interrupted = false;
    std::atomic<bool> m_stopWarming = false;
    std::atomic<std::size_t> m_tried = 0;
};

// Reads what the statistics count from the survey tables, narrowed by a filter whose values are bound.
// With readers, the counts (`tallies`, `outputs`) read the tables in parallel over them; the figures are
// the same, down to the order of first appearance.
class Source {
public:
    explicit Source(db::Connection &connection, Readers *readers = nullptr)
        : m_connection(connection), m_readers(readers)
    {}

    // The columns of the filtered questionnaires of `table`, in the order they were stored.
    db::RowSet read(const QString &table, const QStringList &columns, const Filter &filter) const;
    QStringList column(const QString &table, const QString &column, const Filter &filter) const;
    qint64 count(const QString &table, const Filter &filter) const;
    // Counts each of `columns`, and each of `pairs` together, in one read of the table.
    Counted tallies(const QString &table, const QStringList &columns, const QList<QPair<QString, QString>> &pairs,
                    const Filter &filter) const;

    // Output rows of the filtered performance questionnaires, per category (code, name), counted per
    // project: an output row joins the questionnaires by its `xmmc`, a questionnaire's `项目名称`, blanks
    // around both dropped.  Rows of no counted project, and codes of no category, are counted apart.
    Outputs outputs(const Filter &filter, const QList<QPair<QString, QString>> &categories) const;

    // Choices for the filters: the years the filling dates read as and the unit names (blanks around
    // them dropped) found in the survey tables.
    QStringList years() const;
    QStringList units() const;

private:
    db::Connection &m_connection;
    Readers *m_readers;
};

} // namespace stats
