/*
 * Stores a query result as one run of UTF-8 bytes plus the end offset of each cell, and moves a
 * cursor over it. Cells are appended row by row, left to right, so a cell's number follows from
 * its row and column and no per-row bookkeeping is needed. Reads by name go through a case-folded
 * index to the column number, then to the same offset lookup. The cursor keeps a position and two
 * marks, which its moves set separately.
 */
#include "db/RowSet.h"

#include "db/Connection.h"

namespace db {

namespace {
QString foldKey(QStringView name)
{
    // ASCII letters only: Chinese names match exactly.
    QString key = name.toString();
    for (QChar &c : key)
        if (c.unicode() < 128)
            c = c.toLower();
    return key;
}
} // namespace

RowSet::RowSet(QStringList columns) : m_columns(std::move(columns))
{
    // Backwards, so that the first of two equal names wins.
    for (int i = int(m_columns.size()) - 1; i >= 0; --i)
        m_index.insert(foldKey(m_columns[i]), i);
}

int RowSet::columnIndex(QStringView name) const
{
    return m_index.value(foldKey(name), -1);
}

QString RowSet::value(qsizetype row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    // With 3 columns, row 2, column 1 is cell 2 * 3 + 1 = 7, whose bytes run from m_ends[6] up to
    // m_ends[7]. Cell 0 has no predecessor and begins at 0.
    const std::size_t cell = std::size_t(row) * std::size_t(columnCount()) + std::size_t(column);
    const std::size_t begin = cell ? m_ends[cell - 1] : 0;
    return QString::fromUtf8(m_bytes.data() + begin, qsizetype(m_ends[cell] - begin));
}

QByteArrayView RowSet::utf8(qsizetype row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    const std::size_t cell = std::size_t(row) * std::size_t(columnCount()) + std::size_t(column);
    const std::size_t begin = cell ? m_ends[cell - 1] : 0;
    return QByteArrayView(m_bytes.data() + begin, qsizetype(m_ends[cell] - begin));
}

QString RowSet::value(qsizetype row, QStringView name) const
{
    const int column = columnIndex(name);
    if (column < 0)
        throw Error(QStringLiteral("no such column: %1").arg(name));
    return value(row, column);
}

QStringList RowSet::row(qsizetype row) const
{
    QStringList values;
    values.reserve(columnCount());
    for (int c = 0; c < columnCount(); ++c)
        values << value(row, c);
    return values;
}

void RowSet::appendCell(const char *utf8, std::size_t size)
{
    m_bytes.append(utf8, size);
    m_ends.push_back(m_bytes.size());
}

void RowSet::appendRow(const QStringList &values)
{
    // Writes exactly columnCount() cells: missing values become empty cells and surplus ones are
    // dropped, because a row of another length would shift every later cell.
    for (int c = 0; c < columnCount(); ++c) {
        const QByteArray bytes = c < values.size() ? values[c].toUtf8() : QByteArray();
        appendCell(bytes.constData(), std::size_t(bytes.size()));
    }
}

void RowCursor::first()
{
    m_pos = 0;
    m_bof = true;
    m_eof = m_rows->isEmpty();
}

void RowCursor::last()
{
    m_pos = m_rows->isEmpty() ? 0 : m_rows->rowCount() - 1;
    // The end mark goes up while the position is still on the last row, so eof() alone does not
    // mean there is no current row.
    m_eof = true;
    m_bof = m_rows->isEmpty();
}

void RowCursor::next()
{
    // With 3 rows, a call at position 1 moves to 2 and leaves eof false; the next call stays at 2
    // and sets it.
    if (m_pos + 1 < m_rows->rowCount()) {
        ++m_pos;
        m_bof = false;
        m_eof = false;
    } else {
        m_eof = true; // stays on the last row, as a static cursor does
        m_bof = m_rows->isEmpty();
    }
}

void RowCursor::prior()
{
    if (m_pos > 0) {
        --m_pos;
        m_eof = false;
        m_bof = false;
    } else {
        m_bof = true;
        m_eof = m_rows->isEmpty();
    }
}

void RowCursor::moveTo(qsizetype row)
{
    if (m_rows->isEmpty()) {
        m_pos = 0;
        m_bof = m_eof = true;
        return;
    }
    // The empty case has returned above, since clamp needs an upper bound no lower than 0. Both
    // marks are cleared even on row 0, unlike after first().
    m_pos = std::clamp<qsizetype>(row, 0, m_rows->rowCount() - 1);
    m_bof = m_eof = false;
}

QString RowCursor::field(QStringView name) const
{
    if (m_rows->isEmpty())
        return {};
    return m_rows->value(m_pos, name);
}

} // namespace db
