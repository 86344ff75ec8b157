/*
 * Tests the .xlsx writer and reader against each other, against other programs and against crafted
 * files. For comparison a workbook is brought into a Book: asBook() converts what the reader
 * returns, fromJson() what the Python script prints, and difference() compares two of them, an
 * empty string meaning they agree. Books go out through write(), while damaged or unusual files
 * are put together part by part with zipOf() and oneSheetBook(). Qt Test calls a slot ending in
 * _data first, then the slot of the same name once for each row it added.
 */
#include "XlsxReader.h"
#include "XlsxWriter.h"
#include "Zip.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

using Table = std::vector<QStringList>; // header row first

// names[i] belongs to sheets[i]; the code here relies on both having the same length.
struct Book {
    QStringList names;
    std::vector<Table> sheets;
};

// A sheet's rows as a table: header first, rows padded to the header, trailing empty cells dropped
// (peers drop them, and so does this, to compare like with like).
Book asBook(const xls::ReadResult &r)
{
    Book b;
    for (const xls::Sheet &s : r.sheets) {
        b.names << s.name;
        Table t{s.header};
        for (const QStringList &row : s.rows)
            t.push_back(row);
        for (QStringList &row : t)
            while (!row.isEmpty() && row.last().isEmpty())
                row.removeLast();
        // Only blank rows at the end go; one in the middle stays, so row numbers still match.
        while (!t.empty() && t.back().isEmpty())
            t.pop_back();
        b.sheets.push_back(t);
    }
    return b;
}

// Expects {"sheets": [{"name": ..., "rows": [[...]]}]} with the header as the first row. Nothing
// is trimmed here, so the JSON must already lack trailing blanks. Text that is no JSON gives an
// empty Book, and a cell that is not a JSON string becomes empty text; against a filled Book both
// show up as a difference.
Book fromJson(const QByteArray &json)
{
    Book b;
    for (const QJsonValue &s : QJsonDocument::fromJson(json).object().value(u"sheets").toArray()) {
        b.names << s[u"name"].toString();
        Table t;
        for (const QJsonValue &row : s[u"rows"].toArray()) {
            QStringList cells;
            for (const QJsonValue &c : row.toArray())
                cells << c.toString();
            t.push_back(cells);
        }
        b.sheets.push_back(t);
    }
    return b;
}

// The first difference of two books, for the failure message; empty when they agree.
QString difference(const Book &got, const Book &want)
{
    // Equal names also mean equal sheet counts, which the loop below needs, as it indexes want by
    // got's sheets.
    if (got.names != want.names)
        return u"sheets "_qs + got.names.join(u',') + u" / "_qs + want.names.join(u',');
    for (size_t s = 0; s < got.sheets.size(); ++s) {
        const Table &a = got.sheets[s], &b = want.sheets[s];
        // Runs to the longer table and takes missing rows as empty, so a lost or added row is
        // reported with its text. Row numbers in the message count from 1, the header being row 1,
        // as in a spreadsheet.
        for (size_t r = 0; r < std::max(a.size(), b.size()); ++r) {
            const QStringList x = r < a.size() ? a[r] : QStringList(), y = r < b.size() ? b[r] : QStringList();
            if (x != y)
                return u"%1 row %2:\n got  %3\n want %4"_qs.arg(got.names[s])
                    .arg(r + 1)
                    .arg(x.join(u'|'), y.join(u'|'));
        }
    }
    return {};
}

