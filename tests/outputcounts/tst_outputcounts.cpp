/*
 * Drives a PerformanceForm with real clicks and keys and checks what its output lists leave behind
 * in the count fields, the totals, the status hint and the tables tdc_ktcc_temp and tdc_ktcc. A
 * click that opens a list runs a nested modal loop, so a test sets up a ListWatch first; its timer
 * fires inside that loop, records the window, runs the test's work in it and closes it, and then
 * the click returns. Fixture holds the database, the dialog script and the form. Message boxes
 * have to be announced on the script before the click that raises them.
 */
#include "DialogScript.h"
#include "Gui.h"
#include "TempDatabase.h"

#include "outputs/OutputListWindow.h"
#include "questionnaires/PerformanceForm.h"
#include "ui/Dialogs.h"
#include "ui/RecordTree.h"
#include "ui/StatusHint.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <utility>

using outputs::OutputListWindow;
using testsupport::child;
using testsupport::DialogScript;
using testsupport::TempDatabase;

namespace {

// Compared as a whole string with the hint the form shows while a count field has the focus, so
// both texts must agree character for character.
const QString kHint = QStringLiteral("请鼠标点击图标√修改明细");

// A list window as it showed, and what the questionnaire held at that moment.
struct Seen {
    QString window;
    // Needed beside the object name, because some categories share a window: 3 to 6 all show
    // frm_ktcc_zbcbzz and differ in the caption alone.
    QString caption;
    // Read while the list is already on screen, so it shows whether the form set cur_dm before
    // opening the list and not after it.
    QString curDm;
    QString hint;
    // Compares the four members, which lets a whole QList<Seen> go into a single QCOMPARE, order
    // and length included.
    bool operator==(const Seen &) const = default;
};

QDebug operator<<(QDebug d, const Seen &s)
{
    return d << s.window << s.caption << s.curDm << s.hint;
}

// Watches for list windows while it lives: records each one that shows, lets `work` act in it as the clerk
// would, then closes it as its close box does.
class ListWatch {
public:
    // The lambda keeps this and the bare questionnaire pointer, so the questionnaire has to
    // outlive the watch. The tests declare the Fixture first, which destroys it last.
    explicit ListWatch(PerformanceForm *questionnaire, std::function<void(OutputListWindow *)> work = {})
    {
        // The statement that opened the list is blocked until it closes, but timers still fire in
        // the nested loop, so a 5 ms poll can reach the window.
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this, questionnaire, work]() {
            // The cast gives null both when nothing is modal and when the modal window is of
            // another kind, such as a message box; those ticks do nothing.
            auto *list = qobject_cast<OutputListWindow *>(QApplication::activeModalWidget());
            if (!list || !list->isVisible() || m_busy)
                return;
            // If work lets the event loop run, the timer ticks again with the same list still on
            // screen. Without this flag the list would be recorded twice and work would start
            // inside itself.
            m_busy = true;
            // Taken before work runs, so cur_dm and the hint are those of the opening and not of
            // what the test then does in the list.
            seen.append({list->objectName(), list->windowTitle(), questionnaire->cur_dm, ui::statusHint()});
            if (work)
                work(list);
            // Closing ends the modal loop and lets the blocked click return. After addEntry the
            // list stands on a fresh entry, so there is nothing unsaved for it to ask about.
            list->close();
            m_busy = false;
        });
        m_timer.start();
    }
    QStringList windows() const
    {
        // Keeps the order of showing and the repeats: a list opened three times gives its name
        // three times.
        QStringList names;
        for (const Seen &s : seen)
            names << s.window;
        return names;
    }

    QList<Seen> seen;

private:
    // Declared after seen and therefore destroyed before it, so no tick can append to a list that
    // is already gone.
    QTimer m_timer;
    bool m_busy = false;
};

// One entry typed into a list window, field by field, then 添 加 (save, then a fresh entry).
using Entry = QList<std::pair<const char *, QString>>;

// Tries each control as a line edit, then a combo box, then a group box, and fills it accordingly.
// The order of the entry's pairs is the order of filling, and the focus moves with it, so checks
// made on leaving a field run as well.
void addEntry(OutputListWindow *list, const Entry &entry)
{
    for (const auto &[name, value] : entry) {
        QWidget *c = child<QWidget>(list, name);
        if (auto *e = qobject_cast<QLineEdit *>(c)) {
            // A field can keep its value from the entry before, as the year of a paper does, and
            // typing would then add to the old text.
            e->clear();
            testsupport::focusTo(e);
            testsupport::typeText(e, value);
        } else if (auto *combo = qobject_cast<QComboBox *>(c)) {
            // A text that is not in the list gives -1, which clears the choice. The save would
            // then stop at that field, and the missing row shows in the test's counts.
            combo->setCurrentIndex(combo->findText(value));
        } else if (auto *group = qobject_cast<QGroupBox *>(c)) {
            // The group box is addressed by name and its radio buttons by their text; a text that
            // matches none of them leaves the group as it was.
            for (QRadioButton *r : group->findChildren<QRadioButton *>())
                if (r->text() == value)
                    QTest::mouseClick(r, Qt::LeftButton);
        }
    }
    QTest::mouseClick(child<QPushButton>(list, "btn_clear"), Qt::LeftButton);
}

