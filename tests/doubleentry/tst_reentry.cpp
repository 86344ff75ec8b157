// Blind re-entry through the questionnaire windows and the real widgets of its dialog.
#include "DialogScript.h"
#include "Gui.h"
#include "TempDatabase.h"

#include "doubleentry/Verification.h"
#include "doubleentry/gui/Commands.h"
#include "doubleentry/gui/ReentryDialog.h"
#include "questionnaires/NonStakeholderForm.h"
#include "questionnaires/PerformanceForm.h"
#include "questionnaires/ResearchManagerForm.h"
#include "questionnaires/XmfzrTables.h"
#include "ui/RecordTree.h"
#include "ui/ServerWait.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using testsupport::child;
using testsupport::DialogScript;
using testsupport::insertRow;
using testsupport::TempDatabase;

namespace {

// The order matters: choicesStoreExactlyTheChosenValuesWithTheVerification reads a row by
// position, with 0 for GUID, 6 for Q2 and 9 for Q18. A column put in before Q18 shifts those
// indexes.
const QStringList kKyglzColumns{u"GUID"_qs,     u"填写日期"_qs, u"技术职称"_qs, u"是否科研部门负责人"_qs,
                                u"单位名称"_qs, u"Q1"_qs,       u"Q2"_qs,       u"Q15"_qs,
                                u"Q17"_qs,      u"Q18"_qs};

// Inserts one questionnaire as the first typing. The free texts of Q1, Q15 and Q18 carry the
// marker 独特, which nothingOfTheFirstTypingBeforeTheCompare searches for in the dialog, so a new
// free text here needs the marker too. No GUID is given; tests that need it read it back from the
// row.
void storeKyglz(TempDatabase &t)
{
    insertRow(t.connection(), u"tdc_kyglz"_qs,
              {{u"填写日期"_qs, u"2024-03-01 10:00:00"_qs},
               {u"技术职称"_qs, u"正高"_qs},
               {u"是否科研部门负责人"_qs, u"是"_qs},
               {u"单位名称"_qs, u"甲医院"_qs},
               {u"Q1"_qs, u"其它(独特目标文字)"_qs},
               {u"Q2"_qs, u"满意"_qs},
               {u"Q15"_qs, u"社区的医疗与服务能力|其它(独特培训文字)"_qs},
               {u"Q17"_qs, u"很大"_qs},
               {u"Q18"_qs, u"独特建议文字"_qs}});
}

// Looks two levels deep, at the children of the top-level nodes, and takes the first one that
// ui::isRecordNode accepts. A tree without such a child gives nullptr, which reenter turns into a
// test failure.
QTreeWidgetItem *firstRecord(QTreeWidget *tree)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        for (int c = 0; c < tree->topLevelItem(i)->childCount(); ++c)
            if (ui::isRecordNode(tree->topLevelItem(i)->child(c)))
                return tree->topLevelItem(i)->child(c);
    return nullptr;
}

// A control by its object name, Chinese included.  Inside the modal dialog an exception must not
// cross the event loop: a missing name fails the test and hands back a stand-in.
template <typename T>
T *named(QWidget *root, const char *name)
{
    // The name is decoded as UTF-8 because the object names are column names, many of them
    // Chinese. The search goes through the whole subtree, not just direct children.
    if (T *w = root->findChild<T *>(QString::fromUtf8(name)))
        return w;
    // qFail records the failure and returns, so the calling code runs on and still needs a usable
    // pointer.
    QTest::qFail(name, __FILE__, __LINE__);
    static T *standIn = new T;
    return standIn;
}

// Selects an item by its exact text, blanks included. A failed check leaves only this helper; the
// caller goes on with its next step.
void choose(QWidget *dialog, const char *combo, const QString &item)
{
    auto *c = named<QComboBox>(dialog, combo);
    const int i = c->findText(item);
    // findText gives -1 for an unknown text, and index 0 is what an untouched box may show, so a
    // real answer has to lie above 0.
    QVERIFY2(i > 0, combo);
    c->setCurrentIndex(i);
}

// Types the first typing of storeKyglz again, but 一般 for Q2 and another text for Q18.
void retypeKyglz(QWidget *d)
{
    // 单位名称 and Q17 are in the stored row but are not typed here, because the dialog has no control
    // for them. With the answers below, the compare must find two differences, Q2 and Q18.
    choose(d, "技术职称", u"正高"_qs);
    choose(d, "是否科研部门负责人", u"是"_qs);
    // The item and its free text go into two controls. Together they have to equal the stored
    // 其它(独特目标文字), or Q1 would turn up as a third difference.
    choose(d, "Q1", u"其它"_qs);
    testsupport::typeText(named<QLineEdit>(d, "Q1_text"), u"独特目标文字"_qs);
    choose(d, "Q2", u"一般"_qs);
    // The boxes are clicked with the higher suffix first. The tests still expect no difference for
    // Q15, so the order of clicking must not reach the compared value.
    named<QCheckBox>(d, "Q15_4")->click();
    named<QCheckBox>(d, "Q15_0")->click();
    testsupport::typeText(named<QLineEdit>(d, "Q15_text"), u"独特培训文字"_qs);
    testsupport::typeText(named<QPlainTextEdit>(d, "Q18"), u"另一种建议"_qs);
}

// Every text a widget or action shows or offers.
QStringList shownTexts(QWidget *root)
{
    QStringList out;
    // The root is added by hand, since findChildren returns descendants only and the dialog's own
    // window title counts as shown text.
    QList<QObject *> all{root};
    // Searching for QObject rather than QWidget brings in the actions, whose texts and tips can be
    // seen as well.
    for (QObject *o : root->findChildren<QObject *>())
        all << o;
    for (QObject *o : all) {
        // Properties are read by name so that one loop serves labels, edits, boxes and actions
        // alike. An object without the property returns an invalid QVariant and is passed over.
        for (const char *property : {"text", "toolTip", "statusTip", "whatsThis", "placeholderText", "accessibleName",
                                     "accessibleDescription", "windowTitle", "currentText", "plainText"}) {
            const QVariant v = o->property(property);
            if (v.isValid())
                out << v.toString();
        }
    }
    return out;
}

