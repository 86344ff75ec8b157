// The window 数据核查 on its widgets: the planted findings listed and exported, the kind and the filters
// narrowing them, and a double-click opening the questionnaire in its form, checked again after it.
#include "DialogScript.h"
#include "Fixture.h"
#include "Gui.h"
#include "TempDatabase.h"

#include "checks/window/DataCheckWindow.h"
#include "db/Connection.h"
#include "db/RowSet.h"
#include "questionnaires/CognitionForm.h"
#include "questionnaires/PerformanceForm.h"
#include "statistics/window/FilterPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

using namespace testsupport;

namespace {

// The grid's rows as the fixture lists them (table|subject|column|value|rule).
QStringList gridLines(QTableView *grid)
{
    QStringList lines;
    const QAbstractItemModel *m = grid->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList fields;
        // Column 1 (the GUID or output) and column 4 (the question number) are left out, because
        // the fixture cannot know the one and does not list the other.
        for (int c : {0, 2, 3, 5, 6})
            fields << m->index(r, c).data().toString();
        lines << fields.join(u'|');
    }
    return lines;
}

// Types a unit's name over the "全部" the box shows, as a clerk selects it and types.
void typeUnit(DataCheckWindow &w, const QString &unit)
{
    QLineEdit *edit = child<QComboBox>(&w, "unitFilter")->lineEdit();
    // Without the selection the unit would be typed onto the text already there. The comparison
    // below makes sure the filter took the name; when it fails it leaves only this helper, and the
    // calling test goes on to its next check.
    edit->selectAll();
    typeText(edit, unit);
    QCOMPARE(w.filters->filter().unit, unit);
}

// Starts a check and keeps events running until it has ended, so the grid and the count are ready
// to read on return. This relies on isChecking() being true as soon as the click is handled;
// otherwise the wait would be over before the check began.
void runCheck(DataCheckWindow &w)
{
    QTest::mouseClick(w.checkButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.isChecking(), 60000);
}

// The grid's row whose line starts with `prefix`; -1 when none does.
int rowOf(QTableView *grid, const QString &prefix)
{
    // The first match counts, so a prefix should end with a bar: "tdc_xmfzr|课题乙|q2a|" cannot hit a
    // longer column name.
    const QStringList lines = gridLines(grid);
    for (int r = 0; r < lines.size(); ++r)
        if (lines[r].startsWith(prefix))
            return r;
    return -1;
}

void doubleClick(QTableView *grid, int row)
{
    // The rectangle is in viewport coordinates, so the events go to the viewport and not to the
    // grid. The plain click comes first because an item view takes a double-click only on the cell
    // last pressed. The row must exist: an index of -1 has no cell to aim at.
    const QPoint at = grid->visualRect(grid->model()->index(row, 3)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
}

QString guidOf(db::Connection &c, const QString &table, const QString &column, const QString &value)
{
    // The column name is set into the statement as a quoted identifier, while the value is bound
    // as a parameter. arg() applies to the last literal only, so the table name is never searched
    // for place markers.
    return c.query(uR"(select "GUID" from )"_qs + table + uR"( where "%1" = $1)"_qs.arg(column), {value}).value(0, 0);
}

// The window asks this function, with a table's name, whether the user may enter such
// questionnaires.
const auto everyRight = [](const QString &) { return true; };

} // namespace

// Each test plants a database of its own and opens its own window, so no test depends on another's
// changes. The window is created after the database and the dialog script and goes before them, as
// it uses the connection until its end. A slot ending in _data supplies the rows for the test of
// the same name.
class TestCheckWindow : public QObject {
    Q_OBJECT
private slots:
    void listsThePlantedFindingsAndExportsThem();
    void kindAndFiltersNarrowTheList_data();
    void kindAndFiltersNarrowTheList();
    void nothingFoundSaysSo();
    void doubleClickOpensTheQuestionnaireInItsForm_data();
    void doubleClickOpensTheQuestionnaireInItsForm();
    void aCorrectionLeavesTheListWhenTheFormCloses();
    void withoutTheEntryRightTheFormStaysClosed();
    void stoppingAndClosingWhileChecking();
};