// Leaves out Edit4 and Edit5, because a paper is saved without them; the five fields given here
// are required.
Entry paper(const QString &title)
{
    return {{"Edit2", title},
            {"Edit3", u"柳叶刀"_qs},
            {"datetimepicker1", u"2008"_qs},
            {"Edit6", u"1"_qs},
            {"RadioGroup1", u"是"_qs}};
}
Entry patent(const QString &name)
{
    return {{"Edit2", name}, {"Edit3", u"2009"_qs}};
}
// ComboBox1 is not mentioned because it opens with a choice already made, which the save accepts.
Entry achievement(const QString &name)
{
    return {{"Edit2", name}, {"Edit3", u"卫生局"_qs}, {"Edit6", u"2005"_qs}, {"Edit4", u"1"_qs}};
}
// Includes ComboBox2 because it is used for category 4, where the role is required; categories 3
// and 5 hide that control.
Entry book(const QString &name)
{
    return {{"Edit2", name},      {"Edit3", u"人民卫生出版社"_qs}, {"Edit6", u"2006"_qs},
            {"Edit4", u"300"_qs}, {"ComboBox1", u"A4大小"_qs},     {"ComboBox2", u"编委"_qs}};
}
// With 否 in ComboBox2 the save asks for no scope, so ComboBox3 can be left out.
Entry technique(const QString &name)
{
    return {{"Edit2", name}, {"ComboBox1", u"新技术"_qs}, {"ComboBox2", u"否"_qs}};
}

// The names in a list window's grid, as it shows them.
QStringList gridNames(OutputListWindow *list)
{
    // Reads the grid's model and not the table, so it proves what the clerk would see. Column 0 is
    // the entry's number and column 1 its name.
    QAbstractItemModel *m = child<QTableView>(list, "DBGrid1")->model();
    QStringList names;
    for (int r = 0; r < m->rowCount(); ++r)
        names << m->index(r, 1).data().toString();
    return names;
}

struct Fixture {
    TempDatabase db;
    DialogScript script;
    // Declared last so that it is destroyed first, while the connection it was built on still
    // exists.
    std::unique_ptr<PerformanceForm> w;

    Fixture()
    {
        w = std::make_unique<PerformanceForm>(db.connection());
        // The focus checks need an active window. This throws because a QVERIFY in the constructor
        // would merely return from it and let the test go on with a half-made fixture.
        if (!testsupport::showActive(w.get()))
            throw std::runtime_error("window did not become active");
        // Index 1 is the page with the list buttons and count fields; a simulated click needs its
        // target on the visible page.
        tabs()->setCurrentIndex(1);
        // The hint is reached through a free function and not through the form, so a text left by
        // an earlier test is emptied here.
        ui::setStatusHint(QString());
    }

    QLineEdit *edit(const char *name) { return child<QLineEdit>(w.get(), name); }
    QString text(const char *name) { return edit(name)->text(); }
    QRadioButton *radio(const char *name) { return child<QRadioButton>(w.get(), name); }
    QTabWidget *tabs() { return child<QTabWidget>(w.get(), "TabControl1"); }
    QTreeWidget *tree() { return child<QTreeWidget>(w.get(), "TreeView1"); }
    void click(const char *name) { QTest::mouseClick(child<QAbstractButton>(w.get(), name), Qt::LeftButton); }

    // Asks over the connection the form was given, so it sees the same working copy as the form
    // does.
    int rowsOf(const QString &dm)
    {
        return int(db.connection().query(u"select * from tdc_ktcc_temp where dm = $1"_qs, {dm}).rowCount());
    }
    // Puts a row in behind the form's back, without a list window and without a recount. The
    // number xh is fixed at 1, so one call per category is the limit if numbers are to differ.
    void addWorkingRow(const QString &dm, const QString &name)
    {
        db.connection().exec(u"insert into tdc_ktcc_temp (name, xh, dm) values ($1, 1, $2)"_qs, {name, dm});
    }

