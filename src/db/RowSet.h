#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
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
    // The cell's UTF-8 bytes as stored, valid while the row set lives and is not filled further.
    QByteArrayView bytes(qsizetype row, int column) const;

    // Filling.
    void appendCell(const char *utf8, std::size_t size);
    void appendRow(const QStringList &values);

private:
    // Grows with realloc, which moves large blocks by remapping pages instead of copying them: a
    // result of millions of cells fills in about half the time a std::string or std::vector takes.
    template <typename T>
    class Buffer {
        static_assert(std::is_trivially_copyable_v<T>);

    public:
        Buffer() = default;
        Buffer(const Buffer &other) { append(other.m_data, other.m_size); }
        Buffer(Buffer &&other) noexcept
            : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
              m_capacity(std::exchange(other.m_capacity, 0))
        {}
        Buffer &operator=(Buffer other) noexcept
        {
            std::swap(m_data, other.m_data);
            std::swap(m_size, other.m_size);
            std::swap(m_capacity, other.m_capacity);
            return *this;
        }
        ~Buffer() { std::free(m_data); }

        const T *data() const { return m_data; }
        std::size_t size() const { return m_size; }
        const T &operator[](std::size_t i) const { return m_data[i]; }
        void append(const T *values, std::size_t count)
        {
            if (!count)
                return;
            reserveFor(count);
            std::memcpy(m_data + m_size, values, count * sizeof(T));
            m_size += count;
        }
        void push_back(T value)
        {
            reserveFor(1);
            m_data[m_size++] = value;
        }

    private:
        void reserveFor(std::size_t count)
        {
            if (m_size + count <= m_capacity)
                return;
            std::size_t capacity = m_capacity ? m_capacity * 2 : 4096 / sizeof(T);
            while (capacity < m_size + count)
                capacity *= 2;
            void *grown = std::realloc(m_data, capacity * sizeof(T));
            if (!grown)
                throw std::bad_alloc();
            m_data = static_cast<T *>(grown);
            m_capacity = capacity;
        }

        T *m_data = nullptr;
        std::size_t m_size = 0;
        std::size_t m_capacity = 0;
    };

    QStringList m_columns;
    QHash<QString, int> m_index; // lower-cased name → column
    Buffer<char> m_bytes;
    Buffer<std::size_t> m_ends;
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
