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

using namespace xlstest;

namespace {

// A sheet as rows of texts, the header row first, without trailing empty cells or rows.
struct Grid {
    QString name;
    std::vector<QStringList> rows;
    bool operator==(const Grid &) const = default;
};

Grid trimmed(Grid g)
{
    for (QStringList &r : g.rows)
        while (!r.isEmpty() && r.last().isEmpty())
            r.removeLast();
    while (!g.rows.empty() && g.rows.back().isEmpty())
        g.rows.pop_back();
    return g;
}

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
                const QString u = x.value(c), v = y.value(c);
                if (u != v)
                    return QStringLiteral("%1 row %2 col %3: [%4] against [%5]")
                        .arg(a[i].name).arg(r + 1).arg(c + 1).arg(u.left(60), v.left(60));
            }
        }
    }
    return {};
}

#define COMPARE_GRIDS(actual, expected)                                                \
    do {                                                                               \
        const auto a_ = (actual);                                                      \
        const auto e_ = (expected);                                                    \
        QVERIFY2(a_ == e_, qPrintable(describe(a_, e_)));                              \
    } while (0)

// Writes sheets given as grids (header row first) and returns the result.
xls::WriteResult writeGrids(const QString &path, const std::vector<Grid> &sheets)
{
    std::vector<std::unique_ptr<xls::VectorRowSource>> sources;
    std::vector<xls::SheetToWrite> toWrite;
    for (const Grid &g : sheets) {
        std::vector<QStringList> rows(g.rows.begin() + 1, g.rows.end());
        sources.push_back(std::make_unique<xls::VectorRowSource>(g.rows.front(), rows));
        toWrite.push_back({g.name, sources.back().get()});
    }
    return xls::writeWorkbook(path, toWrite);
}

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
    qsizetype pos;
    QByteArray data;
};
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

QStringList dirEntries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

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
};

void TestXls::writtenWorkbookReadsTheSameInXlrdAndBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("交换.xls"));

    const QString text300 = QStringLiteral("科研成果").repeated(75);
    const QString latin20k = QStringLiteral("abcdefghij").repeated(2000);   // 8-bit, three records
    const QString mixed20k = QStringLiteral("abc中文").repeated(4000);      // 16-bit, five records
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
        {QStringLiteral("DBGrid2"), {{"xh", "xmmc", "cgmc"}}},   // header only
        {QStringLiteral("DBGrid3"),
         {{"项目名称", "", "最后"},
          {"", "", "只有最后一列"},
          {"项目", "", ""}}},
    };
    const xls::WriteResult w = writeGrids(path, sheets);
    QVERIFY2(w.ok, qPrintable(w.error));
    QCOMPARE(w.bytes, QFileInfo(path).size());
    QCOMPARE(dirEntries(dir.path()), QStringList{QStringLiteral("交换.xls")});

    const std::vector<Grid> expected = lfOnly(sheets);
    QStringList sst;
    COMPARE_GRIDS(xlrdGrids(path, &sst), expected);
    COMPARE_GRIDS(grids(xls::readWorkbook(path)), expected);

    // The table holds each text once and no empty text.
    QVERIFY(!sst.contains(QString()));
    QCOMPARE(QSet<QString>(sst.begin(), sst.end()).size(), sst.size());
    QVERIFY(sst.contains(QStringLiteral("北京大学")));

    // Records within the size limit; only the first sheet selected.
    const std::vector<Rec> recs = records(workbookStream(path));
    QVERIFY(!recs.empty());
    QList<bool> selected;
    for (const Rec &r : recs) {
        QVERIFY(r.data.size() <= 8224);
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
    const QString filler(8209 - gap, QLatin1Char('f'));
    const std::vector<Grid> sheets = {
        {QStringLiteral("DBGrid1"), {{"h"}, {filler}, {text}, {"after"}, {text + text}}}};
    const xls::WriteResult w = writeGrids(path, sheets);
    QVERIFY2(w.ok, qPrintable(w.error));

    // The construction holds: the filler starts right after "h" in the SST record.
    const QByteArray stream = workbookStream(path);
    const std::vector<Rec> recs = records(stream);
    auto sst = std::find_if(recs.begin(), recs.end(), [](const Rec &r) { return r.type == 0x00FC; });
    QVERIFY(sst != recs.end());
    QCOMPARE(qFromLittleEndian<quint16>(sst->data.constData() + 12), quint16(filler.size()));
    QCOMPARE(sst->data.at(14), char(0));

    COMPARE_GRIDS(xlrdGrids(path), sheets);
    COMPARE_GRIDS(grids(xls::readWorkbook(path)), sheets);
}

void TestXls::limitsAreRefusedWithoutLeavingAFile_data()
{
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
    xls::RowSource *source = textLength ? static_cast<xls::RowSource *>(&longText) : &generated;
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
    GeneratedRows rows(2, 65535);
    const QString longest(32767, QChar(0x6587));
    xls::VectorRowSource text({"长"}, {{longest}});
    qint64 lastDone = -1, lastTotal = -1;
    bool monotonic = true;
    const xls::WriteResult w = xls::writeWorkbook(path, {{"DBGrid1", &rows}, {"DBGrid2", &text}},
                                                  [&](qint64 done, qint64 total) {
                                                      monotonic = monotonic && done >= lastDone && done <= total;
                                                      lastDone = done;
                                                      lastTotal = total;
                                                  });
    QVERIFY2(w.ok, qPrintable(w.error));
    QVERIFY(monotonic);
    QCOMPARE(lastTotal, qint64(2 * 65536));
    QCOMPARE(lastDone, lastTotal);

    const xls::ReadResult r = xls::readWorkbook(path);
    QVERIFY2(r.ok, qPrintable(r.error));
    const xls::Sheet *s = r.sheet(QStringLiteral("DBGrid1"));
    QVERIFY(s);
    QCOMPARE(s->rows.size(), size_t(65535));
    QCOMPARE(s->header, rows.columns());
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

    const xls::WriteResult noDir = xls::writeWorkbook(dir.filePath(QStringLiteral("missing/x.xls")), {{"DBGrid1", &ok}});
    QVERIFY(!noDir.ok);
    QVERIFY(!noDir.error.isEmpty());

    ShiftingRows shifting;
    const QString path = dir.filePath(QStringLiteral("x.xls"));
    const xls::WriteResult changed = xls::writeWorkbook(path, {{"DBGrid1", &ok}, {"DBGrid2", &shifting}});
    QVERIFY(!changed.ok);
    QVERIFY2(changed.error.contains(QStringLiteral("变化")), qPrintable(changed.error));

    const xls::WriteResult badName = xls::writeWorkbook(path, {{"DB/Grid1", &ok}});
    QVERIFY(!badName.ok);
    const xls::WriteResult twice = xls::writeWorkbook(path, {{"DBGrid1", &ok}, {"dbgrid1", &ok}});
    QVERIFY(!twice.ok);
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

QTEST_GUILESS_MAIN(TestXls)
#include "tst_xls.moc"