    // Every field the save checks test, valid.
    void fillValid()
    {
        edit("Edit1")->setText(u"课题甲"_qs);
        edit("Edit2")->setText(u"BJ-001"_qs);
        edit("Edit4")->setText(u"张三"_qs);
        edit("Edit6")->setText(u"2005"_qs);
        // Takes the first item, whatever its text; an empty combo box would stay at -1 and fail
        // the save check.
        for (const char *c : {"ComboBox1",  "ComboBox2",  "ComboBox3", "ComboBox4",  "ComboBox5",  "ComboBox6",
                              "ComboBox7",  "ComboBox8",  "ComboBox9", "ComboBox10", "ComboBox11", "ComboBox12",
                              "ComboBox13", "ComboBox14", "dwxz",      "dwjb",       "q1",         "qq4",
                              "qq5",        "qq6",        "qq7",       "qq8"})
            child<QComboBox>(w.get(), c)->setCurrentIndex(0);
        const std::pair<const char *, const char *> texts[] = {{"Edit5", "10"}, {"dwmc", "澄岳医院"}, {"Edit7", "12"},
                                                               {"q2a", "10"},   {"q2d", "10"},        {"q3a", "2"},
                                                               {"q3e", "2"}};
        for (const auto &[name, value] : texts)
            edit(name)->setText(QString::fromUtf8(value));
        for (const char *b : {"CheckBox1", "CheckBox4", "CheckBox12", "CheckBox5"})
            child<QCheckBox>(w.get(), b)->setChecked(true);
    }

    // A stored questionnaire, as a save or an import leaves it, with its outputs.
    QString store(const QString &project, const QString &number, const QString &q47a,
                  const QList<std::pair<QString, QString>> &outputs = {}, const QString &q41b = {})
    {
        // The insert names no GUID, so the database has to supply it. The last query finds it by
        // 项目编号, which must therefore be unique within a test.
        db.connection().exec(u"insert into tdc_xmfzr (项目名称, 项目编号, 单位名称, 姓名, q47a, q41b) "
                             "values ($1, $2, '澄岳医院', '张三', $3, $4)"_qs,
                             {project, number, q47a, q41b});
        // Each pair is category code, then name. The number runs through the whole list and not
        // per category: {1, a}, {1, b}, {8, c} gives the category 8 row xh 3.
        for (int i = 0; i < outputs.size(); ++i)
            db.connection().exec(
                u"insert into tdc_ktcc (xmmc, txsj, name, xh, dm) values ($1, '2021-03-04', $2, $3, $4)"_qs,
                {project, outputs[i].second, i + 1, outputs[i].first});
        // The rows were written without the form's knowledge; without the refresh, reopen would
        // not find the node.
        w->RefreshTree();
        return db.connection().query(uR"(select "GUID" from tdc_xmfzr where 项目编号 = $1)"_qs, {number}).value(0, 0);
    }

    // Double-clicks the questionnaire's node in the record tree.
    void reopen(const QString &guid)
    {
        // Questionnaires are the children of the top-level items, so two levels are searched and
        // the node is recognised by its record key, not by its text.
        QTreeWidgetItem *item = nullptr;
        for (int i = 0; i < tree()->topLevelItemCount(); ++i)
            for (int j = 0; j < tree()->topLevelItem(i)->childCount(); ++j)
                if (ui::recordKey(tree()->topLevelItem(i)->child(j)) == guid)
                    item = tree()->topLevelItem(i)->child(j);
        // A failed check returns from this helper alone. The failure is recorded, but the calling
        // test carries on, as with the QCOMPARE at the end.
        QVERIFY2(item, "questionnaire not in the tree");
        tree()->setCurrentItem(item);
        QWidget *viewport = tree()->viewport();
        const QPointF at(tree()->visualItemRect(item).center());
        const QPointF global = viewport->mapToGlobal(at);
        // The full event sequence of a real double click. The releases carry NoButton because that
        // argument lists the buttons still held, while the button that changed is passed
        // separately below.
        const std::pair<QEvent::Type, Qt::MouseButtons> steps[] = {{QEvent::MouseButtonPress, Qt::LeftButton},
                                                                   {QEvent::MouseButtonRelease, Qt::NoButton},
                                                                   {QEvent::MouseButtonDblClick, Qt::LeftButton},
                                                                   {QEvent::MouseButtonRelease, Qt::NoButton}};
        for (const auto &[type, buttons] : steps) {
            QMouseEvent e(type, at, global, Qt::LeftButton, buttons, Qt::NoModifier);
            // Sent to the viewport, where an item view takes its mouse events, and handled before
            // the call returns, so the questionnaire is loaded when the loop ends.
            QApplication::sendEvent(viewport, &e);
        }
        QCOMPARE(w->cur_guid, guid);
    }
};

// The thirteen categories as the questionnaire opens them.
struct Category {
    const char *dm;
    const char *button;
    const char *field; // nullptr: no count field
    const char *window;
    const char *caption;
    // True for the categories that share their window with others, which need cur_dm to tell them
    // apart. Categories 1, 2, 7 and 13 have a window to themselves and leave cur_dm untouched.
    bool setsCurDm;
};

