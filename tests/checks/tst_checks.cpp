// The checks of the stored data: complete questionnaires with awkward but valid texts, and values planted
// that a form would refuse; the checks find each planted one and nothing else.
#include "Fixture.h"
#include "TempDatabase.h"
#include "catalogue/Answer.h"
#include "catalogue/Catalogue.h"
#include "checks/DataChecks.h"
#include "db/Connection.h"
#include "exchange/Exchange.h"

#include <QFile>
#include <QProcess>
#include <QTest>

using testsupport::TempDatabase;

namespace {

using checksfixture::plant;

QString line(const checks::Finding &f)
{
    return QStringList{f.table, f.subject, f.column, f.value, f.rule}.join(u'|');
}

QStringList lines(const std::vector<checks::Finding> &found)
{
    QStringList out;
    for (const checks::Finding &f : found)
        out << line(f);
    return out;
}

struct Run {
    int exitCode = -1;
    QStringList out; // the lines printed
};

Run admin(const TempDatabase &d, const QStringList &arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QSD_DB_PASSWORD"_qs, d.key());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QSD_ADMIN), QStringList{u"--database"_qs, d.path()} + arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)};
}

} // namespace

class TestChecks : public QObject {
    Q_OBJECT
private slots:
    void findsEachPlantedValueAndNothingElse();
    void filtersNarrowTheQuestionnairesAndTheirOutputs();
    void yearFilterTakesRealDatesOnly();
    void adminListsThemAndWritesTheCsv();
    void importListsTheWorkbooksRefusedValues();
    void workbookOfAnEarlierLayoutImports_data();
    void workbookOfAnEarlierLayoutImports();
};

void TestChecks::findsEachPlantedValueAndNothingElse()
{
    TempDatabase d;
    const QStringList expected = plant(d);
    const std::vector<checks::Finding> found = checks::checkStored(d.connection());
    QStringList lines;
    for (const checks::Finding &f : found)
        lines << line(f);
    QCOMPARE(lines, expected);
    // The keys find the questionnaire again; an output is named by its category and number.
    const QString key =
        d.connection().query(uR"(select "GUID" from tdc_kyglz where "单位名称" = $1)"_qs, {u"第二医院"_qs}).value(0, 0);
    QCOMPARE(found.front().key, key);
    QCOMPARE(found.front().number, QString());
    QCOMPARE(found[1].number, u"8"_qs);
    QCOMPARE(found.back().key, u"类别 14 第 2 项"_qs);
    QCOMPARE(found.front().status, catalogue::Status::NotAmongItems);
    QCOMPARE(found[1].status, catalogue::Status::Answered);
}

void TestChecks::filtersNarrowTheQuestionnairesAndTheirOutputs()
{
    TempDatabase d;
    plant(d);
    stats::Filter filter;
    filter.unit = u"甲"_qs; // every performance questionnaire's unit; none of the cognition ones
    QCOMPARE(checks::checkStored(d.connection(), filter).size(), size_t(11)); // 课题乙 9, its outputs 2
    filter.unit = u"第二医院"_qs;
    const std::vector<checks::Finding> second = checks::checkStored(d.connection(), filter);
    QCOMPARE(second.size(), size_t(3));
    for (const checks::Finding &f : second)
        QCOMPARE(f.subject, u"第二医院"_qs);
}

// A filling date that begins with the year but is no real date is in no year, as in the statistics:
// the questionnaire and its outputs are left out.
void TestChecks::yearFilterTakesRealDatesOnly()
{
    TempDatabase d;
    plant(d);
    stats::Filter filter;
    filter.year = u"2010"_qs;
    const auto ofProject = [&] {
        qsizetype n = 0;
        for (const checks::Finding &f : checks::checkStored(d.connection(), filter))
            n += f.subject.trimmed() == u"课题乙"_qs;
        return n;
    };
    QCOMPARE(ofProject(), 11); // its 9 answers and 2 outputs
    d.connection().exec(uR"(update tdc_xmfzr set "填写日期" = $1 where "项目名称" = $2)"_qs,
                        {u"2010-02-30 09:00:00"_qs, u"课题乙"_qs});
    QCOMPARE(ofProject(), 0);
    filter.year.clear();
    QCOMPARE(ofProject(), 12); // unfiltered: the date itself is one more
}

