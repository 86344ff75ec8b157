// The statistics window driven through its widgets.
#include "DialogScript.h"
#include "Fixture.h"
#include "Gui.h"
#include "TempDatabase.h"

#include "catalogue/Catalogue.h"

#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Sql.h"

#include "exchange/xls/XlsReader.h"
#include "statistics/Analysis.h"
#include "statistics/window/ReportDialog.h"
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
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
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

#include <functional>

using testsupport::child;
using testsupport::DialogScript;
using testsupport::TempDatabase;

namespace {

// Picks an item of a drop-down list as a user would: the list opened, the item chosen by keys.
void choose(QComboBox *box, const QString &text)
{
    // findText gives -1 for a text that isn't in the list, and gives the first match if there are
    // several. A failed check here leaves this helper but not the calling test, which runs on
    // although it is already marked as failed.
    const int target = box->findText(text);
    QVERIFY2(target >= 0, qPrintable(text));
    // Home makes the first item current, whatever was chosen before, so that as many Down keys as
    // the index reach the target: index 2 takes Home, Down, Down. The items passed on the way
    // become current for a moment, and the window sees those changes too.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < target; ++i)
        QTest::keyClick(box, Qt::Key_Down);
    // Keys skip disabled items, so counting key presses could end on a neighbour. Comparing the
    // text catches that.
    QCOMPARE(box->currentText(), text);
}

// Clicks the question whose column is `column` in the list.
void clickQuestion(QListWidget *list, const QString &column)
{
    // The question is found by the column name kept under Qt::UserRole, not by its visible text,
    // so a changed wording or number does not disturb the callers.
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        if (item->data(Qt::UserRole).toString() != column)
            continue;
        // An item scrolled out of sight has its rectangle outside the viewport, where a click
        // would miss it. The scroll therefore comes before the rectangle is asked for.
        list->scrollToItem(item);
        // visualItemRect counts in viewport coordinates, so the click goes to the viewport and not
        // to the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
        QCOMPARE(list->currentItem(), item);
        return;
    }
    // Reached when the loop found no such column. The name goes into the message, as the callers
    // pass many different ones.
    QFAIL(qPrintable(u"no question "_qs + column));
}

// Collects the texts of one row, as many as the table has columns. A cell without an item counts
// as an empty string, so an expected row must spell out its empty cells as well.
QStringList rowOf(QTableWidget *t, int row)
{
    QStringList cells;
    for (int c = 0; c < t->columnCount(); ++c)
        cells << (t->item(row, c) ? t->item(row, c)->text() : QString());
    return cells;
}

// Used for the total, which stands below a varying number of status rows. With no rows at all it
// asks for row -1, where no cell has an item, and gives back empty strings.
QStringList lastRowOf(QTableWidget *t)
{
    return rowOf(t, t->rowCount() - 1);
}

// The day a proposed file name carries.
QString today()
{
    // Eight digits without separators, from the local date.
    return QDate::currentDate().toString(u"yyyyMMdd"_qs);
}

// What most tests start from: a filled database, the scripted answers to dialogs, and the shown
// window. Members are destroyed in reverse order, so the window goes first, then the script, and
// the database last; keep `db` in front, since the window works on its connection.
struct Window {
    TempDatabase db;
    DialogScript script;
    std::unique_ptr<StatisticsWindow> window;
    // The three raw pointers are borrowed from the window's own widgets and must not be deleted or
    // used once `window` is gone.
    QChartView *chart = nullptr;
    QTableWidget *table = nullptr;
    QListWidget *list = nullptr;

