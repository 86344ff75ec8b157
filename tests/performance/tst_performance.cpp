/*
 * Drives the questionnaire window from outside, as a user would, and checks both what it shows and
 * what reaches the database. A test builds a Fixture, fills controls by their object names, queues
 * the answers to the boxes it expects, then clicks, moves the focus or closes the window. Boxes
 * are modal, so an expectation has to be queued before the action that raises it. Results are read
 * back through the same connection from tdc_xmfzr (questionnaires), tdc_ktcc (their outputs) and
 * tdc_ktcc_temp (the outputs being edited). The window's cur_guid ties these together: it is empty
 * for a new questionnaire and holds the stored row's key once one is saved page by page or
 * reopened.
 */
#include "DialogScript.h"
#include "Gui.h"
#include "TempDatabase.h"

#include "db/Schema.h"
#include "maintenance/AuditTrail.h"
#include "questionnaires/PerformanceForm.h"
#include "questionnaires/ResearchManagerForm.h"
#include "questionnaires/XmfzrTables.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"
#include "ui/RecordTree.h"
#include "ui/ServerWait.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>

#include <functional>
#include <memory>

using testsupport::child;
using testsupport::DialogScript;
using testsupport::TempDatabase;

namespace {

// A fresh database and a shown window; the script answers every box the window shows.
struct Fixture {
    // Members are destroyed in reverse order, so the window goes first, then the script, and the
    // database last. Keep this order: the window is built on the connection of db and its boxes
    // are answered by script.
    TempDatabase db;
    DialogScript script;
    std::unique_ptr<PerformanceForm> w;

    // Many tests check which control has the focus, and Qt reports a focus widget only in an
    // active window. A window that does not become active therefore throws here, instead of
    // letting later focus checks fail for a reason that is hard to see.
    Fixture()
    {
        w = std::make_unique<PerformanceForm>(db.connection());
        if (!testsupport::showActive(w.get()))
            throw std::runtime_error("window did not become active");
    }

    // These accessors find a control by type and object name on each call, so the names in the
    // tests must match the object names the window gives its controls.
    QLineEdit *edit(const char *name) { return child<QLineEdit>(w.get(), name); }
    QComboBox *combo(const char *name) { return child<QComboBox>(w.get(), name); }
    QCheckBox *box(const char *name) { return child<QCheckBox>(w.get(), name); }
    QRadioButton *radio(const char *name) { return child<QRadioButton>(w.get(), name); }
    QDateEdit *date(const char *name) { return child<QDateEdit>(w.get(), name); }
    QPlainTextEdit *memo(const char *name) { return child<QPlainTextEdit>(w.get(), name); }
    QTabWidget *tabs() { return child<QTabWidget>(w.get(), "TabControl1"); }
    QTreeWidget *tree() { return child<QTreeWidget>(w.get(), "TreeView1"); }

