#include "DialogScript.h"
#include "Fixture.h"
#include "Gui.h"
#include "Synthetic.h"
#include "TempDatabase.h"

#include "XlsReader.h"
#include "XlsWriter.h"
#include "XlsxReader.h"
#include "Zip.h"
#include "db/Schema.h"
#include "db/Sql.h"
#include "exchange/Exchange.h"
#include "exchange/ExportWindow.h"
#include "exchange/ImportWindow.h"
#include "maintenance/AuditTrail.h"
#include "ui/StatusHint.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <tuple>

#include <sys/stat.h>

using namespace testsupport;

namespace {

const QString kOk = u"批量导入EXCEL成功!"_qs;
const QString kFailed = u"批量导入EXCEL失败!"_qs;

// Asked after a successful import whose workbook holds values a form would have refused (answered 否
// where the list is not the point: incomplete questionnaires make most of these workbooks).
QString refusedValues(int n)
{
    return u"工作簿中有 %1 处答案不符合问卷规则（已照原样导入，请核对）。是否将完整清单保存为CSV文件？"_qs.arg(n);
}

void seed(db::Connection &c)
{
    insertRow(c, u"tdc_kyglz"_qs,
              {{u"单位名称"_qs, u"第一医院"_qs},
               {u"填写日期"_qs, u"2011-07-05 10:11:12"_qs},
               {u"Q15"_qs, u"学科建设|人才培养|其它(O'Brien 的\"想法\")"_qs},
               {u"Q18"_qs, u"第一行\n第二行"_qs}});
    insertRow(c, u"tdc_kyglz"_qs, {{u"单位名称"_qs, u"第二医院"_qs}, {u"Q1"_qs, u"其它(义诊)"_qs}});
    insertRow(c, u"tdc_xmfzr"_qs,
              {{u"项目名称"_qs, u"肝病研究"_qs},
               {u"项目编号"_qs, u"2009-1"_qs},
               {u"填写日期"_qs, u"2011-07-01 00:00:00"_qs},
               {u"q48"_qs, QString(300, u'长')},
               {u"qq9"_qs, u"不了解"_qs}});
    for (int i = 1; i <= 3; ++i)
        insertRow(c, u"tdc_ktcc"_qs,
                  {{u"xmmc"_qs, u"肝病研究"_qs},
                   {u"xh"_qs, QString::number(i)},
                   {u"dm"_qs, u"1"_qs},
                   {u"name"_qs, u"论文%1"_qs.arg(i)},
                   {u"l_date"_qs, u"2010"_qs}});
}

// Every survey table's rows without the key, in a stable order: what a merge must keep or change.
QStringList surveyDump(db::Connection &c, bool withKey = true)
{
    QStringList lines;
    for (const QString &table : {u"tdc_kyglz"_qs, u"tdc_ktcc"_qs, u"tdc_xmfzr"_qs}) {
        const QStringList cols = db::schema::columns(table, withKey);
        const db::RowSet rows = c.query(u"select "_qs + db::sql::columnList(cols) + u" from "_qs + table
                                        + u" order by "_qs + db::sql::columnList(cols));
        for (qsizetype r = 0; r < rows.rowCount(); ++r)
            lines << table + u": "_qs + rows.row(r).join(u"\u241f"_qs);
    }
    return lines;
}

QString exportTo(db::Connection &c, const QString &path)
{
    return exchange::writeWorkbook(exchange::readForExport(c), path);
}

// The window's work runs on a worker thread: waits until it has ended, questions and outcome included.
void waitForWork(ImportWindow &w)
{
    QTRY_VERIFY_WITH_TIMEOUT(!w.isWorking(), 60000);
}

void waitForWork(ExportWindow &w)
{
    QTRY_VERIFY_WITH_TIMEOUT(!w.isWorking(), 60000);
}

// Runs the import window `w` on `path`, answering the overwrite questions from `answers`.
void importIn(ImportWindow &w, DialogScript &script, const QString &path)
{
    script.expectFile(path);
    QTest::mouseClick(w.browseButton, Qt::LeftButton);
    QCOMPARE(w.pathEdit->text(), path);
    QTest::mouseClick(w.importButton, Qt::LeftButton);
    waitForWork(w);
}

// As importIn(), in a window of its own; `after` looks at the window once the import has ended.
void importWith(db::Connection &c, DialogScript &script, const QString &path,
                const std::function<void(ImportWindow &)> &after = {})
{
    ImportWindow w(c);
    importIn(w, script, path);
    if (after)
        after(w);
}

// The rows of a staging table, which lives in the import's own connection.
int countRows(db::Connection &c, const QString &table)
{
    return int(c.query(u"select count(*) from "_qs + table).value(0, 0).toLongLong());
}

int stagedRows(ImportWindow &w, const QString &table)
{
    db::Connection *c = w.workConnection();
    return c ? int(c->query(u"select count(*) from "_qs + table).value(0, 0).toLongLong()) : -1;
}

// An .xlsx of one sheet "DBGrid1" whose part the workbook's relationship names `target`.
QByteArray craftedXlsx(const QByteArray &sheet, const QByteArray &target = "worksheets/sheet1.xml")
{
    QTemporaryFile file;
    if (!file.open())
        return {};
    std::FILE *f = std::fopen(QFile::encodeName(file.fileName()).constData(), "wb");
    {
        xlsx::ZipWriter zip(f, 9);
        zip.add("_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                               "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                               "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
        zip.add("xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                   "<sheets><sheet name=\"DBGrid1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
        zip.add("xl/_rels/workbook.xml.rels",
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                "Target=\""
                    + target.toStdString() + "\"/></Relationships>");
        zip.add("xl/worksheets/sheet1.xml", std::string_view(sheet.constData(), size_t(sheet.size())));
        zip.finish();
    }
    std::fclose(f);
    return file.readAll();
}

bool python(const QString &script, const QStringList &args, QString *error)
{
    QProcess p;
    p.start(QStringLiteral(SYSTEM_PYTHON), QStringList{u"-c"_qs, script} + args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        *error = QString::fromUtf8(p.readAllStandardError());
        return false;
    }
    return true;
}

} // namespace

class TestExchange : public QObject {
    Q_OBJECT
private slots:
    void exportChecksAndMessages();
    void exportWindowKeepsTheOlderWorkbookWhenTheTrailRefuses();
    void exportOnlyOutputRowsAndTwiceTheSame();
    void roundTripIntoAFreshDatabase_data();
    void roundTripIntoAFreshDatabase();
    void importTwiceDoublesNothing();
    void yesThenNoChangesNothing();
    void headerOnlyWorkbookAsksNothing();
    void unitNamesAreTrimmedAndDuplicatesInTheBookKept();
    void projectsAreMatchedByTheTrimmedName_data();
    void projectsAreMatchedByTheTrimmedName();
    void anotherWritersWorkbookImports();
    void brokenWorkbooksChangeNothing_data();
    void brokenWorkbooksChangeNothing();
    void failingMergeChangesNothing();
    void failedEmptyingEndsTheImport();
    void duplicatesStoredMeanwhileAreAskedAgain();
    void storedWhileBackingUpIsFoundByTheMerge();
    void emptyPathAndStatusHint();
    void textsTooLongToExportAreRefused();
    void headersMatchRegardlessOfAsciiCase();
    void loneSurrogateKeepsItsNeighbours();
    void stagedRowsMadeAsideAreTheStagedOnes();
    void streamedExportWritesWhatTheCopyWrites();
    void importRunsBesideTheEventLoop();
    void mergeReportsEveryStep();
    void closingDuringTheMergeChangesNothing();
    void importEndingWhileAskedTakesTheQuestionBack();
    void importListsTheRefusedValuesAndSavesThem();
    void workbookOfAnEarlierLayoutImportsWithItsNewColumnsEmpty();
    void closingDuringTheExportWritesNothing();
};

void TestExchange::exportChecksAndMessages()
{
    TempDatabase t;
    DialogScript script;
    // Non-stakeholder questionnaires have no sheet in the workbook: the messages count them.
    insertRow(t.connection(), u"tdc_flyxgz"_qs, {{u"单位名称"_qs, u"第一医院"_qs}});
    const QString leftOut = u"库中另有 1 份非利益相关者调查表，交换工作簿不含这类调查表，未导出"_qs;
    {
        ExportWindow w(t.connection());
        script.expectOk(u"没有需要导出的数据，请先填写完调查问卷后再导出"_qs);
        QTest::mouseClick(w.exportButton, Qt::LeftButton);
        QCOMPARE(script.last().caption, u"提示"_qs);
        QCOMPARE(script.last().detail, leftOut);
        QVERIFY(script.fileRequests().isEmpty()); // no dialog when there is nothing to export
    }
    seed(t.connection());
    ExportWindow w(t.connection());
    script.expectFile(QString()); // cancelled: no message, no file
    QTest::mouseClick(w.exportButton, Qt::LeftButton);
    QCOMPARE(script.fileRequests().last().filter, u"*.xls (*.xls);;*.xlsx (*.xlsx)"_qs);
    QVERIFY(script.fileRequests().last().save);

    const QString base = t.directory() + u"/汇总 'a'"_qs;
    script.expectFile(base);
    script.expectOk(u"系统完毕，请到"_qs + base + u".xls里查看！"_qs);
    QTest::mouseClick(w.exportButton, Qt::LeftButton);
    waitForWork(w);
    QCOMPARE(script.last().icon, ui::Icon::None);
    QCOMPARE(script.last().detail, u"工作表 DBGrid1（科研管理者）：2 份\n工作表 DBGrid2（课题产出）：3 行\n"
                                   "工作表 DBGrid3（项目承担人）：1 份\n"_qs
                                       + leftOut);
    QVERIFY(!w.Panel1->isVisible());
    const xls::ReadResult book = xls::readWorkbook(base + u".xls"_qs);
    QVERIFY2(book.ok, qPrintable(book.error));
    QCOMPARE(book.sheets.size(), std::size_t(3));
    QCOMPARE(book.sheets[0].name, u"DBGrid1"_qs);
    QCOMPARE(book.sheets[1].name, u"DBGrid2"_qs);
    QCOMPARE(book.sheets[2].name, u"DBGrid3"_qs);
    QCOMPARE(book.sheets[0].header, db::schema::columns(u"tdc_kyglz"_qs, true));
    QCOMPARE(book.sheets[1].header, db::schema::columns(u"tdc_ktcc"_qs, true));
    QCOMPARE(book.sheets[2].header, db::schema::columns(u"tdc_xmfzr"_qs, true));
    const xls::Sheet &s1 = book.sheets[0];
    QCOMPARE(s1.rows.size(), std::size_t(2));
    QCOMPARE(s1.rows[0][s1.column(u"Q15"_qs)], u"学科建设|人才培养|其它(O'Brien 的\"想法\")"_qs);
    QCOMPARE(s1.rows[0][s1.column(u"Q18"_qs)], u"第一行\n第二行"_qs);
    QVERIFY(s1.rows[0][0].startsWith(u'{'));
    QCOMPARE(book.sheets[1].rows[2][book.sheets[1].column(u"xh"_qs)], u"3"_qs);
    // Named .xlsx, the same sheets, headers and cells in an Excel 2007+ workbook.
    script.expectFile(base + u".xlsx"_qs);
    script.expectOk(u"系统完毕，请到"_qs + base + u".xlsx里查看！"_qs);
    QTest::mouseClick(w.exportButton, Qt::LeftButton);
    waitForWork(w);
    QFile written(base + u".xlsx"_qs);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.read(4), QByteArray("PK\x03\x04", 4));
    const xls::ReadResult xlsxBook = xlsx::readWorkbook(base + u".xlsx"_qs);
    QVERIFY2(xlsxBook.ok, qPrintable(xlsxBook.error));
    QCOMPARE(xlsxBook.sheets.size(), std::size_t(3));
    for (std::size_t i = 0; i < 3; ++i) {
        QCOMPARE(xlsxBook.sheets[i].name, book.sheets[i].name);
        QCOMPARE(xlsxBook.sheets[i].header, book.sheets[i].header);
        QCOMPARE(xlsxBook.sheets[i].rows, book.sheets[i].rows);
    }

    // A failed read says so and writes nothing (a stored table renamed: only its owner may on a server).
    if (testsupport::onServer())
        return;
    t.connection().execScript(u"alter table tdc_ktcc rename to tdc_ktcc_away"_qs);
    script.expectOk(u"返回信息失败"_qs);
    QTest::mouseClick(w.exportButton, Qt::LeftButton);
    QCOMPARE(script.fileRequests().size(), 3);
}

// The trail refuses the export's row: the workbook of that name from before stays as it was, nothing is
// left beside it, and the standard error box says why.
void TestExchange::exportWindowKeepsTheOlderWorkbookWhenTheTrailRefuses()
{
    if (testsupport::onServer())
        QSKIP("a trigger in the file, refusing for every connection");
    TempDatabase t;
    seed(t.connection());
    const QString book = t.directory() + u"/汇总.xls"_qs;
    QCOMPARE(exportTo(t.connection(), book), QString());
    QFile older(book);
    QVERIFY(older.open(QIODevice::ReadOnly));
    const QByteArray before = older.readAll();
    older.close();
    db::schema::ensureTrailTable(t.connection());
    t.connection().execScript(
        u"create trigger refuse before insert on tdc_log begin select raise(abort, '操作日志不收'); end"_qs);
    const QStringList files = QDir(t.directory()).entryList(QDir::Files | QDir::Hidden);
    ExportWindow w(t.connection());
    DialogScript script;
    script.expectFile(book).expectOk();
    QTest::mouseClick(w.exportButton, Qt::LeftButton);
    waitForWork(w);
    QVERIFY(script.done());
    QVERIFY2(script.last().text.contains(u"操作日志不收"_qs), qPrintable(script.last().text));
    QVERIFY(older.open(QIODevice::ReadOnly));
    QCOMPARE(older.readAll(), before);
    QCOMPARE(QDir(t.directory()).entryList(QDir::Files | QDir::Hidden), files);
}

void TestExchange::exportOnlyOutputRowsAndTwiceTheSame()
{
    TempDatabase t;
    insertRow(t.connection(), u"tdc_ktcc"_qs, {{u"xmmc"_qs, u"p"_qs}, {u"xh"_qs, u"1"_qs}, {u"dm"_qs, u"2"_qs}});
    const QString a = t.directory() + u"/a.xls"_qs, b = t.directory() + u"/b.xls"_qs;
    QCOMPARE(exportTo(t.connection(), a), QString());
    QCOMPARE(exportTo(t.connection(), b), QString());
    const xls::ReadResult ra = xls::readWorkbook(a), rb = xls::readWorkbook(b);
    QVERIFY(ra.ok && rb.ok);
    QVERIFY(ra.sheet(u"DBGrid1"_qs)->rows.empty());
    QVERIFY(ra.sheet(u"DBGrid3"_qs)->rows.empty());
    QCOMPARE(ra.sheet(u"DBGrid2"_qs)->rows.size(), std::size_t(1));
    for (std::size_t i = 0; i < 3; ++i) {
        QCOMPARE(ra.sheets[i].header, rb.sheets[i].header);
        QCOMPARE(ra.sheets[i].rows, rb.sheets[i].rows);
    }
}

void TestExchange::roundTripIntoAFreshDatabase_data()
{
    QTest::addColumn<QString>("extension");
    QTest::newRow("xls") << u".xls"_qs;
    QTest::newRow("xlsx") << u".xlsx"_qs;
}

void TestExchange::roundTripIntoAFreshDatabase()
{
    QFETCH(QString, extension);
    TempDatabase from;
    seed(from.connection());
    const QString book = from.directory() + u"/book"_qs + extension;
    if (extension == u".xls")
        QCOMPARE(exportTo(from.connection(), book), QString());
    else // the streamed export, as the window and qsd-admin write it
        QCOMPARE(exchange::exportWorkbook(from.connection(), book).error, QString());

    TempDatabase to;
    DialogScript script;
    script.expectOk(kOk).expectNo(refusedValues(80));
    int staged = -1;
    importWith(to.connection(), script, book, [&](ImportWindow &w) { staged = stagedRows(w, u"tdc_kyglz_temp"_qs); });
    QVERIFY(script.done());
    const ShownBox outcome = script.shown()[script.shown().size() - 2];
    QCOMPARE(outcome.caption, u"提示"_qs);
    QCOMPARE(outcome.icon, ui::Icon::Information);
    QCOMPARE(outcome.detail,
             u"科研管理者：新增 2 份，覆盖 0 份\n项目承担人：新增 1 份，覆盖 0 份\n课题产出：新增 3 行，覆盖 0 行"_qs);
    // The seed's questionnaires are far from complete: the first 20 of what a form would refuse.
    QCOMPARE(script.last().caption, u"操作提示"_qs);
    const QStringList refused = script.last().detail.split(u'\n');
    QCOMPARE(refused.size(), 21);
    QCOMPARE(refused.first(), u"DBGrid1 第 2 行 第一医院 技术职称：（必答题未填写）"_qs);
    QCOMPARE(refused.last(), u"……另有 60 处"_qs);
    QCOMPARE(surveyDump(to.connection(), false), surveyDump(from.connection(), false));
    // New keys, not the exported ones.
    const QSet<QString> oldKeys = [&] {
        QSet<QString> k;
        for (const QStringList &r : from.rows(u"tdc_kyglz"_qs, {u"GUID"_qs}))
            k << r[0];
        return k;
    }();
    for (const QStringList &r : to.rows(u"tdc_kyglz"_qs, {u"GUID"_qs}))
        QVERIFY(!oldKeys.contains(r[0]));
    QCOMPARE(staged, 2); // staging keeps the last import
}

void TestExchange::importTwiceDoublesNothing()
{
    TempDatabase t;
    seed(t.connection());
    const QStringList before = surveyDump(t.connection(), false);
    const QString book = t.directory() + u"/book.xls"_qs;
    QCOMPARE(exportTo(t.connection(), book), QString());
    DialogScript script;
    for (int round = 0; round < 2; ++round) {
        script.expectYes(u"导入的科研管理者信息中有重复的单位名称，是否覆盖"_qs)
            .expectYes(u"导入的项目承担人信息中有重复的项目名称，是否覆盖"_qs)
            .expectYes(u"导入的课题产出信息中有重复的项目名称，是否覆盖"_qs)
            .expectOk(kOk)
            .expectNo(refusedValues(80));
        importWith(t.connection(), script, book);
        QVERIFY(script.done());
        QCOMPARE(surveyDump(t.connection(), false), before);
    }
    QCOMPARE(script.shown()[0].caption, u"操作提示"_qs);
    for (int i = 0; i < 3; ++i) // Enter keeps what is stored
        QCOMPARE(script.shown()[i].defaultAnswer, ui::Answer::No);
}

void TestExchange::yesThenNoChangesNothing()
{
    TempDatabase t;
    seed(t.connection());
    const QString book = t.directory() + u"/book.xls"_qs;
    QCOMPARE(exportTo(t.connection(), book), QString());
    const QStringList before = surveyDump(t.connection());
    DialogScript script;
    script.expectYes(u"导入的科研管理者信息中有重复的单位名称，是否覆盖"_qs)
        .expectNo(u"导入的项目承担人信息中有重复的项目名称，是否覆盖"_qs);
    int staged = -1;
    importWith(t.connection(), script, book, [&](ImportWindow &w) { staged = stagedRows(w, u"tdc_xmfzr_temp"_qs); });
    QVERIFY(script.done());
    QCOMPARE(surveyDump(t.connection()), before); // keys too: nothing was touched
    QCOMPARE(staged, 1);                          // the staging tables hold the whole workbook
}

void TestExchange::headerOnlyWorkbookAsksNothing()
{
    TempDatabase empty;
    const QString book = empty.directory() + u"/empty.xls"_qs;
    QCOMPARE(exportTo(empty.connection(), book), QString());
    TempDatabase t;
    seed(t.connection());
    const QStringList before = surveyDump(t.connection());
    DialogScript script;
    script.expectOk(kOk);
    importWith(t.connection(), script, book);
    QCOMPARE(surveyDump(t.connection()), before);
}

void TestExchange::unitNamesAreTrimmedAndDuplicatesInTheBookKept()
{
    TempDatabase t;
    insertRow(t.connection(), u"tdc_kyglz"_qs, {{u"单位名称"_qs, u"第三医院"_qs}, {u"Q1"_qs, u"old"_qs}});
    const QStringList cols = db::schema::columns(u"tdc_kyglz"_qs, true);
    std::vector<QStringList> rows;
    for (const QString &unit : {u"  第三医院 "_qs, u"新医院"_qs, u"新医院"_qs}) {
        QStringList r;
        for (const QString &c : cols)
            r << (c == u"单位名称" ? unit : c == u"Q1" ? u"new"_qs : QString());
        rows.push_back(r);
    }
    xls::VectorRowSource s1(cols, rows), s2(db::schema::columns(u"tdc_ktcc"_qs), {}),
        s3(db::schema::columns(u"tdc_xmfzr"_qs, true), {});
    const QString book = t.directory() + u"/units.xls"_qs;
    QVERIFY(xls::writeWorkbook(book, {{u"DBGrid1"_qs, &s1}, {u"DBGrid2"_qs, &s2}, {u"DBGrid3"_qs, &s3}}).ok);
    DialogScript script;
    script.expectYes(u"导入的科研管理者信息中有重复的单位名称，是否覆盖"_qs).expectOk(kOk).expectNo(refusedValues(60));
    importWith(t.connection(), script, book);
    QCOMPARE(t.rows(u"tdc_kyglz"_qs, {u"单位名称"_qs, u"Q1"_qs}),
             (QList<QStringList>{{u"第三医院"_qs, u"new"_qs}, {u"新医院"_qs, u"new"_qs}, {u"新医院"_qs, u"new"_qs}}));
}

// A project in the workbook replaces the stored one of the same trimmed name, its questionnaire and its
// outputs, while both names stay as they were typed; a longer name that begins with it is another project.
void TestExchange::projectsAreMatchedByTheTrimmedName_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("imported");
    QTest::newRow("blank after the stored name") << u"课题甲 "_qs << u"课题甲"_qs;
    QTest::newRow("blanks around the imported name") << u"课题甲"_qs << u" 课题甲  "_qs;
    QTest::newRow("ideographic space after the stored name") << u"课题甲\u3000"_qs << u"课题甲"_qs;
    QTest::newRow("tab and no-break space around the imported name") << u"课题甲"_qs << u"\t课题甲\u00a0"_qs;
}