    Window()
    {
        // Both sets of rows are stored before the window is built, so that whatever it reads while
        // being constructed already finds them.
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

// No test leans on rows left by another: each makes its own temporary database, through Window or
// directly, so one can be run alone or moved.
class TestStatisticsWindow : public QObject {
    Q_OBJECT
private slots:
    // Follows one choice through the window: the kind fills the question list, the clicked
    // question fills the table and the chart, and the check box swaps the bars for a pie.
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
        // The valid percentage with its 95 % Wilson interval: 3 of 6 is 18.8 … 81.2 (by hand).
        QCOMPARE(w.table->horizontalHeaderItem(4)->text(), u"95%置信区间下限(%)"_qs);
        QCOMPARE(w.table->horizontalHeaderItem(5)->text(), u"95%置信区间上限(%)"_qs);
        // Two bases stand side by side: 3 of all 8 questionnaires is 37.5, 3 of the 6 that
        // answered is 50.0. The interval belongs to the second.
        QCOMPARE(rowOf(w.table, 1), (QStringList{u"满意"_qs, u"3"_qs, u"37.5"_qs, u"50.0"_qs, u"18.8"_qs, u"81.2"_qs}));
        // The blanks are 2 of 8, 25.0, and have no share of the valid answers, so the last three
        // cells stay empty.
        QCOMPARE(rowOf(w.table, 6), (QStringList{u"未填"_qs, u"2"_qs, u"25.0"_qs, u""_qs, u""_qs, u""_qs}));
        // The cut to four cells leaves the interval columns of the total unchecked.
        QCOMPARE(lastRowOf(w.table).mid(0, 4), (QStringList{u"总计"_qs, u"8"_qs, u"100.0"_qs, u""_qs}));

        QChart *chart = w.chart->chart();
        QCOMPARE(chart->title(), u"2、您对澄岳基金的项目立项审评方式的评价："_qs);
        QCOMPARE(chart->series().size(), 1);
        // The cast gives null for any other kind of series, and the check after it stops the test
        // before the pointer is used.
        auto *bars = qobject_cast<QHorizontalBarSeries *>(chart->series().first());
        QVERIFY(bars);
        QBarSet *set = bars->barSets().first();
        QList<double> values;
        for (int i = 0; i < set->count(); ++i)
            values << set->at(i);
        // Bottom up, so that the questionnaire's order reads from the top.
        QCOMPARE(values, (QList<double>{0, 1, 1, 3, 1}));
        // The bars lie flat, so their categories are on the vertical axis. Names and values must
        // be turned round together, or a bar would stand beside another answer's name.
        auto *axis = qobject_cast<QBarCategoryAxis *>(chart->axes(Qt::Vertical).first());
        QCOMPARE(axis->categories(), (QStringList{u"很不满意"_qs, u"不满意"_qs, u"一般"_qs, u"满意"_qs, u"很满意"_qs}));

        // A pie on request.
        QTest::mouseClick(child<QCheckBox>(w.window.get(), "pieBox"), Qt::LeftButton);
        // The chart is asked for its series again, since the click put a pie where the bars were.
        auto *pie = qobject_cast<QPieSeries *>(w.chart->chart()->series().first());
        QVERIFY(pie);
        // Every item has its line in the legend, the one nobody chose too (its slice empty).
        QCOMPARE(pie->count(), 5);
        // The slices run in the questionnaire's order from its first answer, unlike the bars, so
        // the last slice is the last answer.
        QCOMPARE(pie->slices().last()->value(), 0.0); // 很不满意
        // The six valid answers; the two blanks get no slice.
        QCOMPARE(pie->sum(), 6.0);
    }

    void savedChartHasItsSizeAndIsNotBlank()
    {
        Window w;
        w.kind(u"认知信息调查表-科研管理者"_qs);
        clickQuestion(w.list, u"Q2"_qs);
        const QString png = w.db.directory() + u"/Q2.png"_qs, svg = w.db.directory() + u"/Q2.svg"_qs;
        // The answer must be in the script before the click: the file dialog comes up within the
        // click, and the lines after it already look at the finished file.
        w.script.expectFile(png);
        QTest::mouseClick(child<QPushButton>(w.window.get(), "saveChartButton"), Qt::LeftButton);
        // Despite its name, the field `directory` holds the file name that the window proposes.
        QCOMPARE(w.script.fileRequests().last().directory, u"统计图-Q2-"_qs + today() + u".png"_qs);
        QImage image(png);
        QVERIFY(!image.isNull());
        // A figure for a document, whatever the window's size: 800×500 at twice the pixels.
        QCOMPARE(image.size(), QSize(1600, 1000));
        // Not blank: bars, texts and background in several colours, a fair share of it not white.
        QSet<QRgb> colours;
        qint64 inked = 0;
        // Every second pixel of every second line is enough: 800 × 500 samples, a quarter of the
        // image.
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) {
                const QRgb c = image.pixel(x, y);
                colours.insert(c);
                // The comparison adds 1 for a pixel darker than a light grey of 200 and 0
                // otherwise.
                inked += qGray(c) < 200;
            }
        QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));
        // One percent of the samples: 1600 × 1000 / 4 / 100 is 4000 pixels.
        QVERIFY(inked > image.width() * image.height() / 4 / 100);
        QCOMPARE(w.script.fileRequests().last().filter,
                 u"PNG 图片，1600×1000 像素 (*.png);;SVG 图形，800×500 (*.svg)"_qs);

        // The same button again with another path; the suffix in the answer is all that differs,
        // and an SVG is to come out.
        w.script.expectFile(svg);
        QTest::mouseClick(child<QPushButton>(w.window.get(), "saveChartButton"), Qt::LeftButton);
        QFile file(svg);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("<svg"));
        // The drawing keeps its plain size of 800 × 500, where the PNG has twice the pixels each
        // way.
        QVERIFY(text.contains("viewBox=\"0 0 800 500\""));
        QVERIFY(text.contains("#4e79a7")); // the bars are drawn, not only a frame
    }

    void multiChoiceAndOtherTexts()
    {
        Window w;
        // The spy is set up before the kind is chosen, so that a count finishing early is not
        // missed.
        QSignalSpy counted(w.window.get(), &StatisticsWindow::formCounted);
        w.kind(u"认知信息调查表-科研管理者"_qs);
        clickQuestion(w.list, u"Q2"_qs);
        // The rest of the form is counted in the background; the next question is shown from that count.
        QTRY_COMPARE(counted.count(), 1);
        // By now the count has come in, so this click goes the other way into the table than the
        // click on Q2, which was made before the signal.
        clickQuestion(w.list, u"Q15"_qs);
        // A multiple choice has two bases as well: 4 of 7 is 57.1, and 4 of 10 is 40.0.
        QCOMPARE(rowOf(w.table, 0).mid(0, 4), (QStringList{fixture::A, u"4"_qs, u"57.1"_qs, u"40.0"_qs}));
        auto *tables = child<QComboBox>(w.window.get(), "tableChoice");
        QCOMPARE(tables->count(), 2);
        choose(tables, u"“其它”的具体内容"_qs);
        QCOMPARE(rowOf(w.table, 0), (QStringList{u"义诊"_qs, u"1"_qs}));
        // The notes go with the table on show. Under the list of free texts a remark on multiple
        // choice would be out of place.
        QVERIFY(!child<QLabel>(w.window.get(), "notesLabel")->text().contains(u"多选题"));
    }

    void filtersNarrowTheTable()
    {
        Window w;
        w.kind(u"认知信息调查表-科研管理者"_qs);
        clickQuestion(w.list, u"Q2"_qs);
        // Six of the eight questionnaires are from 2011. The filter acts on the question already
        // shown, without another click in the list.
        choose(child<QComboBox>(w.window.get(), "yearFilter"), u"2011"_qs);
        QCOMPARE(lastRowOf(w.table).at(1), u"6"_qs);
        // The percentages are worked out anew from what passes: 1 of 6 is 16.7, and 1 of the 4 who
        // answered is 25.0.
        QCOMPARE(rowOf(w.table, 1).mid(0, 4), (QStringList{u"满意"_qs, u"1"_qs, u"16.7"_qs, u"25.0"_qs}));
        // The filters add up: the year stays at 2011, and the nature takes the six down to two.
        choose(child<QComboBox>(w.window.get(), "natureFilter"), u"其它"_qs);
        QCOMPARE(lastRowOf(w.table).at(1), u"2"_qs);
        // With both back at 全部 the total must be 8 again, which shows that a filter leaves nothing
        // behind when it is lifted.
        choose(child<QComboBox>(w.window.get(), "yearFilter"), u"全部"_qs);
        choose(child<QComboBox>(w.window.get(), "natureFilter"), u"全部"_qs);
        QCOMPARE(lastRowOf(w.table).at(1), u"8"_qs);
        // The unit is typed.
        auto *unit = child<QComboBox>(w.window.get(), "unitFilter");
        // The box is cleared first, since typing would otherwise be added to the text it shows.
        // The table is looked at after Enter.
        unit->lineEdit()->clear();
        testsupport::typeText(unit->lineEdit(), u"甲医院"_qs);
        testsupport::pressEnter(unit->lineEdit());
        QCOMPARE(lastRowOf(w.table).at(1), u"2"_qs);
    }

    void numericHistogramAndCrossTable()
    {
        Window w;
        w.kind(u"项目绩效调查表-项目承担人"_qs);
        // Each question once by its number, the section in front where the form numbers pages from 1.
        QCOMPARE(w.list->findItems(u"课题的绩效信息 · 2.1 课题经费获得情况：拨款（万元）"_qs, Qt::MatchExactly).size(),
                 1);
        auto *crossBox = child<QComboBox>(w.window.get(), "crossBox");
        QSet<QString> crossTexts;
        for (int i = 0; i < crossBox->count(); ++i)
            crossTexts.insert(crossBox->itemText(i));
        // The set drops repeated texts, so equal sizes mean that no two entries read the same. The
        // two questions numbered 1 below are told apart by their section.
        QCOMPARE(crossTexts.size(), crossBox->count());
        QVERIFY(crossTexts.contains(u"课题的绩效信息 · 1、课题计划完成情况："_qs));
        QVERIFY(crossTexts.contains(u"澄岳基金的相关信息 · 1、本项目是否为您首次获得的科研课题："_qs));
        clickQuestion(w.list, u"q2a"_qs);
        QCOMPARE(rowOf(w.table, 4), (QStringList{u"均值"_qs, u"5.42"_qs}));
        // t-interval of the mean, 5.42 ± 2.571 × 3.137 / sqrt 6.
        QCOMPARE(rowOf(w.table, 5), (QStringList{u"均值的95%置信区间下限"_qs, u"2.12"_qs}));
        // 2.571 × 3.137 / sqrt 6 is 3.293. Subtracted from the rounded 5.42 it would give 2.13, so
        // the 2.12 above shows that the bounds are taken from the unrounded mean.
        QCOMPARE(rowOf(w.table, 6), (QStringList{u"均值的95%置信区间上限"_qs, u"8.71"_qs}));
        // Upright bars for a histogram. QHorizontalBarSeries is not derived from QBarSeries, so
        // the cast fails if the bars lie flat.
        QVERIFY(qobject_cast<QBarSeries *>(w.chart->chart()->series().first()));

        clickQuestion(w.list, u"qq1"_qs);
        // The cross variable is chosen after the question and turns the table already shown into a
        // cross table with a column for each sex.
        choose(child<QComboBox>(w.window.get(), "crossBox"), u"性别"_qs);
        QCOMPARE(w.table->horizontalHeaderItem(2)->text(), u"男"_qs);
        // The first two cells are skipped; the counts follow, 10 and 20 with their sum 30.
        QCOMPARE(rowOf(w.table, 0).mid(2), (QStringList{u"10"_qs, u"20"_qs, u"30"_qs}));
        // One unbroken string, so the order of the tests and the line breaks between them are
        // checked along with the figures.
        QVERIFY(child<QLabel>(w.window.get(), "notesLabel")
                    ->text()
                    .contains(u"Pearson卡方 = 0.794，自由度 = 1，P = 0.373\n"
                              u"连续性校正卡方(Yates) = 0.446，自由度 = 1，P = 0.504\n"
                              u"Fisher精确检验：P = 0.504（精确计算）\nCramér's V = 0.089"));
        // The residuals are a table of their own to choose.
        auto *tables = child<QComboBox>(w.window.get(), "tableChoice");
        choose(tables, u"调整后标准化残差"_qs);
        // With one degree of freedom the square of the adjusted residual is the Pearson
        // chi-square: 0.89 squared is about 0.79, in line with the 0.794 above. The two cells of a
        // row differ in sign alone.
        QCOMPARE(rowOf(w.table, 0), (QStringList{u"是"_qs, u"-0.89"_qs, u"0.89"_qs}));
        QVERIFY(child<QLabel>(w.window.get(), "notesLabel")->text().contains(u"没有绝对值大于 1.96 的单元格。"_qs));
        QCOMPARE(w.chart->chart()->series().size(), 1);
        // For a bar series, count() is the number of its bar sets, here one for each column of the
        // cross table.
        QCOMPARE(qobject_cast<QHorizontalBarSeries *>(w.chart->chart()->series().first())->count(), 2); // 男, 女

        // A question that is no single choice is not crossed.
        clickQuestion(w.list, u"q2a"_qs);
        // The cross box still stands at 性别 here, yet the table is the plain one of statistics.
        QCOMPARE(w.table->horizontalHeaderItem(0)->text(), u"统计量"_qs);
    }

    // The outputs' thirteen long category names: whole beside the bars, and a legend line of its own
    // colour for each in the pie.
    void outputCategoriesReadable()
    {
        Window w;
        // A fixed size, because whether the names fit depends on the room they get.
        w.window->resize(1000, 700);
        w.kind(u"项目产出"_qs);
        clickQuestion(w.list, u"dm"_qs);
        QStringList names;
        for (const catalogue::OutputCategory &c : catalogue::outputCategories())
            names.prepend(c.name); // bottom up
        QCOMPARE(names.size(), 13);
        QChart *chart = w.chart->chart();
        auto *axis = qobject_cast<QBarCategoryAxis *>(chart->axes(Qt::Vertical).first());
        QCOMPARE(axis->categories(), names);
        // The plot area is empty until the chart has been laid out, which happens in the event
        // loop.
        QTRY_VERIFY(!chart->plotArea().isEmpty());
        // At the window's size every name is drawn whole (Qt Charts' axis would cut it to "…", or hide a
        // label that touches the one before).
        QCoreApplication::processEvents(); // the chart lays itself out in posted events
        // The picture is thrown away; grabbing makes the view lay out and paint itself at its
        // present size.
        w.chart->grab();
        QStringList drawnLabels;
        // Gathers the texts of all visible items below the chart. It is a std::function because it
        // calls itself. A hidden item ends the descent, as its children are hidden with it.
        std::function<void(QGraphicsItem *)> collect = [&](QGraphicsItem *item) {
            if (!item->isVisible())
                return;
            if (auto *text = qgraphicsitem_cast<QGraphicsTextItem *>(item))
                drawnLabels << text->toPlainText();
            // Plain and rich text items are unrelated types in Qt, so both have to be asked for.
            if (auto *text = qgraphicsitem_cast<QGraphicsSimpleTextItem *>(item))
                drawnLabels << text->text();
            for (QGraphicsItem *c : item->childItems())
                collect(c);
        };
        collect(chart);
        // contains() on a string list looks for an equal entry, so a name shortened to "…" does
        // not pass.
        for (const QString &name : names)
            QVERIFY2(drawnLabels.contains(name), qPrintable(name + u" hidden"_qs));
        // Each in its own row, left of the bars, inside the chart.
        QList<QRectF> rows;
        // Plot area, chart and labels each have coordinates of their own; all are turned into
        // scene coordinates before they are compared.
        const QRectF plotArea = chart->mapRectToScene(chart->plotArea()), whole = chart->mapRectToScene(chart->rect());
        // toGraphicsObject() is null for items that are no QObject and so have no object name,
        // hence the test in front.
        for (QGraphicsItem *item : chart->childItems())
            if (item->toGraphicsObject() && item->toGraphicsObject()->objectName() == u"barLabels")
                for (QGraphicsItem *label : item->childItems()) {
                    const QRectF r = label->sceneBoundingRect();
                    QVERIFY(whole.contains(r) && r.right() <= plotArea.left());
                    for (const QRectF &other : rows)
                        QVERIFY(!other.intersects(r));
                    // Each label is compared with those before it, which covers every pair by the
                    // end.
                    rows << r;
                }
        // Without this the loops would pass when there is no item called barLabels, since they
        // would then check nothing.
        QCOMPARE(rows.size(), 13);

        QTest::mouseClick(child<QCheckBox>(w.window.get(), "pieBox"), Qt::LeftButton);
        // Taken again after the click, so that what follows does not depend on the chart object
        // being the same one.
        chart = w.chart->chart();
        w.chart->grab(); // laid out at the view's size
        QGraphicsObject *legend = nullptr;
        for (QGraphicsItem *item : chart->childItems())
            if (item->toGraphicsObject() && item->toGraphicsObject()->objectName() == u"pieLegend")
                legend = item->toGraphicsObject();
        QVERIFY(legend);
        QList<QRectF> boxes;
        QStringList texts;
        QSet<QRgb> colours;
        // The outer bounds for the legend, in the scene coordinates that sceneBoundingRect() uses
        // as well.
        const QRectF drawn = chart->mapRectToScene(chart->rect());
        for (QGraphicsItem *item : legend->childItems()) {
            QVERIFY2(drawn.contains(item->sceneBoundingRect()), "a legend entry outside the chart");
            // The legend is made of coloured boxes and texts; they are sorted by type here and
            // counted below.
            if (auto *box = qgraphicsitem_cast<QGraphicsRectItem *>(item)) {
                for (const QRectF &other : boxes)
                    QVERIFY(!other.intersects(box->sceneBoundingRect()));
                boxes << box->sceneBoundingRect();
                colours.insert(box->brush().color().rgb());
            } else if (auto *text = qgraphicsitem_cast<QGraphicsSimpleTextItem *>(item)) {
                texts << text->text();
            }
        }
        QCOMPARE(boxes.size(), 13);
        // A colour used twice would make the set smaller than thirteen.
        QCOMPARE(colours.size(), 13);
        QCOMPARE(texts.size(), 13);
        // `names` was built bottom up for the bars, while the legend reads from the top: entry 0
        // belongs to names[12], entry 12 to names[0]. The space after the name keeps a longer name
        // with the same beginning from passing.
        for (int i = 0; i < 13; ++i)
            QVERIFY2(texts[i].startsWith(names[12 - i] + u' '), qPrintable(texts[i]));
        // Ten SCI论文 out of eleven outputs make 90.9.
        QCOMPARE(texts[0], u"SCI论文 90.9%"_qs);
        // The pie keeps clear of its legend.
        auto *pie = qobject_cast<QPieSeries *>(chart->series().first());
        const QRectF plot = chart->mapRectToScene(chart->plotArea());
        // pieSize is a fraction of the plot's shorter side and horizontalPosition a fraction of
        // its width. In a plot of 800 × 400, size 0.7 gives a diameter of 280, and position 0.3
        // puts the centre at 240 and the right edge at 380.
        const double side = std::min(plot.width(), plot.height()) * pie->pieSize();
        const double right = plot.left() + plot.width() * pie->horizontalPosition() + side / 2;
        // Starts at the chart's right edge and moves left to the leftmost box.
        double legendLeft = drawn.right();
        for (const QRectF &box : boxes)
            legendLeft = std::min(legendLeft, box.left());
        QVERIFY2(right <= legendLeft, qPrintable(u"%1 %2"_qs.arg(right).arg(legendLeft)));
        // A pie shrunk to a dot would keep clear of the legend too, so it must also have a
        // readable size.
        QVERIFY(side > 100);
    }

    // Inside a group the bars stand in the legend's order: the first column's bar on top, its marker
    // first.
    void crossBarsInTheLegendsOrder()
    {
        // Checks the saved picture and not the series, because the order on the screen is what
        // counts: it looks for the two column colours pixel by pixel.
        Window w;
        w.kind(u"项目绩效调查表-项目承担人"_qs);
        clickQuestion(w.list, u"qq1"_qs);
        choose(child<QComboBox>(w.window.get(), "crossBox"), u"性别"_qs);
        const QString png = w.db.directory() + u"/cross.png"_qs;
        w.script.expectFile(png);
        QTest::mouseClick(child<QPushButton>(w.window.get(), "saveChartButton"), Qt::LeftButton);
        // In this format pixel() returns opaque values, which can be compared directly with the
        // colours below once their top byte is set to ff.
        const QImage image = QImage(png).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!image.isNull());
        const QRgb first = 0xff000000 | stats::chartColour(0), second = 0xff000000 | stats::chartColour(1);
        // -1 means not found yet, since 0 is a valid row.
        int top[2] = {-1, -1}, bottom[2] = {-1, -1};
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                for (int k = 0; k < 2; ++k)
                    if (image.pixel(x, y) == (k ? second : first)) {
                        // Rows are scanned from the top, so the first hit is the highest row of
                        // the colour, while `bottom` is overwritten until the lowest remains.
                        if (top[k] < 0)
                            top[k] = y;
                        bottom[k] = y;
                    }
        QVERIFY(top[0] >= 0 && top[1] >= 0);
        // y grows downwards, so the smaller number is the higher bar.
        QVERIFY2(top[0] < top[1], qPrintable(u"%1 %2"_qs.arg(top[0]).arg(top[1])));
        // The legend is the lowest row holding both colours.
        const int row = std::min(bottom[0], bottom[1]);
        int left[2] = {-1, -1};
        for (int x = 0; x < image.width(); ++x)
            for (int k = 0; k < 2; ++k)
                if (left[k] < 0 && image.pixel(x, row) == (k ? second : first))
                    left[k] = x;
        QVERIFY(left[0] >= 0 && left[1] >= 0);
        // In the legend the order runs from left to right, so the first column's marker has the
        // smaller x.
        QVERIFY(left[0] < left[1]);
    }

    void outputsPerCategory()
    {
        Window w;
        w.kind(u"项目产出"_qs);
        // The outputs have a single question, the category, which is why the tests of this kind
        // click `dm`.
        QCOMPARE(w.list->count(), 1);
        clickQuestion(w.list, u"dm"_qs);
        QCOMPARE(rowOf(w.table, 0), (QStringList{u"SCI论文"_qs, u"10"_qs, u"3"_qs, u"3.0"_qs, u"0.1"_qs}));
        choose(child<QComboBox>(w.window.get(), "categoryFilter"), u"重点"_qs);
        // The project category cuts the ten SCI论文 to three; backgroundCountsEqualTheDirectRoute
        // expects the same 3.
        QCOMPARE(rowOf(w.table, 0).at(1), u"3"_qs);
    }

    // Stored texts no form writes: the table keeps them out of the items, in status rows, and lists
    // them in a table of their own; the year filter offers and takes the years the dates read as.
    void awkwardTextsInTheTables()
    {
        // A database without the usual fixtures, so that the four rows below are the whole count.
        TempDatabase db;
        const struct {
            // Each row has a flaw in one field or in both: a space before or after, a day that
            // does not exist, a text that is no date, a title not among the choices, and an empty
            // one.
            const char16_t *date, *title;
        } rows[] = {{u" 2010-01-01", u"正高 "}, {u"2010-02-30", u"正高"}, {u"不详", u"教授"}, {u"2011-03-01", u""}};
        for (const auto &r : rows)
            testsupport::insertRow(
                db.connection(), u"tdc_kyglz"_qs,
                {{u"填写日期"_qs, QString::fromUtf16(r.date)}, {u"技术职称"_qs, QString::fromUtf16(r.title)}});
        StatisticsWindow window(db.connection());
        testsupport::showActive(&window);
        auto *table = child<QTableWidget>(&window, "resultTable");
        auto *list = child<QListWidget>(&window, "questionList");
        choose(child<QComboBox>(&window, "kindBox"), u"认知信息调查表-科研管理者"_qs);
        clickQuestion(list, u"技术职称"_qs);
        // The trailing space does not count, so "正高 " and "正高" are one item: 2 of 4 rows is 50.0,
        // and 2 of 2 valid answers is 100.0.
        QCOMPARE(rowOf(table, 0).mid(0, 4), (QStringList{u"正高"_qs, u"2"_qs, u"50.0"_qs, u"100.0"_qs}));
        QCOMPARE(rowOf(table, 3).mid(0, 4), (QStringList{u"有效合计"_qs, u"2"_qs, u"50.0"_qs, u"100.0"_qs}));
        QCOMPARE(rowOf(table, 4).mid(0, 4), (QStringList{u"未填"_qs, u"1"_qs, u"25.0"_qs, u""_qs}));
        // 教授 is kept apart from the blanks: both are 1 of 4, but the person did answer.
        QCOMPARE(rowOf(table, 5).mid(0, 4), (QStringList{u"不在选项中"_qs, u"1"_qs, u"25.0"_qs, u""_qs}));
        QCOMPARE(lastRowOf(table).mid(0, 4), (QStringList{u"总计"_qs, u"4"_qs, u"100.0"_qs, u""_qs}));
        auto *tables = child<QComboBox>(&window, "tableChoice");
        choose(tables, u"不在选项中的答案"_qs);
        QCOMPARE(rowOf(table, 0), (QStringList{u"教授"_qs, u"1"_qs}));

        clickQuestion(list, u"填写日期"_qs);
        QCOMPARE(rowOf(table, 0).mid(0, 2), (QStringList{u"2010"_qs, u"1"_qs}));
        QCOMPARE(rowOf(table, 1).mid(0, 2), (QStringList{u"2011"_qs, u"1"_qs}));
        // 2010-02-30 and 不详 are the two invalid ones. The date with a leading space is read and
        // counted under 2010.
        QCOMPARE(rowOf(table, 4).mid(0, 2), (QStringList{u"无效"_qs, u"2"_qs}));
        choose(tables, u"无效的答案"_qs);
        // This list has a third column with the reason, which the list of answers outside the
        // choices does not have.
        QCOMPARE(rowOf(table, 0), (QStringList{u"2010-02-30"_qs, u"1"_qs, u"“2010-02-30”不是有效的日期"_qs}));
        auto *year = child<QComboBox>(&window, "yearFilter");
        QStringList offered;
        for (int i = 0; i < year->count(); ++i)
            offered << year->itemText(i);
        QCOMPARE(offered, (QStringList{u"全部"_qs, u"2010"_qs, u"2011"_qs}));
        choose(year, u"2010"_qs);
        QCOMPARE(rowOf(table, 0).mid(0, 2), (QStringList{u"2010"_qs, u"1"_qs}));
        // The total of 1 shows that 2010-02-30 does not pass the filter for 2010, although it
        // begins with that year.
        QCOMPARE(lastRowOf(table).mid(0, 2), (QStringList{u"总计"_qs, u"1"_qs}));
    }

    // What the window shows from its background count is what the direct route counts, under a filter
    // too, and after the form changed while a count was under way.
    void backgroundCountsEqualTheDirectRoute()
    {
        Window w;
        // The yardstick: analyses made straight from the connection, without the window's
        // background count.
        const stats::Source direct(w.db.connection());
        stats::Filter key;
        // Must say the same as the filter chosen in the window below, or the two sides would count
        // different questionnaires.
        key.projectCategory = u"重点"_qs;
        QSignalSpy counted(w.window.get(), &StatisticsWindow::formCounted);
        w.kind(u"项目绩效调查表-项目承担人"_qs);
        choose(child<QComboBox>(w.window.get(), "categoryFilter"), u"重点"_qs);
        // Forgets the signals so far, so that the number below starts from the change of kind.
        counted.clear();
        w.kind(u"项目产出"_qs);
        QTRY_COMPARE(counted.count(), 1); // the outputs' count: any other was of what is no longer chosen
        clickQuestion(w.list, u"dm"_qs);
        const stats::Result outputs = stats::analyse(direct, catalogue::Kind::Outputs,
                                                     *stats::findQuestion(catalogue::Kind::Outputs, u"dm"), key);
        // The number of tables is compared first, so that the index in the loop is valid on both
        // sides.
        QCOMPARE(w.window->result().tables.size(), outputs.tables.size());
        for (qsizetype i = 0; i < outputs.tables.size(); ++i)
            QCOMPARE(w.window->result().tables.at(i).rows, outputs.tables.at(i).rows);
        QCOMPARE(rowOf(w.table, 0).at(1), u"3"_qs);
        QCOMPARE(counted.count(), 1); // shown from the count, nothing counted again

        // The filter is not touched when the kind changes back, so `key` still describes what the
        // window counts.
        w.kind(u"项目绩效调查表-项目承担人"_qs);
        // The spy was not cleared in between: the outputs' count and this one make two.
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
        // Copies the table into itself, so every run doubles its rows. The one arg() fills both
        // places marked %1.
        const QString doubling = u"insert into tdc_xmfzr (%1) select %1 from tdc_xmfzr"_qs.arg(columns);
        // Pages times page size is the size of the database in bytes. Since the rows double each
        // time, a few rounds reach 32 MiB, and the last may go well beyond it.
        while (db.connection().query(u"PRAGMA page_count"_qs).value(0, 0).toLongLong()
                   * db.connection().query(u"PRAGMA page_size"_qs).value(0, 0).toLongLong()
               < (qint64(32) << 20)) // two readers' worth
            db.connection().exec(doubling);
        // The number of readers depends on the machine as well as on the file, so it is asked for
        // and not assumed.
        if (stats::Readers::countFor(db.connection()) < 2)
            QSKIP("one core: a single reader");
        const stats::Source direct(db.connection());
        // The direct count of one question with an empty filter, taken afresh at each call.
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
        // No waiting before this click: the question has to be answered while the background count
        // has yet to report. The result is compared straight after it.
        clickQuestion(list, u"性别"_qs);
        QCOMPARE(window->result().tables.at(0).rows, alone(u"性别"));
        // The big table needs more than the usual five seconds of patience.
        QTRY_COMPARE_WITH_TIMEOUT(counted.count(), 1, 20000);
        for (const char16_t *column : {u"q2a", u"qq9"}) {
            clickQuestion(list, QString::fromUtf16(column));
            QCOMPARE(window->result().tables.at(0).rows, alone(column));
        }
        // Kept for the next window, then dropped with the connection, whatever they were doing.
        window.reset();
        window = std::make_unique<StatisticsWindow>(db.connection());
        // The connection is closed under a window that has only just been made. Nothing is
        // compared afterwards; the step passes by coming back without a crash or a hang.
        db.connection().close();
    }

    void tablesCopyAndSave()
    {
        Window w;
        w.kind(u"认知信息调查表-科研管理者"_qs);
        clickQuestion(w.list, u"Q2"_qs);
        // The question is not changed again in this test, so the clipboard and the files are all
        // measured against this one table.
        const stats::Table &shown = w.window->result().tables.at(0);
        QTest::mouseClick(child<QPushButton>(w.window.get(), "copyButton"), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), shown.toTabText());
        // One line is written out by hand as well, since a fault in toTabText() itself would
        // otherwise go unnoticed.
        QVERIFY(QApplication::clipboard()->text().contains(u"满意\t3\t37.5\t50.0\t18.8\t81.2\n"));

        const QString csv = w.db.directory() + u"/Q2"_qs; // no suffix: CSV
        w.script.expectFile(csv);
        QTest::mouseClick(child<QPushButton>(w.window.get(), "saveTableButton"), Qt::LeftButton);
        QCOMPARE(w.script.fileRequests().last().directory, u"统计表-Q2-"_qs + today() + u".csv"_qs);
        // The window added the suffix to the path it was given.
        QFile file(csv + u".csv"_qs);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The UTF-8 byte order mark. The three bytes are cut off below before the text is
        // compared.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(QString::fromUtf8(bytes.mid(3)), shown.toCsv());

        const QString xlsFile = w.db.directory() + u"/Q2.xls"_qs;
        w.script.expectFile(xlsFile);
        QTest::mouseClick(child<QPushButton>(w.window.get(), "saveTableButton"), Qt::LeftButton);
        // The workbook is read back with the program's own reader, so header and cells are checked
        // as texts and not as bytes.
        const xls::ReadResult read = xls::readWorkbook(xlsFile);
        QVERIFY2(read.ok, qPrintable(read.error));
        const xls::Sheet &sheet = read.sheets.at(0);
        QCOMPARE(sheet.header, shown.header);
        // The header is kept apart from the rows, so row 1 is the same 满意 as in the table on the
        // screen.
        QCOMPARE(sheet.rows.at(1), (QStringList{u"满意"_qs, u"3"_qs, u"37.5"_qs, u"50.0"_qs, u"18.8"_qs, u"81.2"_qs}));

        // A file that cannot be written says so.
        w.script.expectFile(w.db.directory() + u"/no/such/folder/Q2.csv"_qs);
        // Answers the message box that reports the failure; the script holds the answers in the
        // order the dialogs come up.
        w.script.expectOk();
        QTest::mouseClick(child<QPushButton>(w.window.get(), "saveTableButton"), Qt::LeftButton);
        QVERIFY(w.script.last().text.startsWith(u"保存表格失败："));

        // Nor through a planted link: the file it points to stays as it was.
        const QString victim = w.db.directory() + u"/victim.txt"_qs, link = w.db.directory() + u"/link.csv"_qs;
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly) && v.write("keep") == 4);
        // Closing writes the four bytes out before the save is tried, and lets the file be opened
        // again for reading below.
        v.close();
        QVERIFY(QFile::link(victim, link));
        w.script.expectFile(link);
        w.script.expectOk();
        QTest::mouseClick(child<QPushButton>(w.window.get(), "saveTableButton"), Qt::LeftButton);
        // The message must name the link and give the reason, not merely say that saving failed.
        QVERIFY2(w.script.last().text.startsWith(u"保存表格失败：“%1”是符号链接"_qs.arg(link)),
                 qPrintable(w.script.last().text));
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), QByteArray("keep"));
    }

    void reportFromTheWindow()
    {
        Window w;
        const QString pdf = w.db.directory() + u"/报告.pdf"_qs;
        // Two answers are laid ready: the path for the file dialog, and OK for the message that
        // comes when the report is finished.
        w.script.expectFile(pdf);
        w.script.expectOk();
        QTest::mouseClick(child<QPushButton>(w.window.get(), "reportButton"), Qt::LeftButton);
        QCOMPARE(w.script.fileRequests().last().directory, u"统计报告-"_qs + today() + u".pdf"_qs);
        // The click has returned while the report is still being written, and until it is done a
        // second one cannot be started.
        QVERIFY(!child<QPushButton>(w.window.get(), "reportButton")->isEnabled());
        // The script is done once the closing message has been answered, so this waits for the end
        // of the report, up to a minute.
        QTRY_VERIFY_WITH_TIMEOUT(w.script.done(), 60000);
        QVERIFY(w.script.last().text.startsWith(u"统计报告已生成：报告.pdf（共 "));
        QVERIFY(QFile::exists(pdf));
        QVERIFY(child<QPushButton>(w.window.get(), "reportButton")->isEnabled());
        // The report is in the trail.
        const QList<QStringList> trail = w.db.rows(u"tdc_log"_qs, {u"action"_qs, u"detail"_qs});
        // Exactly one entry: opening the window and looking at it leave none.
        QCOMPARE(trail.size(), 1);
        QCOMPARE(trail[0][0], u"导出"_qs);
        QVERIFY2(trail[0][1].startsWith(u"统计报告 "_qs + pdf + u"："_qs), qPrintable(trail[0][1]));
    }

    // The report is done while the clerk reads "stop?": the question is taken back, the outcome shows
    // and the window stays open.
    // In the statistics window and in the report dialog alike.
    void reportDoneWhileAskedTakesTheQuestionBack_data()
    {
        // The same steps run twice, once for each window that can write a report.
        QTest::addColumn<bool>("dialog");
        QTest::newRow("StatisticsWindow") << false;
        QTest::newRow("ReportDialog") << true;
    }
    void reportDoneWhileAskedTakesTheQuestionBack()
    {
        QFETCH(bool, dialog);
        Window w;
        // Declared after `w`, so the dialog is destroyed before the database it uses.
        std::unique_ptr<ReportDialog> report;
        // Both windows are dialogs, so from here on one pointer and one button name serve for
        // either.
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
        // Queued once the report is under way: first the question, which is to vanish unanswered
        // within the minute, then the message with the outcome.
        w.script.expectWithdrawn(u"统计报告正在生成，是否停止生成并关闭窗口？"_qs, 60000).expectOk();
        // Closing asks its question inside this call, which comes back when both boxes are gone;
        // the next line therefore checks without waiting.
        window->reject();
        QVERIFY(w.script.done());
        QVERIFY(window->isVisible());
        const QList<testsupport::ShownBox> shown = w.script.shown();
        QCOMPARE(shown.size(), 2);
        // The order matters: the question was taken back first, and the outcome shown after it.
        QVERIFY(shown[0].withdrawn);
        QVERIFY2(shown[1].text.startsWith(u"统计报告已生成：报告.pdf（共 "), qPrintable(shown[1].text));
        QVERIFY(QFile::exists(pdf));
    }

    // A filter that nothing passes: asked first; 否 writes nothing, 是 writes the report all the same.
    void reportOfNothingAsks()
    {
        Window w;
        auto *unit = child<QComboBox>(w.window.get(), "unitFilter");
        unit->lineEdit()->clear();
        testsupport::typeText(unit->lineEdit(), u"不存在的医院"_qs);
        testsupport::pressEnter(unit->lineEdit());
        auto *report = child<QPushButton>(w.window.get(), "reportButton");
        // The question comes before the file dialog, so after 否 no path is asked for, as the empty
        // list of requests shows.
        w.script.expectNo(u"没有符合条件的调查表，仍要生成报告吗？"_qs);
        QTest::mouseClick(report, Qt::LeftButton);
        QVERIFY(w.script.done());
        QVERIFY(w.script.fileRequests().isEmpty());
        // Declining must leave the button usable, as it is pressed again below.
        QVERIFY(report->isEnabled());

        const QString pdf = w.db.directory() + u"/空.pdf"_qs;
        // The whole way through in order: 是 to the question, the path, and OK to the closing
        // message.
        w.script.expectYes(u"没有符合条件的调查表，仍要生成报告吗？"_qs);
        w.script.expectFile(pdf);
        w.script.expectOk();
        QTest::mouseClick(report, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.script.done(), 60000);
        QVERIFY(w.script.last().text.startsWith(u"统计报告已生成：空.pdf"));
        QVERIFY(QFile::exists(pdf));

        // With questionnaires to show nothing is asked.
        unit->lineEdit()->clear();
        testsupport::typeText(unit->lineEdit(), u"甲医院"_qs);
        testsupport::pressEnter(unit->lineEdit());
        // An empty path stands for a cancelled dialog. It is the only answer laid ready, as the
        // question about an empty report is not expected here.
        w.script.expectFile(QString()); // cancelled at the file dialog
        QTest::mouseClick(report, Qt::LeftButton);
        QVERIFY(w.script.done());
    }

    // The menu's own report dialog asks the same.
    void reportDialogOfNothingAsks()
    {
        TempDatabase db;
        DialogScript script;
        fixture::addResearchManagers(db);
        ReportDialog dialog(db.connection());
        testsupport::showActive(&dialog);
        // The year and the unit each have questionnaires of their own; it is the two together that
        // leave nothing, so the question appears only if both filters are applied.
        choose(child<QComboBox>(&dialog, "yearFilter"), u"2010"_qs);
        auto *unit = child<QComboBox>(&dialog, "unitFilter");
        unit->lineEdit()->clear();
        testsupport::typeText(unit->lineEdit(), u"丙医院"_qs); // filled in 2011 only
        script.expectNo(u"没有符合条件的调查表，仍要生成报告吗？"_qs);
        // The answer is queued before the key, since Enter in the unit field sets the report going
        // at once.
        testsupport::pressEnter(unit->lineEdit()); // Enter: the dialog's 生成报告
        QVERIFY(script.done());
        script.expectNo(u"没有符合条件的调查表，仍要生成报告吗？"_qs);
        QTest::mouseClick(child<QPushButton>(&dialog, "writeButton"), Qt::LeftButton);
        QVERIFY(script.done());
        // Neither way of starting got as far as asking for a file.
        QVERIFY(script.fileRequests().isEmpty());
    }
};

// Supplies main() with the application object that the widgets need. The class is declared in a
// source file, so the moc output has to be included below it.
QTEST_MAIN(TestStatisticsWindow)
#include "tst_window.moc"
