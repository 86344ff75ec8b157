#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <iterator>
#include <vector>

namespace xls {

// The data rows of a sheet (rows 2..), held as the cells the file really has, so that memory follows
// the size of the file and not the rows and columns it spans.  A row is padded to the header's width
// when it is taken.
class Rows {
public:
    Rows() = default;
    // `start` has one entry per row and one more: row r's cells are [start[r], start[r + 1]) of
    // `columns` and `texts`, in column order, each column once, no text empty.
    Rows(int width, std::vector<quint32> start, std::vector<quint8> columns, std::vector<QString> texts)
        : m_width(width), m_start(std::move(start)), m_columns(std::move(columns)), m_texts(std::move(texts))
    {}

    size_t size() const { return m_start.size() - 1; }
    bool empty() const { return size() == 0; }
    QStringList operator[](size_t row) const;
    QStringList at(size_t row) const; // throws std::out_of_range
    QStringList front() const { return at(0); }
    QStringList back() const { return at(size() - 1); }
    // f(column, text) for the non-empty cells of a row, in column order.
    template <typename F>
    void forEachCell(size_t row, F &&f) const
    {
        for (quint32 i = m_start[row]; i < m_start[row + 1]; ++i)
            f(int(m_columns[i]), m_texts[i]);
    }
    bool operator==(const Rows &other) const;

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = QStringList;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = QStringList;
        const_iterator() = default;
        const_iterator(const Rows *rows, size_t row) : m_rows(rows), m_row(row) {}
        QStringList operator*() const { return (*m_rows)[m_row]; }
        const_iterator &operator++()
        {
            ++m_row;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++m_row;
            return old;
        }
        bool operator==(const const_iterator &other) const { return m_row == other.m_row; }

    private:
        const Rows *m_rows = nullptr;
        size_t m_row = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    int m_width = 0;
    std::vector<quint32> m_start{0};
    std::vector<quint8> m_columns; // a sheet has 256 columns
    std::vector<QString> m_texts;
};

struct Sheet {
    QString name;
    QStringList header; // row 1 texts
    Rows rows;          // rows 2.., each padded to header.size()
    // Index by header name, -1 if none.  Both sides are trimmed; ASCII letters match regardless of case,
    // as the database engine matches column names ("q1" finds Q1), an exact match winning.
    int column(const QString &name) const;
};

struct ReadResult {
    bool ok = false;
    QString error; // for the user, in Chinese
    std::vector<Sheet> sheets;
    const Sheet *sheet(const QString &name) const;
};

// Larger files are refused unread.  The largest exchange workbook the format holds (65,535 rows in each
// of its three sheets) is about 120 MB; this leaves room for long texts and other writers' overhead.
constexpr qint64 kMaxFileSize = qint64(512) << 20;

// Reads every worksheet of an Excel 97-2003 (BIFF8) workbook as texts.  Only a regular file is read:
// a directory, device, pipe or socket (also behind a symbolic link) or a file over kMaxFileSize is
// refused before any byte of it is read.
// progress(done, total) counts bytes of the workbook stream.
ReadResult readWorkbook(const QString &path, const std::function<void(qint64 done, qint64 total)> &progress = {});

// The same on a file image in memory (for tests and fuzzing).
ReadResult readWorkbookData(const QByteArray &fileImage);
// The records alone: the content of a "Workbook" stream (for fuzzing).
ReadResult readWorkbookStream(const QByteArray &stream);

} // namespace xls
