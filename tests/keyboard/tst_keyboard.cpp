// Keyboard-first entry (回车跳到下一项): whole questionnaires typed with keys alone, the setting off
// giving back what Enter always did, and the shortcuts of the commands.
#include "DialogScript.h"
#include "Gui.h"
#include "KeyScript.h"
#include "TempDatabase.h"
#include "Typing.h"

#include "MainWindow.h"
#include "db/Connection.h"
#include "db/RowSet.h"
#include "db/Settings.h"
#include "outputs/OutputListWindow.h"
#include "outputs/OutputLists.h"
#include "questionnaires/PerformanceForm.h"
#include "questionnaires/ResearchManagerForm.h"
#include "ui/KeyboardEntry.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

using namespace testsupport;

namespace {

// Gives an empty name when no widget holds the focus, as after the window has lost activation, so
// a comparison then fails with a readable message instead of reaching through a null pointer.
QString focusName()
{
    QWidget *f = QApplication::focusWidget();
    return f ? f->objectName() : QString();
}

// Queues the form's boxes before the keys run, since each box opens while a key is still being
// handled. A `yes` is Yes when the text holds 是否 and Ok otherwise: 保存成功 with `yes` set is expected
// as an Ok notice, a 是否 question as Yes, and either kind without it as No.
void expectBoxes(DialogScript &script, const typing::Form &form)
{
    for (const typing::Box &b : form.boxes)
        script.expect(b.yes ? (b.text.contains(u"是否") ? ui::Answer::Yes : ui::Answer::Ok) : ui::Answer::No, b.text);
}

// Looks only at the columns the form lists, so a column it leaves out goes unchecked. A failing
// check returns from this helper alone; the calling test runs on, though it is already marked as
// failed.
void compareRow(const db::RowSet &rows, const typing::Form &form)
{
    QCOMPARE(rows.rowCount(), 1);
    for (const auto &[column, value] : form.row)
        QVERIFY2(rows.value(0, column) == value,
                 qPrintable(column + u": "_qs + rows.value(0, column) + u" ≠ "_qs + value));
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and each data row. The setting belongs to the whole process
    // and fullFieldsMoveOn ends with it off, so without this the outcome would depend on the order
    // of the tests.
    void init() { ui::setEnterMovesOn(true); }

    void performanceTypedWithKeysAlone();
    void researchManagerTypedWithKeysAlone();
    void withoutTheSettingEnterDoesWhatItDid_data();
    void withoutTheSettingEnterDoesWhatItDid();
    void fullFieldsMoveOn();
    void treePagesAndCountsByKeys();
    void outputRowDeletedAfterAQuestion();
    void settingInTheMenuAndTheFile();
};

// From the first field to "保存成功", outputs included, with nothing but keys.
void TestKeyboard::performanceTypedWithKeysAlone()
{
    TempDatabase db;
    DialogScript script;
    typing::Form form;
    typing::performance(form, true);
    // Has to come before the keys run: the boxes answer from this queue, and done() below then
    // shows that none of the expected ones failed to appear.
    expectBoxes(script, form);
    PerformanceForm w(db.connection());
    QVERIFY(showActive(&w));
    QCOMPARE(focusName(), u"DateTimePicker1"_qs);
    QVERIFY2(form.keys.run(), qPrintable(form.keys.trail().mid(form.keys.trail().size() - 80).join(u' ')));
    QVERIFY2(script.done(), qPrintable(script.texts().join(u" / ")));
    QCOMPARE(script.texts(), QStringList{u"保存成功"_qs});
    compareRow(db.connection().query(u"select * from tdc_xmfzr"_qs), form);
    // The order is by text, so list 10 and list 13 come between 1 and 2. The row numbers used
    // below rest on it: row 4 is 13.1, row 6 is 2.2 and row 9 is 8.1. A list added to the form
    // shifts them.
    const db::RowSet outputs =
        db.connection().query(u"select dm, xh, name, name1, l_date, l_num, l_num1, l_num2, l_sfzr from tdc_ktcc "
                              "order by xmmc, dm, xh"_qs);
    QCOMPARE(outputs.rowCount(), form.outputs);
    QStringList seen;
    for (qsizetype r = 0; r < outputs.rowCount(); ++r)
        seen << outputs.value(r, 0) + u'.' + outputs.value(r, 1);
    QCOMPARE(seen.join(u' '), u"1.1 1.2 1.3 10.1 13.1 2.1 2.2 3.1 7.1 8.1"_qs);
    // The typed values, row by row, as the lists store them.
    QCOMPARE(outputs.value(1, 2), u"SCI论文2"_qs);
    QCOMPARE(outputs.value(1, 4), u"2009"_qs);
    QCOMPARE(outputs.value(1, 7), u"2"_qs);
    QCOMPARE(outputs.value(1, 8), u"0"_qs); // 是
    QCOMPARE(outputs.value(6, 2), u"统计源论文2"_qs);
    QCOMPARE(outputs.value(6, 4), u"2010"_qs); // kept by Add
    QCOMPARE(outputs.value(7, 7), u"A4大小"_qs);
    QCOMPARE(outputs.value(4, 3), u"新方法"_qs);
    QCOMPARE(outputs.value(4, 6), u"本单位"_qs);
    QCOMPARE(outputs.value(9, 6), u"否"_qs);
    // The window is empty again for the next paper form.
    QVERIFY(w.cur_guid.isEmpty());
    QVERIFY(child<QLineEdit>(&w, "Edit1")->text().isEmpty());
}

// The temporary database starts without questionnaires, so the single row compareRow insists on is
// the one these keys saved.
void TestKeyboard::researchManagerTypedWithKeysAlone()
{
    TempDatabase db;
    DialogScript script;
    typing::Form form;
    typing::researchManager(form, true);
    expectBoxes(script, form);
    ResearchManagerForm w(db.connection());
    QVERIFY(showActive(&w));
    QVERIFY2(form.keys.run(), qPrintable(form.keys.trail().join(u' ')));
    QVERIFY2(script.done(), qPrintable(script.texts().join(u" / ")));
    compareRow(db.connection().query(u"select * from tdc_kyglz"_qs), form);
    QCOMPARE(focusName(), u"jszc"_qs); // ready for the next form
}

void TestKeyboard::withoutTheSettingEnterDoesWhatItDid_data()
{
    // Each row names the window to open, the field that gets Enter, and the field that has the
    // focus afterwards when the setting is on. Where the last two are equal, as for q48 and
    // RadioGroup1_0, Enter must not leave the field even then.
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("onMovesTo");
    // Number fields swallow Enter; lists, dates, boxes and text boxes let it go unused.
    QTest::newRow("number") << u"xmfzr"_qs << u"q2a"_qs << u"q2b"_qs;
    QTest::newRow("year") << u"xmfzr"_qs << u"Edit6"_qs << u"Edit4"_qs;
    QTest::newRow("text") << u"xmfzr"_qs << u"Edit1"_qs << u"Edit2"_qs;
    QTest::newRow("list") << u"xmfzr"_qs << u"ComboBox1"_qs << u"ComboBox2"_qs;
    QTest::newRow("date") << u"xmfzr"_qs << u"DateTimePicker2"_qs << u"ComboBox4"_qs;
    QTest::newRow("box") << u"xmfzr"_qs << u"CheckBox1"_qs << u"CheckBox2"_qs;
    QTest::newRow("memo keeps its new line") << u"xmfzr"_qs << u"q48"_qs << u"q48"_qs;
    QTest::newRow("cognition list") << u"kyglz"_qs << u"q1"_qs << u"q2"_qs;
    QTest::newRow("cognition unit") << u"kyglz"_qs << u"dwmc"_qs << u"dwxz"_qs;
    QTest::newRow("output year, its own chain") << u"list"_qs << u"datetimepicker1"_qs << u"Edit4"_qs;
    // The last field starts the next row, by saving first: an empty entry is refused.
    QTest::newRow("output group, last field") << u"list"_qs << u"RadioGroup1_0"_qs << u"RadioGroup1_0"_qs;
}

// With the setting off nothing moves (or a Part's own Enter chain moves as it always did); with it on,
// the focus goes on as Tab would.
void TestKeyboard::withoutTheSettingEnterDoesWhatItDid()
{
    QFETCH(QString, window);
    QFETCH(QString, field);
    QFETCH(QString, onMovesTo);
    // Each data row runs twice, off and then on, with a database, script and window of its own, so
    // nothing typed in the first pass can reach the second.
    for (const bool on : {false, true}) {
        ui::setEnterMovesOn(on);
        TempDatabase db;
        DialogScript script;
        // Works on whichever window it is given, a form or the modal list. Its checks return from
        // the lambda only, so the callers go on to close the window after a failure.
        const auto check = [&](QWidget *in) {
            auto *control = in->findChild<QWidget *>(field);
            QVERIFY2(control, qPrintable(field));
            // A field on a hidden page cannot take the focus, so the page that holds it is turned
            // up first. A window without TabControl1 skips this.
            if (auto *tabs = in->findChild<QTabWidget *>(u"TabControl1"_qs))
                for (int page = 0; page < tabs->count(); ++page)
                    if (tabs->widget(page)->isAncestorOf(control))
                        tabs->setCurrentIndex(page);
            control->setFocus(Qt::TabFocusReason);
            QTRY_COMPARE(focusName(), field); // a slower build takes the focus a little later
            const bool year = field == u"datetimepicker1";
            // The year's own chain is tried with a full year in the field. The Return that follows
            // is sent to the control itself, not to whichever widget has the focus after the
            // fourth digit.
            if (year)
                QTest::keyClicks(control, "2008");
            // With the setting on, Enter on the last field tries to save the row, and the empty
            // title is refused with this notice. It is queued first because the box opens inside
            // the key click. With the setting off no box may come.
            if (on && field == u"RadioGroup1_0")
                script.expectOk(u"请录入论文名称"_qs);
            QTest::keyClick(control, Qt::Key_Return);
            // Lets posted events run, so that a focus change queued by the key has happened before
            // the focus is read.
            QCoreApplication::processEvents();
            // A Part's own chain moves either way.
            const QString expected = on || year ? onMovesTo : field;
            QVERIFY2(focusName() == expected, qPrintable((on ? u"on: "_qs : u"off: "_qs) + focusName()));
            // Enter must still break the line in the memo under both settings: one Return in the
            // empty field makes two blocks.
            if (field == u"q48")
                QCOMPARE(child<QPlainTextEdit>(in, "q48")->blockCount(), 2);
            if (field == u"RadioGroup1_0")
                QCOMPARE(script.shown().size(), on ? 1 : 0);
            QVERIFY(script.done());
        };
        if (window == u"kyglz") {
            ResearchManagerForm w(db.connection());
            QVERIFY(showActive(&w));
            check(&w);
            continue;
        }
        PerformanceForm w(db.connection());
        QVERIFY(showActive(&w));
        if (window != u"list") {
            check(&w);
            continue;
        }
        // Set inside the modal handler and verified after the list has closed; without it a list
        // that never opened would pass with nothing checked.
        bool checked = false;
        // Registered before openOutputList, because that call does not return until the list is
        // closed and the handler is what closes it.
        whenModal(
            [&](QWidget *list) {
                if (!QTest::qWaitForWindowActive(list))
                    QFAIL("the list did not become active");
                check(list);
                checked = true;
                // The typed year is an unsaved entry, so closing asks. The answer No drops it and
                // lets the list go.
                if (field == u"datetimepicker1")
                    script.expectNo(u"录入信息还未保存，是否保存"_qs);
                list->close();
            },
            &w);
        w.openOutputList(u"1"_qs);
        QVERIFY(checked);
        QVERIFY(script.done());
    }
}

// A year moves on with its fourth digit, a date with its eighth; a date that is no date stays.
void TestKeyboard::fullFieldsMoveOn()
{
    TempDatabase db;
    DialogScript script;
    PerformanceForm w(db.connection());
    QVERIFY(showActive(&w));
    auto *year = child<QLineEdit>(&w, "Edit6");
    year->setFocus(Qt::TabFocusReason);
    // Three digits leave the focus where it is; the fourth, typed next, is what moves it.
    QTest::keyClicks(year, "200");
    QCoreApplication::processEvents();
    QCOMPARE(focusName(), u"Edit6"_qs);
    QTest::keyClicks(year, "5");
    QCoreApplication::processEvents();
    QCOMPARE(focusName(), u"Edit4"_qs);
    QCOMPARE(year->text(), u"2005"_qs);

    auto *date = child<QDateEdit>(&w, "DateTimePicker2");
    // The first text is 1965-03-12, which is taken and moves on to ComboBox4. The second has month
    // 13, so its eighth digit completes no date and the focus stays for a correction.
    for (const auto &[digits, taken] : {std::pair{"19650312", true}, {"19651312", false}}) {
        date->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(date, digits);
        QCoreApplication::processEvents();
        if (taken) {
            QCOMPARE(date->date(), QDate(1965, 3, 12));
            QCOMPARE(focusName(), u"ComboBox4"_qs);
        } else {
            QCOMPARE(focusName(), u"DateTimePicker2"_qs);
        }
    }

    // Without the setting a full field keeps the focus.
    ui::setEnterMovesOn(false);
    // The field still holds 2005 from above. It is emptied so that the four digits fill it afresh,
    // which with the setting on would have moved the focus.
    year->clear();
    year->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(year, "2005");
    QCoreApplication::processEvents();
    QCOMPARE(focusName(), u"Edit6"_qs);
    QVERIFY(script.shown().isEmpty());
}

// F6 and Enter open a stored questionnaire from the tree; Ctrl+PgDn/PgUp turn the pages; F4 and Alt+↓
// open a count's list; Escape closes, asking first; every button names its keys.
void TestKeyboard::treePagesAndCountsByKeys()
{
    TempDatabase db;
    DialogScript script;
    {
        ResearchManagerForm w(db.connection());
        QVERIFY(showActive(&w));
        answerResearchManager(&w, u"北京市朝阳区第二人民医院"_qs, u"无"_qs);
        script.expectOk(u"保存成功"_qs);
        // The shortcut goes to a text field rather than to the button, as it does while a clerk is
        // typing.
        QTest::keyClick(child<QLineEdit>(&w, "dwmc"), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(script.done());
        QCOMPARE(db.connection().query(u"select * from tdc_kyglz"_qs).rowCount(), 1);
        QCOMPARE(child<QPushButton>(&w, "Button1")->toolTip(), u"保存（Ctrl+S 或 Alt+S）"_qs);
        QCOMPARE(child<QPushButton>(&w, "Button3")->toolTip(), u"删除（Alt+D）"_qs);
        auto *tree = child<QTreeWidget>(&w, "TreeView1");
        // F6 goes both ways: into the tree from any field, and from the tree back to the field
        // that had the focus before, hence the name kept here.
        const QString before = focusName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QVERIFY(tree->hasFocus());
        QTest::keyClick(tree, Qt::Key_Down);
        QTest::keyClick(tree, Qt::Key_Return);
        QVERIFY(!w.cur_guid.isEmpty());
        QCOMPARE(child<QLineEdit>(&w, "dwmc")->text(), u"北京市朝阳区第二人民医院"_qs);
        QTest::keyClick(tree, Qt::Key_F6);
        QCOMPARE(focusName(), before);
        // Escape with a change asks; 取消 goes back to the typing.
        QTest::keyClicks(child<QLineEdit>(&w, "dwmc"), "X");
        script.expectCancel(u"录入信息还未保存，是否保存"_qs);
        QTest::keyClick(child<QLineEdit>(&w, "dwmc"), Qt::Key_Escape);
        QVERIFY(script.done());
        QVERIFY(w.isVisible());
        // Without the setting Escape does nothing here, as before.
        ui::setEnterMovesOn(false);
        QTest::keyClick(child<QLineEdit>(&w, "dwmc"), Qt::Key_Escape);
        QVERIFY(w.isVisible());
        // Two boxes so far, the save notice and the cancelled question; the Escape just sent with
        // the setting off added none.
        QVERIFY(script.shown().size() == 2);
        ui::setEnterMovesOn(true);
        // The answer No closes the window and leaves the typed X unsaved; the cancel further up
        // kept it open.
        script.expectNo(u"录入信息还未保存，是否保存"_qs);
        QTest::keyClick(child<QLineEdit>(&w, "dwmc"), Qt::Key_Escape);
        QVERIFY(!w.isVisible());
    }
    QVERIFY(script.done());

    PerformanceForm w(db.connection());
    QVERIFY(showActive(&w));
    QStringList opened;
    // Stands in for the real list window: the opener only notes which list was asked for. F4 on
    // SpeedButton2 gives 2 and Alt+↓ in q46c gives 11, and no modal window has to be handled.
    w.setOutputListOpener([&opened](const QString &dm) { opened << dm; });
    auto *tabs = child<QTabWidget>(&w, "TabControl1");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(focusName(), u"q1"_qs);
    QTest::keyClick(child<QToolButton>(&w, "SpeedButton2"), Qt::Key_F4);
    auto *q46c = child<QLineEdit>(&w, "q46c");
    q46c->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(q46c, Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(opened, (QStringList{u"2"_qs, u"11"_qs}));
    QCOMPARE(q46c->toolTip(), u"打开明细列表（F4 或 Alt+↓）"_qs);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(focusName(), u"DateTimePicker1"_qs);
    // On the first page Ctrl+PgUp has nowhere to go: the index stays 0 and does not wrap round to
    // the last page.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(child<QPushButton>(&w, "Button2")->toolTip(), u"重置，录入新的问卷（Ctrl+N 或 Alt+C）"_qs);
    // The three boxes all belong to the first window (saved, cancelled, answered No); the paging
    // and the lists raised none.
    QVERIFY(script.shown().size() == 3);
}

// Ctrl+Delete removes the list's current row once the user says 是; the count follows.
void TestKeyboard::outputRowDeletedAfterAQuestion()
{
    TempDatabase db;
    DialogScript script;
    PerformanceForm w(db.connection());
    QVERIFY(showActive(&w));
    KeyScript keys;
    keys.key(Qt::Key_PageDown, Qt::ControlModifier).tab(8).key(Qt::Key_F4); // SpeedButton1
    // No Enter follows 2010, because the fourth digit already moves on; one more would skip a
    // field. Enter after the Space is pressed on the last field, which saves the row and starts
    // the next.
    for (const QString &title : {u"论文甲"_qs, u"论文乙"_qs})
        keys.type(title)
            .enter()
            .type(u"Lancet"_qs)
            .enter()
            .type(u"2010"_qs)
            .type(u"1"_qs)
            .enter()
            .enter()
            .type(u"3"_qs)
            .enter()
            .key(Qt::Key_Space)
            .enter();
    // Two deletes in a row: the first is answered No and must leave the row, the second Yes and
    // takes it. Escape then closes the list. Of the two titles 论文甲 remains, and the count falls to
    // 1.
    keys.key(Qt::Key_Delete, Qt::ControlModifier).key(Qt::Key_Delete, Qt::ControlModifier).key(Qt::Key_Escape);
    script.expectNo(u"确定删除这一行吗？"_qs).expectYes(u"确定删除这一行吗？"_qs);
    QVERIFY2(keys.run(), qPrintable(keys.trail().join(u' ')));
    QVERIFY2(script.done(), qPrintable(script.texts().join(u" / ")));
    QCOMPARE(child<QLineEdit>(&w, "q41b")->text(), u"1"_qs);
    // Back where the list was opened from, once the window is active again.
    QVERIFY(showActive(&w));
    QCOMPARE(focusName(), u"SpeedButton1"_qs);
    const db::RowSet rows = db.connection().query(u"select xh, name from tdc_ktcc_temp where dm = '1'"_qs);
    QCOMPARE(rows.rowCount(), 1);
    QCOMPARE(rows.value(0, 1), u"论文甲"_qs);
    // No is the default answer, so an Enter pressed out of habit does not delete the row.
    QCOMPARE(script.last().defaultAnswer, ui::Answer::No);
}

// The menu's 回车跳到下一项 switches the setting and keeps it in qsd.ini, every other line as it was.
void TestKeyboard::settingInTheMenuAndTheFile()
{
    // qsd.ini is looked for in the current folder, so the test moves into an empty one and leaves
    // any real settings file alone.
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    // Goes back to the old folder even when a failed check returns early. Being declared after
    // `dir`, it is destroyed first, so the process has left the temporary folder before that is
    // removed.
    struct Back {
        QString path;
        ~Back() { QDir::setCurrent(path); }
    } back{before};
    // Has no [entry] section, which shows that a file without the line reads as on. The comment
    // and the other sections are there to be found again byte for byte.
    const QByteArray ini = "; the study's copy\n[database]\nfile=QSD.db\n\n[backup]\nkeep=5\n";
    {
        QFile f(u"qsd.ini"_qs);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }
    QVERIFY(db::Settings::load({u"qsd"_qs}).enterMovesOn);
    TempDatabase db;
    DialogScript script;
    MainWindow m(db.connection());
    auto *action = child<QAction>(&m, "DJ_ENTER");
    QVERIFY(action->isCheckable());
    QVERIFY(action->isChecked());
    QCOMPARE(action->toolTip(), u"回车跳到下一项(E)"_qs);
    action->trigger();
    QVERIFY(!ui::enterMovesOn());
    QFile f(u"qsd.ini"_qs);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The section is appended at the end with a blank line before it. Switching back, below,
    // changes the value in that same line instead of adding a second one.
    QCOMPARE(f.readAll(), ini + "\n[entry]\nenter_moves_on=no\n");
    f.close();
    QVERIFY(!db::Settings::load({u"qsd"_qs}).enterMovesOn);
    action->trigger();
    QVERIFY(ui::enterMovesOn());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), ini + "\n[entry]\nenter_moves_on=yes\n");
    QVERIFY(db::Settings::load({u"qsd"_qs}).enterMovesOn);
    QVERIFY(script.shown().isEmpty());
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
