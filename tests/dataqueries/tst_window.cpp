// The queries on their widgets: raised from a finding of 数据核查, answered with a correction in
// 质疑管理 (a value the form refuses is refused with its rule), closed, reopened, exported; raised by a
// right-click on a form's field, whose marker and tooltip then show it.
#include "DialogScript.h"
#include "Fixture.h"
#include "Gui.h"
#include "TempDatabase.h"

#include "Fixtures.h"
#include "catalogue/Catalogue.h"
#include "checks/window/DataCheckWindow.h"
#include "dataqueries/DataQueries.h"
#include "dataqueries/FieldMarks.h"
#include "dataqueries/window/QueryManagerWindow.h"
#include "db/Connection.h"
#include "db/RowSet.h"
#include "db/Schema.h"
#include "doubleentry/gui/CompareWindow.h"
#include "questionnaires/PerformanceForm.h"
#include "questionnaires/ResearchManagerForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace testsupport;
namespace dq = dataqueries;

namespace {

// Reads the first row alone, so the planted data must hold one questionnaire per unit; the name is
// compared exactly, blanks included.
QString storedTitle(db::Connection &c, const QString &unit)
{
    return c.query(uR"(select "技术职称" from tdc_kyglz where "单位名称" = $1)"_qs, {unit}).value(0, 0);
}

// Asked again after a save and not kept, because saving a correction gives the questionnaire a new
// GUID; a key held from before would then find no query.
QString keyOf(db::Connection &c, const QString &unit)
{
    return c.query(uR"(select "GUID" from tdc_kyglz where "单位名称" = $1)"_qs, {unit}).value(0, 0);
}

void chooseStatus(QueryManagerWindow &w, const QString &status)
{
    w.statusFilter->setCurrentIndex(w.statusFilter->findText(status));
    QTest::mouseClick(w.searchButton, Qt::LeftButton);
}

// Right-clicks `control` and chooses 提出质疑 from its menu, answering the text box with `text`.
void raiseByRightClick(QWidget *control, const QString &text)
{
    // The answer to the text box is prepared before the menu exists: the box opens from
    // raise->trigger() further down, and by then something must be ready to fill it in and accept
    // it.
    whenModal([text](QWidget *w) {
        auto *input = qobject_cast<QInputDialog *>(w);
        QVERIFY(input);
        input->setTextValue(text);
        input->accept();
    });
    bool chosen = false;
    // The menu is handled from a timer so that it works whether the menu holds sendEvent below in
    // an event loop of its own or sendEvent returns at once: in both cases a running event loop
    // fires the timer, here after 50 ms.
    QTimer::singleShot(50, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QAction *raise = menu->findChild<QAction *>(u"raiseQuery"_qs);
        QVERIFY(raise);
        QCOMPARE(raise->text(), u"提出质疑"_qs);
        QVERIFY(raise->isEnabled());
        menu->close();
        raise->trigger();
        chosen = true;
    });
    const QPoint at = control->rect().center();
    // The event carries the local and the screen position. Qt offers a context menu event that a
    // widget does not accept to its parent.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, control->mapToGlobal(at));
    QApplication::sendEvent(control, &event);
    // A QVERIFY that fails inside the lambda leaves just the lambda, so the outcome is carried by
    // this flag, set on the last line there. If the menu or its action is missing, the flag stays
    // false and the test fails here.
    QTRY_VERIFY(chosen);
}

} // namespace

// Drives the query windows through clicks and typed text, with a database made anew in each test.
// What the tests share is the user rights, which init() puts back.
class TestQueryWindows : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // QTest runs init() before each test function. The first test ends with the rights 00100,
        // under which answering a research manager's query is not offered, and the tests after it
        // would otherwise start with those rights.
        dq::setUserRights([] { return u"11111"_qs; });
    }
    void wholeLifeThroughTheWindows();
    void rightClickRaisesAndTheFieldShowsIt();
    void aDoubleEntryDifferenceRaisesAQuery();
    void aDateOfThePerformanceFormTakesItsQuery();
};

