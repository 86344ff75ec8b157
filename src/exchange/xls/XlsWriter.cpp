/*
 * Turns row sources into an Excel 97-2003 workbook, whose string table and sheet offsets stand
 * before the sheets, so the data must be known before the first byte goes out. A first pass checks
 * the cells against the format's limits, numbers the distinct texts and counts the cells; then the
 * globals are built in memory and the sheets follow them through libgsf. A sheet given as UTF-8
 * text is read once and its cell records are kept, while one given as QStrings is read again and
 * compared with the first pass. The output grows in a temporary file beside the target and is
 * placed only when complete.
 */
#include "XlsWriter.h"

#include "Biff.h"
#include "Gsf.h"
#include "WriterParts.h"
#include "platform/Os.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "UTF-16 text is copied to the file as it lies in memory");

namespace xls {
namespace {

using writing::checkSheetName;
using writing::RowBatch;
using writing::RowBatches;
using writing::StringTable;

using namespace biff;

// The one cell XF after the 15 style XFs.
constexpr uint16_t kCellXf = 15;
// Rows between two progress reports, which are also the points where the row loops ask whether to
// cancel.
constexpr qint64 kProgressEvery = 4096;

// Growing byte buffer for the workbook globals.
class Bytes {
public:
    std::string data;
    size_t size() const { return data.size(); }
    void u8(uint8_t v) { data.push_back(char(v)); }
    void u16(uint16_t v)
    {
        unsigned char b[2];
        wr16(b, v);
        data.append(reinterpret_cast<char *>(b), 2);
    }
    void u32(uint32_t v)
    {
        unsigned char b[4];
        wr32(b, v);
        data.append(reinterpret_cast<char *>(b), 4);
    }
    void raw(const void *p, size_t n) { data.append(static_cast<const char *>(p), n); }
    // Both patches overwrite bytes already written and grow nothing, so `at` plus the width must
    // lie within `data`.
    void patch32(size_t at, uint32_t v) { wr32(reinterpret_cast<unsigned char *>(&data[at]), v); }
    void patch16(size_t at, uint16_t v) { wr16(reinterpret_cast<unsigned char *>(&data[at]), v); }

