/*
 * Drives the research manager and non-stakeholder questionnaire windows with key presses and mouse
 * clicks, then compares the widgets, the message boxes and the stored rows with what is expected.
 * A test builds a Fixture, which ties a temporary database, a script that answers message boxes
 * and one window together. Stored rows a window should list at the start are inserted before
 * open(), and an expected box is queued on the script before the action that raises it. Typical
 * tests fill the form, save, find the new date node in the tree, double-click it and compare the
 * loaded answers. Small string commands, read by perform() and expectState(), let data rows
 * describe user steps and expected widget states.
 */
#include "DialogScript.h"
#include "Gui.h"
#include "TempDatabase.h"

#include "db/Schema.h"
#include "questionnaires/CognitionForm.h"
#include "questionnaires/NonStakeholderForm.h"
#include "questionnaires/ResearchManagerForm.h"
#include "ui/Dialogs.h"
#include "ui/Inputs.h"
#include "ui/RecordTree.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

#include <memory>

using testsupport::child;
using testsupport::DialogScript;
using testsupport::TempDatabase;

using testsupport::insertRow;

namespace {

// Fixture::save() both queues this text as the expected box and compares the last box with it, so
// a validation message does not pass for a successful save.
const QString kSaved = u"保存成功"_qs;
const QString kSaveFailed = u"保存问卷信息失败"_qs;

// Combo boxes every complete form answers, per window.
QStringList requiredCombos(const QString &which)
{
    // The entries are object names used for widget lookup, where letter case counts. The caller
    // gets them in the order in which fillValid() answers them.
    QStringList names{u"jszc"_qs};
    if (which == u"kyglz") {
        names << u"sfkyfzr"_qs << u"kygznx"_qs << u"dwxz"_qs << u"dwjb"_qs;
        // Stops at q14: question 15 is a group of check boxes, and q16 and q17 may stay empty when
        // saving.
        for (int i = 1; i <= 14; ++i)
            names << u"q"_qs + QString::number(i);
        return names;
    }
    names << u"kygznx"_qs << u"dwxz"_qs << u"dwjb"_qs;
    for (int i = 1; i <= 24; ++i) {
        // Question 22 of this window is answered with check boxes, so there is no combo box to
        // fill.
        if (i == 22)
            continue;
        // The window mixes upper and lower case in its object names: 14 gives "q14", 15 gives
        // "Q15", 16 and 17 give "q16" and "q17", 18 to 21 and 23 to 24 are upper case again.
        const bool upper = i == 15 || (i >= 18 && i <= 21) || i >= 23;
        names << (upper ? u"Q"_qs : u"q"_qs) + QString::number(i);
    }
    return names;
}

QString tableOf(const QString &which)
{
    // Any name other than "kyglz" leads to the second table; an unknown window name is not
    // rejected here.
    return which == u"kyglz" ? u"tdc_kyglz"_qs : u"tdc_flyxgz"_qs;
}

// A user picks an item with the keyboard: Home, then Down until it is reached.
void choose(QComboBox *combo, const QString &item)
{
    // Items must be given exactly, including trailing blanks: "很了解 " with its blank is a different
    // text from the one without.
    const int target = combo->findText(item, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A failing check leaves only this helper. The calling test carries on with the failure
    // recorded, so later failures may be a consequence of this one.
    QVERIFY2(target >= 0, qPrintable(item));
    testsupport::focusTo(combo);
    // Home makes the start the same whether the box was empty or already answered. For target 2
    // the index goes 0, 1, 2, so the form also sees the items passed on the way and has to cope
    // with them.
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < target; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentIndex(), target);
}

void chooseIndex(QComboBox *combo, int index)
{
    // Goes through the item's text, so the item is reached by the same key presses and end check
    // as in choose(). If two items had the same text, the first would be found.
    choose(combo, combo->itemText(index));
}

void typeInto(QWidget *widget, const QString &text)
{
    // Existing text is not cleared, so typing adds to it. The "unit name untrimmed" row counts on
    // that; a test that wants a fresh value clears the box first.
    testsupport::focusTo(widget);
    testsupport::typeText(widget, text);
}

void tick(QCheckBox *box)
{
    // Space toggles, so calling this on a box that is already ticked unticks it.
    testsupport::focusTo(box);
    QTest::keyClick(box, Qt::Key_Space);
}

void click(QWidget *root, const char *button)
{
    QTest::mouseClick(child<QPushButton>(root, button), Qt::LeftButton);
}

QStringList tickedBoxes(QWidget *root)
{
    // The numbers come out in box order, not in the order of ticking: ticking 5 and then 1 gives
    // "1", "5". The loop looks up CheckBox1 to CheckBox6, so a window must have all six.
    QStringList ticked;
    for (int i = 1; i <= 6; ++i)
        if (child<QCheckBox>(root, qPrintable(u"CheckBox"_qs + QString::number(i)))->isChecked())
            ticked << QString::number(i);
    return ticked;
}

QString controlText(QWidget *root, const QString &name)
{
    // A missing control ends at the throw as well, since casting a null pointer gives null for
    // each of the three types. A wrong name therefore stops the test instead of comparing as empty
    // text.
    QWidget *w = root->findChild<QWidget *>(name);
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return ui::comboText(combo);
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text();
    if (auto *memo = qobject_cast<QPlainTextEdit *>(w))
        return memo->toPlainText();
    throw std::runtime_error("no text control " + name.toStdString());
}

// Steps of a case: "choose:NAME:ITEM", "type:NAME:TEXT", "tick:NAME", "enter:NAME".
void perform(QWidget *root, const QStringList &actions)
{
    for (const QString &action : actions) {
        const QString verb = action.section(u':', 0, 0);
        const QByteArray name = action.section(u':', 1, 1).toLatin1();
        // Takes everything after the second colon, so the text itself may contain colons.
        // "type:txtq15:a:b" splits into the verb "type", the name "txtq15" and the text "a:b".
        const QString rest = action.section(u':', 2);
        if (verb == u"choose")
            choose(child<QComboBox>(root, name), rest);
        else if (verb == u"type")
            typeInto(child<QWidget>(root, name), rest);
        else if (verb == u"tick")
            tick(child<QCheckBox>(root, name));
        else if (verb == u"enter")
            QTest::keyClick(child<QWidget>(root, name), Qt::Key_Return);
        else
            QFAIL(qPrintable(action));
    }
}

// Expectations: "NAME=TEXT", "NAME:shown", "NAME:hidden", "ticked:1,4".
void expectState(QWidget *root, const QStringList &expectations)
{
    // The forms are tried in this order, so a text expectation must not begin with "ticked:".
    // After an equals sign the rest is kept whole, even with further equals signs in it.
    for (const QString &e : expectations) {
        if (e.startsWith(u"ticked:")) {
            // mid(7) skips the seven characters of "ticked:". "ticked:1,4" compares with "1,4",
            // and a bare "ticked:" expects that no box is ticked.
            QCOMPARE(tickedBoxes(root).join(u','), e.mid(7));
        } else if (e.contains(u'=')) {
            QCOMPARE(controlText(root, e.section(u'=', 0, 0)), e.section(u'=', 1));
        } else {
            // Every ending other than ":shown" is taken to mean hidden. isVisible() also depends
            // on the parents, so the window must be on screen for a shown control to count.
            const bool shown = e.endsWith(u":shown");
            QVERIFY2(child<QWidget>(root, e.section(u':', 0, 0).toLatin1())->isVisible() == shown, qPrintable(e));
        }
    }
}

// A user's double-click: press and release, then the second press that the system reports as a
// double-click, then its release.
void doubleClickAt(QTreeWidget *tree, QPoint pos)
{
    // The events go to the viewport, because that is the widget in which an item view receives the
    // mouse and whose coordinates visualItemRect() uses.
    QWidget *viewport = tree->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, pos);
}

// Double-click a node of the tree, `dx` pixels right of where its text begins.
void doubleClickNode(QTreeWidget *tree, QTreeWidgetItem *item, int dx = 4)
{
    // The item has to be laid out in an expanded branch, otherwise there is no usable rectangle to
    // click in. With a left edge of 40 and the default dx, the click lands at x = 44, inside the
    // text.
    const QRect r = tree->visualItemRect(item);
    doubleClickAt(tree, QPoint(r.left() + dx, r.center().y()));
}

