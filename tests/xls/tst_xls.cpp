/*
 * Tests the xls writer and reader against each other and against independent programs. Written
 * workbooks are read back by the reader and by xlrd, and both results are compared as Grids, which
 * leave out trailing empty cells and rows. Input that the writer would not produce is put together
 * record by record with the helpers below and handed to the reader from memory. Files that could
 * block a reader or exhaust memory are read in a forked child with a time and memory limit. Tests
 * that write files use a temporary folder of their own.
 */
#include "XlsReader.h"
#include "XlsTestSupport.h"
#include "XlsWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace xlstest;

namespace {

// A sheet as rows of texts, the header row first, without trailing empty cells or rows.
struct Grid {
    QString name;
    std::vector<QStringList> rows;
    bool operator==(const Grid &) const = default;
};

// Cells go first, because a row of empty cells becomes an empty row only then: {"a",""},{"",""}
// ends as {"a"}. Empty rows in the middle stay, so the rows after them keep their numbers.
Grid trimmed(Grid g)
{
    for (QStringList &r : g.rows)
        while (!r.isEmpty() && r.last().isEmpty())
            r.removeLast();
    while (!g.rows.empty() && g.rows.back().isEmpty())
        g.rows.pop_back();
    return g;
}

// The header becomes row 0 of the grid. Trimming hides a row that is shorter than its header,
// hence the warning before it.
std::vector<Grid> grids(const xls::ReadResult &r)
{
    std::vector<Grid> out;
    for (const xls::Sheet &s : r.sheets) {
        Grid g{s.name, {s.header}};
        for (const QStringList &row : s.rows) {
            if (row.size() != s.header.size())
                qWarning() << "row not padded to the header in" << s.name;
            g.rows.push_back(row);
        }
        out.push_back(trimmed(g));
    }
    return out;
}

// Cells as xlrd reads them (numbers as Python reprs); also the shared-string table.
std::vector<Grid> xlrdGrids(const QString &path, QStringList *sst = nullptr)
{
    QString error;
    const QByteArray json = runPython(QStringLiteral("xlrd_dump.py"), {path}, &error);
    // A failed script gives an empty list, so the comparison that follows fails on the number of
    // sheets while the log holds the reason.
    if (json.isEmpty()) {
        qWarning().noquote() << error;
        return {};
    }
    const QJsonObject doc = QJsonDocument::fromJson(json).object();
    std::vector<Grid> out;
    for (const QJsonValue &sv : doc.value(QStringLiteral("sheets")).toArray()) {
        Grid g{sv[QStringLiteral("name")].toString(), {}};
        for (const QJsonValue &rv : sv[QStringLiteral("rows")].toArray()) {
            QStringList row;
            for (const QJsonValue &c : rv.toArray())
                row << c.toString();
            g.rows.push_back(row);
        }
        out.push_back(trimmed(g));
    }
    if (sst)
        for (const QJsonValue &v : doc.value(QStringLiteral("sst")).toArray())
            *sst << v.toString();
    return out;
}

// Reports the first difference only. Sizes are compared before contents, so the indexes below are
// valid on both sides; rows and columns are counted from 1, as a spreadsheet shows them.
QString describe(const std::vector<Grid> &a, const std::vector<Grid> &b)
{
    if (a.size() != b.size())
        return QStringLiteral("%1 sheets against %2").arg(a.size()).arg(b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name)
            return QStringLiteral("sheet %1 named %2 against %3").arg(i).arg(a[i].name, b[i].name);
        if (a[i].rows.size() != b[i].rows.size())
            return QStringLiteral("%1: %2 rows against %3").arg(a[i].name).arg(a[i].rows.size()).arg(b[i].rows.size());
        for (size_t r = 0; r < a[i].rows.size(); ++r) {
            const QStringList &x = a[i].rows[r], &y = b[i].rows[r];
            for (qsizetype c = 0; c < std::max(x.size(), y.size()); ++c) {
                // value() gives an empty text past the end, so rows of different length need no
                // case of their own.
                const QString u = x.value(c), v = y.value(c);
                if (u != v)
                    return QStringLiteral("%1 row %2 col %3: [%4] against [%5]")
                        .arg(a[i].name)
                        .arg(r + 1)
                        .arg(c + 1)
                        .arg(u.left(60), v.left(60));
            }
        }
    }
    return {};
}

// Each argument is evaluated once, since it may read a file or run a script, and the message is
// built from the same values. QVERIFY2 returns from the function on failure, so this belongs
// directly in a test function.
#define COMPARE_GRIDS(actual, expected)                                                                                \
    do {                                                                                                               \
        const auto a_ = (actual);                                                                                      \
        const auto e_ = (expected);                                                                                    \
        QVERIFY2(a_ == e_, qPrintable(describe(a_, e_)));                                                              \
    } while (0)

// Writes sheets given as grids (header row first) and returns the result.
xls::WriteResult writeGrids(const QString &path, const std::vector<Grid> &sheets)
{
    // SheetToWrite holds a bare pointer, so the sources have to live until writeWorkbook()
    // returns. Being held by unique_ptr, they keep their addresses while the vector grows.
    std::vector<std::unique_ptr<xls::VectorRowSource>> sources;
    std::vector<xls::SheetToWrite> toWrite;
    for (const Grid &g : sheets) {
        // Takes the rows after the header, so a grid must have at least its header row.
        std::vector<QStringList> rows(g.rows.begin() + 1, g.rows.end());
        sources.push_back(std::make_unique<xls::VectorRowSource>(g.rows.front(), rows));
        toWrite.push_back({g.name, sources.back().get()});
    }
    return xls::writeWorkbook(path, toWrite);
}

// The writer stores CRLF as LF, so the expected texts are changed in the same way; a lone CR
// stays. The trimming makes hand-written grids comparable with what grids() and xlrdGrids()
// return.
std::vector<Grid> lfOnly(std::vector<Grid> g)
{
    for (Grid &s : g)
        for (QStringList &r : s.rows)
            for (QString &v : r)
                v.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (Grid &s : g)
        s = trimmed(s);
    return g;
}

// Walks the records of a workbook stream.
struct Rec {
    quint16 type;
    // Offset of the record's header in the stream; its data starts 4 bytes further on, which is
    // where tests patch.
    qsizetype pos;
    QByteArray data;
};
// Goes by the length fields alone, without regard to BOF and EOF. A last record that claims more
// than there is gets the bytes that are left, and the walk ends.
std::vector<Rec> records(const QByteArray &stream)
{
    std::vector<Rec> out;
    for (qsizetype p = 0; p + 4 <= stream.size();) {
        const quint16 type = qFromLittleEndian<quint16>(stream.constData() + p);
        const quint16 len = qFromLittleEndian<quint16>(stream.constData() + p + 2);
        out.push_back({type, p, stream.mid(p + 4, len)});
        p += 4 + len;
    }
    return out;
}

// Rows as UTF-8, as the engine gives them: `make(r, cells)` fills data row r or says there is none.
class Utf8Rows : public xls::TextRowSource {
public:
    using Make = std::function<bool(qint64, std::vector<std::string> &)>;
    Utf8Rows(QStringList header, Make make, qint64 hint = -1)
        : m_header(std::move(header)), m_make(std::move(make)), m_hint(hint)
    {}
    QStringList columns() const override { return m_header; }
    bool next(std::vector<std::string_view> &row) override
    {
        if (!m_make(m_read, m_cells))
            return false;
        ++m_read;
        // The views point into m_cells, which the next call overwrites, so a caller may use a row
        // only until it asks for another.
        row.assign(m_cells.begin(), m_cells.end());
        return true;
    }
    qint64 sizeHint() const override { return m_hint; }
    // Rows handed out so far; the cancellation test uses it to see how early the writer stopped.
    qint64 read() const { return m_read; }

private:
    QStringList m_header;
    Make m_make;
    qint64 m_hint;
    qint64 m_read = 0;
    std::vector<std::string> m_cells;
};

std::unique_ptr<Utf8Rows> utf8RowsOf(const Grid &g)
{
    // The rows are shared with the lambda, which lives on in the returned source after this
    // function has ended; a std::function also has to be copyable. Data row 0 is g.rows[1].
    auto rows = std::make_shared<std::vector<std::vector<std::string>>>();
    for (size_t r = 1; r < g.rows.size(); ++r) {
        rows->emplace_back();
        for (const QString &v : g.rows[r])
            rows->back().push_back(v.toStdString());
    }
    return std::make_unique<Utf8Rows>(
        g.rows.front(),
        [rows](qint64 r, std::vector<std::string> &cells) {
            if (r >= qint64(rows->size()))
                return false;
            cells = (*rows)[size_t(r)];
            return true;
        },
        qint64(rows->size()));
}

