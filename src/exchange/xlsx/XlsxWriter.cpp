/*
 * Writes a list of tables as an .xlsx workbook in which each non-empty cell is a reference into
 * one shared table of texts. writeWorkbook checks the names and sources, lets a Writer fill a
 * temporary file beside the target through a ZipWriter, and has it put in place only after it was
 * closed without error. The Writer emits the small fixed parts first, then the sheets, then the
 * shared strings, whose numbers were given out while the sheets were written. Errors travel as
 * QString, an empty one meaning success.
 */
#include "XlsxWriter.h"

#include "WriterParts.h"
#include "Zip.h"
#include "platform/Os.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace xlsx {

namespace {

using xls::writing::checkSheetName;
using xls::writing::RowBatch;
using xls::writing::RowBatches;
using xls::writing::StringTable;

// Counted in data rows over all sheets. The same step paces the check for cancelling, so a cancel
// is noticed at most this many rows later.
constexpr qint64 kProgressEvery = 4096;
// Bytes of XML gathered before they go to the compressor, so that it isn't called for every cell.
constexpr size_t kFlushAt = 256 * 1024;

const char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char kMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// For text between double quotes. Going byte by byte is fine for UTF-8, since all bytes of a
// multi-byte character are 0x80 or above and match none of the cases.
void appendEscapedAttribute(std::string &out, const QByteArray &utf8)
{
    for (const char c : utf8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out.push_back(c);
        }
    }
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The code must not exceed 0xFFFF: four hex digits make seven characters, which with the
// terminating zero fill the buffer exactly. A carriage return gives _x000D_.
void appendHexEscape(std::string &out, unsigned code)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "_x%04X_", code);
    out += buf;
}

// Cell text as XML character data. Characters XML cannot hold (controls other than tab and line feed,
// U+FFFE, U+FFFF) are written as _xHHHH_, the convention of Excel's own files, and an underscore that
// would read as such an escape is itself escaped.
void appendEscapedText(std::string &out, std::string_view v)
{
    // Takes v as valid UTF-8; sharedStrings repairs a text before passing it. A text that
    // literally reads _x000A_ comes out as _x005F_x000A_: only its first underscore is replaced,
    // which is enough to stop it from being read as a line feed.
    for (size_t i = 0; i < v.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(v[i]);
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c < 0x20 && c != '\t' && c != '\n')
            appendHexEscape(out, c);
        else if (c == '_' && i + 6 < v.size() && v[i + 1] == 'x' && isHex(v[i + 2]) && isHex(v[i + 3])
                 && isHex(v[i + 4]) && isHex(v[i + 5]) && v[i + 6] == '_')
            appendHexEscape(out, '_');
        else if (c == 0xEF && i + 2 < v.size() && static_cast<unsigned char>(v[i + 1]) == 0xBF
                 && (static_cast<unsigned char>(v[i + 2]) & 0xFE) == 0xBE) {
            // U+FFFE is EF BF BE and U+FFFF is EF BF BF, so the lowest bit of the third byte tells
            // them apart. The other two bytes are skipped because the escape stands for all three.
            appendHexEscape(out, 0xFFFE | (static_cast<unsigned char>(v[i + 2]) & 1));
            i += 2;
        } else
            out.push_back(char(c));
    }
}