QTreeWidgetItem *dateNode(QTreeWidget *tree, int unit, int date)
{
    // Both indexes count from zero. The result is null when the unit or the date does not exist,
    // so tests that are unsure check it before clicking.
    QTreeWidgetItem *u = tree->topLevelItem(unit);
    return u ? u->child(date) : nullptr;
}

// Records whether the save button was enabled whenever a box came up.
class WatchingScript : public DialogScript {
public:
    // Not owned. While it is null, boxes are answered without recording anything; Fixture::open()
    // sets it to the window's save button.
    QPushButton *button = nullptr;
    // One entry per box, in the order shown. A comparison with a one-element list therefore also
    // proves that just one box came up.
    QList<bool> enabled;
    ui::Answer show(QWidget *parent, const ui::Message &message) override
    {
        // The state is read before the base class answers, that is, at the moment the form asks
        // for the box.
        if (button)
            enabled << button->isEnabled();
        return DialogScript::show(parent, message);
    }
};

// The member order matters: members are destroyed in reverse, so the window goes first, while the
// script and the database connection it was built on still exist.
struct Fixture {
    TempDatabase db;
    WatchingScript script;
    std::unique_ptr<cognition::CognitionForm> window;

    db::Connection &conn() { return db.connection(); }

    // Creates the window named by `which` and shows it; the result says whether showing it worked,
    // so callers wrap it in QVERIFY. A box raised while the window is opening must already be
    // expected, as in engineFailuresAreReported().
    bool open(const QString &which)
    {
        if (which == u"kyglz")
            window = std::make_unique<ResearchManagerForm>(conn());
        else
            window = std::make_unique<NonStakeholderForm>(conn());
        // Set before the window is shown, so that boxes raised during showing are recorded too.
        script.button = child<QPushButton>(window.get(), "Button1");
        return testsupport::showActive(window.get());
    }
    QTreeWidget *tree() { return child<QTreeWidget>(window.get(), "TreeView1"); }

    // A complete form: the second item of every list, one unit name, the first box ticked.
    void fillValid(const QString &unit = u"北京协和医院"_qs, bool tickBox = true)
    {
        // The object name without its first four characters selects the list. It has to read
        // "kyglz" for the research manager window, and any other remainder selects the lists of
        // the second window. Index 1 explains the answers that tests expect later, such as "副高"
        // for jszc and "满意" for q2.
        for (const QString &name : requiredCombos(window->objectName().mid(4)))
            chooseIndex(child<QComboBox>(window.get(), name.toLatin1()), 1);
        typeInto(child<QLineEdit>(window.get(), "dwmc"), unit);
        // Cases that tick boxes themselves pass false here: a second Space on CheckBox1 would
        // untick it again.
        if (tickBox)
            tick(child<QCheckBox>(window.get(), "CheckBox1"));
    }

    QList<QStringList> stored(const QStringList &columns)
    {
        // Each inner list holds the values in the order of `columns`, so rows[0][0] is the first
        // requested column of the first row.
        return db.rows(tableOf(window->objectName().mid(4)), columns);
    }

    bool save()
    {
        // Queued before the click, because the box is raised and answered while the click is being
        // handled.
        script.expectOk(kSaved);
        click(window.get(), "Button1");
        // True only if the expected box was used up and it was the success text. The form's state
        // after saving differs between the two windows and is left to the tests.
        return script.done() && script.last().text == kSaved;
    }
};

} // namespace

// Qt Test runs the private slots, and one with a matching _data slot runs once per data row. Each
// run builds its own Fixture, so tests do not depend on each other's windows or on their order.
class TestCognition : public QObject {
    Q_OBJECT
private slots:
    void encodingsBothWays_data();
    void encodingsBothWays();
    void validationStopsAtTheFirstGap_data();
    void validationStopsAtTheFirstGap();
    void freeTextBoxesAndExclusiveBoxes();
    void researchManagerSaveTreeReopenSaveAgain();
    void nonStakeholderKeepsAnswersAndSavesAgain();
    void failingInsertKeepsOldRowAndWindow_data();
    void failingInsertKeepsOldRowAndWindow();
    void deleteAsksThenKeepsTheAnswers();
    void duplicateUnitWarnings();
    void treeGroupsUnitsExactlyAndLoadsOnlyOnDateText();
    void engineFailuresAreReported();
    void closingAsksWhenTheAnswersDiffer_data();
    void closingAsksWhenTheAnswersDiffer();
    void hiddenQ17PassesThroughAndResetEmptiesAll();
    void revealedBoxesFitTheirTextAndTheWindowKeepsItsSize_data();
    void revealedBoxesFitTheirTextAndTheWindowKeepsItsSize();
};