QStringList dirEntries(const QString &dir)
{
    // Hidden entries are listed too, so that a leftover temporary file with a leading dot would be
    // noticed.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// Qt Test runs these slots in the order declared. A slot ending in _data fills a table first, and
// the slot of the same name without the ending then runs once for each row of it, getting the
// columns through QFETCH.
class TestXls : public QObject {
    Q_OBJECT

private slots:
    void writtenWorkbookReadsTheSameInXlrdAndBack();
    void stringsOnRecordBoundaries_data();
    void stringsOnRecordBoundaries();
    void limitsAreRefusedWithoutLeavingAFile_data();
    void limitsAreRefusedWithoutLeavingAFile();
    void largestSheetIsWritten();
    void failedWritesLeaveNothing();
    void utf8RowsWriteWhatTextRowsWrite();
    void utf8RowsLimits_data();
    void utf8RowsLimits();
    void utf8RowsStopWhenCancelled();
    void readsOtherProgramsWorkbooks_data();
    void readsOtherProgramsWorkbooks();
    void cellRecords_data();
    void cellRecords();
    void sharedStringsAcrossContinues();
    void badFiles_data();
    void badFiles();
    void damagedCopiesNeverCrash();
    void absurdNumbersStayBounded();
    void cellsOutOfOrderLandInPlace();
    void sparseSheetsStayWithinMemory();
    void pathsThatAreNoRegularFileAreRefusedUnread_data();
    void pathsThatAreNoRegularFileAreRefusedUnread();
    void loneSurrogatesBecomeReplacementCharacters_data();
    void loneSurrogatesBecomeReplacementCharacters();
    void columnsMatchRegardlessOfAsciiCase();
    void datesTimesAndErrorsAsXlwtWritesThem();
    void largeWorkbookRoundTrip();
};

void TestXls::writtenWorkbookReadsTheSameInXlrdAndBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("交换.xls"));

    // 75 × 4, 2,000 × 10 and 4,000 × 5 characters. The checks below hold these lengths fast,
    // because the number of records each text spans follows from them.
    const QString text300 = QStringLiteral("科研成果").repeated(75);
    const QString latin20k = QStringLiteral("abcdefghij").repeated(2000); // 8-bit, three records
    const QString mixed20k = QStringLiteral("abc中文").repeated(4000);    // 16-bit, five records
    QCOMPARE(text300.size(), 300);
    QCOMPARE(latin20k.size(), 20000);
    QCOMPARE(mixed20k.size(), 20000);

    const std::vector<Grid> sheets = {
        {QStringLiteral("DBGrid1"),
         {{"GUID", "单位名称", "备注", "Q15", "xh"},
          {"{6F9619FF-8B86-4011-B42D-00C04FC964FF}", "北京大学", "第一行\r\n第二行\r\n", "A|B|C", "1"},
          {"{6F9619FF-8B86-4011-B42D-00C04FC964F0}", "  空格  ", "O'Brien's \"引号\"", "", "2"},
          {"", "", "", "", ""},
          {"", "北京大学", text300, "", "0"},
          {"x", "𠀀字😀", latin20k, mixed20k, "002"}}},
        {QStringLiteral("DBGrid2"), {{"xh", "xmmc", "cgmc"}}}, // header only
        {QStringLiteral("DBGrid3"), {{"项目名称", "", "最后"}, {"", "", "只有最后一列"}, {"项目", "", ""}}},
    };
    const xls::WriteResult w = writeGrids(path, sheets);
    QVERIFY2(w.ok, qPrintable(w.error));
    QCOMPARE(w.bytes, QFileInfo(path).size());
    // The workbook must be the only entry, so a temporary file left beside it would fail the test.
    QCOMPARE(dirEntries(dir.path()), QStringList{QStringLiteral("交换.xls")});

    // Both readers are held to the same expectation: xlrd shows that the file is right for others,
    // the project's own reader that the round trip is.
    const std::vector<Grid> expected = lfOnly(sheets);
    QStringList sst;
    COMPARE_GRIDS(xlrdGrids(path, &sst), expected);
    COMPARE_GRIDS(grids(xls::readWorkbook(path)), expected);

    // The table holds each text once and no empty text.
    QVERIFY(!sst.contains(QString()));
    // A set drops duplicates, so equal sizes mean that no text is stored twice.
    QCOMPARE(QSet<QString>(sst.begin(), sst.end()).size(), sst.size());
    // This text stands in two rows of the first sheet, so the check above covers a text that
    // really is shared.
    QVERIFY(sst.contains(QStringLiteral("北京大学")));

    // Records within the size limit; only the first sheet selected.
    const std::vector<Rec> recs = records(workbookStream(path));
    QVERIFY(!recs.empty());
    QList<bool> selected;
    for (const Rec &r : recs) {
        QVERIFY(r.data.size() <= 8224);
        // 0x023E is WINDOW2, of which each sheet has one, and 0x0200 is its "selected" bit. With
        // several sheets selected, a spreadsheet program would treat them as a group and apply an
        // edit to all of them.
        if (r.type == 0x023E)
            selected << bool(qFromLittleEndian<quint16>(r.data.constData()) & 0x0200);
    }
    QCOMPARE(selected, (QList<bool>{true, false, false}));
}

// A workbook with the one-column header "h", a Latin filler and then the text
// under test: the filler ends `gap` bytes before the end of the SST record
// (8,224 data bytes: 8 count bytes, 4 for "h", 3 + filler length for the filler).
void TestXls::stringsOnRecordBoundaries_data()
{
    // `gap` is the room left in the record. A string's header takes 3 bytes and each character 1
    // or 2, so gap 6 leaves 3 bytes for 16-bit text: one character and a byte that must stay
    // unused. Gap 9 leaves 6, exactly three characters.
    QTest::addColumn<int>("gap");
    QTest::addColumn<QString>("text");
    QTest::newRow("record exactly full") << 0 << QStringLiteral("abc");
    QTest::newRow("room for less than a header") << 2 << QStringLiteral("abc");
    QTest::newRow("room for a header only, 8-bit") << 3 << QStringLiteral("abc");
    QTest::newRow("room for a header only, 16-bit") << 3 << QStringLiteral("中文字符串");
    QTest::newRow("8-bit split after one char") << 4 << QStringLiteral("abcdef");
    QTest::newRow("header and one byte, 16-bit") << 4 << QStringLiteral("中文");
    QTest::newRow("16-bit char would split") << 6 << QStringLiteral("一二三四五");
    QTest::newRow("16-bit exact fit") << 9 << QStringLiteral("一二三");
    // An emoji is two 16-bit units. Gap 5 has room for the header and the first unit only; gap 7
    // for the header, one character and the first unit; gap 9 for the whole pair.
    QTest::newRow("pair first, only its high half fits") << 5 << QStringLiteral("😀中");
    QTest::newRow("pair would straddle the boundary") << 7 << QStringLiteral("中😀尾");
    QTest::newRow("pair ends exactly at the boundary") << 9 << QStringLiteral("中😀尾巴");
}

void TestXls::stringsOnRecordBoundaries()
{
    QFETCH(int, gap);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.xls"));
    // 8,224 − 8 − 4 − 3 = 8,209, so with gap 0 the filler's last byte is the last of the record.
    const QString filler(8209 - gap, QLatin1Char('f'));
    // The texts after the one under test show whether a reader is still in step once it has
    // crossed the boundary.
    const std::vector<Grid> sheets = {{QStringLiteral("DBGrid1"), {{"h"}, {filler}, {text}, {"after"}, {text + text}}}};
    const xls::WriteResult w = writeGrids(path, sheets);
    QVERIFY2(w.ok, qPrintable(w.error));

    // The construction holds: the filler starts right after "h" in the SST record.
    const QByteArray stream = workbookStream(path);
    const std::vector<Rec> recs = records(stream);
    auto sst = std::find_if(recs.begin(), recs.end(), [](const Rec &r) { return r.type == 0x00FC; });
    QVERIFY(sst != recs.end());
    // Offset 12 is past the 8 count bytes and the 4 of "h"; byte 14 is the option byte, 0 for
    // 8-bit text. If the writer ever ordered its strings differently, this would fail, rather than
    // the test passing without reaching a boundary.
    QCOMPARE(qFromLittleEndian<quint16>(sst->data.constData() + 12), quint16(filler.size()));
    QCOMPARE(sst->data.at(14), char(0));

    COMPARE_GRIDS(xlrdGrids(path), sheets);
    COMPARE_GRIDS(grids(xls::readWorkbook(path)), sheets);
}

void TestXls::limitsAreRefusedWithoutLeavingAFile_data()
{
    // A non-zero text length selects the source with the long text, and the other two columns are
    // then not used. 65,536 data rows are one too many because the header takes a row of the sheet
    // as well.
    QTest::addColumn<int>("columns");
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<int>("textLength");
    QTest::newRow("65,536 data rows") << 2 << qint64(65536) << 0;
    QTest::newRow("257 columns") << 257 << qint64(3) << 0;
    QTest::newRow("32,768-char text") << 3 << qint64(10) << 32768;
}

void TestXls::limitsAreRefusedWithoutLeavingAFile()
{
    QFETCH(int, columns);
    QFETCH(qint64, rows);
    QFETCH(int, textLength);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("limit.xls"));

    GeneratedRows generated(columns, rows);
    xls::VectorRowSource longText({"a", "b", "c"}, {{"x", "y", "z"}, {"x", QString(textLength, QChar(0x4E2D)), "z"}});
    // The cast gives both branches of the conditional one type; the two classes have only their
    // base in common.
    xls::RowSource *source = textLength ? static_cast<xls::RowSource *>(&longText) : &generated;
    // A good sheet stands first, so the refusal comes after work has begun, and the error has to
    // name the second sheet.
    xls::VectorRowSource first({"a"}, {{"1"}});
    const xls::WriteResult w = xls::writeWorkbook(path, {{"DBGrid1", &first}, {"DBGrid2", source}});
    QVERIFY(!w.ok);
    QVERIFY2(w.error.contains(QStringLiteral("DBGrid2")), qPrintable(w.error));
    QVERIFY2(w.error.contains(QStringLiteral("上限")), qPrintable(w.error));
    QCOMPARE(dirEntries(dir.path()), QStringList());
}

// The largest sheet the format holds, and the longest text, are written and read back.
void TestXls::largestSheetIsWritten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("max.xls"));
    // With the header this makes 65,536 rows, the most a sheet can have.
    GeneratedRows rows(2, 65535);
    const QString longest(32767, QChar(0x6587));
    xls::VectorRowSource text({"长"}, {{longest}});
    qint64 lastDone = -1, lastTotal = -1;
    bool monotonic = true;
    const xls::WriteResult w =
        xls::writeWorkbook(path, {{"DBGrid1", &rows}, {"DBGrid2", &text}}, [&](qint64 done, qint64 total) {
            // Progress must not go back and must not pass the total.
            monotonic = monotonic && done >= lastDone && done <= total;
            lastDone = done;
            lastTotal = total;
        });
    QVERIFY2(w.ok, qPrintable(w.error));
    QVERIFY(monotonic);
    // 65,535 rows and 1 row make 65,536, and each counts twice because these sources are read in
    // two passes.
    QCOMPARE(lastTotal, qint64(2 * 65536));
    QCOMPARE(lastDone, lastTotal);

    const xls::ReadResult r = xls::readWorkbook(path);
    QVERIFY2(r.ok, qPrintable(r.error));
    const xls::Sheet *s = r.sheet(QStringLiteral("DBGrid1"));
    QVERIFY(s);
    QCOMPARE(s->rows.size(), size_t(65535));
    QCOMPARE(s->header, rows.columns());
    // Data row 65534 is the last one; its first cell is the prefix and 65,534 × 7 = 458738. A row
    // lost or shifted on the way would show here or in row 1000.
    QCOMPARE(s->rows.back(), (QStringList{rows.value(65534, 0), rows.value(65534, 1)}));
    QCOMPARE(s->rows[1000], (QStringList{rows.value(1000, 0), rows.value(1000, 1)}));
    QCOMPARE(r.sheet(QStringLiteral("DBGrid2"))->rows.at(0).at(0), longest);
}