// Follows one query on 第二医院's 技术职称 from the finding to the export. The order matters: the trail is
// counted after four accepted steps, the double-click needs the query open again to mark the
// field, and the rights are cut down last.
void TestQueryWindows::wholeLifeThroughTheWindows()
{
    TempDatabase d;
    checksfixture::plant(d);
    db::Connection &c = d.connection();
    DialogScript script;

    // 数据核查: a query on the chosen finding, its rule as the text.
    {
        DataCheckWindow check(c, [](const QString &) { return true; });
        check.show();
        QVERIFY(!check.raiseButton->isEnabled());
        QTest::mouseClick(check.checkButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!check.isChecking(), 60000);
        int row = -1;
        // The index in findings() is used as the row of the grid, so the two must keep the same
        // order. With several findings on the column the last one is taken.
        for (int r = 0; r < int(check.findings().size()); ++r)
            if (check.findings()[size_t(r)].column == u"技术职称")
                row = r;
        QVERIFY(row >= 0);
        check.grid->selectRow(row);
        script.expectOk(u"已对这个答案提出质疑：“教授”不是本题的选项"_qs);
        QTest::mouseClick(check.raiseButton, Qt::LeftButton);
        script.expectOk(u"这个答案已有未关闭的质疑，未再提出"_qs);
        QTest::mouseClick(check.raiseButton, Qt::LeftButton);
        QVERIFY(script.done());
    }

    QueryManagerWindow w(c);
    w.show();
    QCOMPARE(w.objectName(), u"Frm_zygl"_qs);
    QCOMPARE(w.windowTitle(), u"质疑管理"_qs);
    QCOMPARE(w.statusFilter->currentText(), u"待回复"_qs);
    QCOMPARE(w.queries().size(), size_t(1));
    QCOMPARE(w.grid->model()->index(0, 5).data().toString(), u"“教授”不是本题的选项"_qs);
    QCOMPARE(w.countLabel->text(), u"共 1 条"_qs);
    QVERIFY(w.answerButton->isEnabled());
    QVERIFY(!w.reopenButton->isEnabled());

    // The answer: a correction the form would refuse stays in the box with the rule; a good one is stored.
    const QString item = catalogue::find(catalogue::Kind::ResearchManager, u"技术职称"_qs)->options.value(0);
    script.expectOk(
        u"“讲师”不能作为%1的答案：“讲师”不是本题的选项"_qs.arg(dq::questionTitle(u"tdc_kyglz"_qs, u"技术职称"_qs)));
    bool answered = false;
    whenModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QueryAnswerDialog *>(modal);
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), u"Frm_zyhf"_qs);
        QCOMPARE(dialog->newValue->text(), u"教授"_qs);
        QVERIFY(!dialog->newValue->isEnabled());
        typeText(dialog->answerText, u"按原件改正"_qs);
        QTest::mouseClick(dialog->correctBox, Qt::LeftButton);
        QVERIFY(dialog->newValue->isEnabled());
        dialog->newValue->selectAll();
        typeText(dialog->newValue, u"讲师"_qs);
        QTest::mouseClick(dialog->okButton, Qt::LeftButton);
        QVERIFY(dialog->isVisible());
        // Read from the database, not the dialog: the refused value must not have been written
        // before the rule was applied.
        QCOMPARE(storedTitle(d.connection(), u"第二医院"_qs), u"教授"_qs);
        dialog->newValue->selectAll();
        typeText(dialog->newValue, item);
        QTest::mouseClick(dialog->okButton, Qt::LeftButton);
        answered = true;
    });
    QTest::mouseClick(w.answerButton, Qt::LeftButton);
    QTRY_VERIFY(answered);
    QVERIFY(script.done());
    QCOMPARE(storedTitle(c, u"第二医院"_qs), item);
    // Answered, it leaves the list of those waiting.
    QCOMPARE(w.queries().size(), size_t(0));
    QCOMPARE(w.countLabel->text(), u"没有符合条件的质疑"_qs);
    // With 全部 the query stays listed while its status changes, so queries()[0] below is the same
    // query after closing and after reopening. Under 待回复 it would be missing until reopened.
    chooseStatus(w, u"全部"_qs);
    QCOMPARE(w.queries().size(), size_t(1));
    QCOMPARE(w.queries()[0].status, dq::answered());
    QCOMPARE(w.grid->model()->index(0, 10).data().toString(), item);

    QTest::mouseClick(w.closeQueryButton, Qt::LeftButton);
    QCOMPARE(w.queries()[0].status, dq::closed());
    QVERIFY(w.reopenButton->isEnabled());
    QVERIFY(!w.answerButton->isEnabled());
    QTest::mouseClick(w.reopenButton, Qt::LeftButton);
    QCOMPARE(w.queries()[0].status, dq::pending());
    // Four entries in the order written: raised, answered, closed, reopened. The second raise and
    // the refused correction left none. Row 1 is therefore the answer, whose text ends with the
    // old and the new value.
    const db::RowSet trail = c.query(u"select detail from tdc_log where action = $1 order by log_id"_qs, {u"质疑"_qs});
    QCOMPARE(trail.rowCount(), 4);
    QVERIFY(trail.value(1, 0).startsWith(u"回复质疑 "_qs));
    QVERIFY(trail.value(1, 0).endsWith(u"由“教授”改为“%1”"_qs.arg(item)));

    // A double-click opens the questionnaire at the doubted answer, and the field shows the query.
    const QString control = catalogue::find(catalogue::Kind::ResearchManager, u"技术职称"_qs)->controlName();
    bool opened = false;
    whenModal([&](QWidget *modal) {
        auto *form = qobject_cast<ResearchManagerForm *>(modal);
        QVERIFY(form);
        // The key and the focus are waited for with QTRY_COMPARE, since the form may still be
        // loading when the handler first sees it.
        QTRY_COMPARE(form->cur_guid, keyOf(d.connection(), u"第二医院"_qs));
        QWidget *field = form->findChild<QWidget *>(control);
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QVERIFY(dq::FieldMarks::isMarked(field));
        form->close();
        opened = true;
    });
    const QPoint at = w.grid->visualRect(w.grid->model()->index(0, 3)).center();
    // A Qt item view reports a double-click just for the cell last pressed, hence the plain click
    // first. Both go to the viewport because visualRect gives positions in its coordinates.
    QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(w.grid->viewport(), Qt::LeftButton, {}, at);
    QTRY_VERIFY(opened);

    // The list as a workbook.
    QTemporaryDir dir;
    const QString xls = dir.filePath(u"质疑.xls"_qs);
    script.expectFile(xls).expectOk(u"已导出 1 条质疑到 %1"_qs.arg(xls));
    QTest::mouseClick(w.exportButton, Qt::LeftButton);
    QVERIFY(script.done());
    QFile file(xls);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(8), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));

    // Without every right, closing and reopening are not offered; answering only with the entry right of
    // the questionnaire's kind.
    dq::setUserRights([] { return u"10100"_qs; });
    // A new window is made for the reduced rights, w having been built under 11111. isHidden() is
    // asked instead of isVisible(), which is false for the buttons of a window that was not shown,
    // whatever the rights.
    QueryManagerWindow clerk(c);
    QVERIFY(clerk.closeQueryButton->isHidden());
    QVERIFY(clerk.reopenButton->isHidden());
    QCOMPARE(clerk.queries().size(), size_t(1));
    QVERIFY(clerk.answerButton->isEnabled());
    // Compared with 10100 only the first digit has gone, and with it the answer button: that digit
    // is the entry right of this kind of questionnaire. The query itself is still listed.
    dq::setUserRights([] { return u"00100"_qs; });
    QueryManagerWindow other(c);
    QCOMPARE(other.queries().size(), size_t(1));
    QVERIFY(!other.answerButton->isEnabled());
}