// Follows the unfiltered list from the grid into the exported file, then tries a target that
// cannot be written.
void TestCheckWindow::listsThePlantedFindingsAndExportsThem()
{
    TempDatabase d;
    const QStringList expected = checksfixture::plant(d);
    DialogScript script;
    DataCheckWindow w(d.connection(), everyRight);
    w.show();
    QCOMPARE(w.objectName(), u"Frm_sjhc"_qs);
    QCOMPARE(w.windowTitle(), u"数据核查"_qs);
    // There is nothing to export before the first check.
    QVERIFY(!w.exportButton->isEnabled());
    runCheck(w);
    QCOMPARE(gridLines(w.grid), expected);
    QCOMPARE(w.countLabel->text(), u"共 17 处"_qs);
    QStringList titles;
    for (int c = 0; c < w.grid->model()->columnCount(); ++c)
        titles << w.grid->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles, (QStringList{u"表"_qs, u"GUID或产出"_qs, u"单位或项目名称"_qs, u"列"_qs, u"题号"_qs, u"值"_qs,
                                  u"规则"_qs}));
    // gridLines() leaves the key column out, so it is compared here on its own. The first finding
    // belongs to 第二医院.
    const QString second = guidOf(d.connection(), u"tdc_kyglz"_qs, u"单位名称"_qs, u"第二医院"_qs);
    QCOMPARE(w.grid->model()->index(0, 1).data().toString(), second);

    // The whole list as a CSV, under the name proposed with today's date, a .csv added to a bare name.
    const QString file = d.directory() + u"/核查结果"_qs;
    // The answers are queued before the click, because the file dialog and the message both come
    // up while the click is being handled. That is also why done() can be asked straight after it.
    script.expectFile(file).expectOk(u"已导出 17 处到 %1.csv"_qs.arg(file));
    QTest::mouseClick(w.exportButton, Qt::LeftButton);
    QVERIFY(script.done());
    QCOMPARE(script.fileRequests().last().directory,
             u"数据核查-"_qs + QDate::currentDate().toString(u"yyyyMMdd"_qs) + u".csv"_qs);
    QVERIFY(script.fileRequests().last().save);
    QFile csv(file + u".csv"_qs);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    // Splitting at line ends is enough here because no planted value contains one. The header and
    // 17 findings make 18 rows, the last at index 17.
    const QStringList rows = QString::fromUtf8(bytes.mid(3)).split(u"\r\n"_qs, Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 18);
    QCOMPARE(rows[0], u"表,GUID或产出,单位或项目名称,列,题号,值,规则"_qs);
    QCOMPARE(rows[1], u"tdc_kyglz,%1,第二医院,技术职称,,教授,“教授”不是本题的选项"_qs.arg(second));
    QCOMPARE(rows[17], u"tdc_ktcc,类别 14 第 2 项,课题乙,dm,,14,“14”不是本题的选项"_qs);

    // A folder is no file to write: refused before anything is written.
    script.expectFile(d.directory() + u"/folder.csv"_qs).expect(ui::Answer::Ok);
    // The folder has to be there before the click for the chosen name to be a folder.
    QVERIFY(QDir(d.directory()).mkdir(u"folder.csv"_qs));
    QTest::mouseClick(w.exportButton, Qt::LeftButton);
    QVERIFY(script.done());
    QCOMPARE(script.last().caption, ui::applicationTitle());
    // The failed export must not have replaced or removed it.
    QVERIFY(QFileInfo(d.directory() + u"/folder.csv"_qs).isDir());
}

void TestCheckWindow::kindAndFiltersNarrowTheList_data()
{
    // The number is the index in the kind box, 0 being all kinds. Without a unit the four kinds
    // give 3, 1, 9 and 4 findings, together the 17 of the whole list, so a value added to plant()
    // changes a count here too.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("count");
    QTest::newRow("research managers") << 1 << QString() << u"tdc_kyglz"_qs << 3;
    QTest::newRow("non-stakeholders") << 2 << QString() << u"tdc_flyxgz"_qs << 1;
    QTest::newRow("performance") << 3 << QString() << u"tdc_xmfzr"_qs << 9;
    QTest::newRow("outputs") << 4 << QString() << u"tdc_ktcc"_qs << 4;
    // 甲: the unit of every performance questionnaire, 课题乙's outputs with them.
    QTest::newRow("outputs of a unit") << 4 << u"甲"_qs << u"tdc_ktcc"_qs << 2;
    // With all kinds chosen the unit alone narrows the list, here from 17 to the 3 findings of one
    // questionnaire.
    QTest::newRow("all of a unit") << 0 << u"第二医院"_qs << u"tdc_kyglz"_qs << 3;
}