namespace {
// Gives different rows on the second pass, as a table changed by another user might.
class ShiftingRows : public xls::RowSource {
public:
    QStringList columns() const override { return {"a"}; }
    void rewind() override
    {
        m_pos = 0;
        ++m_pass;
    }
    bool next(QStringList &row) override
    {
        // The number of rows depends on the pass: 4 after the first rewind, 5 after the second. So
        // two passes disagree whether or not the writer rewinds before the first.
        if (m_pos >= 3 + m_pass)
            return false;
        row = {QStringLiteral("行%1").arg(m_pos++)};
        return true;
    }

private:
    int m_pos = 0, m_pass = 0;
};
} // namespace

void TestXls::failedWritesLeaveNothing()
{
    QTemporaryDir dir;
    xls::VectorRowSource ok({"a"}, {{"1"}});

    // The folder "missing" does not exist, so there is no place to create the file in.
    const xls::WriteResult noDir =
        xls::writeWorkbook(dir.filePath(QStringLiteral("missing/x.xls")), {{"DBGrid1", &ok}});
    QVERIFY(!noDir.ok);
    QVERIFY(!noDir.error.isEmpty());

    ShiftingRows shifting;
    const QString path = dir.filePath(QStringLiteral("x.xls"));
    // The error has to say that the data changed between the passes, not just that the write
    // failed.
    const xls::WriteResult changed = xls::writeWorkbook(path, {{"DBGrid1", &ok}, {"DBGrid2", &shifting}});
    QVERIFY(!changed.ok);
    QVERIFY2(changed.error.contains(QStringLiteral("变化")), qPrintable(changed.error));

    // A slash is not allowed in a sheet name.
    const xls::WriteResult badName = xls::writeWorkbook(path, {{"DB/Grid1", &ok}});
    QVERIFY(!badName.ok);
    // Sheet names that differ only in case count as the same name.
    const xls::WriteResult twice = xls::writeWorkbook(path, {{"DBGrid1", &ok}, {"dbgrid1", &ok}});
    QVERIFY(!twice.ok);
    // Checked once for the four refused writes above; none may have left a file, complete or
    // partial.
    QCOMPARE(dirEntries(dir.path()), QStringList());

    // A complete write replaces an existing file.
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old content");
    old.close();
    QVERIFY(xls::writeWorkbook(path, {{"DBGrid1", &ok}}).ok);
    QCOMPARE(dirEntries(dir.path()), QStringList{QStringLiteral("x.xls")});
    const xls::ReadResult r = xls::readWorkbook(path);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.sheets.at(0).rows.at(0), QStringList{"1"});
}

// The engine's UTF-8, read once, makes the very workbook that the same texts read twice as QStrings
// make: line breaks, texts over several records, pairs, empty cells, many batches of rows and a string
// table that outgrows its first size.
void TestXls::utf8RowsWriteWhatTextRowsWrite()
{
    QTemporaryDir dir;
    Grid many{QStringLiteral("DBGrid2"), {{"GUID", "单位", "序号", "备注"}}};
    // The cells come in different rhythms: the first column is unique, the second repeats every
    // 700 rows, the third is empty in every third row, and every 250th row has a line break and an
    // emoji. The other remarks hold a lone CR, which is kept.
    for (int r = 0; r < 3000; ++r)
        many.rows.push_back({QStringLiteral("{%1}").arg(r), QStringLiteral("单位%1").arg(r % 700),
                             r % 3 ? QString::number(r % 10) : QString(),
                             r % 250 == 0 ? QStringLiteral("第一行\r\n第二行😀") : QStringLiteral("a\rb")});
    const std::vector<Grid> sheets = {
        {QStringLiteral("DBGrid1"),
         {{"GUID", "单位名称", "备注", "Q15"},
          {"{6F9619FF-8B86-4011-B42D-00C04FC964FF}", "北京大学", "第一行\r\n第二行\r\n", "A|B|C"},
          {"", "", "", ""},
          {"x", "𠀀字😀", QStringLiteral("abcdefghij").repeated(2000), QStringLiteral("abc中文").repeated(4000)},
          {"北京大学", "", "", "北京大学"}}},
        many,
        {QStringLiteral("DBGrid3"), {{"项目名称", "", "最后"}}},
    };
    const QString twice = dir.filePath(QStringLiteral("twice.xls")), once = dir.filePath(QStringLiteral("once.xls"));
    // The reference workbook, made from QString sources; the same grids then go through the UTF-8
    // sources.
    QVERIFY(writeGrids(twice, sheets).ok);

    std::vector<std::unique_ptr<Utf8Rows>> sources;
    std::vector<xls::SheetToWrite> toWrite;
    for (const Grid &g : sheets) {
        sources.push_back(utf8RowsOf(g));
        // The field that is set tells the writer the kind of source: `text` for UTF-8 rows, `rows`
        // for QString rows.
        toWrite.push_back({.name = g.name, .text = sources.back().get()});
    }
    qint64 lastDone = -1, lastTotal = -1;
    bool monotonic = true;
    const xls::WriteResult w = xls::writeWorkbook(once, toWrite, [&](qint64 done, qint64 total) {
        monotonic = monotonic && done >= lastDone && done <= total;
        lastDone = done;
        lastTotal = total;
    });
    QVERIFY2(w.ok, qPrintable(w.error));
    QVERIFY(monotonic);
    // The first sheet has 4 data rows, the second 3,000 and the third none. Each row counts twice
    // in the total, although a UTF-8 source is read once.
    QCOMPARE(lastTotal, qint64(2 * (4 + 3000)));
    QCOMPARE(lastDone, lastTotal);

    const QByteArray expected = workbookStream(twice);
    // workbookStream() returns nothing when it fails, and two empty streams would be equal; the
    // size rules that out.
    QVERIFY(expected.size() > 100000);
    // Byte for byte the same, so strings got the same table positions and records were split at
    // the same places.
    QVERIFY(workbookStream(once) == expected);
    COMPARE_GRIDS(xlrdGrids(once), lfOnly(sheets));

    // Both kinds in one workbook.
    const QString mixed = dir.filePath(QStringLiteral("mixed.xls"));
    // The middle sheet comes from QStrings and the outer two from UTF-8. The result must still be
    // the same stream, so the string table may not depend on which kind of source a text came
    // from.
    xls::VectorRowSource second(many.rows.front(), {many.rows.begin() + 1, many.rows.end()});
    const std::unique_ptr<Utf8Rows> first = utf8RowsOf(sheets[0]), third = utf8RowsOf(sheets[2]);
    QVERIFY(xls::writeWorkbook(mixed, {{.name = sheets[0].name, .text = first.get()},
                                       {.name = many.name, .rows = &second},
                                       {.name = sheets[2].name, .text = third.get()}})
                .ok);
    QVERIFY(workbookStream(mixed) == expected);
}

void TestXls::utf8RowsLimits_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<qint64>("rows");
    // Counted from 0 without the header, while the messages count sheet rows from 1 with it. So 4
    // here is row 6 in the message, and 3999 is row 4001.
    QTest::addColumn<qint64>("longAt"); // data row holding the long text, -1 for none
    QTest::addColumn<QString>("longText");
    QTest::addColumn<QString>("refusal"); // empty: written
    const QString chinese(32767, QChar(0x4E2D));
    QTest::newRow("65,536 data rows") << 2 << qint64(65536) << qint64(-1) << QString() << QStringLiteral("65535 行");
    QTest::newRow("257 columns") << 257 << qint64(3) << qint64(-1) << QString() << QStringLiteral("257 列");
    // The limit is on characters: 32,767 of these take 98,301 bytes in UTF-8 and are still
    // accepted.
    QTest::newRow("32,767 Chinese characters, three times as many bytes")
        << 3 << qint64(10) << qint64(4) << chinese << QString();
    QTest::newRow("32,768 Chinese characters")
        << 3 << qint64(10) << qint64(4) << chinese + u'中' << QStringLiteral("第 6 行第 2 列的文本有 32768 个字符");
    // 32,766 letters and CRLF are 32,768 characters, one too many; with LF alone they are 32,767
    // and fit. The length must therefore be judged after the line break is converted.
    QTest::newRow("32,768 until CRLF becomes LF")
        << 3 << qint64(10) << qint64(4) << QString(32766, u'x') + u"\r\n"_qs << QString();
    QTest::newRow("a long text after many batches, the rows read on")
        << 3 << qint64(5000) << qint64(3999) << chinese + u'中' << QStringLiteral("第 4001 行第 2 列");
}

