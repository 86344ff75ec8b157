#include "XlsReader.h"

#include "Biff.h"
#include "CellText.h"
#include "Gsf.h"
#include "platform/Os.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QTime>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "UTF-16 text is copied from the file as it lies");

namespace xls {

namespace {

bool equalIgnoringAsciiCase(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

int Sheet::column(const QString &name) const
{
    const QString wanted = name.trimmed();
    int folded = -1;
    for (qsizetype i = 0; i < header.size(); ++i) {
        const QString h = header[i].trimmed();
        if (h == wanted)
            return int(i);
        if (folded < 0 && equalIgnoringAsciiCase(h, wanted))
            folded = int(i);
    }
    return folded;
}

QStringList Rows::operator[](size_t row) const
{
    QStringList out(m_width);
    forEachCell(row, [&](int column, const QString &text) { out[column] = text; });
    return out;
}

QStringList Rows::at(size_t row) const
{
    if (row >= size())
        throw std::out_of_range("xls::Rows::at");
    return (*this)[row];
}

bool Rows::operator==(const Rows &other) const
{
    return m_width == other.m_width && m_start == other.m_start && m_columns == other.m_columns
           && m_texts == other.m_texts;
}

const Sheet *ReadResult::sheet(const QString &name) const
{
    for (const Sheet &s : sheets)
        if (s.name == name)
            return &s;
    return nullptr;
}

namespace {

using namespace biff;
using uchar = unsigned char;

constexpr int kMaxCols = 256;

struct Span {
    const uchar *p;
    size_t n;
};

// Half a surrogate pair is no character: it becomes U+FFFD, and the characters around it stay as they
// are (the database would otherwise take the next character as its other half).
void replaceLoneSurrogates(QString &s)
{
    QChar *p = s.data();
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i].isHighSurrogate() && i + 1 < n && p[i + 1].isLowSurrogate())
            ++i;
        else if (p[i].isSurrogate())
            p[i] = QChar::ReplacementCharacter;
    }
}

// Reads a BIFF8 string that may run on into CONTINUE records.
class Cursor {
public:
    explicit Cursor(const std::vector<Span> &parts, size_t offset = 0) : m_parts(parts), m_off(offset) {}

    bool atEnd()
    {
        while (m_off >= m_parts[m_part].n) {
            if (m_part + 1 >= m_parts.size())
                return true;
            ++m_part;
            m_off = 0;
        }
        return false;
    }

    // Bytes that may cross a record boundary without an option byte (headers, runs, phonetics).
    bool bytes(uchar *out, size_t n)
    {
        while (n) {
            if (atEnd())
                return false;
            const size_t take = std::min(n, m_parts[m_part].n - m_off);
            memcpy(out, m_parts[m_part].p + m_off, take);
            out += take;
            m_off += take;
            n -= take;
        }
        return true;
    }

    bool skip(size_t n)
    {
        while (n) {
            if (atEnd())
                return false;
            const size_t take = std::min(n, m_parts[m_part].n - m_off);
            m_off += take;
            n -= take;
        }
        return true;
    }