void TestChecks::adminListsThemAndWritesTheCsv()
{
    if (testsupport::onServer())
        QSKIP("the admin tool on the file");
    TempDatabase d;
    const QStringList expected = plant(d);
    const QString csv = d.directory() + u"/核查.csv"_qs;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QSD_DB_PASSWORD"_qs, d.key());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QSD_ADMIN), {u"--database"_qs, d.path(), u"check"_qs, u"--csv"_qs, csv});
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 0);
    const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(out.first(), u"表\tGUID或产出\t单位或项目名称\t列\t题号\t值\t规则"_qs);
    QCOMPARE(out.last(), u"共 17 处答案不符合问卷规则（全部问卷）"_qs);
    QCOMPARE(out.size(), expected.size() + 2);
    QVERIFY2(out[3].startsWith(u"tdc_kyglz\t{"_qs)
                 && out[3].endsWith(
                     u"\t第二医院\tQ15\t15\t没什么作用|社区的医疗与服务能力\t“没什么作用”不能与其它选项同时选择"_qs),
             qPrintable(out[3]));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList rows = QString::fromUtf8(bytes.mid(3)).split(u"\r\n"_qs, Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), expected.size() + 1);
    QCOMPARE(rows.first(), u"表,GUID或产出,单位或项目名称,列,题号,值,规则"_qs);
    QVERIFY2(rows.last() == u"tdc_ktcc,类别 14 第 2 项,课题乙,dm,,14,“14”不是本题的选项"_qs, qPrintable(rows.last()));
    QStringList inCsv;
    for (const QStringList &row : checksfixture::readCsv(csv).mid(1))
        inCsv << checksfixture::asPlanted(row);
    QCOMPARE(inCsv, expected);
}

void TestChecks::importListsTheWorkbooksRefusedValues()
{
    TempDatabase from;
    const QStringList expected = plant(from);
    const QString workbook = from.directory() + u"/交换.xls"_qs;
    QVERIFY(exchange::exportWorkbook(from.connection(), workbook).error.isEmpty());
    const QStringList sheets = checksfixture::bySheet(expected);

    TempDatabase into;
    QVERIFY(exchange::emptyStaging(into.connection()));
    exchange::stageWorkbook(into.connection(), workbook);
    const std::vector<checks::Finding> found = checks::checkStaged(into.connection());
    QCOMPARE(lines(found), sheets);
    QStringList rows;
    for (const checks::Finding &f : found)
        rows << f.key;
    QCOMPARE(rows, checksfixture::plantedSheetRows());

    if (testsupport::onServer())
        return;
    // The admin tool imports the workbook as it stands and lists them, printed and in the CSV.
    TempDatabase stored;
    const QString listed = stored.directory() + u"/checks.csv"_qs;
    const Run r = admin(stored, {u"import"_qs, workbook, u"--overwrite"_qs, u"no"_qs, u"--checks"_qs, listed});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.value(0).startsWith(workbook + u": 已导入："_qs), qPrintable(r.out.join(u'\n')));
    QCOMPARE(r.out.value(1),
             u"%1: 工作簿中有 %2 处答案不符合问卷规则（已照原样导入，请核对）："_qs.arg(workbook).arg(sheets.size()));
    QCOMPARE(r.out.size(), sheets.size() + 2);
    QCOMPARE(r.out[2], u"  DBGrid1\t第 3 行\t第二医院\t技术职称\t\t教授\t“教授”不是本题的选项"_qs);
    QStringList printed, printedRows;
    for (const QString &l : r.out.mid(2)) {
        QVERIFY(l.startsWith(u"  "));
        const QStringList fields = l.mid(2).split(u'\t');
        QCOMPARE(fields.size(), 7);
        printed << checksfixture::asPlanted(fields);
        printedRows << fields[1];
    }
    QCOMPARE(printed, sheets);
    QCOMPARE(printedRows, checksfixture::plantedSheetRows());
    QList<QStringList> csv = checksfixture::readCsv(listed);
    QCOMPARE(csv.value(0), checks::headers());
    csv.removeFirst();
    QStringList inCsv;
    for (const QStringList &row : csv)
        inCsv << checksfixture::asPlanted(row);
    QCOMPARE(inCsv, sheets);
    QCOMPARE(stored.count(u"tdc_kyglz"_qs), 2);
    QCOMPARE(stored.count(u"tdc_ktcc"_qs), from.count(u"tdc_ktcc"_qs));

    // Once imported, the check of the stored data finds the same values (but the non-stakeholder one,
    // which no workbook carries), each with the key of its questionnaire there.
    const QString checked = stored.directory() + u"/stored.csv"_qs;
    const Run c = admin(stored, {u"check"_qs, u"--csv"_qs, checked});
    QCOMPARE(c.exitCode, 0);
    QStringList storedExpected = expected;
    storedExpected.removeIf([](const QString &l) { return l.startsWith(u"tdc_flyxgz"); });
    csv = checksfixture::readCsv(checked);
    QCOMPARE(csv.value(0), checks::headers());
    csv.removeFirst();
    QStringList inStored;
    for (const QStringList &row : csv) {
        inStored << checksfixture::asPlanted(row);
        const QString table = row.value(0), subject = row.value(2), key = row.value(1);
        if (table == u"tdc_ktcc")
            QVERIFY2(key.startsWith(u"类别 "), qPrintable(key));
        else
            QCOMPARE(key,
                     stored.connection()
                         .query(uR"(select "GUID" from )"_qs + table + u" where "_qs
                                    + (table == u"tdc_kyglz" ? u"\"单位名称\""_qs : u"\"项目名称\""_qs) + u" = $1"_qs,
                                {subject})
                         .value(0, 0));
    }
    QCOMPARE(inStored, storedExpected);
}