void TestXls::utf8RowsLimits()
{
    QFETCH(int, columns);
    QFETCH(qint64, rows);
    QFETCH(qint64, longAt);
    QFETCH(QString, longText);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("limit.xls"));
    QStringList header;
    for (int c = 0; c < columns; ++c)
        header << QStringLiteral("列%1").arg(c);
    const std::string longUtf8 = longText.toStdString();
    Utf8Rows source(header, [&](qint64 r, std::vector<std::string> &cells) {
        if (r >= rows)
            return false;
        // Each cell of a row holds the row's number, except that the second cell of row `longAt`
        // gets the long text. With -1 no row matches.
        cells.assign(size_t(columns), std::to_string(r));
        if (r == longAt)
            cells[1] = longUtf8;
        return true;
    });
    // As in the QString test, a good sheet stands before the one under test.
    Grid first{QStringLiteral("DBGrid1"), {{"a"}, {"1"}}};
    const std::unique_ptr<Utf8Rows> firstSource = utf8RowsOf(first);
    const xls::WriteResult w = xls::writeWorkbook(
        path, {{.name = first.name, .text = firstSource.get()}, {.name = "DBGrid2", .text = &source}});
    if (refusal.isEmpty()) {
        QVERIFY2(w.ok, qPrintable(w.error));
        const xls::ReadResult r = xls::readWorkbook(path);
        QVERIFY2(r.ok, qPrintable(r.error));
        // The index is the data row and 1 the second column, where the source placed the long
        // text; it must come back whole, with LF for CRLF.
        QCOMPARE(r.sheet(QStringLiteral("DBGrid2"))->rows.at(size_t(longAt)).at(1),
                 QString(longText).replace(u"\r\n"_qs, u"\n"_qs));
        return;
    }
    QVERIFY(!w.ok);
    QVERIFY2(w.error.contains(QStringLiteral("DBGrid2")), qPrintable(w.error));
    QVERIFY2(w.error.contains(QStringLiteral("上限")), qPrintable(w.error));
    QVERIFY2(w.error.contains(refusal), qPrintable(w.error));
    QCOMPARE(dirEntries(dir.path()), QStringList());
}

// A cancel is seen while the rows are read, which then stop; nothing is left.
void TestXls::utf8RowsStopWhenCancelled()
{
    QTemporaryDir dir;
    Utf8Rows source({"a", "b"}, [](qint64 r, std::vector<std::string> &cells) {
        cells = {"行" + std::to_string(r), std::to_string(r % 7)};
        return r < 60000;
    });
    int asked = 0;
    // The last argument is asked for a cancel. It answers true at the third call only, so the
    // writer has to act on that one answer and cannot count on hearing it again.
    const xls::WriteResult w =
        xls::writeWorkbook(dir.filePath(QStringLiteral("x.xls")), {{.name = "DBGrid1", .text = &source}}, {},
                           [&] { return ++asked == 3; });
    QVERIFY(!w.ok);
    QCOMPARE(w.error, xls::cancelledError());
    // A writer that noticed the cancel only at the end would have read all 60,000 rows.
    QVERIFY2(source.read() < 20000, qPrintable(QString::number(source.read())));
    QCOMPARE(dirEntries(dir.path()), QStringList());
}

void TestXls::readsOtherProgramsWorkbooks_data()
{
    QTest::addColumn<QString>("file");
    // Only the reader's side is trimmed in the comparison, so rows written here must leave out
    // trailing empty cells themselves.
    QTest::addColumn<std::vector<Grid>>("expected");
    // 9,000 characters, 18,000 bytes in 16-bit form, so the text has to run over several records.
    const QString longText = QStringLiteral("长文本").repeated(3000);

    QTest::newRow("xlwt: numbers, a date, another column order")
        << QString() // written at test time
        << std::vector<Grid>{
               {"DBGrid1",
                {{"单位名称", "额外列", "GUID", "填写日期", "年份"},
                 {"  北京大学  ", "忽略", "{A1B2C3D4-0000-4000-8000-000000000001}", "2011-07-15", "2011"},
                 {"清华大学", "", "", "", "2010"}}},
               {"DBGrid2",
                {{"xh", "xmmc", "cgmc"}, {"1", "项目1", "3.5"}, {"2", "项目2", "-0.25"}, {"3", "项目3", "TRUE"}}},
               {"DBGrid3", {{"项目名称"}}}};
    QTest::newRow("LibreOffice: empty strings, dates, formulas, rich text, long text")
        << QStringLiteral(XLS_FIXTURES "/libreoffice.xls")
        << std::vector<Grid>{{"DBGrid1",
                              {{"GUID", "单位名称", "填写日期", "年份", "备注", "公式数值", "公式真假"},
                               {"{0A1B2C3D-0000-4000-8000-00000000000A}", "北京大学", "2011-07-15", "2011", "", "3.5"},
                               {"", "  清华大学  ", "", "3.25", "普通粗体结尾", "2012", "TRUE"},
                               {"长", longText}}},
                             {"DBGrid2", {{"xh", "xmmc"}, {"1", "第一行\n第二行"}, {"2", "O'Brien"}}},
                             {"DBGrid3", {{"项目名称"}}}};
    QTest::newRow("Gnumeric: typed numbers, formulas with text results")
        << QStringLiteral(XLS_FIXTURES "/gnumeric.xls")
        << std::vector<Grid>{{"DBGrid1",
                              {{"GUID", "单位名称", "年份", "公式文本", "公式数值"},
                               {"{0A1B2C3D-0000-4000-8000-00000000000B}", "复旦大学", "2011", "复旦大学", "3.5"},
                               {"", "南京大学", "2", "", "4022"}}},
                             {"DBGrid2", {{"xh", "xmmc", "金额"}, {"1", "项目一", "3.5"}, {"2", "", "-12.75"}}},
                             {"DBGrid3", {{"项目名称"}}}};
}