void TestCheckWindow::kindAndFiltersNarrowTheList()
{
    QFETCH(int, kind);
    QFETCH(QString, unit);
    QFETCH(QString, table);
    QFETCH(int, count);
    TempDatabase d;
    checksfixture::plant(d);
    DialogScript script;
    DataCheckWindow w(d.connection(), everyRight);
    w.show();
    // Makes sure the index still means the kind the data row was written for before it is chosen.
    QCOMPARE(w.kindBox->itemText(kind),
             (QStringList{u"全部"_qs, u"认知信息调查表-科研管理者"_qs, u"认知信息调查表-非利益相关者"_qs,
                          u"项目绩效调查表-项目承担人"_qs, u"课题产出"_qs})[kind]);
    w.kindBox->setCurrentIndex(kind);
    // An empty unit leaves the box on 全部, that is, no filter.
    if (!unit.isEmpty())
        typeUnit(w, unit);
    runCheck(w);
    QCOMPARE(w.grid->model()->rowCount(), count);
    QCOMPARE(w.countLabel->text(), u"共 %1 处"_qs.arg(count));
    // This loop would also pass on an empty list; the count compared above rules that out.
    for (const QString &line : gridLines(w.grid))
        QVERIFY2(line.startsWith(table + u'|'), qPrintable(line));
}

void TestCheckWindow::nothingFoundSaysSo()
{
    TempDatabase d;
    checksfixture::plant(d);
    DialogScript script;
    DataCheckWindow w(d.connection(), everyRight);
    w.show();
    // A check with findings goes first, so that the second one has to clear a filled grid and
    // disable a button that was enabled.
    runCheck(w);
    QVERIFY(w.exportButton->isEnabled());
    // No unit of that name: nothing to list, nothing to export.
    typeUnit(w, u"第九医院"_qs);
    runCheck(w);
    QCOMPARE(w.grid->model()->rowCount(), 0);
    QCOMPARE(w.countLabel->text(), u"没有发现不符合规则的答案"_qs);
    QVERIFY(!w.exportButton->isEnabled());
    // The empty result is told in the label only, without a message.
    QVERIFY(script.shown().isEmpty());
}

void TestCheckWindow::doubleClickOpensTheQuestionnaireInItsForm_data()
{
    QTest::addColumn<QString>("finding"); // the start of its line
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("focus"); // the control with the focus; empty: none asked for
    QTest::addColumn<int>("page");      // the performance questionnaire's page
    // A page of -1 means the form has no pages to compare; 0 and 1 are the first and second tab of
    // the performance questionnaire.
    QTest::newRow("research manager") << u"tdc_kyglz|第二医院|技术职称|"_qs << u"ResearchManagerForm"_qs
                                      << u"tdc_kyglz"_qs << u"第二医院"_qs << u"jszc"_qs << -1;
    QTest::newRow("multi-choice") << u"tdc_flyxgz|第三医院|Q22|"_qs << u"NonStakeholderForm"_qs << u"tdc_flyxgz"_qs
                                  << u"第三医院"_qs << u"CheckBox1"_qs << -1;
    QTest::newRow("performance, first page") << u"tdc_xmfzr|课题乙|工作年限|"_qs << u"PerformanceForm"_qs
                                             << u"tdc_xmfzr"_qs << u"课题乙"_qs << u"Edit5"_qs << 0;
    QTest::newRow("performance, second page")
        << u"tdc_xmfzr|课题乙|q2a|"_qs << u"PerformanceForm"_qs << u"tdc_xmfzr"_qs << u"课题乙"_qs << u"q2a"_qs << 1;
    // An output has no form of its own: the finding is in tdc_ktcc, but the questionnaire opened
    // and its key come from tdc_xmfzr.
    QTest::newRow("an output: its project")
        << u"tdc_ktcc|课题乙|l_date|"_qs << u"PerformanceForm"_qs << u"tdc_xmfzr"_qs << u"课题乙"_qs << QString() << 0;
}