// The order counts: buttonsOpenTheirCategory walks the table and carries cur_dm from row to row,
// so category 7 is expected to show "6", left over from the row before.
const Category kCategories[] = {
    {"1", "SpeedButton1", "q41b", "frm_ktcc_sci", "SCI论文数", false},
    {"2", "SpeedButton2", "q41d", "frm_ktcc_tjyqk", "统计源期刊", false},
    {"3", "SpeedButton3", "q42a", "frm_ktcc_zbcbzz", "主编出版著作", true},
    {"4", "SpeedButton4", "q42b", "frm_ktcc_zbcbzz", "参编出版著作", true},
    {"5", "SpeedButton5", "q42c", "frm_ktcc_zbcbzz", "主编本科统编教材", true},
    {"6", "SpeedButton6", "q42d", "frm_ktcc_zbcbzz", "参编本科统编教材", true},
    {"7", "SpeedButton7", "q43b", "frm_ktcc_sbjkt", "省部级及以上课题", false},
    {"8", "SpeedButton8", "q44b", "frm_ktcc_ktzl", "发明专利", true},
    {"9", "SpeedButton9", "q44c", "frm_ktcc_ktzl", "实用新型专利", true},
    {"10", "SpeedButton10", "q46b", "frm_ktcc_ktcg", "国家级成果", true},
    {"11", "SpeedButton11", "q46c", "frm_ktcc_ktcg", "省部级成果", true},
    {"12", "SpeedButton12", "q46d", "frm_ktcc_ktcg", "其它成果", true},
    {"13", "SpeedButton13", nullptr, "frm_ktcc", "项目产出情况", false},
};

} // namespace

class TestOutputCounts : public QObject {
    Q_OBJECT
private slots:
    void buttonsOpenTheirCategory();
    void countFieldsTakeNeitherFocusNorTyping();
    void countsAndTotalsAfterTheListCloses();
    void storedCountsStayUntilTheListCloses();
    void failingPreparationShowsNothing();
    void noRuleOfTheNewTechniques();
    void noWhoseDeletionFailsKeepsYes();
    void yesRuleAfterReopening();
    void savedFromPage3AndReopened();
};

// Builds the expected sequence of windows alongside the clicks and compares it in one go at the
// end: thirteen buttons and one ticking of "是" make fourteen entries.
void TestOutputCounts::buttonsOpenTheirCategory()
{
    Fixture f;
    ListWatch watch(f.w.get());
    // A start value that the first two buttons must leave alone: both lists are expected with "4",
    // and category 3 is the first to change it.
    f.w->cur_dm = u"4"_qs;
    f.click("SpeedButton13"); // nothing while "是" is not ticked
    QVERIFY(watch.seen.isEmpty());

    QList<Seen> expected;
    QString curDm = f.w->cur_dm;
    for (const Category &c : kCategories) {
        if (QByteArrayView(c.dm) == "13") {
            f.click("RadioButton1"); // a new questionnaire: ticking "是" opens the list
            expected.append({QString::fromLatin1(c.window), QString::fromUtf8(c.caption), curDm, QString()});
        }
        f.click(c.button);
        // Updated before the expectation is appended, because the form sets cur_dm before it shows
        // the list.
        if (c.setsCurDm)
            curDm = QString::fromLatin1(c.dm);
        expected.append({QString::fromLatin1(c.window), QString::fromUtf8(c.caption), curDm, QString()});
    }
    QCOMPARE(watch.seen, expected);
    QCOMPARE(f.w->cur_dm, u"12"_qs); // never cleared
    // Nothing was added, so nothing is counted.
    for (const Category &c : kCategories)
        if (c.field)
            QVERIFY2(f.text(c.field).isEmpty(), c.field);
    // An unexpected message box would have been recorded by the script, so this also proves that
    // no opening failed.
    QVERIFY(f.script.shown().isEmpty());
}

// A click does give a count field the focus and the hint. What must not follow is a list opening,
// a change of the count, or digits landing in another answer.
void TestOutputCounts::countFieldsTakeNeitherFocusNorTyping()
{
    Fixture f;
    ListWatch watch(f.w.get());
    f.tabs()->setCurrentIndex(1);
    for (const Category &c : kCategories) {
        if (!c.field)
            continue;
        // A click in the empty count field, then the digits the clerk meant for it: no list opens to take
        // them into its first field, no other answer takes them, the count stays as the list left it.
        QLineEdit *count = f.edit(c.field);
        // Puts the focus elsewhere first, so that the click is a real change of focus; q2a is also
        // the field checked for stray digits.
        testsupport::focusTo(f.edit("q2a"));
        QTest::mouseClick(count, Qt::LeftButton);
        QVERIFY2(f.w->focusWidget() == count, c.field);
        QCOMPARE(ui::statusHint(), kHint);
        QTest::keyClicks(count, u"3"_qs);
        // Gives an opening that was queued, and not made at once, the chance to happen before the
        // watch is read.
        QCoreApplication::processEvents();
        QVERIFY2(watch.seen.isEmpty(), c.field);
        QVERIFY2(count->text().isEmpty(), c.field);
        QCOMPARE(f.edit("q2a")->text(), QString());
        // Leaving the count field has to empty the hint again, so the next round starts from a
        // clean state.
        testsupport::focusTo(f.edit("q2a"));
        QCOMPARE(ui::statusHint(), QString());
    }

    // Its button opens the list, from the keyboard too.
    auto *button = child<QAbstractButton>(f.w.get(), "SpeedButton2");
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
    // Waits in the event loop until the watch has reported the window, so the check does not
    // depend on when the key press takes effect.
    QTRY_COMPARE(watch.windows(), QStringList{u"frm_ktcc_tjyqk"_qs});
    QVERIFY(f.script.shown().isEmpty());
}