void TestXls::readsOtherProgramsWorkbooks()
{
    QFETCH(QString, file);
    QFETCH(std::vector<Grid>, expected);
    QTemporaryDir dir;
    if (file.isEmpty()) {
        file = dir.filePath(QStringLiteral("xlwt.xls"));
        QString error;
        // The script writes the workbook to the path it is given; its printed output does not
        // matter, only whether there was an error.
        runPython(QStringLiteral("xlwt_write.py"), {file}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    const xls::ReadResult r = xls::readWorkbook(file);
    QVERIFY2(r.ok, qPrintable(r.error));
    COMPARE_GRIDS(grids(r), expected);

    // Columns are found by their header names, wherever they stand.
    const xls::Sheet *first = r.sheet(QStringLiteral("DBGrid1"));
    QVERIFY(first);
    // The xlwt file has this column first and GUID third, the two fixtures have GUID first and
    // this one second. So the expected index is 0 for xlwt and 1 for the others.
    QCOMPARE(first->column(QStringLiteral("单位名称")), 1 - int(file.endsWith(QLatin1String("xlwt.xls"))));
    // Asked for with spaces around the name, which the lookup has to ignore.
    QCOMPARE(first->column(QStringLiteral(" GUID ")), file.endsWith(QLatin1String("xlwt.xls")) ? 2 : 0);
    QCOMPARE(first->column(QStringLiteral("没有这一列")), -1);
    QVERIFY(!r.sheet(QStringLiteral("DBGrid4")));
    // Checked here because the grids were trimmed and would not show a row shorter than its
    // header.
    for (const xls::Sheet &s : r.sheets)
        for (const QStringList &row : s.rows)
            QCOMPARE(row.size(), s.header.size());
}

namespace {

// A cell format reduced to what matters here, the number format's index at offset 2; zeros fill it
// up to the 20 bytes of a BIFF8 XF record.
QByteArray xf(quint16 format)
{
    return record(0x00E0, u16(0) + u16(format) + QByteArray(16, 0));
}
// Defines a custom number format under the index by which an XF refers to it.
QByteArray format(quint16 index, const QString &code)
{
    return record(0x041E, u16(index) + biffString(code, false));
}
// The start that the cell records have in common: row and column, counted from 0, and the index of
// the XF.
QByteArray cellHead(quint16 row, quint16 col, quint16 xfIndex)
{
    return u16(row) + u16(col) + u16(xfIndex);
}
// A cell that holds its text itself instead of an index into the shared strings.
QByteArray label(quint16 row, quint16 col, const QString &s, bool wide = true)
{
    return record(0x0204, cellHead(row, col, 0) + biffString(s, wide));
}
// The row is fixed at 1, the first below the header, as it is in rk() and formula(), so that test
// rows give only columns.
QByteArray number(quint16 col, double v, quint16 xfIndex = 0)
{
    return record(0x0203, cellHead(1, col, xfIndex) + f64(v));
}
// The two lowest bits of `v` are flags: bit 0 means "divide by 100", and bit 1 that the upper 30
// bits are a signed integer and not the top of a double.
QByteArray rk(quint16 col, quint32 v, quint16 xfIndex = 0)
{
    return record(0x027E, cellHead(1, col, xfIndex) + u32(v));
}
// Keeps the upper half of the double. 3.5 has only zeros below that and survives as 0x400C0000;
// its two lowest bits are zero as well, which leaves them free for the flags. Other values would
// lose digits.
quint32 rkDouble(double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    return quint32(bits >> 32);
}
QByteArray formula(quint16 col, const QByteArray &result)
{
    // Result, flags, a 4-byte cache field and a one-token formula (an integer 1).
    return record(0x0006, cellHead(1, col, 0) + result + u16(0) + u32(0) + u16(3) + char(0x1E) + u16(1));
}
// Builds the 8 bytes that stand where a numeric result would. The 0xFFFF at the end marks them as
// no number, and the first byte is the kind: 0 a text that follows in a STRING record, 1 a
// boolean, 2 an error, 3 an empty text.
QByteArray nonNumeric(quint8 type, quint8 value)
{
    return QByteArray(1, char(type)) + char(0) + char(value) + QByteArray(3, 0) + u16(0xFFFF);
}

// Globals every crafted book shares: XF 0 general, 1 built-in date, 2 custom date,
// 3 a "d" inside quotes, 4 a bracketed colour, 5 time only.
QByteArray craftedGlobals(bool date1904 = false)
{
    QByteArray g;
    // The DATEMODE record with 1 makes days count from 1904 instead of 1900.
    if (date1904)
        g += record(0x0022, u16(1));
    g += format(164, QStringLiteral("yyyy\\-mm\\-dd")) + format(165, QStringLiteral("0.00\" d\""))
         + format(166, QStringLiteral("[Red]0.00")) + format(167, QStringLiteral("h:mm"));
    // The order gives the XF indexes that the cells below use, so a new format has to go at the
    // end.
    for (quint16 f : {0, 14, 164, 165, 166, 167})
        g += xf(f);
    return g;
}

} // namespace

void TestXls::cellRecords_data()
{
    QTest::addColumn<bool>("date1904");
    QTest::addColumn<QByteArray>("cells");
    QTest::addColumn<QStringList>("expected"); // row 2 from column A on

    QTest::newRow("LABEL 8-bit and 16-bit")
        << false << label(1, 0, "abc", false) + label(1, 1, "中文") << QStringList{"abc", "中文"};
    // The number of runs follows the text, then one run of two 16-bit values. The reader has to
    // take the text and leave these 6 bytes alone.
    QTest::newRow("RSTRING, runs skipped")
        << false << record(0x00D6, cellHead(1, 0, 0) + biffString("粗体", true) + u16(1) + u16(0) + u16(1))
        << QStringList{"粗体"};
    // Expected is the shortest text that reads back as the same double, which for 0.1 + 0.2 takes
    // 17 digits.
    QTest::newRow("NUMBER in shortest form")
        << false
        << number(0, 2011) + number(1, 3.5) + number(2, -0.1) + number(3, 123456.789) + number(4, 1e20)
               + number(5, 0.1 + 0.2)
        << QStringList{"2011", "3.5", "-0.1", "123456.789", "1e+20", "0.30000000000000004"};
    // (314 << 2) | 3 has both flags set: the integer 314, divided by 100, is 3.14. For −5 the
    // flags are cut off by a shift that must keep the sign. 1234.0 with bit 0 is a double to be
    // divided, 12.34.
    QTest::newRow("RK integer, integer/100, double, double/100")
        << false
        << rk(0, (2011u << 2) | 2) + rk(1, (314u << 2) | 3) + rk(2, rkDouble(3.5)) + rk(3, rkDouble(1234.0) | 1)
               + rk(4, quint32(-5 * 4) | 2)
        << QStringList{"2011", "3.14", "3.5", "12.34", "-5"};
    // One record for several cells: the row, the first column, a pair of XF and value for each
    // cell, and the last column. It starts in column B, so A stays empty.
    QTest::newRow("MULRK") << false
                           << record(0x00BD, u16(1) + u16(1) + u16(0) + u32((7u << 2) | 2) + u16(0) + u32(rkDouble(2.5))
                                                 + u16(2))
                           << QStringList{"", "7", "2.5"};
    // Day 40739 is 2011-07-15, and the .75 is three quarters of a day, 18:00. XF 3 and 4 have a
    // "d" only within quotes or in a colour's name, so their cells have to stay numbers.
    QTest::newRow("date formats") << false
                                  << number(0, 40739, 1) + number(1, 40739.75, 2) + number(2, 40739, 3)
                                         + number(3, 40739, 4) + rk(4, (40739u << 2) | 2, 1) + number(5, 0.5, 5)
                                  << QStringList{"2011-07-15", "2011-07-15 18:00:00", "40739",
                                                 "40739",      "2011-07-15",          "12:00:00"};
    // The two systems are 1,462 days apart: 40739 − 1462 = 39277. The second cell has no date
    // format and is not shifted.
    QTest::newRow("1904 date system") << true << number(0, 39277, 1) + number(1, 39277)
                                      << QStringList{"2011-07-15", "39277"};
    // The text result comes in a later STRING record, with a shared-formula record (0x04BC)
    // between the two. The reader has to pass over that one and still know which cell is waiting
    // for its text.
    QTest::newRow("FORMULA results") << false
                                     << formula(0, f64(2011)) + formula(1, nonNumeric(0, 0))
                                            + record(0x04BC, QByteArray(10, 0))
                                            + record(0x0207, biffString("文本结果", true))
                                            + formula(2, nonNumeric(1, 1)) + formula(3, nonNumeric(2, 0x07))
                                            + formula(4, nonNumeric(3, 0)) + formula(5, nonNumeric(1, 0))
                                     << QStringList{"2011", "文本结果", "TRUE", "#DIV/0!", "", "FALSE"};
    // A NUMBER cell stands between the formula and the text, which ends the wait; the text must
    // not land in either cell.
    QTest::newRow("STRING without its FORMULA is ignored")
        << false << formula(0, nonNumeric(0, 0)) + number(1, 1) + record(0x0207, biffString("孤立", true))
        << QStringList{"", "1"};
    // In a BOOLERR record the value comes first and then a flag, 1 for an error code, so 0x2A with
    // 1 is #N/A. The blank records fill columns D to F with nothing, and the label after them
    // proves that the position was kept.
    QTest::newRow("BOOLERR, BLANK, MULBLANK")
        << false
        << record(0x0205, cellHead(1, 0, 0) + char(1) + char(0))
               + record(0x0205, cellHead(1, 1, 0) + char(0x2A) + char(1))
               + record(0x0205, cellHead(1, 2, 0) + char(0) + char(0)) + record(0x0201, cellHead(1, 3, 0))
               + record(0x00BE, u16(1) + u16(4) + u16(0) + u16(0) + u16(5)) + label(1, 6, "末")
        << QStringList{"TRUE", "#N/A", "FALSE", "", "", "", "末"};
    // A cell and a formula result use the same error codes.
    QTest::newRow("error values, stored and as formula results")
        << false
        << record(0x0205, cellHead(1, 0, 0) + char(0x00) + char(1))
               + record(0x0205, cellHead(1, 1, 0) + char(0x07) + char(1))
               + record(0x0205, cellHead(1, 2, 0) + char(0x0F) + char(1))
               + record(0x0205, cellHead(1, 3, 0) + char(0x17) + char(1)) + formula(4, nonNumeric(2, 0x1D))
               + formula(5, nonNumeric(2, 0x24)) + formula(6, nonNumeric(2, 0x2A))
        << QStringList{"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"};
    // The chart brings its own BOF and EOF inside the sheet. Its EOF must not end the sheet, and
    // so the label after it is still expected.
    QTest::newRow("embedded chart substream skipped")
        << false << label(1, 0, "表") + bof(0x0020) + label(1, 1, "图表里的") + record(0x000A, {}) + label(1, 2, "后")
        << QStringList{"表", "", "后"};
    // The header has seven columns, A to G, so column index 7 has no title above it.
    QTest::newRow("cells past the header dropped, later cell wins")
        << false << label(1, 0, "旧") + label(1, 0, "新") + label(1, 7, "无标题") << QStringList{"新"};
}

void TestXls::cellRecords()
{
    QFETCH(bool, date1904);
    QFETCH(QByteArray, cells);
    QFETCH(QStringList, expected);
    QByteArray header;
    const QStringList names{"A", "B", "C", "D", "E", "F", "G"};
    // Seven titles are given in each case, so that cells up to column G are kept.
    for (int c = 0; c < names.size(); ++c)
        header += label(0, quint16(c), names[c], false);
    // The chart sheet comes first, so a reader that took sheets by position without looking at
    // their type would return the wrong one.
    const QByteArray stream =
        craftStream(craftedGlobals(date1904), {{"图表", QByteArray(), 2}, {"DBGrid1", header + cells}});
    const xls::ReadResult r = xls::readWorkbookData(compoundFile(stream));
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.sheets.size(), size_t(1)); // the chart sheet is no worksheet
    const xls::Sheet &s = r.sheets.front();
    QCOMPARE(s.header, names);
    QCOMPARE(s.rows.size(), size_t(1));
    // Rows come back as wide as the header, while the expected lists stop at the last cell of
    // interest.
    QStringList padded = expected;
    while (padded.size() < names.size())
        padded << QString();
    QCOMPARE(s.rows.front(), padded);
}

// Strings whose parts fall on CONTINUE boundaries the ways other writers put them.
void TestXls::sharedStringsAcrossContinues()
{
    // Gives characters alone, without count or option byte, as they stand after a boundary.
    auto wide = [](const QString &s) {
        QByteArray b;
        for (QChar c : s)
            b += u16(c.unicode());
        return b;
    };
    // 0: header ends the SST record, characters after a fresh option byte (16-bit).
    QByteArray sst = u32(5) + u32(5) + u16(3) + char(0);
    // A CONTINUE that goes on with characters starts with an option byte of its own, which may
    // change the width: the header said 8-bit, and this says 16-bit.
    QByteArray c1 = QByteArray(1, 1) + wide("中文字");
    // 1: rich text, its runs cut in two by the boundary.
    c1 += u16(2) + char(0x08) + u16(2) + "ab" + u32(0x00010000) + u16(1);
    // The second half of the last run. Runs cut by a boundary go on directly, without an option
    // byte; a reader that took one here would be out of step from then on.
    QByteArray c2 = u16(0);
    // 2: phonetic data; characters 8-bit then 16-bit after the option byte; phonetic bytes cross again.
    c2 += u16(3) + char(0x04) + u32(10) + "xy";
    // The option byte covers the one character still to come. Of the 10 phonetic bytes announced,
    // 4 follow here and 6 open the next record, again without an option byte.
    QByteArray c3 = QByteArray(1, 1) + wide("中") + QByteArray(4, 'p');
    // 3: an empty string ending a record takes no option byte from the next; 4: a plain one.
    QByteArray c4 = QByteArray(6, 'q') + u16(0) + char(0);
    QByteArray c5 = u16(4) + char(0) + "tail";

    QByteArray globals = craftedGlobals() + record(0x00FC, sst) + record(0x003C, c1) + record(0x003C, c2)
                         + record(0x003C, c3) + record(0x003C, c4) + record(0x003C, c5);
    QByteArray cells;
    // The five strings become the header, so that one comparison covers them all; the labels in
    // row 1 are there to give the sheet a data row.
    for (quint16 i = 0; i < 5; ++i)
        cells += record(0x00FD, cellHead(0, i, 0) + u32(i)) + label(1, i, QString::number(i), false);
    const xls::ReadResult r = xls::readWorkbookData(compoundFile(craftStream(globals, {{"S", cells}})));
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.sheets.at(0).header, (QStringList{"中文字", "ab", "xy中", "", "tail"}));
}