void TestExchange::projectsAreMatchedByTheTrimmedName()
{
    QFETCH(QString, stored);
    QFETCH(QString, imported);
    TempDatabase t;
    db::Connection &c = t.connection();
    for (const QString &name : {stored, u"课题甲乙"_qs}) {
        insertRow(c, u"tdc_xmfzr"_qs, {{u"项目名称"_qs, name}, {u"q48"_qs, u"old"_qs}});
        insertRow(c, u"tdc_ktcc"_qs,
                  {{u"xmmc"_qs, name}, {u"dm"_qs, u"1"_qs}, {u"xh"_qs, u"1"_qs}, {u"name"_qs, u"旧"_qs}});
    }
    const auto sheet = [](const QString &table, const QString &column, const QString &value) {
        const QStringList cols = db::schema::columns(table, table != u"tdc_ktcc");
        QStringList r;
        for (const QString &col : cols)
            r << (col == column                     ? value
                  : col == u"q48" || col == u"name" ? u"新"_qs
                  : col == u"dm" || col == u"xh"    ? u"1"_qs
                                                    : QString());
        return std::make_unique<xls::VectorRowSource>(cols, std::vector<QStringList>{r});
    };
    const auto s2 = sheet(u"tdc_ktcc"_qs, u"xmmc"_qs, imported);
    const auto s3 = sheet(u"tdc_xmfzr"_qs, u"项目名称"_qs, imported);
    std::vector<QStringList> none;
    xls::VectorRowSource units(db::schema::columns(u"tdc_kyglz"_qs, true), none);
    const QString book = t.directory() + u"/projects.xls"_qs;
    QVERIFY(
        xls::writeWorkbook(book, {{u"DBGrid1"_qs, &units}, {u"DBGrid2"_qs, s2.get()}, {u"DBGrid3"_qs, s3.get()}}).ok);
    QVERIFY(exchange::emptyStaging(c));
    exchange::stageWorkbook(c, book);
    const exchange::Duplicates d = exchange::findDuplicates(c);
    QCOMPARE(d.xmfzr.size(), size_t(1));
    QCOMPARE(d.ktcc.size(), size_t(1));
    exchange::merge(c, d);
    QCOMPARE(t.rows(u"tdc_xmfzr"_qs, {u"项目名称"_qs, u"q48"_qs}),
             (QList<QStringList>{{u"课题甲乙"_qs, u"old"_qs}, {imported, u"新"_qs}}));
    QCOMPARE(t.rows(u"tdc_ktcc"_qs, {u"xmmc"_qs, u"name"_qs}),
             (QList<QStringList>{{u"课题甲乙"_qs, u"旧"_qs}, {imported, u"新"_qs}}));
}