// The columns a form takes in several lines, from the form's own tables.
QStringList memoColumns(catalogue::Kind kind)
{
    // The result keeps the order of the form's tables, because controlsAsOnTheForm compares it as
    // a list and not as a set.
    QStringList out;
    // The performance form's tables name controls, not columns, so each memo control is looked up
    // in xmfzr::columns() to find the column it is stored in.
    if (kind == catalogue::Kind::Performance) {
        for (const QString &control : xmfzr::namesOfKind(xmfzr::Kind::Memo))
            for (const xmfzr::Column &c : xmfzr::columns())
                if (c.control == control)
                    out << c.column;
        return out;
    }
    // The other two forms describe themselves in the same structure, so one loop serves both.
    // Hidden memo fields are left out, as the clerk is not asked for them.
    const cognition::Description d =
        kind == catalogue::Kind::ResearchManager ? ResearchManagerForm::describe() : NonStakeholderForm::describe();
    for (const cognition::Field &f : d.fields)
        if (f.kind == cognition::Field::Memo && !f.hidden)
            out << f.column;
    return out;
}

// The stored columns in the order the performance form shows their controls, page by page.
QStringList performancePaperColumns()
{
    // A column belongs to a field when the field is its control or its partner. A column with both
    // is met twice, and the contains check keeps it at the place of whichever comes first on the
    // paper.
    QStringList out;
    for (const xmfzr::Page &page : xmfzr::pages())
        for (const xmfzr::Section &section : page.sections)
            for (const xmfzr::Row &row : section.rows)
                for (const xmfzr::Field &field : row.fields)
                    for (const xmfzr::Column &c : xmfzr::columns())
                        if ((c.control == QLatin1String(field.name) || c.partner == QLatin1String(field.name))
                            && !out.contains(c.column))
                            out << c.column;
    return out;
}

// Brings the layout to rest before sizes or positions are measured. The widget must have a layout,
// as it is used without a null check.
void settle(QWidget *w)
{
    // Handling one round of events can post new layout requests, for instance when a wrapped label
    // gets another width, so the queue is worked through three times before the layout is
    // activated.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    w->layout()->activate();
}

} // namespace

// Tests that store or cancel follow one course: put a first typing into a fresh TempDatabase, show
// the questionnaire window, drive the dialog through reenter, then read the tables back.
// DialogScript holds the message boxes expected on the way, and an expectation has to be set
// before the click or key that brings the box up. Checks inside the callback leave only the
// callback, so reenter still closes the dialog afterwards.
class ReentryTest : public QObject {
    Q_OBJECT

    // Opens the dialog from the window's command on its first record and runs `inDialog` in it.
    void reenter(QWidget *window, QTreeWidget *tree, const std::function<void(ReentryDialog *)> &inDialog)
    {
        // The command works on the tree's current item, so the record is made current before the
        // action is triggered.
        QTreeWidgetItem *node = firstRecord(tree);
        QVERIFY(node);
        tree->setCurrentItem(node);
        // Set from inside the callback and checked after the trigger. Without it a command that
        // opened no dialog would skip the checks in `inDialog`, and the test would pass.
        bool ran = false;
        // The callback is registered before the trigger, since trigger() does not return while the
        // modal dialog is open.
        testsupport::whenModal(
            [&](QWidget *w) {
                // Another modal window, such as a message box refusing the command, gives null
                // here. The check then ends the callback with `ran` still false.
                auto *d = qobject_cast<ReentryDialog *>(w);
                QVERIFY(d);
                ran = true;
                inDialog(d);
                // Closes a dialog that `inDialog` left open, be it on purpose or after a failed
                // check. Otherwise the modal loop would go on and trigger() would not return.
                if (d->isVisible())
                    d->done(QDialog::Rejected);
            },
            window);
        // Blocks until the dialog is closed; the callback above runs during this call.
        child<QAction>(window, "reentryAction")->trigger();
        QVERIFY(ran);
    }

private slots:
    void init()
    {
        // Qt Test calls init before each test function and each data row. The fixed name stands in
        // for asking who verifies, and it is the user_id that the stored verification is compared
        // with.
        doubleentry::setVerifier([] { return u"clerk"_qs; });
    }