void TestXls::badFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message"); // part of the error text

    QTemporaryDir dir;
    GeneratedRows rows(3, 2000);
    const QString path = dir.filePath(QStringLiteral("good.xls"));
    QVERIFY(xls::writeWorkbook(path, {{"DBGrid1", &rows}}).ok);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    // The untouched file must be readable, or the damaged copies below would prove nothing.
    QVERIFY(xls::readWorkbookData(good).ok);

    QTest::newRow("empty") << QByteArray() << "空";
    QTest::newRow("compound header only") << good.left(512) << "";
    QTest::newRow("truncated early") << good.left(1536) << "";
    QTest::newRow("truncated in the middle") << good.left(good.size() / 2) << "";
    QTest::newRow("truncated near the end") << good.left(good.size() - 700) << "";
    QByteArray rootWithSibling = good;
    // The header has the number of the first directory sector at 0x30. Sectors are 512 bytes and
    // sector 0 follows the 512-byte header, hence the + 1. The root entry comes first there, with
    // its right sibling at 0x48.
    const int dirAt = (qFromLittleEndian<quint32>(good.constData() + 0x30) + 1) * 512;
    qToLittleEndian<quint32>(1, rootWithSibling.data() + dirAt + 0x48);
    QTest::newRow("root entry with a sibling") << rootWithSibling << "目录";
    QByteArray noise(8192, 0);
    // A fixed seed, so that each run sees the same bytes.
    QRandomGenerator gen(42);
    gen.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    QTest::newRow("random bytes") << noise << "";
    QTest::newRow("zip (.xlsx)") << QByteArray("PK\x03\x04\x14\x00\x06\x00", 8) + QByteArray(200, 0) << "xlsx";

    // The version field of the BOF says 0x0500 here, where BIFF8 has 0x0600.
    const QByteArray biff5 = record(0x0809, u16(0x0500) + u16(0x0005) + u16(0) + u16(0)) + record(0x000A, {});
    // Excel 2.x to 4.0 files are bare record streams, no compound files.
    QTest::newRow("BIFF2 file") << record(0x0009, u16(0) + u16(0x0010)) + record(0x000A, {}) << "5.0/95 或更早";
    QTest::newRow("BIFF3 file") << record(0x0209, u16(0) + u16(0x0010) + u16(0)) + record(0x000A, {})
                                << "5.0/95 或更早";
    QTest::newRow("BIFF4 workbook") << record(0x0409, u16(0) + u16(0x0100) + u16(0)) + record(0x000A, {})
                                    << "5.0/95 或更早";
    QTest::newRow("BIFF5 Book stream") << compoundFile(biff5, "Book") << "5.0";
    QTest::newRow("BIFF5 inside Workbook") << compoundFile(biff5) << "5.0";
    QTest::newRow("other stream only") << compoundFile(biff5, "Data") << "";
    // Another record stands before the BOF, though the rest is a proper workbook.
    QTest::newRow("no BOF first") << compoundFile(record(0x0042, u16(1200)) + craftStream({}, {})) << "";

    const QByteArray cell = record(0x00FD, cellHead(0, 0, 0) + u32(0));
    // The FILEPASS record (0x002F) marks a workbook as encrypted; its contents are mere filler.
    QTest::newRow("encrypted") << compoundFile(craftStream(record(0x002F, QByteArray(54, 1)), {{"S", cell}})) << "加密";
    // Claims some four billion strings and holds none, so a reader that reserved memory by the
    // count would fail for the wrong reason.
    QTest::newRow("SST count huge, no strings")
        << compoundFile(craftStream(record(0x00FC, u32(0xFFFFFFFF) + u32(0xFFFFFFFF)), {{"S", cell}})) << "";
    QTest::newRow("string index past the table") << compoundFile(craftStream(
        record(0x00FC, u32(1) + u32(1) + biffString("a", false)), {{"S", record(0x00FD, cellHead(0, 0, 0) + u32(7))}}))
                                                 << "";
    // Announces 500 characters of 16 bits, where two bytes follow.
    QTest::newRow("string longer than its data")
        << compoundFile(craftStream(record(0x00FC, u32(1) + u32(1) + u16(500) + char(1) + "ab"), {{"S", cell}})) << "";

    QByteArray stream = craftStream({}, {{"S", cell}});
    // Finds the type bytes of the only BOUNDSHEET; just the globals' BOF stands before it. Adding
    // 4 leads past the record header to the sheet's offset.
    const qsizetype boundAt = stream.indexOf(QByteArray("\x85\x00", 2)) + 4;
    // Works on a copy, so each row below damages the same good stream.
    auto pointTo = [&](quint32 offset) {
        QByteArray s = stream;
        const QByteArray o = u32(offset);
        std::memcpy(s.data() + boundAt, o.constData(), 4);
        return compoundFile(s);
    };
    QTest::newRow("sheet offset past the end") << pointTo(0x7FFFFFF0) << "";
    // The last 4 bytes are the EOF record, so 9 from the end lies within the data of the cell
    // before it.
    QTest::newRow("sheet offset inside a record") << pointTo(quint32(stream.size() - 9)) << "";
    // There is a BOF at offset 0, but it is that of the globals and not of a worksheet.
    QTest::newRow("sheet offset at the globals") << pointTo(0) << "";
    QTest::newRow("globals without EOF") << compoundFile(bof(0x0005) + record(0x0042, u16(1200))) << "";
    // Cuts off the last 4 bytes, which are the sheet's whole EOF record.
    QTest::newRow("sheet without EOF") << compoundFile(stream.left(stream.size() - 4)) << "";
    QTest::newRow("record longer than the stream")
        << compoundFile(stream.left(stream.size() - 4) + u16(0x00FD) + u16(900)) << "";

    // Many sheet entries pointing at one sheet would read it over and over.
    QByteArray many;
    // These entries are written with offset 0 and pointed at the real sheet further down. Read one
    // by one, 2,001 entries of 200 cells each would be some 400,000 cells out of a small file.
    for (int i = 0; i < 2000; ++i)
        many += record(0x0085, u32(0) + char(0) + char(0) + biffString(QString::number(i), false, true));
    QByteArray big;
    for (quint16 c = 0; c < 200; ++c)
        big += record(0x0204, cellHead(0, c, 0) + biffString("x", false));
    QByteArray overlapped = craftStream(many, {{"S", big}});
    // The pattern goes up to the type 0x0010, worksheet. The globals' BOF has 0x0005 in that
    // place, so the search stops at the sheet.
    const QByteArray sheetAt = u32(quint32(overlapped.indexOf(QByteArray("\x09\x08\x10\x00\x00\x06\x10\x00", 8))));
    for (const Rec &rec : records(overlapped))
        if (rec.type == 0x0085)
            std::memcpy(overlapped.data() + rec.pos + 4, sheetAt.constData(), 4);
    QTest::newRow("sheets overlapping") << compoundFile(overlapped) << "重叠";
}

void TestXls::badFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    // A hang would end in the test's function timeout.
    const xls::ReadResult r = xls::readWorkbookData(file);
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    QVERIFY2(r.error.contains(message), qPrintable(r.error));
    // A refusal must not hand over the sheets read before the fault was met.
    QVERIFY(r.sheets.empty());
}

// Bytes of a good workbook changed at random: every copy is read or refused, never a crash.
void TestXls::damagedCopiesNeverCrash()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("seed.xls"));
    // The long text takes over 10,000 bytes in 16-bit form, so the seed also has a string that
    // runs into a CONTINUE record.
    xls::VectorRowSource a({"GUID", "名称"}, {{"{1}", "中文" + QString(5000, QChar(0x4E00))}, {"", "x"}});
    GeneratedRows b(4, 300);
    QVERIFY(xls::writeWorkbook(path, {{"DBGrid1", &a}, {"DBGrid2", &b}}).ok);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    const QByteArray stream = workbookStream(path);

    // The fixed seed makes a failing copy come out again in the next run.
    QRandomGenerator gen(7);
    int refused = 0, read = 0;
    for (int i = 0; i < 1500; ++i) {
        // Damage the records (wrapped anew) or the compound file itself.
        const bool inStream = i % 2 == 0;
        // Damage in the stream is wrapped in a sound container, so it reaches the code that reads
        // records; damage in the file mostly tests the container.
        QByteArray bytes = inStream ? stream : good;
        // One to eight bytes. A new value may equal the old one, so a copy can come out unchanged,
        // and being read is an allowed outcome.
        const int flips = 1 + int(gen.bounded(8));
        for (int k = 0; k < flips; ++k)
            bytes[qsizetype(gen.bounded(quint32(bytes.size())))] = char(gen.bounded(256));
        const xls::ReadResult r = xls::readWorkbookData(inStream ? compoundFile(bytes) : bytes);
        QVERIFY(r.ok || !r.error.isEmpty());
        (r.ok ? read : refused)++;
    }
    qInfo("damaged copies: %d read, %d refused", read, refused);
    // If none were refused, the damage would not have reached anything that matters.
    QVERIFY(refused > 0);
}

// Row and column numbers at and past the limits, DIMENSIONS claiming the most.
void TestXls::absurdNumbersStayBounded()
{
    // The DIMENSIONS record claims 4,294,967,295 rows and 65,535 columns. It is only a hint and
    // must not decide how much is set aside.
    QByteArray cells = record(0x0200, u32(0) + u32(0xFFFFFFFF) + u16(0) + u16(0xFFFF) + u16(0));
    // Column 255 is the last that a sheet has; the cells at 300 and 65535 lie beyond it and have
    // to be dropped without widening the header.
    cells += label(0, 0, "a", false) + label(0, 255, "末列", true) + label(0, 300, "越界", true);
    cells += label(65535, 255, "最后", true) + label(65535, 0xFFFF, "越界", true);
    const xls::ReadResult r = xls::readWorkbookData(compoundFile(craftStream({}, {{"S", cells}})));
    QVERIFY2(r.ok, qPrintable(r.error));
    const xls::Sheet &s = r.sheets.at(0);
    QCOMPARE(s.header.size(), 256);
    QCOMPARE(s.header.last(), QStringLiteral("末列"));
    // The cell in the last row, index 65535, stretches the sheet to 65,535 rows below the header;
    // those between are empty.
    QCOMPARE(s.rows.size(), size_t(65535));
    QCOMPARE(s.rows.back().last(), QStringLiteral("最后"));
    QVERIFY(s.rows.front().at(0).isEmpty());
}

