// The statistics window driven through its widgets.
#include "DialogScript.h"
#include "Fixture.h"
#include "Gui.h"
#include "TempDatabase.h"

#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Sql.h"

#include "exchange/xls/XlsReader.h"
#include "statistics/Analysis.h"
#include "statistics/window/ReportDialog.h"
#include "statistics/window/ReportRunner.h"
#include "statistics/window/StatisticsWindow.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPieSeries>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using testsupport::child;
using testsupport::DialogScript;
using testsupport::TempDatabase;

namespace {

// Picks an item of a drop-down list as a user would: the list opened, the item chosen by keys.
void choose(QComboBox *box, const QString &text)
{
    const int target = box->findText(text);
    QVERIFY2(target >= 0, qPrintable(text));
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < target; ++i)
        QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->currentText(), text);
}

// Clicks the question whose column is `column` in the list.
void clickQuestion(QListWidget *list, const QString &column)
{
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        if (item->data(Qt::UserRole).toString() != column)
            continue;
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
        QCOMPARE(list->currentItem(), item);
        return;
    }
    QFAIL(qPrintable(u"no question "_qs + column));
}

QStringList rowOf(QTableWidget *t, int row)
{
    QStringList cells;
    for (int c = 0; c < t->columnCount(); ++c)
        cells << (t->item(row, c) ? t->item(row, c)->text() : QString());
    return cells;
}

QStringList lastRowOf(QTableWidget *t)
{
    return rowOf(t, t->rowCount() - 1);
}

// The day a proposed file name carries.
QString today()
{
    return QDate::currentDate().toString(u"yyyyMMdd"_qs);
}

struct Window {
    TempDatabase db;
    DialogScript script;
    std::unique_ptr<StatisticsWindow> window;
    QChartView *chart = nullptr;
    QTableWidget *table = nullptr;
    QListWidget *list = nullptr;

    Window()
    {
        fixture::addResearchManagers(db);
        fixture::addPerformance(db);
        window = std::make_unique<StatisticsWindow>(db.connection());
        testsupport::showActive(window.get());
        chart = child<QChartView>(window.get(), "chartView");
        table = child<QTableWidget>(window.get(), "resultTable");
        list = child<QListWidget>(window.get(), "questionList");
    }
    void kind(const QString &title) { choose(child<QComboBox>(window.get(), "kindBox"), title); }
};

} // namespace

class TestStatisticsWindow : public QObject {
    Q_OBJECT
private slots:
    void choiceFillsTableAndChart()
    {
        Window w;
        QCOMPARE(w.window->windowTitle(), u"统计分析"_qs);
        QCOMPARE(w.table->rowCount(), 0); // nothing until a question is chosen
        w.kind(u"认知信息调查表-科研管理者"_qs);
        // The list shows each question's number and text.
        QVERIFY(!w.list
                     ->findItems(u"15、您认为澄岳基金对社区医疗服务的促进作用体现在哪些方面？（可多选）"_qs,
                                 Qt::MatchExactly)
                     .isEmpty());
        clickQuestion(w.list, u"Q2"_qs);
        QCOMPARE(rowOf(w.table, 1), (QStringList{u"满意"_qs, u"3"_qs, u"37.5"_qs, u"50.0"_qs}));
        QCOMPARE(rowOf(w.table, 6), (QStringList{u"未填"_qs, u"2"_qs, u"25.0"_qs, u""_qs}));
        QCOMPARE(lastRowOf(w.table), (QStringList{u"总计"_qs, u"8"_qs, u"100.0"_qs, u""_qs}));

        QChart *chart = w.chart->chart();
        QCOMPARE(chart->title(), u"2、您对澄岳基金的项目立项审评方式的评价："_qs);
        QCOMPARE(chart->series().size(), 1);
        auto *bars = qobject_cast<QHorizontalBarSeries *>(chart->series().first());
        QVERIFY(bars);
        QBarSet *set = bars->barSets().first();
        QList<double> values;
        for (int i = 0; i < set->count(); ++i)
            values << set->at(i);
        // Bottom up, so that the questionnaire's order reads from the top.
        QCOMPARE(values, (QList<double>{0, 1, 1, 3, 1}));
        auto *axis = qobject_cast<QBarCategoryAxis *>(chart->axes(Qt::Vertical).first());
        QCOMPARE(axis->categories(), (QStringList{u"很不满意"_qs, u"不满意"_qs, u"一般"_qs, u"满意"_qs, u"很满意"_qs}));

        // A pie on request.
        QTest::mouseClick(child<QCheckBox>(w.window.get(), "pieBox"), Qt::LeftButton);
        auto *pie = qobject_cast<QPieSeries *>(w.chart->chart()->series().first());
        QVERIFY(pie);
        QCOMPARE(pie->count(), 4); // the item nobody chose has no slice
        QCOMPARE(pie->sum(), 6.0);
    }