void TestExchange::anotherWritersWorkbookImports()
{
    // An independent writer: columns in another order, an extra column, number cells for years and
    // numbers, blanks around a unit name.
    TempDatabase t;
    const QString book = t.directory() + u"/xlwt.xls"_qs;
    const QString script = uR"(
import sys, xlwt
wb = xlwt.Workbook(encoding='utf-8')
def sheet(name, cols, rows):
    s = wb.add_sheet(name)
    for c, h in enumerate(cols):
        s.write(0, c, h)
    for r, row in enumerate(rows):
        for c, v in enumerate(row):
            if v is not None:
                s.write(r + 1, c, v)
k = ['Q18', '单位名称', 'extra', '填写日期', '技术职称', '是否科研部门负责人', '科研工作年限', '单位性质', '单位级别'] + ['Q%d' % i for i in range(1, 18)]
sheet('DBGrid1', k, [['记忆', ' 外院 ', 'x', '2011-07-05 10:00:00', '正高', '是', 2011] + [None] * 19])
o = ['dm', 'xh', 'xmmc', 'txsj', 'name', 'name1', 'l_date', 'l_num', 'l_num1', 'l_num2', 'l_sfzr']
sheet('DBGrid2', o, [['1', 2, '外项目', '2011-07-01', '论文', '', 2010, 3.5, None, None, '1']])
x = sys.argv[2].split(',')
sheet('DBGrid3', x, [[('外项目' if c == '项目名称' else (2009 if c == '立项时间' else None)) for c in x]])
wb.save(sys.argv[1])
)"_qs;
    QString error;
    QVERIFY2(python(script, {book, db::schema::columns(u"tdc_xmfzr"_qs).join(u","_qs)}, &error), qPrintable(error));
    DialogScript dialogs;
    dialogs.expectOk(kOk).expectNo(refusedValues(53));
    importWith(t.connection(), dialogs, book);
    QCOMPARE(t.rows(u"tdc_kyglz"_qs, {u"单位名称"_qs, u"Q18"_qs, u"科研工作年限"_qs, u"Q1"_qs}),
             (QList<QStringList>{{u"外院"_qs, u"记忆"_qs, u"2011"_qs, QString()}}));
    QCOMPARE(t.rows(u"tdc_ktcc"_qs, {u"xmmc"_qs, u"xh"_qs, u"l_date"_qs, u"l_num"_qs, u"dm"_qs, u"l_sfzr"_qs}),
             (QList<QStringList>{{u"外项目"_qs, u"2"_qs, u"2010"_qs, u"3.5"_qs, u"1"_qs, u"1"_qs}}));
    QCOMPARE(t.connection()
                 .query(testsupport::onServer() ? u"select pg_typeof(xh)::text from tdc_ktcc"_qs
                                                : u"select typeof(xh) from tdc_ktcc"_qs)
                 .value(0, 0),
             u"integer"_qs);
    QCOMPARE(t.rows(u"tdc_xmfzr"_qs, {u"项目名称"_qs, u"立项时间"_qs}),
             (QList<QStringList>{{u"外项目"_qs, u"2009"_qs}}));
}

void TestExchange::brokenWorkbooksChangeNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("detail"); // part of what the failure box says of the file
    for (const char *k : {"truncated-512", "truncated-half", "truncated-last", "random"})
        QTest::newRow(k) << QString::fromLatin1(k) << QString();
    QTest::newRow("empty") << u"empty"_qs << u"空"_qs;
    QTest::newRow("xlsx") << u"xlsx"_qs << u".xlsx"_qs;
    QTest::newRow("xlsx-truncated") << u"xlsx-truncated"_qs << u"不完整"_qs;
    QTest::newRow("xlsx-zip-bomb") << u"xlsx-zip-bomb"_qs << u"压缩炸弹"_qs;
    QTest::newRow("xlsx-billion-laughs") << u"xlsx-billion-laughs"_qs << u"DTD"_qs;
    QTest::newRow("xlsx-path-out-of-the-archive") << u"xlsx-dotdot"_qs << u"越出"_qs;
    // The sheet by its tab's name and what it holds, the column by its name in the first row.
    QTest::newRow("missing-sheet") << u"missing-sheet"_qs
                                   << u"工作簿中没有名为“DBGrid3”的工作表（应含项目承担人信息）"_qs;
    QTest::newRow("missing-column") << u"missing-column"_qs
                                    << u"工作表“DBGrid2”（课题产出信息）的第 1 行没有列名“l_sfzr”"_qs;
    QTest::newRow("absent-file") << u"absent-file"_qs << u"找不到"_qs;
    // Refused before anything reads them: a pipe would block the import for ever.
    QTest::newRow("fifo") << u"fifo"_qs << u"不是普通文件"_qs;
    QTest::newRow("directory") << u"directory"_qs << u"文件夹"_qs;
}

void TestExchange::brokenWorkbooksChangeNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, detail);
    TempDatabase t;
    seed(t.connection());
    const QString good = t.directory() + u"/good.xls"_qs;
    QCOMPARE(exportTo(t.connection(), good), QString());
    QFile g(good);
    QVERIFY(g.open(QIODevice::ReadOnly));
    const QByteArray image = g.readAll();
    QByteArray bytes;
    if (kind == u"truncated-512")
        bytes = image.left(512);
    else if (kind == u"truncated-half")
        bytes = image.left(image.size() / 2);
    else if (kind == u"truncated-last")
        bytes = image.left(image.size() - 700);
    else if (kind == u"random") {
        bytes.resize(9000);
        QRandomGenerator rng(42);
        for (char &b : bytes)
            b = char(rng.bounded(256));
    } else if (kind == u"xlsx")
        bytes = QByteArray("PK\x03\x04", 4) + QByteArray(600, '\0');
    else if (kind == u"xlsx-truncated") {
        const QString xlsxGood = t.directory() + u"/good.xlsx"_qs;
        QCOMPARE(exchange::exportWorkbook(t.connection(), xlsxGood).error, QString());
        QFile x(xlsxGood);
        QVERIFY(x.open(QIODevice::ReadOnly));
        bytes = x.readAll();
        bytes.truncate(bytes.size() * 2 / 3);
    } else if (kind == u"xlsx-zip-bomb") // 40 MB of blanks in a 40 KB file
        bytes = craftedXlsx("<worksheet><sheetData>" + QByteArray(40 << 20, ' ') + "</sheetData></worksheet>");
    else if (kind == u"xlsx-billion-laughs") {
        QByteArray dtd = "<!DOCTYPE worksheet [<!ENTITY l0 \"哈哈\">";
        for (int i = 1; i < 10; ++i)
            dtd += "<!ENTITY l" + QByteArray::number(i) + " \""
                   + QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
        bytes = craftedXlsx(dtd
                            + "]><worksheet><sheetData><row><c t=\"inlineStr\"><is><t>&l9;</t></is></c></row>"
                              "</sheetData></worksheet>");
    } else if (kind == u"xlsx-dotdot")
        bytes = craftedXlsx("<worksheet/>", "../../../etc/passwd");
    const QString path = t.directory() + (kind.startsWith(u"xlsx-") ? u"/broken.xlsx"_qs : u"/broken.xls"_qs);
    if (kind == u"missing-sheet" || kind == u"missing-column") {
        QStringList cols = db::schema::columns(u"tdc_ktcc"_qs);
        if (kind == u"missing-column")
            cols.removeAll(u"l_sfzr"_qs);
        xls::VectorRowSource s1(db::schema::columns(u"tdc_kyglz"_qs), {}), s2(cols, {}),
            s3(db::schema::columns(u"tdc_xmfzr"_qs), {});
        std::vector<xls::SheetToWrite> sheets{{u"DBGrid1"_qs, &s1}, {u"DBGrid2"_qs, &s2}};
        if (kind == u"missing-column")
            sheets.push_back({u"DBGrid3"_qs, &s3});
        QVERIFY(xls::writeWorkbook(path, sheets).ok);
    } else if (kind == u"fifo") {
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == u"directory") {
        QVERIFY(QDir(t.directory()).mkdir(u"broken.xls"_qs));
    } else if (kind != u"absent-file") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QStringList before = surveyDump(t.connection());
    DialogScript script;
    script.expectOk(kFailed);
    ImportWindow w(t.connection());
    w.pathEdit->setText(u"  "_qs + path + u" "_qs); // the path is taken trimmed
    QTest::mouseClick(w.importButton, Qt::LeftButton);
    waitForWork(w);
    QVERIFY(script.done());
    QCOMPARE(script.last().caption, u"警告"_qs);
    QVERIFY(!script.last().detail.isEmpty()); // what is wrong with the file, under the fixed text
    QVERIFY2(script.last().detail.contains(detail), qPrintable(script.last().detail));
    QCOMPARE(surveyDump(t.connection()), before);
}

void TestExchange::failingMergeChangesNothing()
{
    TempDatabase t;
    seed(t.connection());
    const QString book = t.directory() + u"/book.xls"_qs;
    QCOMPARE(exportTo(t.connection(), book), QString());
    const QStringList before = surveyDump(t.connection());
    // The engine refuses the last insert of the merge, after the deletes and the first inserts ran.  A
    // trigger in the file, as the merge runs on a connection of its own.
    if (testsupport::onServer())
        t.refuse(t.connection(), u"before insert"_qs, u"tdc_xmfzr"_qs, false, u"refuse"_qs, u"disk full"_qs);
    else
        t.connection().execScript(u"create trigger refuse before insert on tdc_xmfzr "
                                  "begin select raise(abort, 'disk full'); end"_qs);
    DialogScript script;
    script.expectYes().expectYes().expectYes().expectOk(kFailed);
    importWith(t.connection(), script, book);
    QVERIFY(script.done());
    QCOMPARE(surveyDump(t.connection()), before);
}

// Rows an earlier import left staged must never reach the survey tables: when the staging cannot be
// emptied, the import ends there.
void TestExchange::failedEmptyingEndsTheImport()
{
    TempDatabase t;
    seed(t.connection());
    const QString book = t.directory() + u"/book.xls"_qs;
    QCOMPARE(exportTo(t.connection(), book), QString());
    DialogScript script;
    // Both imports in one window: its connection, which holds the staging tables, stays between them.
    ImportWindow w(t.connection());
    script.expectNo(u"导入的科研管理者信息中有重复的单位名称，是否覆盖"_qs);
    importIn(w, script, book); // leaves the workbook staged
    t.connection().exec(uR"(update tdc_kyglz set "Q18" = '更正' where 单位名称 = '第一医院')"_qs);
    const QStringList before = surveyDump(t.connection());
    QVERIFY(w.workConnection());
    t.refuse(*w.workConnection(), u"before delete"_qs, u"tdc_kyglz_temp"_qs, false, u"keep"_qs, u"locked"_qs);
    script.expectOk(u"清空临时表信息失败"_qs);
    importIn(w, script, book);
    QVERIFY(script.done());
    QCOMPARE(script.shown().size(), 2); // no question, no other box
    QCOMPARE(surveyDump(t.connection()), before);
}

namespace {
// A script that lets another copy of the application act while the first question is open.
class ActingScript : public DialogScript {
public:
    std::function<void()> whileAsking;
    ui::Answer show(QWidget *parent, const ui::Message &message) override
    {
        if (message.buttons == ui::Buttons::YesNo && whileAsking)
            std::exchange(whileAsking, nullptr)();
        return DialogScript::show(parent, message);
    }
};
} // namespace

