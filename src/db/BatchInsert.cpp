/*
 * Collects rows cell by cell and sends them as inserts of m_batch rows each. The caller fills a
 * row with bind() and bindText(), ends it with next(), and calls flush() after the last row, since
 * up to m_batch - 1 rows may still be held. m_isText changes meaning with the path: for a batch of
 * one it marks the cells bound so far, otherwise it tells whether a cell lies in m_texts or
 * m_values.
 */
#include "db/BatchInsert.h"

#include "db/Sql.h"

namespace db {

namespace {

// The server takes at most 65535 parameters a statement; a few hundred rows already make the round trip
// a small part of the time.
constexpr int kServerRows = 500;
constexpr int kServerParameters = 60000;

// Parameters are numbered straight through the rows: with 3 columns the second row starts at 1 + 1
// * 3 = 4. flush() relies on this order.
QString multiRowInsert(const QString &table, const QStringList &columns, int rows)
{
    QStringList values;
    for (int r = 0; r < rows; ++r)
        values << u'(' + sql::parameters(1 + r * int(columns.size()), int(columns.size())) + u')';
    return u"insert into "_qs + table + u" ("_qs + sql::columnList(columns) + u") values "_qs + values.join(u", "_qs);
}

} // namespace

BatchInsert::BatchInsert(Connection &connection, const QString &table, const QStringList &columns)
    : m_connection(connection), m_table(table), m_columns(columns)
{
    // With 20 columns 60000 / 20 = 3000 is cut to 500 rows; with 200 columns it is 300.
    if (connection.isServer())
        m_batch = std::max(1, std::min(kServerRows, kServerParameters / int(std::max<qsizetype>(1, columns.size()))));
    m_values.resize(std::size_t(m_batch) * std::size_t(columns.size()));
    m_texts.resize(m_values.size());
    m_isText.assign(m_values.size(), 0);
    m_full.emplace(m_connection.prepare(multiRowInsert(m_table, m_columns, m_batch)));
}

Statement &BatchInsert::statementFor(int rows)
{
    if (rows == m_batch)
        return *m_full;
    // The shorter statement is kept, so flushes of the same row count prepare it once.
    if (!m_rest || m_restRows != rows) {
        m_rest.emplace(m_connection.prepare(multiRowInsert(m_table, m_columns, rows)));
        m_restRows = rows;
    }
    return *m_rest;
}

void BatchInsert::bind(int column, const QVariant &value)
{
    if (m_batch == 1) {
        m_full->bind(column + 1, value);
        m_isText[std::size_t(column)] = 1; // bound
        return;
    }
    // With 3 columns, column 1 of the third held row is cell 2 * 3 + 1 = 7, sent as parameter 8.
    const std::size_t i = std::size_t(m_held) * std::size_t(m_columns.size()) + std::size_t(column);
    m_values[i] = value;
    m_isText[i] = 0;
}

void BatchInsert::bindText(int column, const QString &text)
{
    if (m_batch == 1) {
        m_full->bindText(column + 1, text);
        m_isText[std::size_t(column)] = 1; // bound
        return;
    }
    const std::size_t i = std::size_t(m_held) * std::size_t(m_columns.size()) + std::size_t(column);
    m_texts[i] = text;
    m_isText[i] = 1;
}

void BatchInsert::next()
{
    if (m_batch == 1) {
        // A row a statement: bound as it comes, with nothing held.  A cell left unbound is null, as
        // in the rows held.
        for (std::size_t c = 0; c < m_isText.size(); ++c) {
            if (!m_isText[c])
                m_full->bind(int(c) + 1, QVariant());
            m_isText[c] = 0;
        }
        m_full->execute();
        m_full->reset();
        return;
    }
    if (++m_held == m_batch)
        flush();
}

void BatchInsert::flush()
{
    if (m_held == 0)
        return;
    Statement &s = statementFor(m_held);
    const std::size_t cells = std::size_t(m_held) * std::size_t(m_columns.size());
    for (std::size_t i = 0; i < cells; ++i) {
        if (m_isText[i]) {
            s.bindText(int(i) + 1, m_texts[i]);
            m_texts[i] = QString();
        } else
            s.bind(int(i) + 1, m_values[i]);
        // Emptied so that a cell the caller skips in a later batch goes out as null, not as an old
        // value.
        m_values[i] = QVariant();
        m_isText[i] = 0;
    }
    // Zeroed before execute(): the cells are already emptied, so after a failure a later flush()
    // must not send them again.
    m_held = 0;
    s.execute();
    s.reset();
}

} // namespace db