void TestCheckWindow::doubleClickOpensTheQuestionnaireInItsForm()
{
    QFETCH(QString, finding);
    QFETCH(QString, form);
    QFETCH(QString, table);
    QFETCH(QString, subject);
    QFETCH(QString, focus);
    QFETCH(int, page);
    TempDatabase d;
    checksfixture::plant(d);
    DialogScript script;
    DataCheckWindow w(d.connection(), everyRight);
    QVERIFY(showActive(&w));
    runCheck(w);
    const int row = rowOf(w.grid, finding);
    QVERIFY(row >= 0);
    // A performance questionnaire is found by its project, the other two kinds by their unit.
    const QString key = guidOf(d.connection(), table, table == u"tdc_xmfzr" ? u"项目名称"_qs : u"单位名称"_qs, subject);
    QVERIFY(!key.isEmpty());

    QString seen, guid, shows, focused, tree;
    int onPage = -1;
    // The form is modal, so doubleClick() does not return until it closes. This function is set up
    // beforehand, runs while the form is open and only notes what it sees. A failing comparison in
    // here would return before close() and leave the test waiting, so the comparisons follow after
    // the double-click.
    whenModal([&](QWidget *f) {
        seen = QString::fromLatin1(f->metaObject()->className());
        // Both cognition questionnaires share this base class, so one branch reads either of them;
        // the class name noted above tells them apart.
        if (auto *c = qobject_cast<cognition::CognitionForm *>(f)) {
            guid = c->cur_guid;
            shows = child<QLineEdit>(f, "dwmc")->text();
        } else if (auto *p = qobject_cast<PerformanceForm *>(f)) {
            guid = p->cur_guid;
            shows = qobject_cast<QLineEdit *>(p->control(u"Edit1"_qs))->text();
            onPage = child<QTabWidget>(f, "TabControl1")->currentIndex();
        }
        // The form's own focus widget is asked for, not the application's, so the answer does not
        // depend on the form being the active window.
        if (QWidget *x = f->focusWidget())
            focused = x->objectName();
        if (auto *t = f->findChild<QTreeWidget *>(u"TreeView1"_qs); t && t->currentItem())
            tree = t->currentItem()->text(0);
        // Ends the modal loop and lets doubleClick() return.
        f->close();
    });
    doubleClick(w.grid, row);
    // If no form came up, this text is still empty and the comparison fails.
    QCOMPARE(seen, form);
    QCOMPARE(guid, key);
    QCOMPARE(shows, subject);
    if (!focus.isEmpty())
        QCOMPARE(focused, focus);
    if (page >= 0)
        QCOMPARE(onPage, page);
    QVERIFY2(!tree.isEmpty(), "its node in the record tree is chosen");
    // Checked again when the form has closed, the same row chosen.
    QTRY_VERIFY_WITH_TIMEOUT(!w.isChecking(), 60000);
    // Nothing was saved in the form, so the new check finds the same 17 and the row number noted
    // before still fits.
    QCOMPARE(w.grid->model()->rowCount(), 17);
    QCOMPARE(w.grid->currentIndex().row(), row);
    // The closed form must not stay behind as a child of the window.
    QVERIFY(w.findChildren<QDialog *>().isEmpty());
}