// Another copy stores the workbook's project while the window asks about its units: the merge sees
// that other stored rows match now than those asked about, says so, and asks again.
void TestExchange::duplicatesStoredMeanwhileAreAskedAgain()
{
    TempDatabase t;
    seed(t.connection());
    const QStringList all = surveyDump(t.connection(), false);
    const QString book = t.directory() + u"/book.xls"_qs;
    QCOMPARE(exportTo(t.connection(), book), QString());
    t.connection().exec(u"delete from tdc_xmfzr"_qs);
    t.connection().exec(u"delete from tdc_ktcc"_qs);

    db::Connection other;
    t.openAnother(other);
    ActingScript script;
    script.whileAsking = [&] {
        insertRow(other, u"tdc_xmfzr"_qs, {{u"项目名称"_qs, u"肝病研究"_qs}, {u"项目编号"_qs, u"2009-1"_qs}});
        insertRow(other, u"tdc_ktcc"_qs, {{u"xmmc"_qs, u"肝病研究"_qs}, {u"xh"_qs, u"1"_qs}, {u"dm"_qs, u"1"_qs}});
    };
    script.expectYes(u"导入的科研管理者信息中有重复的单位名称，是否覆盖"_qs)
        .expectOk(exchange::duplicatesChangedNotice())
        .expectYes(u"导入的科研管理者信息中有重复的单位名称，是否覆盖"_qs)
        .expectYes(u"导入的项目承担人信息中有重复的项目名称，是否覆盖"_qs)
        .expectYes(u"导入的课题产出信息中有重复的项目名称，是否覆盖"_qs)
        .expectOk(kOk)
        .expectNo(refusedValues(80));
    importWith(t.connection(), script, book);
    QVERIFY(script.done());
    QCOMPARE(surveyDump(t.connection(), false), all); // the other copy's rows replaced, nothing doubled

    // Answering 否 to a question asked again changes nothing either.
    const QStringList before = surveyDump(t.connection());
    script.whileAsking = [&] { other.exec(u"delete from tdc_ktcc"_qs); };
    script.expectYes()
        .expectYes()
        .expectYes()
        .expectOk(exchange::duplicatesChangedNotice())
        .expectYes(u"导入的科研管理者信息中有重复的单位名称，是否覆盖"_qs)
        .expectNo(u"导入的项目承担人信息中有重复的项目名称，是否覆盖"_qs);
    importWith(t.connection(), script, book);
    QVERIFY(script.done());
    QStringList expected = before;
    expected.removeIf([](const QString &line) { return line.startsWith(u"tdc_ktcc:"); });
    QCOMPARE(surveyDump(t.connection()), expected); // the other copy's delete, and nothing of the import
}

// The automatic backup runs between the search and the merge, its trail row among this connection's
// changes: what another copy stores meanwhile is still found by the merge, and the backup's own row
// alone does not stop it.
void TestExchange::storedWhileBackingUpIsFoundByTheMerge()
{
    TempDatabase t;
    db::Connection &c = t.connection();
    seed(c);
    const QString book = t.directory() + u"/book.xls"_qs;
    QCOMPARE(exportTo(c, book), QString());
    c.exec(u"delete from tdc_xmfzr"_qs);
    QVERIFY(exchange::emptyStaging(c));
    exchange::stageWorkbook(c, book);
    db::Connection other;
    t.openAnother(other);
    const auto backingUp = [&c](const std::function<void()> &meanwhile) {
        return [&c, meanwhile] {
            maintenance::audit::record(c, {maintenance::audit::backedUp(), {}, {}, {}, u"backup.db"_qs});
            if (meanwhile)
                meanwhile();
        };
    };
    exchange::Duplicates found = exchange::findDuplicates(c);
    QVERIFY(found.xmfzr.empty());
    exchange::carryAcross(c, found, backingUp([&] {
                              insertRow(other, u"tdc_xmfzr"_qs, {{u"项目名称"_qs, u"肝病研究"_qs}});
                          }));
    QVERIFY_THROWS_EXCEPTION(exchange::DuplicatesChanged, exchange::merge(c, found));

    found = exchange::findDuplicates(c);
    QCOMPARE(found.xmfzr.size(), std::size_t(1));
    exchange::carryAcross(c, found, backingUp({}));
    const exchange::MergeCounts n = exchange::merge(c, found);
    QCOMPARE(n.xmfzrReplaced, 1);
    QCOMPARE(n.xmfzrAdded, 1);
    QCOMPARE(t.rows(u"tdc_xmfzr"_qs, {u"项目名称"_qs, u"项目编号"_qs}),
             (QList<QStringList>{{u"肝病研究"_qs, u"2009-1"_qs}}));
}

void TestExchange::emptyPathAndStatusHint()
{
    TempDatabase t;
    DialogScript script;
    {
        ImportWindow w(t.connection());
        QVERIFY(showActive(&w));
        script.expectOk(u"请选择相应的Excel文件路径！"_qs);
        QTest::mouseClick(w.importButton, Qt::LeftButton);
        QCOMPARE(script.last().caption, u"警告"_qs);
        QCOMPARE(script.last().icon, ui::Icon::Warning);
        focusTo(w.pathEdit);
        QCOMPARE(ui::statusHint(), u"点击浏览按钮选择要导入的文件"_qs);
        script.expectFile(QString()); // cancelled: the path stays
        w.pathEdit->setText(u"keep.xls"_qs);
        QTest::mouseClick(w.browseButton, Qt::LeftButton);
        QCOMPARE(w.pathEdit->text(), u"keep.xls"_qs);
        QCOMPARE(script.fileRequests().last().caption, u"请选择相应的Excel文件"_qs);
        QCOMPARE(script.fileRequests().last().filter, u"Excel(*.xls) (*.xls);;Excel(*.xls) (*.xlsx)"_qs);
        QVERIFY(w.pathEdit->isReadOnly());
        w.close();
        QCOMPARE(ui::statusHint(), QString());
    }
}

namespace {

// An exchange workbook as another writer makes it, with one long text: xlwt refuses texts over 32,767
// characters, other programs write up to 65,535, so its check is lifted here.
const char *kLongTextWriter = R"(
import struct, sys, xlwt, xlwt.BIFFRecords
def upack2(s, encoding='ascii'):
    try:
        return struct.pack('<HB', len(s), 0) + s.encode('latin1')
    except UnicodeEncodeError:
        b = s.encode('utf_16_le')
        return struct.pack('<HB', len(b) // 2, 1) + b
xlwt.BIFFRecords.upack2 = upack2
out, k, o, x, column, length, extra = sys.argv[1:8]
wb = xlwt.Workbook(encoding='utf-8')
k = k.split(',')
s = wb.add_sheet('DBGrid1')
for c, h in enumerate(k + ['备用']):
    s.write(0, c, h)
s.write(1, k.index('单位名称'), '甲院')
s.write(2, k.index('单位名称'), '乙院')
s.write(2, k.index(column), '长' * int(length))
if int(extra):
    s.write(2, len(k), '外' * int(extra))
for name, cols in (('DBGrid2', o), ('DBGrid3', x)):
    sh = wb.add_sheet(name)
    for c, h in enumerate(cols.split(',')):
        sh.write(0, c, h)
wb.save(out)
)";

QString writeLongText(TempDatabase &t, const QString &name, const QString &column, int length, int extra)
{
    const QString book = t.directory() + u"/"_qs + name;
    QString error;
    if (!python(QString::fromUtf8(kLongTextWriter),
                {book, db::schema::columns(u"tdc_kyglz"_qs, true).join(u','),
                 db::schema::columns(u"tdc_ktcc"_qs).join(u','), db::schema::columns(u"tdc_xmfzr"_qs, true).join(u','),
                 column, QString::number(length), QString::number(extra)},
                &error))
        qWarning().noquote() << error;
    return book;
}

// Writes the three sheets with the given headers; each sheet gets one row from `values`, by header.
bool writeBook(const QString &path, const std::array<QStringList, 3> &headers,
               const std::array<QHash<QString, QString>, 3> &values)
{
    std::vector<std::unique_ptr<xls::VectorRowSource>> sources;
    std::vector<xls::SheetToWrite> sheets;
    for (int i = 0; i < 3; ++i) {
        QStringList row;
        for (const QString &h : headers[i])
            row << values[i].value(h);
        sources.push_back(std::make_unique<xls::VectorRowSource>(headers[i], std::vector<QStringList>{row}));
        sheets.push_back({u"DBGrid%1"_qs.arg(i + 1), sources.back().get()});
    }
    return xls::writeWorkbook(path, sheets).ok;
}

} // namespace