void TestOutputCounts::countsAndTotalsAfterTheListCloses()
{
    Fixture f;
    {
        // Each watch sits in its own block, so it is gone before the next one starts; two at once
        // would both act in the same list.
        ListWatch watch(f.w.get(), [](OutputListWindow *list) {
            addEntry(list, paper(u"论文甲"_qs));
            addEntry(list, paper(u"论文乙"_qs));
        });
        f.click("SpeedButton1");
        QCOMPARE(watch.windows(), QStringList{u"frm_ktcc_sci"_qs});
    }
    QCOMPARE(f.rowsOf(u"1"_qs), 2);
    QCOMPARE(f.text("q41b"), u"2"_qs);
    {
        ListWatch watch(f.w.get(), [](OutputListWindow *list) {
            // The list opens with its first row current although the fields show a new entry, so
            // two deletions without a selection remove both rows.
            QTest::mouseClick(child<QPushButton>(list, "btn_delete"), Qt::LeftButton);
            QTest::mouseClick(child<QPushButton>(list, "btn_delete"), Qt::LeftButton);
        });
        f.click("SpeedButton1");
        QCOMPARE(watch.seen.size(), 1);
    }
    QCOMPARE(f.rowsOf(u"1"_qs), 0);
    QCOMPARE(f.text("q41b"), QString()); // none: empty, not 0

    // Totals follow: patents as whole numbers, achievements by the totals rule.
    const struct {
        const char *button;
        // Makes one entry from a name. A case calls it as many times as its entries member says,
        // with 第1项, 第2项 and so on as names.
        Entry (*entry)(const QString &);
        int entries;
        const char *other; // another addend, as stored
        const char *otherValue;
        const char *count;
        // The field the form recalculates when the list closes, from the fresh count and the other
        // addends.
        const char *total;
        const char *expected;
    } cases[] = {
        {"SpeedButton8", patent, 2, "q44c", "1", "q44b", "q44a", "3"},
        {"SpeedButton9", patent, 1, "q44b", "", "q44c", "q44a", "1"},
        // An addend that is no whole number leaves the patents total as it was.
        {"SpeedButton8", patent, 0, "q44c", "1.5", "q44b", "q44a", "old"},
        {"SpeedButton10", achievement, 1, "q46c", "2", "q46b", "q46a", "3"},
        {"SpeedButton12", achievement, 2, "q46b", "0.5", "q46d", "q46a", "4.5"}, // with q46c at 2
    };
    // The cases run on one form and build on each other. The first gives 2 + 1 = 3. The last gives
    // 0.5 + 2 + 2 = 4.5, where one 2 is the q46c left by the case before and the other its own
    // count.
    for (const auto &c : cases) {
        // Empties the working copy so that the count reflects this case's entries alone.
        f.db.connection().exec(u"delete from tdc_ktcc_temp"_qs);
        f.edit(c.other)->setText(QString::fromLatin1(c.otherValue));
        // Placeholders that no calculation yields: "old" shows whether the total was rewritten,
        // and the "9" below must give way even when no entry is added.
        f.edit(c.total)->setText(u"old"_qs);
        f.edit(c.count)->setText(u"9"_qs);
        ui::setStatusHint(u"x"_qs);
        ListWatch watch(f.w.get(), [&c](OutputListWindow *list) {
            for (int i = 0; i < c.entries; ++i)
                addEntry(list, c.entry(u"第%1项"_qs.arg(i + 1)));
        });
        f.click(c.button);
        QCOMPARE(watch.seen.size(), 1);
        QCOMPARE(f.text(c.count), c.entries ? QString::number(c.entries) : QString());
        QVERIFY2(f.text(c.total) == QString::fromLatin1(c.expected), c.button);
        // After an achievements list the hint is emptied; the focus was on no count field to do it.
        QCOMPARE(ui::statusHint(), QByteArrayView(c.total) == "q46a" ? QString() : u"x"_qs);
    }
    QVERIFY(f.script.shown().isEmpty());
}