// Each row states how an answer is written and how it is read back. For typed rows `stored` is the
// expected column text; for imported rows it is the text put into the table, and `actions` leave
// other answers in the form that loading has to replace.
void TestCognition::encodingsBothWays_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("actions"); // for an imported row: done before loading it
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("imported");
    QTest::addColumn<QStringList>("loaded");

    // Captions of check boxes 1 to 4, in that order. They are what gets stored, joined by "|", so
    // changing a caption in a form breaks the reading of rows already saved.
    const QString c1 = u"社区的医疗与服务能力"_qs;
    const QString c2 = u"社区医疗服务及重大疾病防治模式的转变"_qs;
    const QString c3 = u"为医改政策的建立提供依据"_qs;
    const QString c4 = u"提高并普及了首都基层医疗机构的科研意识与能力"_qs;
    using L = QStringList;

    QTest::newRow("boxes 1 and 4") << u"kyglz"_qs << L{u"tick:CheckBox1"_qs, u"tick:CheckBox4"_qs} << u"Q15"_qs
                                   << c1 + u'|' + c4 << false << L{u"ticked:1,4"_qs, u"txtq15:hidden"_qs};
    // Box 5 is stored as its caption with the typed text in parentheses, after the captions of the
    // boxes before it.
    QTest::newRow("all five, other with text")
        << u"kyglz"_qs << L{u"tick:CheckBox1"_qs, u"tick:CheckBox2"_qs, u"tick:CheckBox3"_qs,
                            u"tick:CheckBox4"_qs, u"tick:CheckBox5"_qs, u"type:txtq15:义诊"_qs}
        << u"Q15"_qs << L{c1, c2, c3, c4, u"其它(义诊)"_qs}.join(u'|') << false
        << L{u"ticked:1,2,3,4,5"_qs, u"txtq15=义诊"_qs, u"txtq15:shown"_qs};
    QTest::newRow("other alone") << u"kyglz"_qs << L{u"tick:CheckBox5"_qs, u"type:txtq15:社区康复"_qs} << u"Q15"_qs
                                 << u"其它(社区康复)"_qs << false
                                 << L{u"ticked:5"_qs, u"txtq15=社区康复"_qs, u"txtq15:shown"_qs};
    // Box 6 excludes the rest: ticking it clears 1 and 5, and clearing 5 hides its text box and
    // drops the "x". Only the caption of box 6 is stored.
    QTest::newRow("no effect clears the others")
        << u"kyglz"_qs << L{u"tick:CheckBox1"_qs, u"tick:CheckBox5"_qs, u"type:txtq15:x"_qs, u"tick:CheckBox6"_qs}
        << u"Q15"_qs << u"没什么作用"_qs << false << L{u"ticked:6"_qs, u"txtq15:hidden"_qs, u"txtq15="_qs};
    // The exclusion also works the other way round: ticking 2 takes the tick off 6.
    QTest::newRow("a box after no effect") << u"kyglz"_qs << L{u"tick:CheckBox6"_qs, u"tick:CheckBox2"_qs} << u"Q15"_qs
                                           << c2 << false << L{u"ticked:2"_qs};
    // The separator is not escaped; the form is read back by its captions, so the typed text survives.
    QTest::newRow("pipe in the other text")
        << u"kyglz"_qs << L{u"tick:CheckBox1"_qs, u"tick:CheckBox5"_qs, u"type:txtq15:社区|家庭"_qs} << u"Q15"_qs
        << c1 + u"|其它(社区|家庭)"_qs << false << L{u"ticked:1,5"_qs, u"txtq15:shown"_qs, u"txtq15=社区|家庭"_qs};
    // Splitting at each "|" would tear this into "其它(社区", "家庭)" and the third caption. The
    // expected result keeps the typed text whole and still finds box 3 behind it.
    QTest::newRow("imported other text before a caption")
        << u"kyglz"_qs << L{} << u"Q15"_qs << u"其它(社区|家庭)|"_qs + c3 << true
        << L{u"ticked:3,5"_qs, u"txtq15=社区|家庭"_qs};
    // The typed text runs to the last closing parenthesis, not the first, so "义诊(周末)|" comes back
    // complete with its own parentheses and its trailing separator.
    QTest::newRow("imported other text with parentheses") << u"kyglz"_qs << L{} << u"Q15"_qs << u"其它(义诊(周末)|)"_qs
                                                          << true << L{u"ticked:5"_qs, u"txtq15=义诊(周末)|"_qs};
    QTest::newRow("q1 other with text") << u"kyglz"_qs << L{u"choose:q1:其它"_qs, u"type:txtq1:临床转化"_qs} << u"Q1"_qs
                                        << u"其它(临床转化)"_qs << false
                                        << L{u"q1=其它"_qs, u"txtq1=临床转化"_qs, u"txtq1:shown"_qs};
    // An empty text still leaves its parentheses, and question 1 may be saved that way. Question 8
    // of the same window insists on a text, as stepsOf() shows.
    QTest::newRow("q1 other without text") << u"kyglz"_qs << L{u"choose:q1:其它"_qs} << u"Q1"_qs << u"其它()"_qs
                                           << false << L{u"q1=其它"_qs, u"txtq1="_qs, u"txtq1:shown"_qs};
    QTest::newRow("unit kind other") << u"kyglz"_qs << L{u"choose:dwxz:其它"_qs, u"type:txtdwxz:民营医院"_qs}
                                     << u"单位性质"_qs << u"其它(民营医院)"_qs << false
                                     << L{u"dwxz=其它"_qs, u"txtdwxz=民营医院"_qs, u"txtdwxz:shown"_qs};
    QTest::newRow("q8 yes with text") << u"kyglz"_qs << L{u"choose:q8:有"_qs, u"type:txtq8:北京市自然科学基金"_qs}
                                      << u"Q8"_qs << u"有(北京市自然科学基金)"_qs << false
                                      << L{u"q8=有"_qs, u"txtq8=北京市自然科学基金"_qs, u"txtq8:shown"_qs};
    // Going back to "无" hides the text box and empties it, so "abc" neither reaches the table nor
    // reappears after loading.
    QTest::newRow("q8 back to no") << u"kyglz"_qs << L{u"choose:q8:有"_qs, u"type:txtq8:abc"_qs, u"choose:q8:无"_qs}
                                   << u"Q8"_qs << u"无"_qs << false << L{u"q8=无"_qs, u"txtq8:hidden"_qs, u"txtq8="_qs};
    // fillValid() has already typed the unit name, so the two blanks end up behind it and have to
    // be stored untrimmed.
    QTest::newRow("unit name untrimmed") << u"kyglz"_qs << L{u"type:dwmc:  "_qs} << u"单位名称"_qs
                                         << u"北京协和医院  "_qs << false << L{u"dwmc=北京协和医院  "_qs};
    QTest::newRow("memo with a line break")
        << u"kyglz"_qs << L{u"type:txt18:第一行"_qs, u"enter:txt18"_qs, u"type:txt18:第二行"_qs} << u"Q18"_qs
        << u"第一行\n第二行"_qs << false << L{u"txt18=第一行\n第二行"_qs};
    QTest::newRow("share item with a blank")
        << u"kyglz"_qs << L{u"choose:q7:50%- 70%"_qs} << u"Q7"_qs << u"50%- 70%"_qs << false << L{u"q7=50%- 70%"_qs};
    // "满意" is chosen first so that an unknown stored answer has something to replace. The combo
    // box must end up empty instead of keeping the earlier choice.
    QTest::newRow("imported answer not in the list")
        << u"kyglz"_qs << L{u"choose:q2:满意"_qs} << u"Q2"_qs << u"满意极了"_qs << true << L{u"q2="_qs};
    // The unknown segment is skipped without spoiling the known one after it, and the tick set on
    // box 6 beforehand does not survive the load.
    QTest::newRow("imported boxes with a stray segment")
        << u"kyglz"_qs << L{u"tick:CheckBox6"_qs} << u"Q15"_qs << u"无关内容|"_qs + c1 << true << L{u"ticked:1"_qs};
    // An imported row can hold a combination that the form itself does not allow. After loading,
    // the exclusion rule leaves just box 3.
    QTest::newRow("imported no effect then a box")
        << u"kyglz"_qs << L{} << u"Q15"_qs << u"没什么作用|"_qs + c3 << true << L{u"ticked:3"_qs};

    QTest::newRow("awareness item with a blank")
        << u"flyxgz"_qs << L{u"choose:q1:很了解 "_qs} << u"Q1"_qs << u"很了解 "_qs << false << L{u"q1=很了解 "_qs};
    QTest::newRow("dashed share item") << u"flyxgz"_qs << L{u"choose:q14:30%--50% "_qs} << u"Q14"_qs << u"30%--50% "_qs
                                       << false << L{u"q14=30%--50% "_qs};
    // In this window a "有" without text is accepted and stored with empty parentheses.
    QTest::newRow("Q15 yes without text") << u"flyxgz"_qs << L{u"choose:Q15:有"_qs} << u"Q15"_qs << u"有()"_qs << false
                                          << L{u"Q15=有"_qs, u"TXTq15="_qs, u"TXTq15:shown"_qs};
    QTest::newRow("q3 yes with text") << u"flyxgz"_qs << L{u"choose:q3:有"_qs, u"type:TXTq3:某基金"_qs} << u"Q3"_qs
                                      << u"有(某基金)"_qs << false << L{u"q3=有"_qs, u"TXTq3=某基金"_qs};
    QTest::newRow("q2 other with text") << u"flyxgz"_qs << L{u"choose:q2:其它"_qs, u"type:TXTq2:普及"_qs} << u"Q2"_qs
                                        << u"其它(普及)"_qs << false
                                        << L{u"q2=其它"_qs, u"TXTq2=普及"_qs, u"TXTq2:shown"_qs};
    // Saving box 5 with no text works here, whereas the research manager window asks for the text.
    QTest::newRow("other box without text") << u"flyxgz"_qs << L{u"tick:CheckBox5"_qs} << u"Q22"_qs << u"其它()"_qs
                                            << false << L{u"ticked:5"_qs, u"txtq22="_qs, u"txtq22:shown"_qs};
    QTest::newRow("boxes 2 and other") << u"flyxgz"_qs
                                       << L{u"tick:CheckBox2"_qs, u"tick:CheckBox5"_qs, u"type:txtq22:培训"_qs}
                                       << u"Q22"_qs << c2 + u"|其它(培训)"_qs << false
                                       << L{u"ticked:2,5"_qs, u"txtq22=培训"_qs};
    QTest::newRow("flyxgz pipe in the other text")
        << u"flyxgz"_qs << L{u"tick:CheckBox5"_qs, u"type:txtq22:社区|家庭"_qs} << u"Q22"_qs << u"其它(社区|家庭)"_qs
        << false << L{u"ticked:5"_qs, u"txtq22=社区|家庭"_qs};
    QTest::newRow("flyxgz memo") << u"flyxgz"_qs
                                 << L{u"type:txtq25:建议一"_qs, u"enter:txtq25"_qs, u"type:txtq25:建议二"_qs}
                                 << u"Q25"_qs << u"建议一\n建议二"_qs << false << L{u"txtq25=建议一\n建议二"_qs};
    // An answer outside the list empties the combo box, and with it the dependent text box: "旧",
    // typed beforehand, is hidden and removed.
    QTest::newRow("imported yes-no answer not in the list")
        << u"flyxgz"_qs << L{u"choose:q3:有"_qs, u"type:TXTq3:旧"_qs} << u"Q3"_qs << u"不清楚"_qs << true
        << L{u"q3="_qs, u"TXTq3:hidden"_qs, u"TXTq3="_qs};
}