    // setText also fills read-only fields and does not move the focus, so whatever the window does
    // on leaving a field (totals, copies, the year and name checks) does not run. Tests of those
    // reactions use typeText and focusTo instead. Text longer than the field's maxLength is cut.
    void set(const char *name, const QString &text) { edit(name)->setText(text); }
    // What a choice in the drop-down does: the item becomes current and the list reports it as chosen.
    void choose(const char *name, int index)
    {
        QComboBox *c = combo(name);
        // setCurrentIndex alone does not emit activated, the signal that stands for a user's
        // choice. Emitting it by hand is what makes the window show or hide the text field that
        // belongs to "其它"; tests that want only the stored value call setCurrentIndex directly.
        c->setCurrentIndex(index);
        emit c->activated(index);
    }
    void click(const char *name)
    {
        auto *b = child<QAbstractButton>(w.get(), name);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void save() { click("Button1"); }
    QString focusName() const
    {
        // The focus widget is that of the whole application, so a control of another active window
        // would be named here too. An empty string means that nothing has the focus, or that the
        // control has no object name.
        QWidget *f = QApplication::focusWidget();
        return f ? f->objectName() : QString();
    }

    // Every field the save checks test, valid.
    void fillValid(const QString &name = u"课题甲"_qs, const QString &number = u"BJ-001"_qs)
    {
        set("Edit1", name);
        set("Edit2", number);
        set("Edit4", u"张三"_qs);
        set("Edit6", u"2005"_qs);
        // The first entry serves for these lists. They are set without activated, so no "其它" field
        // opens and the focus stays where it was. Lists missing here, such as dwxz1, dwjb1 and
        // qq10 to qq12, stay at -1, and the save accepts that.
        for (const char *c :
             {"ComboBox1", "ComboBox2", "ComboBox3",  "ComboBox4",  "ComboBox5",  "ComboBox6",  "ComboBox7",
              "ComboBox8", "ComboBox9", "ComboBox10", "ComboBox11", "ComboBox12", "ComboBox13", "dwxz",
              "dwjb",      "q1",        "qq4",        "qq5",        "qq6",        "qq7",        "qq8"})
            combo(c)->setCurrentIndex(0);
        // Entry 3 of this list is " 副处长" with a leading space. savedFromPage3Once relies on it to
        // show that the text of a list entry is stored exactly as it stands, space included.
        combo("ComboBox14")->setCurrentIndex(3);
        set("Edit5", u"10"_qs);
        set("dwmc", u"澄岳医院"_qs);
        set("Edit7", u"12"_qs);
        set("q2a", u"10"_qs);
        set("q2d", u"10"_qs);
        set("q3a", u"2"_qs);
        set("q3e", u"2"_qs);
        // One box of each of the three yes/no pairs (1/2, 3/4, 12/13), and CheckBox5 so that
        // question 9 has an answer.
        for (const char *b : {"CheckBox1", "CheckBox4", "CheckBox12", "CheckBox5"})
            box(b)->setChecked(true);
    }

    // Puts an output into the working copy without opening its list window. The project name xmmc
    // is left out, since the save files the outputs under the name in the form. Call it only once
    // the window is shown, because showing empties this table. The values are bound in the order
    // name, xh, dm, which is not the order of the parameters.
    void addWorkingRow(const QString &dm, const QString &name, int xh)
    {
        db.connection().exec(u"insert into tdc_ktcc_temp (name, name1, xh, l_date, l_num, l_num1, l_num2, l_sfzr, dm) "
                             "values ($1, '杂志', $2, '2008', '3', '1.5', '2', '0', $3)"_qs,
                             {name, xh, dm});
    }

    // With true the row begins with its key, so value(0) of a row is the GUID and mid(1) the
    // answers. Tests compare whole rows this way before and after a save.
    QList<QStringList> stored() { return db.rows(u"tdc_xmfzr"_qs, db::schema::columns(u"tdc_xmfzr", true)); }
    QList<QStringList> outputs() { return db.rows(u"tdc_ktcc"_qs, db::schema::columns(u"tdc_ktcc")); }
    // Compares xmmc exactly. Outputs are stored under the trimmed project name, so pass the name
    // without surrounding spaces.
    int outputsOf(const QString &project)
    {
        return db.connection().query(u"select * from tdc_ktcc where xmmc = $1"_qs, {project}).rowCount();
    }
    // Gives the key of the stored row with this project number. A replacing save gives the row a
    // new key, so ask again after each save. Tests take an empty result to mean that no such row
    // is stored.
    QString guidOf(const QString &number)
    {
        return db.connection().query(uR"(select "GUID" from tdc_xmfzr where 项目编号 = $1)"_qs, {number}).value(0, 0);
    }

    // The tree has two levels, units at the top and questionnaires below them, and only the lower
    // level is searched. The result is null when the key has no node, for example when a row was
    // inserted by SQL and RefreshTree has not run since.
    QTreeWidgetItem *nodeOf(const QString &guid)
    {
        for (int i = 0; i < tree()->topLevelItemCount(); ++i)
            for (int j = 0; j < tree()->topLevelItem(i)->childCount(); ++j)
                if (ui::recordKey(tree()->topLevelItem(i)->child(j)) == guid)
                    return tree()->topLevelItem(i)->child(j);
        return nullptr;
    }
    void doubleClick(QTreeWidgetItem *item)
    {
        // Making the item current first lets the view scroll to it, so that the point worked out
        // next lies inside the viewport.
        tree()->setCurrentItem(item);
        const QPoint at = tree()->visualItemRect(item).center();
        // The events of a double click, sent straight to the tree (the synthesised double click of the
        // offscreen platform does not reach item views reliably).
        QWidget *viewport = tree()->viewport();
        // A mouse event carries its position both in the viewport and on the screen; the two must
        // name the same point.
        const QPointF global = viewport->mapToGlobal(QPointF(at));
        // The second element is the state of the buttons after the event, hence NoButton for both
        // releases. The full sequence is press, release, double click, release.
        const std::pair<QEvent::Type, Qt::MouseButtons> steps[] = {{QEvent::MouseButtonPress, Qt::LeftButton},
                                                                   {QEvent::MouseButtonRelease, Qt::NoButton},
                                                                   {QEvent::MouseButtonDblClick, Qt::LeftButton},
                                                                   {QEvent::MouseButtonRelease, Qt::NoButton}};
        for (const auto &[type, buttons] : steps) {
            QMouseEvent e(type, QPointF(at), global, Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(viewport, &e);
        }
    }
    // Opens a stored questionnaire the way a user does and checks that the window took its key. A
    // failed check returns from this helper only: the test is marked as failed but runs on. Where
    // the window is expected to refuse, call doubleClick directly, as
    // reopenWithoutItsOutputsIsRefused does.
    void reopen(const QString &guid)
    {
        QTreeWidgetItem *item = nodeOf(guid);
        QVERIFY2(item, "questionnaire not in the tree");
        doubleClick(item);
        QCOMPARE(w->cur_guid, guid);
    }
};

// The form in which the database holds a day. 填写日期 has " 00:00:00" after it, while 出生日期 and the
// date of an output do not.
QString today()
{
    return QDate::currentDate().toString(u"yyyy-MM-dd"_qs);
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot with _data in its
// name first, to supply the rows of the test it is named after. Each test makes its own database,
// so none depends on what an earlier one stored.
class TestPerformance : public QObject {
    Q_OBJECT
private slots:
    void windowHasItsControls();
    void saveChecksInOrder_data();
    void saveChecksInOrder();
    void totals_data();
    void totals();
    void totalsFollowTheirTriggers();
    void numericKeysAndEnter();
    void yearCheck_data();
    void yearCheck();
    void copiesFocusMovesAndOtherFields();
    void yesNoPairsAndQuestion9();
    void resetEmptiesEverything();

    void savedFromPage3Once();
    void pageWiseSavesLeaveOneRow();
    void savesAndDeletionEnterTheTrail();
    void answeringNoRefusesDuplicates();
    void reopenRestoresEveryColumn();
    void reopenDecodesStoredAnswers_data();
    void reopenDecodesStoredAnswers();
    void deleteRemovesRowAndOutputs();
    void duplicateNameWarningOnLeavingName();
    void closingOffersToSave();
    void closingKeepsTheInputWhenTheSaveDoesNotHappen();
    void failingInsertKeepsTheStoredQuestionnaire();
    void failingOutputWriteFailsTheWholeSave();
    void renamedProjectTakesItsOutputsAlong();
    void engineRollbackDuringTheOutputsChangesNothing();
    void reopenWithoutItsOutputsIsRefused();
    void showingStartsWithAnEmptyWorkingCopy();
    void opensWhileAnotherCopyWrites();
    void smallButtonsAskForTheirList();
    void windowFitsASmallScreenInTheWindowColour();
    void wheelScrollsPastAnswers();
    void aLostConnectionIsSaidWhenTheSaveFails();
    void aSaveWaitingForAnotherStationCanBeCancelled();
    void aSaveLeavesTheFirstFieldAtTheTop();
    void birthDateIsBlankUntilGiven();
    void recordTreeShowsWholeNodes();
};

// Pins down what other code and stored data depend on: object names, captions, the entries of the
// lists, length limits and the starting state. A changed list entry is more than a matter of
// looks, since answers are stored as the entry's text.
void TestPerformance::windowHasItsControls()
{
    Fixture f;
    QCOMPARE(f.w->objectName(), u"Frm_xmfzr"_qs);
    QCOMPARE(f.w->windowTitle(), u"澄岳医学科研基金项目绩效调查表-项目承担人"_qs);
    QCOMPARE(f.w->size(), QSize(952, 725));
    QVERIFY(!(f.w->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(child<QPushButton>(f.w.get(), "Button1")->text(), u"保  存(&S)"_qs);
    QCOMPARE(child<QPushButton>(f.w.get(), "Button3")->text(), u"删  除(&D)"_qs);
    QCOMPARE(child<QPushButton>(f.w.get(), "Button2")->text(), u"重  置(&C)"_qs);
    QCOMPARE(f.tabs()->count(), 3);
    QCOMPARE(f.tabs()->tabText(0), u"项目及承担人信息"_qs);
    QCOMPARE(f.tabs()->tabText(1), u"课题的绩效信息"_qs);
    QCOMPARE(f.tabs()->tabText(2), u"澄岳基金的相关信息"_qs);
    QCOMPARE(f.tabs()->widget(1)->objectName(), u"Panel2"_qs);

    // The spaces at the end of two entries belong to the text and are compared too. Trimming them
    // would make the entries differ from answers already stored.
    const QStringList completion{u"超计划完成"_qs, u"全部按计划完成  "_qs, u"有部分未按计划完成 "_qs,
                                 u"没有按计划完成"_qs};
    // The list for the present post differs from the one for the earlier post below: its deputy
    // entry has a leading space and it has no "其它", so it holds seven entries and the other eight.
    const QStringList adminNow{u"院长"_qs, u"副院长"_qs, u"处长"_qs, u" 副处长"_qs, u"科长"_qs, u"副科长"_qs, u"无"_qs};
    const QStringList admin{u"院长"_qs, u"副院长"_qs, u"处长"_qs, u"副处长"_qs,
                            u"科长"_qs, u"副科长"_qs, u"其它"_qs, u"无"_qs};
    const QStringList unitKind{u"中央单位"_qs, u"市直属单位"_qs, u"军队单位"_qs,
                               u"行业单位"_qs, u"区县级单位"_qs, u"其它"_qs};
    const QStringList effect{u"很大"_qs, u"较大"_qs, u"一般"_qs, u"不大"_qs, u"很小或无"_qs};
    const std::pair<const char *, QStringList> lists[] = {
        {"q1", completion},   {"ComboBox14", adminNow},
        {"ComboBox8", admin}, {"dwxz", unitKind},
        {"dwxz1", unitKind},  {"ComboBox2", {u"临床医学"_qs, u"卫生管理"_qs, u"其它"_qs}},
        {"qq12", effect},     {"ComboBox4", {u"博士"_qs, u"硕士"_qs, u"学士"_qs, u"学士以下"_qs}}};
    // Index -1 means nothing is chosen. The save checks depend on it, since a list that began at
    // its first entry could not be told from an answered one.
    for (const auto &[name, items] : lists) {
        QComboBox *c = f.combo(name);
        QStringList shown;
        for (int i = 0; i < c->count(); ++i)
            shown << c->itemText(i);
        QCOMPARE(shown, items);
        QCOMPARE(c->currentIndex(), -1);
        QVERIFY(!c->isEditable());
    }

    // The limits apply to typing and to setText alike. numericKeysAndEnter shows their effect, for
    // example "2005" as the longest year.
    const std::pair<const char *, int> limits[] = {{"Edit6", 4}, {"Edit5", 2}, {"Edit7", 2},
                                                   {"q2a", 7},   {"q2c", 7},   {"q3d", 2}};
    for (const auto &[name, length] : limits)
        QCOMPARE(f.edit(name)->maxLength(), length);

    // isHidden asks whether the control itself was hidden. isVisible would be false for everything
    // on a tab page that is not in front, so it could not tell these fields from ordinary ones.
    for (const char *hidden : {"dwmc1", "dwxz1", "txtdwxz1", "dwjb1", "q41a", "q41c", "q43a", "q44d", "q47b", "qq121",
                               "qq14", "qq15", "Edit3", "txtdwxz", "txtqq8"})
        QVERIFY2(child<QWidget>(f.w.get(), hidden)->isHidden(), hidden);
    // Totals, counts and header copies. The window's code and the tests can still set their text;
    // only the user cannot.
    for (const char *readOnly : {"q2d", "q3e", "q41b", "q44a", "q46d", "Edit8", "Edit13"})
        QVERIFY2(f.edit(readOnly)->isReadOnly(), readOnly);
    for (int i = 1; i <= 13; ++i) {
        auto *b = child<QToolButton>(f.w.get(), qPrintable(u"SpeedButton%1"_qs.arg(i)));
        QCOMPARE(b->toolTip(), u"点击图标修改具体内容"_qs);
    }
    QCOMPARE(f.date("DateTimePicker1")->displayFormat(), u"yyyy-MM-dd"_qs);
    QCOMPARE(f.date("DateTimePicker2")->text().trimmed(), QString()); // blank until a date is given
    QCOMPARE(f.date("DateTimePicker1")->date(), QDate::currentDate());

    // The row is written in the table's column order.
    QStringList written;
    // Ties the window's own column list to the schema. If a column is added to one and not the
    // other, or their order differs, this fails before a value can land under the wrong column.
    for (const xmfzr::Column &c : xmfzr::columns())
        written << c.column;
    QCOMPARE(written, db::schema::columns(u"tdc_xmfzr"));
}

namespace {
// One reason for the save to refuse. spoil breaks a form that fillValid has made valid, message is
// the text expected in the box, page the tab index the window must switch to, and focus the
// control that must end up focused.
struct CheckCase {
    const char *message;
    int page; // -1: the page stays
    // Null means that the focus is not checked.
    const char *focus;
    std::function<void(Fixture &)> spoil;
};

// Empties a list by setting index -1, or a text field by clearing it. Any control that is not a
// list is taken to be a QLineEdit without a test, so other types must not be passed. The lambda
// keeps only the pointer to the name, which is why the name must be a string literal: the cases
// live in a static vector.
std::function<void(Fixture &)> clearing(const char *name)
{
    return [name](Fixture &f) {
        QWidget *w = child<QWidget>(f.w.get(), name);
        if (auto *c = qobject_cast<QComboBox *>(w))
            c->setCurrentIndex(-1);
        else
            qobject_cast<QLineEdit *>(w)->clear();
    };
}
std::function<void(Fixture &)> unticking(const char *name)
{
    return [name](Fixture &f) { f.box(name)->setChecked(false); };
}

// The table is static so that the data function and the test read the same entries by index. Each
// case starts from a valid form, so the message can come only from the check that the case breaks.
// A new save check needs an entry here, and a valid value in fillValid.
const std::vector<CheckCase> &checkCases()
{
    static const std::vector<CheckCase> cases = {
        {"请填写项目名称", 0, "Edit1", clearing("Edit1")},
        {"请填写项目编号", 0, "Edit2", clearing("Edit2")},
        {"请填写项目人负责人姓名", 0, "Edit4", clearing("Edit4")},
        {"请填写立项时间", 0, "Edit6", clearing("Edit6")},
        {"请选择项目类别", 0, "ComboBox1", clearing("ComboBox1")},
        {"请选择项目内容分类", 0, "ComboBox2", clearing("ComboBox2")},
        {"请选择性别", 0, "ComboBox3", clearing("ComboBox3")},
        {"请选择学位", 0, "ComboBox4", clearing("ComboBox4")},
        {"请选择研究生导师", 0, "ComboBox5", clearing("ComboBox5")},
        {"请选择技术职称", 0, "ComboBox6", clearing("ComboBox6")},
        {"请选择职业性质", 0, "ComboBox9", clearing("ComboBox9")},
        {"请选择业务职务", 0, "ComboBox7", clearing("ComboBox7")},
        {"请选择行政职务", 0, "ComboBox8", clearing("ComboBox8")},
        {"请录入工作年限", 0, "Edit5", [](Fixture &f) { f.set("Edit5", u"  "_qs); }},
        {"请填写单位名称", 0, "dwmc", clearing("dwmc")},
        {"请填写单位性质", 0, "dwxz", clearing("dwxz")},
        {"请填写单位级别", 0, "dwjb", clearing("dwjb")},
        {"请选择承担人现信息学位情况", 0, "ComboBox10", clearing("ComboBox10")},
        {"请选择择承担人现信息研究生导师情况", 0, "ComboBox11", clearing("ComboBox11")},
        {"请选择择承担人现信息技术职称情况", 0, "ComboBox12", clearing("ComboBox12")},
        {"请选择择承担人现信息业务职务情况", 0, "ComboBox13", clearing("ComboBox13")},
        {"请选择择承担人现信息行政职务情况", 0, "ComboBox14", clearing("ComboBox14")},
        {"请录入择承担人现信息工作年限", 0, "Edit7", clearing("Edit7")},
        {"请录入课题经费获得情况", 1, "q2a",
         [](Fixture &f) {
             // The part and the total are both changed: an empty q2a with a total of 0 counts as
             // no funding given, and the focus goes to q2a. The next case blanks the total q3e
             // alone and the focus still goes to the first part, q3a, since a total cannot be
             // typed.
             f.set("q2a", {});
             f.set("q2d", u"0"_qs);
         }},
        {"请录入本课题参加单位数量", 1, "q3a", [](Fixture &f) { f.set("q3e", u" "_qs); }},
        {"请选择课题计划完成情况", 1, "q1", clearing("q1")},
        {"请录入项目产出的具体内容", -1, nullptr,
         [](Fixture &f) {
             // Ticking "是" opens the new-techniques list; it is closed without a row.
             testsupport::whenModal([](QWidget *list) { list->close(); });
             // Ticking this button opens a modal list, and setChecked does not return until the
             // list is closed. The call that closes it must therefore be arranged beforehand.
             f.radio("RadioButton1")->setChecked(true);
         }},
        {"请选择本项目是否为您首次获得的科研课题", 2, "CheckBox1", unticking("CheckBox1")},
        {"请选择本项目是否为您获得的最高级别课题", 2, "CheckBox4", unticking("CheckBox4")},
        {"请选择本项目是否为您获得的经费最多课题", 2, "CheckBox12", unticking("CheckBox12")},
        {"请选择您认为澄岳基金对社区医疗服务的促进作用体现在哪些方面", 2, "CheckBox5", unticking("CheckBox5")},
        {"选择其它，需录入具体内容", 2, "txtqq8",
         [](Fixture &f) {
             // Ticking the box asks for a text as well. Two spaces stand in for it, so the case
             // also shows that blanks count as nothing entered, as they do for Edit5 above.
             f.box("CheckBox9")->setChecked(true);
             f.set("txtqq8", u"  "_qs);
         }},
        {"请选择您认为澄岳基金对您所在的学科水平提高的作用", 2, "qq4", clearing("qq4")},
        {"请选择您认为澄岳基金对您所在的学科、专科建设的作用", 2, "qq5", clearing("qq5")},
        {"请选择您认为澄岳基金对您所在的学科人才培养的作用", 2, "qq6", clearing("qq6")},
        {"请选择您认为澄岳基金对培养临床医生科研意识的作用", 2, "qq7", clearing("qq7")},
        {"请选择您认为澄岳基金对培养临床医生科研能力的作用", 2, "qq8", clearing("qq8")},
    };
    return cases;
}
} // namespace

void TestPerformance::saveChecksInOrder_data()
{
    // The index -1 stands for the untouched valid form. The numbers in the row names start at 1
    // and the indexes at 0, so the row "1 请填写项目名称" carries index 0.
    QTest::addColumn<int>("index");
    QTest::newRow("all valid") << -1;
    for (int i = 0; i < int(checkCases().size()); ++i)
        QTest::newRow(qPrintable(u"%1 %2"_qs.arg(i + 1).arg(QString::fromUtf8(checkCases()[size_t(i)].message)))) << i;
}

void TestPerformance::saveChecksInOrder()
{
    QFETCH(int, index);
    Fixture f;
    f.fillValid();
    // Without this case the refusals below would prove little: a valid form that was itself
    // refused could make them pass for the wrong reason.
    if (index < 0) {
        // The valid questionnaire passes every check and is stored.
        f.tabs()->setCurrentIndex(2);
        f.script.expectOk(u"保存成功"_qs);
        f.save();
        QVERIFY(f.script.done());
        QCOMPARE(f.db.count(u"tdc_xmfzr"_qs), 1);
        return;
    }
    const CheckCase &c = checkCases()[size_t(index)];
    // The order matters: fill, spoil, leave the page, then save. Spoiling may move the focus or
    // open a list, so the starting tab is set after it.
    c.spoil(f);
    // Start away from the page the check leads to, so that the switch shows.
    const int start = c.page < 0 ? 1 : (c.page + 1) % 3;
    f.tabs()->setCurrentIndex(start);
    f.script.expectOk(QString::fromUtf8(c.message));
    f.save();
    QVERIFY(f.script.done());
    QCOMPARE(f.script.last().caption, u"提示"_qs);
    QCOMPARE(f.script.last().icon, ui::Icon::Information);
    QCOMPARE(f.tabs()->currentIndex(), c.page < 0 ? start : c.page);
    // The focus may arrive only once the event loop runs again after the box has closed, so it is
    // waited for and not read at once.
    if (c.focus)
        QTRY_COMPARE(f.focusName(), QString::fromLatin1(c.focus));
    // A refusal writes nothing and leaves the save button usable for the next try.
    QCOMPARE(f.db.count(u"tdc_xmfzr"_qs), 0);
    QVERIFY(child<QPushButton>(f.w.get(), "Button1")->isEnabled());
}

void TestPerformance::totals_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("c");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty counts as 0") << ""
                                       << "3.5"
                                       << "2"
                                       << "5.5"
                                       << "";
    QTest::newRow("all empty") << ""
                               << ""
                               << ""
                               << "0"
                               << "";
    QTest::newRow("no trailing zeros") << "12.50"
                                       << ""
                                       << ""
                                       << "12.5"
                                       << "";
    QTest::newRow("shortest form") << "0.1"
                                   << "0.2"
                                   << ""
                                   << "0.3"
                                   << "";
    QTest::newRow("no thousands separator") << "1234567"
                                            << "1234567"
                                            << "1234567"
                                            << "3703701"
                                            << "";
    QTest::newRow("lone full stop keeps the old total") << "."
                                                        << "1"
                                                        << ""
                                                        << "7"
                                                        << "请核对所填金额";
}

void TestPerformance::totals()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, c);
    QFETCH(QString, total);
    QFETCH(QString, message);
    Fixture f;
    // A total from before, to tell the outcomes apart. Readable parts replace the 7, even by 0
    // when all are empty, while a lone "." leaves it standing.
    f.set("q2d", u"7"_qs);
    testsupport::focusTo(f.edit("Edit4"));
    testsupport::typeText(f.edit("q2a"), a);
    testsupport::typeText(f.edit("q2b"), b);
    testsupport::typeText(f.edit("q2c"), c);
    if (!message.isEmpty())
        f.script.expectOk(message);
    // The sum is worked out when the focus leaves a part, not while typing. Going into q2c and out
    // again is that trigger, and the message, if any, must already be expected.
    testsupport::focusTo(f.edit("q2c"));
    testsupport::focusTo(f.edit("Edit4"));
    QVERIFY(f.script.done());
    QCOMPARE(f.edit("q2d")->text(), total);
    // This message looks different from the save checks: it carries the application's title and no
    // icon, where they use the caption "提示" and the information icon.
    if (!message.isEmpty()) {
        QCOMPARE(f.script.last().caption, ui::applicationTitle());
        QCOMPARE(f.script.last().icon, ui::Icon::None);
    }
}

void TestPerformance::totalsFollowTheirTriggers()
{
    Fixture f;
    // Leaving the field leave must bring expected into total. The third and second groups add
    // 1+2+3 = 6 and 2+1 = 3, the first 1+2+3+4 = 10, and the achievements 1+1+1 = 3.
    const struct {
        const char *leave;
        const char *total;
        const char *expected;
    } cases[] = {
        {"q3d", "q3e", "10"},  {"q44c", "q44a", "3"},
        {"q45b", "q45a", "6"}, {"q46c", "q46a", ""}, // only the first achievements field recomputes
        {"q46b", "q46a", "3"},
    };
    // Filled with setText, so no total is worked out yet. That is why q46a can still be empty when
    // q46c is left; the q46c case has to stay before the q46b case, which fills that total.
    for (const char *name : {"q3a", "q45b", "q46b", "q46c", "q46d", "q44c"})
        f.set(name, u"1"_qs);
    f.set("q3b", u"2"_qs);
    f.set("q3c", u"3"_qs);
    f.set("q3d", u"4"_qs);
    f.set("q44b", u"2"_qs);
    f.set("q45c", u"2"_qs);
    f.set("q45d", u"3"_qs);
    f.tabs()->setCurrentIndex(1);
    for (const auto &c : cases) {
        testsupport::focusTo(f.edit(c.leave));
        testsupport::focusTo(f.edit("q2a"));
        QVERIFY2(f.edit(c.total)->text() == QString::fromLatin1(c.expected), c.leave);
    }
    // A count that cannot be read: the quantity message, the total unchanged.
    f.set("q3a", u"."_qs);
    // The counts have a message of their own, other than the one for amounts. q3e keeps the 10
    // from the first case above.
    f.script.expectOk(u"请核对所填数量"_qs);
    testsupport::focusTo(f.edit("q3a"));
    testsupport::focusTo(f.edit("q2a"));
    QVERIFY(f.script.done());
    QCOMPARE(f.edit("q3e")->text(), u"10"_qs);
}

// Follows single keys through the fields: which characters are let in, where the length limit
// cuts, and where Enter goes. The setting that makes Enter move on is switched off for this test,
// so that the moves seen at the count fields are their own.
void TestPerformance::numericKeysAndEnter()
{
    const testsupport::EnterMovesOn off(false);
    Fixture f;
    f.tabs()->setCurrentIndex(1);
    QLineEdit *q2a = f.edit("q2a");
    testsupport::focusTo(q2a);
    // Read key by key: 1, the full stop and 2 go in, the second full stop is dropped, 3 goes in,
    // and the letter and the Chinese character are dropped. That leaves 1.23.
    testsupport::typeText(q2a, u"1.2.3a中"_qs);
    QCOMPARE(q2a->text(), u"1.23"_qs);
    // With the setting off, Enter in an amount field neither moves the focus nor changes the text.
    testsupport::pressEnter(q2a);
    QCOMPARE(f.focusName(), u"q2a"_qs);
    QCOMPARE(q2a->text(), u"1.23"_qs);
    // Typing goes on behind the four characters already there. 4, 5 and 6 bring the field to
    // seven, and 7, 8 and 9 no longer fit.
    testsupport::typeText(q2a, u"456789"_qs);
    QCOMPARE(q2a->text(), u"1.23456"_qs); // seven characters at most

    f.tabs()->setCurrentIndex(0);
    // The letter o is refused, 2, 0, 0 and 5 fill the four places, and the last 1 finds no room.
    // In the same way the next field drops x, keeps 1 and 2 and has no room for 3.
    testsupport::typeText(f.edit("Edit6"), u"2o0051"_qs);
    QCOMPARE(f.edit("Edit6")->text(), u"2005"_qs);
    testsupport::typeText(f.edit("Edit5"), u"1x23"_qs);
    QCOMPARE(f.edit("Edit5")->text(), u"12"_qs);

    // Count fields take no typing; Enter walks on.  They show counts here, so entering one opens no list.
    f.tabs()->setCurrentIndex(1);
    testsupport::typeText(f.edit("q41d"), u"5"_qs);
    QCOMPARE(f.edit("q41d")->text(), QString());
    // Buttons without a count field have an empty name and are passed over.
    for (const xmfzr::OutputButton &b : xmfzr::outputButtons())
        if (!b.count.isEmpty())
            f.set(qPrintable(b.count), u"1"_qs);
    const std::pair<const char *, const char *> chain[] = {
        {"q41d", "q42a"}, {"q43b", "q44b"}, {"q44c", "q45b"}, {"q46d", "RadioButton1"}, {"q41b", "q45d"}};
    for (const auto &[from, to] : chain) {
        // Each step sets the focus itself instead of going on from the last target, because the
        // pairs do not form one unbroken path.
        f.edit(from)->setFocus(Qt::OtherFocusReason);
        QCOMPARE(f.focusName(), QString::fromLatin1(from));
        testsupport::pressEnter(f.edit(from));
        QCOMPARE(f.focusName(), QString::fromLatin1(to));
    }
    QVERIFY(f.script.shown().isEmpty());
}

// Both bounds are inside: 1949 and the current year pass, 1948 and 2099 do not. An empty year
// passes here, on leaving the field; it is the save that insists on one.
void TestPerformance::yearCheck_data()
{
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("message");
    QTest::newRow("future") << "2099"
                            << "年份不应大于当前年度";
    QTest::newRow("before 1949") << "1948"
                                 << "年份输入错误";
    QTest::newRow("two digits") << "19"
                                << "年份应该为4位";
    QTest::newRow("1949") << "1949"
                          << "";
    QTest::newRow("this year") << QString::number(QDate::currentDate().year()) << "";
    QTest::newRow("empty") << ""
                           << "";
}

// The check runs when Edit6 loses the focus. A bad year is reported, stays in the field to be
// corrected, and draws the focus back to it.
void TestPerformance::yearCheck()
{
    QFETCH(QString, year);
    QFETCH(QString, message);
    Fixture f;
    QLineEdit *edit6 = f.edit("Edit6");
    testsupport::focusTo(edit6);
    testsupport::typeText(edit6, year);
    if (!message.isEmpty())
        f.script.expectOk(message);
    testsupport::focusTo(f.edit("Edit4"));
    QVERIFY(f.script.done());
    if (message.isEmpty()) {
        QVERIFY(f.script.shown().isEmpty());
        // If the window had arranged to take the focus back, that would happen only when events
        // are processed. Running them first makes the check that the focus stays in Edit4 mean
        // something.
        QCoreApplication::processEvents();
        QCOMPARE(f.focusName(), u"Edit4"_qs);
    } else {
        QCOMPARE(f.script.last().caption, u"提示"_qs);
        QTRY_COMPARE(f.focusName(), u"Edit6"_qs);
        QCOMPARE(edit6->text(), year); // the value stays
    }
}

// Covers what happens between fields: the header copies on pages 2 and 3, the Tab order that
// passes over read-only fields, and the text fields that appear with "其它".
void TestPerformance::copiesFocusMovesAndOtherFields()
{
    Fixture f;
    testsupport::focusTo(f.edit("Edit1"));
    testsupport::typeText(f.edit("Edit1"), u"课题甲"_qs);
    testsupport::focusTo(f.edit("Edit2"));
    testsupport::typeText(f.edit("Edit2"), u"BJ-7"_qs);
    testsupport::focusTo(f.edit("Edit4"));
    testsupport::typeText(f.edit("Edit4"), u"王五"_qs);
    // Leaving the third field completes the copying. Name, number and person each go to one field
    // on page 2 and one on page 3, for example the name to Edit12 and Edit9.
    testsupport::focusTo(f.edit("dwmc"));
    for (const char *name : {"Edit9", "Edit12"})
        QCOMPARE(f.edit(name)->text(), u"课题甲"_qs);
    for (const char *name : {"Edit8", "Edit11"})
        QCOMPARE(f.edit(name)->text(), u"BJ-7"_qs);
    for (const char *name : {"Edit10", "Edit13"})
        QCOMPARE(f.edit(name)->text(), u"王五"_qs);

    // The copies and the totals are shown, never typed: entering one keeps the focus there, where a key
    // changes nothing; Tab passes over them to the next question in the paper form's order.
    f.tabs()->setCurrentIndex(1);
    // Each row names the field in which Tab is pressed and the control that must get the focus.
    // From q2c it passes over the total q2d to q3a; from q3d it passes over q3e to the first small
    // button.
    const struct {
        const char *from;
        const char *lands;
    } tabs[] = {{"q2c", "q3a"}, {"q3d", "SpeedButton1"}, {"q44c", "SpeedButton9"}, {"q2a", "q2b"}};
    for (const auto &t : tabs) {
        // Set afresh each round, since the round before may have typed a 9 into one of these. With
        // every part at 1, the totals belonging to them are 3 and 4.
        for (const char *name : {"q2a", "q2b", "q2c", "q3a", "q3b", "q3c", "q3d"})
            f.set(name, u"1"_qs);
        f.set("q2d", u"3"_qs);
        f.set("q3e", u"4"_qs);
        f.edit(t.from)->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(f.edit(t.from), Qt::Key_Tab);
        QVERIFY2(f.focusName() == QString::fromLatin1(t.lands), qPrintable(t.from + (u" → "_qs + f.focusName())));
        // The key goes to whatever has the focus now. If Tab had landed in the wrong place, the 9
        // would show up in a field that should still hold 1.
        QTest::keyClicks(QApplication::focusWidget(), u"9"_qs);
        for (const char *name : {"q2a", "q2b", "q2c", "q3a", "q3b", "q3c", "q3d"})
            if (QByteArrayView(name) != t.lands)
                QVERIFY2(f.edit(name)->text() == u"1"_qs, name);
        if (QByteArrayView(t.lands) == "q3a")
            QCOMPARE(f.edit("q3a")->text(), u"9"_qs); // Tab selects what the field held
    }
    // Back again, Shift+Tab is not sent forward either.
    f.edit("q3a")->setFocus(Qt::OtherFocusReason);
    // Going backwards needs its own check: code that sends the focus on from a total to the next
    // question could catch Shift+Tab as well and trap the user.
    QTest::keyClick(f.edit("q3a"), Qt::Key_Backtab);
    QCOMPARE(f.focusName(), u"q2c"_qs);
    for (const auto &[page, copy] :
         {std::pair{2, "Edit8"}, {2, "Edit10"}, {1, "Edit12"}, {1, "q2d"}, {1, "q3e"}, {1, "q44a"}, {1, "q46a"}}) {
        f.tabs()->setCurrentIndex(page);
        // Without TabFocus the field is left out of the Tab order, yet it can still be given the
        // focus directly, for instance to copy its text. The key typed there must change nothing.
        QVERIFY2(!(f.edit(copy)->focusPolicy() & Qt::TabFocus), copy);
        testsupport::focusTo(f.edit(copy));
        QVERIFY2(f.focusName() == QString::fromLatin1(copy), copy);
        const QString before = f.edit(copy)->text();
        QTest::keyClicks(f.edit(copy), u"7"_qs);
        QVERIFY2(f.edit(copy)->text() == before, copy);
    }
    QCOMPARE(f.edit("q2a")->text(), u"1"_qs);

    // "其它" shows its text field and puts the focus there; another choice hides and empties it.
    f.tabs()->setCurrentIndex(0);
    // other is the position of "其它" in each list: 2 in the first, 5 in the second.
    const struct {
        const char *list;
        int other;
        const char *text;
    } others[] = {{"ComboBox2", 2, "Edit3"}, {"dwxz", 5, "txtdwxz"}};
    for (const auto &o : others) {
        f.choose(o.list, o.other);
        QVERIFY(f.edit(o.text)->isVisible());
        QCOMPARE(f.focusName(), QString::fromLatin1(o.text));
        testsupport::typeText(f.edit(o.text), u"中医"_qs);
        f.choose(o.list, 0);
        QVERIFY(!f.edit(o.text)->isVisible());
        QCOMPARE(f.edit(o.text)->text(), QString());
    }
    // Chosen by the window's own code, the list leaves its text field alone.
    f.combo("ComboBox2")->setCurrentIndex(2);
    QVERIFY(!f.edit("Edit3")->isVisible());
}

void TestPerformance::yesNoPairsAndQuestion9()
{
    Fixture f;
    f.tabs()->setCurrentIndex(2);
    // The text colour marks the answer: blue while a box is ticked, black otherwise. When one box
    // of a pair is ticked, the other has to lose both its tick and its blue.
    auto colour = [&](const char *name) { return f.box(name)->palette().color(QPalette::WindowText); };
    f.click("CheckBox1");
    QVERIFY(f.box("CheckBox1")->isChecked());
    QCOMPARE(colour("CheckBox1"), QColor(Qt::blue));
    f.click("CheckBox2");
    QVERIFY(f.box("CheckBox2")->isChecked());
    QVERIFY(!f.box("CheckBox1")->isChecked());
    QCOMPARE(colour("CheckBox2"), QColor(Qt::blue));
    QCOMPARE(colour("CheckBox1"), QColor(Qt::black));
    // Clicking a ticked box takes the tick away and does not tick its partner, so a pair can be
    // left unanswered. That is the state the save checks refuse.
    f.click("CheckBox2");
    QVERIFY(!f.box("CheckBox2")->isChecked());
    QCOMPARE(colour("CheckBox2"), QColor(Qt::black));
    f.click("CheckBox3");
    f.click("CheckBox4");
    QVERIFY(f.box("CheckBox4")->isChecked() && !f.box("CheckBox3")->isChecked());
    f.click("CheckBox13");
    f.click("CheckBox12");
    QVERIFY(f.box("CheckBox12")->isChecked() && !f.box("CheckBox13")->isChecked());

    // Question 9 takes several answers at once, except for CheckBox10 and CheckBox11, which
    // exclude the rest and each other. Ticking one of those clears the others along with the text
    // for "其它"; ticking an ordinary box clears the one that stands alone.
    f.click("CheckBox5");
    f.click("CheckBox9");
    QVERIFY(f.edit("txtqq8")->isVisible());
    QCOMPARE(f.focusName(), u"txtqq8"_qs);
    testsupport::typeText(f.edit("txtqq8"), u"义诊"_qs);
    f.click("CheckBox10"); // 不了解 stands alone
    for (const char *name : {"CheckBox5", "CheckBox9"})
        QVERIFY(!f.box(name)->isChecked());
    QVERIFY(!f.edit("txtqq8")->isVisible());
    QCOMPARE(f.edit("txtqq8")->text(), QString());
    f.click("CheckBox9");
    QVERIFY(!f.box("CheckBox10")->isChecked());
    f.click("CheckBox7");
    f.click("CheckBox11"); // 没什么作用 stands alone too
    for (const char *name : {"CheckBox7", "CheckBox9", "CheckBox10"})
        QVERIFY(!f.box(name)->isChecked());
    f.click("CheckBox8");
    QVERIFY(!f.box("CheckBox11")->isChecked());
    QVERIFY(f.box("CheckBox8")->isChecked());
}

// Dirties one control of each kind, hidden text fields and the working copy included, and expects
// a single click on Button2 to bring back the state of a newly shown window. No question may be
// asked on the way.
void TestPerformance::resetEmptiesEverything()
{
    Fixture f;
    f.fillValid();
    f.choose("ComboBox2", 2);
    f.set("Edit3", u"中医"_qs);
    f.set("q47b", u"x"_qs);
    f.set("Edit12", u"课题甲"_qs);
    f.memo("q48")->setPlainText(u"其它"_qs);
    f.box("CheckBox9")->setChecked(true);
    f.set("txtqq8", u"义诊"_qs);
    // RadioButton2 and not RadioButton1, since ticking the first would open a modal list.
    f.radio("RadioButton2")->setChecked(true);
    f.date("DateTimePicker2")->setDate(QDate(1970, 1, 1));
    f.addWorkingRow(u"1"_qs, u"论文"_qs, 1);
    // A made-up key without a stored row. It shows that resetting lets go of the opened
    // questionnaire; a key left behind would make the next save count as a replacement.
    f.w->cur_guid = u"{X}"_qs;
    f.tabs()->setCurrentIndex(2);

    f.click("Button2");
    QVERIFY(f.w->cur_guid.isEmpty());
    QCOMPARE(f.tabs()->currentIndex(), 0);
    // The window's own controls, not those of the output-list windows it holds.
    for (QLineEdit *e : f.w->findChildren<QLineEdit *>())
        if (e->window() == f.w.get() && !qobject_cast<QDateEdit *>(e->parentWidget()))
            QVERIFY2(e->text().isEmpty(), qPrintable(e->objectName()));
    for (QComboBox *c : f.w->findChildren<QComboBox *>())
        if (c->window() == f.w.get())
            QVERIFY2(c->currentIndex() == -1, qPrintable(c->objectName()));
    for (QCheckBox *b : f.w->findChildren<QCheckBox *>())
        QVERIFY2(!b->isChecked(), qPrintable(b->objectName()));
    // Radio buttons that share a parent exclude each other by default, and the checked one cannot
    // simply be unticked. Both being off is therefore worth a check of its own.
    QVERIFY(!f.radio("RadioButton1")->isChecked() && !f.radio("RadioButton2")->isChecked());
    QVERIFY(f.memo("q48")->toPlainText().isEmpty());
    QVERIFY(f.edit("Edit3")->isHidden());
    QVERIFY(f.edit("txtqq8")->isHidden());
    QCOMPARE(f.date("DateTimePicker2")->text().trimmed(), QString());
    QCOMPARE(f.date("DateTimePicker1")->date(), QDate::currentDate());
    // The working copy must go with the form, or the next questionnaire would be saved with these
    // outputs.
    QCOMPARE(f.db.count(u"tdc_ktcc_temp"_qs), 0);
    QVERIFY(f.script.shown().isEmpty());
}

// Follows one questionnaire through its whole life: saved from the last page, read back column by
// column, shown in the tree, reopened and deleted. The name has a space at each end because the
// two tables treat it differently: the questionnaire keeps it as typed, the outputs carry it
// trimmed.
void TestPerformance::savedFromPage3Once()
{
    Fixture f;
    f.fillValid(u" 课题甲 "_qs);
    f.addWorkingRow(u"1"_qs, u"论文A"_qs, 1);
    f.addWorkingRow(u"1"_qs, u"论文A"_qs, 1); // the same item twice reaches the store once
    f.addWorkingRow(u"2"_qs, u"期刊B"_qs, 1);
    // Saved from the last page, the questionnaire is complete, so the window empties itself
    // afterwards. Saves from pages 1 and 2 keep the input and move on a page.
    f.tabs()->setCurrentIndex(2);
    f.script.expectOk(u"保存成功"_qs);
    f.save();
    QVERIFY(f.script.done());

    const auto rows = f.stored();
    QCOMPARE(rows.size(), 1);
    const db::RowSet row = f.db.connection().query(u"select * from tdc_xmfzr"_qs);
    QCOMPARE(row.value(0, u"项目名称"), u" 课题甲 "_qs); // as typed
    QCOMPARE(row.value(0, u"现行政职务"), u" 副处长"_qs);
    QCOMPARE(row.value(0, u"q1"), u"超计划完成"_qs);
    QCOMPARE(row.value(0, u"填写日期"), today() + u" 00:00:00"_qs);
    QCOMPARE(row.value(0, u"出生日期"), today()); // never given: the day of the save
    QCOMPARE(row.value(0, u"qq1"), u"是"_qs);
    QCOMPARE(row.value(0, u"qq9"), u"社区的医疗与服务能力"_qs);
    QCOMPARE(row.value(0, u"q47a"), QString());
    // The key has the form of a random GUID in braces and capitals: the third group begins with 4,
    // and the fourth with 8, 9, A or B.
    QVERIFY(QRegularExpression(u"^\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}$"_qs)
                .match(row.value(0, u"GUID"))
                .hasMatch());

    const auto out = f.outputs();
    // Three rows were in the working copy, two of them the same, so two are stored.
    QCOMPARE(out.size(), 2);
    for (const QStringList &o : out) {
        QCOMPARE(o.value(0), u"课题甲"_qs); // xmmc trimmed
        QCOMPARE(o.value(1), today());
    }
    QCOMPARE(f.db.connection().query(u"select * from tdc_ktcc where name = '论文A' and dm = '1'"_qs).rowCount(), 1);

    // The window is empty again and the tree shows the questionnaire under its unit.
    QVERIFY(f.w->cur_guid.isEmpty());
    QVERIFY(f.edit("Edit1")->text().isEmpty());
    QCOMPARE(f.tabs()->currentIndex(), 0);
    QCOMPARE(f.db.count(u"tdc_ktcc_temp"_qs), 0);
    QCOMPARE(f.tree()->topLevelItemCount(), 1);
    QCOMPARE(f.tree()->topLevelItem(0)->text(0), u"澄岳医院"_qs);
    QCOMPARE(f.tree()->topLevelItem(0)->child(0)->text(0), u"张三(BJ-001)"_qs);
    QCOMPARE(ui::recordKey(f.tree()->topLevelItem(0)->child(0)), row.value(0, u"GUID"));

    // The outputs belong to the trimmed name: reopening brings them back, deleting removes them.
    f.reopen(row.value(0, u"GUID"));
    QCOMPARE(f.edit("Edit1")->text(), u" 课题甲 "_qs);
    QCOMPARE(f.db.count(u"tdc_ktcc_temp"_qs), 2);
    f.script.expectYes(u"是否删除选中的项目承担人信息"_qs);
    f.click("Button3");
    QVERIFY(f.script.done());
    // No is the default answer, so pressing Enter without reading does not delete.
    QCOMPARE(f.script.last().defaultAnswer, ui::Answer::No);
    QCOMPARE(f.db.count(u"tdc_xmfzr"_qs), 0);
    QCOMPARE(f.db.count(u"tdc_ktcc"_qs), 0);
}

// Saves the same questionnaire from each page in turn. The first save inserts the row; each later
// one replaces it under a new key, which cur_guid must follow, or the next save would aim at a row
// that no longer exists.
void TestPerformance::pageWiseSavesLeaveOneRow()
{
    Fixture f;
    // Another project of the same name: the window must hold the key of its own row, not this one's.
    f.db.connection().exec(
        u"insert into tdc_xmfzr (项目名称, 项目编号, 单位名称, 姓名) values ('课题甲', 'X-9', '别院', '赵六')"_qs);
    const QString other = f.guidOf(u"X-9"_qs);
    f.fillValid();
    f.addWorkingRow(u"3"_qs, u"著作"_qs, 1);
    f.addWorkingRow(u"8"_qs, u"专利"_qs, 1);

    f.script.expectOk(u"项目及承担人信息保存成功"_qs);
    f.save();
    QCOMPARE(f.tabs()->currentIndex(), 1);
    const QString first = f.guidOf(u"BJ-001"_qs);
    QVERIFY(!first.isEmpty());
    QCOMPARE(f.w->cur_guid, first);

    // The answers are queued in the order the boxes come: first the question whether to overwrite,
    // then the report.
    f.script.expectYes(u"您在原来数据基础上进行修改，是否覆盖"_qs).expectOk(u"课题的绩效信息保存成功"_qs);
    f.save();
    QCOMPARE(f.tabs()->currentIndex(), 2);
    const QString second = f.guidOf(u"BJ-001"_qs);
    QVERIFY(second != first);
    QCOMPARE(f.w->cur_guid, second);

    f.script.expectYes(u"您在原来数据基础上进行修改，是否覆盖"_qs).expectOk(u"保存成功"_qs);
    f.save();
    QVERIFY(f.script.done());
    // Two rows in all: the other project's, with its key unchanged, and one for BJ-001 despite
    // three saves.
    QCOMPARE(f.db.count(u"tdc_xmfzr"_qs), 2);
    QCOMPARE(f.db.connection().query(u"select * from tdc_xmfzr where 项目编号 = 'BJ-001'"_qs).rowCount(), 1);
    QCOMPARE(f.guidOf(u"X-9"_qs), other);
    // Each save writes the outputs anew in place of the old ones. Had they only been added, three
    // saves of two outputs would have left six.
    QCOMPARE(f.outputs().size(), 2);
    QVERIFY(f.w->cur_guid.isEmpty());
}

// A save, its replacement and the deletion each leave one row in the audit trail, naming the project.
void TestPerformance::savesAndDeletionEnterTheTrail()
{
    Fixture f;
    // The trail records who acted, so an account is named before the first save. The call takes no
    // connection: the account does not belong to this fixture.
    maintenance::audit::setCurrentAccount(u"录入员"_qs);
    f.fillValid();
    f.script.expectOk(u"项目及承担人信息保存成功"_qs);
    f.save();
    const QString first = f.guidOf(u"BJ-001"_qs);
    f.script.expectYes(u"您在原来数据基础上进行修改，是否覆盖"_qs).expectOk(u"课题的绩效信息保存成功"_qs);
    f.save();
    const QString second = f.guidOf(u"BJ-001"_qs);
    f.script.expectYes(u"是否删除选中的项目承担人信息"_qs);
    f.click("Button3");
    QVERIFY(f.script.done());
    QCOMPARE(f.db.count(u"tdc_xmfzr"_qs), 0);
    // The newest entry comes first, which is why the deletion heads the expected list and the
    // first save ends it.
    const db::RowSet rows = maintenance::audit::list(f.db.connection());
    QStringList trail;
    for (qsizetype r = 0; r < rows.rowCount(); ++r)
        trail << QStringList{rows.value(r, u"操作"), rows.value(r, u"表"), rows.value(r, u"键"),
                             rows.value(r, u"单位或项目"), rows.value(r, u"账户")}
                     .join(u'|');
    const QString who = TempDatabase::trailAccount(u"录入员"_qs);
    // A replacement is filed under the new key and not the one it replaced, so the first key
    // appears only with the first save.
    QCOMPARE(trail, (QStringList{u"删除|tdc_xmfzr|%1|课题甲|"_qs.arg(second) + who,
                                 u"替换|tdc_xmfzr|%1|课题甲|"_qs.arg(second) + who,
                                 u"保存|tdc_xmfzr|%1|课题甲|"_qs.arg(first) + who}));
}

// Answering 否 to the overwrite question means saving the form as another questionnaire. Its name
// and its number must then both be new, and are checked in that order: the first try fails on the
// name, the second on the number, and only the third adds a row.
void TestPerformance::answeringNoRefusesDuplicates()
{
    Fixture f;
    f.fillValid();
    f.addWorkingRow(u"1"_qs, u"论文A"_qs, 1);
    f.script.expectOk(u"项目及承担人信息保存成功"_qs);
    f.save();

    f.script.expectNo(u"您在原来数据基础上进行修改，是否覆盖"_qs)
        .expectOk(u"新添加的项目名称已经登记过，请核对项目名称是否正确"_qs);
    f.save();
    QTRY_COMPARE(f.focusName(), u"Edit1"_qs);
    QCOMPARE(f.db.count(u"tdc_xmfzr"_qs), 1);

    f.set("Edit1", u"课题乙"_qs);
    f.script.expectNo().expectOk(u"新添加的项目编号已经登记过，请核对项目编号是否正确"_qs);
    f.save();
    QTRY_COMPARE(f.focusName(), u"Edit2"_qs);
    QCOMPARE(f.db.count(u"tdc_xmfzr"_qs), 1);

    f.set("Edit2", u"BJ-002"_qs);
    f.script.expectNo().expectOk(u"课题的绩效信息保存成功"_qs);
    f.save();
    QVERIFY(f.script.done());
    QCOMPARE(f.db.count(u"tdc_xmfzr"_qs), 2);
    QVERIFY(!f.guidOf(u"BJ-001"_qs).isEmpty());
    QCOMPARE(f.w->cur_guid, f.guidOf(u"BJ-002"_qs));
    // The working copy was stored again under the new name, and the first project keeps its own
    // output.
    QCOMPARE(f.outputsOf(u"课题甲"_qs), 1);
    QCOMPARE(f.outputsOf(u"课题乙"_qs), 1);
}

// Gives the fields values that can be told apart, saves, reopens and saves again untouched. A
// field missing from either the writing or the reading side shows up as a difference between the
// two stored rows.
void TestPerformance::reopenRestoresEveryColumn()
{
    Fixture f;
    f.fillValid();
    // Something distinct in every stored field, hidden ones included.
    f.date("DateTimePicker1")->setDate(QDate(2023, 5, 6));
    f.date("DateTimePicker2")->setDate(QDate(1970, 2, 3));
    // The spaces are dropped when this is stored, as they are for " 5 " in q42c below; the project
    // name is the exception that keeps them.
    f.set("dwmc1", u" 现单位 "_qs);
    // Set without activated, so the text field for "其它" stays hidden now. After reopening it must
    // show, because the window then goes by the stored answer.
    f.combo("dwxz1")->setCurrentIndex(5);
    f.set("txtdwxz1", u"民营"_qs);
    f.combo("dwjb1")->setCurrentIndex(1);
    f.choose("ComboBox2", 2);
    f.set("Edit3", u"中医"_qs);
    f.choose("dwxz", 5);
    f.set("txtdwxz", u"民营医院"_qs);
    const std::pair<const char *, int> choices[] = {
        {"ComboBox1", 2},  {"ComboBox3", 1}, {"ComboBox4", 3}, {"ComboBox5", 1},  {"ComboBox6", 2},  {"ComboBox9", 1},
        {"ComboBox7", 2},  {"ComboBox8", 6}, {"dwjb", 3},      {"ComboBox10", 1}, {"ComboBox11", 2}, {"ComboBox12", 1},
        {"ComboBox13", 1}, {"q1", 1},        {"qq4", 1},       {"qq5", 2},        {"qq6", 3},        {"qq7", 4},
        {"qq8", 0},        {"qq10", 1},      {"qq11", 2},      {"qq12", 4}};
    for (const auto &[name, index] : choices)
        f.combo(name)->setCurrentIndex(index);
    const std::pair<const char *, const char *> texts[] = {
        {"q2a", "1.5"}, {"q2b", "2"},    {"q2c", "3"},  {"q2d", "6.5"},   {"q3a", "1"},    {"q3b", "2"},  {"q3c", "3"},
        {"q3d", "4"},   {"q3e", "10"},   {"q41a", "7"}, {"q41b", "2"},    {"q41c", "8.5"}, {"q41d", "3"}, {"q42a", "1"},
        {"q42b", "4"},  {"q42c", " 5 "}, {"q42d", "6"}, {"q43a", "9"},    {"q43b", "1"},   {"q44a", "3"}, {"q44b", "2"},
        {"q44c", "1"},  {"q44d", "3"},   {"q45a", "6"}, {"q45b", "1"},    {"q45c", "2"},   {"q45d", "3"}, {"q46a", "3"},
        {"q46b", "1"},  {"q46c", "1"},   {"q46d", "1"}, {"q47b", "备注"}, {"qq14", "李四"}};
    for (const auto &[name, text] : texts)
        f.set(name, QString::fromUtf8(text));
    f.memo("q48")->setPlainText(u"第一行\n第二行"_qs);
    f.memo("qq13")->setPlainText(u"建议"_qs);
    testsupport::whenModal([](QWidget *list) { list->close(); }); // the new-techniques list opens with "是"
    f.radio("RadioButton1")->setChecked(true);
    // With "是" ticked, the save asks for the contents of the outputs. This row, of the kind that
    // the new-techniques button opens, provides them.
    f.addWorkingRow(u"13"_qs, u"新方法"_qs, 1);
    f.addWorkingRow(u"1"_qs, u"论文A"_qs, 1);
    // fillValid ticked CheckBox1 and CheckBox12. Ticking their partners clears them, so both pairs
    // are stored as "否".
    f.box("CheckBox2")->setChecked(true);
    f.box("CheckBox13")->setChecked(true);
    f.box("CheckBox7")->setChecked(true);
    f.box("CheckBox9")->setChecked(true);
    f.set("txtqq8", u"义诊"_qs);
    f.tabs()->setCurrentIndex(2);
    f.script.expectOk(u"保存成功"_qs);
    f.save();
    QVERIFY(f.script.done());
    const QStringList before = f.stored().value(0);
    const db::RowSet row = f.db.connection().query(u"select * from tdc_xmfzr"_qs);
    // CheckBox5 comes from fillValid, 7 and 9 from this test. The captions are joined by "|" in
    // the order of the boxes, and the free text follows "其它" in brackets.
    QCOMPARE(row.value(0, u"qq9"), u"社区的医疗与服务能力|为医改政策的建立提供依据|其它(义诊)"_qs);
    QCOMPARE(row.value(0, u"qq1"), u"否"_qs);
    QCOMPARE(row.value(0, u"qq3"), u"否"_qs);
    QCOMPARE(row.value(0, u"q47a"), u"是"_qs);
    QCOMPARE(row.value(0, u"单位名称1"), u"现单位"_qs);
    QCOMPARE(row.value(0, u"q42c"), u"5"_qs);
    QCOMPARE(row.value(0, u"q48"), u"第一行\n第二行"_qs);
    QCOMPARE(row.value(0, u"单位性质其他1"), u"民营"_qs);

    f.reopen(before.value(0));
    QCOMPARE(f.tabs()->currentIndex(), 0); // the page stays
    QCOMPARE(f.edit("Edit1")->text(), u"课题甲"_qs);
    QCOMPARE(f.edit("Edit12")->text(), u"课题甲"_qs);
    QCOMPARE(f.edit("Edit8")->text(), u"BJ-001"_qs);
    QVERIFY(f.edit("Edit3")->isVisibleTo(f.w.get()));
    QVERIFY(f.edit("txtdwxz1")->isVisibleTo(f.w.get()));
    QCOMPARE(f.edit("txtqq8")->text(), u"义诊"_qs);
    QVERIFY(f.radio("RadioButton1")->isChecked());
    QCOMPARE(f.db.count(u"tdc_ktcc_temp"_qs), 2);

    // Saved again unchanged, the row comes back column for column.
    f.tabs()->setCurrentIndex(2);
    f.script.expectYes(u"您在原来数据基础上进行修改，是否覆盖"_qs).expectOk(u"保存成功"_qs);
    f.save();
    QVERIFY(f.script.done());
    const auto after = f.stored();
    QCOMPARE(after.size(), 1);
    // 82 values: the key and 81 answers. The key is left out of the comparison, since saving again
    // gives the row a new one.
    QCOMPARE(after[0].size(), 82);
    QVERIFY(after[0].value(0) != before.value(0)); // a new key
    QCOMPARE(after[0].mid(1), before.mid(1));
    QCOMPARE(f.outputs().size(), 2);
}

// Rows as they may stand in the database, with the state of the window they must lead to. An empty
// radio or pairBox means that neither button of the pair is ticked. The entry date comes both with
// and without a time, and both must give the same day.
void TestPerformance::reopenDecodesStoredAnswers_data()
{
    QTest::addColumn<QString>("qq9");
    QTest::addColumn<QStringList>("ticked");
    QTest::addColumn<QString>("other");
    QTest::addColumn<QString>("q47a");
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QString>("qq1");
    QTest::addColumn<QString>("pairBox");
    QTest::addColumn<QString>("entryDate");
    QTest::newRow("box and other") << "社区的医疗与服务能力|其它(义诊)" << QStringList{u"CheckBox5"_qs, u"CheckBox9"_qs}
                                   << "义诊"
                                   << "否"
                                   << "RadioButton2"
                                   << "否"
                                   << "CheckBox2"
                                   << "2021-03-04 00:00:00";
    // For qq1 only "否" counts as no. Any other text, like the x here, ticks the first box, and an
    // empty value ticks neither.
    QTest::newRow("other alone") << "其它(义诊)" << QStringList{u"CheckBox9"_qs} << "义诊"
                                 << "是"
                                 << "RadioButton1"
                                 << "x"
                                 << "CheckBox1"
                                 << "2021-03-04";
    QTest::newRow("stands alone") << "不了解" << QStringList{u"CheckBox10"_qs} << ""
                                  << ""
                                  << ""
                                  << ""
                                  << ""
                                  << "2021-03-04";
    QTest::newRow("other without text") << "其它" << QStringList{u"CheckBox9"_qs} << ""
                                        << ""
                                        << ""
                                        << "是"
                                        << "CheckBox1"
                                        << "2021-03-04";
    // Empty parts and unknown captions are passed over without a message.
    QTest::newRow("nothing matches") << "||x" << QStringList{} << ""
                                     << ""
                                     << ""
                                     << ""
                                     << ""
                                     << "2021-03-04";
    // The separator typed into the text of "其它" stays part of it: the text runs to the last ")" before
    // the next caption that stands whole, or to the end.
    QTest::newRow("pipe in the other text")
        << "社区的医疗与服务能力|其它(社区|家庭)" << QStringList{u"CheckBox5"_qs, u"CheckBox9"_qs} << "社区|家庭"
        << ""
        << ""
        << ""
        << ""
        << "2021-03-04";
    // The text holds both a closing bracket and a separator. The first ")" is followed by b and
    // the "|" by c), neither a whole caption, so the text goes on; it ends at the bracket before
    // the caption of CheckBox7. The result is "a)b|c".
    QTest::newRow("other text before a caption")
        << "其它(a)b|c)|为医改政策的建立提供依据" << QStringList{u"CheckBox7"_qs, u"CheckBox9"_qs} << "a)b|c"
        << ""
        << ""
        << ""
        << ""
        << "2021-03-04";
}

void TestPerformance::reopenDecodesStoredAnswers()
{
    QFETCH(QString, qq9);
    QFETCH(QStringList, ticked);
    QFETCH(QString, other);
    QFETCH(QString, q47a);
    QFETCH(QString, radio);
    QFETCH(QString, qq1);
    QFETCH(QString, pairBox);
    QFETCH(QString, entryDate);
    Fixture f;
    // A row as an import from an older copy may leave it.
    f.db.connection().exec(
        u"insert into tdc_xmfzr (项目名称, 项目编号, 单位名称, 姓名, 填写日期, 项目分类, 项目分类其他, "
        "qq9, q47a, qq1) values ('课题甲', 'BJ-1', '澄岳医院', '张三', $1, '其它', '中医', $2, $3, $4)"_qs,
        {entryDate, qq9, q47a, qq1});
    f.db.connection().exec(
        u"insert into tdc_ktcc (xmmc, txsj, name, xh, dm) values ('课题甲', '2021-03-04', '论文', 1, '1')"_qs);
    // The rows went in behind the window's back, so the tree has to be read again before the
    // questionnaire has a node to click.
    f.w->RefreshTree();
    f.reopen(f.guidOf(u"BJ-1"_qs));
    QCOMPARE(f.date("DateTimePicker1")->date(), QDate(2021, 3, 4));
    QCOMPARE(f.edit("Edit3")->text(), u"中医"_qs);
    QVERIFY(f.edit("Edit3")->isVisibleTo(f.w.get()));
    // Goes through both groups of boxes, ordinary and standing alone, so a box ticked by mistake
    // is noticed as well as one left out.
    for (const QString &name : xmfzr::question9Boxes() + xmfzr::question9Alone())
        QVERIFY2(f.box(qPrintable(name))->isChecked() == ticked.contains(name), qPrintable(name));
    QCOMPARE(f.edit("txtqq8")->text(), other);
    // The field sits on a page that is not in front, so the test asks whether it is hidden, not
    // whether it is visible.
    QCOMPARE(!f.edit("txtqq8")->isHidden(), ticked.contains(u"CheckBox9"_qs));
    for (const char *r : {"RadioButton1", "RadioButton2"})
        QCOMPARE(f.radio(r)->isChecked(), radio == QLatin1String(r));
    for (const char *b : {"CheckBox1", "CheckBox2"})
        QCOMPARE(f.box(b)->isChecked(), pairBox == QLatin1String(b));
    // The flag must match the stored answer: set after a stored "是", and clear after "否" or no
    // answer.
    QCOMPARE(f.w->yes_opens_list, q47a == u"是");
    QCOMPARE(f.db.count(u"tdc_ktcc_temp"_qs), 1);

    // A unit node or the empty area does nothing.
    f.w->Reset();
    f.doubleClick(f.tree()->topLevelItem(0));
    QVERIFY(f.w->cur_guid.isEmpty());
    QVERIFY(f.edit("Edit1")->text().isEmpty());
    QVERIFY(f.script.shown().isEmpty());
}

void TestPerformance::deleteRemovesRowAndOutputs()
{
    Fixture f;
    f.fillValid(u"课题乙"_qs, u"BJ-002"_qs);
    f.addWorkingRow(u"1"_qs, u"别的论文"_qs, 1);
    f.tabs()->setCurrentIndex(2);
    f.script.expectOk(u"保存成功"_qs);
    // This save, made from the last page, empties the window, so the next project can be filled in
    // from the start.
    f.save();
    f.fillValid();
    f.addWorkingRow(u"1"_qs, u"论文A"_qs, 1);
    f.addWorkingRow(u"2"_qs, u"期刊B"_qs, 1);
    f.script.expectOk(u"项目及承担人信息保存成功"_qs);
    f.save();
    // The second project was saved from page 1 and is still open in the window; the deletion below
    // applies to it.
    QCOMPARE(f.outputsOf(u"课题甲"_qs), 2);

    f.script.expectYes(u"是否删除选中的项目承担人信息"_qs);
    f.click("Button3");
    QVERIFY(f.script.done());
    QVERIFY(f.guidOf(u"BJ-001"_qs).isEmpty());
    QCOMPARE(f.outputsOf(u"课题甲"_qs), 0);
    QCOMPARE(f.outputsOf(u"课题乙"_qs), 1);
    QVERIFY(f.w->cur_guid.isEmpty());
    QVERIFY(f.edit("Edit1")->text().isEmpty());
    QCOMPARE(f.db.count(u"tdc_ktcc_temp"_qs), 0);
    // Both questionnaires belonged to the same unit, and the remaining one keeps that node in the
    // tree.
    QCOMPARE(f.tree()->topLevelItemCount(), 1);

    // 否 deletes nothing but still empties the window.
    f.reopen(f.guidOf(u"BJ-002"_qs));
    f.script.expectNo(u"是否删除选中的项目承担人信息"_qs);
    f.click("Button3");
    QVERIFY(f.script.done());
    QCOMPARE(f.db.count(u"tdc_xmfzr"_qs), 1);
    QCOMPARE(f.outputsOf(u"课题乙"_qs), 1);
    QVERIFY(f.edit("Edit1")->text().isEmpty());
    QVERIFY(f.w->cur_guid.isEmpty());
}

// The name is compared with the stored ones as soon as the focus leaves it, well before a save. A
// new questionnaire and a reopened one get different messages, and a reopened one is not compared
// with itself.
void TestPerformance::duplicateNameWarningOnLeavingName()
{
    Fixture f;
    f.db.connection().exec(
        u"insert into tdc_xmfzr (项目名称, 项目编号, 单位名称, 姓名) values ('课题甲', 'BJ-1', '澄岳医院', '张三'), "
        "('课题乙', 'BJ-2', '澄岳医院', '李四')"_qs);
    f.w->RefreshTree();
    testsupport::focusTo(f.edit("Edit1"));
    // The space in front does not hide the duplicate: names are compared without surrounding
    // blanks.
    testsupport::typeText(f.edit("Edit1"), u" 课题甲"_qs);
    f.script.expectOk(u"新添加的项目名称已经登记过，请核对项目名称是否正确"_qs);
    testsupport::focusTo(f.edit("Edit2"));
    QVERIFY(f.script.done());
    QTRY_COMPARE(f.focusName(), u"Edit1"_qs);

    // A reopened questionnaire keeping its own name is no duplicate; taking another's is.
    f.reopen(f.guidOf(u"BJ-1"_qs));
    testsupport::focusTo(f.edit("Edit1"));
    testsupport::focusTo(f.edit("Edit2"));
    // Still just the one box from above, so keeping its own name raised nothing.
    QVERIFY(f.script.shown().size() == 1);
    f.edit("Edit1")->setText(u"课题乙"_qs);
    testsupport::focusTo(f.edit("Edit1"));
    f.script.expectOk(u"修改项目名称已经登记过，请核对项目名称是否正确"_qs);
    testsupport::focusTo(f.edit("Edit4"));
    QVERIFY(f.script.done());
    // The header copy follows the new name even though the name was refused and the focus goes
    // back to it.
    QCOMPARE(f.edit("Edit12")->text(), u"课题乙"_qs);
    QTRY_COMPARE(f.focusName(), u"Edit1"_qs);
}

// Closing asks only when something would be lost. The test goes through the three answers (取消
// stays, 否 drops the changes, 是 saves first) and then through a new questionnaire, empty and
// nearly empty. The window object outlives its closing, so the same one is shown again each time.
void TestPerformance::closingOffersToSave()
{
    Fixture f;
    f.fillValid();
    f.addWorkingRow(u"1"_qs, u"论文A"_qs, 1);
    f.tabs()->setCurrentIndex(2);
    f.script.expectOk(u"保存成功"_qs);
    f.save();
    const QString guid = f.guidOf(u"BJ-001"_qs);

    // Reopened and left as stored: it closes without a question.
    f.reopen(guid);
    f.w->close();
    // The only box so far is the report of the save above.
    QVERIFY(f.script.shown().size() == 1);
    QVERIFY(!f.w->isVisible());

    // 取消 goes back to the typing; declining closes, writes nothing and empties the working copy.
    QVERIFY(testsupport::showActive(f.w.get()));
    f.reopen(guid);
    QCOMPARE(f.db.count(u"tdc_ktcc_temp"_qs), 1);
    f.combo("ComboBox8")->setCurrentIndex(2);
    f.script.expectCancel(u"录入信息还未保存，是否保存"_qs);
    f.w->close();
    QVERIFY(f.script.done());
    QVERIFY(f.w->isVisible());
    QCOMPARE(f.combo("ComboBox8")->currentIndex(), 2);
    QCOMPARE(f.w->cur_guid, guid);
    QCOMPARE(f.script.last().buttons, ui::Buttons::YesNoCancel);
    f.script.expectNo(u"录入信息还未保存，是否保存"_qs);
    f.w->close();
    QVERIFY(f.script.done());
    QVERIFY(!f.w->isVisible());
    // Declining must empty the working copy as well, while the stored row keeps its key and so was
    // not rewritten.
    QCOMPARE(f.db.count(u"tdc_ktcc_temp"_qs), 0);
    QCOMPARE(f.guidOf(u"BJ-001"_qs), guid);

    // Accepting: the save runs from page 3.
    QVERIFY(testsupport::showActive(f.w.get()));
    f.reopen(guid);
    f.set("Edit4", u"张三丰"_qs);
    f.script.expectYes(u"录入信息还未保存，是否保存"_qs)
        .expectYes(u"您在原来数据基础上进行修改，是否覆盖"_qs)
        .expectOk(u"保存成功"_qs);
    f.w->close();
    QVERIFY(f.script.done());
    QVERIFY(!f.w->isVisible());
    const db::RowSet rows = f.db.connection().query(u"select 姓名 from tdc_xmfzr"_qs);
    QCOMPARE(rows.rowCount(), 1);
    QCOMPARE(rows.value(0, 0), u"张三丰"_qs);
    QCOMPARE(f.outputsOf(u"课题甲"_qs), 1);

    // A new questionnaire with any answer given, its name or not, is asked about; an empty one is not.
    QVERIFY(testsupport::showActive(f.w.get()));
    f.w->close();
    QVERIFY(!f.w->isVisible());
    QVERIFY(testsupport::showActive(f.w.get()));
    // A single list with nothing else filled in counts as input worth asking about.
    f.combo("ComboBox3")->setCurrentIndex(1);
    f.script.expectNo(u"录入信息还未保存，是否保存"_qs);
    f.w->close();
    QVERIFY(f.script.done());
    QVERIFY(!f.w->isVisible());
}

// Saying 是 on closing is a wish to keep the input, so the window may close only after the save has
// worked. Two failures are tried, a save check and an error of the database, and both must leave
// the window, its fields and the working copy as they were.
void TestPerformance::closingKeepsTheInputWhenTheSaveDoesNotHappen()
{
    Fixture f;
    f.set("Edit1", u"课题甲"_qs);
    f.addWorkingRow(u"1"_qs, u"论文A"_qs, 1);
    // A save check fails: its message, then the window stays with its input and the focus on the field.
    f.script.expectYes(u"录入信息还未保存，是否保存"_qs).expectOk(u"请填写项目编号"_qs);
    f.w->close();
    QVERIFY(f.script.done());
    QVERIFY(f.w->isVisible());
    QCOMPARE(f.edit("Edit1")->text(), u"课题甲"_qs);
    QCOMPARE(f.tabs()->currentIndex(), 0);
    QTRY_COMPARE(f.focusName(), u"Edit2"_qs);
    QCOMPARE(f.db.count(u"tdc_ktcc_temp"_qs), 1);

    // A save the engine refuses keeps it open too.
    f.fillValid();
    // From here until allow is called, inserts into this table fail. Reading and the other tables
    // are not affected.
    f.db.refuse(f.db.connection(), u"before insert"_qs, u"tdc_xmfzr"_qs);
    f.script.expectYes(u"录入信息还未保存，是否保存"_qs).expectOk(u"保存问卷信息失败"_qs);
    f.w->close();
    QVERIFY(f.script.done());
    QVERIFY(f.w->isVisible());
    QCOMPARE(f.edit("Edit4")->text(), u"张三"_qs);
    QCOMPARE(f.db.count(u"tdc_ktcc_temp"_qs), 1);
    f.db.allow(f.db.connection());

    // Asked again on the next close; 否 then closes without saving.
    f.script.expectNo(u"录入信息还未保存，是否保存"_qs);
    f.w->close();
    QVERIFY(f.script.done());
    QVERIFY(!f.w->isVisible());
    QCOMPARE(f.db.count(u"tdc_xmfzr"_qs), 0);
    QCOMPARE(f.db.count(u"tdc_ktcc_temp"_qs), 0);
}

// Replacing a questionnaire takes away the stored row and writes a new one. If the writing fails,
// the removal has to be undone with it; otherwise a failed correction would cost the user the
// stored version.
void TestPerformance::failingInsertKeepsTheStoredQuestionnaire()
{
    Fixture f;
    f.fillValid();
    f.addWorkingRow(u"1"_qs, u"论文A"_qs, 1);
    f.addWorkingRow(u"2"_qs, u"期刊B"_qs, 1);
    f.script.expectOk(u"项目及承担人信息保存成功"_qs);
    f.save();
    const auto rowsBefore = f.stored();
    const auto outputsBefore = f.outputs();
    const QString guid = f.w->cur_guid;

    const QString reason = u"磁盘已满"_qs;
    // The text given here must come back in the detail of the error box, so that the user learns
    // the cause and not only that the save failed.
    f.db.refuse(f.db.connection(), u"before insert"_qs, u"tdc_xmfzr"_qs, false, u"refuse"_qs, reason);
    f.addWorkingRow(u"3"_qs, u"著作"_qs, 1);
    f.set("Edit4", u"改过的名字"_qs);
    f.script.expectYes(u"您在原来数据基础上进行修改，是否覆盖"_qs).expectOk(u"保存问卷信息失败"_qs);
    f.save();
    QVERIFY(f.script.done());
    QCOMPARE(f.script.last().caption, ui::applicationTitle());
    QVERIFY2(f.script.last().detail.contains(reason), qPrintable(f.script.last().detail)); // and why
    QCOMPARE(f.stored(), rowsBefore);
    QCOMPARE(f.outputs(), outputsBefore);
    QCOMPARE(f.w->cur_guid, guid);
    QCOMPARE(f.tabs()->currentIndex(), 1); // no move on
    QCOMPARE(f.edit("Edit4")->text(), u"改过的名字"_qs);
    QVERIFY(child<QPushButton>(f.w.get(), "Button1")->isEnabled());
}

// The questionnaire and its outputs are stored together or not at all. Here the questionnaire's
// own row can be written and only the outputs fail, first for a new questionnaire and then for a
// replacement.
void TestPerformance::failingOutputWriteFailsTheWholeSave()
{
    Fixture f;
    f.db.refuse(f.db.connection(), u"before insert"_qs, u"tdc_ktcc"_qs);
    // A new questionnaire whose outputs cannot be stored is not stored either.
    f.fillValid();
    f.addWorkingRow(u"1"_qs, u"论文A"_qs, 1);
    f.addWorkingRow(u"2"_qs, u"期刊B"_qs, 1);
    f.tabs()->setCurrentIndex(2);
    f.script.expectOk(u"保存问卷信息失败"_qs);
    f.save();
    QVERIFY(f.script.done());
    QCOMPARE(f.db.count(u"tdc_xmfzr"_qs), 0);
    // Nothing was taken out of the working copy, so the save can be tried again without typing the
    // outputs anew.
    QCOMPARE(f.db.count(u"tdc_ktcc_temp"_qs), 2);
    QCOMPARE(f.edit("Edit1")->text(), u"课题甲"_qs);
    QCOMPARE(f.tabs()->currentIndex(), 2);

    f.db.allow(f.db.connection());
    f.tabs()->setCurrentIndex(0);
    f.script.expectOk(u"项目及承担人信息保存成功"_qs);
    f.save();
    const auto rowsBefore = f.stored();
    const auto outputsBefore = f.outputs();
    const QString guid = f.w->cur_guid;

    // A replacement whose outputs cannot be rewritten keeps the stored questionnaire, its outputs, the
    // window and the working copy with the output just added.
    f.db.refuse(f.db.connection(), u"before insert"_qs, u"tdc_ktcc"_qs);
    f.addWorkingRow(u"3"_qs, u"著作"_qs, 1);
    f.set("Edit4", u"改过的名字"_qs);
    f.script.expectYes(u"您在原来数据基础上进行修改，是否覆盖"_qs).expectOk(u"保存问卷信息失败"_qs);
    f.save();
    QVERIFY(f.script.done());
    QCOMPARE(f.script.last().caption, ui::applicationTitle());
    QCOMPARE(f.stored(), rowsBefore);
    QCOMPARE(f.outputs(), outputsBefore);
    QCOMPARE(f.w->cur_guid, guid);
    QCOMPARE(f.tabs()->currentIndex(), 1);
    QCOMPARE(f.edit("Edit4")->text(), u"改过的名字"_qs);
    // The two saved outputs and the one just added.
    QCOMPARE(f.db.count(u"tdc_ktcc_temp"_qs), 3);

    // Once the outputs can be written, the same save stores everything.
    f.db.allow(f.db.connection());
    f.script.expectYes(u"您在原来数据基础上进行修改，是否覆盖"_qs).expectOk(u"课题的绩效信息保存成功"_qs);
    f.save();
    QVERIFY(f.script.done());
    QCOMPARE(f.outputsOf(u"课题甲"_qs), 3);
}

// Outputs are tied to their project by its name and not by the key. A save under a new name must
// therefore remove those filed under the old one, or nothing would ever find them again.
void TestPerformance::renamedProjectTakesItsOutputsAlong()
{
    Fixture f;
    f.fillValid();
    f.addWorkingRow(u"1"_qs, u"论文A"_qs, 1);
    f.script.expectOk(u"项目及承担人信息保存成功"_qs);
    f.save();
    QCOMPARE(f.outputsOf(u"课题甲"_qs), 1);

    f.set("Edit1", u"课题乙"_qs);
    f.script.expectYes(u"您在原来数据基础上进行修改，是否覆盖"_qs).expectOk(u"课题的绩效信息保存成功"_qs);
    f.save();
    QVERIFY(f.script.done());
    QCOMPARE(f.outputsOf(u"课题乙"_qs), 1);
    QCOMPARE(f.outputsOf(u"课题甲"_qs), 0); // no orphans left under the old name
    QCOMPARE(f.db.count(u"tdc_ktcc"_qs), 1);
}

void TestPerformance::engineRollbackDuringTheOutputsChangesNothing()
{
    Fixture f;
    f.fillValid();
    f.addWorkingRow(u"1"_qs, u"论文A"_qs, 1);
    f.addWorkingRow(u"2"_qs, u"期刊B"_qs, 1);
    f.script.expectOk(u"项目及承担人信息保存成功"_qs);
    f.save();
    const auto rowsBefore = f.stored();
    const auto outputsBefore = f.outputs();
    const QString guid = f.w->cur_guid;

    // The engine gives up the whole transaction while the old outputs are deleted (as on a full disk).
    f.db.refuse(f.db.connection(), u"before delete"_qs, u"tdc_ktcc"_qs, true, u"giveup"_qs);
    f.script.expectYes(u"您在原来数据基础上进行修改，是否覆盖"_qs).expectOk(u"保存问卷信息失败"_qs);
    f.save();
    QVERIFY(f.script.done());
    QCOMPARE(f.stored(), rowsBefore);
    QCOMPARE(f.outputs(), outputsBefore); // not written a second time outside the save
    QCOMPARE(f.w->cur_guid, guid);
}

// Opening a questionnaire also copies its outputs into the working copy, and a later save rewrites
// the stored outputs from there. Opened without them, the next save would wipe them out, so a
// failure to copy must refuse the opening as a whole.
void TestPerformance::reopenWithoutItsOutputsIsRefused()
{
    Fixture f;
    f.fillValid();
    f.addWorkingRow(u"1"_qs, u"论文A"_qs, 1);
    f.script.expectOk(u"项目及承担人信息保存成功"_qs);
    f.save();
    f.script.expectYes(u"您在原来数据基础上进行修改，是否覆盖"_qs).expectOk(u"课题的绩效信息保存成功"_qs);
    f.save();
    f.script.expectYes(u"您在原来数据基础上进行修改，是否覆盖"_qs).expectOk(u"保存成功"_qs);
    f.save();
    // The save from the last page emptied the window, so the key seen after the double click can
    // only come from the opening.
    QVERIFY(f.w->cur_guid.isEmpty());
    const QString stored = f.guidOf(u"BJ-001"_qs);
    const auto outputsBefore = f.outputs();

    f.db.refuse(f.db.connection(), u"before insert"_qs, u"tdc_ktcc_temp"_qs);
    f.script.expectOk(u"获取调查信息失败"_qs);
    // Not through reopen, which would demand that the questionnaire did open.
    f.doubleClick(f.nodeOf(stored));
    QVERIFY(f.script.done());
    QVERIFY(f.w->cur_guid.isEmpty()); // not opened: a save now could not delete its outputs
    QCOMPARE(f.edit("Edit1")->text(), QString());
    QCOMPARE(f.outputs(), outputsBefore);

    f.db.allow(f.db.connection());
    f.reopen(stored);
    QCOMPARE(f.db.count(u"tdc_ktcc_temp"_qs), 1);
}

void TestPerformance::showingStartsWithAnEmptyWorkingCopy()
{
    // Rows left behind by an import must not become the outputs of a new questionnaire.
    TempDatabase db;
    // Fixture is not used here, because it shows the window while it is built, and this row has to
    // be there before that.
    db.connection().exec(u"insert into tdc_ktcc_temp (xmmc, name, xh, dm) values ('别的课题', '论文', 1, '1')"_qs);
    DialogScript script;
    PerformanceForm w(db.connection());
    QVERIFY(testsupport::showActive(&w));
    QCOMPARE(db.count(u"tdc_ktcc_temp"_qs), 0);
    QVERIFY(w.cur_guid.isEmpty());
}

// The working copy is the connection's own: filling it does not wait for another copy's write lock.
void TestPerformance::opensWhileAnotherCopyWrites()
{
    // The test depends on a second connection locking the database file, so it is skipped when the
    // tests run against a server.
    if (testsupport::onServer())
        QSKIP("a second copy holding the file's write lock");
    Fixture f;
    testsupport::insertRow(
        f.db.connection(), u"tdc_xmfzr"_qs,
        {{u"项目名称"_qs, u"课题乙"_qs}, {u"项目编号"_qs, u"BJ-2"_qs}, {u"单位名称"_qs, u"澄岳医院"_qs}});
    testsupport::insertRow(
        f.db.connection(), u"tdc_ktcc"_qs,
        {{u"xmmc"_qs, u"课题乙"_qs}, {u"xh"_qs, u"1"_qs}, {u"dm"_qs, u"1"_qs}, {u"name"_qs, u"论文"_qs}});
    f.w->RefreshTree(false);
    db::Connection other;
    other.open(f.db.path(), f.db.key());
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without a write having to follow. Others
    // can still read but not write to the file.
    other.execScript(u"BEGIN IMMEDIATE"_qs);
    // Kept short so that, if opening did need the lock, the test would fail after 50 ms and not
    // sit through the usual wait.
    f.db.connection().setBusyTimeoutMs(50);
    f.reopen(f.guidOf(u"BJ-2"_qs));
    QVERIFY(f.script.shown().isEmpty());
    QCOMPARE(f.edit("Edit1")->text(), u"课题乙"_qs);
    QCOMPARE(f.db.count(u"tdc_ktcc_temp"_qs), 1);
    // Lets go of the lock before the databases are closed.
    other.execScript(u"ROLLBACK"_qs);
}

void TestPerformance::smallButtonsAskForTheirList()
{
    Fixture f;
    QStringList asked;
    // Takes the place of the real list windows, so a click only notes which kind of output was
    // asked for and no modal window opens.
    f.w->setOutputListOpener([&asked](const QString &dm) { asked << dm; });
    f.tabs()->setCurrentIndex(1);
    f.click("SpeedButton1");
    f.click("SpeedButton4");
    f.click("SpeedButton12");
    f.click("SpeedButton13"); // only while "是" is ticked
    QCOMPARE(asked, (QStringList{u"1"_qs, u"4"_qs, u"12"_qs}));
    f.click("RadioButton1");
    f.click("SpeedButton13");
    // Ticking "是" may ask for the list by itself, so only the last request is compared and not the
    // whole sequence.
    QCOMPARE(asked.last(), u"13"_qs);
    QVERIFY(f.script.shown().isEmpty());
}

void TestPerformance::windowFitsASmallScreenInTheWindowColour()
{
    // In the application's own font the pages are taller than the window.
    struct FontGuard {
        // The font belongs to the whole application. The destructor puts it back even when a check
        // fails and leaves the test early; declared before the fixture, it does so only after the
        // window is gone.
        QFont saved = QApplication::font();
        ~FontGuard() { QApplication::setFont(saved); }
    } guard;
    // Has to come before the fixture, so that the window is laid out in this font from the start.
    ui::applyApplicationFont();
    Fixture f;
    // On a 1366×768 screen the whole window, its buttons included, is on the screen.
    QCOMPARE(f.w->size(), QSize(952, 725));
    QVERIFY(f.w->minimumSizeHint().width() <= 952);
    QVERIFY(f.w->minimumSizeHint().height() <= 725);
    for (const char *name : {"Button1", "Button2", "Button3"}) {
        auto *b = child<QPushButton>(f.w.get(), name);
        QVERIFY(b->isVisible());
        // Maps the button's corner into the window, since its own position is relative to its
        // parent, and requires the whole button to lie inside.
        QVERIFY2(f.w->rect().contains(QRect(b->mapTo(f.w.get(), QPoint(0, 0)), b->size())), name);
    }
    QVERIFY(f.w->height() < 768);

    // White, as the other entry windows are.
    ResearchManagerForm other(f.db.connection());
    const QColor window = other.palette().color(QPalette::Window);
    QCOMPARE(f.w->palette().color(f.w->backgroundRole()), window);
    QVERIFY(f.w->autoFillBackground());

    // Each page scrolls inside its tab, so every control of it can be reached.
    for (int page = 0; page < 3; ++page) {
        f.tabs()->setCurrentIndex(page);
        QTest::qWait(20); // the page's layout settles
        QWidget *panel = f.tabs()->widget(page);
        QCOMPARE(panel->objectName(), u"Panel%1"_qs.arg(page + 1));
        QCOMPARE(panel->palette().color(panel->backgroundRole()), window);
        auto *scroll = panel->findChild<QScrollArea *>();
        QVERIFY(scroll);
        QCOMPARE(scroll->widget()->palette().color(scroll->widget()->backgroundRole()), window);
        QVERIFY(scroll->widget()->autoFillBackground());
        int reached = 0;
        // Controls without a name, hidden ones and those taller than 100 pixels are passed over;
        // the rest must each fit into view as a whole.
        for (QWidget *control : scroll->widget()->findChildren<QWidget *>()) {
            if (control->objectName().isEmpty() || !control->isVisible() || control->height() > 100)
                continue;
            // Scrolled as far as needed to show the control's far corner, the whole control shows.
            const QRect inContents(control->mapTo(scroll->widget(), QPoint(0, 0)), control->size());
            // Brings the far corner just into view: a control ending at pixel 899 in a viewport
            // 600 high needs the value 300. A scroll bar holds itself to its range, so the
            // negative values for controls near the top become 0.
            scroll->horizontalScrollBar()->setValue(inContents.right() + 1 - scroll->viewport()->width());
            scroll->verticalScrollBar()->setValue(inContents.bottom() + 1 - scroll->viewport()->height());
            const QRect at(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
            QVERIFY2(scroll->viewport()->rect().contains(at), qPrintable(control->objectName()));
            ++reached;
        }
        // Guards against a loop that passed everything over and so proved nothing.
        QVERIFY(reached > 10);
        // Only downwards: every row fits the page's width.
        QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
    }
}

void TestPerformance::recordTreeShowsWholeNodes()
{
    Fixture f;
    f.db.connection().exec(u"insert into tdc_xmfzr (项目名称, 项目编号, 单位名称, 姓名) values "
                           "('课题甲', '2007-1001-0012', '北京市朝阳区第二人民医院', '王建华'), "
                           "('课题乙', '2007-1002', '北京市朝阳区第二人民医院', '李四')"_qs);
    // Far more short nodes before them than a view looks at when it sizes a column by a sample.
    f.db.connection().exec(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 1500) "
                           "insert into tdc_xmfzr (项目名称, 项目编号, 单位名称, 姓名) "
                           "select 'p' || i, i, 'A', 'x' from n"_qs);
    // 1502 rows were added by SQL, so the tree is read again. The long names come after 1500 short
    // ones; a column sized from the first rows alone would be too narrow for them.
    f.w->RefreshTree();
    QApplication::processEvents();
    QTreeWidget *tree = f.tree();
    // The space an item view leaves on either side of the text; it is counted twice in the width
    // needed below.
    const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
    QCOMPARE(tree->topLevelItemCount(), 2);
    // The unit "A" with its 1500 nodes sorts first, so the unit with the long name is the second
    // one.
    QTreeWidgetItem *unit = tree->topLevelItem(1);
    QVERIFY(unit);
    QCOMPARE(unit->child(1)->text(0), u"王建华(2007-1001-0012)"_qs);
    for (QTreeWidgetItem *item : {unit, unit->child(0), unit->child(1)}) {
        // The cell holds the whole text: nothing of it is elided.
        const QRect cell = tree->visualItemRect(item);
        QVERIFY2(cell.width() >= tree->fontMetrics().horizontalAdvance(item->text(0)) + 2 * margin,
                 qPrintable(item->text(0)));
    }
    // Wider than the tree, the nodes are reached by scrolling sideways; nothing is elided, and the whole
    // text shows at the pointer too.
    QVERIFY(tree->horizontalScrollBar()->maximum() > 0);
    QCOMPARE(tree->textElideMode(), Qt::ElideNone);
    QCOMPARE(unit->child(1)->toolTip(0), u"王建华(2007-1001-0012)"_qs);
    QCOMPARE(unit->toolTip(0), u"北京市朝阳区第二人民医院"_qs);
}

void TestPerformance::wheelScrollsPastAnswers()
{
    Fixture f;
    // The fixed height makes the page scroll whatever the font, and without that there would be
    // nothing to see moving.
    f.w->resize(952, 500); // page 1 taller than its tab: it scrolls
    QApplication::processEvents();
    f.combo("ComboBox8")->setCurrentIndex(1);
    f.combo("ComboBox3")->setCurrentIndex(0);
    f.date("DateTimePicker2")->setDate(QDate(1965, 3, 4));
    auto *scroll = child<QWidget>(f.w.get(), "Panel1")->findChild<QScrollArea *>();
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    // One step is a notch of 120 units. The minus sign turns the wheel towards the user, which
    // scrolls down, or takes a list to its next entry.
    auto wheel = [](QWidget *w, int steps) {
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
    };
    // The wheel must pass over controls that do not have the focus, so the focus is put in a plain
    // text field first.
    f.edit("Edit1")->setFocus(Qt::OtherFocusReason);
    for (const char *name : {"ComboBox8", "ComboBox3", "DateTimePicker2"}) {
        const int before = scroll->verticalScrollBar()->value();
        wheel(child<QWidget>(f.w.get(), name), 1);
        QVERIFY2(scroll->verticalScrollBar()->value() > before, name);
        QVERIFY2(f.focusName() == u"Edit1"_qs, name); // nor does the wheel take the focus
        // Back to the top, so that each control is tried from the same position and has room to
        // scroll.
        scroll->verticalScrollBar()->setValue(0);
    }
    QCOMPARE(f.combo("ComboBox8")->currentIndex(), 1);
    QCOMPARE(f.combo("ComboBox3")->currentIndex(), 0);
    QCOMPARE(f.date("DateTimePicker2")->date(), QDate(1965, 3, 4));
    // Lists and spin boxes take the focus from the wheel by default in Qt. One control missed here
    // would first take the focus and then change its answer at the next notch.
    for (QWidget *w : f.w->findChildren<QWidget *>())
        if (qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w))
            QVERIFY2(w->focusPolicy() != Qt::WheelFocus, qPrintable(w->objectName()));

    // In the control that has the focus the wheel still chooses.
    f.combo("ComboBox8")->setFocus(Qt::OtherFocusReason);
    // One notch down moves the choice from entry 1 to entry 2.
    wheel(f.combo("ComboBox8"), 1);
    QCOMPARE(f.combo("ComboBox8")->currentIndex(), 2);
}

void TestPerformance::aLostConnectionIsSaidWhenTheSaveFails()
{
    Fixture f;
    f.fillValid();
    f.tabs()->setCurrentIndex(2);
    // The working copy of the outputs went with the connection; the next action connects again.
    f.db.connection().close();
    // The save must fail although the database can be reached again: with the working copy gone,
    // the questionnaire would be stored without its outputs. The detail tells the user to open it
    // again.
    f.script.expectOk(u"保存问卷信息失败"_qs);
    f.save();
    QVERIFY(f.script.done());
    QVERIFY2(f.script.last().detail.startsWith(u"与数据库的连接中断过"_qs), qPrintable(f.script.last().detail));
    QVERIFY(f.script.last().detail.contains(u"请重新打开这份调查表"_qs));
    QCOMPARE(f.db.count(u"tdc_xmfzr"_qs), 0);
    QCOMPARE(f.edit("Edit1")->text(), u"课题甲"_qs); // the typing stays
}

// Another station holds the write lock: the save shows that it waits, and its 取消 ends the wait with
// nothing stored; once the other lets go, a waiting save goes through.
void TestPerformance::aSaveWaitingForAnotherStationCanBeCancelled()
{
    if (!testsupport::onServer())
        QSKIP("the server's write lock");
    Fixture f;
    f.fillValid();
    f.addWorkingRow(u"1"_qs, u"论文A"_qs, 1);
    f.addWorkingRow(u"2"_qs, u"期刊B"_qs, 1);
    f.addWorkingRow(u"3"_qs, u"专利C"_qs, 1);
    f.tabs()->setCurrentIndex(2);
    db::Connection other;
    // A second session that plays the other station.
    f.db.openOwner(other);
    // The lock lasts as long as the transaction it was taken in, so BEGIN comes first and the
    // transaction stays open until a later COMMIT or ROLLBACK.
    auto holdLock = [&] {
        other.execScript(u"BEGIN"_qs);
        other.query(u"select qsd_write_lock()"_qs);
    };
    // While the form waits, the event loop runs: a timer finds the box and does what the user would.
    auto whileWaiting = [&](const std::function<void(QWidget *)> &act) {
        // Shared by the caller and the timer's callback. The caller reads it after the save to
        // make sure that the wait box really appeared, since otherwise a save that never waited
        // would pass as well.
        auto seen = std::make_shared<bool>(false);
        auto *poll = new QTimer(f.w.get());
        // The save blocks the test inside a click, so the reaction to the box has to come from the
        // event loop. The flag is set before act runs, because act may let the timer fire again
        // and must not be run twice.
        QObject::connect(poll, &QTimer::timeout, poll, [poll, seen, act] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->objectName() != u"WaitBox" || !w->isVisible() || *seen)
                    continue;
                *seen = true;
                QVERIFY(QApplication::overrideCursor());
                QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
                QCOMPARE(child<QLabel>(w, "WaitText")->text(), ui::ServerWait::waitingText());
                act(w);
                poll->stop();
            }
        });
        poll->start(20);
        return seen;
    };
    // A box or a wait cursor left behind would make the program look stuck after the wait has
    // ended.
    auto noBoxLeft = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == u"WaitBox" && w->isVisible())
                return false;
        return !QApplication::overrideCursor();
    };

    holdLock();
    auto seen =
        whileWaiting([](QWidget *box) { QTest::mouseClick(child<QPushButton>(box, "WaitCancel"), Qt::LeftButton); });
    f.script.expectOk(ui::ServerWait::saveCancelled());
    f.save();
    QVERIFY(*seen);
    QVERIFY(f.script.done());
    QVERIFY(noBoxLeft());
    QCOMPARE(f.db.count(u"tdc_xmfzr"_qs), 0);
    QCOMPARE(f.db.count(u"tdc_ktcc"_qs), 0);
    // Asked through the connection that still holds the lock: the cancelled save left no entry in
    // tdc_change either.
    QCOMPARE(other.query(u"select count(*) from tdc_change"_qs).value(0, 0), u"0"_qs);
    QCOMPARE(f.edit("Edit1")->text(), u"课题甲"_qs); // the typing stays
    QCOMPARE(f.db.count(u"tdc_ktcc_temp"_qs), 3);

    // The other station commits while this one waits: the save completes and the window goes on.
    seen = whileWaiting([&](QWidget *) { other.execScript(u"COMMIT"_qs); });
    f.script.expectOk(u"保存成功"_qs);
    f.save();
    QVERIFY(*seen);
    QVERIFY(f.script.done());
    QVERIFY(noBoxLeft());
    QCOMPARE(f.db.count(u"tdc_xmfzr"_qs), 1);
    QCOMPARE(f.outputsOf(u"课题甲"_qs), 3);
    QCOMPARE(f.tree()->topLevelItemCount(), 1);

    // A deletion waits and is cancelled the same way.
    f.reopen(f.guidOf(u"BJ-001"_qs));
    // The commit above ended the first lock, so the deletion needs a new one to wait for.
    holdLock();
    seen = whileWaiting([](QWidget *box) { QTest::mouseClick(child<QPushButton>(box, "WaitCancel"), Qt::LeftButton); });
    f.script.expectYes(u"是否删除选中的项目承担人信息"_qs).expectOk(ui::ServerWait::deleteCancelled());
    f.click("Button3");
    QVERIFY(*seen);
    QVERIFY(f.script.done());
    // Ends the second session's transaction before the stored rows are counted.
    other.execScript(u"ROLLBACK"_qs);
    QCOMPARE(f.db.count(u"tdc_xmfzr"_qs), 1);
    QCOMPARE(f.outputsOf(u"课题甲"_qs), 3);
    QCOMPARE(f.edit("Edit1")->text(), u"课题甲"_qs);
}