// Opening a questionnaire shows the stored figures as they are; a recount touches just the
// category whose list was opened, and the total that depends on it.
void TestOutputCounts::storedCountsStayUntilTheListCloses()
{
    Fixture f;
    // The stored count of 5 disagrees on purpose with the two category 1 rows, so the test can
    // tell a stored figure from a counted one.
    const QString guid = f.store(u"课题甲"_qs, u"BJ-1"_qs, u"否"_qs,
                                 {{u"1"_qs, u"论文甲"_qs}, {u"1"_qs, u"论文乙"_qs}, {u"8"_qs, u"专利"_qs}}, u"5"_qs);
    // Has no condition because one questionnaire exists, and comes before reopen because the form
    // reads the record there.
    f.db.connection().exec(u"update tdc_xmfzr set q44b = '4', q44a = '4'"_qs);
    ListWatch watch(f.w.get());
    f.reopen(guid);
    QCOMPARE(f.text("q41b"), u"5"_qs); // stored, although the working copy holds 2
    QCOMPARE(f.text("q44b"), u"4"_qs);
    // Reopening has copied the stored outputs into the working copy.
    QCOMPARE(f.rowsOf(u"1"_qs), 2);

    testsupport::focusTo(f.edit("q41b")); // shows a number: only the hint
    QCoreApplication::processEvents();
    QVERIFY(watch.seen.isEmpty());
    QCOMPARE(f.text("q41b"), u"5"_qs);

    f.click("SpeedButton1");
    QCOMPARE(watch.windows(), QStringList{u"frm_ktcc_sci"_qs});
    QCOMPARE(f.text("q41b"), u"2"_qs);
    QCOMPARE(f.text("q44b"), u"4"_qs); // its list was not opened
    // One category 8 row is counted, and with q44c empty the total becomes 1, replacing the stored
    // 4.
    f.click("SpeedButton8");
    QCOMPARE(f.text("q44b"), u"1"_qs);
    QCOMPARE(f.text("q44a"), u"1"_qs);
}

// When the rows cannot be read, the clerk gets an error box, no list appears and the count keeps
// its old value.
void TestOutputCounts::failingPreparationShowsNothing()
{
    if (testsupport::onServer())
        QSKIP("renames the stored working table, which only its owner may do on a server");
    Fixture f;
    f.edit("q41b")->setText(u"7"_qs);
    f.w->cur_dm = u"3"_qs;
    // The working copy, and then the stored table of the same name it hid.
    f.db.connection().exec(u"alter table tdc_ktcc_temp rename to tdc_ktcc_away"_qs);
    // After the first rename the name refers to the stored table, so the same statement now hits
    // that one. Left in place, it would let the preparation succeed.
    f.db.connection().exec(u"alter table tdc_ktcc_temp rename to tdc_ktcc_stored"_qs);
    ListWatch watch(f.w.get());
    // One button that leaves cur_dm alone and one that sets it, so the value checked below comes
    // from the second.
    for (const char *button : {"SpeedButton1", "SpeedButton9"}) {
        f.script.expectOk();
        f.click(button);
        QVERIFY(f.script.done());
        QCOMPARE(f.script.last().icon, ui::Icon::Critical);
    }
    QCoreApplication::processEvents();
    QVERIFY(watch.seen.isEmpty());
    QCOMPARE(f.text("q41b"), u"7"_qs);
    QCOMPARE(f.w->cur_dm, u"9"_qs); // set before the preparation
    // Gives both tables their names back, in the same order as they were taken away, before the
    // fixture is torn down.
    f.db.connection().exec(u"alter table tdc_ktcc_away rename to tdc_ktcc_temp"_qs);
    f.db.connection().exec(u"alter table tdc_ktcc_stored rename to tdc_ktcc_temp"_qs);
}