// Typed rows go through save, reset, load and a second save. Imported rows start in the table and
// go only through the load.
void TestCognition::encodingsBothWays()
{
    QFETCH(QString, window);
    QFETCH(QStringList, actions);
    QFETCH(QString, column);
    QFETCH(QString, stored);
    QFETCH(bool, imported);
    QFETCH(QStringList, loaded);

    Fixture f;
    const QString table = tableOf(window);
    // Inserted before the window opens, so that the tree already lists the row when it is first
    // filled.
    if (imported)
        insertRow(f.conn(), table,
                  {{u"单位名称"_qs, u"导入单位"_qs}, {u"填写日期"_qs, u"2011-05-06 10:00:00"_qs}, {column, stored}});
    QVERIFY(f.open(window));
    QWidget *w = f.window.get();
    if (imported) {
        perform(w, actions);
    } else {
        // A row without a "tick:" step, such as "q1 other with text", still needs a box to pass
        // validation, so fillValid() ticks the first one. Rows with such a step start with no box
        // ticked.
        const bool boxes = actions.join(u' ').contains(u"tick:");
        f.fillValid(u"北京协和医院"_qs, !boxes);
        perform(w, actions);
        QVERIFY(f.save());
        const QList<QStringList> rows = f.db.rows(table, {column});
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0], stored);
        // The reset makes sure that the values checked later come from the table. The
        // non-stakeholder window keeps its answers after a save, so without the reset a load that
        // did nothing could go unnoticed.
        click(w, "Button2");
        expectState(w, {u"dwmc="_qs, u"ticked:"_qs});
    }
    // The table holds a single questionnaire at this point, so it is the first date of the first
    // unit.
    QTreeWidgetItem *node = dateNode(f.tree(), 0, 0);
    QVERIFY(node);
    doubleClickNode(f.tree(), node);
    QVERIFY(!f.window->cur_guid.isEmpty());
    expectState(w, loaded);
    // Imported rows are left out: they carry only a unit, a date and one answer, so the form's own
    // check would stop the save.
    if (!imported) {
        // Saved again as loaded, the stored form does not change.
        QVERIFY(f.save());
        QCOMPARE(f.db.rows(table, {column}), (QList<QStringList>{{stored}}));
    }
}

// Each step as the form runs them: the control, its message, where the focus goes, and what makes the
// step pass so that the next one is reached.
struct StepCase {
    QString message;
    // Object name of the control that must hold the focus after the message. For the check box
    // questions it is "Button1", because the focus stays on the button just clicked.
    const char *focus;
    // Here "choose" carries an item index, unlike the text that perform() takes. The test
    // therefore handles these actions itself and passes the others on.
    QStringList pass;
};

// The order of the list is the order of the checks in the form. Adding, removing or moving a
// question there needs the same change here, or later messages will not match.
static QList<StepCase> stepsOf(const QString &which)
{
    auto q = [](int n) { return u"请填写完整调查问卷Q"_qs + QString::number(n); };
    QList<StepCase> s;
    auto combo = [&s](const QString &message, const char *name, int item = 1) {
        // With the default item this builds, for example, "choose:jszc:1", the second entry of the
        // list.
        s.push_back({message, name, {u"choose:"_qs + QString::fromLatin1(name) + u':' + QString::number(item)}});
    };
    combo(u"请填写技术职称"_qs, "jszc");
    if (which == u"kyglz") {
        combo(u"请填写是否为科研管理部门负责人"_qs, "sfkyfzr");
        combo(u"请填写科研管理工作年限"_qs, "kygznx");
    } else {
        combo(u"请填写工作年限"_qs, "kygznx");
    }
    // Blanks count as a unit name.
    s.push_back({u"请填写单位名称"_qs, "dwmc", {u"type:dwmc: "_qs}});
    combo(u"请填写单位性质"_qs, "dwxz");
    combo(u"请填写单位级别"_qs, "dwjb");
    if (which == u"kyglz") {
        static const char *const names[] = {"q1", "q2", "q3",  "q4",  "q5",  "q6",  "q7",
                                            "q8", "q9", "q10", "q11", "q12", "q13", "q14"};
        for (int i = 1; i <= 14; ++i) {
            // Question 8 takes two steps. Its first item reveals a text box, and three blanks do
            // not count as a name there, so the next save asks for it; typing then adds the name
            // after the blanks.
            if (i == 8) {
                s.push_back({q(8), "q8", {u"choose:q8:0"_qs, u"type:txtq8:   "_qs}});
                s.push_back({u"请填写作用与澄岳基金相同的基金名称"_qs, "txtq8", {u"type:txtq8:某基金"_qs}});
                continue;
            }
            combo(q(i), names[i - 1]);
        }
        // Ticking box 5 passes this step but opens the next one, since its text box is still
        // empty.
        s.push_back({q(15), "Button1", {u"tick:CheckBox5"_qs}});
        s.push_back(
            {u"请填写您认为澄岳基金对社区医疗服务的促进作用体现在哪些方面"_qs, "txtq15", {u"type:txtq15:x"_qs}});
    } else {
        // Written out, because the object names mix "q" and "Q" and a lookup with the wrong case
        // finds nothing.
        static const char *const names[] = {"q1",  "q2",  "q3",  "q4",  "q5",  "q6",  "q7",  "q8",  "q9",  "q10", "q11",
                                            "q12", "q13", "q14", "Q15", "q16", "q17", "Q18", "Q19", "Q20", "Q21"};
        for (int i = 1; i <= 21; ++i)
            combo(q(i), names[i - 1], i == 3 || i == 15 ? 0 : 1); // "有" with no text passes
        s.push_back({q(22), "Button1", {u"tick:CheckBox5"_qs}});  // and so does "其它" with none
        combo(q(23), "Q23");
        combo(q(24), "Q24");
    }
    return s;
}

void TestCognition::validationStopsAtTheFirstGap_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("kyglz") << u"kyglz"_qs;
    QTest::newRow("flyxgz") << u"flyxgz"_qs;
}

// Starts with an empty form and closes one gap per round. Each save must name the first gap still
// open, so a check in the wrong order shows up as the wrong message, and a step that did not pass
// repeats its message in the next round.
void TestCognition::validationStopsAtTheFirstGap()
{
    QFETCH(QString, window);
    Fixture f;
    QVERIFY(f.open(window));
    QWidget *w = f.window.get();
    for (const StepCase &step : stepsOf(window)) {
        f.script.expectOk(step.message);
        click(w, "Button1");
        QVERIFY2(f.script.done(), qPrintable(step.message));
        QCOMPARE(f.script.last().caption, u"提示"_qs);
        QCOMPARE(f.script.last().icon, ui::Icon::Information);
        // The message also has to lead the user to the gap: after the box closes, the focus must
        // be on the control of that step.
        QCOMPARE(QApplication::focusWidget(), child<QWidget>(w, step.focus));
        // Checked in each round, so a form that reports a gap but stores the row anyway is caught
        // at once.
        QCOMPARE(f.db.count(tableOf(window)), 0);
        for (const QString &action : step.pass) {
            if (action.startsWith(u"choose:")) {
                auto *combo = child<QComboBox>(w, action.section(u':', 1, 1).toLatin1());
                chooseIndex(combo, action.section(u':', 2).toInt());
            } else {
                perform(w, {action});
            }
        }
    }
    // With the last gap closed, the same button saves. This also proves that stepsOf() lists every
    // check the form makes, as a further one would raise another message.
    QVERIFY(f.save());
    QCOMPARE(f.db.count(tableOf(window)), 1);
}

// Covers controls that depend on another answer: a text box appears with the focus when its answer
// is chosen, and is emptied and hidden when that answer goes.
void TestCognition::freeTextBoxesAndExclusiveBoxes()
{
    Fixture f;
    QVERIFY(f.open(u"kyglz"_qs));
    QWidget *w = f.window.get();
    auto *dwxz = child<QComboBox>(w, "dwxz");
    auto *txtdwxz = child<QLineEdit>(w, "txtdwxz");
    QVERIFY(!txtdwxz->isVisible());
    choose(dwxz, u"其它"_qs);
    QVERIFY(txtdwxz->isVisible());
    QCOMPARE(QApplication::focusWidget(), txtdwxz);
    testsupport::typeText(txtdwxz, u"民营"_qs);
    // Leaving "其它" must empty the box as well as hide it, otherwise "民营" would return when the
    // item is chosen again.
    choose(dwxz, u"军队单位"_qs);
    QVERIFY(!txtdwxz->isVisible());
    QCOMPARE(txtdwxz->text(), QString());

    auto *txtq15 = child<QLineEdit>(w, "txtq15");
    tick(child<QCheckBox>(w, "CheckBox1"));
    tick(child<QCheckBox>(w, "CheckBox5"));
    QVERIFY(txtq15->isVisible());
    QCOMPARE(QApplication::focusWidget(), txtq15);
    testsupport::typeText(txtq15, u"义诊"_qs);
    tick(child<QCheckBox>(w, "CheckBox6"));
    // Boxes 1 and 5 were ticked before; box 6 clears both, and the text typed for box 5 goes with
    // it.
    QCOMPARE(tickedBoxes(w), QStringList{u"6"_qs});
    QVERIFY(!txtq15->isVisible());
    QCOMPARE(txtq15->text(), QString());
    // The window's own ticking runs the same rules.
    child<QCheckBox>(w, "CheckBox5")->setChecked(true);
    QCOMPARE(tickedBoxes(w), QStringList{u"5"_qs});
    QVERIFY(txtq15->isVisible());
    // Unticking has no effect on the others.
    tick(child<QCheckBox>(w, "CheckBox3"));
    // The first Space gives 3 and 5, the second takes 3 away again, and 5 must still be there.
    tick(child<QCheckBox>(w, "CheckBox3"));
    QCOMPARE(tickedBoxes(w), QStringList{u"5"_qs});
}