    // Offset of the open record's type field. Only one record is open at a time: its length and
    // the in-record offsets of EXTSST are measured from here.
    size_t recordStart = 0;
    // The length goes out as 0 and end() fills it in, so a record must be ended before the next
    // begin() moves recordStart.
    void begin(uint16_t type)
    {
        recordStart = size();
        u16(type);
        u16(0);
    }
    // Payload only, without the 4 bytes of type and length: a record holding one u16 spans 6 bytes
    // and gives 2.
    size_t recordLength() const { return size() - recordStart - 4; }
    void end() { patch16(recordStart + 2, uint16_t(recordLength())); }
};

// Decides between one and two bytes a character for a whole text: "é" (0xE9) fits, while a single
// Chinese character makes all of it wide. An empty text fits.
bool fitsLatin1(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

// With `wide` false each character is cut to its low byte, so the caller must have asked
// fitsLatin1() about the whole text first.
void appendChars(Bytes &b, const QChar *p, qsizetype n, bool wide)
{
    if (wide) {
        b.raw(p, size_t(n) * 2);
    } else {
        const size_t at = b.size();
        b.data.resize(at + size_t(n));
        char *out = &b.data[at];
        for (qsizetype i = 0; i < n; ++i)
            out[i] = char(uint8_t(p[i].unicode()));
    }
}

// The cell records of a sheet read once, kept until the string table is written before them, in
// blocks of whole records so that they never move.
class CellRecords {
public:
    static constexpr size_t kRecord = 14;
    // A whole number of records (14 * 75000 = 1,050,000 bytes), so that the equality test in
    // append() meets the end of a block exactly.
    static constexpr size_t kBlock = kRecord * 75000;

    void append(quint32 row, qsizetype column, quint32 string)
    {
        // m_used starts at kBlock, so the very first record comes through here too and gets its
        // block.
        if (m_used == kBlock) {
            m_blocks.push_back(std::make_unique<unsigned char[]>(kBlock));
            m_used = 0;
        }
        unsigned char *p = m_blocks.back().get() + m_used;
        wr16(p, LABELSST);
        wr16(p + 2, 10);
        // Row and column are stored in 16 bits, so both must have passed the sheet limits before
        // they come here.
        wr16(p + 4, uint16_t(row));
        wr16(p + 6, uint16_t(column));
        wr16(p + 8, kCellXf);
        wr32(p + 10, string);
        m_used += kRecord;
    }
    // Each block's bytes in order, then the blocks are gone.
    template <typename Write>
    void drain(Write write)
    {
        // Each block is freed as soon as it is written, so memory shrinks as the file grows. Only
        // the last may be part full: 75,001 records give one write of 1,050,000 bytes and one of
        // 14.
        for (size_t i = 0; i < m_blocks.size(); ++i) {
            write(m_blocks[i].get(), i + 1 == m_blocks.size() ? m_used : kBlock);
            m_blocks[i].reset();
        }
        m_blocks.clear();
        m_used = kBlock;
    }

private:
    std::vector<std::unique_ptr<unsigned char[]>> m_blocks;
    size_t m_used = kBlock;
};

// What the first pass learns about a sheet. collect() fills it, buildGlobals() adds the offset,
// and streamSheets() must then produce exactly size() bytes, or the offsets of the sheets after it
// would be wrong.
struct SheetPlan {
    quint32 rowCount = 0;    // header included
    quint16 columnCount = 0; // highest column used + 1
    qint64 cells = 0;        // non-empty cells, one LABELSST each
    quint32 offset = 0;      // stream offset of the sheet's BOF
    CellRecords records;     // of a sheet read once
    // The fixed 64 bytes are the records around the cells, headers included: BOF 20, DIMENSIONS
    // 18, WINDOW2 22 and EOF 4. A LABELSST takes 14, so 10 cells give 204. A record added to
    // streamSheets() must be counted here too.
    quint32 size() const { return quint32(64 + 14 * cells); }
};

// Excel stores line breaks inside a cell as LF alone; a CR before it would show as a stray
// character, so CRLF becomes LF (in `scratch` then).
inline std::string_view normalised(std::string_view v, std::string &scratch)
{
    // Without a CR the input itself is returned and nothing is copied. Otherwise the view points
    // into `scratch` and holds until the next call with the same scratch.
    if (v.find('\r') == std::string_view::npos)
        return v;
    scratch.clear();
    // Only a CR directly before an LF is dropped: "a\r\nb" becomes "a\nb", a lone CR stays, and
    // "\r\r\n" becomes "\r\n". A non-empty text stays non-empty, as the LF is kept.
    for (size_t i = 0; i < v.size(); ++i)
        if (!(v[i] == '\r' && i + 1 < v.size() && v[i + 1] == '\n'))
            scratch.push_back(v[i]);
    return scratch;
}

// Gives the same result as normalised(), and both passes use it on QStrings; a difference between
// the passes would make the second one miss its text in the string table.
inline void normalise(QString &v)
{
    if (v.contains(QLatin1Char('\r')))
        v.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// A text's UTF-16 as the string table keys it.
inline std::string_view bytesOf(const QString &v)
{
    // The view borrows the string's buffer, so it holds only while `v` lives unchanged.
    return {reinterpret_cast<const char *>(v.constData()), size_t(v.size()) * 2};
}

// Carries one export through its steps, which must run in the order collect(), buildGlobals(),
// streamSheets(): the string numbers and cell counts of the first feed the table and offsets of
// the second, and the third keeps to both. It holds the caller's sheets and callbacks by
// reference, so they must outlive it.
class Writer {
public:
    Writer(const std::vector<SheetToWrite> &sheets, const std::function<void(qint64, qint64)> &progress,
           const std::function<bool()> &cancelled)
        : m_sheets(sheets), m_progress(progress), m_cancelled(cancelled)
    {}

    QString collect(); // reads every sheet once; empty on success
    void buildGlobals();
    QString streamSheets(GsfOutput *out); // the sheets read twice are read again here
    const std::string &globals() const { return m_globals.data; }
    qint64 total() const { return m_total; }

private:
    QString sourceChanged(const QString &sheet) const
    {
        return QStringLiteral("工作表“%1”的数据在导出过程中发生了变化，请重新导出").arg(sheet);
    }
    QString tooManyColumns(const QString &sheet, qsizetype columns) const
    {
        return QStringLiteral("工作表“%1”有 %2 列，超过 Excel 97-2003 的 %3 列上限")
            .arg(sheet)
            .arg(columns)
            .arg(kMaxColumns);
    }
    QString tooFarRight(const QString &sheet, quint32 row) const
    {
        return QStringLiteral("工作表“%1”第 %2 行超过 Excel 97-2003 的 %3 列上限")
            .arg(sheet)
            .arg(row + 1)
            .arg(kMaxColumns);
    }
    QString tooManyRows(const QString &sheet) const
    {
        return QStringLiteral("工作表“%1”有超过 %2 行数据，超过 Excel 97-2003 的上限（含标题行 65536 行）")
            .arg(sheet)
            .arg(kMaxDataRows);
    }
    bool isCancelled() const { return m_cancelled && m_cancelled(); }
    // False once the write is cancelled.
    bool tick(qint64 done)
    {
        // `done` runs on over all sheets and both passes. With 10,000 data rows read twice,
        // reports come at 4096, 8192, 12288 and 16384.
        if (done % kProgressEvery != 0)
            return true;
        if (m_progress)
            m_progress(done, m_total);
        return !isCancelled();
    }
    QString tooLong(const QString &sheet, quint32 row, qsizetype column, qsizetype length) const
    {
        return QStringLiteral("工作表“%1”第 %2 行第 %3 列的文本有 %4 个字符，超过 Excel 的 %5 个字符上限")
            .arg(sheet)
            .arg(row + 1)
            .arg(column + 1)
            .arg(length)
            .arg(kMaxTextLength);
    }
    // Check a non-empty cell against the format's limits and number its text; empty on success.
    QString add(const QString &sheet, SheetPlan &plan, quint32 row, qsizetype column, std::string_view utf8,
                quint32 &string);
    QString add(const QString &sheet, SheetPlan &plan, quint32 row, qsizetype column, QString text, quint32 &string);
    // Called after the column check, so column + 1 fits 16 bits. m_references counts every use of
    // a text and becomes the total in the SST header, beside the number of distinct texts.
    void count(SheetPlan &plan, qsizetype column)
    {
        ++m_references;
        ++plan.cells;
        plan.columnCount = std::max<quint16>(plan.columnCount, quint16(column + 1));
    }
    QString collectRows(const SheetToWrite &s, SheetPlan &plan);
    QString collectText(const SheetToWrite &s, SheetPlan &plan);
    void writeSst();

    const std::vector<SheetToWrite> &m_sheets;
    const std::function<void(qint64, qint64)> &m_progress;
    const std::function<bool()> &m_cancelled;
    // One plan per entry of m_sheets, at the same index.
    std::vector<SheetPlan> m_plans;
    // Keyed by UTF-8 when every sheet is read once, else by UTF-16, which keeps a text given as a
    // QString exactly (half a surrogate pair has no UTF-8).
    bool m_utf16 = false;
    // The cell records carry the numbers intern() gives, and writeSst() writes the texts by
    // ascending index, so a text's number must be its place in the table.
    StringTable m_strings;
    std::string m_scratch;
    qint64 m_references = 0;
    qint64 m_total = 0;
    qint64 m_done = 0;
    Bytes m_globals;
};

QString Writer::add(const QString &sheet, SheetPlan &plan, quint32 row, qsizetype column, std::string_view utf8,
                    quint32 &string)
{
    // The key encoding holds for the whole workbook: if one sheet comes as QStrings, UTF-8 cells
    // are converted too, so that equal texts of different sheets share one entry.
    if (m_utf16)
        return add(sheet, plan, row, column, QString::fromUtf8(utf8.data(), qsizetype(utf8.size())), string);
    if (column >= kMaxColumns)
        return tooFarRight(sheet, row);
    const std::string_view v = normalised(utf8, m_scratch);
    // A text's UTF-16 is never longer than its UTF-8, so only long ones are counted.
    if (v.size() > size_t(kMaxTextLength)) {
        const qsizetype length = QString::fromUtf8(v.data(), qsizetype(v.size())).size();
        if (length > kMaxTextLength)
            return tooLong(sheet, row, column, length);
    }
    // Reached only when the limits are met, so a refused cell leaves neither a string nor a count
    // behind.
    string = m_strings.intern(v);
    count(plan, column);
    return {};
}

QString Writer::add(const QString &sheet, SheetPlan &plan, quint32 row, qsizetype column, QString text, quint32 &string)
{
    if (column >= kMaxColumns)
        return tooFarRight(sheet, row);
    normalise(text);
    if (text.size() > kMaxTextLength)
        return tooLong(sheet, row, column, text.size());
    string = m_strings.intern(bytesOf(text));
    count(plan, column);
    return {};
}

QString Writer::collectRows(const SheetToWrite &s, SheetPlan &plan)
{
    // The column names are row 0 and take the same path as the data; next() then replaces `row`
    // with each data row.
    QStringList row = s.rows->columns();
    if (row.size() > kMaxColumns)
        return tooManyColumns(s.name, row.size());
    s.rows->rewind();
    quint32 r = 0;
    quint32 string = 0;
    bool more = true;
    while (more) {
        // The header is not ticked, so m_done counts data rows only, the unit in which the total
        // is reckoned.
        if (r > 0 && !tick(++m_done))
            return cancelledError();
        for (qsizetype c = 0; c < row.size(); ++c) {
            const QString &v = std::as_const(row)[c]; // no detach of a list shared with the source
            if (v.isEmpty())
                continue;
            if (QString e = add(s.name, plan, r, c, v, string); !e.isEmpty())
                return e;
        }
        ++r;
        more = s.rows->next(row);
        // `r` is here the index of the row just fetched, and with the header at 0 also the number
        // of data rows so far. A source holding exactly kMaxDataRows rows passes.
        if (more && r > quint32(kMaxDataRows))
            return tooManyRows(s.name);
    }
    plan.rowCount = r;
    return {};
}

QString Writer::collectText(const SheetToWrite &s, SheetPlan &plan)
{
    const QStringList header = s.text->columns();
    if (header.size() > kMaxColumns)
        return tooManyColumns(s.name, header.size());
    // Owns the bytes that the first `row` points into. Growing the vector moves the QByteArrays
    // but not their heap buffers, so views taken earlier stay good.
    std::vector<QByteArray> headerText;
    std::vector<std::string_view> row;
    for (const QString &h : header) {
        headerText.push_back(h.toUtf8());
        row.emplace_back(headerText.back().constData(), size_t(headerText.back().size()));
    }

    // This thread reads the source (its statement belongs here) and hands copies of the rows to a
    // helper that numbers their texts, so that the engine's work and the writer's overlap.
    RowBatches batches;
    QString numberingError;
    // While both threads run, the helper alone touches m_strings, m_scratch, m_references and the
    // plan, and the reader alone m_done and the callbacks. New code in either loop must keep to
    // that split, as no lock guards these members.
    std::thread numbering([&] {
        quint32 r = 0;
        quint32 string = 0;
        while (RowBatch *b = batches.take()) {
            // A batch is flat: `widths` has the cells of each row, `lengths` the bytes of each
            // cell, and `bytes` all texts end to end. `cell` and `at` therefore run on across
            // rows, also past empty cells, while `r` runs on across batches.
            size_t cell = 0, at = 0;
            for (const quint32 width : b->widths) {
                for (size_t c = 0; c < width; ++c, ++cell) {
                    const std::string_view text(b->bytes.data() + at, b->lengths[cell]);
                    at += text.size();
                    if (text.empty())
                        continue;
                    numberingError = add(s.name, plan, r, qsizetype(c), text, string);
                    if (!numberingError.isEmpty()) {
                        // Makes the reader's give() fail, so that it stops fetching rows for a
                        // sheet already refused.
                        batches.stop();
                        return;
                    }
                    plan.records.append(r, qsizetype(c), string);
                }
                ++r;
            }
            batches.recycle(b);
        }
    });

    QString readingError;
    RowBatch *b = batches.fresh();
    quint32 r = 0;
    bool more = true;
    while (more) {
        if (r > 0 && !tick(++m_done)) {
            readingError = cancelledError();
            break;
        }
        b->add(row);
        ++r;
        if (b->widths.size() == RowBatch::kRows) {
            if (!batches.give(b))
                break; // the numbering failed
            b = batches.fresh();
        }
        more = s.text->next(row);
        if (more && r > quint32(kMaxDataRows)) {
            readingError = tooManyRows(s.name);
            break;
        }
    }
    // Hands over the last, part-filled batch, also after a reading error, so that the rows before
    // it are still checked. finish() lets the helper's loop end; only after the join may
    // numberingError and the plan be read here.
    batches.give(b);
    batches.finish();
    numbering.join();
    // The earlier row's error first, as a reading in one go would find it.
    if (!numberingError.isEmpty())
        return numberingError;
    if (!readingError.isEmpty())
        return readingError;
    plan.rowCount = r;
    return {};
}

QString Writer::collect()
{
    qint64 hinted = 0;
    for (const SheetToWrite &s : m_sheets) {
        const qint64 h = s.text ? s.text->sizeHint() : s.rows->sizeHint();
        // One source that doesn't know its size makes the whole sum unknown, and -1 then sticks
        // through the remaining sheets.
        hinted = (h < 0 || hinted < 0) ? -1 : hinted + h;
    }
    // Each data row counts twice, once for collecting and once for writing. An unknown size is
    // reported as a total of 0 during the first pass.
    m_total = hinted < 0 ? 0 : 2 * hinted;
    m_utf16 = std::any_of(m_sheets.begin(), m_sheets.end(), [](const SheetToWrite &s) { return !s.text; });
    if (m_progress && m_total > 0)
        m_progress(0, m_total);

    m_plans.resize(m_sheets.size());
    for (size_t i = 0; i < m_sheets.size(); ++i) {
        const SheetToWrite &s = m_sheets[i];
        if (QString e = s.text ? collectText(s, m_plans[i]) : collectRows(s, m_plans[i]); !e.isEmpty())
            return e;
    }
    // By now the rows have been counted, so the writing pass has a real total even without hints,
    // and starts at its half.
    if (m_total == 0)
        m_total = 2 * m_done;
    return {};
}

void Writer::writeSst()
{
    Bytes &b = m_globals;
    const size_t n = m_strings.size();
    // At most 128 buckets keeps EXTSST in one record; Excel uses at least 8 strings each.
    const size_t bucket = std::max<size_t>(8, (n + 127) / 128);
    // One pair per bucket: the stream position of its first string, and the same position counted
    // from the start of its record. 1,000 strings make 125 buckets of 8; 2,000 make 125 of 16.
    std::vector<std::pair<quint32, quint16>> ext;
    ext.reserve(n / bucket + 1);

    b.begin(SST);
    b.u32(quint32(m_references));
    b.u32(quint32(n));
    QString s;
    for (size_t i = 0; i < n; ++i) {
        const std::string_view text = m_strings.at(i);
        // Back from the key to UTF-16, by the same encoding that add() used for it.
        s = m_utf16 ? QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size() / 2))
                    : QString::fromUtf8(text.data(), qsizetype(text.size()));
        const bool wide = !fitsLatin1(s);
        const QChar *p = s.constData();
        const qsizetype len = s.size();
        // The 3-byte header and the first character (both halves of a pair) stay together.
        size_t first = wide ? (p[0].isHighSurrogate() && len > 1 ? 4 : 2) : 1;
        // The gap falls between two strings here, so this CONTINUE starts straight with a string
        // header and has no option byte of its own.
        if (b.recordLength() + 3 + first > size_t(kMaxRecordData)) {
            b.end();
            b.begin(CONTINUE);
        }
        // Taken after a possible CONTINUE, so that both offsets mean the record the string really
        // starts in. The globals open the stream, so b.size() is already a stream position.
        if (i % bucket == 0)
            ext.emplace_back(quint32(b.size()), quint16(b.size() - b.recordStart));
        b.u16(quint16(len));
        b.u8(wide ? 1 : 0);
        qsizetype pos = 0;
        for (;;) {
            // Measured anew in each record. With 7 bytes left a wide text puts 3 characters there
            // and leaves a byte unused, while a narrow one puts 7.
            const size_t room = size_t(kMaxRecordData) - b.recordLength();
            qsizetype take = std::min<qsizetype>(len - pos, qsizetype(wide ? room / 2 : room));
            // Never end a record between the halves of a surrogate pair.
            if (wide && take > 0 && pos + take < len && p[pos + take - 1].isHighSurrogate())
                --take;
            appendChars(b, p + pos, take, wide);
            pos += take;
            if (pos >= len)
                break;
            // The characters go on in a CONTINUE that starts with a fresh option byte.
            b.end();
            b.begin(CONTINUE);
            b.u8(wide ? 1 : 0);
        }
    }
    b.end();

    b.begin(EXTSST);
    b.u16(quint16(bucket));
    for (const auto &[streamPos, inRecord] : ext) {
        b.u32(streamPos);
        b.u16(inRecord);
        b.u16(0);
    }
    b.end();
}

void Writer::buildGlobals()
{
    Bytes &b = m_globals;
    auto bof = [&b](uint16_t type) {
        b.begin(BOF);
        b.u16(kBiff8);
        b.u16(type);
        b.u16(0x0DBB); // build
        b.u16(0x07CC); // year
        b.u32(0);      // file history
        b.u32(0x0006); // lowest BIFF version able to read it
        b.end();
    };
    bof(kGlobals);

    b.begin(CODEPAGE);
    b.u16(1200); // UTF-16
    b.end();

    b.begin(WINDOW1);
    for (uint16_t v : {uint16_t(0), uint16_t(0), uint16_t(0x4000), uint16_t(0x2000), uint16_t(0x0038), uint16_t(0),
                       uint16_t(0), uint16_t(1), uint16_t(0x0258)})
        b.u16(v);
    b.end();

    // Font index 4 does not exist in BIFF, so five records give indexes 0-3 and 5.
    for (int i = 0; i < 5; ++i) {
        b.begin(FONT);
        b.u16(200);    // 10 pt
        b.u16(0);      // attributes
        b.u16(0x7FFF); // automatic colour
        b.u16(400);    // normal weight
        b.u16(0);      // no super/subscript
        b.u8(0);       // no underline
        b.u8(0);       // family
        b.u8(0);       // charset
        b.u8(0);
        const char name[] = "Arial";
        b.u8(uint8_t(sizeof name - 1));
        b.u8(0);
        b.raw(name, sizeof name - 1);
        b.end();
    }

    // 15 style XFs then the cell XF, the minimum Excel expects.
    for (int i = 0; i < 16; ++i) {
        const bool style = i < 15;
        const uint16_t font = (i == 1 || i == 2) ? 1 : (i == 3 || i == 4) ? 2 : 0;
        b.begin(XF);
        b.u16(font);
        b.u16(0);                       // General
        b.u16(style ? 0xFFF5 : 0x0001); // locked; style XFs have no parent
        b.u8(0x20);                     // bottom aligned
        b.u8(0);
        b.u8(0);
        b.u8(style && i > 0 ? 0xF4 : 0); // attribute groups
        b.u32(0);
        b.u32(0);
        b.u16(0x20C0); // pattern colours: automatic
        b.end();
    }

    b.begin(STYLE);
    b.u16(0x8000); // built-in style on XF 0
    b.u8(0);       // "Normal"
    b.u8(0xFF);
    b.end();

    // Places of the offset fields. The string table still has to come between these records and
    // the first sheet, so the offsets are unknown until it is written.
    std::vector<size_t> offsetAt;
    for (const SheetToWrite &s : m_sheets) {
        const bool wide = !fitsLatin1(s.name);
        b.begin(BOUNDSHEET);
        offsetAt.push_back(b.size());
        b.u32(0); // patched below
        b.u8(0);  // visible
        b.u8(0);  // worksheet
        b.u8(uint8_t(s.name.size()));
        b.u8(wide ? 1 : 0);
        appendChars(b, s.name.constData(), s.name.size(), wide);
        b.end();
    }

    writeSst();

    b.begin(EOF_);
    b.end();

    // The first sheet starts where the globals end, and each next one size() bytes further: after
    // 2,000 bytes of globals, a sheet of 10 cells puts the second at 2,204. Nothing may be added
    // to the globals after this.
    quint32 offset = quint32(b.size());
    for (size_t i = 0; i < m_plans.size(); ++i) {
        m_plans[i].offset = offset;
        b.patch32(offsetAt[i], offset);
        offset += m_plans[i].size();
    }
}

QString Writer::streamSheets(GsfOutput *out)
{
    constexpr size_t kChunk = 1 << 16;
    unsigned char buf[kChunk];
    size_t used = 0;
    bool ioFailed = false;
    auto write = [&](const unsigned char *p, size_t n) {
        // A failure is only noted, and the loop looks at it at the end of each sheet; the flag
        // keeps an early error from being lost behind later writes.
        if (n && !gsf_output_write(out, n, p))
            ioFailed = true;
    };
    auto flush = [&] {
        write(buf, used);
        used = 0;
    };
    // Reserves a whole record in `buf` and returns its payload. The caller must fill all of it
    // before the next record() or flush(), which may send the buffer out and reuse it.
    auto record = [&](uint16_t type, uint16_t len) -> unsigned char * {
        if (used + 4 + len > kChunk)
            flush();
        unsigned char *p = buf + used;
        wr16(p, type);
        wr16(p + 2, len);
        used += 4 + len;
        return p + 4;
    };

    for (size_t i = 0; i < m_sheets.size(); ++i) {
        const SheetToWrite &s = m_sheets[i];
        SheetPlan &plan = m_plans[i];

        unsigned char *p = record(BOF, 16);
        wr16(p, kBiff8);
        wr16(p + 2, kWorksheet);
        wr16(p + 4, 0x0DBB);
        wr16(p + 6, 0x07CC);
        wr32(p + 8, 0);
        wr32(p + 12, 0x0006);

        p = record(DIMENSIONS, 14);
        wr32(p, 0);
        // The bounds are one past the last row and column; a sheet with no non-empty cell, not
        // even in the header, gets an empty range.
        wr32(p + 4, plan.cells ? plan.rowCount : 0);
        wr16(p + 8, 0);
        wr16(p + 10, plan.cells ? plan.columnCount : 0);
        wr16(p + 12, 0);

        if (s.text) {
            // drain() writes past the buffer straight to the output, so BOF and DIMENSIONS, still
            // waiting in `buf`, must go first or the cells would land ahead of them.
            flush();
            plan.records.drain(write);
            // The kept records stand for the second count of this sheet's rows, added in one step;
            // the header is left out, as in tick().
            m_done += plan.rowCount - 1;
            if (m_progress)
                m_progress(m_done, m_total);
            if (isCancelled())
                return cancelledError();
        } else {
            QStringList row = s.rows->columns();
            s.rows->rewind();
            quint32 r = 0;
            qint64 cells = 0;
            bool more = true;
            while (more) {
                if (r > 0 && !tick(++m_done))
                    return cancelledError();
                // The globals with their offsets and string numbers are already written, so a
                // source that now gives more rows, more cells or an unknown text can't be followed
                // and ends the export.
                if (r >= plan.rowCount)
                    return sourceChanged(s.name);
                const qsizetype n = std::min<qsizetype>(row.size(), kMaxColumns);
                for (qsizetype c = 0; c < n; ++c) {
                    const QString &given = std::as_const(row)[c];
                    if (given.isEmpty())
                        continue;
                    QString v = given;
                    normalise(v);
                    const qint64 string = m_strings.lookup(bytesOf(v));
                    if (string < 0 || ++cells > plan.cells)
                        return sourceChanged(s.name);
                    p = record(LABELSST, 10);
                    wr16(p, uint16_t(r));
                    wr16(p + 2, uint16_t(c));
                    wr16(p + 4, kCellXf);
                    wr32(p + 6, quint32(string));
                }
                ++r;
                more = s.rows->next(row);
            }
            // Catches a source that gave fewer rows or cells than before, which would leave the
            // sheet shorter than its planned size.
            if (r != plan.rowCount || cells != plan.cells)
                return sourceChanged(s.name);
        }

        p = record(WINDOW2, 18);
        // Grid, headers, zeros, default colours, outline symbols; only the first sheet selected.
        wr16(p, i == 0 ? 0x06B6 : 0x00B6);
        wr16(p + 2, 0);
        wr16(p + 4, 0);
        wr32(p + 6, 0x40);
        wr16(p + 10, 0);
        wr16(p + 12, 0);
        wr32(p + 14, 0);

        record(EOF_, 0);
        if (ioFailed)
            break;
    }
    flush();
    if (ioFailed) {
        const GError *e = gsf_output_error(out);
        return QStringLiteral("写入文件失败：%1")
            .arg(e ? QString::fromUtf8(e->message) : QStringLiteral("磁盘写入错误"));
    }
    return {};
}

} // namespace

// The one text for a cancelled export, whether it stops while collecting, while streaming or just
// before the file is placed.
QString cancelledError()
{
    return QStringLiteral("已取消");
}

WriteResult writeWorkbook(const QString &path, const std::vector<SheetToWrite> &sheets,
                          const std::function<void(qint64, qint64)> &progress, const std::function<bool()> &cancelled,
                          const std::function<QString(const QString &temp)> &place)
{
    gsf::init();

    WriteResult result;
    if (sheets.empty()) {
        result.error = QStringLiteral("工作簿至少需要一个工作表");
        return result;
    }
    // Compares each name with those before it, without regard to case: "Data" and "data" clash.
    // The first problem found is the one reported.
    for (size_t i = 0; i < sheets.size(); ++i) {
        QString e = checkSheetName(sheets[i].name);
        for (size_t j = 0; j < i && e.isEmpty(); ++j)
            if (sheets[j].name.compare(sheets[i].name, Qt::CaseInsensitive) == 0)
                e = QStringLiteral("工作表名称“%1”重复").arg(sheets[i].name);
        if (e.isEmpty() && !sheets[i].rows && !sheets[i].text)
            e = QStringLiteral("工作表“%1”没有数据来源").arg(sheets[i].name);
        if (!e.isEmpty()) {
            result.error = e;
            return result;
        }
    }

    Writer writer(sheets, progress, cancelled);
    // Runs before a file is created, so a refused text, too many rows or a cancel in this pass
    // leaves nothing on disk to remove.
    if (QString e = writer.collect(); !e.isEmpty()) {
        result.error = e;
        return result;
    }
    writer.buildGlobals();

    const QFileInfo target(path);
    // For /data/out.xls and process 4242 this is /data/.out.xls.4242.part. The process id keeps
    // two programs exporting to the same target from sharing a temporary file.
    const QString temp = target.absolutePath() + QStringLiteral("/.") + target.fileName()
                         + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
    const QByteArray tempName = QFile::encodeName(temp);

    GError *err = nullptr;
    GsfOutput *sink = gsf_output_stdio_new(tempName.constData(), &err);
    if (!sink) {
        result.error = QStringLiteral("无法创建文件“%1”：%2").arg(path, gsf::takeMessage(err));
        return result;
    }
    GsfOutfile *ole = gsf_outfile_msole_new(sink);
    GsfOutput *stream = gsf_outfile_new_child(ole, "Workbook", FALSE);

    QString e;
    if (!stream
        || !gsf_output_write(stream, writer.globals().size(),
                             reinterpret_cast<const guint8 *>(writer.globals().data())))
        e = QStringLiteral("写入文件失败");
    if (e.isEmpty())
        e = writer.streamSheets(stream);

    // Closed from the inside out: the stream, then the compound file that holds it, then the sink
    // below.
    bool closed = stream && gsf_output_close(stream);
    // An error on the sink makes libgsf drop its own temporary file when the
    // compound file closes it.
    if (!e.isEmpty() || !closed)
        gsf_output_set_error(sink, 0, "aborted");
    // The close call stands left of the && so that it runs even when an earlier close failed.
    closed = gsf_output_close(GSF_OUTPUT(ole)) && closed;
    if (!gsf_output_is_closed(sink))
        closed = gsf_output_close(sink) && closed;
    if (e.isEmpty() && !closed) {
        const GError *sinkErr = gsf_output_error(sink);
        e = QStringLiteral("写入文件失败：%1")
                .arg(sinkErr ? QString::fromUtf8(sinkErr->message) : QStringLiteral("无法完成写入"));
    }
    // Released only now, because the sink's error message above belongs to the sink. The stream
    // may be null and needs the test.
    if (stream)
        g_object_unref(stream);
    g_object_unref(ole);
    g_object_unref(sink);

    // Last chance to cancel: the work up to here went to the temporary file, and the next step
    // puts it in place.
    if (e.isEmpty() && cancelled && cancelled())
        e = cancelledError();
    if (e.isEmpty())
        e = writing::placeFinished(temp, path, place, result.bytes);
    // Failures since the sink was created, a refused placing among them, meet here, so the
    // temporary file is removed in one spot.
    if (!e.isEmpty()) {
        QFile::remove(temp);
        result.error = e;
        return result;
    }
    // Ticks come only at multiples of 4096 rows, so this closes the count at the full total.
    if (progress)
        progress(writer.total(), writer.total());
    result.ok = true;
    return result;
}

} // namespace xls
