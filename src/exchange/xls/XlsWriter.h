#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <string_view>
#include <vector>

namespace xls {

// A sheet's rows. The writer walks them twice: once to build the shared-string
// table, once to write the cells, so a source can stream from a query.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual QStringList columns() const = 0; // header row
    virtual void rewind() = 0;               // back before the first row
    virtual bool next(QStringList &row) = 0; // false at the end
    // Number of data rows if known beforehand (only used for progress), else -1.
    virtual qint64 sizeHint() const { return -1; }
};

class VectorRowSource : public RowSource {
public:
    VectorRowSource(QStringList columns, std::vector<QStringList> rows)
        : m_columns(std::move(columns)), m_rows(std::move(rows))
    {}
    QStringList columns() const override { return m_columns; }
    void rewind() override { m_pos = 0; }
    bool next(QStringList &row) override
    {
        if (m_pos >= m_rows.size())
            return false;
        row = m_rows[m_pos++];
        return true;
    }
    qint64 sizeHint() const override { return qint64(m_rows.size()); }

private:
    QStringList m_columns;
    std::vector<QStringList> m_rows;
    size_t m_pos = 0;
};

// A sheet's rows as UTF-8 text, read once: the engine's own form, so that no cell is converted. The
// writer keeps the sheet's cell records (14 bytes a cell) until the shared strings are known. It is
// read on the thread that calls writeWorkbook (a statement stays on its connection's thread).
class TextRowSource {
public:
    virtual ~TextRowSource() = default;
    virtual QStringList columns() const = 0;
    // The next row's cells (empty for none), valid until the next call; false at the end.
    virtual bool next(std::vector<std::string_view> &row) = 0;
    virtual qint64 sizeHint() const { return -1; }
};

// One of `rows` and `text`.
struct SheetToWrite {
    QString name;
    RowSource *rows = nullptr;
    TextRowSource *text = nullptr;
};

struct WriteResult {
    bool ok = false;
    QString error;    // for the user, in Chinese
    qint64 bytes = 0; // size of the file written
};

// Hard limits of the format, checked before anything is written.
constexpr int kMaxDataRows = 65535; // 65,536 rows with the header row
constexpr int kMaxColumns = 256;
constexpr int kMaxTextLength = 32767; // UTF-16 code units, Excel's cell limit

// Writes the workbook to a temporary file beside `path` and renames it over
// `path` only when complete; on failure nothing is left under `path` nor the
// temporary name. Every non-empty value becomes a text cell; CRLF inside a
// value is stored as LF. progress(done, total): reading and writing the rows
// form one range of 2 x rows; total is 0 while unknown (sources without
// sizeHint, while they are read first).
// Once `cancelled` returns true (asked every few thousand rows and before the
// rename) the write stops as on a failure, with cancelledError().
// `place`, when given, puts the finished temporary file in place of `path` instead of the plain
// rename (empty text on success, else why not): what must happen with it, or not at all, goes there.
WriteResult writeWorkbook(const QString &path, const std::vector<SheetToWrite> &sheets,
                          const std::function<void(qint64 done, qint64 total)> &progress = {},
                          const std::function<bool()> &cancelled = {},
                          const std::function<QString(const QString &temp)> &place = {});
QString cancelledError();

} // namespace xls