// Follows one questionnaire through saving, the tree, reopening and a second save that replaces
// it. In this window a save resets the form for the next questionnaire.
void TestCognition::researchManagerSaveTreeReopenSaveAgain()
{
    Fixture f;
    QVERIFY(f.open(u"kyglz"_qs));
    QWidget *w = f.window.get();
    QCOMPARE(f.tree()->topLevelItemCount(), 0);
    f.fillValid(u"北京协和医院"_qs);
    child<QPlainTextEdit>(w, "txt18")->setFocus(Qt::OtherFocusReason); // the last question typed
    // The stored date has whole seconds, so it can lie before the moment of saving. Saved at
    // 10:00:00.700, it reads 10:00:00; the second taken off here keeps that from looking too
    // early.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QVERIFY(f.save());
    QCOMPARE(f.script.enabled, QList<bool>{false}); // disabled while saving
    QVERIFY(child<QPushButton>(w, "Button1")->isEnabled());
    QCOMPARE(QApplication::focusWidget(), child<QWidget>(w, "jszc")); // the next questionnaire starts at the top

    QList<QStringList> rows =
        f.stored({u"GUID"_qs, u"填写日期"_qs, u"单位名称"_qs, u"技术职称"_qs, u"Q16"_qs, u"Q17"_qs, u"Q18"_qs});
    QCOMPARE(rows.size(), 1);
    const QString firstKey = rows[0][0];
    const QString firstDate = rows[0][1];
    // The key is a GUID in braces with upper-case hex digits. It is compared as plain text
    // elsewhere, so its form matters.
    QVERIFY(QRegularExpression(u"^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"_qs)
                .match(firstKey)
                .hasMatch());
    const QDateTime saved = QDateTime::fromString(firstDate, u"yyyy-MM-dd HH:mm:ss"_qs);
    QVERIFY2(saved.isValid() && saved >= before && saved <= QDateTime::currentDateTime(), qPrintable(firstDate));
    // Questions 16 to 18 were not answered and read back as empty; the form does not insist on
    // them.
    QCOMPARE(rows[0].mid(2), (QStringList{u"北京协和医院"_qs, u"副高"_qs, QString(), QString(), QString()}));

    // Reset after the save; the tree shows the questionnaire by its date under its unit.
    QCOMPARE(controlText(w, u"dwmc"_qs), QString());
    QCOMPARE(controlText(w, u"jszc"_qs), QString());
    QCOMPARE(tickedBoxes(w), QStringList());
    QVERIFY(f.window->cur_guid.isEmpty());
    QCOMPARE(f.tree()->topLevelItemCount(), 1);
    QCOMPARE(f.tree()->topLevelItem(0)->text(0), u"北京协和医院"_qs);
    QCOMPARE(f.tree()->topLevelItem(0)->childCount(), 1);
    QTreeWidgetItem *node = dateNode(f.tree(), 0, 0);
    QCOMPARE(node->text(0), firstDate);
    // The date node carries the row's key, which is what a double-click uses to load the right
    // questionnaire.
    QCOMPARE(ui::recordKey(node), firstKey);

    doubleClickNode(f.tree(), node);
    QCOMPARE(f.window->cur_guid, firstKey);
    QCOMPARE(controlText(w, u"dwmc"_qs), u"北京协和医院"_qs);
    QCOMPARE(controlText(w, u"q2"_qs), u"满意"_qs);
    QCOMPARE(tickedBoxes(w), QStringList{u"1"_qs});
    QVERIFY(f.tree()->currentItem() == node && node->isSelected());

    choose(child<QComboBox>(w, "q2"), u"很不满意"_qs);
    // Waits until the clock shows another second, as the new date could otherwise equal the old
    // one. The fixed-width format lets the dates be compared as text further down.
    QTRY_VERIFY(QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_qs) != firstDate);
    QVERIFY(f.save());
    rows = f.stored({u"GUID"_qs, u"填写日期"_qs, u"Q2"_qs});
    QCOMPARE(rows.size(), 1);
    // Saving a loaded questionnaire replaces its row instead of updating it: there is still one
    // row, but with a new key and a new date.
    QVERIFY(rows[0][0] != firstKey);
    QVERIFY(rows[0][1] > firstDate);
    QCOMPARE(rows[0][2], u"很不满意"_qs);
    QVERIFY(f.window->cur_guid.isEmpty());
    QCOMPARE(controlText(w, u"dwmc"_qs), QString());
    QCOMPARE(f.tree()->topLevelItem(0)->childCount(), 1);
    QCOMPARE(dateNode(f.tree(), 0, 0)->text(0), rows[0][1]);
    QCOMPARE(ui::recordKey(dateNode(f.tree(), 0, 0)), rows[0][0]);
}

// Here the answers stay after a save while the loaded key is cleared. The next save therefore adds
// a row, unless a questionnaire is loaded again first.
void TestCognition::nonStakeholderKeepsAnswersAndSavesAgain()
{
    Fixture f;
    QVERIFY(f.open(u"flyxgz"_qs));
    QWidget *w = f.window.get();
    // The window has no delete button, so the delete tests use only the research manager window.
    QVERIFY(!w->findChild<QPushButton *>(u"Button3"_qs));
    f.fillValid(u"朝阳医院"_qs);
    QVERIFY(f.save());
    QCOMPARE(f.script.enabled, QList<bool>{true}); // stays enabled while saving
    QCOMPARE(controlText(w, u"dwmc"_qs), u"朝阳医院"_qs);
    QCOMPARE(controlText(w, u"Q24"_qs), u"较大"_qs);
    QVERIFY(f.window->cur_guid.isEmpty());
    QCOMPARE(dateNode(f.tree(), 0, 0)->text(0), f.stored({u"填写日期"_qs})[0][0]);

    // The same answers again: a further questionnaire of the unit, no warning.
    QTRY_VERIFY(QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_qs) != f.stored({u"填写日期"_qs})[0][0]);
    // Moving the focus out of the unit name is what sets off the duplicate warning in the research
    // manager window. Here the name is already stored and no box is expected.
    testsupport::focusTo(child<QLineEdit>(w, "dwmc"));
    testsupport::focusTo(child<QComboBox>(w, "q1"));
    QVERIFY(f.save());
    QList<QStringList> rows = f.stored({u"GUID"_qs, u"填写日期"_qs, u"单位名称"_qs});
    QCOMPARE(rows.size(), 2);
    QVERIFY(rows[0][1] < rows[1][1]);
    QCOMPARE(f.tree()->topLevelItemCount(), 1);
    QCOMPARE(f.tree()->topLevelItem(0)->childCount(), 2);
    QCOMPARE(ui::recordKey(dateNode(f.tree(), 0, 0)), rows[0][0]);
    QCOMPARE(ui::recordKey(dateNode(f.tree(), 0, 1)), rows[1][0]);

    // Reopening the earlier one and saving replaces it; the answers stay.
    doubleClickNode(f.tree(), dateNode(f.tree(), 0, 0));
    QCOMPARE(f.window->cur_guid, rows[0][0]);
    choose(child<QComboBox>(w, "q1"), u"很了解 "_qs);
    QVERIFY(f.save());
    const QList<QStringList> after = f.stored({u"GUID"_qs, u"Q1"_qs});
    QCOMPARE(after.size(), 2);
    // The untouched questionnaire now comes first and the replacement follows with a key of its
    // own, so the two rows have changed places.
    QCOMPARE(after[0][0], rows[1][0]);
    QVERIFY(after[1][0] != rows[0][0]);
    QCOMPARE(after[1][1], u"很了解 "_qs);
    QVERIFY(f.window->cur_guid.isEmpty());
    QCOMPARE(controlText(w, u"q1"_qs), u"很了解 "_qs);
}