// Strict check that accepts exactly what UTF-8 allows, so that a valid text can be written as it
// is without a round trip through QString. The empty text is valid.
bool validUtf8(std::string_view v)
{
    const auto *p = reinterpret_cast<const unsigned char *>(v.data());
    const size_t n = v.size();
    for (size_t i = 0; i < n;) {
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        unsigned cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            // A continuation byte (80 to BF) where a character should start, or a byte from F8 up.
            return false;
        }
        if (i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Refuses overlong forms, values above U+10FFFF and surrogates. C0 80, for example,
        // decodes to 0 in two bytes, and ED A0 80 to U+D800.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))
            || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Excel stores line breaks inside a cell as LF alone, so CRLF becomes LF (in `scratch` then).
std::string_view normalised(std::string_view v, std::string &scratch)
{
    // Without a CR the view is returned unchanged and nothing is copied. Otherwise the result
    // points into scratch and holds only until scratch is next changed.
    if (v.find('\r') == std::string_view::npos)
        return v;
    scratch.clear();
    // Drops a CR only when an LF follows. A lone CR stays and is later written as _x000D_, since
    // an XML parser would turn a bare one into LF.
    for (size_t i = 0; i < v.size(); ++i)
        if (!(v[i] == '\r' && i + 1 < v.size() && v[i + 1] == '\n'))
            scratch.push_back(v[i]);
    return scratch;
}

// "A".."XFD".
std::string columnLetters(int column)
{
    std::string s;
    // Base 26 without a zero digit, hence the c - 1 in both places. Column 26 starts with c = 27:
    // 26 % 26 gives A, then c = 1 gives A again, so AA. Column 25 ends after one step with Z.
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        s.insert(s.begin(), char('A' + (c - 1) % 26));
    return s;
}

// Holds the state of one workbook while its parts are written one after another. While a sheet is
// being written, its helper thread alone uses the zip, the XML buffer, the string table, the
// letters and the reference count; the calling thread keeps to the sources and m_done. The
// constructor stores references, so all its arguments must outlive the object.
class Writer {
public:
    Writer(ZipWriter &zip, const std::vector<xls::SheetToWrite> &sheets,
           const std::function<void(qint64, qint64)> &progress, const std::function<bool()> &cancelled)
        : m_zip(zip), m_sheets(sheets), m_progress(progress), m_cancelled(cancelled)
    {}
    QString write();
    // Stays 0 until write() has added up the hints, and also when a sheet can't tell its size.
    qint64 total() const { return m_total; }

private:
    QString sheet(size_t index);
    QString sharedStrings();
    // The writing side of a sheet: numbers the texts of a batch's rows and writes them.
    QString rows(const QString &name, RowBatch &b, quint32 &row);
    // Hands the buffer on once it has reached kFlushAt, or at any size when always is set, as the
    // end of a part needs. False means the zip failed and m_zip.error() has the reason; the buffer
    // is emptied either way.
    bool flush(bool always = false)
    {
        if (m_xml.size() < kFlushAt && !always)
            return true;
        const bool ok = m_zip.write(m_xml);
        m_xml.clear();
        return ok;
    }
    bool isCancelled() const { return m_cancelled && m_cancelled(); }
    // Fills the cache up to the column asked for, so each name is built once per workbook. The
    // reference holds only until a later call extends the vector.
    const std::string &letters(size_t column)
    {
        while (m_letters.size() <= column)
            m_letters.push_back(columnLetters(int(m_letters.size())));
        return m_letters[column];
    }

    ZipWriter &m_zip;
    const std::vector<xls::SheetToWrite> &m_sheets;
    const std::function<void(qint64, qint64)> &m_progress;
    const std::function<bool()> &m_cancelled;
    // Shared by all sheets: a text that occurs in several sheets gets one number and is stored
    // once in the file.
    StringTable m_strings;
    std::vector<std::string> m_letters;
    std::string m_xml, m_scratch;
    // m_total and the reported progress count each row twice, m_done counts it once. m_references
    // counts the written cells, repeats included.
    qint64 m_total = 0, m_done = 0, m_references = 0;
};

QString tooManyRows(const QString &sheet)
{
    return QStringLiteral("工作表“%1”有超过 %2 行数据，超过 Excel 的上限（含标题行 1048576 行）")
        .arg(sheet)
        .arg(kMaxDataRows);
}

// Turns one batch into row elements. row is the zero-based number of the next row and is carried
// on from batch to batch by the caller. Returns an error text, or an empty string when the whole
// batch was written.
QString Writer::rows(const QString &name, RowBatch &b, quint32 &row)
{
    // The batch is flat: bytes holds all texts end to end, lengths has one entry for each cell and
    // widths one for each row. cell and at run through the whole batch and aren't reset at a new
    // row.
    size_t cell = 0, at = 0;
    char number[16];
    for (const quint32 width : b.widths) {
        if (width > quint32(kMaxColumns))
            return QStringLiteral("工作表“%1”第 %2 行超过 Excel 的 %3 列上限").arg(name).arg(row + 1).arg(kMaxColumns);
        const auto rowEnd = std::to_chars(number, number + sizeof number, row + 1).ptr;
        const std::string_view rowText(number, size_t(rowEnd - number));
        bool opened = false;
        for (size_t c = 0; c < width; ++c, ++cell) {
            const std::string_view raw(b.bytes.data() + at, b.lengths[cell]);
            at += raw.size();
            // An empty cell is left out of the XML; the next one still lands in the right place
            // because each cell carries its own reference. It also means that no empty text enters
            // the string table, which sharedStrings relies on.
            if (raw.empty())
                continue;
            const std::string_view v = normalised(raw, m_scratch);
            // A text's UTF-16 is never longer than its UTF-8, so only long ones are counted.
            if (v.size() > size_t(kMaxTextLength)) {
                const qsizetype length = QString::fromUtf8(v.data(), qsizetype(v.size())).size();
                if (length > kMaxTextLength)
                    return QStringLiteral("工作表“%1”第 %2 行第 %3 列的文本有 %4 个字符，超过 Excel 的 %5 个字符上限")
                        .arg(name)
                        .arg(row + 1)
                        .arg(c + 1)
                        .arg(length)
                        .arg(kMaxTextLength);
            }
            const quint32 s = m_strings.intern(v);
            ++m_references;
            // The row element is opened at the first non-empty cell, so a row of empty cells
            // writes nothing at all.
            if (!opened) {
                m_xml += "<row r=\"";
                m_xml += rowText;
                m_xml += "\">";
                opened = true;
            }
            m_xml += "<c r=\"";
            m_xml += letters(c);
            m_xml += rowText;
            m_xml += "\" t=\"s\"><v>";
            char index[16];
            m_xml.append(index, size_t(std::to_chars(index, index + sizeof index, s).ptr - index));
            m_xml += "</v></c>";
        }
        if (opened)
            m_xml += "</row>";
        // Counted for empty rows too, so the rows after them keep their numbers.
        ++row;
        if (!flush())
            return m_zip.error();
    }
    return {};
}

// Writes one worksheet part with two threads: this one fills batches from the source, the helper
// runs rows() on them. Both error texts are looked at only after the join.
QString Writer::sheet(size_t index)
{
    const xls::SheetToWrite &s = m_sheets[index];
    if (!m_zip.begin("xl/worksheets/sheet" + std::to_string(index + 1) + ".xml"))
        return m_zip.error();
    m_xml = kXmlHead;
    m_xml += "<worksheet xmlns=\"";
    m_xml += kMain;
    m_xml += "\" xmlns:r=\"";
    m_xml += kRel;
    m_xml += index == 0 ? "\"><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
                        : "\"><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>";
    m_xml += "<sheetData>";

    // This thread reads the source (a statement belongs to the thread of its connection); a helper
    // numbers the texts, writes the XML and compresses it, so that the two overlap.
    RowBatches batches;
    // Set by the helper and read here only after join(), so it needs no lock.
    QString writingError;
    std::thread writing([&] {
        quint32 row = 0;
        while (RowBatch *b = batches.take()) {
            writingError = rows(s.name, *b, row);
            batches.recycle(b);
            if (!writingError.isEmpty()) {
                // Makes give() fail on the reading side, which ends the loop there instead of
                // reading the rest of the source.
                batches.stop();
                return;
            }
        }
    });

    QString readingError;
    std::vector<std::string_view> cells;
    std::vector<QByteArray> owned;
    // The views in cells point into owned and hold until the next call, which clears both.
    const auto fromList = [&](const QStringList &list) {
        owned.clear();
        cells.clear();
        for (const QString &v : list)
            owned.push_back(v.toUtf8());
        for (const QByteArray &v : owned)
            cells.emplace_back(v.constData(), size_t(v.size()));
    };
    // The column names go through the loop as row 1, like any other row. If a sheet has both kinds
    // of source, text is the one used.
    fromList(s.text ? s.text->columns() : s.rows->columns());
    QStringList listRow;
    if (s.rows)
        s.rows->rewind();
    RowBatch *b = batches.fresh();
    qint64 r = 0;
    bool more = true;
    while (more) {
        // The first round adds the header, which isn't counted as progress.
        if (r > 0) {
            ++m_done;
            if (m_done % kProgressEvery == 0) {
                if (m_progress)
                    m_progress(2 * m_done, m_total);
                if (isCancelled()) {
                    readingError = xls::cancelledError();
                    break;
                }
            }
        }
        // Must come before next(), which refills cells for the following row.
        b->add(cells);
        ++r;
        if (b->widths.size() == RowBatch::kRows) {
            if (!batches.give(b)) {
                // The batch was refused, so it must not be given again after the loop.
                b = nullptr;
                break;
            }
            b = batches.fresh();
        }
        if (s.text) {
            more = s.text->next(cells);
        } else {
            more = s.rows->next(listRow);
            if (more)
                fromList(listRow);
        }
        // r includes the header, so a header and exactly kMaxDataRows rows pass. The error comes
        // only when the source yields one row more.
        if (more && r > qint64(kMaxDataRows)) {
            readingError = tooManyRows(s.name);
            break;
        }
    }
    // The last batch is usually only partly filled. The result of give() can be ignored here,
    // since a failed helper has left its reason in writingError.
    if (b)
        batches.give(b);
    // Must precede the join: the helper leaves its loop only when take() returns null or on an
    // error.
    batches.finish();
    writing.join();
    // Comes first because it is what cut the reading short when the helper failed.
    if (!writingError.isEmpty())
        return writingError;
    if (!readingError.isEmpty())
        return readingError;
    // The helper has ended, so the buffer, with whatever it left there unflushed, belongs to this
    // thread again.
    m_xml += "</sheetData></worksheet>";
    if (!flush(true) || !m_zip.end())
        return m_zip.error();
    return {};
}

// Must run after all sheets, when the table and m_references are final. Entries are written in
// index order, as a cell refers to its text by position alone.
QString Writer::sharedStrings()
{
    if (!m_zip.begin("xl/sharedStrings.xml"))
        return m_zip.error();
    m_xml = kXmlHead;
    m_xml += "<sst xmlns=\"";
    m_xml += kMain;
    // Three cells holding a, b and a give count 3 and uniqueCount 2.
    m_xml +=
        "\" count=\"" + std::to_string(m_references) + "\" uniqueCount=\"" + std::to_string(m_strings.size()) + "\">";
    // Outlives the if block below because v may point into it until the entry is written.
    QByteArray fixed;
    for (size_t i = 0; i < m_strings.size(); ++i) {
        std::string_view v = m_strings.at(i);
        if (!validUtf8(v)) {
            // As the .xls writer reads it: what is no UTF-8 becomes U+FFFD.
            fixed = QString::fromUtf8(v.data(), qsizetype(v.size())).toUtf8();
            v = std::string_view(fixed.constData(), size_t(fixed.size()));
        }
        const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
        // Without the attribute a reader may drop blanks at the ends of a text. front() and back()
        // need a non-empty text, which rows() ensures.
        m_xml += (space(v.front()) || space(v.back())) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
        appendEscapedText(m_xml, v);
        m_xml += "</t></si>";
        if (!flush())
            return m_zip.error();
    }
    m_xml += "</sst>";
    if (!flush(true) || !m_zip.end())
        return m_zip.error();
    return {};
}

// Runs the whole sequence once; the first error ends it and leaves the archive unfinished, for the
// caller to delete.
QString Writer::write()
{
    qint64 hinted = 0;
    for (const xls::SheetToWrite &s : m_sheets) {
        const qint64 h = s.text ? s.text->sizeHint() : s.rows->sizeHint();
        // One unknown size makes the sum unknown for good: hints of 5, -1 and 7 give 5, -1, -1,
        // and the total becomes 0.
        hinted = (h < 0 || hinted < 0) ? -1 : hinted + h;
    }
    m_total = hinted < 0 ? 0 : 2 * hinted;
    if (m_progress)
        m_progress(0, m_total);

    const size_t n = m_sheets.size();
    std::string types = kXmlHead;
    types += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/xl/workbook.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    for (size_t i = 0; i < n; ++i)
        types += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i + 1)
                 + ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    types += "<Override PartName=\"/xl/styles.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
             "<Override PartName=\"/xl/sharedStrings.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
             "</Types>";
    std::string rootRels = kXmlHead;
    rootRels += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                "Target=\"xl/workbook.xml\"/></Relationships>";
    std::string book = kXmlHead;
    book += std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel
            + "\"><bookViews><workbookView/></bookViews><sheets>";
    std::string bookRels = kXmlHead;
    bookRels += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // The number i + 1 ties four things together: the sheetId, the relationship id, the part name
    // that sheet() opens and the entry in the content types. They must change together.
    for (size_t i = 0; i < n; ++i) {
        const std::string id = std::to_string(i + 1);
        book += "<sheet name=\"";
        appendEscapedAttribute(book, m_sheets[i].name.toUtf8());
        book += "\" sheetId=\"" + id + "\" r:id=\"rId" + id + "\"/>";
        bookRels += "<Relationship Id=\"rId" + id + "\" Type=\"" + kRel + "/worksheet\" Target=\"worksheets/sheet" + id
                    + ".xml\"/>";
    }
    book += "</sheets></workbook>";
    // The ids after those of the sheets: with three sheets the styles are rId4 and the shared
    // strings rId5.
    bookRels += "<Relationship Id=\"rId" + std::to_string(n + 1) + "\" Type=\"" + kRel
                + "/styles\" Target=\"styles.xml\"/><Relationship Id=\"rId" + std::to_string(n + 2) + "\" Type=\""
                + kRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
    std::string styles = kXmlHead;
    // The cells name no style, so they all take the single cellXfs entry, number 0. The two fills
    // are there because Excel reserves the first two places for none and gray125.
    styles += std::string("<styleSheet xmlns=\"") + kMain
              + "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"宋体\"/><family val=\"2\"/><charset "
                "val=\"134\"/></font></fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
                "<fill><patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/>"
                "<right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" "
                "fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs count=\"1\"><xf numFmtId=\"0\" "
                "fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs><cellStyles count=\"1\"><cellStyle "
                "name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";

    if (!m_zip.add("[Content_Types].xml", types) || !m_zip.add("_rels/.rels", rootRels)
        || !m_zip.add("xl/workbook.xml", book) || !m_zip.add("xl/_rels/workbook.xml.rels", bookRels)
        || !m_zip.add("xl/styles.xml", styles))
        return m_zip.error();
    // The shared strings go last: parts are found through the relationships, not by their order, so
    // every sheet is written as its rows come and only the distinct texts wait.
    for (size_t i = 0; i < n; ++i)
        if (QString e = sheet(i); !e.isEmpty())
            return e;
    if (QString e = sharedStrings(); !e.isEmpty())
        return e;
    // Also catches a cancel in workbooks too small to reach a check inside sheet().
    if (isCancelled())
        return xls::cancelledError();
    return m_zip.finish() ? QString() : m_zip.error();
}

} // namespace