    // lenBytes: 1 for the short form (sheet names), 2 otherwise. extras: whether the
    // option byte may announce rich-text runs and phonetic data (not in RSTRING).
    bool string(QString &s, int lenBytes = 2, bool extras = true)
    {
        uchar h[3] = {0, 0, 0};
        if (!bytes(h, size_t(lenBytes) + 1))
            return false;
        const uint32_t cch = lenBytes == 1 ? h[0] : rd16(h);
        uint8_t flags = h[lenBytes];
        uint32_t runs = 0, phonetic = 0;
        if (extras && (flags & 0x08)) {
            uchar b[2];
            if (!bytes(b, 2))
                return false;
            runs = rd16(b);
        }
        if (extras && (flags & 0x04)) {
            uchar b[4];
            if (!bytes(b, 4))
                return false;
            phonetic = rd32(b);
        }
        if (cch == 0)
            s.clear(); // no allocation for the many empty strings some writers store
        else
            s.resize(cch);
        QChar *out = s.data();
        uint32_t done = 0;
        bool wide = flags & 1;
        bool anyWide = false;
        while (done < cch) {
            const size_t avail = m_parts[m_part].n - m_off;
            const size_t width = wide ? 2 : 1;
            if (avail < width) {
                // Characters go on in the next record, which starts with its own option byte.
                if (m_part + 1 >= m_parts.size())
                    return false;
                ++m_part;
                m_off = 0;
                if (m_parts[m_part].n == 0)
                    continue;
                wide = m_parts[m_part].p[0] & 1;
                m_off = 1;
                continue;
            }
            const uint32_t take = uint32_t(std::min<size_t>(cch - done, avail / width));
            const uchar *src = m_parts[m_part].p + m_off;
            if (wide) {
                memcpy(out + done, src, size_t(take) * 2);
                anyWide = anyWide || take > 0;
            } else {
                for (uint32_t i = 0; i < take; ++i)
                    out[done + i] = QChar(char16_t(src[i]));
            }
            done += take;
            m_off += take * width;
        }
        if (anyWide)
            replaceLoneSurrogates(s);
        // Formatting runs and phonetic data carry nothing we keep.
        skip(size_t(runs) * 4);
        skip(phonetic);
        return true;
    }

private:
    const std::vector<Span> &m_parts;
    size_t m_part = 0;
    size_t m_off;
};

double rkValue(uint32_t rk)
{
    double v;
    if (rk & 2) {
        v = double(int32_t(rk) >> 2);
    } else {
        const uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
        memcpy(&v, &bits, 8);
    }
    return (rk & 1) ? v / 100 : v;
}

struct Cell {
    uint16_t row;
    uint16_t col;
    int32_t text; // >= 0: shared string; < 0: -1 - index into the sheet's own texts
};

// The cells of one sheet in the order of its records, before they are put in rows.
struct SheetCells {
    std::vector<Cell> cells;
    std::vector<QString> own; // the texts that are not shared strings

    void putShared(uint16_t row, uint16_t col, int32_t sst)
    {
        if (col < kMaxCols)
            cells.push_back({row, col, sst});
    }
    void putText(uint16_t row, uint16_t col, QString s)
    {
        if (col < kMaxCols && !s.isEmpty()) {
            own.push_back(std::move(s));
            cells.push_back({row, col, int32_t(-qint64(own.size()))});
        }
    }
};

// Where a cell record puts its value: its first six bytes (zero in a record too short for them).
struct CellPlace {
    uint16_t row;
    uint16_t col;
    uint16_t xf;
};

// A FORMULA record whose result is text leaves the text to the STRING record after it.
struct FormulaText {
    bool pending = false;
    uint16_t row = 0;
    uint16_t col = 0;
};

struct BoundSheet {
    QString name;
    uint32_t offset;
};

class Parser {
public:
    Parser(const uchar *d, size_t n, const std::function<void(qint64, qint64)> &progress)
        : m_d(d), m_n(n), m_progress(progress)
    {}

    QString run(std::vector<Sheet> &out);

private:
    struct Rec {
        uint16_t type = 0;
        uint16_t len = 0;
        const uchar *data = nullptr;
    };

    // Reads the record at m_pos; false at the end of the stream or if it is cut short.
    bool next(Rec &r)
    {
        if (m_pos + 4 > m_n)
            return false;
        r.type = rd16(m_d + m_pos);
        r.len = rd16(m_d + m_pos + 2);
        if (m_pos + 4 + r.len > m_n)
            return false;
        r.data = m_d + m_pos + 4;
        m_pos += 4 + size_t(r.len);
        if (m_progress && m_pos - m_reported > (1u << 20)) {
            m_reported = m_pos;
            m_progress(qint64(m_pos), qint64(m_n));
        }
        return true;
    }

    // The record's data from `from` on, followed by the data of its CONTINUE records.
    std::vector<Span> withContinues(const Rec &r, size_t from)
    {
        std::vector<Span> parts{{r.data + std::min<size_t>(from, r.len), r.len - std::min<size_t>(from, r.len)}};
        while (m_pos + 4 <= m_n && rd16(m_d + m_pos) == CONTINUE) {
            Rec c;
            if (!next(c))
                break;
            parts.push_back({c.data, c.len});
        }
        return parts;
    }