void TestCognition::failingInsertKeepsOldRowAndWindow_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("kyglz") << u"kyglz"_qs;
    QTest::newRow("flyxgz") << u"flyxgz"_qs;
}

// A replacement that fails halfway must leave everything as it was: the stored row, the loaded key
// and the changed answers in the form.
void TestCognition::failingInsertKeepsOldRowAndWindow()
{
    QFETCH(QString, window);
    const QString table = tableOf(window);
    Fixture f;
    QVERIFY(f.open(window));
    QWidget *w = f.window.get();
    f.fillValid(u"天坛医院"_qs);
    QVERIFY(f.save());
    // Takes the whole row for the later comparison. The key is the first column, which the check
    // of `key` below relies on.
    const QList<QStringList> before = f.stored(db::schema::columns(table, true));
    doubleClickNode(f.tree(), dateNode(f.tree(), 0, 0));
    const QString key = f.window->cur_guid;
    QCOMPARE(key, before[0][0]);
    choose(child<QComboBox>(w, "jszc"), u"正高"_qs);

    // The engine's reason comes with the window's own words.
    const QString reason = u"数据库文件是只读的"_qs;
    f.db.refuse(f.conn(), u"before insert"_qs, table, false, u"refuse"_qs, reason);
    f.script.expectOk(kSaveFailed);
    click(w, "Button1");
    QVERIFY(f.script.done());
    // A failure of the database is shown without an icon and under the application's title, unlike
    // the form's own checks, which use "提示" and the information icon.
    QCOMPARE(f.script.last().icon, ui::Icon::None);
    QCOMPARE(f.script.last().caption, ui::applicationTitle());
    QVERIFY2(f.script.last().detail.contains(reason), qPrintable(f.script.last().detail));
    QCOMPARE(f.stored(db::schema::columns(table, true)), before);
    // If the key were lost here, the next save would add a second row beside the old one instead
    // of replacing it.
    QCOMPARE(f.window->cur_guid, key);
    QCOMPARE(controlText(w, u"jszc"_qs), u"正高"_qs);
    QCOMPARE(controlText(w, u"dwmc"_qs), u"天坛医院"_qs);
    QVERIFY(child<QPushButton>(w, "Button1")->isEnabled());

    // Saving again once the engine accepts repeats the whole replacement.
    f.db.allow(f.conn());
    QVERIFY(f.save());
    const QList<QStringList> after = f.stored({u"GUID"_qs, u"技术职称"_qs});
    QCOMPARE(after.size(), 1);
    QVERIFY(after[0][0] != key);
    QCOMPARE(after[0][1], u"正高"_qs);
}

// Deleting needs a loaded questionnaire and a yes. Afterwards the answers stay in the form, but
// the key is gone.
void TestCognition::deleteAsksThenKeepsTheAnswers()
{
    Fixture f;
    QVERIFY(f.open(u"kyglz"_qs));
    QWidget *w = f.window.get();
    f.fillValid(u"宣武医院"_qs);
    click(w, "Button3"); // nothing loaded: asks nothing
    QVERIFY(f.script.shown().isEmpty());
    QVERIFY(f.save());

    doubleClickNode(f.tree(), dateNode(f.tree(), 0, 0));
    const QString key = f.window->cur_guid;
    QVERIFY(!key.isEmpty());
    f.script.expectNo(u"是否删除选中的科研管理者信息"_qs);
    click(w, "Button3");
    QVERIFY(f.script.done());
    QCOMPARE(f.script.last().caption, u"操作提示"_qs);
    QCOMPARE(f.script.last().buttons, ui::Buttons::YesNo);
    // No is the preselected answer, so accepting the box without choosing does not delete.
    QCOMPARE(f.script.last().defaultAnswer, ui::Answer::No);
    QCOMPARE(f.db.count(u"tdc_kyglz"_qs), 1);
    QCOMPARE(f.window->cur_guid, key);

    f.script.expectYes(u"是否删除选中的科研管理者信息"_qs);
    click(w, "Button3");
    QVERIFY(f.script.done());
    QCOMPARE(f.db.count(u"tdc_kyglz"_qs), 0);
    QCOMPARE(f.tree()->topLevelItemCount(), 0);
    QVERIFY(f.window->cur_guid.isEmpty());
    QCOMPARE(controlText(w, u"dwmc"_qs), u"宣武医院"_qs);
    QCOMPARE(tickedBoxes(w), QStringList{u"1"_qs});

    // With no key loaded this is a plain insert, so the same answers come back under a new key.
    QVERIFY(f.save());
    const QList<QStringList> rows = f.stored({u"GUID"_qs, u"单位名称"_qs});
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows[0][0] != key);
    QCOMPARE(rows[0][1], u"宣武医院"_qs);
}

void TestCognition::duplicateUnitWarnings()
{
    Fixture f;
    // The apostrophe has to survive saving, the tree and the duplicate lookup. A name placed
    // unescaped in an SQL string would end the string after the O.
    const QString unit = u"O'Brien医院"_qs;
    QVERIFY(f.open(u"kyglz"_qs));
    QWidget *w = f.window.get();
    auto *dwmc = child<QLineEdit>(w, "dwmc");
    auto *q1 = child<QComboBox>(w, "q1");
    f.fillValid(unit);
    QVERIFY(f.save());
    QCOMPARE(f.tree()->topLevelItem(0)->text(0), unit);

    // New state: the stored name, with blanks around it, warns and takes the focus back.
    typeInto(dwmc, u" "_qs + unit + u" "_qs);
    f.script.expectOk(u"新添加的单位名称已经登记过，请核对单位名称是否正确"_qs);
    testsupport::focusTo(q1);
    // Polls, because the warning and the return of the focus may need the event loop to run before
    // they happen.
    QTRY_VERIFY(f.script.done());
    QCOMPARE(f.script.last().caption, u"提示"_qs);
    QTRY_COMPARE(QApplication::focusWidget(), dwmc);

    // A name differing only in letter case is another unit.
    dwmc->clear();
    typeInto(dwmc, u"o'brien医院"_qs);
    testsupport::focusTo(q1);
    // Gives a delayed check the chance to run, so that the missing box means something. The two
    // boxes so far are the one from saving and the first warning.
    QCoreApplication::processEvents();
    QCOMPARE(f.script.shown().size(), 2);

    // Loaded state: its own name is no duplicate, until another questionnaire carries it.
    click(w, "Button2");
    doubleClickNode(f.tree(), dateNode(f.tree(), 0, 0));
    QCOMPARE(controlText(w, u"dwmc"_qs), unit);
    testsupport::focusTo(dwmc);
    testsupport::focusTo(q1);
    QCoreApplication::processEvents();
    QCOMPARE(f.script.shown().size(), 2);

    // Added behind the window's back and without refreshing the tree, so the warning that follows
    // has to come from looking at the table when the focus leaves.
    insertRow(f.conn(), u"tdc_kyglz"_qs, {{u"单位名称"_qs, unit}, {u"填写日期"_qs, u"2011-01-01 08:00:00"_qs}});
    testsupport::focusTo(dwmc);
    // A loaded questionnaire gets a different wording from a new one.
    f.script.expectOk(u"修改项目名称已经登记过，请核对项目名称是否正确"_qs);
    testsupport::focusTo(q1);
    QTRY_VERIFY(f.script.done());
    QTRY_COMPARE(QApplication::focusWidget(), dwmc);
    QCOMPARE(f.script.shown().size(), 3);
}