    // The kind travels as an int and is cast back in the test, which spares registering the enum
    // with the meta-type system.
    void controlsAsOnTheForm_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("research manager") << int(catalogue::Kind::ResearchManager);
        QTest::newRow("non-stakeholder") << int(catalogue::Kind::NonStakeholder);
        QTest::newRow("performance") << int(catalogue::Kind::Performance);
    }
    void controlsAsOnTheForm()
    {
        QFETCH(int, kind);
        const auto k = catalogue::Kind(kind);
        TempDatabase t;
        // Built directly, without a window, and for a GUID that has no row: this test looks at
        // controls and typed values and does not start a compare.
        ReentryDialog d(t.connection(), k, u"{guid}"_qs, u"甲"_qs, u"clerk"_qs);
        QStringList memos;
        // Page 0 is the entry page. Its memos are named after their columns, and findChildren
        // returns them in the order of the object tree, so the compare below checks their sequence
        // too.
        for (QPlainTextEdit *m : d.pages->widget(0)->findChildren<QPlainTextEdit *>())
            memos << m->objectName();
        const QStringList expected = memoColumns(k);
        // Two empty lists would compare equal, so an empty expectation is ruled out first.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(memos, expected);
        // A memo column must not have a one-line edit under the same name as well.
        for (const QString &column : expected)
            QVERIFY(!d.findChild<QLineEdit *>(column));
        if (k == catalogue::Kind::Performance) {
            // The yes/no boxes, the radio buttons and the computed totals of the form.
            for (const xmfzr::Column &c : xmfzr::columns()) {
                // YesNo and NewTech columns are shown as a pair of buttons named after the column
                // with _0 and _1, and must not appear as a combo box. The first kind uses check
                // boxes, the second radio buttons.
                if (c.source != xmfzr::Source::YesNo && c.source != xmfzr::Source::NewTech)
                    continue;
                QVERIFY(!d.findChild<QComboBox *>(c.column));
                for (const char *item : {"_0", "_1"}) {
                    const QString name = c.column + QLatin1String(item);
                    if (c.source == xmfzr::Source::YesNo)
                        QVERIFY2(d.findChild<QCheckBox *>(name), qPrintable(name));
                    else
                        QVERIFY2(d.findChild<QRadioButton *>(name), qPrintable(name));
                }
            }
            // Totals without a control are skipped in the loop, so the count of 5 afterwards keeps
            // the loop from passing with totals missing.
            int totals = 0;
            for (const QString &name : xmfzr::namesOfKind(xmfzr::Kind::Total)) {
                auto *total = d.findChild<QLineEdit *>(name);
                if (!total)
                    continue; // kept in the row, not asked
                ++totals;
                // Read-only keeps the clerk from typing a total, and no focus policy lets Tab pass
                // over it.
                QVERIFY2(total->isReadOnly() && total->focusPolicy() == Qt::NoFocus, qPrintable(name));
            }
            QCOMPARE(totals, 5);
            // Check boxes do not exclude one another by themselves, so this proves that the pair
            // does: after a click on _0 and then on _1, _0 has to be clear again.
            auto *no = named<QCheckBox>(&d, "qq1_1");
            named<QCheckBox>(&d, "qq1_0")->click();
            no->click();
            QVERIFY(!named<QCheckBox>(&d, "qq1_0")->isChecked());
            // With q2a = 1 and q2c = 2.5 as the only numbers typed, the total q2d has to read 3.5
            // at once, so an addend left empty must not block the sum.
            testsupport::typeText(named<QLineEdit>(&d, "q2a"), u"1"_qs);
            testsupport::typeText(named<QLineEdit>(&d, "q2c"), u"2.5"_qs);
            QCOMPARE(named<QLineEdit>(&d, "q2d")->text(), u"3.5"_qs);
            named<QRadioButton>(&d, "q47a_0")->click();
            const QStringList typed = d.typedValues();
            // typedValues() runs parallel to the catalogue's questions, so a column's index there
            // finds its value. An unknown column gives "?" and not an empty text, which would look
            // like an unanswered question and pass the checks for qq2 and q3e.
            auto valueOf = [&](const char *column) {
                const auto &qs = catalogue::form(k).questions;
                for (size_t i = 0; i < qs.size(); ++i)
                    if (qs[i].column == QLatin1String(column))
                        return typed.at(qsizetype(i));
                return u"?"_qs;
            };
            // The last button clicked decides qq1. A pair left alone, as qq2 is, gives the empty
            // text and not 否, so an unanswered question stays distinct from a negative one.
            QCOMPARE(valueOf("qq1"), u"否"_qs);
            QCOMPARE(valueOf("qq2"), QString());
            QCOMPARE(valueOf("q47a"), u"是"_qs);
            QCOMPARE(valueOf("q2d"), u"3.5"_qs);
            QCOMPARE(valueOf("q3e"), QString());
        }

        // Every label wholly in sight, at the dialog's size and at a narrow one.
        QVERIFY(testsupport::showActive(&d));
        for (int width : {900, 640}) {
            d.resize(width, 700);
            settle(&d);
            const QList<QLabel *> labels = d.pages->widget(0)->findChildren<QLabel *>();
            // Keeps the loop from passing on a page with hardly a label on it.
            QVERIFY(labels.size() > 10);
            for (QLabel *l : labels) {
                // A wrapped label needs more height the narrower it gets, so its need is asked for
                // its present width. A label on one line has a fixed need, its size hint.
                const int needed = l->wordWrap() ? l->heightForWidth(l->width()) : l->sizeHint().height();
                QVERIFY2(l->height() >= needed,
                         qPrintable(u"%1 at %2: %3 < %4"_qs.arg(l->text()).arg(width).arg(l->height()).arg(needed)));
                // A wrapped label may be narrower than its hint, as its text then takes more
                // lines. One without wrapping would be cut off at the side.
                if (!l->wordWrap())
                    QVERIFY2(l->width() >= l->sizeHint().width(), qPrintable(l->text()));
            }
        }
    }

    void performanceAsThePaperFormAsks()
    {
        TempDatabase t;
        ReentryDialog d(t.connection(), catalogue::Kind::Performance, u"{guid}"_qs, u"项目一"_qs, u"clerk"_qs);
        QVERIFY(testsupport::showActive(&d));
        settle(&d);
        // The widget inside the scroll area, not the area itself. Positions taken in it cover the
        // whole questionnaire, also the part scrolled out of sight.
        QWidget *body = child<QScrollArea>(&d, "entry")->widget();
        QList<QLabel *> labels;
        for (QLabel *l : body->findChildren<QLabel *>())
            if (l->objectName().startsWith(u"label_"_qs))
                labels << l;
        // Sorts by what the clerk sees, the height on the page, and not by the order of creation.
        // Labels at the same height keep their order from findChildren, since the sort is stable.
        std::stable_sort(labels.begin(), labels.end(), [&](QLabel *a, QLabel *b) {
            return a->mapTo(body, QPoint()).y() < b->mapTo(body, QPoint()).y();
        });
        QStringList shown;
        // Cuts off the six characters of "label_", so label_q42d becomes the column q42d.
        for (QLabel *l : labels)
            shown << l->objectName().mid(6);
        // The paper order is reduced to the columns the dialog shows, as some are stored without
        // being asked. A label whose column is not in the paper order makes this list the shorter
        // one, and the compare fails.
        QStringList expected;
        for (const QString &column : performancePaperColumns())
            if (shown.contains(column))
                expected << column;
        // The order alone would also hold with questions left out, so the number of labels is tied
        // to the number of questions to be typed again.
        QCOMPARE(shown.size(), int(doubleentry::retypedQuestions(catalogue::Kind::Performance).size()));
        QCOMPARE(shown, expected);
        // What the clerk met in the stored order: 职业性质 at the project's head, the textbooks at the end.
        QVERIFY(shown.indexOf(u"职业性质"_qs) > shown.indexOf(u"技术职称"_qs));
        QVERIFY(shown.indexOf(u"q42d"_qs) < shown.indexOf(u"q43b"_qs));
    }

    void twoLinesAgreeWithTwoLines()
    {
        TempDatabase t;
        // The stored line break is a single \n. The Enter typed into the memo below has to give
        // the same text, or the compare would report a difference in Q18.
        insertRow(t.connection(), u"tdc_kyglz"_qs,
                  {{u"填写日期"_qs, u"2024-03-01 10:00:00"_qs},
                   {u"单位名称"_qs, u"甲医院"_qs},
                   {u"Q18"_qs, u"第一行\n第二行"_qs}});
        DialogScript script;
        ResearchManagerForm w(t.connection());
        QVERIFY(testsupport::showActive(&w));
        reenter(&w, child<QTreeWidget>(&w, "TreeView1"), [&](ReentryDialog *d) {
            auto *memo = named<QPlainTextEdit>(d, "Q18");
            testsupport::typeText(memo, u"第一行"_qs);
            testsupport::pressEnter(memo);
            testsupport::typeText(memo, u"第二行"_qs);
            // Set before the click, because the box is opened and answered while the click is
            // being handled. With both typings equal, the compare button stores at once and no
            // choices are asked for.
            script.expectOk(u"两次录入一致，核对结果已保存"_qs);
            QTest::mouseClick(d->compareButton, Qt::LeftButton);
            QVERIFY(script.done());
        });
        // Agreement is recorded as well: one verification row, with 0 differences.
        QCOMPARE(t.rows(u"tdc_verification"_qs, {u"differences"_qs}), QList<QStringList>{{u"0"_qs}});
    }

    void retypedAsThePaperShowsIt_data()
    {
        // `typed` is what the clerk enters, `stored` the form it must take to be compared with the
        // first typing, and `problem` the complaint about that form, empty when the value is
        // accepted.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("problem");
        const int rm = int(catalogue::Kind::ResearchManager), ns = int(catalogue::Kind::NonStakeholder),
                  pf = int(catalogue::Kind::Performance);
        const QString q8 = u"有(市自然科学基金)"_qs;
        // Where one item carries a text in brackets, the text alone is enough: 市自然科学基金 becomes
        // 有(市自然科学基金). The rows after it reach the same value with wide brackets or with a colon
        // and a trailing blank.
        QTest::newRow("text of 有 alone") << rm << u"Q8"_qs << u"市自然科学基金"_qs << q8 << QString();
        QTest::newRow("as stored") << rm << u"Q8"_qs << q8 << q8 << QString();
        QTest::newRow("wide brackets") << rm << u"Q8"_qs << u"有（市自然科学基金）"_qs << q8 << QString();
        QTest::newRow("colon") << rm << u"Q8"_qs << u"有：市自然科学基金 "_qs << q8 << QString();
        QTest::newRow("the other item") << rm << u"Q8"_qs << u" 无 "_qs << u"无"_qs << QString();
        QTest::newRow("text of 其它") << rm << u"Q1"_qs << u"科研"_qs << u"其它(科研)"_qs << QString();
        // Some items are stored with blanks of their own before or after the text. The clerk
        // cannot see them on paper, so typing without them must still find the item and give it
        // back with its blanks.
        QTest::newRow("item's own blank") << ns << u"Q1"_qs << u"很了解"_qs << u"很了解 "_qs << QString();
        QTest::newRow("blanks after") << pf << u"q1"_qs << u"全部按计划完成"_qs << u"全部按计划完成  "_qs << QString();
        QTest::newRow("blank before") << pf << u"现行政职务"_qs << u"副处长"_qs << u" 副处长"_qs << QString();
        // A text that matches no item is kept as typed and reported, not replaced by a near one.
        QTest::newRow("no such item") << rm << u"Q2"_qs << u"还行"_qs << u"还行"_qs << u"不是该题的选项"_qs;
        // Covers three rules at once. The | inside the brackets does not split the item, the wide
        // brackets turn into plain ones, and the items come out in stored order although typed the
        // other way round.
        QTest::newRow("items in any order") << rm << u"Q15"_qs << u"其它（培训|进修）| 社区的医疗与服务能力"_qs
                                            << u"社区的医疗与服务能力|其它(培训|进修)"_qs << QString();
        // 没什么作用 cannot go together with another item. The value stays as typed, in its order, and
        // the complaint comes from valueProblem.
        QTest::newRow("standing alone") << rm << u"Q15"_qs << u"没什么作用|社区的医疗与服务能力"_qs
                                        << u"没什么作用|社区的医疗与服务能力"_qs << u"含有不能同时选择的选项"_qs;
        QTest::newRow("unknown item") << rm << u"Q15"_qs << u"别的"_qs << u"别的"_qs << u"含有该题没有的选项"_qs;
        // Slashes and missing zeros are made good, so 1970/1/5 becomes 1970-01-05 and can be
        // compared as text.
        QTest::newRow("date") << pf << u"出生日期"_qs << u"1970/1/5"_qs << u"1970-01-05"_qs << QString();
        QTest::newRow("number") << pf << u"q2a"_qs << u" 5 "_qs << u"5"_qs << QString();
        QTest::newRow("not a number") << pf << u"q2a"_qs << u"五"_qs << u"五"_qs << u"不是数字"_qs;
        // A leading minus is refused under the same message as a text that is no number.
        QTest::newRow("a sign") << pf << u"q2a"_qs << u"-3"_qs << u"-3"_qs << u"不是数字"_qs;
        // The limit here is one of length, not of value: 123 has three digits where the field
        // takes two.
        QTest::newRow("longer than the field")
            << pf << u"工作年限"_qs << u"123"_qs << u"123"_qs << u"超出范围：最多 2 位"_qs;
        QTest::newRow("year before the form's bound")
            << pf << u"立项时间"_qs << u"1948"_qs << u"1948"_qs << u"超出范围：年份不应早于 1949 年"_qs;
        // The text has the right shape, but February has no 30th day. It is left as typed and gets
        // the same message as a wrong format.
        QTest::newRow("no such day") << pf << u"出生日期"_qs << u"2010-02-30"_qs << u"2010-02-30"_qs
                                     << u"不是 yyyy-mm-dd 格式的日期"_qs;
    }
    void retypedAsThePaperShowsIt()
    {
        QFETCH(int, kind);
        QFETCH(QString, column);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, problem);
        // A column name that is wrong in the data table gives null, which fails here before it
        // would be dereferenced.
        const catalogue::Question *q = catalogue::find(catalogue::Kind(kind), column);
        QVERIFY(q);
        QCOMPARE(doubleentry::storedForm(*q, typed), stored);
        // The check gets the stored form and not the typed text. That is why " 5 " passes as a
        // number: its blanks are gone by then.
        QCOMPARE(doubleentry::valueProblem(*q, stored), problem);
    }

    // The fund as written on the paper, and a changed answer in the trail.
    void retypedItemTextAndTheTrail()
    {
        TempDatabase t;
        // Three of these answers will differ from the second typing. The long Q18 also puts a wide
        // text into the compare table, which the checks on the scroll bar rely on.
        insertRow(t.connection(), u"tdc_kyglz"_qs,
                  {{u"填写日期"_qs, u"2024-03-01 10:00:00"_qs},
                   {u"单位名称"_qs, u"甲医院"_qs},
                   {u"单位级别"_qs, u"二级"_qs},
                   {u"Q8"_qs, u"有(市科委基金)"_qs},
                   {u"Q18"_qs, u"建议增加基层医院的名额，简化申报材料，延长课题周期，加强中期检查的指导作用"_qs}});
        // The GUID is read back because the trail has to name it as its row_key.
        const QString guid = t.rows(u"tdc_kyglz"_qs, {u"GUID"_qs}).front().front();
        DialogScript script;
        ResearchManagerForm w(t.connection());
        QVERIFY(testsupport::showActive(&w));
        reenter(&w, child<QTreeWidget>(&w, "TreeView1"), [&](ReentryDialog *d) {
            choose(d, "单位级别", u"三级"_qs);
            choose(d, "Q8", u"有"_qs);
            testsupport::typeText(named<QLineEdit>(d, "Q8_text"), u"市自然基金"_qs);
            QTest::mouseClick(d->compareButton, Qt::LeftButton);
            // Q18 was not typed again, and an empty second answer against a stored text counts as
            // a difference. With 单位级别 and Q8 that makes three rows.
            QCOMPARE(d->resolution->rowCount(), 3);
            // Opened at its left, the question in sight.
            QCOMPARE(d->resolution->horizontalScrollBar()->value(), 0);
            QCOMPARE(d->resolution->columnViewportPosition(0), 0);
            // Each row's controls are named after its column, choice_ for the decision and retype_
            // for a third typing.
            choose(d, "choice_单位级别", u"第二次录入"_qs);
            choose(d, "choice_Q8", u"重新输入"_qs);
            choose(d, "choice_Q18", u"第一次录入"_qs); // no change, no trail row
            // Just the text within the brackets is typed. The row read back below holds
            // 有(市自然科学基金), so a value typed here is brought into stored form as well.
            testsupport::typeText(named<QLineEdit>(d, "retype_Q8"), u"市自然科学基金"_qs);
            // Typing into a cell's editor can make a table scroll to it; the question column has
            // to stay in view.
            QCOMPARE(d->resolution->horizontalScrollBar()->value(), 0);
            script.expectOk(u"核对结果已保存"_qs);
            QTest::mouseClick(d->storeButton, Qt::LeftButton);
            QVERIFY(script.done());
        });
        QCOMPARE(t.rows(u"tdc_kyglz"_qs, {u"单位级别"_qs, u"Q8"_qs}),
                 (QList<QStringList>{{u"三级"_qs, u"有(市自然科学基金)"_qs}}));
        // Reads the whole log in the order of writing, so an entry too many fails the test as
        // surely as a missing one. Two rows are expected for three differences, as keeping the
        // first answer of Q18 changes nothing.
        const db::RowSet trail = t.connection().query(
            u"select action, table_name, row_key, subject, detail from tdc_log order by log_id"_qs);
        QList<QStringList> trailRows;
        for (qsizetype r = 0; r < trail.rowCount(); ++r)
            trailRows << trail.row(r);
        QCOMPARE(
            trailRows,
            (QList<QStringList>{
                {u"二次录入"_qs, u"tdc_kyglz"_qs, guid, u"甲医院"_qs, u"医院级别（单位级别）：“二级” → “三级”"_qs},
                {u"二次录入"_qs, u"tdc_kyglz"_qs, guid, u"甲医院"_qs,
                 u"8、您认为目前北京市哪个基金的作用和目的与澄岳基金相同：（Q8）：“有(市科委基金)” → “有(市自然科学基金)”"_qs}}));
    }

    void escapeAsksBeforeDroppingTheTyping()
    {
        TempDatabase t;
        storeKyglz(t);
        DialogScript script;
        ResearchManagerForm w(t.connection());
        QVERIFY(testsupport::showActive(&w));
        // Nothing typed: nothing to lose, no question.
        reenter(&w, child<QTreeWidget>(&w, "TreeView1"), [&](ReentryDialog *d) {
            // The key goes to a control inside the dialog and not to the dialog itself, as it does
            // when a clerk is in the middle of the entry page.
            QTest::keyClick(named<QComboBox>(d, "技术职称"), Qt::Key_Escape);
            QVERIFY(!d->isVisible());
        });
        QVERIFY(script.shown().isEmpty());
        reenter(&w, child<QTreeWidget>(&w, "TreeView1"), [&](ReentryDialog *d) {
            auto *memo = named<QPlainTextEdit>(d, "Q18");
            memo->setFocus();
            testsupport::typeText(memo, u"建议"_qs);
            // Answering no has to leave both the dialog and the typed text as they were.
            script.expectNo(u"是否放弃已输入的内容"_qs);
            QTest::keyClick(memo, Qt::Key_Escape);
            QVERIFY(script.done());
            QVERIFY(d->isVisible());
            QCOMPARE(memo->toPlainText(), u"建议"_qs);
            // The compare's page holds the typing too.
            QTest::mouseClick(d->compareButton, Qt::LeftButton);
            // Closing the window is a different way out than Escape and has to ask the same
            // question. The refusal must also leave the compare page in front.
            script.expectNo(u"是否放弃已输入的内容"_qs);
            d->close();
            QVERIFY(script.done());
            QVERIFY(d->isVisible());
            QCOMPARE(d->pages->currentWidget(), d->resolution);
            script.expectYes(u"是否放弃已输入的内容"_qs);
            // The third way out, Escape on the compare page, this time confirmed. The dialog then
            // ends as rejected.
            QTest::keyClick(d->resolution, Qt::Key_Escape);
            QVERIFY(script.done());
            QVERIFY(!d->isVisible());
            QCOMPARE(d->result(), int(QDialog::Rejected));
        });
        // Makes sure the table exists before it is counted, as a typing that was given up need not
        // have created it.
        doubleentry::ensureVerificationTables(t.connection());
        QCOMPARE(t.count(u"tdc_verification"_qs), 0);
    }

    void nothingOfTheFirstTypingBeforeTheCompare()
    {
        TempDatabase t;
        storeKyglz(t);
        DialogScript script;
        ResearchManagerForm w(t.connection());
        QVERIFY(testsupport::showActive(&w));
        reenter(&w, child<QTreeWidget>(&w, "TreeView1"), [&](ReentryDialog *d) {
            QCOMPARE(d->heading->text(), u"二次录入：甲医院  2024-03-01 10:00:00"_qs); // the paper to pick up
            // Walks over the controls by type rather than by name, so that a control added later
            // is covered too.
            for (QLineEdit *e : d->findChildren<QLineEdit *>())
                QVERIFY2(e->text().isEmpty(), qPrintable(e->objectName()));
            // -1 means no selection and 0 the first entry; both count as unanswered, which matches
            // the test in choose.
            for (QComboBox *c : d->findChildren<QComboBox *>())
                QVERIFY2(c->currentIndex() <= 0, qPrintable(c->objectName()));
            for (QCheckBox *c : d->findChildren<QCheckBox *>())
                QVERIFY(!c->isChecked());
            // Every free text of the first typing holds "独特".
            const QStringList texts = shownTexts(d);
            QVERIFY2(texts.filter(u"独特"_qs).isEmpty(), qPrintable(texts.filter(u"独特"_qs).join(u'|')));
            // The table must be empty, not merely hidden: a first answer filled in early could be
            // reached before the second typing is finished.
            QCOMPARE(d->resolution->rowCount(), 0);
            QVERIFY(!d->findChild<QTableWidget *>(u"resolution"_qs)->isVisible());
            // Not even in the hidden item or the tree node's tool tip.
            QVERIFY(d->findChild<QWidget *>(u"Q17"_qs) == nullptr);
            // Q17 and 单位名称 are stored but not asked. They must have no control at all, since the
            // marker search above would not catch their values, which lack 独特.
            QVERIFY(d->findChild<QWidget *>(u"单位名称"_qs) == nullptr);
        });
        QVERIFY(script.shown().isEmpty());
    }

    void choicesStoreExactlyTheChosenValuesWithTheVerification()
    {
        TempDatabase t;
        storeKyglz(t);
        const QList<QStringList> before = t.rows(u"tdc_kyglz"_qs, kKyglzColumns);
        DialogScript script;
        ResearchManagerForm w(t.connection());
        QVERIFY(testsupport::showActive(&w));
        reenter(&w, child<QTreeWidget>(&w, "TreeView1"), [&](ReentryDialog *d) {
            retypeKyglz(d);
            QTest::mouseClick(d->compareButton, Qt::LeftButton);
            QCOMPARE(d->pages->currentWidget(), d->resolution);
            // Row 0 is Q2 and row 1 is Q18. In each, column 0 holds the question, column 1 the
            // first typing and column 2 the second.
            QCOMPARE(d->resolution->rowCount(), 2);
            QCOMPARE(d->resolution->item(0, 0)->text(), u"2、您对澄岳基金的项目立项审评方式的评价："_qs);
            QCOMPARE(d->resolution->item(0, 1)->text(), u"满意"_qs);
            QCOMPARE(d->resolution->item(0, 2)->text(), u"一般"_qs);
            QCOMPARE(d->resolution->item(1, 1)->text(), u"独特建议文字"_qs);
            QCOMPARE(d->resolution->item(1, 2)->text(), u"另一种建议"_qs);

            // Storing with choices still open is refused as a whole, and the row read back right
            // after shows that nothing was written.
            script.expectOk(u"请为每个不同的字段选择采用的值"_qs);
            QTest::mouseClick(d->storeButton, Qt::LeftButton);
            QVERIFY(script.done());
            QCOMPARE(t.rows(u"tdc_kyglz"_qs, kKyglzColumns), before);

            choose(d, "choice_Q2", u"第二次录入"_qs);
            choose(d, "choice_Q18", u"重新输入"_qs);
            auto *retype = named<QPlainTextEdit>(d, "retype_Q18");
            // The field for a third typing is open only where 重新输入 was chosen. Q2 takes the second
            // typing, so its field stays locked.
            QVERIFY(retype->isEnabled());
            QVERIFY(!named<QLineEdit>(d, "retype_Q2")->isEnabled());
            testsupport::typeText(retype, u"第三种建议"_qs);
            script.expectOk(u"核对结果已保存"_qs);
            QTest::mouseClick(d->storeButton, Qt::LeftButton);
            QVERIFY(script.done());
            QCOMPARE(d->result(), int(QDialog::Accepted));
        });
        // Starts from the row as it was and changes just Q2 and Q18. Comparing full rows shows
        // that the other columns, GUID included, came through untouched.
        QStringList expected = before.front();
        expected[6] = u"一般"_qs;
        expected[9] = u"第三种建议"_qs;
        QCOMPARE(t.rows(u"tdc_kyglz"_qs, kKyglzColumns), QList<QStringList>{expected});
        // `kind` holds the name of the questionnaire's table, and `differences` counts what the
        // compare found, not what was changed in the end.
        QCOMPARE(t.rows(u"tdc_verification"_qs,
                        {u"user_id"_qs, u"kind"_qs, u"questionnaire"_qs, u"GUID"_qs, u"differences"_qs}),
                 (QList<QStringList>{{u"clerk"_qs, u"tdc_kyglz"_qs, u"甲医院"_qs, before.front()[0], u"2"_qs}}));
        // Both typings are kept beside the chosen value. For Q18 the three texts differ, which
        // shows that chosen_value holds the third typing and not a copy of the second.
        QCOMPARE(t.rows(u"tdc_verification_field"_qs,
                        {u"column_name"_qs, u"first_value"_qs, u"second_value"_qs, u"chosen_value"_qs}),
                 (QList<QStringList>{{u"Q2"_qs, u"满意"_qs, u"一般"_qs, u"一般"_qs},
                                     {u"Q18"_qs, u"独特建议文字"_qs, u"另一种建议"_qs, u"第三种建议"_qs}}));
        QVERIFY(doubleentry::isVerified(t.connection(), catalogue::Kind::ResearchManager, before.front()[0]));
    }

    void cancellingLeavesTheQuestionnaireAsItWas()
    {
        TempDatabase t;
        storeKyglz(t);
        const QList<QStringList> before = t.rows(u"tdc_kyglz"_qs, kKyglzColumns);
        DialogScript script;
        ResearchManagerForm w(t.connection());
        QVERIFY(testsupport::showActive(&w));
        reenter(&w, child<QTreeWidget>(&w, "TreeView1"), [&](ReentryDialog *d) {
            retypeKyglz(d);
            QTest::mouseClick(d->compareButton, Qt::LeftButton);
            // Choices are made but not stored, so cancelling has to drop both the typing and the
            // choices.
            choose(d, "choice_Q2", u"第二次录入"_qs);
            choose(d, "choice_Q18", u"第二次录入"_qs);
            script.expectYes(u"是否放弃已输入的内容"_qs);
            QTest::mouseClick(d->cancelButton, Qt::LeftButton);
            QVERIFY(script.done());
            QCOMPARE(d->result(), int(QDialog::Rejected));
        });
        QCOMPARE(t.rows(u"tdc_kyglz"_qs, kKyglzColumns), before);
        doubleentry::ensureVerificationTables(t.connection());
        QCOMPARE(t.count(u"tdc_verification"_qs), 0);
    }

    void aFailedVerificationRowKeepsTheQuestionnaire()
    {
        TempDatabase t;
        storeKyglz(t);
        const QList<QStringList> before = t.rows(u"tdc_kyglz"_qs, kKyglzColumns);
        // The tables are created ahead of the dialog, because a trigger can only be put on a table
        // that exists.
        doubleentry::ensureVerificationTables(t.connection());
        // Both branches make the insert into tdc_verification fail with a message containing
        // "refused". The server has its own helper for it, and SQLite raises the error from a
        // trigger.
        if (testsupport::onServer())
            t.refuse(t.connection(), u"before insert"_qs, u"tdc_verification"_qs);
        else
            t.connection().execScript(
                u"CREATE TRIGGER refuse BEFORE INSERT ON tdc_verification BEGIN SELECT RAISE(ABORT, 'refused'); END"_qs);
        DialogScript script;
        ResearchManagerForm w(t.connection());
        QVERIFY(testsupport::showActive(&w));
        reenter(&w, child<QTreeWidget>(&w, "TreeView1"), [&](ReentryDialog *d) {
            retypeKyglz(d);
            QTest::mouseClick(d->compareButton, Qt::LeftButton);
            choose(d, "choice_Q2", u"第二次录入"_qs);
            choose(d, "choice_Q18", u"第二次录入"_qs);
            script.expectOk(u"保存问卷信息失败"_qs);
            QTest::mouseClick(d->storeButton, Qt::LeftButton);
            QVERIFY(script.done());
            QVERIFY2(script.last().detail.contains(u"refused"_qs), qPrintable(script.last().detail)); // and why
            QVERIFY(d->isVisible()); // the choices are still there to try again
        });
        // The answers and the verification are stored together or not at all: the failed insert
        // must also take back the new Q2 and Q18.
        QCOMPARE(t.rows(u"tdc_kyglz"_qs, kKyglzColumns), before);
        QCOMPARE(t.count(u"tdc_verification_field"_qs), 0);
    }

    // On a server, a verification that waits for another station's save shows the wait box; 取消 stores
    // nothing and leaves the choices to try again.
    void aVerificationWaitingForAnotherStationCanBeCancelled()
    {
        // The wait needs a second station that holds the server's write lock, so without a server
        // the test is skipped.
        if (!testsupport::onServer())
            QSKIP("the server's write lock");
        TempDatabase t;
        storeKyglz(t);
        const QList<QStringList> before = t.rows(u"tdc_kyglz"_qs, kKyglzColumns);
        doubleentry::ensureVerificationTables(t.connection());
        db::Connection other;
        t.openOwner(other);
        DialogScript script;
        ResearchManagerForm w(t.connection());
        QVERIFY(testsupport::showActive(&w));
        reenter(&w, child<QTreeWidget>(&w, "TreeView1"), [&](ReentryDialog *d) {
            retypeKyglz(d);
            QTest::mouseClick(d->compareButton, Qt::LeftButton);
            choose(d, "choice_Q2", u"第二次录入"_qs);
            choose(d, "choice_Q18", u"第二次录入"_qs);
            // The transaction is opened before the lock is taken and ended after the click on the
            // store button has returned, so the save finds the lock held the whole time.
            other.execScript(u"BEGIN"_qs);
            other.query(u"select qsd_write_lock()"_qs);
            bool seen = false;
            // The click on the store button does not return while the save waits, so the wait box
            // has to be answered from a timer, which goes on firing in the event loop that runs
            // meanwhile.
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
                // The box is searched among the top-level windows by name. `seen` makes sure it is
                // cancelled once, even if it is still visible at a later tick.
                for (QWidget *box : QApplication::topLevelWidgets())
                    if (box->objectName() == u"WaitBox" && box->isVisible() && !seen) {
                        seen = true;
                        QCOMPARE(child<QLabel>(box, "WaitText")->text(), ui::ServerWait::waitingText());
                        QTest::mouseClick(child<QPushButton>(box, "WaitCancel"), Qt::LeftButton);
                    }
            });
            poll.start(20);
            // After the cancel, the dialog itself reports that nothing was saved; this is a second
            // box, answered by the script.
            script.expectOk(ui::ServerWait::saveCancelled());
            QTest::mouseClick(d->storeButton, Qt::LeftButton);
            poll.stop();
            // Comes before the checks, since a failing check leaves the callback at once and the
            // other station would go on holding the lock.
            other.execScript(u"ROLLBACK"_qs);
            QVERIFY(seen);
            QVERIFY(script.done());
            QVERIFY(d->isVisible()); // the choices are still there to try again
        });
        QCOMPARE(t.rows(u"tdc_kyglz"_qs, kKyglzColumns), before);
        QCOMPARE(t.count(u"tdc_verification"_qs), 0);
    }

    void aQuestionnaireChangedMeanwhileIsNotOverwritten()
    {
        TempDatabase t;
        storeKyglz(t);
        DialogScript script;
        ResearchManagerForm w(t.connection());
        QVERIFY(testsupport::showActive(&w));
        reenter(&w, child<QTreeWidget>(&w, "TreeView1"), [&](ReentryDialog *d) {
            retypeKyglz(d);
            QTest::mouseClick(d->compareButton, Qt::LeftButton);
            choose(d, "choice_Q2", u"第二次录入"_qs);
            choose(d, "choice_Q18", u"第一次录入"_qs);
            // The change hits Q5, which is neither typed nor among the differences. The save must
            // still be refused, so the whole questionnaire counts and not just the chosen columns.
            t.connection().exec(uR"(update tdc_kyglz set "Q5" = '很好')"_qs); // another copy saved it
            script.expectOk(u"该问卷在二次录入期间已被修改或删除，未保存。请重新打开后再录入"_qs);
            QTest::mouseClick(d->storeButton, Qt::LeftButton);
            QVERIFY(script.done());
        });
        // Q5 keeps the value saved meanwhile, and Q2 keeps its first answer although the second
        // was chosen.
        QCOMPARE(t.rows(u"tdc_kyglz"_qs, {u"Q2"_qs, u"Q5"_qs}), (QList<QStringList>{{u"满意"_qs, u"很好"_qs}}));
        QCOMPARE(t.count(u"tdc_verification"_qs), 0);
    }

    void commandNeedsAStoredQuestionnaireNotOpenInTheWindow()
    {
        TempDatabase t;
        storeKyglz(t);
        DialogScript script;
        ResearchManagerForm w(t.connection());
        QVERIFY(testsupport::showActive(&w));
        auto *tree = child<QTreeWidget>(&w, "TreeView1");
        // A unit node is a valid current item but holds no record, so the command has to explain
        // itself instead of opening the dialog.
        tree->setCurrentItem(tree->topLevelItem(0)); // a unit node
        script.expectOk(u"请先在问卷列表中选择要二次录入的问卷"_qs);
        child<QAction>(&w, "reentryAction")->trigger();
        QTreeWidgetItem *node = firstRecord(tree);
        tree->setCurrentItem(node);
        // Setting cur_guid to the record's key puts the window in the state of having this
        // questionnaire open. Re-entry is refused then, as the window could later save its own
        // older copy over the result.
        w.cur_guid = ui::recordKey(node);
        script.expectOk(u"该问卷正在本窗口中打开，请先保存或重置后再进行二次录入"_qs);
        child<QAction>(&w, "reentryAction")->trigger();
        // One check for both refusals: done() holds when the two expected boxes have been shown.
        QVERIFY(script.done());
        QCOMPARE(child<QAction>(&w, "reentryAction")->shortcut(), QKeySequence(u"Ctrl+E"_qs));
        QVERIFY(tree->actions().contains(child<QAction>(&w, "reentryAction")));
    }

    void agreeingTypingRecordsAVerificationOnly()
    {
        TempDatabase t;
        insertRow(
            t.connection(), u"tdc_flyxgz"_qs,
            {{u"填写日期"_qs, u"2024-03-05 10:00:00"_qs}, {u"单位名称"_qs, u"己单位"_qs}, {u"Q1"_qs, u"很了解 "_qs}});
        const QStringList columns{u"GUID"_qs, u"填写日期"_qs, u"单位名称"_qs, u"Q1"_qs};
        const QList<QStringList> before = t.rows(u"tdc_flyxgz"_qs, columns);
        DialogScript script;
        NonStakeholderForm w(t.connection());
        QVERIFY(testsupport::showActive(&w));
        reenter(&w, child<QTreeWidget>(&w, "TreeView1"), [&](ReentryDialog *d) {
            // The item's text ends in a blank, and choose looks for the exact text, so the blank
            // has to be given here.
            choose(d, "Q1", u"很了解 "_qs);
            script.expectOk(u"两次录入一致，核对结果已保存"_qs);
            QTest::mouseClick(d->compareButton, Qt::LeftButton);
            QVERIFY(script.done());
        });
        QCOMPARE(t.rows(u"tdc_flyxgz"_qs, columns), before);
        // For this kind of questionnaire the name joins the unit and the day, 己单位，2024-03-05,
        // where the research manager's is the unit alone.
        QCOMPARE(t.rows(u"tdc_verification"_qs, {u"kind"_qs, u"questionnaire"_qs, u"differences"_qs}),
                 (QList<QStringList>{{u"tdc_flyxgz"_qs, u"己单位，2024-03-05"_qs, u"0"_qs}}));
    }

    void performanceQuestionnaire()
    {
        TempDatabase t;
        insertRow(t.connection(), u"tdc_xmfzr"_qs,
                  {{u"填写日期"_qs, u"2024-03-01 00:00:00"_qs},
                   {u"项目名称"_qs, u"项目一"_qs},
                   {u"单位名称"_qs, u"甲医院"_qs},
                   {u"学位"_qs, u"博士"_qs},
                   {u"q2a"_qs, u"5"_qs},
                   {u"q2d"_qs, u"5"_qs}, // the form's total
                   {u"q41b"_qs, u"3"_qs}});
        const QStringList columns{u"填写日期"_qs, u"学位"_qs, u"q2a"_qs, u"q41b"_qs};
        DialogScript script;
        PerformanceForm w(t.connection());
        QVERIFY(testsupport::showActive(&w));
        reenter(&w, child<QTreeWidget>(&w, "TreeView1"), [&](ReentryDialog *d) {
            QCOMPARE(d->heading->text(), u"二次录入：项目一"_qs); // no answer typed again, such as 单位名称
            // Date, unit and q2a are typed differently from what is stored but mean the same:
            // 2024-3-1 for 2024-03-01 00:00:00, a trailing blank, 5.0 for 5. None may count as a
            // difference, which leaves q41b, 4 against 3, as the one row.
            testsupport::typeText(named<QLineEdit>(d, "填写日期"), u"2024-3-1"_qs);
            testsupport::typeText(named<QLineEdit>(d, "单位名称"), u"甲医院 "_qs);
            choose(d, "学位", u"博士"_qs);
            testsupport::typeText(named<QLineEdit>(d, "q2a"), u"5.0"_qs);
            testsupport::typeText(named<QLineEdit>(d, "q41b"), u"4"_qs);
            QTest::mouseClick(d->compareButton, Qt::LeftButton);
            QCOMPARE(d->resolution->rowCount(), 1);
            choose(d, "choice_q41b", u"重新输入"_qs);
            // A third typing goes through the same check as the second. 四 is no number, so nothing
            // is stored and the dialog stays open for the correction.
            testsupport::typeText(named<QLineEdit>(d, "retype_q41b"), u"四"_qs);
            script.expectOk(u"4、论文（论著）篇数：其中SCI（篇） 重新输入的内容不是数字"_qs);
            QTest::mouseClick(d->storeButton, Qt::LeftButton);
            named<QLineEdit>(d, "retype_q41b")->clear();
            testsupport::typeText(named<QLineEdit>(d, "retype_q41b"), u"4"_qs);
            script.expectOk(u"核对结果已保存"_qs);
            QTest::mouseClick(d->storeButton, Qt::LeftButton);
            QVERIFY(script.done());
        });
        // Values that agree keep their first spelling: q2a is still 5 and not 5.0, and the date
        // keeps its time part. Just q41b is rewritten.
        QCOMPARE(t.rows(u"tdc_xmfzr"_qs, columns),
                 (QList<QStringList>{{u"2024-03-01 00:00:00"_qs, u"博士"_qs, u"5"_qs, u"4"_qs}}));
        QCOMPARE(t.rows(u"tdc_verification"_qs, {u"kind"_qs, u"questionnaire"_qs, u"differences"_qs}),
                 (QList<QStringList>{{u"tdc_xmfzr"_qs, u"项目一"_qs, u"1"_qs}}));
    }
};

// Creates the QApplication that the widgets need and runs the private slots as tests. The moc file
// is included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(ReentryTest)
#include "tst_reentry.moc"