// Follows 否 through refusal, confirmation and the case without rows, counting message boxes and
// list openings at each stage.
void TestOutputCounts::noRuleOfTheNewTechniques()
{
    Fixture f;
    bool first = true;
    ListWatch watch(f.w.get(), [&first](OutputListWindow *list) {
        // True for the first opening alone: the entry is added once, and later openings are just
        // recorded and closed.
        if (std::exchange(first, false))
            addEntry(list, technique(u"微创术式"_qs));
    });
    f.click("RadioButton1");
    QCOMPARE(watch.windows(), QStringList{u"frm_ktcc"_qs});
    QCOMPARE(f.rowsOf(u"13"_qs), 1);
    f.addWorkingRow(u"1"_qs, u"论文甲"_qs);

    // 否 refused: the rows stay, "是" is ticked again and its rule opens the list (a new questionnaire).
    f.script.expectNo(u"已录入有项目产出信息，是否删除"_qs).expectOk(u"因为有项目产出信息未删除，不能选择否"_qs);
    f.click("RadioButton2");
    QVERIFY(f.script.done());
    QCOMPARE(f.script.shown()[0].caption, u"操作提示"_qs);
    QCOMPARE(f.script.shown()[1].caption, u"提示"_qs);
    QVERIFY(f.radio("RadioButton1")->isChecked());
    QVERIFY(!f.radio("RadioButton2")->isChecked());
    QCOMPARE(f.rowsOf(u"13"_qs), 1);
    // One opening from the first ticking and one from the ticking that the refusal brought about.
    QCOMPARE(watch.seen.size(), 2);

    // 否 confirmed: exactly the new-techniques rows go.
    f.script.expectYes(u"已录入有项目产出信息，是否删除"_qs);
    f.click("RadioButton2");
    QVERIFY(f.script.done());
    QVERIFY(f.radio("RadioButton2")->isChecked());
    QCOMPARE(f.rowsOf(u"13"_qs), 0);
    QCOMPARE(f.rowsOf(u"1"_qs), 1);

    // Every ticking of "是" opens the list; 否 without rows asks nothing.
    f.click("RadioButton1");
    QCOMPARE(watch.seen.size(), 3);
    f.click("RadioButton2");
    QVERIFY(f.radio("RadioButton2")->isChecked());
    // Still three boxes: question and refusal from the first attempt, and the question of the
    // confirmed one.
    QCOMPARE(f.script.shown().size(), 3);
    QCOMPARE(watch.windows(), QStringList(3, u"frm_ktcc"_qs));
}

// 否 confirmed, but the rows cannot be deleted: the engine's message, and "是" stands again with its rows.
void TestOutputCounts::noWhoseDeletionFailsKeepsYes()
{
    Fixture f;
    bool first = true;
    ListWatch watch(f.w.get(), [&first](OutputListWindow *list) {
        if (std::exchange(first, false))
            addEntry(list, technique(u"微创术式"_qs));
    });
    f.click("RadioButton1");
    QCOMPARE(f.rowsOf(u"13"_qs), 1);
    // Makes the database reject deletions from the working table, so the confirmed deletion fails
    // and its row has to survive.
    f.db.refuse(f.db.connection(), u"before delete"_qs, u"tdc_ktcc_temp"_qs);
    // The second box is announced without a text because its wording comes from the engine; its
    // icon and a fragment are checked afterwards.
    f.script.expectYes(u"已录入有项目产出信息，是否删除"_qs).expectOk();
    f.click("RadioButton2");
    QVERIFY(f.script.done());
    QCOMPARE(f.script.last().icon, ui::Icon::Critical);
    QVERIFY(f.script.last().text.contains(u"refused"_qs));
    QVERIFY(f.radio("RadioButton1")->isChecked());
    QVERIFY(!f.radio("RadioButton2")->isChecked());
    QCOMPARE(f.rowsOf(u"13"_qs), 1);
    QCOMPARE(watch.seen.size(), 2); // ticked again, its list opened again
}

// Whether ticking "是" opens the list depends on how the questionnaire came to be there; this walks
// through a record stored with 是 and one stored with 否.
void TestOutputCounts::yesRuleAfterReopening()
{
    Fixture f;
    const QString yes = f.store(u"课题甲"_qs, u"BJ-1"_qs, u"是"_qs, {{u"13"_qs, u"新标准"_qs}, {u"1"_qs, u"论文"_qs}});
    const QString no = f.store(u"课题乙"_qs, u"BJ-2"_qs, u"否"_qs);
    ListWatch watch(f.w.get());

    f.reopen(yes);
    QVERIFY(f.radio("RadioButton1")->isChecked());
    QVERIFY(watch.seen.isEmpty());
    // Re-ticked by the refusal, "是" finds a row left and opens nothing.
    f.script.expectNo(u"已录入有项目产出信息，是否删除"_qs).expectOk(u"因为有项目产出信息未删除，不能选择否"_qs);
    f.click("RadioButton2");
    QVERIFY(f.script.done());
    QVERIFY(f.radio("RadioButton1")->isChecked());
    QVERIFY(watch.seen.isEmpty());
    // With the rows deleted, ticking "是" again opens the list.
    f.script.expectYes(u"已录入有项目产出信息，是否删除"_qs);
    f.click("RadioButton2");
    QVERIFY(f.script.done());
    // The confirmed deletion covered category 13 alone; the paper of category 1 is still there.
    QCOMPARE(f.rowsOf(u"1"_qs), 1);
    f.click("RadioButton1");
    QCOMPARE(watch.windows(), QStringList{u"frm_ktcc"_qs});

    // Reopened with 否: the first ticking of "是" opens nothing, the button does; later tickings open it.
    f.reopen(no);
    QVERIFY(f.radio("RadioButton2")->isChecked());
    // Opening the second questionnaire has replaced the working copy, so the first one's paper is
    // gone.
    QCOMPARE(f.rowsOf(u"1"_qs), 0);
    f.click("RadioButton1");
    QCOMPARE(watch.seen.size(), 1);
    f.click("SpeedButton13");
    QCOMPARE(watch.seen.size(), 2);
    // This questionnaire has no category 13 rows, so 否 is accepted without a question and the
    // total of boxes stays at three.
    f.click("RadioButton2");
    f.click("RadioButton1");
    QCOMPARE(watch.seen.size(), 3);
    QCOMPARE(f.script.shown().size(), 3);
}

