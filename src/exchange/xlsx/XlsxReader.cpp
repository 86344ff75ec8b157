/*
 * Reads an .xlsx workbook from memory into the row form the .xls reader produces, and hands input
 * without a zip signature to that reader. The calling thread first reads the relationships, the
 * workbook part, the shared strings and the cell formats; after that these no longer change, so
 * the sheet threads share them without a lock. Each sheet then runs from its inflated part through
 * a scanner into cell texts, and from there into a collector that packs them by row. Faults in the
 * content are thrown as a Failure and end up as the error text of the result.
 */
#include "XlsxReader.h"

#include "CellText.h"
#include "platform/Os.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace xlsx {

namespace {

// Column 255 is the last one kept. SheetCells::add drops a cell further right without an error,
// whereas a column past kMaxReadColumns makes readSheet fail.
constexpr int kKeptColumns = 256; // xls::Rows numbers columns in a byte, as the .xls reader keeps them

QString corrupt(const QString &what)
{
    return QStringLiteral("工作簿文件已损坏（%1）").arg(what);
}

QString notXlsx()
{
    return QStringLiteral("不是有效的 Excel 2007 及以后格式的工作簿（.xlsx）文件");
}

// Carries a message for the user from any depth of the parsing up to readArchive. On a sheet
// thread it has to be caught inside the thread's own function, since an exception that leaves a
// std::thread ends the program.
struct Failure {
    QString message;
};

// Does not return, so a check followed by fail() needs no else branch, and a switch case that ends
// in it cannot fall through into the next.
[[noreturn]] void fail(const QString &message)
{
    throw Failure{message};
}

// What all the parts read so far have inflated and kept, for the bounds and the progress; shared by
// the threads that read the sheets.
struct Budget {
    explicit Budget(const std::function<void(qint64, qint64)> &p) : progress(p) {}
    // May be empty, which is tested before it is called. It is held by reference, so the caller's
    // function has to outlive the Budget.
    const std::function<void(qint64, qint64)> &progress;
    qint64 declared = 0; // the parts' sizes as the archive states them: for the progress only
    // Totals over all parts and sheets, so that a bound holds for the workbook and not for each
    // thread. `reported` is the total at the last progress call.
    std::atomic<qint64> inflated{0}, reported{0}, cells{0};
    // Held while progress is called, so that calls from several sheet threads do not overlap; the
    // function may still run on any of those threads.
    std::mutex reporting;
};

// One opening of the archive (each thread has its own).
class Archive {
public:
    // Takes over the handle, which the destructor closes without writing anything back. A Part
    // refers to its Archive and has to be destroyed before it.
    Archive(zip_t *zip, Budget &budget) : m_zip(zip), m_budget(budget) {}
    ~Archive() { zip_discard(m_zip); }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    zip_t *zip() const { return m_zip; }
    Budget &budget() { return m_budget; }
    // Counts `n` more inflated bytes of a part whose compressed size is `compressed`.
    void inflated(qint64 n, qint64 partSoFar, qint64 compressed, const QString &part)
    {
        // The addition yields the new total with this call's bytes in it, so whichever thread
        // crosses the bound sees that it did.
        const qint64 all = m_budget.inflated += n;
        if (all > kMaxInflated)
            fail(QStringLiteral("工作簿解压后超过 %1 MB 的上限，可能是恶意构造的压缩文件（“压缩炸弹”），已拒绝读入")
                     .arg(kMaxInflated >> 20));
        // Parts up to kRatioFloor are not judged, as short and repetitive XML can compress
        // strongly. A compressed size of 0, which also stands for unknown, is reckoned as 1 to
        // keep the product above zero.
        if (partSoFar > kRatioFloor && partSoFar > kMaxRatio * std::max<qint64>(compressed, 1))
            fail(QStringLiteral("工作簿部件“%1”的压缩比超过 %2 倍，可能是恶意构造的压缩文件（“压缩炸弹”），已拒绝读入")
                     .arg(part)
                     .arg(kMaxRatio));
        // Tested once without the lock to keep most calls cheap, and again under it because
        // another thread may have reported in between. If `all` is already behind `reported`, the
        // difference is negative and nothing is sent, so the figure does not run backwards.
        if (m_budget.progress && all - m_budget.reported >= (1 << 20)) {
            const std::lock_guard lock(m_budget.reporting);
            if (all - m_budget.reported >= (1 << 20)) {
                m_budget.reported = all;
                // The stated sizes can be lower than what really comes out, so the done figure is
                // capped at the total.
                m_budget.progress(std::min(all, m_budget.declared), m_budget.declared);
            }
        }
    }

private:
    zip_t *m_zip;
    Budget &m_budget;
};

// One part of the archive as XML, inflated as it is read.
class Part {
public:
    // A part that is not in the archive leaves m_file null, and the caller decides through
    // exists() whether that is an error; a part that is there but cannot be opened throws. next()
    // and readRaw() need exists() to be true.
    Part(Archive &archive, const QString &name) : m_archive(archive), m_name(name)
    {
        const QByteArray n = name.toUtf8();
        const zip_int64_t index = zip_name_locate(archive.zip(), n.constData(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
        if (index < 0)
            return;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.zip(), zip_uint64_t(index), 0, &st) != 0)
            fail(corrupt(QStringLiteral("部件“%1”无法读取").arg(name)));
        if (st.valid & ZIP_STAT_ENCRYPTION_METHOD && st.encryption_method != ZIP_EM_NONE)
            fail(QStringLiteral("工作簿已加密，请先在 Excel 中取消密码后再导入"));
        m_compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0;
        m_file = zip_fopen_index(archive.zip(), zip_uint64_t(index), 0);
        if (!m_file) {
            const int code = zip_error_code_zip(zip_get_error(archive.zip()));
            if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP)
                fail(QStringLiteral("工作簿已加密，请先在 Excel 中取消密码后再导入"));
            if (code == ZIP_ER_COMPNOTSUPP)
                fail(corrupt(QStringLiteral("部件“%1”的压缩方式不受支持").arg(name)));
            fail(corrupt(QStringLiteral("部件“%1”无法读取").arg(name)));
        }
        m_buffer.resize(256 * 1024);
    }
    ~Part()
    {
        if (m_file)
            zip_fclose(m_file);
    }
    Part(const Part &) = delete;
    Part &operator=(const Part &) = delete;

    bool exists() const { return m_file != nullptr; }
    const QString &name() const { return m_name; }

    // The next token, inflating more as the parser needs it; EndDocument at the end.
    QXmlStreamReader::TokenType next()
    {
        // The parser answers Invalid with PrematureEndOfDocumentError when it has merely run out
        // of bytes. Then feed() adds up to 256 KiB and the loop asks again. Once feed() has met
        // the end of the part, the same answer means that the XML is cut short, and it fails.
        for (;;) {
            const QXmlStreamReader::TokenType t = m_xml.readNext();
            if (t == QXmlStreamReader::DTD)
                fail(QStringLiteral("工作簿部件“%1”含有文档类型定义（DTD），Excel 不会写出这样的文件，已拒绝读入")
                         .arg(m_name));
            if (t == QXmlStreamReader::EntityReference)
                fail(QStringLiteral("工作簿部件“%1”含有未定义的实体引用，已拒绝读入").arg(m_name));
            if (t != QXmlStreamReader::Invalid)
                return t;
            if (m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || m_ended)
                fail(corrupt(QStringLiteral("部件“%1”不是有效的 XML：%2").arg(m_name, m_xml.errorString())));
            feed();
        }
    }
    QXmlStreamReader &xml() { return m_xml; }