// Uses two forms in turn: the first raises the query, saves and starts anew; the second reads the
// query back from the database and follows its status.
void TestQueryWindows::rightClickRaisesAndTheFieldShowsIt()
{
    TempDatabase d;
    checksfixture::plant(d);
    db::Connection &c = d.connection();
    DialogScript script;
    const QString key = keyOf(c, u"第一医院"_qs);
    const QString control = catalogue::find(catalogue::Kind::ResearchManager, u"技术职称"_qs)->controlName();
    {
        ResearchManagerForm form(c);
        QVERIFY(showActive(&form));
        QWidget *field = form.findChild<QWidget *>(control);
        QVERIFY(field);
        const QString ownTip = field->toolTip();
        // A questionnaire being typed has no stored answer to doubt.
        QVERIFY(!dq::FieldMarks::isMarked(field));
        form.openStored(key, u"技术职称"_qs);
        QTRY_COMPARE(form.cur_guid, key);
        raiseByRightClick(field, u"原件写的是副高"_qs);
        QVERIFY(script.done());
        const std::vector<dq::Query> open = dq::openOn(c, u"tdc_kyglz"_qs, key);
        QCOMPARE(open.size(), size_t(1));
        QCOMPARE(open[0].column, u"技术职称"_qs);
        QCOMPARE(open[0].text, u"原件写的是副高"_qs);
        QCOMPARE(open[0].raisedValue, u"正高 "_qs);
        QVERIFY(dq::FieldMarks::isMarked(field));
        QCOMPARE(field->toolTip(), u"质疑（待回复）：原件写的是副高"_qs);
        // Only that field.
        QVERIFY(!dq::FieldMarks::isMarked(form.findChild<QWidget *>(u"dwmc"_qs)));
        // Saved again (the title chosen as the paper says), the questionnaire has a new key, and its query
        // goes with it.
        auto *title = qobject_cast<QComboBox *>(field);
        QVERIFY(title);
        title->setCurrentIndex(0);
        script.expectOk(u"保存成功"_qs);
        QTest::mouseClick(form.findChild<QPushButton *>(u"Button1"_qs), Qt::LeftButton);
        QVERIFY(script.done());
        // The old key has lost its query and the new key has exactly one, so the save moved it
        // instead of copying it.
        QVERIFY(dq::openOn(c, u"tdc_kyglz"_qs, key).empty());
        const QString saved = keyOf(c, u"第一医院"_qs);
        QVERIFY(saved != key);
        QCOMPARE(dq::openOn(c, u"tdc_kyglz"_qs, saved).size(), size_t(1));
        form.openStored(saved);
        QTRY_COMPARE(form.cur_guid, saved);
        QVERIFY(dq::FieldMarks::isMarked(field));
        // A new questionnaire shows no marker, and the field its own tooltip again.
        QTest::mouseClick(form.findChild<QPushButton *>(u"Button2"_qs), Qt::LeftButton);
        QVERIFY(!dq::FieldMarks::isMarked(field));
        QCOMPARE(field->toolTip(), ownTip);
    }
    // Another opening of it shows the query from the database, until it is closed.
    const QString key2 = keyOf(c, u"第一医院"_qs);
    // at() throws if the query was lost in the save, where operator[] on an empty vector would be
    // undefined.
    const qint64 id = dq::openOn(c, u"tdc_kyglz"_qs, key2).at(0).id;
    {
        ResearchManagerForm form(c);
        QVERIFY(showActive(&form));
        form.openStored(key2);
        QTRY_COMPARE(form.cur_guid, key2);
        QWidget *field = form.findChild<QWidget *>(control);
        QVERIFY(dq::FieldMarks::isMarked(field));
        // The status is changed through dq and not through the form, so the form is opened again
        // for the marker to catch up. An answered query still marks the field, with 已回复 in the
        // tooltip; closing it takes the marker away.
        dq::answer(c, id, u"原件即正高"_qs, std::nullopt, u"11111"_qs);
        form.openStored(key2);
        QCOMPARE(field->toolTip(), u"质疑（已回复）：原件写的是副高"_qs);
        dq::close(c, id, u"11111"_qs);
        form.openStored(key2);
        QVERIFY(!dq::FieldMarks::isMarked(field));
    }
}