// Lets another program read the workbook, by way of the script, and returns its JSON. An empty
// result means failure, with the script's standard error in *error, so callers check for it before
// they compare. A script that takes longer than three minutes counts as failed.
QByteArray peerRead(const QString &peer, const QString &path, QString *error)
{
    QProcess p;
    p.start(QStringLiteral(SYSTEM_PYTHON),
            {QStringLiteral(XLSX_SCRIPTS "/peer_read.py"), peer, path, QStringLiteral(NPM_PREFIX)});
    if (!p.waitForFinished(180000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    return p.readAllStandardOutput();
}

// The npm package, installed once into the build tree; false when it cannot be had (no network).
bool npmXlsx()
{
    // A copy from an earlier run is enough, so the network is needed only until the install has
    // worked once.
    if (QFile::exists(QStringLiteral(NPM_PREFIX "/node_modules/xlsx/package.json")))
        return true;
    QProcess p;
    p.start(u"npm"_qs, {u"install"_qs, u"--prefix"_qs, QStringLiteral(NPM_PREFIX), u"--no-save"_qs, u"--no-audit"_qs,
                        u"--no-fund"_qs, u"xlsx@0.18.5"_qs});
    return p.waitForFinished(180000) && p.exitCode() == 0
           && QFile::exists(QStringLiteral(NPM_PREFIX "/node_modules/xlsx/package.json"));
}

// What the exchange writes: three sheets of texts, among them what XML and the container make hard.
Book exchangeLikeBook()
{
    Book b;
    b.names = QStringList{u"DBGrid1"_qs, u"DBGrid2"_qs, u"DBGrid3"_qs};
    // Chosen to catch slips in the writer: a line break and quotes, outer blanks, markup
    // characters, text that looks like a number, formula or boolean (002, =1+2, 3.50, TRUE) and
    // has to stay text, and characters outside the 16-bit range. A null string stands for an empty
    // cell inside a row.
    b.sheets.push_back(
        {{u"GUID"_qs, u"单位名称"_qs, u"Q15"_qs, u"Q18"_qs, u"填写日期"_qs},
         {u"{0A1B2C3D-0000-4000-8000-00000000000A}"_qs, u"第一医院"_qs,
          u"学科建设|人才培养|其它(O'Brien 的\"想法\")"_qs, u"第一行\n第二行"_qs, u"2011-07-05 10:11:12"_qs},
         {u"{0A1B2C3D-0000-4000-8000-00000000000B}"_qs, u"  前后有空格  "_qs, u"a<b>&c;"_qs, u"002"_qs, u"=1+2"_qs},
         {QString(), u"𠀀 扩展区汉字 😀"_qs, QString(), u"3.50"_qs, u"TRUE"_qs}});
    Table outputs{{u"xmmc"_qs, u"xh"_qs, u"dm"_qs, u"name"_qs}};
    for (int i = 1; i <= 300; ++i)
        outputs.push_back({u"肝病研究"_qs, QString::number(i), QString::number(i % 13 + 1), u"论文%1"_qs.arg(i)});
    b.sheets.push_back(outputs);
    // 32,767 characters is the longest text a cell may hold; limitsAndFailedWritesLeaveNothing()
    // makes this cell one longer and expects a refusal.
    b.sheets.push_back({{u"项目名称"_qs, u"q48"_qs}, {u"长文本"_qs, QString(32767, u'长')}});
    return b;
}

xls::WriteResult write(const QString &path, const Book &b)
{
    // sheets holds plain pointers to the sources, so these must live until writeWorkbook()
    // returns. With each source on the heap, growth of the vector leaves those pointers valid.
    std::vector<std::unique_ptr<xls::VectorRowSource>> sources;
    std::vector<xls::SheetToWrite> sheets;
    for (size_t i = 0; i < b.sheets.size(); ++i) {
        // Row 0 becomes the column names and the rest the data, so each table needs at least its
        // header row.
        sources.push_back(std::make_unique<xls::VectorRowSource>(
            b.sheets[i][0], std::vector<QStringList>(b.sheets[i].begin() + 1, b.sheets[i].end())));
        sheets.push_back({b.names[int(i)], sources.back().get()});
    }
    return xlsx::writeWorkbook(path, sheets);
}

// A zip of the given parts (deflated), for crafted workbooks.
QByteArray zipOf(const std::vector<std::pair<std::string, QByteArray>> &parts, int level = 6)
{
    // ZipWriter writes to a FILE, so the archive takes a detour over a temporary one. The inner
    // block ends the writer before fclose().
    QTemporaryDir dir;
    const QString path = dir.path() + u"/z.zip"_qs;
    std::FILE *f = std::fopen(QFile::encodeName(path).constData(), "wb");
    {
        xlsx::ZipWriter zip(f, level);
        for (const auto &[name, data] : parts)
            zip.add(name, std::string_view(data.constData(), size_t(data.size())));
        zip.finish();
    }
    std::fclose(f);
    QFile r(path);
    r.open(QIODevice::ReadOnly);
    return r.readAll();
}

const QByteArray kRootRels =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
const QByteArray kBook =
    "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
    "<sheet name=\"DBGrid1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";

// The target is resolved from xl/, so worksheets/sheet1.xml means xl/worksheets/sheet1.xml. Some
// hostile cases pass targets that lead elsewhere.
QByteArray bookRels(const QByteArray &sheetTarget)
{
    return "<?xml version=\"1.0\"?><Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\""
           + sheetTarget + "\"/></Relationships>";
}

QByteArray sheetXml(const QByteArray &sheetData)
{
    return "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<sheetData>"
           + sheetData + "</sheetData></worksheet>";
}

// A one-sheet workbook with the given sheet part.
QByteArray oneSheetBook(const QByteArray &sheet, const QByteArray &book = kBook,
                        const QByteArray &target = "worksheets/sheet1.xml")
{
    // The sheet is stored under the same name whatever target says, so a different target misses
    // it.
    return zipOf({{"_rels/.rels", kRootRels},
                  {"xl/workbook.xml", book},
                  {"xl/_rels/workbook.xml.rels", bookRels(target)},
                  {"xl/worksheets/sheet1.xml", sheet}});
}

} // namespace

class TestXlsx : public QObject {
    Q_OBJECT
private slots:
    void writtenBookReadsBack();
    void peersReadOurBook_data();
    void peersReadOurBook();
    void peersBooksReadAsOpenpyxlReadsThem_data();
    void peersBooksReadAsOpenpyxlReadsThem();
    void sameTextsAsTheXlsReader_data();
    void sameTextsAsTheXlsReader();
    void cellTypes_data();
    void cellTypes();
    void hostileBooksAreRefused_data();
    void hostileBooksAreRefused();
    void sparseSheetOfEveryRow();
    void zip64RecordsReadByPeers();
    void limitsAndFailedWritesLeaveNothing();
};

void TestXlsx::writtenBookReadsBack()
{
    QTemporaryDir dir;
    const QString path = dir.path() + u"/book.xlsx"_qs;
    Book b = exchangeLikeBook();
    // Characters XML cannot hold, and what would read as their escapes, survive our own reading.
    b.sheets[0].push_back({u"ctl"_qs, u"a\u0001b\u001fc"_qs, u"_x0041_ stays"_qs, u"cr\ronly"_qs});
    b.sheets[1].push_back({u"crlf"_qs, u"1\r\n2"_qs});
    const xls::WriteResult w = write(path, b);
    QVERIFY2(w.ok, qPrintable(w.error));
    const xls::ReadResult r = xlsx::readWorkbook(path);
    QVERIFY2(r.ok, qPrintable(r.error));
    // Changed after writing, so only the expectation differs: 1\r\n2 went in and 1\n2 must come
    // out. The lone \r in the first sheet is expected back as it was.
    b.sheets[1].back()[1] = u"1\n2"_qs; // CRLF is stored as LF, as in the .xls
    QCOMPARE(difference(asBook(r), b), QString());
}

void TestXlsx::peersReadOurBook_data()
{
    QTest::addColumn<QString>("peer");
    for (const char *p : {"openpyxl", "libreoffice", "gnumeric", "npm"})
        QTest::newRow(p) << QString::fromLatin1(p);
}

void TestXlsx::peersReadOurBook()
{
    QFETCH(QString, peer);
    // Only the npm package may be absent; for the other three a failed read is a test failure.
    if (peer == u"npm" && !npmXlsx())
        QSKIP("the npm package xlsx could not be installed (no network?)");
    QTemporaryDir dir;
    const QString path = dir.path() + u"/book.xlsx"_qs;
    const Book b = exchangeLikeBook();
    QVERIFY(write(path, b).ok);
    QString error;
    const QByteArray json = peerRead(peer, path, &error);
    QVERIFY2(!json.isEmpty(), qPrintable(error));
    // Every cell a text cell ("<number>" would show a typed one), each as written.
    QCOMPARE(difference(fromJson(json), b), QString());
}

void TestXlsx::peersBooksReadAsOpenpyxlReadsThem_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("openpyxl: numbers, dates, times, booleans, empty") << u"openpyxl.xlsx"_qs;
    QTest::newRow("LibreOffice: rich text, formulas, dates, long text") << u"libreoffice.xlsx"_qs;
    QTest::newRow("LibreOffice: our .xls re-saved") << u"libreoffice-from-xls.xlsx"_qs;
    QTest::newRow("Gnumeric: typed numbers, formula results") << u"gnumeric.xlsx"_qs;
    QTest::newRow("npm xlsx: inline strings, numbers, dates, booleans") << u"npm.xlsx"_qs;
}