bool isXlsxName(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0;
}

// Everything that can be checked beforehand is refused before a file is created. After that, each
// failure or cancel removes the temporary file and returns its text in result.error, with ok left
// unset.
xls::WriteResult writeWorkbook(const QString &path, const std::vector<xls::SheetToWrite> &sheets,
                               const std::function<void(qint64, qint64)> &progress,
                               const std::function<bool()> &cancelled,
                               const std::function<QString(const QString &temp)> &place)
{
    xls::WriteResult result;
    if (sheets.empty()) {
        result.error = QStringLiteral("工作簿至少需要一个工作表");
        return result;
    }
    for (size_t i = 0; i < sheets.size(); ++i) {
        QString e = checkSheetName(sheets[i].name);
        // Excel compares sheet names without regard to case, so Data and DATA clash. Each name is
        // compared with those before it, and only if it passed checkSheetName.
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

    const QFileInfo target(path);
    // In the target's own folder, so both are on the same file system. For out.xlsx and process 42
    // the name is .out.xlsx.42.part, which keeps processes writing the same target apart.
    const QString temp = target.absolutePath() + QStringLiteral("/.") + target.fileName()
                         + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
    std::FILE *file = std::fopen(QFile::encodeName(temp).constData(), "wb");
    if (!file) {
        result.error = QStringLiteral("无法创建文件“%1”：%2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    // Has to come before the first write to the stream.
    std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
    qint64 total = 0;
    QString e;
    {
        // The block ends the zip and the writer before the file they work on is closed.
        ZipWriter zip(file);
        Writer writer(zip, sheets, progress, cancelled);
        e = writer.write();
        total = writer.total();
    }
    // Closing writes out what is still buffered, so a full disk may show only here. An earlier
    // error is kept, as it is the cause.
    if (std::fclose(file) != 0 && e.isEmpty())
        e = QStringLiteral("写入文件失败：%1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    // The last chance to cancel before the target is touched.
    if (e.isEmpty() && cancelled && cancelled())
        e = xls::cancelledError();
    if (e.isEmpty())
        e = xls::writing::placeFinished(temp, path, place, result.bytes);
    if (!e.isEmpty()) {
        QFile::remove(temp);
        result.error = e;
        return result;
    }
    // Reports the end whatever the hints said, since the real row count may differ from them. With
    // an unknown size this is (0, 0).
    if (progress)
        progress(total, total);
    result.ok = true;
    return result;
}

} // namespace xlsx