// Two typings compared in 双录入比对: a difference of an answer raises a query on the questionnaire of
// that key in this database, with both values in its text; a row of an output's raises none.
void TestQueryWindows::aDoubleEntryDifferenceRaisesAQuery()
{
    TempDatabase d;
    fixtures::fillFirst(d.connection());
    QTemporaryDir dir;
    const QString a = dir.filePath(u"a.db"_qs), b = dir.filePath(u"b.db"_qs);
    // Each file is written in a scope of its own, so its connection is gone before the compare
    // window opens it. Both use the key the window is given below, and they get different typings
    // so that there is something to compare.
    for (const QString &file : {a, b}) {
        db::Connection c;
        c.create(file, u"k"_qs);
        db::schema::create(c);
        file == a ? fixtures::fillFirst(c) : fixtures::fillSecond(c);
    }
    DialogScript script;
    CompareWindow w(u"k"_qs, nullptr, &d.connection());
    w.show();
    QVERIFY(w.raiseButton->isVisible());
    w.sourceA->setText(a);
    w.sourceB->setText(b);
    QTest::mouseClick(w.compareButton, Qt::LeftButton);
    QTableWidget *grid = w.differences;
    int answerRow = -1, outputRow = -1;
    for (int r = 0; r < grid->rowCount(); ++r) {
        // Text in column 3 marks a row of an output; otherwise column 7 holds the question's
        // column and column 1 the unit. The first fitting row of each sort is kept.
        const bool output = !grid->item(r, 3)->text().isEmpty();
        if (!output && answerRow < 0 && !grid->item(r, 7)->text().isEmpty() && grid->item(r, 1)->text() == u"甲医院")
            answerRow = r;
        if (output && outputRow < 0)
            outputRow = r;
    }
    QVERIFY(answerRow >= 0 && outputRow >= 0);
    grid->setCurrentCell(outputRow, 0);
    QVERIFY(!w.raiseButton->isEnabled());
    grid->setCurrentCell(answerRow, 0);
    QVERIFY(w.raiseButton->isEnabled());
    const QString column = grid->item(answerRow, 7)->text();
    // arg() with two arguments fills %1 and %2 in one pass, so a value that itself contains %2 is
    // left as typed.
    const QString text =
        u"两次录入不一致：A“%1”，B“%2”"_qs.arg(grid->item(answerRow, 9)->text(), grid->item(answerRow, 10)->text());
    script.expectOk(u"已提出质疑：%1"_qs.arg(text));
    QTest::mouseClick(w.raiseButton, Qt::LeftButton);
    QVERIFY(script.done());
    const std::vector<dq::Query> all = dq::list(d.connection());
    QCOMPARE(all.size(), size_t(1));
    QCOMPARE(all[0].key, keyOf(d.connection(), u"甲医院"_qs));
    QCOMPARE(all[0].column, column);
    QCOMPARE(all[0].text, text);
}