    QString globals(std::vector<BoundSheet> &bound);
    QString sheet(const BoundSheet &b, Sheet &out);
    bool sheetBegins(const BoundSheet &b);
    QString readSheetRecords(const QString &name, SheetCells &cells);
    QString sheetRecord(const Rec &r, SheetCells &cells, FormulaText &formula);
    QString sharedStringCell(const Rec &r, CellPlace at, SheetCells &cells) const;
    QString labelCell(const Rec &r, CellPlace at, SheetCells &cells);
    void numberCell(const Rec &r, CellPlace at, SheetCells &cells) const;
    void rkCell(const Rec &r, CellPlace at, SheetCells &cells) const;
    void mulRkCells(const Rec &r, CellPlace at, SheetCells &cells) const;
    void formulaCell(const Rec &r, CellPlace at, SheetCells &cells, FormulaText &formula) const;
    QString formulaString(const Rec &r, SheetCells &cells, FormulaText &formula);
    static CellPlace cellPlace(const Rec &r);
    int takeHeader(const SheetCells &cells, int width, QStringList &header) const;
    Rows rowsOf(SheetCells &sheetCells, int width, int height) const;
    QString text(const Cell &c, const std::vector<QString> &own) const
    {
        if (c.text >= 0)
            return m_sst[size_t(c.text)];
        return own[size_t(-1 - c.text)];
    }
    QString number(uint16_t xf, double v) const
    {
        if (xf < m_xfShown.size() && m_xfShown[xf] != Shown::Number)
            return dateTimeText(v, m_xfShown[xf], m_1904);
        return numberText(v);
    }

