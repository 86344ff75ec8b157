// The study report: what pdftotext and pdfinfo find in it, written by the library and by qsd-admin.
#include "Fixture.h"
#include "TempDatabase.h"

#include "statistics/Analysis.h"
#include "statistics/report/ReportWriter.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using catalogue::Kind;
using testsupport::TempDatabase;

namespace {

// The default exitCode of -1 also marks a program that did not end by itself, so a compare with 0
// or 1 fails for a crash or a timeout.
struct Run {
    int exitCode = -1;
    QString out, err;
};

// Runs a program to its end and returns its output decoded as UTF-8. The caller blocks meanwhile,
// and the environment replaces the inherited one whole, so pass a changed copy of the system's.
Run run(const QString &program, const QStringList &args,
        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    // A program gets 60 seconds, then is killed. The second wait lets the process really end, so
    // that exitStatus tells of the kill and the result is -1.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QString tool(const char *name)
{
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    // Thrown here, so a missing tool stops the test with its name instead of showing up as empty
    // text in some later check.
    if (path.isEmpty())
        throw std::runtime_error(std::string(name) + " is missing (poppler-utils, see scripts/deps)");
    return path;
}

// The text of pages `first`..`last` (0: to the end), without white space: lines break inside long titles.
QString pdfText(const QString &pdf, int first = 1, int last = 0)
{
    QStringList args{u"-f"_qs, QString::number(first)};
    if (last)
        args << u"-l"_qs << QString::number(last);
    // The dash as output file sends the text to standard output, where run() picks it up.
    args << pdf << u"-"_qs;
    QString text = run(tool("pdftotext"), args).out;
    // Cells of a table row run together too: a label 科研管理者 with the figure 8 has to be looked for
    // as 科研管理者8.
    text.remove(QRegularExpression(u"\\s"_qs));
    return text;
}

// Gives -1 when pdfinfo prints no page count, as for a file it cannot read, and that equals no
// real number of pages.
int pdfPages(const QString &pdf)
{
    const QString info = run(tool("pdfinfo"), {pdf}).out;
    const QRegularExpressionMatch m =
        QRegularExpression(u"^Pages:\\s+(\\d+)"_qs, QRegularExpression::MultilineOption).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Takes out the same white space as pdfText, so a title from the catalogue can be found in the
// text of the PDF.
QString squeezed(QString s)
{
    s.remove(QRegularExpression(u"\\s"_qs));
    return s;
}

} // namespace

class TestReport : public QObject {
    Q_OBJECT
private slots:
    void everyQuestionAndTheTotals()
    {
        TempDatabase db;
        fixture::addResearchManagers(db);
        fixture::addPerformance(db);
        const QString pdf = db.directory() + u"/report.pdf"_qs;
        const report::Written written =
            report::writeReport(pdf, stats::analyseStudy(stats::Source(db.connection()), {}));
        QVERIFY2(written.ok(), qPrintable(written.error));
        // The writer's own page count has to agree with what an independent reader of the file
        // finds.
        QCOMPARE(pdfPages(pdf), written.pages);
        QVERIFY(written.pages > 20);

        const QString title = pdfText(pdf, 1, 1);
        QVERIFY(title.contains(u"澄岳医学科研基金相关调查统计报告"));
        QVERIFY(title.contains(u"筛选条件：全部问卷"));
        QVERIFY(title.contains(u"生成日期："_qs + QDate::currentDate().toString(u"yyyy-MM-dd"_qs)));
        QVERIFY(title.contains(u"认知信息调查表-科研管理者8"));
        QVERIFY(title.contains(u"认知信息调查表-非利益相关者0"));
        QVERIFY(title.contains(u"项目绩效调查表-项目承担人100"));
        QVERIFY(title.contains(u"问卷合计108"));
        QVERIFY(title.contains(u"项目产出（条）11"));
        QVERIFY(title.contains(u"第1页"));

        const QString all = pdfText(pdf);
        // Searchable text: ideographs as themselves, not as the look-alike radicals some fonts map first.
        for (const QChar c : all)
            QVERIFY2(c.unicode() < 0x2E80 || c.unicode() > 0x2FDF,
                     qPrintable(u"radical U+%1"_qs.arg(c.unicode(), 4, 16)));
        QVERIFY(all.contains(u"一、认知信息调查表-科研管理者（问卷8份）"));
        QVERIFY(all.contains(u"二、认知信息调查表-非利益相关者（问卷0份）"));
        QVERIFY(all.contains(u"三、项目绩效调查表-项目承担人（问卷100份）"));
        QVERIFY(all.contains(u"四、项目产出（产出11条）"));
        // Missing titles are counted and printed rather than failing at the first, so one run
        // names them all.
        int missing = 0;
        for (const Kind kind : {Kind::ResearchManager, Kind::NonStakeholder, Kind::Performance, Kind::Outputs})
            for (const catalogue::Question *q : stats::questions(kind))
                if (!all.contains(squeezed(stats::questionTitle(*q)))) {
                    qWarning() << "missing" << stats::questionTitle(*q);
                    ++missing;
                }
        QCOMPARE(missing, 0);
        // A table's figures and its total, as the window shows them.
        QVERIFY(all.contains(u"满意337.550.0"));
        // Two cells run together: 8 and 100.0. Likewise the row above is 满意 with 3, 37.5 (3 of 8
        // questionnaires) and 50.0 (3 of the 6 answered).
        QVERIFY(all.contains(u"总计8100.0"));
        QVERIFY(all.contains(u"第%1页"_qs.arg(written.pages)));
    }

    void filtersOnTheTitlePageAndInTheFigures()
    {
        TempDatabase db;
        fixture::addResearchManagers(db);
        stats::Filter f;
        f.year = u"2011"_qs;
        f.unitLevel = u"三级"_qs;
        const QString pdf = db.directory() + u"/filtered.pdf"_qs;
        QVERIFY(report::writeReport(pdf, stats::analyseStudy(stats::Source(db.connection()), f)).ok());
        const QString text = pdfText(pdf);
        QVERIFY(text.contains(u"筛选条件：填写年份：2011；单位级别：三级"));
        // Rows 3, 5 and 8 of the fixture.
        QVERIFY(text.contains(u"一、认知信息调查表-科研管理者（问卷3份）"));
        // The filtered total is 3 with 100.0: percentages are taken of the questionnaires the
        // filter leaves, not of all 8.
        QVERIFY(text.contains(u"总计3100.0"));
    }

    // The folder in the path does not exist, so the write must fail with a message and without a
    // file. The database needs no rows for this.
    void failureLeavesNothing()
    {
        TempDatabase db;
        const QString pdf = db.directory() + u"/no/such/folder/r.pdf"_qs;
        const report::Written w = report::writeReport(pdf, stats::analyseStudy(stats::Source(db.connection()), {}));
        QVERIFY(!w.ok());
        QVERIFY(w.error.startsWith(u"无法写入文件"));
        QVERIFY(!QFile::exists(pdf));
    }

    void adminStatsAndReport()
    {
        TempDatabase db;
        fixture::addResearchManagers(db);
        fixture::addPerformance(db);
        // qsd-admin opens the same database from a process of its own, so the connection here is
        // closed first. The path and the key are still read from db below.
        db.connection().close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The key reaches the tool through the environment, not among its arguments.
        env.insert(u"QSD_DB_PASSWORD"_qs, db.key());
        // No display and no platform chosen: the report still draws.
        env.remove(u"QT_QPA_PLATFORM"_qs);
        env.remove(u"DISPLAY"_qs);
        env.remove(u"WAYLAND_DISPLAY"_qs);
        const QString admin = QStringLiteral(QSD_ADMIN);
        const QStringList base{u"--database"_qs, db.path()};

        Run r = run(admin, base + QStringList{u"stats"_qs, u"kyglz"_qs, u"Q2"_qs, u"--csv"_qs}, env);
        QCOMPARE(r.exitCode, 0);
        // Lines end in CR LF. The two percentages have different bases: 1 is 12.5 % of 8
        // questionnaires and 16.7 % of the 6 answered.
        QVERIFY(r.out.startsWith(u"2、您对澄岳基金的项目立项审评方式的评价：\r\n答案,频数,百分比(%),有效百分比(%)"
                                 u"\r\n很满意,1,12.5,16.7\r\n满意,3,37.5,50.0\r\n"));
        // The total has no valid percentage, but its empty fourth field keeps the comma.
        QVERIFY(r.out.contains(u"\r\n总计,8,100.0,\r\n"));

        // The question is given in lower case and still finds Q15. Of the respondents of 2011, 3
        // are 60.0 %, which makes them 5.
        r = run(admin, base + QStringList{u"stats"_qs, u"kyglz"_qs, u"q15"_qs, u"--year"_qs, u"2011"_qs}, env);
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains(u"社区的医疗与服务能力\t3\t60.0\t"));

        r = run(admin, base + QStringList{u"stats"_qs, u"xmfzr"_qs, u"qq1"_qs, u"--cross"_qs, u"性别"_qs}, env);
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains(u"Pearson卡方 = 0.794，自由度 = 1，P = 0.373"));

        r = run(admin, base + QStringList{u"stats"_qs, u"kyglz"_qs, u"Q99"_qs}, env);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains(u"认知信息调查表-科研管理者 中没有题目 Q99"));
        // q2a holds numbers, so it cannot be crossed with 性别, and the tool says why on standard
        // error.
        r = run(admin, base + QStringList{u"stats"_qs, u"xmfzr"_qs, u"q2a"_qs, u"--cross"_qs, u"性别"_qs}, env);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains(u"交叉表只用于单选题"));
        // An option without its value is an error too, not a run without the filter.
        r = run(admin, base + QStringList{u"stats"_qs, u"kyglz"_qs, u"Q2"_qs, u"--year"_qs}, env);
        QCOMPARE(r.exitCode, 1);

        const QString pdf = db.directory() + u"/admin"_qs; // ".pdf" is added
        r = run(admin, base + QStringList{u"report"_qs, pdf, u"--category"_qs, u"重点"_qs}, env);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(r.out.startsWith(u"已生成统计报告 "_qs + pdf + u".pdf"_qs));
        const QString text = pdfText(pdf + u".pdf"_qs);
        QVERIFY(text.contains(u"筛选条件：项目类别：重点"));
        // Every third of the 100 projects is 重点, from P0 to P99, which makes 34.
        QVERIFY(text.contains(u"三、项目绩效调查表-项目承担人（问卷34份）"));
        QVERIFY(text.contains(u"本问卷没有项目类别，项目类别的筛选条件未用于本问卷。"));
        // The page count in the tool's message is checked against the file, as for the library
        // above.
        QVERIFY(r.out.contains(u"（%1 页）"_qs.arg(pdfPages(pdf + u".pdf"_qs))));

        // The other commands run on Qt Core alone, display or not.
        r = run(admin, base + QStringList{u"user"_qs, u"list"_qs}, env);
        QCOMPARE(r.exitCode, 0);
    }
};

QTEST_MAIN(TestReport)
#include "tst_report.moc"