void TestXlsx::peersBooksReadAsOpenpyxlReadsThem()
{
    QFETCH(QString, file);
    const QString path = QStringLiteral(XLSX_FIXTURES "/") + file;
    const xls::ReadResult r = xlsx::readWorkbook(path);
    QVERIFY2(r.ok, qPrintable(r.error));
    QString error;
    const QByteArray json = peerRead(u"values"_qs, path, &error);
    QVERIFY2(!json.isEmpty(), qPrintable(error));
    QCOMPARE(difference(asBook(r), fromJson(json)), QString());
    // Two empty books would agree too, so the number of sheets is pinned to the three each fixture
    // has.
    QCOMPARE(r.sheets.size(), std::size_t(3));
}

void TestXlsx::sameTextsAsTheXlsReader_data()
{
    QTest::addColumn<QString>("xls");  // a workbook of the .xls tests
    QTest::addColumn<QString>("xlsx"); // the same saved as .xlsx by the program that wrote it
    // (LibreOffice saves a boolean formula result into .xlsx as the number 1, which Excel and openpyxl
    // then show as 1: its re-saved .xls is checked against openpyxl above instead.)
    QTest::newRow("Gnumeric") << u"gnumeric.xls"_qs << u"gnumeric-xls-fixture.xlsx"_qs;
}