void TestPerformance::aSaveLeavesTheFirstFieldAtTheTop()
{
    Fixture f;
    // Low enough for the pages to scroll; at full height there might be no position to get wrong.
    f.w->resize(952, 500);
    QApplication::processEvents();
    auto scrollOf = [&](const char *panel) {
        return child<QWidget>(f.w.get(), panel)->findChild<QScrollArea *>()->verticalScrollBar();
    };
    f.fillValid();
    QVERIFY(scrollOf("Panel1")->maximum() > 0);
    // The worst starting point: the page at its end and the focus in a field near the bottom.
    // After the save, the next page must still begin at its top.
    scrollOf("Panel1")->setValue(scrollOf("Panel1")->maximum());
    f.edit("Edit7")->setFocus(Qt::OtherFocusReason);
    f.script.expectOk(u"项目及承担人信息保存成功"_qs);
    f.save();
    QCOMPARE(f.tabs()->currentIndex(), 1);
    QCOMPARE(f.focusName(), u"q1"_qs); // the header copies take no typing
    QCOMPARE(scrollOf("Panel2")->value(), 0);

    f.tabs()->setCurrentIndex(2);
    // Page 1 is sent to its end while another page is in front. The save returns to page 1, and
    // must bring it back to the top with the focus in its first field.
    scrollOf("Panel1")->setValue(scrollOf("Panel1")->maximum());
    f.script.expectYes(u"您在原来数据基础上进行修改，是否覆盖"_qs).expectOk(u"保存成功"_qs);
    f.save();
    QVERIFY(f.script.done());
    QCOMPARE(f.tabs()->currentIndex(), 0);
    QCOMPARE(scrollOf("Panel1")->value(), 0);
    QVERIFY(f.date("DateTimePicker1")->hasFocus());
}