// A text the export could not write again is refused at import, with its place; a text at the limit,
// or a long one in a column that is not read, is not.
void TestExchange::textsTooLongToExportAreRefused()
{
    TempDatabase t;
    seed(t.connection());
    const QStringList before = surveyDump(t.connection());
    const QString tooLong = writeLongText(t, u"long.xls"_qs, u"Q18"_qs, 40000, 0);
    DialogScript script;
    script.expectOk(kFailed);
    importWith(t.connection(), script, tooLong);
    QVERIFY(script.done());
    const QString detail = script.last().detail;
    for (const QString &part : {u"DBGrid1"_qs, u"第 3 行"_qs, u"Q18"_qs, u"40000"_qs, u"32767"_qs})
        QVERIFY2(detail.contains(part), qPrintable(detail));
    QCOMPARE(surveyDump(t.connection()), before);

    const QString atLimit = writeLongText(t, u"limit.xls"_qs, u"Q18"_qs, 32767, 40000);
    script.expectOk(kOk).expectNo(refusedValues(40));
    importWith(t.connection(), script, atLimit);
    QVERIFY(script.done());
    QCOMPARE(t.connection().query(uR"(select length("Q18") from tdc_kyglz where 单位名称 = '乙院')"_qs).value(0, 0),
             u"32767"_qs);
    QCOMPARE(exportTo(t.connection(), t.directory() + u"/again.xls"_qs), QString()); // the export still works
}

// Column names in the first row are found whatever the case of their ASCII letters, as the engine
// finds columns.
void TestExchange::headersMatchRegardlessOfAsciiCase()
{
    TempDatabase t;
    auto swapped = [](QStringList names) {
        for (QString &n : names)
            for (QChar &c : n)
                if (c.unicode() < 128)
                    c = c.isUpper() ? c.toLower() : c.toUpper();
        return names;
    };
    const std::array<QStringList, 3> headers{swapped(db::schema::columns(u"tdc_kyglz"_qs, true)),
                                             swapped(db::schema::columns(u"tdc_ktcc"_qs)),
                                             swapped(db::schema::columns(u"tdc_xmfzr"_qs, true))};
    QVERIFY(headers[0].contains(u"q1"_qs) && headers[1].contains(u"XMMC"_qs));
    const QString book = t.directory() + u"/case.xls"_qs;
    QVERIFY(writeBook(
        book, headers,
        {QHash<QString, QString>{{u"单位名称"_qs, u"甲院"_qs}, {u"q1"_qs, u"答一"_qs}, {u"q18"_qs, u"十八"_qs}},
         QHash<QString, QString>{{u"XMMC"_qs, u"项目"_qs}, {u"XH"_qs, u"2"_qs}, {u"L_SFZR"_qs, u"1"_qs}},
         QHash<QString, QString>{{u"项目名称"_qs, u"项目"_qs}, {u"QQ9"_qs, u"了解"_qs}}}));
    DialogScript script;
    script.expectOk(kOk).expectNo(refusedValues(55));
    importWith(t.connection(), script, book);
    QVERIFY(script.done());
    QCOMPARE(t.rows(u"tdc_kyglz"_qs, {u"单位名称"_qs, u"Q1"_qs, u"Q18"_qs}),
             (QList<QStringList>{{u"甲院"_qs, u"答一"_qs, u"十八"_qs}}));
    QCOMPARE(t.rows(u"tdc_ktcc"_qs, {u"xmmc"_qs, u"xh"_qs, u"l_sfzr"_qs}),
             (QList<QStringList>{{u"项目"_qs, u"2"_qs, u"1"_qs}}));
    QCOMPARE(t.rows(u"tdc_xmfzr"_qs, {u"项目名称"_qs, u"qq9"_qs}), (QList<QStringList>{{u"项目"_qs, u"了解"_qs}}));
}

// Half a surrogate pair in a cell is stored as U+FFFD; the characters after it stay.
void TestExchange::loneSurrogateKeepsItsNeighbours()
{
    TempDatabase t;
    const QString book = t.directory() + u"/half.xls"_qs;
    const QString half = QString(QChar(0xDC00)) + u"lo"_qs;
    QVERIFY(writeBook(
        book,
        {db::schema::columns(u"tdc_kyglz"_qs, true), db::schema::columns(u"tdc_ktcc"_qs),
         db::schema::columns(u"tdc_xmfzr"_qs, true)},
        {QHash<QString, QString>{{u"单位名称"_qs, u"甲院"_qs}, {u"Q1"_qs, half}, {u"Q2"_qs, u"中😀"_qs}}, {}, {}}));
    DialogScript script;
    script.expectOk(kOk).expectNo(refusedValues(20));
    importWith(t.connection(), script, book);
    QVERIFY(script.done());
    QCOMPARE(t.rows(u"tdc_kyglz"_qs, {u"Q1"_qs, u"Q2"_qs}),
             (QList<QStringList>{{QString(QChar::ReplacementCharacter) + u"lo"_qs, u"中😀"_qs}}));
}

// The rows made from the workbook for work beside the staging read as the staging tables do: unit names
// trimmed where the staging trims them, half a surrogate pair as stored, empty cells, the sheets' order.
void TestExchange::stagedRowsMadeAsideAreTheStagedOnes()
{
    TempDatabase t;
    const QString half = QString(QChar(0xDC00)) + u"lo"_qs;
    const std::array<QStringList, 3> headers{db::schema::columns(u"tdc_kyglz"_qs, true),
                                             db::schema::columns(u"tdc_ktcc"_qs),
                                             db::schema::columns(u"tdc_xmfzr"_qs, true)};
    const std::array<std::vector<QHash<QString, QString>>, 3> values{
        std::vector<QHash<QString, QString>>{{{u"单位名称"_qs, u"  乙院 "_qs}, {u"Q1"_qs, half}},
                                             {{u"单位名称"_qs, u"甲院"_qs}, {u"Q2"_qs, u"中😀"_qs}}},
        std::vector<QHash<QString, QString>>{{{u"xmmc"_qs, u" 课题 "_qs}, {u"xh"_qs, u" 2 "_qs}, {u"dm"_qs, u"1"_qs}},
                                             {{u"xmmc"_qs, u"课题"_qs}, {u"name"_qs, u"a\nb"_qs}}},
        std::vector<QHash<QString, QString>>{{{u"项目名称"_qs, u" 课题 "_qs}, {u"立项时间"_qs, u"2009"_qs}}}};
    std::vector<std::unique_ptr<xls::VectorRowSource>> sources;
    std::vector<xls::SheetToWrite> sheets;
    for (int i = 0; i < 3; ++i) {
        std::vector<QStringList> rows;
        for (const QHash<QString, QString> &v : values[size_t(i)]) {
            QStringList row;
            for (const QString &h : headers[size_t(i)])
                row << v.value(h);
            rows.push_back(row);
        }
        sources.push_back(std::make_unique<xls::VectorRowSource>(headers[size_t(i)], rows));
        sheets.push_back({u"DBGrid%1"_qs.arg(i + 1), sources.back().get()});
    }
    const QString book = t.directory() + u"/aside.xls"_qs;
    QVERIFY(xls::writeWorkbook(book, sheets).ok);
    // Twice: the second time into staging tables emptied after an earlier import.
    for (int round = 0; round < 2; ++round) {
        QVERIFY(exchange::emptyStaging(t.connection()));
        std::function<exchange::StagedRows()> make;
        exchange::stageWorkbook(t.connection(), book, {}, {},
                                [&](std::function<exchange::StagedRows()> rows) { make = std::move(rows); });
        QVERIFY(make);
        const exchange::StagedRows made = make();
        const std::array<std::pair<const db::RowSet *, QString>, 3> tables{{{&made.kyglz, u"tdc_kyglz_temp"_qs},
                                                                            {&made.ktcc, u"tdc_ktcc_temp"_qs},
                                                                            {&made.xmfzr, u"tdc_xmfzr_temp"_qs}}};
        for (const auto &[rows, table] : tables) {
            QStringList columns = db::schema::columns(table);
            QCOMPARE(rows->columns(), columns);
            columns.removeAll(u"xh"_qs); // converted by the engine; left empty aside
            const db::RowSet stored = t.connection().query(u"select "_qs + db::sql::columnList(columns) + u" from "_qs
                                                           + table + u" order by rowid"_qs);
            QCOMPARE(rows->rowCount(), stored.rowCount());
            for (qsizetype r = 0; r < stored.rowCount(); ++r)
                for (const QString &c : columns)
                    QCOMPARE(rows->bytes(r, rows->columnIndex(c)), stored.bytes(r, stored.columnIndex(c)));
        }
        QCOMPARE(made.kyglz.value(0, u"单位名称"), u"乙院"_qs);
        QCOMPARE(made.ktcc.value(0, u"xmmc"), u" 课题 "_qs);
        QCOMPARE(made.ktcc.value(0, u"xh"), QString());
        exchange::merge(t.connection(), exchange::findDuplicates(t.connection()));
    }
}

namespace {

// A workbook of `n` performance questionnaires with ten outputs each and n/5 research-manager ones.
QString syntheticBook(const QString &dir, int n)
{
    TempDatabase source;
    synthetic::fill(source.connection(), {n / 5, 0, n, 10}, u"甲"_qs);
    const QString book = dir + u"/synthetic.xls"_qs;
    return exportTo(source.connection(), book).isEmpty() ? book : QString();
}

} // namespace