// The exchange gets from an .xlsx the cell texts it gets from the same workbook as .xls.
void TestXlsx::sameTextsAsTheXlsReader()
{
    QFETCH(QString, xls);
    QFETCH(QString, xlsx);
    const xls::ReadResult a = xls::readWorkbook(QStringLiteral(XLSX_FIXTURES "/../../xls/fixtures/") + xls);
    const xls::ReadResult b = xlsx::readWorkbook(QStringLiteral(XLSX_FIXTURES "/") + xlsx);
    QVERIFY2(a.ok, qPrintable(a.error));
    QVERIFY2(b.ok, qPrintable(b.error));
    QCOMPARE(difference(asBook(b), asBook(a)), QString());
}

void TestXlsx::cellTypes_data()
{
    QTest::addColumn<QByteArray>("styles"); // cellXfs and numFmts
    QTest::addColumn<QByteArray>("cell");   // the <c> element at B2
    QTest::addColumn<QString>("text");
    // A cell's s attribute counts the xf entries from 0: s=1 is format 14, s=2 is 22, s=3 is 20,
    // s=4 the custom date 164 and s=5 the custom duration 165. Reordering the entries changes what
    // the cases below test.
    const QByteArray xfs = "<numFmts count=\"2\"><numFmt numFmtId=\"164\" "
                           "formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;\"/>"
                           "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm:ss\"/></numFmts>"
                           "<cellXfs count=\"6\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"22\"/>"
                           "<xf numFmtId=\"20\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/></cellXfs>";
    QTest::newRow("number") << xfs << QByteArray("<c r=\"B2\"><v>3.25</v></c>") << u"3.25"_qs;
    QTest::newRow("integral number") << xfs << QByteArray("<c r=\"B2\" t=\"n\"><v>2011</v></c>") << u"2011"_qs;
    QTest::newRow("exponent") << xfs << QByteArray("<c r=\"B2\"><v>1.5E-3</v></c>") << u"0.0015"_qs;
    // Serial numbers count days, with 40544 for 2011-01-01; 195 days later is 40739, 2011-07-15.
    // The fraction is the time of day, so .5 in the next case is 12:00.
    QTest::newRow("date") << xfs << QByteArray("<c r=\"B2\" s=\"1\"><v>40739</v></c>") << u"2011-07-15"_qs;
    QTest::newRow("date and time") << xfs << QByteArray("<c r=\"B2\" s=\"2\"><v>40739.5</v></c>")
                                   << u"2011-07-15 12:00:00"_qs;
    QTest::newRow("time") << xfs << QByteArray("<c r=\"B2\" s=\"3\"><v>0.75</v></c>") << u"18:00:00"_qs;
    QTest::newRow("custom Chinese date") << xfs << QByteArray("<c r=\"B2\" s=\"4\"><v>40739</v></c>")
                                         << u"2011-07-15"_qs;
    // [h] does not start again at 24: 1.5 days are 36 hours.
    QTest::newRow("duration") << xfs << QByteArray("<c r=\"B2\" s=\"5\"><v>1.5</v></c>") << u"36:00:00"_qs;
    QTest::newRow("boolean") << xfs << QByteArray("<c r=\"B2\" t=\"b\"><v>1</v></c>") << u"TRUE"_qs;
    QTest::newRow("error") << xfs << QByteArray("<c r=\"B2\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>") << u"#DIV/0!"_qs;
    QTest::newRow("formula text") << xfs << QByteArray("<c r=\"B2\" t=\"str\"><f>A1&amp;\"x\"</f><v>名x</v></c>")
                                  << u"名x"_qs;
    // The runs are joined, the leading blank of the second stays, and the phonetic text in rPh
    // must be left out.
    QTest::newRow("inline rich text") << xfs
                                      << QByteArray("<c r=\"B2\" t=\"inlineStr\"><is><r><t>普通</t></r><r><rPr><b/>"
                                                    "</rPr><t xml:space=\"preserve\"> 粗体</t></r><rPh><t>ぴ</t>"
                                                    "</rPh></is></c>")
                                      << u"普通 粗体"_qs;
    QTest::newRow("shared rich text") << xfs << QByteArray("<c r=\"B2\" t=\"s\"><v>1</v></c>") << u"甲乙"_qs;
    // _x000D_ is the format's way to write a carriage return, which XML parsing would otherwise
    // turn into a line feed.
    QTest::newRow("escaped control") << xfs << QByteArray("<c r=\"B2\" t=\"inlineStr\"><is><t>a_x000D_b</t></is></c>")
                                     << u"a\rb"_qs;
    QTest::newRow("ISO date") << xfs << QByteArray("<c r=\"B2\" t=\"d\" s=\"1\"><v>2011-07-15T00:00:00</v></c>")
                              << u"2011-07-15"_qs;
    // Both references mean U+540D, which is 21517 in decimal. Inside CDATA nothing is decoded, so
    // &amp; stays as five characters there.
    QTest::newRow("references, CDATA, a comment")
        << xfs
        << QByteArray(
               "<c r=\"B2\" t=\"inlineStr\"><!-- note --><is><t>&#x540D;&#21517;&amp;&lt;<![CDATA[<x>&amp;]]></t>"
               "</is></c>")
        << u"名名&<<x>&amp;"_qs;
    // An empty wanted text makes cellTypes() expect no data row at all.
    QTest::newRow("empty value") << xfs << QByteArray("<c r=\"B2\" s=\"1\"/>") << QString();
    // Elements count by namespace, not by prefix: x:c is the same cell element as c.
    QTest::newRow("prefixed elements")
        << xfs
        << QByteArray("<x:c xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" r=\"B2\" "
                      "t=\"s\"><x:v>0</x:v></x:c>")
        << u"名"_qs;
}