    void savedChartHasItsSizeAndIsNotBlank()
    {
        Window w;
        w.kind(u"认知信息调查表-科研管理者"_qs);
        clickQuestion(w.list, u"Q2"_qs);
        const QString png = w.db.directory() + u"/Q2.png"_qs, svg = w.db.directory() + u"/Q2.svg"_qs;
        w.script.expectFile(png);
        QTest::mouseClick(child<QPushButton>(w.window.get(), "saveChartButton"), Qt::LeftButton);
        QCOMPARE(w.script.fileRequests().last().directory, u"统计图-Q2-"_qs + today() + u".png"_qs);
        QImage image(png);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), w.chart->size());
        // Not blank: bars, texts and background in several colours, a fair share of it not white.
        QSet<QRgb> colours;
        qint64 inked = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) {
                const QRgb c = image.pixel(x, y);
                colours.insert(c);
                inked += qGray(c) < 200;
            }
        QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));
        QVERIFY(inked > image.width() * image.height() / 4 / 100);
        QCOMPARE(w.script.fileRequests().last().filter, u"PNG 图片 (*.png);;SVG 图形 (*.svg)"_qs);

        w.script.expectFile(svg);
        QTest::mouseClick(child<QPushButton>(w.window.get(), "saveChartButton"), Qt::LeftButton);
        QFile file(svg);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("<svg"));
        QVERIFY(text.contains(QByteArray("width=\"") + QByteArray::number(w.chart->width())));
        QVERIFY(text.contains("<path")); // the bars are drawn, not only a frame
    }

    void multiChoiceAndOtherTexts()
    {
        Window w;
        QSignalSpy counted(w.window.get(), &StatisticsWindow::formCounted);
        w.kind(u"认知信息调查表-科研管理者"_qs);
        clickQuestion(w.list, u"Q2"_qs);
        // The rest of the form is counted in the background; the next question is shown from that count.
        QTRY_COMPARE(counted.count(), 1);
        clickQuestion(w.list, u"Q15"_qs);
        QCOMPARE(rowOf(w.table, 0), (QStringList{fixture::A, u"4"_qs, u"57.1"_qs, u"40.0"_qs}));
        auto *tables = child<QComboBox>(w.window.get(), "tableChoice");
        QCOMPARE(tables->count(), 2);
        choose(tables, u"“其它”的具体内容"_qs);
        QCOMPARE(rowOf(w.table, 0), (QStringList{u"义诊"_qs, u"1"_qs}));
        QVERIFY(!child<QLabel>(w.window.get(), "notesLabel")->text().contains(u"多选题"));
    }

    void filtersNarrowTheTable()
    {
        Window w;
        w.kind(u"认知信息调查表-科研管理者"_qs);
        clickQuestion(w.list, u"Q2"_qs);
        choose(child<QComboBox>(w.window.get(), "yearFilter"), u"2011"_qs);
        QCOMPARE(lastRowOf(w.table).at(1), u"6"_qs);
        QCOMPARE(rowOf(w.table, 1), (QStringList{u"满意"_qs, u"1"_qs, u"16.7"_qs, u"25.0"_qs}));
        choose(child<QComboBox>(w.window.get(), "natureFilter"), u"其它"_qs);
        QCOMPARE(lastRowOf(w.table).at(1), u"2"_qs);
        choose(child<QComboBox>(w.window.get(), "yearFilter"), u"全部"_qs);
        choose(child<QComboBox>(w.window.get(), "natureFilter"), u"全部"_qs);
        QCOMPARE(lastRowOf(w.table).at(1), u"8"_qs);
        // The unit is typed.
        auto *unit = child<QComboBox>(w.window.get(), "unitFilter");
        unit->lineEdit()->clear();
        testsupport::typeText(unit->lineEdit(), u"甲医院"_qs);
        testsupport::pressEnter(unit->lineEdit());
        QCOMPARE(lastRowOf(w.table).at(1), u"2"_qs);
    }

    void numericHistogramAndCrossTable()
    {
        Window w;
        w.kind(u"项目绩效调查表-项目承担人"_qs);
        clickQuestion(w.list, u"q2a"_qs);
        QCOMPARE(rowOf(w.table, 4), (QStringList{u"均值"_qs, u"5.42"_qs}));
        QVERIFY(qobject_cast<QBarSeries *>(w.chart->chart()->series().first()));

        clickQuestion(w.list, u"qq1"_qs);
        choose(child<QComboBox>(w.window.get(), "crossBox"), u"性别"_qs);
        QCOMPARE(w.table->horizontalHeaderItem(2)->text(), u"男"_qs);
        QCOMPARE(rowOf(w.table, 0).mid(2), (QStringList{u"10"_qs, u"20"_qs, u"30"_qs}));
        QVERIFY(child<QLabel>(w.window.get(), "notesLabel")
                    ->text()
                    .contains(u"Pearson卡方 = 0.794，自由度 = 1，P = 0.373"));
        QCOMPARE(w.chart->chart()->series().size(), 1);
        QCOMPARE(qobject_cast<QHorizontalBarSeries *>(w.chart->chart()->series().first())->count(), 2); // 男, 女

        // A question that is no single choice is not crossed.
        clickQuestion(w.list, u"q2a"_qs);
        QCOMPARE(w.table->horizontalHeaderItem(0)->text(), u"统计量"_qs);
    }

    void outputsPerCategory()
    {
        Window w;
        w.kind(u"项目产出"_qs);
        QCOMPARE(w.list->count(), 1);
        clickQuestion(w.list, u"dm"_qs);
        QCOMPARE(rowOf(w.table, 0), (QStringList{u"SCI论文"_qs, u"10"_qs, u"3"_qs, u"3.0"_qs, u"0.1"_qs}));
        choose(child<QComboBox>(w.window.get(), "categoryFilter"), u"重点"_qs);
        QCOMPARE(rowOf(w.table, 0).at(1), u"3"_qs);
    }

    // What the window shows from its background count is what the direct route counts, under a filter
    // too, and after the form changed while a count was under way.
    void backgroundCountsEqualTheDirectRoute()
    {
        Window w;
        const stats::Source direct(w.db.connection());
        stats::Filter key;
        key.projectCategory = u"重点"_qs;
        QSignalSpy counted(w.window.get(), &StatisticsWindow::formCounted);
        w.kind(u"项目绩效调查表-项目承担人"_qs);
        choose(child<QComboBox>(w.window.get(), "categoryFilter"), u"重点"_qs);
        counted.clear();
        w.kind(u"项目产出"_qs);
        QTRY_COMPARE(counted.count(), 1); // the outputs' count: any other was of what is no longer chosen
        clickQuestion(w.list, u"dm"_qs);
        const stats::Result outputs = stats::analyse(direct, catalogue::Kind::Outputs,
                                                     *stats::findQuestion(catalogue::Kind::Outputs, u"dm"), key);
        QCOMPARE(w.window->result().tables.size(), outputs.tables.size());
        for (qsizetype i = 0; i < outputs.tables.size(); ++i)
            QCOMPARE(w.window->result().tables.at(i).rows, outputs.tables.at(i).rows);
        QCOMPARE(rowOf(w.table, 0).at(1), u"3"_qs);
        QCOMPARE(counted.count(), 1); // shown from the count, nothing counted again

        w.kind(u"项目绩效调查表-项目承担人"_qs);
        QTRY_COMPARE(counted.count(), 2);
        for (const char16_t *column : {u"q2a", u"qq1", u"性别"}) {
            clickQuestion(w.list, QString::fromUtf16(column));
            const stats::Result alone = stats::analyse(direct, catalogue::Kind::Performance,
                                                       *stats::findQuestion(catalogue::Kind::Performance, column), key);
            QCOMPARE(w.window->result().tables.at(0).rows, alone.tables.at(0).rows);
        }
        QCOMPARE(lastRowOf(w.table).at(1), u"34"_qs); // the 重点 questionnaires, as worked out by hand
    }

    // A file large enough for several readers: a question picked at once, while they open and warm
    // their caches, and the questions after the form's count show what the direct route counts.
    void questionsWhileTheReadersWarm()
    {
        if (testsupport::onServer())
            QSKIP("the local file's readers of their own");
        TempDatabase db;
        fixture::addPerformance(db);
        // Rows as long as typed ones, which run over onto overflow pages.
        db.connection().exec(u"update tdc_xmfzr set 项目分类其他 = replace(hex(zeroblob(200)), '0', '文')"_qs);
        const QString columns = db::sql::columnList(db::schema::columns(u"tdc_xmfzr"_qs));
        const QString doubling = u"insert into tdc_xmfzr (%1) select %1 from tdc_xmfzr"_qs.arg(columns);
        while (db.connection().query(u"PRAGMA page_count"_qs).value(0, 0).toLongLong()
                   * db.connection().query(u"PRAGMA page_size"_qs).value(0, 0).toLongLong()
               < (qint64(32) << 20)) // two readers' worth
            db.connection().exec(doubling);
        if (stats::Readers::countFor(db.connection()) < 2)
            QSKIP("one core: a single reader");
        const stats::Source direct(db.connection());
        auto alone = [&](const char16_t *column) {
            return stats::analyse(direct, catalogue::Kind::Performance,
                                  *stats::findQuestion(catalogue::Kind::Performance, column), {})
                .tables.at(0)
                .rows;
        };
        auto window = std::make_unique<StatisticsWindow>(db.connection());
        testsupport::showActive(window.get());
        QSignalSpy counted(window.get(), &StatisticsWindow::formCounted);
        choose(child<QComboBox>(window.get(), "kindBox"), u"项目绩效调查表-项目承担人"_qs);
        auto *list = child<QListWidget>(window.get(), "questionList");
        clickQuestion(list, u"性别"_qs);
        QCOMPARE(window->result().tables.at(0).rows, alone(u"性别"));
        QTRY_COMPARE_WITH_TIMEOUT(counted.count(), 1, 20000);
        for (const char16_t *column : {u"q2a", u"qq9"}) {
            clickQuestion(list, QString::fromUtf16(column));
            QCOMPARE(window->result().tables.at(0).rows, alone(column));
        }
        // Kept for the next window, then dropped with the connection, whatever they were doing.
        window.reset();
        window = std::make_unique<StatisticsWindow>(db.connection());
        db.connection().close();
    }

    void tablesCopyAndSave()
    {
        Window w;
        w.kind(u"认知信息调查表-科研管理者"_qs);
        clickQuestion(w.list, u"Q2"_qs);
        const stats::Table &shown = w.window->result().tables.at(0);
        QTest::mouseClick(child<QPushButton>(w.window.get(), "copyButton"), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), shown.toTabText());
        QVERIFY(QApplication::clipboard()->text().contains(u"满意\t3\t37.5\t50.0\n"));

        const QString csv = w.db.directory() + u"/Q2"_qs; // no suffix: CSV
        w.script.expectFile(csv);
        QTest::mouseClick(child<QPushButton>(w.window.get(), "saveTableButton"), Qt::LeftButton);
        QCOMPARE(w.script.fileRequests().last().directory, u"统计表-Q2-"_qs + today() + u".csv"_qs);
        QFile file(csv + u".csv"_qs);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(QString::fromUtf8(bytes.mid(3)), shown.toCsv());

        const QString xlsFile = w.db.directory() + u"/Q2.xls"_qs;
        w.script.expectFile(xlsFile);
        QTest::mouseClick(child<QPushButton>(w.window.get(), "saveTableButton"), Qt::LeftButton);
        const xls::ReadResult read = xls::readWorkbook(xlsFile);
        QVERIFY2(read.ok, qPrintable(read.error));
        const xls::Sheet &sheet = read.sheets.at(0);
        QCOMPARE(sheet.header, shown.header);
        QCOMPARE(sheet.rows.at(1), (QStringList{u"满意"_qs, u"3"_qs, u"37.5"_qs, u"50.0"_qs}));

        // A file that cannot be written says so.
        w.script.expectFile(w.db.directory() + u"/no/such/folder/Q2.csv"_qs);
        w.script.expectOk();
        QTest::mouseClick(child<QPushButton>(w.window.get(), "saveTableButton"), Qt::LeftButton);
        QVERIFY(w.script.last().text.startsWith(u"保存表格失败："));

        // Nor through a planted link: the file it points to stays as it was.
        const QString victim = w.db.directory() + u"/victim.txt"_qs, link = w.db.directory() + u"/link.csv"_qs;
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly) && v.write("keep") == 4);
        v.close();
        QVERIFY(QFile::link(victim, link));
        w.script.expectFile(link);
        w.script.expectOk();
        QTest::mouseClick(child<QPushButton>(w.window.get(), "saveTableButton"), Qt::LeftButton);
        QVERIFY2(w.script.last().text.startsWith(u"保存表格失败：“%1”是符号链接"_qs.arg(link)),
                 qPrintable(w.script.last().text));
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), QByteArray("keep"));
    }

    void reportFromTheWindow()
    {
        Window w;
        const QString pdf = w.db.directory() + u"/报告.pdf"_qs;
        w.script.expectFile(pdf);
        w.script.expectOk();
        QTest::mouseClick(child<QPushButton>(w.window.get(), "reportButton"), Qt::LeftButton);
        QCOMPARE(w.script.fileRequests().last().directory, u"统计报告-"_qs + today() + u".pdf"_qs);
        QVERIFY(!child<QPushButton>(w.window.get(), "reportButton")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(w.script.done(), 60000);
        QVERIFY(w.script.last().text.startsWith(u"统计报告已生成：报告.pdf（共 "));
        QVERIFY(QFile::exists(pdf));
        QVERIFY(child<QPushButton>(w.window.get(), "reportButton")->isEnabled());
        // The report is in the trail.
        const QList<QStringList> trail = w.db.rows(u"tdc_log"_qs, {u"action"_qs, u"detail"_qs});
        QCOMPARE(trail.size(), 1);
        QCOMPARE(trail[0][0], u"导出"_qs);
        QVERIFY2(trail[0][1].startsWith(u"统计报告 "_qs + pdf + u"："_qs), qPrintable(trail[0][1]));
    }

    // The report is done while the clerk reads "stop?": the question is taken back, the outcome shows
    // and the window stays open.
    // In the statistics window and in the report dialog alike.
    void reportDoneWhileAskedTakesTheQuestionBack_data()
    {
        QTest::addColumn<bool>("dialog");
        QTest::newRow("StatisticsWindow") << false;
        QTest::newRow("ReportDialog") << true;
    }
    void reportDoneWhileAskedTakesTheQuestionBack()
    {
        QFETCH(bool, dialog);
        Window w;
        std::unique_ptr<ReportDialog> report;
        QDialog *window = w.window.get();
        const char *button = "reportButton";
        if (dialog) {
            report = std::make_unique<ReportDialog>(w.db.connection());
            testsupport::showActive(report.get());
            window = report.get();
            button = "writeButton";
        }
        const QString pdf = w.db.directory() + u"/报告.pdf"_qs;
        w.script.expectFile(pdf);
        QTest::mouseClick(child<QPushButton>(window, button), Qt::LeftButton);
        w.script.expectWithdrawn(u"统计报告正在生成，是否停止生成并关闭窗口？"_qs, 60000).expectOk();
        window->reject();
        QVERIFY(w.script.done());
        QVERIFY(window->isVisible());
        const QList<testsupport::ShownBox> shown = w.script.shown();
        QCOMPARE(shown.size(), 2);
        QVERIFY(shown[0].withdrawn);
        QVERIFY2(shown[1].text.startsWith(u"统计报告已生成：报告.pdf（共 "), qPrintable(shown[1].text));
        QVERIFY(QFile::exists(pdf));
    }

    // A report stopped before it is done leaves the file as it was.
    void cancelledReportLeavesTheFileAlone()
    {
        TempDatabase db;
        fixture::addPerformance(db);
        const QString path = db.directory() + u"/r.pdf"_qs;
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("before");
        old.close();
        ReportRunner runner(db.connection());
        bool finished = false;
        QObject::connect(&runner, &ReportRunner::finished, [&] { finished = true; });
        runner.start(path, {});
        QVERIFY(runner.isRunning());
        runner.cancel();
        QVERIFY(!runner.isRunning());
        QCoreApplication::processEvents();
        QVERIFY(!finished);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("before"));
    }
};

QTEST_MAIN(TestStatisticsWindow)
#include "tst_window.moc"