// A date's right-click lands on its own line edit: the field's menu all the same, and the marker on the
// date box.
void TestQueryWindows::aDateOfThePerformanceFormTakesItsQuery()
{
    TempDatabase d;
    checksfixture::plant(d);
    db::Connection &c = d.connection();
    DialogScript script;
    const QString key =
        c.query(uR"(select "GUID" from tdc_xmfzr where "项目名称" = $1)"_qs, {u"课题甲 "_qs}).value(0, 0);
    const QString name = catalogue::find(catalogue::Kind::Performance, u"出生日期"_qs)->controlName();
    PerformanceForm form(c);
    QVERIFY(showActive(&form));
    form.openStored(key, u"出生日期"_qs);
    QTRY_COMPARE(form.cur_guid, key);
    QWidget *date = form.control(name);
    QVERIFY(date);
    QLineEdit *inner = date->findChild<QLineEdit *>();
    QVERIFY(inner);
    raiseByRightClick(inner, u"出生日期与身份证不符"_qs);
    QVERIFY(script.done());
    const std::vector<dq::Query> open = dq::openOn(c, u"tdc_xmfzr"_qs, key);
    QCOMPARE(open.size(), size_t(1));
    QCOMPARE(open[0].column, u"出生日期"_qs);
    QCOMPARE(open[0].raisedValue, u"1970-1-5"_qs);
    QVERIFY(dq::FieldMarks::isMarked(date));
    QCOMPARE(date->toolTip(), u"质疑（待回复）：出生日期与身份证不符"_qs);
    // Saved again (on a server by its own function), the query follows the questionnaire's new key.
    auto *plan = qobject_cast<QComboBox *>(form.control(u"q1"_qs));
    QVERIFY(plan);
    plan->setCurrentIndex(0);
    script.expectYes(u"您在原来数据基础上进行修改，是否覆盖"_qs).expectOk(u"项目及承担人信息保存成功"_qs);
    QTest::mouseClick(form.findChild<QPushButton *>(u"Button1"_qs), Qt::LeftButton);
    QVERIFY(script.done());
    const QString saved =
        c.query(uR"(select "GUID" from tdc_xmfzr where trim("项目名称") = $1)"_qs, {u"课题甲"_qs}).value(0, 0);
    // An empty key would also differ from the old one, so it is ruled out first.
    QVERIFY(!saved.isEmpty() && saved != key);
    QCOMPARE(dq::openOn(c, u"tdc_xmfzr"_qs, saved).size(), size_t(1));
}

// Widgets need the QApplication that QTEST_MAIN makes, and the moc file is included here because
// the Q_OBJECT class is declared in a .cpp.
QTEST_MAIN(TestQueryWindows)
#include "tst_window.moc"