// Rows and cells in any order: each lands in its place, the later of two in one place wins.
void TestXls::cellsOutOfOrderLandInPlace()
{
    // Row 2 has no cell at all, and two places are written twice, one of them with other rows in
    // between.
    const QByteArray cells = label(3, 1, "三B") + label(0, 1, "B") + label(1, 1, "一B") + label(3, 0, "三A")
                             + label(0, 0, "A") + label(1, 0, "旧") + label(1, 0, "一A") + label(3, 1, "新三B");
    const xls::ReadResult r = xls::readWorkbookData(compoundFile(craftStream({}, {{"S", cells}})));
    QVERIFY2(r.ok, qPrintable(r.error));
    const xls::Sheet &s = r.sheets.at(0);
    QCOMPARE(s.header, (QStringList{"A", "B"}));
    // The row without cells is still there, so the rows below it keep their numbers.
    QCOMPARE(s.rows.size(), size_t(3));
    QCOMPARE(s.rows[0], (QStringList{"一A", "一B"}));
    QCOMPARE(s.rows[1], (QStringList{"", ""}));
    QCOMPARE(s.rows[2], (QStringList{"三A", "新三B"}));
}

namespace {

// A sheet whose header reaches the last column, with one cell in each of its 65,535 rows.
class SparseRows : public xls::RowSource {
public:
    QStringList columns() const override
    {
        // 256 empty titles with a text in the last only, so that the header is as wide as a sheet
        // can be.
        QStringList h(256);
        h[255] = QStringLiteral("末列");
        return h;
    }
    void rewind() override { m_row = 0; }
    bool next(QStringList &row) override
    {
        if (m_row >= 65535)
            return false;
        row = QStringList(256);
        row[255] = QStringLiteral("x");
        ++m_row;
        return true;
    }

private:
    int m_row = 0;
};

// Reads the process's present address space from /proc, where the line looks like "VmSize: 123456
// kB", and turns it into bytes; -1 if it cannot be found.
qint64 addressSpaceBytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

struct ChildRead {
    int status = -1; // 0: read as `check` wants; 1: not; 2: out of memory; 3: no limit set; -1: killed
    QString error;   // the reader's message
};

// Reads `path` in a child process whose address space may grow by `room` bytes only and which is
// killed after 20 s, so that a reader running away with memory or waiting forever fails the test
// instead of the machine or the test run.
ChildRead readInChild(const QString &path, qint64 room, const std::function<bool(const xls::ReadResult &)> &check)
{
    // Measured before the fork: the child starts with the same address space, so the limit is this
    // size plus `room`.
    const qint64 before = addressSpaceBytes();
    int fds[2];
    if (before <= 0 || pipe(fds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // The alarm's signal ends the child, which then has no exit code, so the parent reports
        // -1.
        alarm(20);
        const rlimit limit{rlim_t(before + room), rlim_t(before + room)};
        int status = 3;
        if (setrlimit(RLIMIT_AS, &limit) == 0) {
            try {
                const xls::ReadResult r = xls::readWorkbook(path);
                const QByteArray e = r.error.toUtf8();
                // The message goes to the parent even when the check fails afterwards. Exit code 4
                // tells that it could not be written whole.
                if (write(fds[1], e.constData(), size_t(e.size())) != e.size())
                    _exit(4);
                // The check runs in the child, because the result lives in its memory and only the
                // message and an exit code get across.
                status = check(r) ? 0 : 1;
            } catch (const std::bad_alloc &) {
                status = 2;
            }
        }
        // Leaves at once, without destructors or exit handlers. The child has a copy of the test's
        // temporary folder object, and its cleanup would remove the folder under the parent.
        _exit(status);
    }
    // The parent has to close its copy of the writing end, or the loop below would never see the
    // end of the pipe.
    close(fds[1]);
    ChildRead out;
    if (child < 0) {
        close(fds[0]);
        return out;
    }
    QByteArray error;
    char buf[4096];
    // Reads to the end before waiting for the child: a message larger than the pipe's buffer would
    // otherwise leave both waiting for each other.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        error.append(buf, n);
    close(fds[0]);
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status))
        out.status = WEXITSTATUS(status);
    out.error = QString::fromUtf8(error);
    return out;
}

} // namespace

// Three sheets of 65,535 rows × 256 columns with one cell a row: under 3 MB of file, read within
// 128 MB more address space, some 45 times the file.
void TestXls::sparseSheetsStayWithinMemory()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sparse.xls"));
    // Stored cell by cell the three sheets would come to some 50 million texts (3 × 65,536 × 256),
    // far beyond the limit. They fit only if empty cells cost next to nothing.
    SparseRows a, b, c;
    const xls::WriteResult w = xls::writeWorkbook(path, {{"DBGrid1", &a}, {"DBGrid2", &b}, {"DBGrid3", &c}});
    QVERIFY2(w.ok, qPrintable(w.error));
    QVERIFY(w.bytes < 3 << 20);
    // Looks at the last sheet, which is reached only after the other two have been kept in memory.
    const ChildRead r = readInChild(path, qint64(128) << 20, [](const xls::ReadResult &r) {
        return r.ok && r.sheets.size() == 3 && r.sheets[2].rows.size() == 65535 && r.sheets[2].header.size() == 256
               && r.sheets[2].rows.back().at(255) == u"x" && r.sheets[2].rows[100].at(0).isEmpty();
    });
    QVERIFY2(r.status == 0, qPrintable(QStringLiteral("status %1: %2").arg(r.status).arg(r.error)));
}

void TestXls::pathsThatAreNoRegularFileAreRefusedUnread_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message"); // part of the error text; empty: read
    QTest::newRow("FIFO") << "fifo"
                          << "不是普通文件";
    QTest::newRow("symbolic link to a FIFO") << "fifo-link"
                                             << "不是普通文件";
    QTest::newRow("symbolic link to a device") << "device-link"
                                               << "不是普通文件";
    QTest::newRow("directory") << "directory"
                               << "文件夹";
    QTest::newRow("file over the size limit") << "large"
                                              << "上限";
    QTest::newRow("missing file") << "missing"
                                  << "找不到";
    QTest::newRow("symbolic link to a workbook") << "good-link"
                                                 << "";
}

void TestXls::pathsThatAreNoRegularFileAreRefusedUnread()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    // Each kind puts something different at the same path, so the reader cannot go by the name.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xls"));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // Both FIFO kinds need one; it is then either moved to the path or linked from there. Nothing
    // writes to it, so a plain blocking open would wait until the child's alarm.
    if (kind.startsWith(u"fifo"))
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    if (kind == u"fifo") {
        QVERIFY(QFile::rename(fifo, path));
    } else if (kind == u"fifo-link") {
        QVERIFY(QFile::link(fifo, path));
    } else if (kind == u"device-link") {
        // An endless device: read, it would fill the memory.
        QVERIFY(QFileInfo(QStringLiteral("/dev/zero")).exists());
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == u"directory") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("book.xls")));
    } else if (kind == u"large") {
        QFile f(path); // sparse: takes no disk space
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One byte over the limit.
        QVERIFY(f.resize(xls::kMaxFileSize + 1));
    } else if (kind == u"good-link") {
        xls::VectorRowSource rows({"a"}, {{"1"}});
        QVERIFY(xls::writeWorkbook(dir.filePath(QStringLiteral("real.xls")), {{"DBGrid1", &rows}}).ok);
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("real.xls")), path));
    }
    const bool read = message.isEmpty();
    // The child is told through `read` which outcome to look for. The room of 256 MB stops a
    // reader that would go on reading the endless device.
    const ChildRead r = readInChild(path, qint64(256) << 20, [read](const xls::ReadResult &r) {
        return read ? r.ok && r.sheets.at(0).rows.at(0) == QStringList{"1"} : !r.ok;
    });
    QVERIFY2(r.status == 0, qPrintable(QStringLiteral("status %1: %2").arg(r.status).arg(r.error)));
    QVERIFY2(r.error.contains(message), qPrintable(r.error));
}

// Half a surrogate pair becomes U+FFFD and takes no neighbour with it, in 16-bit text, in text that
// goes on in a CONTINUE record, shared or in the cell.
void TestXls::loneSurrogatesBecomeReplacementCharacters_data()
{
    QTest::addColumn<QByteArray>("globals");
    QTest::addColumn<QByteArray>("cells");
    QTest::addColumn<QString>("expected");
    const QString low = QString(QChar(0xDC00)), high = QString(QChar(0xD83D));
    const QString replaced = QString(QChar::ReplacementCharacter);
    // Builds a table of one string. A second argument becomes a CONTINUE record; the default is a
    // null array, which isNull() tells from one that was given.
    auto sst = [](const QByteArray &strings, const QByteArray &continued = {}) {
        return record(0x00FC, u32(1) + u32(1) + strings)
               + (continued.isNull() ? QByteArray() : record(0x003C, continued));
    };
    // A header cell that refers to the table's only string, so the result shows up in the header.
    const QByteArray shared = record(0x00FD, cellHead(0, 0, 0) + u32(0));
    QTest::newRow("low half first, shared") << sst(biffString(low + "lo", true)) << shared << replaced + "lo";
    QTest::newRow("high half last, shared") << sst(biffString("ab" + high, true)) << shared << "ab" + replaced;
    QTest::newRow("high half before a letter") << sst(biffString(high + "x", true)) << shared << replaced + "x";
    QTest::newRow("whole pair kept") << sst(biffString(u"😀a"_qs, true)) << shared << u"😀a"_qs;
    QTest::newRow("low half in a cell's own text") << QByteArray() << label(0, 0, low + "lo") << replaced + "lo";
    // Three characters are announced: the high half ends the first record, and the next goes on
    // with two 8-bit letters. The half cannot find its partner there and is replaced.
    QTest::newRow("high half, then 8-bit text in a CONTINUE")
        << sst(u16(3) + char(1) + u16(0xD83D), QByteArray(1, 0) + "lo") << shared << replaced + "lo";
    // The halves 0xD83D and 0xDE00 stand in different records, so the reader may judge a high half
    // only once it has seen what follows.
    QTest::newRow("pair split over a CONTINUE joins")
        << sst(u16(3) + char(1) + u16(0xD83D), QByteArray(1, 1) + u16(0xDE00) + u16('z')) << shared << u"😀z"_qs;
}