// Corrects one planted answer through the form and expects the check that follows its closing to
// drop exactly that finding.
void TestCheckWindow::aCorrectionLeavesTheListWhenTheFormCloses()
{
    TempDatabase d;
    checksfixture::plant(d);
    DialogScript script;
    DataCheckWindow w(d.connection(), everyRight);
    QVERIFY(showActive(&w));
    runCheck(w);
    const int row = rowOf(w.grid, u"tdc_flyxgz|第三医院|Q22|"_qs);
    QVERIFY(row >= 0);
    // The form reports the save in a message that would block the function below, so its answer is
    // queued first.
    script.expectOk(u"保存成功"_qs);
    whenModal([&](QWidget *f) {
        // Question 22 answered with its first item, and saved in place of the stored one.
        child<QCheckBox>(f, "CheckBox1")->setChecked(true);
        QTest::mouseClick(child<QPushButton>(f, "Button1"), Qt::LeftButton);
        f->close();
    });
    // Enter opens the chosen finding as a double-click does.
    w.grid->setFocus();
    w.grid->selectRow(row);
    QTest::keyClick(w.grid, Qt::Key_Return);
    // Waits for both the answered message and the end of the new check; the count is compared only
    // once the two are over.
    QTRY_VERIFY_WITH_TIMEOUT(!w.isChecking() && script.done(), 60000);
    QCOMPARE(w.countLabel->text(), u"共 16 处"_qs);
    QCOMPARE(rowOf(w.grid, u"tdc_flyxgz|"_qs), -1);
    // Still one record: saving replaced the questionnaire and did not add a second.
    QCOMPARE(d.count(u"tdc_flyxgz"_qs), 1);
}

void TestCheckWindow::withoutTheEntryRightTheFormStaysClosed()
{
    TempDatabase d;
    checksfixture::plant(d);
    DialogScript script;
    // The research-manager entry right only.
    DataCheckWindow w(d.connection(), [](const QString &table) { return table == u"tdc_kyglz"; });
    QVERIFY(showActive(&w));
    runCheck(w);
    // The second finding is an output. It leads to a performance questionnaire as well, so it is
    // refused in the same words.
    for (const QString &finding : {u"tdc_xmfzr|课题乙|工作年限|"_qs, u"tdc_ktcc|课题乙|l_date|"_qs}) {
        script.expectOk(u"您没有录入这类调查表的权限，不能打开它"_qs);
        doubleClick(w.grid, rowOf(w.grid, finding));
        // Asked within the loop, so that each double-click has to bring its own message.
        QVERIFY(script.done());
    }
    // An output whose project has no questionnaire has nothing to open.
    script.expectOk(u"库中没有项目名称为“没有的课题”的项目绩效调查表"_qs);
    // The user lacks the right here too, yet the message is about the missing questionnaire: the
    // project is looked up before the right is considered.
    doubleClick(w.grid, rowOf(w.grid, u"tdc_ktcc|没有的课题|"_qs));
    QVERIFY(script.done());
    // No form was opened, so there is no reason to check again.
    QVERIFY(!w.isChecking());
    QVERIFY(w.findChildren<QDialog *>().isEmpty());
}

void TestCheckWindow::stoppingAndClosingWhileChecking()
{
    TempDatabase d;
    checksfixture::plant(d);
    DialogScript script;
    // Created with new so that the test can delete it itself and include the destruction of a
    // window whose check was cut short.
    auto *w = new DataCheckWindow(d.connection(), everyRight);
    QVERIFY(showActive(w));
    // Stopped at once: nothing listed, and the next check runs on the same worker.
    QTest::mouseClick(w->checkButton, Qt::LeftButton);
    QVERIFY(w->isChecking());
    QVERIFY(w->cancelButton->isVisible());
    QVERIFY(!w->checkButton->isEnabled());
    QTest::mouseClick(w->cancelButton, Qt::LeftButton);
    // Stopping takes effect within the click, with no waiting for the worker.
    QVERIFY(!w->isChecking());
    QCOMPARE(w->countLabel->text(), u"已停止核查"_qs);
    QCOMPARE(w->grid->model()->rowCount(), 0);
    QVERIFY(w->checkButton->isEnabled());
    runCheck(*w);
    // Exactly 17 also shows that nothing of the stopped check was added to this list.
    QCOMPARE(w->countLabel->text(), u"共 17 处"_qs);
    // Closing while it checks stops it, without a question: checking changes nothing.
    QTest::mouseClick(w->checkButton, Qt::LeftButton);
    QTest::mouseClick(w->closeButton, Qt::LeftButton);
    QVERIFY(!w->isVisible());
    QVERIFY(!w->isChecking());
    // Deleted before the last line, so a dialog raised by the destruction would be noticed, and
    // while the database is still open.
    delete w;
    QVERIFY(script.shown().isEmpty());
}

// The widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestCheckWindow)
#include "tst_window.moc"