// Checks grouping and sorting in the tree, then which spots of a row react to a double-click.
void TestCognition::treeGroupsUnitsExactlyAndLoadsOnlyOnDateText()
{
    Fixture f;
    auto add = [&f](const QString &unit, const QString &date) {
        insertRow(f.conn(), u"tdc_flyxgz"_qs,
                  {{u"单位名称"_qs, unit}, {u"填写日期"_qs, date}, {u"技术职称"_qs, u"正高"_qs}});
    };
    // Inserted out of order on purpose for the check below: neither the units nor the two dates of
    // "A医院" arrive sorted.
    add(u"b医院"_qs, u"2011-03-01 09:00:00"_qs);
    add(u"A医院"_qs, u"2011-02-01 09:00:00"_qs);
    add(u"a医院"_qs, u"2011-01-15 09:00:00"_qs);
    add(u"A医院"_qs, u"2011-01-01 09:00:00"_qs);
    QVERIFY(f.open(u"flyxgz"_qs));
    QTreeWidget *tree = f.tree();
    QStringList units;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        units << tree->topLevelItem(i)->text(0);
        // Unit nodes have no key, which is how they differ from the date nodes that can be loaded.
        QVERIFY(ui::recordKey(tree->topLevelItem(i)).isEmpty());
        QVERIFY(tree->topLevelItem(i)->isExpanded());
    }
    // Names are compared by character code, so "A" comes before "a" and "a" before "b". Grouping
    // without regard to case would give two units instead of three.
    QCOMPARE(units, (QStringList{u"A医院"_qs, u"a医院"_qs, u"b医院"_qs}));
    QTreeWidgetItem *a = tree->topLevelItem(0);
    QCOMPARE(a->childCount(), 2);
    QCOMPARE(a->child(0)->text(0), u"2011-01-01 09:00:00"_qs);
    QCOMPARE(a->child(1)->text(0), u"2011-02-01 09:00:00"_qs);
    QVERIFY(!ui::recordKey(a->child(0)).isEmpty());

    // A unit node, empty space, or the row beyond the date's text: nothing loads.
    doubleClickNode(tree, a);
    QVERIFY(f.window->cur_guid.isEmpty());
    // Five pixels above the lower edge is below the last of the seven rows.
    doubleClickAt(tree, QPoint(10, tree->viewport()->height() - 5));
    QVERIFY(f.window->cur_guid.isEmpty());
    QTreeWidgetItem *date = tree->topLevelItem(1)->child(0);
    const QRect row = tree->visualItemRect(date);
    // Precondition for the next click: the row must reach at least 20 pixels past its text, or a
    // point 3 pixels from the right edge could still hit the date.
    QVERIFY(row.width() > tree->fontMetrics().horizontalAdvance(date->text(0)) + 20);
    doubleClickAt(tree, QPoint(row.right() - 3, row.center().y()));
    QVERIFY(f.window->cur_guid.isEmpty());
    QCOMPARE(controlText(f.window.get(), u"jszc"_qs), QString());
    doubleClickNode(tree, date);
    QCOMPARE(f.window->cur_guid, ui::recordKey(date));
    QCOMPARE(controlText(f.window.get(), u"dwmc"_qs), u"a医院"_qs);
    QCOMPARE(controlText(f.window.get(), u"jszc"_qs), u"正高"_qs);
    QVERIFY(f.script.shown().isEmpty());
}

void TestCognition::closingAsksWhenTheAnswersDiffer_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("research manager") << u"kyglz"_qs;
    QTest::newRow("non-stakeholder") << u"flyxgz"_qs;
}

// The question on closing depends on whether the answers differ from the starting state or the
// loaded row. Cancel, yes and no are tried in turn on the same window.
void TestCognition::closingAsksWhenTheAnswersDiffer()
{
    QFETCH(QString, window);
    const QString question = u"录入信息还未保存，是否保存"_qs;
    Fixture f;
    QVERIFY(f.open(window));
    QWidget *w = f.window.get();
    w->close(); // nothing typed: no question
    QVERIFY(f.script.shown().isEmpty());
    QVERIFY(!w->isVisible());

    // 取消 goes back to the typing; 是 with an answer missing shows the check and keeps the window.
    QVERIFY(testsupport::showActive(w));
    typeInto(child<QLineEdit>(w, "dwmc"), u"朝阳医院"_qs);
    f.script.expectCancel(question);
    w->close();
    QVERIFY(f.script.done());
    QCOMPARE(f.script.last().buttons, ui::Buttons::YesNoCancel);
    QVERIFY(w->isVisible());
    QCOMPARE(child<QLineEdit>(w, "dwmc")->text(), u"朝阳医院"_qs);
    // Two boxes in a row: after the yes, the form's first check fails because only the unit name
    // was typed. Its text is taken from the form's description, so the line fits both windows.
    f.script.expectYes(question).expectOk(f.window->description().steps.front().message);
    w->close();
    QVERIFY(f.script.done());
    QVERIFY(w->isVisible());

    // 是 with every answer given saves, then closes.
    child<QLineEdit>(w, "dwmc")->clear();
    f.fillValid(u"朝阳医院"_qs);
    f.script.expectYes(question).expectOk(kSaved);
    w->close();
    QVERIFY(f.script.done());
    QVERIFY(!w->isVisible());
    QCOMPARE(f.stored({u"单位名称"_qs}), (QList<QStringList>{{u"朝阳医院"_qs}}));

    // Reopened as stored it closes without a question; changed, 否 closes it and stores nothing.
    QVERIFY(testsupport::showActive(w));
    f.window->RefreshTree();
    doubleClickNode(f.tree(), dateNode(f.tree(), 0, 0));
    QVERIFY(!f.window->cur_guid.isEmpty());
    w->close();
    QVERIFY(!w->isVisible());
    QVERIFY(testsupport::showActive(w));
    // The stored answer is the second item, so the first one makes the form differ and the
    // question has to come.
    chooseIndex(child<QComboBox>(w, "dwjb"), 0);
    f.script.expectNo(question);
    w->close();
    QVERIFY(f.script.done());
    QVERIFY(!w->isVisible());
    QCOMPARE(f.db.count(tableOf(window)), 1);
}

// Provokes failures by renaming the table or refusing a statement, and checks that a message
// appears and that the window keeps its state.
void TestCognition::engineFailuresAreReported()
{
    if (testsupport::onServer())
        QSKIP("renames a stored table, which only its owner may do on a server");
    Fixture f;
    f.conn().execScript(u"alter table tdc_kyglz rename to kept_aside"_qs);
    // Filling the tree while the window opens is what fails, so the box has to be expected before
    // open().
    f.script.expectOk(u"返回信息失败"_qs);
    QVERIFY(f.open(u"kyglz"_qs));
    QVERIFY(f.script.done());
    QCOMPARE(f.script.last().caption, ui::applicationTitle());
    f.conn().execScript(u"alter table kept_aside rename to tdc_kyglz"_qs);

    QWidget *w = f.window.get();
    f.fillValid(u"友谊医院"_qs);
    QVERIFY(f.save());
    doubleClickNode(f.tree(), dateNode(f.tree(), 0, 0));
    const QString key = f.window->cur_guid;

    // Delete refused: row, tree and key stay.
    f.db.refuse(f.conn(), u"before delete"_qs, u"tdc_kyglz"_qs);
    f.script.expectYes(u"是否删除选中的科研管理者信息"_qs).expectOk(kSaveFailed);
    click(w, "Button3");
    QVERIFY(f.script.done());
    QCOMPARE(f.db.count(u"tdc_kyglz"_qs), 1);
    QCOMPARE(f.window->cur_guid, key);
    QCOMPARE(f.tree()->topLevelItem(0)->childCount(), 1);

    // The old row cannot go, so a replacement fails as a whole.
    choose(child<QComboBox>(w, "q3"), u"很合理"_qs);
    f.script.expectOk(kSaveFailed);
    click(w, "Button1");
    QVERIFY(f.script.done());
    // "基本合理" is the second item of q3 as set by fillValid(). Finding it under the old key shows
    // that neither the new answer nor a second row was stored.
    QCOMPARE(f.stored({u"GUID"_qs, u"Q3"_qs}), (QList<QStringList>{{key, u"基本合理"_qs}}));
    QCOMPARE(f.window->cur_guid, key);
    f.db.allow(f.conn());

    // Loading fails: the window stays as it is.
    click(w, "Button2");
    f.conn().execScript(u"alter table tdc_kyglz rename to kept_aside"_qs);
    f.script.expectOk(u"获取调查信息失败"_qs);
    doubleClickNode(f.tree(), dateNode(f.tree(), 0, 0));
    QVERIFY(f.script.done());
    QVERIFY(f.window->cur_guid.isEmpty());
    QCOMPARE(controlText(w, u"dwmc"_qs), QString());
}