void TestXls::loneSurrogatesBecomeReplacementCharacters()
{
    QFETCH(QByteArray, globals);
    QFETCH(QByteArray, cells);
    QFETCH(QString, expected);
    const xls::ReadResult r = xls::readWorkbookData(compoundFile(craftStream(globals, {{"S", cells}})));
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.sheets.at(0).header, QStringList{expected});
}

void TestXls::columnsMatchRegardlessOfAsciiCase()
{
    xls::Sheet s;
    // "Q2" and "q2" both occur, and the first title has spaces around it, so exact matches, ASCII
    // case and trimming are each put to the test.
    s.header = QStringList{" GUID ", "Q1", "xMMc", "Q2", "q2", "É", "单位名称"};
    QCOMPARE(s.column(QStringLiteral("q1")), 1);
    QCOMPARE(s.column(QStringLiteral("guid")), 0);
    QCOMPARE(s.column(QStringLiteral("XMMC")), 2);
    QCOMPARE(s.column(QStringLiteral("q2")), 4); // the exact match wins
    QCOMPARE(s.column(QStringLiteral("Q2")), 3);
    QCOMPARE(s.column(QStringLiteral("é")), -1); // only ASCII letters, as the engine
    // Here the spaces are in the name asked for, not in the title.
    QCOMPARE(s.column(QStringLiteral("单位名称 ")), 6);
    QCOMPARE(s.column(QStringLiteral("Q3")), -1);
}

// Number cells under date, time and other formats, and error cells, as an independent writer stores
// them: built-in formats by index, others as FORMAT records.
void TestXls::datesTimesAndErrorsAsXlwtWritesThem()
{
    struct Case {
        const char *format; // null: an error cell, `value` its code
        double value;
        const char *expected;
    };
    // The whole part of a value is the day and the fraction the time of day. A date format shows
    // the time only if there is a fraction; one with hours shows it even at midnight. Time-only
    // formats drop the day: 12345.6789 leaves 0.6789 × 86,400 = 58,657 seconds, 16:17:37. At
    // 0.999999 rounding reaches the full day and gives 00:00:00, while [h] counts on past 24
    // hours.
    const Case cases[] = {
        {"YYYY-MM-DD", 40739, "2011-07-15"},
        {"YYYY-MM-DD", 40739.75, "2011-07-15 18:00:00"},
        {"yyyy-mm-dd hh:mm:ss", 40739.5, "2011-07-15 12:00:00"},
        {"yyyy-mm-dd hh:mm:ss", 40739, "2011-07-15 00:00:00"},
        {"yyyy/m/d h:mm", 40739 + 8.5 / 24, "2011-07-15 08:30:00"},
        {"M/D/YY", 40739, "2011-07-15"},                  // built-in 14
        {"D-MMM-YY", 40739.25, "2011-07-15 06:00:00"},    // built-in 15
        {"M/D/YY h:mm", 40739, "2011-07-15 00:00:00"},    // built-in 22
        {"h:mm AM/PM", 0.75, "18:00:00"},                 // built-in 18
        {"h:mm:ss AM/PM", 0.5 + 1.0 / 86400, "12:00:01"}, // built-in 19
        {"h:mm", 8.5 / 24, "08:30:00"},                   // built-in 20: a typed "8:30"
        {"h:mm", 12345.6789, "16:17:37"},
        {"h:mm:ss", 0.99998, "23:59:58"},    // built-in 21
        {"h:mm:ss", 0.999999, "00:00:00"},   // to the nearest second
        {"mm:ss", 90.0 / 86400, "00:01:30"}, // built-in 45
        {"[h]:mm:ss", 1.5, "36:00:00"},      // built-in 46
        {"mm:ss.0", 0.5, "12:00:00"},        // built-in 47
        {"hh:mm", 0.25, "06:00:00"},
        {"AM/PM h:mm", 0.75, "18:00:00"},
        {"h:mm A/P", 0.25, "06:00:00"},
        {"[Red]hh:mm:ss", 0.5, "12:00:00"},
        {"h\"时\"mm\"分\"", 0.5, "12:00:00"},
        {"mm:ss", 0.5 / 1440, "00:00:30"},
        {"[$-804]yyyy\"年\"m\"月\"d\"日\"", 40739, "2011-07-15"},
        {"mmm d, yyyy", 40739, "2011-07-15"},
        {"yyyy\"年\"m\"月\"", 40739, "2011-07-15"},
        {"\"m\"0.00", 3.5, "3.5"},
        {"0.00\" h\"", 3.5, "3.5"},
        {"0.00E+00", 12345, "12345"},
        {"General", 3.25, "3.25"},
        {"0", 2011, "2011"},
        {nullptr, 0x2A, "#N/A"},
        {nullptr, 0x07, "#DIV/0!"},
        {nullptr, 0x0F, "#VALUE!"},
        {nullptr, 0x17, "#REF!"},
        {nullptr, 0x1D, "#NAME?"},
        {nullptr, 0x00, "#NULL!"},
        {nullptr, 0x24, "#NUM!"},
    };
    QJsonArray json;
    // The script gets the cases in this order and writes one row for each, either a value with its
    // format or an error code.
    for (const Case &c : cases)
        json.append(c.format ? QJsonObject{{"format", QString::fromUtf8(c.format)}, {"value", c.value}}
                             : QJsonObject{{"error", int(c.value)}});
    QTemporaryDir dir;
    const QString casesFile = dir.filePath(QStringLiteral("cases.json")),
                  book = dir.filePath(QStringLiteral("cells.xls"));
    QFile f(casesFile);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(json).toJson());
    f.close();
    QString error;
    runPython(QStringLiteral("xlwt_cells.py"), {book, casesFile}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const xls::ReadResult r = xls::readWorkbook(book);
    QVERIFY2(r.ok, qPrintable(r.error));
    const xls::Sheet &s = r.sheets.at(0);
    // The sizes must agree before the loop uses one index for both lists.
    QCOMPARE(s.rows.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        QVERIFY2(s.rows[i].at(0) == QString::fromUtf8(c.expected),
                 qPrintable(QStringLiteral("%1 under [%2]: %3, expected %4")
                                .arg(c.value)
                                .arg(QString::fromUtf8(c.format ? c.format : "error"), s.rows[i].at(0),
                                     QString::fromUtf8(c.expected))));
    }
}

// About 1.2 million short Chinese cells in the exchange's three sheet shapes,
// every cell compared after the round trip; times are logged.
void TestXls::largeWorkbookRoundTrip()
{
    const QStringList words{"北京大学", "项目", "科研处", "成果", "论文", "专著", "是", "否", "其他", "教授"};
    struct Shape {
        const char *name;
        int rows, cols;
    };
    // 1,200 × 26 + 60,000 × 11 + 6,000 × 82 = 1,183,200 cells.
    const Shape shapes[] = {{"DBGrid1", 1200, 26}, {"DBGrid2", 60000, 11}, {"DBGrid3", 6000, 82}};
    std::vector<std::unique_ptr<xls::VectorRowSource>> sources;
    std::vector<xls::SheetToWrite> sheets;
    std::vector<std::vector<QStringList>> data;
    qint64 cells = 0;
    for (const Shape &sh : shapes) {
        QStringList header;
        for (int c = 0; c < sh.cols; ++c)
            header << QStringLiteral("列%1").arg(c);
        std::vector<QStringList> rows(size_t(sh.rows));
        for (int r = 0; r < sh.rows; ++r) {
            QStringList &row = rows[size_t(r)];
            for (int c = 0; c < sh.cols; ++c) {
                // Half the cells repeat a few words, half are unique; some stay empty.
                const int k = r * sh.cols + c;
                // k = 13 gives an empty cell, k = 15 the bare word at index 5, and k = 12 the word
                // at index 2 with "12" after it. Odd numbers reach only five of the ten words, so
                // those repeat very often, while the numbered texts are unique within their sheet.
                row << (k % 13 == 0 ? QString()
                        : k % 2     ? words[k % words.size()]
                                    : words[k % words.size()] + QString::number(k));
            }
            cells += sh.cols;
        }
        // The copy for the comparison is made before the rows are moved into the source.
        data.push_back(rows);
        sources.push_back(std::make_unique<xls::VectorRowSource>(header, std::move(rows)));
        sheets.push_back({QString::fromLatin1(sh.name), sources.back().get()});
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.xls"));
    QElapsedTimer t;
    t.start();
    const xls::WriteResult w = xls::writeWorkbook(path, sheets);
    const qint64 writeMs = t.elapsed();
    QVERIFY2(w.ok, qPrintable(w.error));
    t.restart();
    const xls::ReadResult r = xls::readWorkbook(path);
    const qint64 readMs = t.elapsed();
    QVERIFY2(r.ok, qPrintable(r.error));
    // The times are only logged; no limit is set on them, since they depend on the machine.
    qInfo("%lld cells: written in %lld ms (%lld bytes), read in %lld ms", cells, writeMs, w.bytes, readMs);

    QCOMPARE(r.sheets.size(), size_t(3));
    for (size_t i = 0; i < 3; ++i) {
        const xls::Sheet &s = r.sheets[i];
        QCOMPARE(s.header.size(), shapes[i].cols);
        QCOMPARE(s.rows.size(), size_t(shapes[i].rows));
        // Rows are compared whole and only a difference builds a message, which keeps the loop
        // short for 67,200 rows. The + 2 turns the index into the sheet's row number: one for the
        // header, one for counting from 1.
        for (size_t row = 0; row < s.rows.size(); ++row)
            if (s.rows[row] != data[i][row])
                QFAIL(qPrintable(QStringLiteral("%1 row %2 differs").arg(s.name).arg(row + 2)));
    }
}

// Needs no display: the application object is created without the GUI part.
QTEST_GUILESS_MAIN(TestXls)
#include "tst_xls.moc"
