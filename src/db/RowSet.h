#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace db {

// A snapshot of a result: column names plus every cell as text (null reads as empty text).
// Cells are kept as one UTF-8 buffer with end offsets, so large results stay small and fast to fill.
class RowSet {
public:
    RowSet() = default;
    explicit RowSet(QStringList columns);

    const QStringList &columns() const { return m_columns; }
    int columnCount() const { return int(m_columns.size()); }
    qsizetype rowCount() const { return columnCount() ? qsizetype(m_ends.size()) / columnCount() : 0; }
    bool isEmpty() const { return rowCount() == 0; }

    // Column names match without regard to ASCII case, as the engine's do.  -1 when absent.
    int columnIndex(QStringView name) const;
    QString value(qsizetype row, int column) const;
    QString value(qsizetype row, QStringView name) const; // throws db::Error for an unknown column
    QStringList row(qsizetype row) const;

    // Filling.
    void appendCell(const char *utf8, std::size_t size);
    void appendRow(const QStringList &values);

private:
    QStringList m_columns;
    QHash<QString, int> m_index; // lower-cased name → column
    std::string m_bytes;
    std::vector<std::size_t> m_ends;
};

// A position over a shared snapshot: the static cursor with its beginning and end marks.
class RowCursor {
public:
    RowCursor() : m_rows(std::make_shared<RowSet>()) {}
    explicit RowCursor(RowSet rows) : m_rows(std::make_shared<RowSet>(std::move(rows))) {}

    const RowSet &rows() const { return *m_rows; }
    std::shared_ptr<const RowSet> shared() const { return m_rows; }
    qsizetype recordCount() const { return m_rows->rowCount(); }
    qsizetype position() const { return m_pos; } // 0-based; rowCount() when past the end
    int recNo() const { return int(m_pos) + 1; }
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    bool isEmpty() const { return m_rows->isEmpty(); }

    void first();
    void last();
    void next();
    void prior();
    void moveTo(qsizetype row);
    QString field(QStringView name) const; // empty text when the cursor stands on no row

private:
    std::shared_ptr<RowSet> m_rows;
    qsizetype m_pos = 0;
    bool m_bof = true;
    bool m_eof = true;
};

} // namespace db