// The export that streams rows from the engine writes the same sheets as the one from a copy of the
// tables; a statement that fails half-way leaves no file, and the old one in place.
void TestExchange::streamedExportWritesWhatTheCopyWrites()
{
    TempDatabase t;
    seed(t.connection());
    synthetic::fill(t.connection(), {50, 0, 300, 10}, u"甲"_qs);
    const QString copied = t.directory() + u"/copied.xls"_qs, streamed = t.directory() + u"/streamed.xls"_qs;
    QCOMPARE(exportTo(t.connection(), copied), QString());
    QList<qint64> seen;
    const exchange::ExportResult written =
        exchange::exportWorkbook(t.connection(), streamed, [&](qint64 done, qint64) { seen << done; });
    QCOMPARE(written.error, QString());
    QCOMPARE(written.kyglzRows, 52);
    QCOMPARE(written.ktccRows, 3003);
    QCOMPARE(written.xmfzrRows, 301);
    QVERIFY(!seen.isEmpty() && seen.last() == 2 * (52 + 3003 + 301));
    const xls::ReadResult a = xls::readWorkbook(copied), b = xls::readWorkbook(streamed);
    QVERIFY(a.ok && b.ok);
    QCOMPARE(b.sheets.size(), a.sheets.size());
    for (std::size_t i = 0; i < a.sheets.size(); ++i) {
        QCOMPARE(b.sheets[i].name, a.sheets[i].name);
        QCOMPARE(b.sheets[i].header, a.sheets[i].header);
        QCOMPARE(b.sheets[i].rows, a.sheets[i].rows);
    }

    // The engine stops the statements once the writer has begun (as a cancel does).
    std::atomic<bool> stop{false};
    t.connection().setCancelFlag(&stop);
    const exchange::ExportResult failed =
        exchange::exportWorkbook(t.connection(), streamed, [&](qint64, qint64) { stop = true; });
    t.connection().setCancelFlag(nullptr);
    QVERIFY(!failed.error.isEmpty());
    QCOMPARE(xls::readWorkbook(streamed).sheets[1].rows, a.sheets[1].rows); // the earlier file stays
    QCOMPARE(QDir(t.directory()).entryList({u"*.part"_qs}, QDir::Files | QDir::Hidden), QStringList());

    TempDatabase empty;
    QVERIFY(exchange::exportWorkbook(empty.connection(), empty.directory() + u"/none.xls"_qs).empty);
    QVERIFY(!QFileInfo::exists(empty.directory() + u"/none.xls"_qs));
}

// The import runs on a worker thread: the click returns at once, timers keep firing while it works,
// and the progress bar and its text move through the reading and the merge.
void TestExchange::importRunsBesideTheEventLoop()
{
    TempDatabase t;
    const QString book = syntheticBook(t.directory(), 1000);
    QVERIFY(!book.isEmpty());
    ImportWindow w(t.connection());
    w.show();
    QList<int> values;
    QStringList texts;
    auto *bar = child<QProgressBar>(&w, "ProgressBar1");
    auto *text = child<QLabel>(&w, "ProgressText");
    connect(bar, &QProgressBar::valueChanged, &w, [&](int v) {
        values << v;
        texts << text->text();
    });
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, &w, [&] {
        if (w.isWorking())
            ++ticks;
    });
    timer.start(5);
    DialogScript script;
    script.expectOk(kOk).expectNo(refusedValues(97400));
    w.pathEdit->setText(book);
    QTest::mouseClick(w.importButton, Qt::LeftButton);
    QVERIFY(w.isWorking());                // back in the event loop before the work is done
    QCOMPARE(t.count(u"tdc_xmfzr"_qs), 0); // and nothing merged yet
    waitForWork(w);
    QVERIFY(script.done());
    QCOMPARE(t.count(u"tdc_xmfzr"_qs), 1000);
    QCOMPARE(t.count(u"tdc_ktcc"_qs), 10000);
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    QVERIFY(std::is_sorted(values.begin(), values.end()));
    QVERIFY2(std::any_of(values.begin(), values.end(), [](int v) { return v > 0 && v < 50; }),
             qPrintable(texts.join(u" | "_qs))); // the reading
    QVERIFY2(std::any_of(values.begin(), values.end(), [](int v) { return v > 50 && v < 100; }),
             qPrintable(texts.join(u" | "_qs))); // the merge, with its rows
    QVERIFY2(texts.contains(u"已合并 200 / 11200 行"_qs) || texts.contains(u"已合并 10200 / 11200 行"_qs),
             qPrintable(texts.join(u" | "_qs)));
    QCOMPARE(values.last(), 100);
}

// A merge that replaces every stored row reports each of its steps in order, each counting up to its
// total: the rows deleted and inserted, the rows read for the undo record, the pages of the commit; the
// staging counts its rows and the search its tables.
void TestExchange::mergeReportsEveryStep()
{
    TempDatabase t;
    const QString book = syntheticBook(t.directory(), 300);
    QVERIFY(!book.isEmpty());
    const auto importBook = [&](std::vector<std::tuple<int, qint64, qint64>> *steps) {
        QVERIFY(exchange::emptyStaging(t.connection()));
        qint64 lastStaged = 0, stagedTotal = 0, searched = 0;
        exchange::stageWorkbook(t.connection(), book, {}, [&](qint64 done, qint64 total) {
            QVERIFY(done >= lastStaged);
            lastStaged = done;
            stagedTotal = total;
        });
        QCOMPARE(lastStaged, qint64(60 + 300 + 3000));
        QCOMPARE(stagedTotal, lastStaged);
        const exchange::Duplicates d =
            exchange::findDuplicates(t.connection(), [&](qint64 done, qint64) { searched = done; });
        QCOMPARE(searched, 3);
        exchange::merge(t.connection(), d, {}, [&](exchange::MergeStep step, qint64 done, qint64 total) {
            if (steps)
                steps->emplace_back(int(step), done, total);
        });
    };
    importBook(nullptr);
    std::vector<std::tuple<int, qint64, qint64>> steps;
    importBook(&steps);
    QCOMPARE(t.count(u"tdc_ktcc"_qs), 3000);
    // Each step in order, counting up, and ending at its total.
    std::map<int, std::pair<qint64, qint64>> last;
    int previous = 0;
    for (const auto &[step, done, total] : steps) {
        QVERIFY2(step >= previous, qPrintable(QString::number(step)));
        previous = step;
        if (last.count(step))
            QVERIFY(done >= last[step].first);
        QVERIFY(done <= total);
        last[step] = {done, total};
    }
    using S = exchange::MergeStep;
    for (const S step : {S::Checking, S::Deleting, S::Inserting, S::Recording, S::Committing}) {
        QVERIFY2(last.count(int(step)), qPrintable(QString::number(int(step))));
        QCOMPARE(last[int(step)].first, last[int(step)].second);
    }
    QCOMPARE(last[int(S::Deleting)].second, qint64(3360));
    QCOMPARE(last[int(S::Inserting)].second, qint64(3360));
    if (!testsupport::onServer()) // a server keeps no undo record to read and note
        QCOMPARE(last[int(S::Recording)].second, qint64(3360 + 3360));
    QCOMPARE(last[int(S::Committing)].second, qint64(1000)); // thousandths
}

// Closing the window while the merge runs asks, and 是 stops it: its transaction rolls back and the
// tables are exactly as before.
void TestExchange::closingDuringTheMergeChangesNothing()
{
    TempDatabase t;
    seed(t.connection());
    const QString book = t.directory() + u"/book.xls"_qs;
    QCOMPARE(exportTo(t.connection(), book), QString());
    const QStringList before = surveyDump(t.connection());
    // The last table's insert, after the deletes and the other inserts, takes minutes, unless stopped.
    if (testsupport::onServer())
        t.asOwner(u"CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS "
                  "$$BEGIN PERFORM pg_sleep(600); RETURN NEW; END$$;"
                  "CREATE TRIGGER slow BEFORE INSERT ON tdc_xmfzr FOR EACH ROW EXECUTE FUNCTION slow()"_qs);
    else
        t.connection().execScript(u"create trigger slow before insert on tdc_xmfzr begin select count(*) from "
                                  "(with recursive n(i) as (select 1 union all select i + 1 from n limit 2000000000) "
                                  "select i from n); end"_qs);
    ImportWindow w(t.connection());
    w.show();
    DialogScript script;
    script.expectYes().expectYes().expectYes();
    w.pathEdit->setText(book);
    QTest::mouseClick(w.importButton, Qt::LeftButton);
    auto *text = child<QLabel>(&w, "ProgressText");
    QTRY_VERIFY_WITH_TIMEOUT(text->text().startsWith(u"已合并 5 / 6 行"_qs), 30000); // both other tables in
    script.expectNo(u"正在导入数据，是否取消导入？"_qs);
    w.close();
    QVERIFY(w.isVisible()); // 否: the import goes on
    QVERIFY(w.isWorking());
    script.expectYes(u"正在导入数据，是否取消导入？"_qs);
    w.close();
    QVERIFY(script.done());
    QVERIFY(!w.isVisible());
    QVERIFY(!w.isWorking());
    QCOMPARE(surveyDump(t.connection()), before);
    QTest::qWait(50);
    QCOMPARE(script.shown().size(), 5); // no outcome box after the cancel
}