// The birth date is blank as long as nobody gave one, though a date field always holds some date
// underneath. The test follows it through entering, saving, reopening and a stored row without a
// date.
void TestPerformance::birthDateIsBlankUntilGiven()
{
    Fixture f;
    QDateEdit *birth = f.date("DateTimePicker2");
    QCOMPARE(birth->text().trimmed(), QString());
    // Entered, it starts from today (what it would store untouched), so that a date can be typed over it.
    testsupport::focusTo(birth);
    QCOMPARE(birth->date(), QDate::currentDate());
    QVERIFY(!birth->text().trimmed().isEmpty());

    f.fillValid();
    birth->setDate(QDate(1965, 3, 4));
    f.tabs()->setCurrentIndex(2);
    f.script.expectOk(u"保存成功"_qs);
    f.save();
    QCOMPARE(birth->text().trimmed(), QString()); // emptied with the rest
    const QString guid = f.guidOf(u"BJ-001"_qs);
    // Stored as the day alone, without the time that the entry date carries.
    QCOMPARE(f.db.connection().query(u"select 出生日期 from tdc_xmfzr"_qs).value(0, 0), u"1965-03-04"_qs);
    f.reopen(guid);
    QCOMPARE(birth->date(), QDate(1965, 3, 4));

    // A stored questionnaire without a birth date shows none.
    f.db.connection().exec(u"update tdc_xmfzr set 出生日期 = ''"_qs);
    // Empties the window first, so that what shows afterwards comes from the stored row and not
    // from the earlier opening.
    f.click("Button2");
    f.reopen(guid);
    QCOMPARE(birth->text().trimmed(), QString());
    // Shows that the questionnaire did load, so the blank date is what was read and not an empty
    // window.
    QCOMPARE(f.edit("Edit1")->text(), u"课题甲"_qs);
}

// Supplies a main function that creates the application object and runs the slots. The .moc file
// is included after it because the class with Q_OBJECT is defined in a source file, and its
// generated code needs the full class above.
QTEST_MAIN(TestPerformance)
#include "tst_performance.moc"