void TestXlsx::cellTypes()
{
    QFETCH(QByteArray, styles);
    QFETCH(QByteArray, cell);
    QFETCH(QString, text);
    // Two targets are relative to xl/, while the styles target starts with a slash and counts from
    // the top of the archive, so both forms are tried.
    const QByteArray relsWithShared =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
        "Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
        "Target=\"/xl/styles.xml\"/>"
        "</Relationships>";
    const QByteArray shared =
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>名</t></si>"
        "<si><r><t>甲</t></r><r><t>乙</t></r></si></sst>";
    // Row 1 gives the header 名, 值. Row 2 holds just the tested cell at B2, so its text must land
    // in the second column with an empty first one.
    const QByteArray sheet = sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"inlineStr\"><is>"
                                      "<t>值</t></is></c></row><row r=\"2\">"
                                      + cell + "</row>");
    const QByteArray file =
        zipOf({{"_rels/.rels", kRootRels},
               {"xl/workbook.xml", kBook},
               {"xl/_rels/workbook.xml.rels", relsWithShared},
               {"xl/sharedStrings.xml", shared},
               {"xl/styles.xml", "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                     + styles + "</styleSheet>"},
               {"xl/worksheets/sheet1.xml", sheet}});
    const xls::ReadResult r = xlsx::readWorkbookData(file);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.sheets.at(0).header, (QStringList{u"名"_qs, u"值"_qs}));
    // With B2 blank the only data row is blank, and the reader keeps no trailing blank rows.
    if (text.isEmpty()) {
        QVERIFY(r.sheets[0].rows.empty());
        return;
    }
    QCOMPARE(r.sheets[0].rows.at(0), (QStringList{QString(), text}));
}