    const uchar *m_d;
    size_t m_n;
    const std::function<void(qint64, qint64)> &m_progress;
    size_t m_pos = 0;
    size_t m_reported = 0;
    size_t m_scanned = 0;
    bool m_1904 = false;
    std::vector<QString> m_sst;
    std::vector<Shown> m_xfShown;
};

QString oldFormat()
{
    return QStringLiteral("这是 Excel 5.0/95 或更早格式的工作簿，请先另存为 Excel 97-2003 工作簿（.xls）");
}

// The BOF records of Excel 2.x, 3.0 and 4.0, whose files are bare record streams, not compound files.
bool isOldBof(uint16_t type)
{
    return type == 0x0009 || type == 0x0209 || type == 0x0409;
}

QString corrupt(const QString &what)
{
    return QStringLiteral("工作簿文件已损坏（%1）").arg(what);
}

QString Parser::globals(std::vector<BoundSheet> &bound)
{
    Rec r;
    if (!next(r))
        return QStringLiteral("不是 Excel 97-2003 工作簿（.xls）文件");
    if (isOldBof(r.type))
        return oldFormat();
    if (r.type != BOF || r.len < 4)
        return QStringLiteral("不是 Excel 97-2003 工作簿（.xls）文件");
    if (rd16(r.data) != kBiff8)
        return oldFormat();
    if (rd16(r.data + 2) != kGlobals)
        return QStringLiteral("不是 Excel 97-2003 工作簿（.xls）文件");

    std::vector<uint16_t> xfFormat;
    QHash<uint16_t, Shown> custom; // a FORMAT record of a built-in index replaces the built-in
    for (;;) {
        if (!next(r))
            return corrupt(QStringLiteral("工作簿记录不完整"));
        switch (r.type) {
        case EOF_: {
            m_xfShown.resize(xfFormat.size());
            for (size_t i = 0; i < xfFormat.size(); ++i)
                m_xfShown[i] = custom.value(xfFormat[i], builtinShown(xfFormat[i]));
            return {};
        }
        case BOF:
            return corrupt(QStringLiteral("工作簿全局记录未结束"));
        case FILEPASS:
            return QStringLiteral("工作簿已加密（设有打开密码），请先在 Excel 中取消密码后再导入");
        case DATEMODE:
            if (r.len >= 2)
                m_1904 = rd16(r.data) != 0;
            break;
        case XF:
            if (r.len >= 4)
                xfFormat.push_back(rd16(r.data + 2));
            break;
        case FORMAT:
            if (r.len >= 5) {
                const std::vector<Span> parts{{r.data + 2, size_t(r.len) - 2}};
                Cursor c(parts);
                QString f;
                if (c.string(f))
                    custom.insert(rd16(r.data), customShown(f));
            }
            break;
        case BOUNDSHEET:
            if (r.len >= 8) {
                const std::vector<Span> parts{{r.data + 6, size_t(r.len) - 6}};
                Cursor c(parts);
                BoundSheet b{QString(), rd32(r.data)};
                if (!c.string(b.name, 1, false))
                    return corrupt(QStringLiteral("工作表名称不完整"));
                if (r.data[5] == 0) // worksheets only, not charts or macro sheets
                    bound.push_back(b);
            }
            break;
        case SST: {
            if (r.len < 8)
                return corrupt(QStringLiteral("共享字符串表过短"));
            const uint32_t unique = rd32(r.data + 4);
            const std::vector<Span> parts = withContinues(r, 8);
            size_t bytes = 0;
            for (const Span &s : parts)
                bytes += s.n;
            // Every string takes at least 3 bytes: the count cannot claim more.
            m_sst.reserve(std::min<size_t>(unique, bytes / 3 + 1));
            Cursor c(parts);
            QString s;
            for (uint32_t i = 0; i < unique && !c.atEnd(); ++i) {
                if (!c.string(s))
                    return corrupt(QStringLiteral("共享字符串不完整"));
                m_sst.push_back(s);
            }
            break;
        }
        default:
            break;
        }
    }
}

// Only shared-formula, array and table records may stand between FORMULA and STRING.
bool mayStandBeforeFormulaString(uint16_t type)
{
    return type == STRING || type == CONTINUE || type == 0x04BC || type == 0x0221 || type == 0x0236;
}

// The header is row 1 up to its last cell.
int headerWidth(const std::vector<Cell> &cells)
{
    int width = 0;
    for (const Cell &c : cells)
        if (c.row == 0)
            width = std::max(width, c.col + 1);
    return width;
}

// Puts the cells of rows 1..height in row order, stably, and returns where each row begins: begins[r]
// for row r, begins[height + 1] their end.  Writers put the rows in order; only where one did not are
// the cells counted into place, so that of two cells in one place the later still wins.
std::vector<quint32> putInRowOrder(std::vector<Cell> &cells, int height)
{
    std::vector<quint32> begins(size_t(height) + 2, 0);
    bool inRowOrder = true;
    for (size_t i = 0; i < cells.size(); ++i) {
        ++begins[cells[i].row + 1];
        inRowOrder = inRowOrder && (i == 0 || cells[i].row >= cells[i - 1].row);
    }
    for (size_t r = 1; r < begins.size(); ++r)
        begins[r] += begins[r - 1];
    if (!inRowOrder) {
        std::vector<Cell> placed(cells.size());
        std::vector<quint32> next(begins.begin(), begins.end() - 1);
        for (const Cell &c : cells)
            placed[next[c.row]++] = c;
        cells.swap(placed);
    }
    return begins;
}

// A sheet's record stream: its BOF, its cells, its EOF; then the cells of its header row, and those
// under the header put in rows.
QString Parser::sheet(const BoundSheet &b, Sheet &out)
{
    out.name = b.name;
    const size_t start = b.offset;
    if (!sheetBegins(b))
        return corrupt(QStringLiteral("工作表“%1”的位置无效").arg(b.name));
    SheetCells cells;
    if (QString e = readSheetRecords(b.name, cells); !e.isEmpty())
        return e;
    // Sheets do not overlap in a real file; this keeps crafted offsets from
    // making us read the same records over and over.
    m_scanned += m_pos - start;
    if (m_scanned > m_n)
        return corrupt(QStringLiteral("工作表相互重叠"));

    const int width = headerWidth(cells.cells);
    const int height = takeHeader(cells, width, out.header);
    out.rows = rowsOf(cells, width, height);
    return {};
}

// Moves to the sheet's offset and reads its BOF: false when that is no worksheet's BOF of BIFF8.
bool Parser::sheetBegins(const BoundSheet &b)
{
    m_pos = b.offset;
    Rec r;
    return b.offset < m_n && next(r) && r.type == BOF && r.len >= 4 && rd16(r.data) == kBiff8
           && rd16(r.data + 2) == kWorksheet;
}

// The records up to the sheet's EOF; those of embedded chart substreams (their own BOF..EOF) are
// passed over.
QString Parser::readSheetRecords(const QString &name, SheetCells &cells)
{
    int depth = 0;
    FormulaText formula;
    Rec r;
    for (;;) {
        if (!next(r))
            return corrupt(QStringLiteral("工作表“%1”的记录不完整").arg(name));
        if (r.type == BOF) {
            ++depth;
            continue;
        }
        if (r.type == EOF_) {
            if (depth-- == 0)
                return {};
            continue;
        }
        if (depth > 0)
            continue;
        if (QString e = sheetRecord(r, cells, formula); !e.isEmpty())
            return e;
    }
}

CellPlace Parser::cellPlace(const Rec &r)
{
    if (r.len < 6)
        return {0, 0, 0};
    return {rd16(r.data), rd16(r.data + 2), rd16(r.data + 4)};
}

// One record of the sheet's own substream: the cells it holds, if any.
QString Parser::sheetRecord(const Rec &r, SheetCells &cells, FormulaText &formula)
{
    const CellPlace at = cellPlace(r);
    if (!mayStandBeforeFormulaString(r.type))
        formula.pending = false;
    switch (r.type) {
    case LABELSST:
        return sharedStringCell(r, at, cells);
    case LABEL:
    case RSTRING:
        return labelCell(r, at, cells);
    case NUMBER:
        numberCell(r, at, cells);
        break;
    case RK:
        rkCell(r, at, cells);
        break;
    case MULRK:
        mulRkCells(r, at, cells);
        break;
    case BOOLERR:
        if (r.len >= 8)
            cells.putText(at.row, at.col,
                          r.data[7] == 0 ? (r.data[6] ? QStringLiteral("TRUE") : QStringLiteral("FALSE"))
                                         : errorText(r.data[6]));
        break;
    case FORMULA:
        formulaCell(r, at, cells, formula);
        break;
    case STRING:
        return formulaString(r, cells, formula);
    default:
        break;
    }
    return {};
}

QString Parser::sharedStringCell(const Rec &r, CellPlace at, SheetCells &cells) const
{
    if (r.len < 10)
        return {};
    const uint32_t i = rd32(r.data + 6);
    if (i >= m_sst.size())
        return corrupt(QStringLiteral("共享字符串编号越界"));
    if (!m_sst[i].isEmpty())
        cells.putShared(at.row, at.col, int32_t(i));
    return {};
}

// LABEL, and RSTRING, whose string has no runs or phonetic data announced in its option byte.
QString Parser::labelCell(const Rec &r, CellPlace at, SheetCells &cells)
{
    if (r.len < 9)
        return {};
    const std::vector<Span> parts = withContinues(r, 6);
    Cursor c(parts);
    QString s;
    if (!c.string(s, 2, r.type == LABEL))
        return corrupt(QStringLiteral("单元格文本不完整"));
    cells.putText(at.row, at.col, std::move(s));
    return {};
}

void Parser::numberCell(const Rec &r, CellPlace at, SheetCells &cells) const
{
    if (r.len < 14)
        return;
    double v;
    memcpy(&v, r.data + 6, 8);
    cells.putText(at.row, at.col, number(at.xf, v));
}

void Parser::rkCell(const Rec &r, CellPlace at, SheetCells &cells) const
{
    if (r.len >= 10)
        cells.putText(at.row, at.col, number(at.xf, rkValue(rd32(r.data + 6))));
}

// Several RK values side by side in one row, each with its own format.
void Parser::mulRkCells(const Rec &r, CellPlace at, SheetCells &cells) const
{
    if (r.len < 6)
        return;
    const size_t n = (size_t(r.len) - 6) / 6;
    for (size_t i = 0; i < n && at.col + i < kMaxCols; ++i) {
        const uchar *e = r.data + 4 + 6 * i;
        cells.putText(at.row, uint16_t(at.col + i), number(rd16(e), rkValue(rd32(e + 2))));
    }
}

// The result a FORMULA record keeps: a number, or (when its last two bytes are 0xFFFF) text to follow
// in a STRING record, a boolean or an error.
void Parser::formulaCell(const Rec &r, CellPlace at, SheetCells &cells, FormulaText &formula) const
{
    if (r.len < 14)
        return;
    const uchar *d = r.data;
    if (rd16(d + 12) != 0xFFFF) {
        double v;
        memcpy(&v, d + 6, 8);
        cells.putText(at.row, at.col, number(at.xf, v));
    } else if (d[6] == 0) {
        formula = {true, at.row, at.col};
    } else if (d[6] == 1) {
        cells.putText(at.row, at.col, d[8] ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    } else if (d[6] == 2) {
        cells.putText(at.row, at.col, errorText(d[8]));
    }
}

// The text of the formula just before, if it waits for one.
QString Parser::formulaString(const Rec &r, SheetCells &cells, FormulaText &formula)
{
    if (formula.pending && r.len >= 3) {
        const std::vector<Span> parts = withContinues(r, 0);
        Cursor c(parts);
        QString s;
        if (!c.string(s))
            return corrupt(QStringLiteral("公式结果文本不完整"));
        cells.putText(formula.row, formula.col, std::move(s));
    }
    formula.pending = false;
    return {};
}

// The header's texts into `header`; returns the last row with a cell under the header.
int Parser::takeHeader(const SheetCells &cells, int width, QStringList &header) const
{
    header = QStringList(width);
    int height = 0;
    for (const Cell &c : cells.cells) {
        if (c.row == 0)
            header[c.col] = text(c, cells.own);
        else if (c.col < width)
            height = std::max(height, int(c.row));
    }
    return height;
}

// The rows under the header. Only the cells the file holds are kept, in row and then column order: a
// row is padded when it is taken, so that a sheet spanning many rows and columns with few cells costs
// little memory.
Rows Parser::rowsOf(SheetCells &sheetCells, int width, int height) const
{
    std::vector<Cell> &cells = sheetCells.cells;
    std::erase_if(cells, [&](const Cell &c) { return c.row == 0 || c.col >= width; });
    const std::vector<quint32> begins = putInRowOrder(cells, height);
    const auto byColumn = [](const Cell &x, const Cell &y) { return x.col < y.col; };
    std::vector<quint8> columns;
    std::vector<QString> texts;
    columns.reserve(cells.size());
    texts.reserve(cells.size());
    std::vector<quint32> rowStart;
    rowStart.reserve(size_t(height) + 1);
    rowStart.push_back(0);
    for (int r = 1; r <= height; ++r) {
        const auto first = cells.begin() + begins[size_t(r)], last = cells.begin() + begins[size_t(r) + 1];
        if (!std::is_sorted(first, last, byColumn))
            std::stable_sort(first, last, byColumn);
        for (auto i = first; i != last; ++i) {
            if (i + 1 != last && (i + 1)->col == i->col)
                continue; // the later of two cells in one place wins
            columns.push_back(quint8(i->col));
            texts.push_back(text(*i, sheetCells.own));
        }
        rowStart.push_back(quint32(texts.size()));
    }
    return Rows(width, std::move(rowStart), std::move(columns), std::move(texts));
}

QString Parser::run(std::vector<Sheet> &out)
{
    std::vector<BoundSheet> bound;
    if (QString e = globals(bound); !e.isEmpty())
        return e;
    out.reserve(bound.size());
    for (const BoundSheet &b : bound) {
        Sheet s;
        if (QString e = sheet(b, s); !e.isEmpty())
            return e;
        out.push_back(std::move(s));
    }
    if (m_progress)
        m_progress(qint64(m_n), qint64(m_n));
    return {};
}

ReadResult finish(ReadResult &result, const QString &e);

// The root storage of a compound file has no siblings.  libgsf follows such links anyway and leaks what
// it builds from them, so a file that has them is refused before libgsf sees it.
bool rootEntryIsSound(GsfInput *input)
{
    guint8 header[0x34];
    if (gsf_input_seek(input, 0, G_SEEK_SET) || !gsf_input_read(input, sizeof header, header))
        return true; // too short: libgsf refuses it
    const unsigned shift = unsigned(header[0x1E]) | unsigned(header[0x1F]) << 8;
    const quint32 first =
        quint32(header[0x30]) | quint32(header[0x31]) << 8 | quint32(header[0x32]) << 16 | quint32(header[0x33]) << 24;
    if ((shift != 9 && shift != 12) || first >= 0xFFFFFFFAu)
        return true; // libgsf judges these itself
    const gsf_off_t at = (gsf_off_t(first) + 1) << shift;
    guint8 entry[0x50];
    if (at + gsf_off_t(sizeof entry) > gsf_input_size(input) || gsf_input_seek(input, at, G_SEEK_SET)
        || !gsf_input_read(input, sizeof entry, entry))
        return true;
    auto link = [&](int offset) {
        return quint32(entry[offset]) | quint32(entry[offset + 1]) << 8 | quint32(entry[offset + 2]) << 16
               | quint32(entry[offset + 3]) << 24;
    };
    return link(0x44) == 0xFFFFFFFFu && link(0x48) == 0xFFFFFFFFu;
}

QString tooLarge(qint64 bytes)
{
    return QStringLiteral("文件有 %1 MB，超过工作簿导入的上限 %2 MB，不是本系统交换用的工作簿")
        .arg((bytes + (1 << 20) - 1) >> 20)
        .arg(kMaxFileSize >> 20);
}

ReadResult readInput(GsfInput *input, const std::function<void(qint64, qint64)> &progress)
{
    ReadResult result;
    const gsf_off_t fileSize = gsf_input_size(input);
    guint8 magic[8] = {};
    if (fileSize == 0) {
        result.error = QStringLiteral("文件是空的，不是 Excel 工作簿");
        return result;
    }
    if (fileSize > kMaxFileSize) {
        result.error = tooLarge(fileSize);
        return result;
    }
    const bool head = fileSize >= 4 && gsf_input_read(input, 4, magic);
    if (head && memcmp(magic, "PK\x03\x04", 4) == 0) {
        result.error =
            QStringLiteral("这是 Excel 2007 及以后的 .xlsx 格式文件，请先另存为 Excel 97-2003 工作簿（.xls）");
        return result;
    }
    if (head && isOldBof(rd16(magic)) && rd16(magic + 2) >= 4 && rd16(magic + 2) <= 16) {
        result.error = oldFormat();
        return result;
    }
    if (!rootEntryIsSound(input)) {
        result.error = corrupt(QStringLiteral("目录结构无效"));
        return result;
    }
    gsf_input_seek(input, 0, G_SEEK_SET);

    GError *err = nullptr;
    GsfInfile *ole = gsf_infile_msole_new(input, &err);
    if (!ole) {
        gsf::takeMessage(err);
        result.error = QStringLiteral("不是 Excel 97-2003 工作簿（.xls）文件");
        return result;
    }
    GsfInput *stream = nullptr;
    bool biff5 = false;
    const int count = gsf_infile_num_children(ole);
    for (int i = 0; i < count && !stream; ++i) {
        const QString name = QString::fromUtf8(gsf_infile_name_by_index(ole, i));
        if (name.compare(QLatin1String("Workbook"), Qt::CaseInsensitive) == 0) {
            GsfInput *child = gsf_infile_child_by_index(ole, i);
            if (child && gsf_infile_num_children(GSF_INFILE(child)) < 0)
                stream = child;
            else if (child)
                g_object_unref(child);
        } else if (name.compare(QLatin1String("Book"), Qt::CaseInsensitive) == 0) {
            biff5 = true;
        }
    }
    if (!stream) {
        g_object_unref(ole);
        result.error = biff5 ? oldFormat() : QStringLiteral("文件中没有 Excel 工作簿数据，不是 Excel 97-2003 工作簿");
        return result;
    }

    const gsf_off_t size = gsf_input_size(stream);
    std::vector<uchar> data;
    QString e;
    if (size < 0 || size > fileSize) {
        e = corrupt(QStringLiteral("数据长度无效"));
    } else {
        data.resize(size_t(size));
        constexpr gsf_off_t kChunk = 1 << 20;
        for (gsf_off_t at = 0; at < size && e.isEmpty(); at += kChunk) {
            const gsf_off_t n = std::min(kChunk, size - at);
            if (!gsf_input_read(stream, size_t(n), data.data() + at))
                e = corrupt(QStringLiteral("数据无法读出"));
        }
    }
    g_object_unref(stream);
    g_object_unref(ole);
    if (e.isEmpty()) {
        Parser p(data.data(), data.size(), progress);
        e = p.run(result.sheets);
    }
    return finish(result, e);
}

ReadResult finish(ReadResult &result, const QString &e)
{
    if (!e.isEmpty()) {
        result.sheets.clear();
        result.error = e;
    } else {
        result.ok = true;
    }
    return std::move(result);
}

} // namespace

namespace {

// Why the file behind `path` (symbolic links followed) is no workbook to read; empty for a regular
// file of a readable size.
QString notAWorkbookFile(const QString &path, const platform::FileStatus &st)
{
    if (st.kind == platform::FileKind::Directory)
        return QStringLiteral("“%1”是文件夹，不是 Excel 工作簿文件").arg(path);
    if (st.kind != platform::FileKind::Regular)
        return QStringLiteral("“%1”不是普通文件（而是设备、管道或套接字），不能作为工作簿导入").arg(path);
    if (st.size > kMaxFileSize)
        return QStringLiteral("“%1”：").arg(path) + tooLarge(st.size);
    return {};
}

QString cannotOpen(const QString &path, const platform::FileStatus &st)
{
    switch (st.error) {
    case platform::FileError::NotFound:
        return QStringLiteral("找不到文件“%1”").arg(path);
    case platform::FileError::NoPermission:
        return QStringLiteral("没有读取文件“%1”的权限").arg(path);
    default:
        return QStringLiteral("无法打开文件“%1”：%2").arg(path, st.errorText);
    }
}

} // namespace

ReadResult readWorkbook(const QString &path, const std::function<void(qint64, qint64)> &progress)
{
    gsf::init();
    ReadResult r;
    const QByteArray name = QFile::encodeName(path);
    // Judged before opening, so that no device is opened at all, and again on the opened file, which
    // may have been replaced in between.  Opening does not wait for a pipe's writer.
    if (const platform::FileStatus st = platform::fileStatus(path); st.error != platform::FileError::None) {
        r.error = cannotOpen(path, st);
        return r;
    } else if (QString e = notAWorkbookFile(path, st); !e.isEmpty()) {
        r.error = e;
        return r;
    }
    const platform::OpenedFile opened = platform::openForReading(path);
    if (!opened.file) {
        r.error = cannotOpen(path, opened.status);
        return r;
    }
    if (QString e = notAWorkbookFile(path, opened.status); !e.isEmpty()) {
        r.error = e;
        std::fclose(opened.file);
        return r;
    }
    FILE *file = opened.file;
    // libgsf owns the file from here and closes it.
    GsfInput *input = gsf_input_stdio_new_FILE(name.constData(), file, FALSE);
    r = readInput(input, progress);
    g_object_unref(input);
    return r;
}

ReadResult readWorkbookData(const QByteArray &fileImage)
{
    gsf::init();
    GsfInput *input =
        gsf_input_memory_new(reinterpret_cast<const guint8 *>(fileImage.constData()), fileImage.size(), FALSE);
    ReadResult r = readInput(input, {});
    g_object_unref(input);
    return r;
}

} // namespace xls

namespace xls {
ReadResult readWorkbookStream(const QByteArray &stream)
{
    ReadResult result;
    const std::function<void(qint64, qint64)> noProgress;
    Parser p(reinterpret_cast<const uchar *>(stream.constData()), size_t(stream.size()), noProgress);
    const QString e = p.run(result.sheets);
    return finish(result, e);
}
} // namespace xls