// Takes outputs the whole way: typed into lists, counted, saved to the stored table, loaded again
// and shown in the grids, and at last checked by a second save.
void TestOutputCounts::savedFromPage3AndReopened()
{
    Fixture f;
    f.fillValid();
    const struct {
        // The last row uses the radio button, since ticking "是" opens the list for a new
        // questionnaire; it has no count field, hence its null pointers.
        const char *button;
        QList<Entry> entries;
        const char *count;
        const char *shows;
    } lists[] = {
        {"SpeedButton1", {paper(u"论文甲"_qs), paper(u"论文乙"_qs)}, "q41b", "2"},
        {"SpeedButton4", {book(u"内科学"_qs)}, "q42b", "1"},
        {"SpeedButton9", {patent(u"止血钳"_qs)}, "q44c", "1"},
        {"RadioButton1", {technique(u"微创术式"_qs)}, nullptr, nullptr},
    };
    for (const auto &l : lists) {
        // A new watch for each list, so its count of windows starts from zero every time.
        ListWatch watch(f.w.get(), [&l](OutputListWindow *list) {
            for (const Entry &e : l.entries)
                addEntry(list, e);
        });
        f.click(l.button);
        QCOMPARE(watch.seen.size(), 1);
        if (l.count)
            QCOMPARE(f.text(l.count), QString::fromLatin1(l.shows));
    }
    QCOMPARE(f.text("q44a"), u"1"_qs);

    // Check 27 finds the new technique in the working copy.
    f.tabs()->setCurrentIndex(2);
    f.script.expectOk(u"保存成功"_qs);
    f.click("Button1");
    QVERIFY(f.script.done());
    QCOMPARE(f.text("q41b"), QString()); // reset
    // Two papers, one book, one patent and one technique. The save has moved them all, which
    // leaves the working copy empty.
    QCOMPARE(f.db.count(u"tdc_ktcc"_qs), 5);
    QCOMPARE(f.db.count(u"tdc_ktcc_temp"_qs), 0);

    // Declared before the watch, whose lambda appends to it by reference.
    QList<std::pair<QString, QStringList>> shown;
    ListWatch watch(f.w.get(), [&shown](OutputListWindow *list) {
        shown.append({list->windowTitle(), gridNames(list)});
    });
    // One record exists after the save, so the first value of the result is its key.
    f.reopen(f.db.connection().query(uR"(select "GUID" from tdc_xmfzr)"_qs).value(0, 0));
    QVERIFY(watch.seen.isEmpty());
    for (const auto &l : lists)
        if (l.count)
            QCOMPARE(f.text(l.count), QString::fromLatin1(l.shows));
    QCOMPARE(f.text("q44a"), u"1"_qs);
    QVERIFY(f.radio("RadioButton1")->isChecked());
    // The save was made from the page at index 2; the list buttons are on this one.
    f.tabs()->setCurrentIndex(1);
    for (const char *button : {"SpeedButton1", "SpeedButton4", "SpeedButton9", "SpeedButton13"})
        f.click(button);
    const QList<std::pair<QString, QStringList>> expected = {
        {u"SCI论文数"_qs, {u"论文甲"_qs, u"论文乙"_qs}},
        {u"参编出版著作"_qs, {u"内科学"_qs}},
        {u"实用新型专利"_qs, {u"止血钳"_qs}},
        {u"项目产出情况"_qs, {u"微创术式"_qs}},
    };
    QCOMPARE(shown, expected);
    QCOMPARE(f.text("q41b"), u"2"_qs);

    // Check 27 reads the working copy, not the stored outputs.
    f.script.expectYes(u"已录入有项目产出信息，是否删除"_qs);
    f.click("RadioButton2");
    f.click("RadioButton1"); // opens the empty list; closed without a row
    // Four lists opened by their buttons and one by the last ticking of "是".
    QCOMPARE(watch.seen.size(), 5);
    f.script.expectOk(u"请录入项目产出的具体内容"_qs);
    f.click("Button1");
    QVERIFY(f.script.done());
    // The refused save wrote nothing, so the stored technique survives although its working row
    // was deleted.
    QCOMPARE(f.db.connection().query(u"select * from tdc_ktcc where dm = '13'"_qs).rowCount(), 1);
}

// Supplies main() with a QApplication. The moc file has to be included below because a Q_OBJECT
// class is defined in this .cpp.
QTEST_MAIN(TestOutputCounts)
#include "tst_outputcounts.moc"