void TestXlsx::hostileBooksAreRefused_data()
{
    // The message fragment makes sure that a file is refused for the reason its case is about and
    // not for some other one.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message"); // part of the refusal
    QTest::newRow("zip bomb: a sheet of 64 MB of blanks")
        << oneSheetBook(sheetXml(QByteArray(64 << 20, ' '))) << u"压缩炸弹"_qs;
    // From b on, each entity is ten of the one before, so &i; stands for 10^8 copies of &a;. The
    // wanted message names the DTD, so the refusal must come from there and not from the expanded
    // size.
    const QByteArray laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE workbook [<!ENTITY a \"哈哈哈哈哈哈哈哈哈哈\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
        "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&i;</t></is></c></row></sheetData></worksheet>";
    QTest::newRow("billion laughs") << oneSheetBook(laughs) << u"DTD"_qs;
    // Puts the DOCTYPE in front of the workbook element. The cuts leave out kBook's own XML
    // declaration, which would be ill-formed in the middle and could be refused for that instead.
    QTest::newRow("billion laughs in the workbook part")
        << oneSheetBook(sheetXml(""), laughs.left(laughs.indexOf("<worksheet")) + kBook.mid(kBook.indexOf("<workbook")))
        << u"DTD"_qs;
    QTest::newRow("external entity") << oneSheetBook(
        "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>&x;</t></is></c></row></sheetData>"
        "</worksheet>") << u"DTD"_qs;
    QTest::newRow("sheet path out of the archive")
        << oneSheetBook(sheetXml(""), kBook, "../../../../etc/passwd") << u"越出"_qs;
    QTest::newRow("sheet part missing") << oneSheetBook(sheetXml(""), kBook, "worksheets/none.xml") << u"缺少"_qs;
    const QByteArray good =
        oneSheetBook(sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>GUID</t></is></c></row>"));
    QTest::newRow("truncated archive") << good.left(good.size() / 2) << u"不完整"_qs;
    // The end record of a zip is at least 22 bytes long, so this cuts into it and leaves the
    // parts' data whole.
    QTest::newRow("truncated by the central directory's end") << good.left(good.size() - 10) << u"不完整"_qs;
    QByteArray flipped = good;
    // The first match is the name in the part's local header, as the central directory comes after
    // the data. The name has 24 characters, and 50 bytes more reach into the data. XOR with a
    // non-zero value is sure to change the byte. Another header layout or a much shorter sheet
    // would move the target.
    flipped[flipped.indexOf("xl/worksheets/sheet1.xml") + 24 + 20 + 30] ^= 0x55; // inside the sheet's compressed data
    QTest::newRow("damaged data") << flipped << u"损坏"_qs;
    QTest::newRow("not XML") << oneSheetBook("<worksheet><sheetData><row>") << u"不是有效的 XML"_qs;
    // A sheet has 1,048,576 rows (2^20), and this is the next one.
    QTest::newRow("row past the last") << oneSheetBook(sheetXml("<row r=\"1048577\"><c><v>1</v></c></row>"))
                                       << u"行号"_qs;
    // XFD is column 16,384, the last; XFE is one more.
    QTest::newRow("column past the last")
        << oneSheetBook(sheetXml("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>")) << u"单元格位置"_qs;
    // This workbook has no shared strings part, so no index is valid.
    QTest::newRow("shared string out of range")
        << oneSheetBook(sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row>")) << u"越界"_qs;
    QTest::newRow("no workbook part") << zipOf({{"hello.txt", "hi"}}) << u".xlsx"_qs;
    QTest::newRow("zip signature, then nothing") << QByteArray("PK\x03\x04", 4) + QByteArray(600, '\0') << u".xlsx"_qs;
}

void TestXlsx::hostileBooksAreRefused()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    const xls::ReadResult r = xlsx::readWorkbookData(file);
    QVERIFY(!r.ok);
    QVERIFY(r.sheets.empty());
    QVERIFY2(r.error.contains(message), qPrintable(r.error));
    // The same through a file.
    QTemporaryDir dir;
    QFile f(dir.path() + u"/hostile.xlsx"_qs);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();
    // Both ways in must give the same message to the letter. The file is closed first so that its
    // data is written out before the reader opens it.
    const xls::ReadResult fromFile = xlsx::readWorkbook(f.fileName());
    QCOMPARE(fromFile.ok, false);
    QCOMPARE(fromFile.error, r.error);
}

// Every row of a sheet spanned with three cells: the reader keeps the three cells and four bytes a row.
void TestXlsx::sparseSheetOfEveryRow()
{
    const QByteArray file = oneSheetBook(
        "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<dimension ref=\"A1:XFD1048576\"/><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>xmmc</t></is>"
        "</c><c r=\"XFD1\" t=\"inlineStr\"><is><t>far right</t></is></c></row><row r=\"1048576\">"
        "<c r=\"A1048576\" t=\"inlineStr\"><is><t>最后一行</t></is></c></row></sheetData></worksheet>");
    const xls::ReadResult r = xlsx::readWorkbookData(file);
    QVERIFY2(r.ok, qPrintable(r.error));
    const xls::Sheet &s = r.sheets.at(0);
    QCOMPARE(s.header, QStringList{u"xmmc"_qs}); // columns past IV are not kept, as in the .xls
    // 1,048,576 rows less the header; the last row's text is at index 1048574, which is its row
    // number minus 2.
    QCOMPARE(s.rows.size(), std::size_t(1048575));
    QCOMPARE(s.rows.at(1048574).at(0), u"最后一行"_qs);
    QVERIFY(s.rows.at(500000).join(QString()).isEmpty());
}

void TestXlsx::zip64RecordsReadByPeers()
{
    // Every part and offset written with ZIP64 records, as a workbook past 4 GiB has them.
    xlsx::ZipWriter::setZip64Threshold(0);
    QTemporaryDir dir;
    const QString path = dir.path() + u"/zip64.xlsx"_qs;
    const Book b = exchangeLikeBook();
    // The result is kept and checked later: a failing QVERIFY returns from the function, and the
    // threshold, set for the whole class, would stay at 0 for the tests that follow.
    const bool written = write(path, b).ok;
    xlsx::ZipWriter::setZip64Threshold(0xFFFFFFFFu);
    QVERIFY(written);
    const xls::ReadResult r = xlsx::readWorkbook(path);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(difference(asBook(r), b), QString());
    QString error;
    const QByteArray json = peerRead(u"openpyxl"_qs, path, &error);
    QVERIFY2(!json.isEmpty(), qPrintable(error));
    QCOMPARE(difference(fromJson(json), b), QString());
}

void TestXlsx::limitsAndFailedWritesLeaveNothing()
{
    QTemporaryDir dir;
    const QString path = dir.path() + u"/limits.xlsx"_qs;
    Book tooLong = exchangeLikeBook();
    tooLong.sheets[2][1][1] = QString(32768, u'长');
    xls::WriteResult w = write(path, tooLong);
    QVERIFY(!w.ok);
    QVERIFY2(w.error.contains(u"32768 个字符"_qs), qPrintable(w.error));
    // Hidden files are listed too, so a temporary file left behind would be found.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // 1,048,575 rows below the header are written; one more is refused.
    class Rows : public xls::RowSource {
    public:
        explicit Rows(qint64 n) : m_n(n) {}
        QStringList columns() const override { return {u"xh"_qs}; }
        void rewind() override { m_i = 0; }
        bool next(QStringList &row) override
        {
            if (m_i >= m_n)
                return false;
            // Rows 0, 7, 14 and so on hold "7"; the others are blank.
            row = QStringList{m_i++ % 7 ? QString() : u"7"_qs};
            return true;
        }
        qint64 sizeHint() const override { return m_n; }
        qint64 m_n, m_i = 0;
    };
    Rows most(xlsx::kMaxDataRows), over(xlsx::kMaxDataRows + 1);
    // With the header this makes 1,048,577 rows, one more than a sheet has.
    w = xlsx::writeWorkbook(path, {{u"DBGrid2"_qs, &over}});
    QVERIFY(!w.ok);
    QVERIFY2(w.error.contains(u"1048576"_qs), qPrintable(w.error));
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    w = xlsx::writeWorkbook(path, {{u"DBGrid2"_qs, &most}});
    QVERIFY2(w.ok, qPrintable(w.error));
    const xls::ReadResult r = xlsx::readWorkbook(path);
    QVERIFY2(r.ok, qPrintable(r.error));
    // The reader drops trailing blank rows, so the last row kept is the last whose index is a
    // multiple of 7. With 1,048,575 rows the last index is 1,048,574, its remainder by 7 is 2, and
    // 1,048,573 rows remain.
    QCOMPARE(r.sheets.at(0).rows.size(), std::size_t(xlsx::kMaxDataRows - (xlsx::kMaxDataRows - 1) % 7));
    QCOMPARE(r.sheets[0].rows.back(), QStringList{u"7"_qs});

    // A folder that cannot be written to: a message, nothing left.
    QVERIFY(QDir(dir.path()).mkdir(u"ro"_qs));
    QFile::setPermissions(dir.path() + u"/ro"_qs, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    w = write(dir.path() + u"/ro/book.xlsx"_qs, exchangeLikeBook());
    // Root may write in spite of the folder's permissions, so for root the result says nothing and
    // is not checked.
    if (::geteuid() != 0) {
        QVERIFY(!w.ok);
        QVERIFY(w.error.contains(u"无法创建文件"_qs));
    }
    // Cancelled: nothing left, the file before untouched.
    QVERIFY(write(path, exchangeLikeBook()).ok);
    const QByteArray before = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    Rows many(100000);
    w = xlsx::writeWorkbook(path, {{u"DBGrid2"_qs, &many}}, {}, [] { return true; });
    QVERIFY(!w.ok);
    QCOMPARE(w.error, xls::cancelledError());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    // Only limits.xlsx remains; the folder ro is not counted, since just files are listed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The tests need no display, just a QCoreApplication. The moc file must be included because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestXlsx)
#include "tst_xlsx.moc"