void TestChecks::workbookOfAnEarlierLayoutImports_data()
{
    QTest::addColumn<QStringList>("dropped"); // the columns the workbook lacks
    QTest::addColumn<QString>("outcome");     // the note of the columns left empty, or why it is refused
    // For the test's run, Q18 and qq8 came with layout 2 and l_sfzr with layout 3 (qq8 and l_sfzr are
    // required: a workbook without them must not fail every row).
    const QStringList later{u"tdc_kyglz.Q18"_qs, u"tdc_xmfzr.qq8"_qs, u"tdc_ktcc.l_sfzr"_qs};
    QTest::newRow("layout 1") << later
                              << u"工作簿是第 1 版的格式，没有后来加入的 3 列，这些列已留空："
                                 "DBGrid1“Q18”、DBGrid2“l_sfzr”、DBGrid3“qq8”"_qs;
    QTest::newRow("layout 2") << QStringList{u"tdc_ktcc.l_sfzr"_qs}
                              << u"工作簿是第 2 版的格式，没有后来加入的 1 列，这些列已留空：DBGrid2“l_sfzr”"_qs;
    // What the workbook's own layout had is still required.
    QTest::newRow("layout 2 without one of its own") << QStringList{u"tdc_xmfzr.qq8"_qs, u"tdc_ktcc.l_sfzr"_qs}
                                                     << u"工作表“DBGrid3”（项目承担人信息）的第 1 行没有列名“qq8”"_qs;
    QTest::newRow("layout 1 without one of its own")
        << later + QStringList{u"tdc_xmfzr.q48"_qs} << u"工作表“DBGrid3”（项目承担人信息）的第 1 行没有列名“q48”"_qs;
}

void TestChecks::workbookOfAnEarlierLayoutImports()
{
    QFETCH(QStringList, dropped);
    QFETCH(QString, outcome);
    const checksfixture::LaterColumns later(
        {{u"tdc_kyglz.Q18"_qs, 2}, {u"tdc_xmfzr.qq8"_qs, 2}, {u"tdc_ktcc.l_sfzr"_qs, 3}});
    TempDatabase from;
    const QStringList planted = checksfixture::bySheet(plant(from));
    const QString workbook = from.directory() + u"/较早.xls"_qs;
    QVERIFY(checksfixture::exportWithout(from.connection(), workbook, dropped));
    const bool refused = !outcome.startsWith(u"工作簿是");

    TempDatabase into;
    QVERIFY(exchange::emptyStaging(into.connection()));
    try {
        const exchange::StagedWorkbook staged = exchange::stageWorkbook(into.connection(), workbook);
        QVERIFY2(!refused, "a workbook without a column of its own layout was read");
        QCOMPARE(exchange::missingColumnsNote(staged), outcome);
        // The check lists the planted values and nothing of the columns the workbook lacks.
        QCOMPARE(lines(checks::checkStaged(into.connection(), 0, staged.leftOut())), planted);
        exchange::merge(into.connection(), exchange::findDuplicates(into.connection()));
    } catch (const exchange::WorkbookError &e) {
        QVERIFY2(refused, e.what());
        QCOMPARE(QString::fromUtf8(e.what()), outcome);
    }
    for (const QString &table : {u"tdc_kyglz"_qs, u"tdc_ktcc"_qs, u"tdc_xmfzr"_qs}) {
        const int rows = from.count(table);
        QCOMPARE(into.count(table), refused ? 0 : rows);
        for (const QString &d : dropped)
            if (d.startsWith(table + u'.') && !refused)
                QCOMPARE(into.rows(table, {d.mid(table.size() + 1)}), QList<QStringList>(rows, {QString()}));
    }
    if (!refused) // the columns it has are as they were
        QCOMPARE(into.rows(u"tdc_xmfzr"_qs, {u"项目名称"_qs, u"q48"_qs, u"工作年限"_qs}),
                 from.rows(u"tdc_xmfzr"_qs, {u"项目名称"_qs, u"q48"_qs, u"工作年限"_qs}));

    if (testsupport::onServer())
        return;
    // This program's own layout has no later columns yet: to the admin tool, where the test's versions do
    // not reach, the same workbook lacks columns of its layout.
    TempDatabase other;
    const Run r = admin(other, {u"import"_qs, workbook, u"--overwrite"_qs, u"no"_qs});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.out.value(0).startsWith(workbook + u": 失败：批量导入EXCEL失败! 工作表“"_qs),
             qPrintable(r.out.join(u'\n')));
    QCOMPARE(other.count(u"tdc_xmfzr"_qs), 0);
}

QTEST_GUILESS_MAIN(TestChecks)
#include "tst_checks.moc"