    // The text of the current element and its descendants' (the element must have just started).
    QString elementText()
    {
        QString s;
        // Starts at 1 for the element whose start tag was just read, so the loop ends with its end
        // tag consumed. A caller that keeps a depth of its own has to allow for that, as
        // stringItem() does.
        for (int depth = 1; depth > 0;) {
            switch (next()) {
            case QXmlStreamReader::StartElement:
                ++depth;
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            case QXmlStreamReader::Characters:
                s += m_xml.text();
                break;
            case QXmlStreamReader::EndDocument:
                fail(corrupt(QStringLiteral("部件“%1”不完整").arg(m_name)));
            default:
                break;
            }
        }
        return s;
    }
    void skipElement()
    {
        for (int depth = 1; depth > 0;) {
            const auto t = next();
            if (t == QXmlStreamReader::StartElement)
                ++depth;
            else if (t == QXmlStreamReader::EndElement)
                --depth;
            else if (t == QXmlStreamReader::EndDocument)
                fail(corrupt(QStringLiteral("部件“%1”不完整").arg(m_name)));
        }
    }

private:
    void feed()
    {
        const qint64 n = readRaw(m_buffer.data(), m_buffer.size());
        if (n == 0) {
            m_ended = true;
            m_xml.addData(QByteArray()); // lets the parser see the end
            return;
        }
        m_xml.addData(QByteArray(m_buffer.data(), qsizetype(n)));
    }

public:
    // The next inflated bytes, counted against the bounds; 0 at the end.
    qint64 readRaw(char *into, size_t size)
    {
        // The XML parser gets its bytes here by way of feed(), SheetScanner directly. Both draw on
        // the same stream, so a part can be read by one of them only.
        const zip_int64_t n = zip_fread(m_file, into, zip_uint64_t(size));
        if (n < 0) {
            // The checksum can be compared only when the last bytes have been read, so this fault
            // shows up after the content before it has already been processed.
            const int code = zip_error_code_zip(zip_file_get_error(m_file));
            fail(code == ZIP_ER_CRC ? corrupt(QStringLiteral("部件“%1”校验和不符").arg(m_name))
                                    : corrupt(QStringLiteral("部件“%1”无法解压").arg(m_name)));
        }
        m_inflated += n;
        // Counted after the read, so each thread can pass a bound by one buffer at most before it
        // takes effect.
        m_archive.inflated(n, m_inflated, m_compressed, m_name);
        return n;
    }

private:
    Archive &m_archive;
    QString m_name;
    zip_file_t *m_file = nullptr;
    qint64 m_compressed = 0, m_inflated = 0;
    bool m_ended = false;
    std::vector<char> m_buffer;
    QXmlStreamReader m_xml;
};

// A part name from a relationship's target, relative to the part that holds the relationship, or
// absolute from the package root; ".." may not climb out of the package.  Only ever looked up inside
// the archive.
QString resolve(const QString &from, const QString &target)
{
    // The path is built as a stack of segments. From "xl/workbook.xml" the target
    // "worksheets/sheet1.xml" starts with "xl" and gives "xl/worksheets/sheet1.xml";
    // "/xl/styles.xml" starts with nothing and gives "xl/styles.xml".
    QStringList parts;
    QString t = target;
    if (t.startsWith(QLatin1Char('/'))) {
        t = t.mid(1);
    } else {
        // An empty `from` splits into one empty string, which removeLast() takes away, so targets
        // of the package itself resolve from the root.
        parts = from.split(QLatin1Char('/'));
        parts.removeLast(); // the part's own name
    }
    for (const QString &s : t.split(QLatin1Char('/'))) {
        if (s.isEmpty() || s == u".")
            continue;
        if (s == u"..") {
            // From "xl/workbook.xml", "../a.xml" gives "a.xml", but "../../a.xml" finds the stack
            // empty at its second step and fails.
            if (parts.isEmpty())
                fail(corrupt(QStringLiteral("部件路径“%1”越出了工作簿文件").arg(target)));
            parts.removeLast();
        } else if (s.contains(QLatin1Char('\\')) || s.contains(QLatin1Char(':'))) {
            fail(corrupt(QStringLiteral("部件路径“%1”无效").arg(target)));
        } else {
            parts << s;
        }
    }
    if (parts.isEmpty())
        fail(corrupt(QStringLiteral("部件路径“%1”无效").arg(target)));
    return parts.join(QLatin1Char('/'));
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". Without a slash lastIndexOf() is -1 and
// the folder is empty, so an empty name gives "_rels/.rels", which holds the relationships of the
// package.
QString relsOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return part.left(slash + 1) + u"_rels/"_qs + part.mid(slash + 1) + u".rels"_qs;
}

struct Relationship {
    QString type; // its last word: officeDocument, worksheet, sharedStrings, styles
    QString target;
    // The target lies outside the package. Callers skip it, because resolve() would take it for
    // the path of a part.
    bool external = false;
};

// Keyed by Id, the later of two equal ones winning. A part without relationships gives an empty
// map and no error. The map has no useful order, so the order of the sheets has to come from the
// workbook part.
QHash<QString, Relationship> relationships(Archive &archive, const QString &of)
{
    QHash<QString, Relationship> out;
    Part p(archive, relsOf(of));
    if (!p.exists())
        return out;
    for (;;) {
        const auto t = p.next();
        if (t == QXmlStreamReader::EndDocument)
            break;
        if (t != QXmlStreamReader::StartElement || p.xml().name() != u"Relationship")
            continue;
        const QXmlStreamAttributes a = p.xml().attributes();
        Relationship r;
        const QStringView type = a.value(QLatin1StringView("Type"));
        // Keeping only what follows the last slash makes the transitional and the strict form of
        // the type URI give the same word. Without a slash the whole text stays.
        r.type = type.mid(type.lastIndexOf(u'/') + 1).toString();
        r.target = a.value(QLatin1StringView("Target")).toString();
        r.external = a.value(QLatin1StringView("TargetMode")).compare(u"External", Qt::CaseInsensitive) == 0;
        out.insert(a.value(QLatin1StringView("Id")).toString(), r);
    }
    return out;
}