// The import ends while the clerk reads "cancel?": the question is taken back, the outcome is shown and
// the window stays, since nothing is left to cancel.
void TestExchange::importEndingWhileAskedTakesTheQuestionBack()
{
    TempDatabase t;
    seed(t.connection());
    const QString book = t.directory() + u"/book.xls"_qs;
    QCOMPARE(exportTo(t.connection(), book), QString());
    // The last table's insert takes a few seconds.
    if (testsupport::onServer())
        t.asOwner(u"CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS "
                  "$$BEGIN PERFORM pg_sleep(2); RETURN NEW; END$$;"
                  "CREATE TRIGGER slow BEFORE INSERT ON tdc_xmfzr FOR EACH ROW EXECUTE FUNCTION slow()"_qs);
    else
        t.connection().execScript(u"create trigger slow before insert on tdc_xmfzr begin select count(*) from "
                                  "(with recursive n(i) as (select 1 union all select i + 1 from n limit 5000000) "
                                  "select i from n); end"_qs);
    const int stored = countRows(t.connection(), u"tdc_xmfzr"_qs);
    ImportWindow w(t.connection());
    w.show();
    DialogScript script;
    script.expectYes().expectYes().expectYes();
    w.pathEdit->setText(book);
    QTest::mouseClick(w.importButton, Qt::LeftButton);
    auto *text = child<QLabel>(&w, "ProgressText");
    QTRY_VERIFY_WITH_TIMEOUT(text->text().startsWith(u"已合并 5 / 6 行"_qs), 30000);
    script.expectWithdrawn(u"正在导入数据，是否取消导入？"_qs).expectOk(kOk).expectNo(refusedValues(80));
    w.close();
    QVERIFY(script.done());
    QVERIFY(w.isVisible()); // the import was committed: nothing to cancel, nothing closed unasked
    QVERIFY(!w.isWorking());
    const QList<ShownBox> shown = script.shown();
    QCOMPARE(shown.size(), 6);
    QVERIFY(shown[3].withdrawn);
    QVERIFY(shown[4].text.startsWith(kOk));
    QCOMPARE(shown[5].text, refusedValues(80));
    QCOMPARE(countRows(t.connection(), u"tdc_xmfzr"_qs), stored); // replaced, committed
}

// A workbook with values a form would refuse is imported as it stands; then they are listed, by sheet,
// row, column, value and rule, and the whole list is saved as a CSV.
void TestExchange::importListsTheRefusedValuesAndSavesThem()
{
    TempDatabase from;
    const QStringList planted = checksfixture::plant(from);
    const QString book = from.directory() + u"/planted.xls"_qs;
    QCOMPARE(exchange::exportWorkbook(from.connection(), book).error, QString());
    TempDatabase to;
    DialogScript script;
    const QString csv = to.directory() + u"/清单"_qs;
    script.expectOk(kOk).expectYes(refusedValues(16)).expectFile(csv).expectOk(u"已保存 16 处到 %1.csv"_qs.arg(csv));
    ImportWindow w(to.connection());
    w.pathEdit->setText(book);
    QTest::mouseClick(w.importButton, Qt::LeftButton);
    waitForWork(w);
    QVERIFY(script.done());
    const ShownBox question = script.shown()[1];
    QCOMPARE(question.caption, u"操作提示"_qs);
    QCOMPARE(question.buttons, ui::Buttons::YesNo);
    const QStringList lines = question.detail.split(u'\n');
    QCOMPARE(lines.size(), 16);
    QCOMPARE(lines.first(), u"DBGrid1 第 3 行 第二医院 技术职称：教授（“教授”不是本题的选项）"_qs);
    QCOMPARE(lines.last(), u"DBGrid3 第 3 行 课题乙 qq9：社区的医疗与服务能力|其它（选择“其它”须填写具体内容）"_qs);
    QCOMPARE(script.fileRequests().last().directory,
             u"导入核查-"_qs + QDate::currentDate().toString(u"yyyyMMdd"_qs) + u".csv"_qs);
    QFile file(csv + u".csv"_qs);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList rows = QString::fromUtf8(bytes.mid(3)).split(u"\r\n"_qs, Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 17);
    QCOMPARE(rows[0], u"表,GUID或产出,单位或项目名称,列,题号,值,规则"_qs);
    QCOMPARE(rows[1], u"DBGrid1,第 3 行,第二医院,技术职称,,教授,“教授”不是本题的选项"_qs);
    // Each planted value on its row, and nothing else.
    QStringList listed, onRows;
    for (const QStringList &row : checksfixture::readCsv(csv + u".csv"_qs).mid(1)) {
        listed << checksfixture::asPlanted(row);
        onRows << row.value(1);
    }
    QCOMPARE(listed, checksfixture::bySheet(planted));
    QCOMPARE(onRows, checksfixture::plantedSheetRows());
    // Stored as the workbook has it.
    QCOMPARE(to.rows(u"tdc_kyglz"_qs, {u"单位名称"_qs, u"技术职称"_qs}),
             (QList<QStringList>{{u"第一医院"_qs, u"正高 "_qs}, {u"第二医院"_qs, u"教授"_qs}}));
}

// A workbook of an earlier layout: imported, the columns it lacks left empty and named in the outcome,
// and not listed row by row among the refused values.
void TestExchange::workbookOfAnEarlierLayoutImportsWithItsNewColumnsEmpty()
{
    const checksfixture::LaterColumns later({{u"tdc_xmfzr.qq8"_qs, 2}, {u"tdc_ktcc.l_sfzr"_qs, 2}});
    TempDatabase from;
    checksfixture::plant(from);
    const QString book = from.directory() + u"/较早.xls"_qs;
    QVERIFY(checksfixture::exportWithout(from.connection(), book, {u"tdc_xmfzr.qq8"_qs, u"tdc_ktcc.l_sfzr"_qs}));
    TempDatabase to;
    DialogScript script;
    script.expectOk(kOk).expectNo(refusedValues(16));
    ImportWindow w(to.connection());
    w.pathEdit->setText(book);
    QTest::mouseClick(w.importButton, Qt::LeftButton);
    waitForWork(w);
    QVERIFY(script.done());
    const QStringList outcome = script.shown()[0].detail.split(u'\n');
    QCOMPARE(outcome.last(),
             u"工作簿是第 1 版的格式，没有后来加入的 2 列，这些列已留空：DBGrid2“l_sfzr”、DBGrid3“qq8”"_qs);
    QCOMPARE(outcome.size(), exchange::importSummary({}).size() + 1);
    QCOMPARE(to.rows(u"tdc_xmfzr"_qs, {u"项目名称"_qs, u"qq8"_qs}),
             (QList<QStringList>{{u"课题甲 "_qs, QString()}, {u"课题乙"_qs, QString()}}));
    QCOMPARE(to.count(u"tdc_ktcc"_qs), 5);
    QCOMPARE(to.connection().query(u"select count(*) from tdc_ktcc where l_sfzr = ''"_qs).value(0, 0), u"5"_qs);

    // A workbook of today's layout says nothing of columns.
    TempDatabase again;
    const QString full = from.directory() + u"/今天.xls"_qs;
    QCOMPARE(exchange::exportWorkbook(from.connection(), full).error, QString());
    DialogScript today;
    today.expectOk(kOk).expectNo(refusedValues(16));
    importWith(again.connection(), today, full);
    QCOMPARE(today.shown()[0].detail.split(u'\n').size(), exchange::importSummary({}).size());
}

// Closing the export window while it works asks; 否 lets it finish, 是 leaves the target as it was
// and no temporary file beside it.
void TestExchange::closingDuringTheExportWritesNothing()
{
    TempDatabase t;
    synthetic::fill(t.connection(), {200, 0, 1000, 10}, u"甲"_qs);
    const QString file = t.directory() + u"/out.xls"_qs;
    DialogScript script;
    {
        ExportWindow w(t.connection());
        w.show();
        script.expectFile(file).expectNo(u"正在导出数据，是否取消导出？"_qs);
        QTest::mouseClick(w.exportButton, Qt::LeftButton);
        w.close();
        QVERIFY(w.isVisible());
        script.expectOk(u"系统完毕，请到"_qs + file + u"里查看！"_qs);
        waitForWork(w);
        QVERIFY(script.done());
        QVERIFY(xls::readWorkbook(file).ok);
        // The export ends while the question is open: it is taken back, the outcome shows, the
        // window stays.
        script.expectFile(file)
            .expectWithdrawn(u"正在导出数据，是否取消导出？"_qs)
            .expectOk(u"系统完毕，请到"_qs + file + u"里查看！"_qs);
        QTest::mouseClick(w.exportButton, Qt::LeftButton);
        w.close();
        QVERIFY(script.done());
        QVERIFY(w.isVisible());
        QVERIFY(script.shown().at(script.shown().size() - 2).withdrawn);
    }
    QFile old(file);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    ExportWindow w(t.connection());
    w.show();
    script.expectFile(file).expectYes(u"正在导出数据，是否取消导出？"_qs);
    QTest::mouseClick(w.exportButton, Qt::LeftButton);
    QVERIFY(w.isWorking());
    w.close();
    QVERIFY(script.done());
    QVERIFY(!w.isVisible());
    QVERIFY(!w.isWorking());
    QTest::qWait(50);
    QVERIFY(script.done()); // no outcome box after the cancel
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
    QCOMPARE(QDir(t.directory()).entryList({u"*.part"_qs}, QDir::Files | QDir::Hidden), QStringList());
}

QTEST_MAIN(TestExchange)
#include "tst_exchange.moc"