// Question 17 has a combo box that is not shown. Its stored answer has to survive loading and
// saving, though a user cannot see or change it.
void TestCognition::hiddenQ17PassesThroughAndResetEmptiesAll()
{
    Fixture f;
    // The required answers are all present, because the row is saved again at the end and would
    // otherwise be stopped by the form's check.
    insertRow(f.conn(), u"tdc_kyglz"_qs,
              {{u"单位名称"_qs, u"安贞医院"_qs},
               {u"填写日期"_qs, u"2011-04-01 10:00:00"_qs},
               {u"技术职称"_qs, u"正高"_qs},
               {u"是否科研部门负责人"_qs, u"是"_qs},
               {u"科研工作年限"_qs, u"5年以下"_qs},
               {u"单位性质"_qs, u"其它(民营)"_qs},
               {u"单位级别"_qs, u"三级"_qs},
               {u"Q1"_qs, u"其它(自拟)"_qs},
               {u"Q2"_qs, u"满意"_qs},
               {u"Q3"_qs, u"很合理"_qs},
               {u"Q4"_qs, u"很合理"_qs},
               {u"Q5"_qs, u"很好"_qs},
               {u"Q6"_qs, u"很合理"_qs},
               {u"Q7"_qs, u"10%以下"_qs},
               {u"Q8"_qs, u"有(某基金)"_qs},
               {u"Q9"_qs, u"必要"_qs},
               {u"Q10"_qs, u"很大"_qs},
               {u"Q11"_qs, u"很大"_qs},
               {u"Q12"_qs, u"很大"_qs},
               {u"Q13"_qs, u"很大"_qs},
               {u"Q14"_qs, u"很大"_qs},
               {u"Q15"_qs, u"其它(义诊)"_qs},
               {u"Q16"_qs, u"一般"_qs},
               {u"Q17"_qs, u"较大"_qs},
               {u"Q18"_qs, u"无"_qs}});
    QVERIFY(f.open(u"kyglz"_qs));
    QWidget *w = f.window.get();
    QTreeWidgetItem *node = dateNode(f.tree(), 0, 0);
    doubleClickNode(f.tree(), node);
    QCOMPARE(controlText(w, u"q17"_qs), u"较大"_qs);
    QVERIFY(!child<QWidget>(w, "q17")->isVisible());
    expectState(w, {u"txtdwxz=民营"_qs, u"txtq1=自拟"_qs, u"txtq8=某基金"_qs, u"txtq15=义诊"_qs, u"ticked:5"_qs});

    click(w, "Button2");
    QVERIFY(f.window->cur_guid.isEmpty());
    // q16 and q17 are added by hand, as requiredCombos() leaves them out. Index -1 means no item
    // at all, not the first one.
    for (const QString &name : requiredCombos(u"kyglz"_qs) + QStringList{u"q16"_qs, u"q17"_qs})
        QCOMPARE(child<QComboBox>(w, name.toLatin1())->currentIndex(), -1);
    expectState(w, {u"dwmc="_qs, u"txt18="_qs, u"ticked:"_qs, u"txtdwxz:hidden"_qs, u"txtq1:hidden"_qs,
                    u"txtq8:hidden"_qs, u"txtq15:hidden"_qs, u"txtq1="_qs});
    QCOMPARE(f.tree()->currentItem(), node); // the tree is left alone

    // Loaded and saved again, the hidden answer goes back unchanged.
    doubleClickNode(f.tree(), node);
    QVERIFY(f.save());
    // The answers with free text are compared too, so they must be put together again exactly as
    // they were read.
    QCOMPARE(f.stored({u"Q17"_qs, u"Q16"_qs, u"单位性质"_qs, u"Q15"_qs}),
             (QList<QStringList>{{u"较大"_qs, u"一般"_qs, u"其它(民营)"_qs, u"其它(义诊)"_qs}}));
}

// `size` is the window size that must hold before and after, `reveal` the steps that make the text
// boxes appear, and `boxes` the text boxes that must then be visible.
void TestCognition::revealedBoxesFitTheirTextAndTheWindowKeepsItsSize_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QStringList>("reveal");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("flyxgz") << u"flyxgz"_qs << QSize(989, 731)
                            << QStringList{u"choose:q2:促进首都临床医学基础研究"_qs,
                                           u"choose:q2:其它"_qs,
                                           u"choose:q3:有"_qs,
                                           u"choose:Q15:有"_qs,
                                           u"choose:dwxz:其它"_qs,
                                           u"tick:CheckBox5"_qs}
                            << QStringList{u"TXTq2"_qs, u"TXTq3"_qs, u"TXTq15"_qs, u"txtdwxz"_qs, u"txtq22"_qs};
    QTest::newRow("kyglz") << u"kyglz"_qs << QSize(967, 731)
                           << QStringList{u"choose:q1:促进首都临床医学基础研究"_qs, u"choose:q1:其它"_qs,
                                          u"choose:q8:有"_qs, u"choose:dwxz:其它"_qs, u"tick:CheckBox5"_qs}
                           << QStringList{u"txtq1"_qs, u"txtq8"_qs, u"txtdwxz"_qs, u"txtq15"_qs};
}

// Layout test: reveals the dependent text boxes together, types into them and measures whether
// they fit without enlarging the window or covering other controls.
void TestCognition::revealedBoxesFitTheirTextAndTheWindowKeepsItsSize()
{
    QFETCH(QString, window);
    QFETCH(QSize, size);
    QFETCH(QStringList, reveal);
    QFETCH(QStringList, boxes);
    Fixture f;
    QVERIFY(f.open(window));
    QWidget *w = f.window.get();
    QCOMPARE(w->size(), size);
    // A chosen item is shown whole: no list is narrower than its longest item.
    for (QComboBox *combo : w->findChildren<QComboBox *>())
        if (combo->isVisible())
            QVERIFY2(combo->width() >= combo->sizeHint().width(), qPrintable(combo->objectName()));

    perform(w, reveal);
    const QString typed = u"abcdefgh"_qs;
    for (const QString &name : boxes)
        typeInto(child<QLineEdit>(w, name.toLatin1()), typed);
    // Lets pending layout work finish before anything is measured.
    QApplication::processEvents();
    QCOMPARE(w->size(), size);
    // A larger minimum would mean that the contents no longer fit the width, even if the window
    // has not grown yet.
    QVERIFY(w->minimumSizeHint().width() <= size.width());

    QList<QWidget *> controls;
    // Keeps visible controls that have an object name. Names starting with "qt_" belong to the
    // inner parts of Qt's own widgets and would be reported as overlaps.
    for (QWidget *c : w->findChildren<QWidget *>())
        if (c->isVisible() && !c->objectName().isEmpty() && !c->objectName().startsWith(u"qt_"))
            controls << c;
    // Controls can have different parents, so their rectangles are comparable only after mapping
    // to the window.
    auto rectIn = [w](QWidget *c) { return QRect(c->mapTo(w, QPoint(0, 0)), c->size()); };
    for (const QString &name : boxes) {
        auto *box = child<QLineEdit>(w, name.toLatin1());
        QVERIFY2(box->isVisible(), qPrintable(name));
        // The whole typed text shows, from its first letter.
        QVERIFY2(box->contentsRect().width() >= box->fontMetrics().horizontalAdvance(typed) + 6, qPrintable(name));
        // Position 0 near the left edge means that the text has not scrolled; a box that is too
        // narrow would show a later letter there.
        QCOMPARE(box->cursorPositionAt(QPoint(box->contentsRect().left() + 3, box->height() / 2)), 0);
        // Not cut off by its parent, and lying over no other control.
        QVERIFY2(box->parentWidget()->rect().contains(box->geometry()), qPrintable(name));
        QVERIFY2(w->rect().contains(rectIn(box)), qPrintable(name));
        // Containers around the box and widgets inside it overlap it by nature and are skipped.
        // Other line edits are left out of the comparison as well.
        for (QWidget *other : controls)
            if (other != box && !other->isAncestorOf(box) && !box->isAncestorOf(other)
                && qobject_cast<QLineEdit *>(other) == nullptr && other->parentWidget() != box)
                QVERIFY2(!rectIn(box).intersects(rectIn(other)), qPrintable(name + u" over "_qs + other->objectName()));
    }
    // Measured a second time, because the revealed boxes take space that could have come from the
    // lists beside them.
    for (QComboBox *combo : w->findChildren<QComboBox *>())
        if (combo->isVisible())
            QVERIFY2(combo->width() >= combo->sizeHint().width(), qPrintable(combo->objectName()));
}

// Supplies main() with the application object the widgets need. The moc output is included after
// it because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestCognition)
#include "tst_cognition.moc"