// Excel writes characters XML cannot hold as _xHHHH_.
void decodeEscapes(QString &s)
{
    if (!s.contains(u"_x"))
        return;
    QString out;
    out.reserve(s.size());
    const auto hex = [](QChar c) { return c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f'); };
    for (qsizetype i = 0; i < s.size(); ++i) {
        // All seven characters are needed, so i + 6 must still be an index. "_x000D_" becomes a
        // carriage return. In "_x005F_x000D_" the first seven characters give "_" and the rest is
        // copied, which leaves the literal text "_x000D_". The output is not scanned again, and a
        // string may pass through here only once.
        if (s[i] == u'_' && i + 6 < s.size() && s[i + 1] == u'x' && hex(s[i + 2]) && hex(s[i + 3]) && hex(s[i + 4])
            && hex(s[i + 5]) && s[i + 6] == u'_') {
            const char16_t code = char16_t(s.mid(i + 2, 4).toUShort(nullptr, 16));
            // A surrogate from an escape becomes U+FFFD, even where two escapes in a row would
            // make a pair.
            out += QChar(QChar::isSurrogate(code) ? char16_t(QChar::ReplacementCharacter) : code);
            i += 6;
        } else {
            out += s[i];
        }
    }
    s = out;
}

// The plain text of a shared or inline string (the element just started): its <t>, or the <t> of its
// rich-text runs; phonetic runs are not part of the text.
QString stringItem(Part &p)
{
    QString s;
    int depth = 1;
    int phonetic = 0; // depth inside <rPh>
    while (depth > 0) {
        switch (p.next()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            // The outermost <rPh> records its depth, and until the end tag at that depth each <t>
            // is passed over.
            if (p.xml().name() == u"rPh" && !phonetic)
                phonetic = depth;
            else if (p.xml().name() == u"t" && !phonetic) {
                // elementText() has consumed the end tag of <t>, so the level just counted for it
                // is taken off here. Otherwise the loop would run on past the end of the string
                // item.
                s += p.elementText();
                --depth;
            }
            break;
        case QXmlStreamReader::EndElement:
            // Compared before depth is lowered, since the element that ends here is still counted
            // in it.
            if (phonetic == depth)
                phonetic = 0;
            --depth;
            break;
        case QXmlStreamReader::EndDocument:
            fail(corrupt(QStringLiteral("部件“%1”不完整").arg(p.name())));
        default:
            break;
        }
    }
    decodeEscapes(s);
    return s;
}

std::vector<QString> sharedStrings(Archive &archive, const QString &name)
{
    std::vector<QString> out;
    Part p(archive, name);
    // The part is read only when a relationship names it, so its absence means a damaged file.
    if (!p.exists())
        fail(corrupt(QStringLiteral("缺少共享字符串部件“%1”").arg(name)));
    for (;;) {
        const auto t = p.next();
        if (t == QXmlStreamReader::EndDocument)
            break;
        // Cells refer to a string by its position, so an empty <si> takes up an entry too; leaving
        // one out would shift the numbers of all that follow.
        if (t == QXmlStreamReader::StartElement && p.xml().name() == u"si") {
            if (qint64(out.size()) >= kMaxSharedStrings)
                fail(QStringLiteral("共享字符串超过 %1 个的上限，已拒绝读入").arg(kMaxSharedStrings));
            out.push_back(stringItem(p));
        }
    }
    return out;
}

// What each cell format (cellXfs, by index) shows.
std::vector<xls::Shown> cellFormats(Archive &archive, const QString &name)
{
    std::vector<xls::Shown> out;
    Part p(archive, name);
    // A missing styles part is no error: with an empty list, numeric cells show as plain numbers.
    if (!p.exists())
        return out;
    // Format numbers are matched with their codes only after the whole part has been read, so it
    // does not matter whether a <numFmt> stands before or after the <xf> that uses it.
    QHash<int, xls::Shown> custom;
    std::vector<int> formats;
    // <xf> elements also stand under <cellStyleXfs>, which cells do not index. Taking those in
    // would shift every style number.
    bool inCellXfs = false;
    for (;;) {
        const auto t = p.next();
        if (t == QXmlStreamReader::EndDocument)
            break;
        if (t == QXmlStreamReader::EndElement && p.xml().name() == u"cellXfs")
            inCellXfs = false;
        if (t != QXmlStreamReader::StartElement)
            continue;
        const QStringView n = p.xml().name();
        if (n == u"numFmt") {
            const QXmlStreamAttributes a = p.xml().attributes();
            custom.insert(a.value(QLatin1StringView("numFmtId")).toInt(),
                          xls::customShown(a.value(QLatin1StringView("formatCode")).toString()));
        } else if (n == u"cellXfs") {
            inCellXfs = true;
        } else if (n == u"xf" && inCellXfs) {
            if (formats.size() >= 65536)
                fail(corrupt(QStringLiteral("单元格格式过多")));
            formats.push_back(p.xml().attributes().value(QLatin1StringView("numFmtId")).toInt());
        }
    }
    out.reserve(formats.size());
    // A custom code wins over the built-in meaning of the same number. The clamp has to come
    // before the narrowing cast, which would wrap 65536 to 0.
    for (const int f : formats)
        out.push_back(custom.value(f, xls::builtinShown(uint16_t(std::clamp(f, 0, 65535)))));
    return out;
}

// "AB12" -> column 27, row 11 (both from 0); false if it is no cell reference.
bool cellReference(QStringView r, int &column, int &row)
{
    qsizetype i = 0;
    // Letters are read in base 26 with A as 1, so "AB" is 1 * 26 + 2 = 28 and ends as column 27.
    // The bound is tested at each letter, which keeps a long run of letters from overflowing c.
    int c = 0;
    while (i < r.size() && r[i].isLetter() && r[i].unicode() < 128) {
        c = c * 26 + (r[i].toUpper().unicode() - u'A' + 1);
        if (c > kMaxReadColumns)
            return false;
        ++i;
    }
    // Letters and digits are both required: "12" stops here with i at 0, "AB" with i at the end.
    if (i == 0 || i == r.size())
        return false;
    qint64 n = 0;
    for (; i < r.size(); ++i) {
        // isDigit() also accepts the digits of other scripts; their codes lie above '9' and are
        // refused here.
        if (!r[i].isDigit() || r[i].unicode() > u'9')
            return false;
        n = n * 10 + (r[i].unicode() - u'0');
        if (n > kMaxRows)
            return false;
    }
    // Rows count from 1, so "A0" is no reference. The outputs are set only after this last test,
    // and a false result leaves them as they were.
    if (n == 0)
        return false;
    column = c - 1;
    row = int(n - 1);
    return true;
}

// A sheet's cells gathered in row order into what xls::Rows keeps.  Rows come in order in every file
// a spreadsheet program writes; a row that comes back sends the whole sheet through a sort at the end.
class SheetCells {
public:
    // A cell waiting to be packed. Both numbers count from 0, and row 0 is the header.
    struct Pending {
        quint32 row;
        quint16 column;
        QString text;
    };

    explicit SheetCells(std::atomic<qint64> &kept) : m_kept(kept) {}

    // Takes the cells in file order. Row 0 goes to m_header; later rows gather in m_row, which
    // closeRow() packs when the row number rises; from the first step back on, cells go to m_late
    // for rebuild(). Empty texts are not kept, so a row holding nothing else counts as empty.
    void add(int row, int column, QString text)
    {
        if (column >= kKeptColumns || text.isEmpty())
            return;
        // The shared counter is touched once per 4096 cells, so that the sheet threads do not
        // contend for it at each one; finish() adds the remainder. Cells dropped below for lying
        // beyond the width are counted as well.
        if (++m_uncounted == 4096)
            count();
        if (row == 0) {
            if (m_rowsStarted)
                m_disordered = true;
            m_header.push_back({0, quint16(column), std::move(text)});
            return;
        }
        if (!m_rowsStarted) {
            m_rowsStarted = true;
            // The first data cell fixes the width. With header texts in A and C it is 3, and a
            // data cell in D is dropped at the end of this method.
            fixWidth();
        }
        // The flag stays set for the rest of the sheet: after one row has come back, all further
        // data cells are set aside, including those of rows that are in order again.
        if (m_disordered || row < m_currentRow) {
            m_disordered = true;
            m_late.push_back({quint32(row), quint16(column), std::move(text)});
            return;
        }
        if (row != m_currentRow) {
            closeRow();
            m_currentRow = row;
        }
        if (column < m_width)
            m_row.push_back({quint32(row), quint16(column), std::move(text)});
    }

    // To be called once, after the last add(), because it moves the collected data out. The open
    // row has to be closed before rebuild(), which takes its cells from the packed form.
    void finish(xls::Sheet &out)
    {
        count();
        // A sheet with a header alone, or with no cells, has not had its width fixed yet.
        if (!m_rowsStarted)
            fixWidth();
        closeRow();
        if (m_disordered)
            rebuild();
        // One entry per column up to the width, left empty where the header row has no text.
        out.header = QStringList(m_width);
        for (const Pending &h : m_header)
            if (h.column < m_width)
                out.header[h.column] = h.text;
        // Rows after the last one with a cell are not rows of the sheet.
        const quint32 height = m_lastWithCells;
        // `height` rows take height + 1 offsets, the last one being the end of the last row.
        m_start.resize(size_t(height) + 1);
        out.rows = xls::Rows(m_width, std::move(m_start), std::move(m_columns), std::move(m_texts));
    }

private:
    // Into the count of all sheets, a few thousand cells at a time.
    void count()
    {
        // The total lags behind what is held, since up to 4095 cells of each sheet in progress are
        // not in it yet.
        if (m_kept += std::exchange(m_uncounted, 0); m_kept > kMaxCells)
            fail(QStringLiteral("工作簿的单元格超过 %1 个的上限，已拒绝读入").arg(kMaxCells));
    }
    // The width is the last column with a header text plus 1, and back() is that column only
    // because the cells have just been sorted. An empty header gives 0, and then no data cell
    // passes the width test.
    void fixWidth()
    {
        sortRow(m_header);
        m_width = m_header.empty() ? 0 : m_header.back().column + 1;
    }
    // By column, the later of two cells in one place winning.
    static void sortRow(std::vector<Pending> &cells)
    {
        const auto byColumn = [](const Pending &a, const Pending &b) { return a.column < b.column; };
        // The stable sort leaves cells of the same column in file order. The loop below keeps a
        // cell only if the next one has another column, so the last survives: B=x, A=y, B=z
        // becomes A=y, B=z.
        if (!std::is_sorted(cells.begin(), cells.end(), byColumn))
            std::stable_sort(cells.begin(), cells.end(), byColumn);
        std::vector<Pending> kept;
        for (size_t i = 0; i < cells.size(); ++i)
            if (i + 1 == cells.size() || cells[i + 1].column != cells[i].column)
                kept.push_back(std::move(cells[i]));
        cells.swap(kept);
    }
    // Appends the row to m_columns and m_texts and its end to m_start. Two cells in row 1 and one
    // in row 3 take m_start from {0} to {0, 2} and then to {0, 2, 2, 3}, where the repeated 2
    // stands for the empty row 2.
    void closeRow()
    {
        if (m_currentRow <= 0 || m_row.empty())
            return;
        sortRow(m_row);
        // start[r - 1] is where data row r (sheet row r + 1) begins.
        while (m_start.size() < size_t(m_currentRow))
            m_start.push_back(quint32(m_texts.size()));
        for (Pending &c : m_row) {
            // The column fits in a byte because add() has dropped those from kKeptColumns on.
            m_columns.push_back(quint8(c.column));
            m_texts.push_back(std::move(c.text));
        }
        m_start.push_back(quint32(m_texts.size()));
        m_lastWithCells = quint32(m_currentRow);
        m_row.clear();
    }
    // Every cell again, in row and column order: only for a sheet whose rows were out of order.
    void rebuild()
    {
        // Filled with the header, then the packed rows, then the late cells. As the sort by row is
        // stable, the late one of two cells in the same place still comes last and wins in
        // sortRow().
        std::vector<Pending> all;
        for (Pending &h : m_header)
            all.push_back(std::move(h));
        // Undoes the packing: the cells of row r run from m_start[r - 1] up to, but not including,
        // m_start[r].
        for (quint32 r = 1; r < m_start.size(); ++r)
            for (quint32 i = m_start[r - 1]; i < m_start[r]; ++i)
                all.push_back({r, m_columns[i], std::move(m_texts[i])});
        for (Pending &c : m_late)
            all.push_back(std::move(c));
        m_late.clear();
        std::stable_sort(all.begin(), all.end(), [](const Pending &a, const Pending &b) { return a.row < b.row; });
        m_header.clear();
        // Back to the single 0 that closeRow() builds on.
        m_start.assign(1, 0);
        m_columns.clear();
        m_texts.clear();
        m_lastWithCells = 0;
        size_t i = 0;
        for (; i < all.size() && all[i].row == 0; ++i)
            m_header.push_back(std::move(all[i]));
        // The whole header has to be collected before the width is taken from it, and the width
        // has to be known before the data cells are filtered.
        fixWidth();
        m_currentRow = 0;
        for (; i < all.size(); ++i) {
            if (int(all[i].row) != m_currentRow) {
                closeRow();
                m_currentRow = int(all[i].row);
            }
            if (all[i].column < m_width)
                m_row.push_back(std::move(all[i]));
        }
        // No further row follows that would close the last one.
        closeRow();
    }

    std::atomic<qint64> &m_kept;
    qint64 m_uncounted = 0;
    std::vector<Pending> m_header, m_row, m_late;
    // Cuts m_columns and m_texts, which run side by side with one entry per cell, into rows.
    std::vector<quint32> m_start{0};
    std::vector<quint8> m_columns;
    std::vector<QString> m_texts;
    int m_width = 0;
    int m_currentRow = 0;
    quint32 m_lastWithCells = 0;
    bool m_rowsStarted = false, m_disordered = false;
};

struct Book {
    std::vector<QString> strings;
    std::vector<xls::Shown> formats;
    // Day numbers in this workbook count from 1904 instead of 1900.
    bool is1904 = false;
};

QString numberCell(const QString &v, int style, const Book &book)
{
    double d = 0;
    const QByteArray latin = v.trimmed().toLatin1();
    // from_chars ignores the locale, so the decimal sign is a point on every system. The whole
    // text has to be used up, or "12abc" would pass for 12; a character outside Latin-1 has become
    // '?' and fails as well.
    const auto [end, ec] = std::from_chars(latin.constData(), latin.constData() + latin.size(), d);
    if (ec != std::errc() || end != latin.constData() + latin.size())
        return v; // not a number after all: as it stands
    // A style outside the list is no error and shows as a plain number.
    if (style >= 0 && size_t(style) < book.formats.size() && book.formats[size_t(style)] != xls::Shown::Number)
        return xls::dateTimeText(d, book.formats[size_t(style)], book.is1904);
    return xls::numberText(d);
}

// An ISO 8601 date cell (t="d"), as the same moment stored as a number would show.
QString isoDateCell(const QString &v, int style, const Book &book)
{
    QDateTime t = QDateTime::fromString(v.trimmed(), Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime(QDate::fromString(v.trimmed(), Qt::ISODate), QTime(0, 0));
    if (!t.isValid())
        return v;
    // Changes the zone but keeps the clock reading, so the difference from the epoch below
    // contains no zone or daylight saving shift.
    t.setTimeSpec(Qt::UTC);
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    double serial = double(epoch.msecsTo(t)) / 86400000.0;
    // Days since 30 December 1899 match Excel's numbers from 1 March 1900 on, which is 61. Excel
    // counts a 29 February as 60, so earlier days are one lower: 28 February 1900 lies 60 days
    // after the epoch and becomes 59.
    if (serial < 61)
        serial -= 1; // Excel's 29 February 1900
    // Without a date format on the cell the value still shows as a date, not as a bare day number.
    xls::Shown shown = xls::Shown::Date;
    if (style >= 0 && size_t(style) < book.formats.size() && book.formats[size_t(style)] != xls::Shown::Number)
        shown = book.formats[size_t(style)];
    // The flag is false whatever the book says, because the number was reckoned from the 1900
    // epoch just above.
    return xls::dateTimeText(serial, shown, false);
}

// A sheet part read by a scanner of its own: the sheets are nearly all of a workbook's bytes, and Qt's
// general XML reader takes several times as long over them.  It keeps to what a sheet holds: elements,
// attributes, text, comments, processing instructions and CDATA, in UTF-8.  A document type
// declaration is refused, so no entity is ever defined; references other than XML's five entities and
// character references are errors; every end tag must match its start.
class SheetScanner {
public:
    // A self-closing element gives a Start with selfClosing set and no End, so a caller has to
    // finish such an element at its Start.
    enum Token { Start, End, Text, EndOfDocument };

    SheetScanner(Part &part) : m_part(part) {}

    // The text of a Text token points into m_buf and is valid only until the following call. The
    // name and the attributes point into m_tag and last until the next tag.
    Token next();
    // The element of the last Start or End: its local name (no prefix) and nesting level (the root 1).
    std::string_view name;
    int level = 0;
    bool selfClosing = false;
    // The value of an unprefixed attribute of the last Start, decoded; false if it has none.
    bool attribute(std::string_view wanted, std::string &value);
    // The last Text, decoded, appended to `out`.
    void appendText(std::string &out) { m_cdata ? void(out.append(m_text)) : decode(m_text, out); }

private:
    static constexpr size_t kChunk = 256 * 1024;

    [[noreturn]] void notWellFormed(const char *what)
    {
        fail(corrupt(QStringLiteral("部件“%1”不是有效的 XML：%2").arg(m_part.name(), QString::fromLatin1(what))));
    }
    // Drops the consumed bytes and appends up to one chunk. Views and absolute indexes into m_buf
    // become invalid, but offsets counted from m_pos stay right, which is why find() and
    // startTag() work with those.
    void refill()
    {
        if (m_pos > 0) {
            m_buf.erase(0, m_pos);
            m_pos = 0;
        }
        const size_t old = m_buf.size();
        m_buf.resize(old + kChunk);
        const qint64 n = m_part.readRaw(m_buf.data() + old, kChunk);
        m_buf.resize(old + size_t(n));
        if (n == 0)
            m_eof = true;
    }
    // False only if the part ends with fewer than n bytes left.
    bool have(size_t n)
    {
        while (m_buf.size() - m_pos < n && !m_eof)
            refill();
        return m_buf.size() - m_pos >= n;
    }
    // Offset from m_pos of `delim`, searched from offset `from`; npos at the end of the part.
    size_t find(std::string_view delim, size_t from)
    {
        for (;;) {
            const size_t i = m_buf.find(delim, m_pos + from);
            if (i != std::string::npos)
                return i - m_pos;
            if (m_eof)
                return std::string::npos;
            const size_t held = m_buf.size() - m_pos;
            // Steps back by one byte less than the delimiter's length, so that one split between
            // two reads is found. For "-->" with 10 bytes held, the search goes on at offset 8.
            from = held >= delim.size() ? held - delim.size() + 1 : 0;
            refill();
        }
    }
    void decode(std::string_view raw, std::string &out);
    bool startTag();

    Part &m_part;
    std::string m_buf;
    size_t m_pos = 0;
    bool m_eof = false, m_started = false, m_cdata = false, m_rootClosed = false;
    // Kept with their prefixes, because an end tag has to repeat the name in full.
    std::vector<std::string> m_open; // names of the open elements
    std::string_view m_text, m_attributes;
    std::string m_tag; // the last start tag's text, which `name` and the attributes point into
};

SheetScanner::Token SheetScanner::next()
{
    for (;;) {
        if (!have(1)) {
            // The part may end only after the root element has closed, so an empty part fails here
            // too.
            if (!m_open.empty() || !m_rootClosed)
                notWellFormed("文件意外结束");
            return EndOfDocument;
        }
        // Done once, before the first token. A UTF-8 byte order mark is stepped over; UTF-16 is
        // refused, since the scan looks for single bytes such as '<'.
        if (!m_started) {
            m_started = true;
            if (have(3) && m_buf.compare(m_pos, 3, "\xEF\xBB\xBF") == 0)
                m_pos += 3;
            else if (have(2) && (m_buf.compare(m_pos, 2, "\xFF\xFE") == 0 || m_buf.compare(m_pos, 2, "\xFE\xFF") == 0))
                notWellFormed("不是 UTF-8 编码");
            continue;
        }
        if (m_buf[m_pos] != '<') {
            // The text up to the next '<' stays in the buffer as a whole, however long it is. If
            // the part ends first, the remainder is handed out and the following call reports the
            // unclosed element.
            const size_t end = find("<", 0);
            const size_t n = end == std::string::npos ? m_buf.size() - m_pos : end;
            m_text = std::string_view(m_buf).substr(m_pos, n);
            m_pos += n;
            if (m_open.empty()) {
                if (m_text.find_first_not_of(" \t\r\n") != std::string_view::npos)
                    notWellFormed("根元素之外有文本");
                continue;
            }
            m_cdata = false;
            return Text;
        }
        if (!have(2))
            notWellFormed("文件意外结束");
        const char second = m_buf[m_pos + 1];
        // This also takes in the XML declaration at the top of the part.
        if (second == '?') {
            const size_t end = find("?>", 2);
            if (end == std::string::npos)
                notWellFormed("处理指令未结束");
            m_pos += end + 2;
            continue;
        }
        if (second == '!') {
            if (have(4) && m_buf.compare(m_pos, 4, "<!--") == 0) {
                const size_t end = find("-->", 4);
                if (end == std::string::npos)
                    notWellFormed("注释未结束");
                m_pos += end + 3;
                continue;
            }
            if (have(9) && m_buf.compare(m_pos, 9, "<![CDATA[") == 0) {
                const size_t end = find("]]>", 9);
                if (end == std::string::npos || m_open.empty())
                    notWellFormed("CDATA 段无效");
                m_text = std::string_view(m_buf).substr(m_pos + 9, end - 9);
                m_pos += end + 3;
                // Makes appendText() copy the bytes without decoding, as "&" stands for itself in
                // CDATA.
                m_cdata = true;
                return Text;
            }
            fail(QStringLiteral("工作簿部件“%1”含有文档类型定义（DTD），Excel 不会写出这样的文件，已拒绝读入")
                     .arg(m_part.name()));
        }
        return startTag() ? Start : End;
    }
}

// The tag at m_pos: true for a start tag, false for an end tag.
bool SheetScanner::startTag()
{
    // Up to its '>', which may stand inside a quoted attribute value.
    size_t i = 1;
    // Remembers which quote opened the value, so that a '>' or the other kind of quote inside it
    // ends nothing.
    char quote = 0;
    for (;;) {
        if (m_pos + i >= m_buf.size()) {
            if (m_eof)
                notWellFormed("标记未结束");
            // The start of the tag moves to the front of the buffer, but i counts from m_pos and
            // stays valid.
            refill();
            continue;
        }
        const char c = m_buf[m_pos + i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        } else if (c == '<') {
            notWellFormed("标记中有“<”");
        }
        ++i;
    }
    // For <c r="A1"/> this is the text between the angle brackets, with the slash at its end. A
    // slash in front marks an end tag, one at the back a self-closing tag, and both are cut off
    // before the name is taken.
    m_tag.assign(m_buf, m_pos + 1, i - 1);
    m_pos += i + 1;
    std::string_view tag(m_tag);
    const bool end = !tag.empty() && tag.front() == '/';
    if (end)
        tag.remove_prefix(1);
    selfClosing = !end && !tag.empty() && tag.back() == '/';
    if (selfClosing)
        tag.remove_suffix(1);
    const size_t nameEnd = std::min(tag.find_first_of(" \t\r\n"), tag.size());
    const std::string_view full = tag.substr(0, nameEnd);
    if (full.empty())
        notWellFormed("元素名为空");
    // The prefix is dropped without looking up its namespace, so <x:row> counts as row.
    const size_t colon = full.rfind(':');
    name = colon == std::string_view::npos ? full : full.substr(colon + 1);
    if (end) {
        if (tag.substr(nameEnd).find_first_not_of(" \t\r\n") != std::string_view::npos)
            notWellFormed("结束标记无效");
        if (m_open.empty() || m_open.back() != full)
            notWellFormed("结束标记与开始标记不符");
        // Taken before the pop, so that an End carries the same level as its Start. readSheet()
        // pairs the two by that number.
        level = int(m_open.size());
        m_open.pop_back();
        if (m_open.empty())
            m_rootClosed = true;
        return false;
    }
    if (m_rootClosed)
        notWellFormed("根元素之后还有元素");
    m_attributes = tag.substr(nameEnd);
    level = int(m_open.size()) + 1;
    // A self-closing element is not put on the stack, as no end tag will follow to take it off. If
    // it is the root, the document is complete with it.
    if (!selfClosing)
        m_open.emplace_back(full);
    else if (m_open.empty())
        m_rootClosed = true;
    return true;
}

bool SheetScanner::attribute(std::string_view wanted, std::string &value)
{
    // Each call walks the attributes from the front and checks the form of those it passes, up to
    // the wanted one. If that one is missing, `value` keeps what it held before.
    std::string_view a = m_attributes;
    for (;;) {
        const size_t start = a.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos)
            return false;
        a.remove_prefix(start);
        const size_t eq = a.find('=');
        if (eq == std::string_view::npos)
            notWellFormed("属性无效");
        std::string_view key = a.substr(0, eq);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t' || key.back() == '\r' || key.back() == '\n'))
            key.remove_suffix(1);
        a.remove_prefix(eq + 1);
        const size_t q = a.find_first_not_of(" \t\r\n");
        if (q == std::string_view::npos || (a[q] != '"' && a[q] != '\''))
            notWellFormed("属性值未加引号");
        const size_t close = a.find(a[q], q + 1);
        if (close == std::string_view::npos)
            notWellFormed("属性值未结束");
        const std::string_view raw = a.substr(q + 1, close - q - 1);
        a.remove_prefix(close + 1);
        // The key still has its prefix here, so x:r is not taken for r.
        if (key == wanted) {
            value.clear();
            decode(raw, value);
            return true;
        }
    }
}

void appendUtf8(std::string &out, char32_t c)
{
    // The callers pass code points up to U+10FFFF that are no surrogates. U+4E2D, for example,
    // takes the three-byte branch and gives E4 B8 AD.
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

void SheetScanner::decode(std::string_view raw, std::string &out)
{
    // A single pass, so "&amp;lt;" gives the text "&lt;" and is not decoded a second time. The
    // result is appended, which lets a value that arrives in several Text tokens grow together.
    size_t i = 0;
    while (i < raw.size()) {
        const size_t special = raw.find_first_of("&\r", i);
        if (special == std::string_view::npos) {
            out.append(raw.substr(i));
            return;
        }
        out.append(raw.substr(i, special - i));
        i = special;
        if (raw[i] == '\r') { // line ends as XML reads them: CR LF and CR alone are LF
            out.push_back('\n');
            i += (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        const size_t semi = raw.find(';', i);
        // Leaves room for 11 characters between "&" and ";". The longest plain form, &#x10FFFF;,
        // needs 8, and a stray "&" is not joined to a ";" far behind it.
        if (semi == std::string_view::npos || semi - i > 12)
            notWellFormed("“&”后没有实体");
        const std::string_view e = raw.substr(i + 1, semi - i - 1);
        i = semi + 1;
        if (e == "lt")
            out.push_back('<');
        else if (e == "gt")
            out.push_back('>');
        else if (e == "amp")
            out.push_back('&');
        else if (e == "quot")
            out.push_back('"');
        else if (e == "apos")
            out.push_back('\'');
        else if (e.size() >= 2 && e[0] == '#') {
            const bool hex = e[1] == 'x';
            const std::string_view digits = e.substr(hex ? 2 : 1);
            unsigned long code = 0;
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || code == 0
                || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                notWellFormed("字符引用无效");
            // Not subject to the line end rule above: &#13; stays a carriage return, while a raw
            // one has become a line feed.
            appendUtf8(out, char32_t(code));
        } else {
            fail(QStringLiteral("工作簿部件“%1”含有未定义的实体引用，已拒绝读入").arg(m_part.name()));
        }
    }
}

QString fromUtf8(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// A cell's text from its type, value, inline string and format.
QString cellText(char type, const std::string &value, bool hasValue, const std::string &inlineText, bool hasInline,
                 int style, const Book &book)
{
    switch (type) {
    case 's': {
        // A cell without <v> is empty. One with an empty <v> goes on and fails below, as no number
        // can be read from it.
        if (!hasValue)
            return {};
        size_t i = 0;
        std::string_view v(value);
        while (!v.empty() && (v.front() == ' ' || v.front() == '\n' || v.front() == '\t'))
            v.remove_prefix(1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\n' || v.back() == '\t'))
            v.remove_suffix(1);
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), i);
        // i is unsigned, so a minus sign already fails to parse and the upper bound is the only
        // range test needed.
        if (v.empty() || ec != std::errc() || end != v.data() + v.size() || i >= book.strings.size())
            fail(corrupt(QStringLiteral("共享字符串编号越界")));
        // The escapes were decoded in stringItem(). Decoding again here would turn the literal
        // text "_x000D_" into a carriage return.
        return book.strings[i];
    }
    case 'i': {
        // An inlineStr cell without <is> falls back to its <v>.
        QString s = fromUtf8(hasInline ? inlineText : value);
        decodeEscapes(s);
        return s;
    }
    case 't': {
        QString s = fromUtf8(value);
        decodeEscapes(s);
        return s;
    }
    case 'b':
        if (!hasValue)
            return {};
        // Any value other than 0 shows as TRUE.
        return QString::fromUtf8(value.data(), qsizetype(value.size())).trimmed() == u"0" ? QStringLiteral("FALSE")
                                                                                          : QStringLiteral("TRUE");
    case 'e':
        return fromUtf8(value).trimmed();
    case 'd':
        return hasValue ? isoDateCell(fromUtf8(value), style, book) : QString();
    default:
        return hasValue ? numberCell(fromUtf8(value), style, book) : QString();
    }
}

// Goes through the sheet once, with the position and the cell being read held in the locals below,
// and passes each cell on at its end tag. Of a formula cell the stored result in <v> is taken; the
// formula itself is skipped.
void readSheet(Archive &archive, const QString &name, const Book &book, xls::Sheet &out)
{
    Part p(archive, name);
    if (!p.exists())
        fail(corrupt(QStringLiteral("缺少工作表“%1”的部件“%2”").arg(out.name, name)));
    SheetScanner x(p);
    SheetCells cells(archive.budget().cells);
    // At -1, a first row or cell that states no position lands on 0.
    int row = -1, column = -1;
    // The cell being read.
    int cellLevel = 0, cellRow = 0, cellColumn = 0, style = 0;
    char type = 'n';
    std::string value, inlineText, attribute;
    bool hasValue = false, hasInline = false;
    // Where the next Text token goes; None discards it, as for the text of a formula.
    enum { None, Value, InlineText } capture = None;
    // Levels of the open <is> and <rPh>, or 0 for none. Levels start at 1, so 0 matches no
    // element.
    int isLevel = 0, phoneticLevel = 0;
    const auto finishCell = [&] {
        cells.add(cellRow, cellColumn, cellText(type, value, hasValue, inlineText, hasInline, style, book));
        cellLevel = 0;
    };
    for (;;) {
        const SheetScanner::Token t = x.next();
        if (t == SheetScanner::EndOfDocument)
            break;
        if (t == SheetScanner::Text) {
            if (capture == Value)
                x.appendText(value);
            else if (capture == InlineText)
                x.appendText(inlineText);
            continue;
        }
        if (t == SheetScanner::End) {
            // Any end tag stops the capture, which is enough because <v> and <t> hold nothing but
            // text.
            capture = None;
            if (x.level == phoneticLevel)
                phoneticLevel = 0;
            if (x.level == isLevel)
                isLevel = 0;
            if (cellLevel && x.level == cellLevel)
                finishCell();
            continue;
        }
        const std::string_view n = x.name;
        if (cellLevel) {
            if (x.level == cellLevel + 1 && n == "v") {
                hasValue = true;
                value.clear();
                // A self-closing <v/> has no End to stop the capture, so it must not start one;
                // text further on would otherwise be added to the value.
                capture = x.selfClosing ? None : Value;
            } else if (x.level == cellLevel + 1 && n == "is") {
                hasInline = true;
                inlineText.clear();
                isLevel = x.selfClosing ? 0 : x.level;
            } else if (isLevel && !phoneticLevel && n == "rPh") {
                phoneticLevel = x.selfClosing ? 0 : x.level;
            } else if (isLevel && !phoneticLevel && n == "t") {
                capture = x.selfClosing ? None : InlineText;
            }
            continue;
        }
        if (n == "row") {
            if (!x.attribute("r", attribute)) {
                // A row without a number follows on from the one before: after r="5", which is row
                // 4 here, comes row 5.
                ++row;
            } else {
                int v = 0;
                const auto [end, ec] = std::from_chars(attribute.data(), attribute.data() + attribute.size(), v);
                if (ec != std::errc() || end != attribute.data() + attribute.size() || v < 1 || v > kMaxRows)
                    fail(corrupt(QStringLiteral("工作表“%1”的行号“%2”无效").arg(out.name, fromUtf8(attribute))));
                row = v - 1;
            }
            if (row >= kMaxRows)
                fail(corrupt(QStringLiteral("工作表“%1”超过 %2 行").arg(out.name).arg(kMaxRows)));
            column = -1;
        } else if (n == "c") {
            cellRow = row < 0 ? 0 : row;
            cellColumn = column + 1;
            // A reference overrides both the counted column and the row of the enclosing <row>.
            // The row counter itself changes only if no row has been set yet.
            if (x.attribute("r", attribute)
                && !cellReference(QString::fromLatin1(attribute.data(), qsizetype(attribute.size())), cellColumn,
                                  cellRow))
                fail(corrupt(QStringLiteral("工作表“%1”的单元格位置“%2”无效").arg(out.name, fromUtf8(attribute))));
            if (cellColumn >= kMaxReadColumns)
                fail(corrupt(QStringLiteral("工作表“%1”超过 %2 列").arg(out.name).arg(kMaxReadColumns)));
            // A following cell without a reference goes on from here: after "C2", which is column
            // 2, comes column 3.
            column = cellColumn;
            if (row < 0)
                row = cellRow;
            // The type by a letter: s, i(nlineStr), t (str), b, e, d, n (or none: a number).
            type = 'n';
            // An unknown type stays 'n', and numberCell() returns its text unchanged if it is no
            // number.
            if (x.attribute("t", attribute))
                type = attribute == "s"           ? 's'
                       : attribute == "inlineStr" ? 'i'
                       : attribute == "str"       ? 't'
                       : attribute == "b"         ? 'b'
                       : attribute == "e"         ? 'e'
                       : attribute == "d"         ? 'd'
                                                  : 'n';
            style = 0;
            // from_chars leaves style at 0 if the attribute does not start with a number.
            if (x.attribute("s", attribute))
                std::from_chars(attribute.data(), attribute.data() + attribute.size(), style);
            // Types such as 't' and 'e' use value without asking hasValue, so the texts have to be
            // cleared too, or an empty cell would show the previous one's value.
            hasValue = hasInline = false;
            value.clear();
            inlineText.clear();
            cellLevel = x.level;
            if (x.selfClosing)
                finishCell();
        }
    }
    cells.finish(out);
}

// Takes over `zip`, which is discarded on every way out. `image` is needed as well because each
// sheet opens the archive again.
xls::ReadResult readArchive(const QByteArray &image, zip_t *zip, const std::function<void(qint64, qint64)> &progress)
{
    xls::ReadResult result;
    Budget budget(progress);
    try {
        Archive archive(zip, budget);
        const zip_int64_t entries = zip_get_num_entries(zip, 0);
        for (zip_int64_t i = 0; i < entries; ++i) {
            zip_stat_t st;
            zip_stat_init(&st);
            // Each stated size is capped before the cast, since one above the range of qint64
            // would turn negative.
            if (zip_stat_index(zip, zip_uint64_t(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
                budget.declared += qint64(std::min<zip_uint64_t>(st.size, zip_uint64_t(kMaxInflated)));
        }
        // The workbook part, from the package's relationships (or where every writer puts it).
        QString bookName = u"xl/workbook.xml"_qs;
        for (const Relationship &r : relationships(archive, QString()))
            if (r.type == u"officeDocument" && !r.external)
                bookName = resolve(QString(), r.target);
        const QHash<QString, Relationship> rels = relationships(archive, bookName);
        Book book;
        struct SheetRef {
            QString name, part;
        };
        std::vector<SheetRef> refs;
        {
            Part p(archive, bookName);
            // A zip without a workbook part is reported as not being an .xlsx file and not as a
            // damaged one.
            if (!p.exists())
                fail(notXlsx());
            for (;;) {
                const auto t = p.next();
                if (t == QXmlStreamReader::EndDocument)
                    break;
                if (t != QXmlStreamReader::StartElement)
                    continue;
                const QXmlStreamAttributes a = p.xml().attributes();
                if (p.xml().name() == u"workbookPr") {
                    const QStringView d = a.value(QLatin1StringView("date1904"));
                    // A missing attribute gives an empty view and leaves the 1900 system in place.
                    book.is1904 = d == u"1" || d.compare(u"true", Qt::CaseInsensitive) == 0;
                } else if (p.xml().name() == u"sheet") {
                    // The relationship id is the `id` attribute that has a namespace, usually
                    // written r:id. Asking for any namespace, not for a fixed prefix, accepts
                    // files that use another one.
                    QString id;
                    for (const QXmlStreamAttribute &x : a)
                        if (x.name() == u"id" && !x.namespaceUri().isEmpty())
                            id = x.value().toString();
                    const auto r = rels.constFind(id);
                    // Worksheets only, not chart sheets or macro sheets.
                    if (r != rels.cend() && r->type == u"worksheet" && !r->external)
                        refs.push_back({a.value(QLatin1StringView("name")).toString(), resolve(bookName, r->target)});
                }
            }
        }
        // Has to be finished before the threads start. If the workbook names no shared strings,
        // the list stays empty and a cell of type s fails as out of range.
        for (const Relationship &r : rels) {
            if (r.external)
                continue;
            if (r.type == u"sharedStrings")
                book.strings = sharedStrings(archive, resolve(bookName, r.target));
            else if (r.type == u"styles")
                book.formats = cellFormats(archive, resolve(bookName, r.target));
        }
        // The sheets side by side, each thread on an opening of the archive of its own (one zip handle
        // is not to be shared), a few threads at most.
        result.sheets.resize(refs.size());
        // One slot per sheet, like result.sheets, and both are sized before the threads start. A
        // thread writes only at the index it drew, so neither needs a lock.
        std::vector<QString> failures(refs.size());
        std::atomic<size_t> nextSheet{0};
        const auto work = [&] {
            // The atomic increment gives out each index once, and a thread stops when it draws one
            // past the last sheet.
            for (size_t i; (i = nextSheet++) < refs.size();) {
                try {
                    zip_error_t error;
                    zip_error_init(&error);
                    // The 0 tells libzip not to free the bytes; they stay in `image`, which the
                    // source only refers to.
                    zip_source_t *source =
                        zip_source_buffer_create(image.constData(), zip_uint64_t(image.size()), 0, &error);
                    // Opened without ZIP_CHECKCONS, as readImage() has already had the same bytes
                    // checked.
                    zip_t *own = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
                    zip_error_fini(&error);
                    if (!own) {
                        // The source belongs to the caller until an open succeeds, and to the
                        // archive from then on.
                        if (source)
                            zip_source_free(source);
                        fail(corrupt(QStringLiteral("压缩文件无法再次打开")));
                    }
                    // Discards `own` at the end of the block, also when readSheet() throws.
                    Archive opening(own, budget);
                    result.sheets[i].name = refs[i].name;
                    readSheet(opening, refs[i].part, book, result.sheets[i]);
                } catch (const Failure &f) {
                    failures[i] = f.message;
                    nextSheet = refs.size();       // the others need not go on
                } catch (const std::bad_alloc &) { // on this thread it would end the program
                    failures[i] = QStringLiteral("内存不足，无法读入工作表“%1”").arg(refs[i].name);
                    nextSheet = refs.size();
                }
            }
        };
        std::vector<std::thread> threads;
        // Counts from 1 because the calling thread works too: six sheets give three extra threads,
        // a single sheet none.
        for (size_t t = 1; t < std::min<size_t>(refs.size(), 4); ++t)
            threads.emplace_back(work);
        work();
        // All threads have to end before failures and sheets are looked at, and before the locals
        // that the lambda refers to go away.
        for (std::thread &t : threads)
            t.join();
        // The first sheet's failure, as reading them in turn would report it.
        for (const QString &f : failures)
            if (!f.isEmpty())
                fail(f);
        result.ok = true;
    } catch (const Failure &f) {
        // A failure in one sheet drops all of them, so a caller does not get a partly read
        // workbook.
        result.sheets.clear();
        result.error = f.message;
    }
    return result;
}

QString zipError(int code)
{
    switch (code) {
    // The directory of a zip stands at its end, so a file cut short still begins like a zip and
    // can arrive here.
    case ZIP_ER_NOZIP:
        return notXlsx() + QStringLiteral("，或文件不完整");
    case ZIP_ER_INCONS:
        return corrupt(QStringLiteral("压缩文件的目录与内容不一致，文件可能不完整"));
    case ZIP_ER_MULTIDISK:
        return corrupt(QStringLiteral("分卷压缩文件"));
    case ZIP_ER_MEMORY:
        return corrupt(QStringLiteral("内存不足"));
    default:
        return corrupt(QStringLiteral("压缩文件结构无效，文件可能不完整"));
    }
}

// The archive in `image` (which outlives every thread reading it).
xls::ReadResult readImage(const QByteArray &image, const std::function<void(qint64, qint64)> &progress)
{
    xls::ReadResult r;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(image.constData(), zip_uint64_t(image.size()), 0, &error);
    // ZIP_CHECKCONS compares the directory with the headers of the entries, so a mismatch is found
    // before any part is read.
    zip_t *zip = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!zip) {
        if (source)
            zip_source_free(source);
        // The code has to be taken before zip_error_fini() releases the error.
        r.error = zipError(zip_error_code_zip(&error));
        zip_error_fini(&error);
        return r;
    }
    zip_error_fini(&error);
    return readArchive(image, zip, progress);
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

xls::ReadResult readWorkbook(const QString &path, const std::function<void(qint64, qint64)> &progress)
{
    // What is no regular file, or too large, the .xls reader refuses with its messages before reading a
    // byte; a file without the zip signature is its to read.
    const platform::FileStatus st = platform::fileStatus(path);
    if (st.error != platform::FileError::None || st.kind != platform::FileKind::Regular || st.size > kMaxFileSize)
        return xls::readWorkbook(path, progress);
    const platform::OpenedFile opened = platform::openForReading(path);
    if (!opened.file) {
        xls::ReadResult r;
        r.error = cannotOpen(path, opened.status);
        return r;
    }
    char magic[4] = {};
    // Kind and size are asked of the opened file itself, as the path may lead to another file by
    // now.
    const bool zipped = opened.status.kind == platform::FileKind::Regular && opened.status.size <= kMaxFileSize
                        && std::fread(magic, 1, 4, opened.file) == 4 && std::memcmp(magic, "PK\x03\x04", 4) == 0;
    if (!zipped) {
        std::fclose(opened.file);
        return xls::readWorkbook(path, progress);
    }
    // The whole file (at most kMaxFileSize), which the threads reading the sheets share.
    QByteArray image(qsizetype(opened.status.size), Qt::Uninitialized);
    // The four signature bytes just read belong to the image too.
    std::rewind(opened.file);
    const size_t got = std::fread(image.data(), 1, size_t(image.size()), opened.file);
    // Asked before fclose(), after which the handle may not be used. A short count without an
    // error is accepted and handled by the truncate() below.
    const bool failed = std::ferror(opened.file);
    std::fclose(opened.file);
    if (failed) {
        xls::ReadResult r;
        r.error = QStringLiteral("无法读取文件“%1”").arg(path);
        return r;
    }
    image.truncate(qsizetype(got)); // shorter if it shrank meanwhile
    return readImage(image, progress);
}

xls::ReadResult readWorkbookData(const QByteArray &fileImage)
{
    // The signature is tested before the size, so data of another kind goes to the .xls reader
    // whatever its length.
    if (!fileImage.startsWith(QByteArray("PK\x03\x04", 4)))
        return xls::readWorkbookData(fileImage);
    if (fileImage.size() > kMaxFileSize) {
        xls::ReadResult r;
        r.error = QStringLiteral("文件超过工作簿导入的上限 %1 MB").arg(kMaxFileSize >> 20);
        return r;
    }
    return readImage(fileImage, {});
}

} // namespace xlsx
