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
#include "ui/RecordTree.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

using testsupport::child;
using testsupport::DialogScript;
using testsupport::insertRow;
using testsupport::TempDatabase;

namespace {

const QStringList kKyglzColumns{u"GUID"_qs,     u"填写日期"_qs, u"技术职称"_qs, u"是否科研部门负责人"_qs,
                                u"单位名称"_qs, u"Q1"_qs,       u"Q2"_qs,       u"Q15"_qs,
                                u"Q17"_qs,      u"Q18"_qs};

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
    if (T *w = root->findChild<T *>(QString::fromUtf8(name)))
        return w;
    QTest::qFail(name, __FILE__, __LINE__);
    static T *standIn = new T;
    return standIn;
}

void choose(QWidget *dialog, const char *combo, const QString &item)
{
    auto *c = named<QComboBox>(dialog, combo);
    const int i = c->findText(item);
    QVERIFY2(i > 0, combo);
    c->setCurrentIndex(i);
}

// Types the first typing of storeKyglz again, but 一般 for Q2 and another text for Q18.
void retypeKyglz(QWidget *d)
{
    choose(d, "技术职称", u"正高"_qs);
    choose(d, "是否科研部门负责人", u"是"_qs);
    choose(d, "Q1", u"其它"_qs);
    testsupport::typeText(named<QLineEdit>(d, "Q1_text"), u"独特目标文字"_qs);
    choose(d, "Q2", u"一般"_qs);
    named<QCheckBox>(d, "Q15_4")->click();
    named<QCheckBox>(d, "Q15_0")->click();
    testsupport::typeText(named<QLineEdit>(d, "Q15_text"), u"独特培训文字"_qs);
    testsupport::typeText(named<QLineEdit>(d, "Q18"), u"另一种建议"_qs);
}

// Every text a widget or action shows or offers.
QStringList shownTexts(QWidget *root)
{
    QStringList out;
    QList<QObject *> all{root};
    for (QObject *o : root->findChildren<QObject *>())
        all << o;
    for (QObject *o : all) {
        for (const char *property : {"text", "toolTip", "statusTip", "whatsThis", "placeholderText", "accessibleName",
                                     "accessibleDescription", "windowTitle", "currentText", "plainText"}) {
            const QVariant v = o->property(property);
            if (v.isValid())
                out << v.toString();
        }
    }
    return out;
}

} // namespace

class ReentryTest : public QObject {
    Q_OBJECT

    // Opens the dialog from the window's command on its first record and runs `inDialog` in it.
    void reenter(QWidget *window, QTreeWidget *tree, const std::function<void(ReentryDialog *)> &inDialog)
    {
        QTreeWidgetItem *node = firstRecord(tree);
        QVERIFY(node);
        tree->setCurrentItem(node);
        bool ran = false;
        testsupport::whenModal(
            [&](QWidget *w) {
                auto *d = qobject_cast<ReentryDialog *>(w);
                QVERIFY(d);
                ran = true;
                inDialog(d);
                if (d->isVisible())
                    d->reject();
            },
            window);
        child<QAction>(window, "reentryAction")->trigger();
        QVERIFY(ran);
    }

private slots:
    void init()
    {
        doubleentry::setVerifier([] { return u"clerk"_qs; });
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
            for (QLineEdit *e : d->findChildren<QLineEdit *>())
                QVERIFY2(e->text().isEmpty(), qPrintable(e->objectName()));
            for (QComboBox *c : d->findChildren<QComboBox *>())
                QVERIFY2(c->currentIndex() <= 0, qPrintable(c->objectName()));
            for (QCheckBox *c : d->findChildren<QCheckBox *>())
                QVERIFY(!c->isChecked());
            // Every free text of the first typing holds "独特".
            const QStringList texts = shownTexts(d);
            QVERIFY2(texts.filter(u"独特"_qs).isEmpty(), qPrintable(texts.filter(u"独特"_qs).join(u'|')));
            QCOMPARE(d->resolution->rowCount(), 0);
            QVERIFY(!d->findChild<QTableWidget *>(u"resolution"_qs)->isVisible());
            // Not even in the hidden item or the tree node's tool tip.
            QVERIFY(d->findChild<QWidget *>(u"Q17"_qs) == nullptr);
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
            QCOMPARE(d->resolution->rowCount(), 2);
            QCOMPARE(d->resolution->item(0, 0)->text(), u"2、您对澄岳基金的项目立项审评方式的评价："_qs);
            QCOMPARE(d->resolution->item(0, 1)->text(), u"满意"_qs);
            QCOMPARE(d->resolution->item(0, 2)->text(), u"一般"_qs);
            QCOMPARE(d->resolution->item(1, 1)->text(), u"独特建议文字"_qs);
            QCOMPARE(d->resolution->item(1, 2)->text(), u"另一种建议"_qs);

            script.expectOk(u"请为每个不同的字段选择采用的值"_qs);
            QTest::mouseClick(d->storeButton, Qt::LeftButton);
            QVERIFY(script.done());
            QCOMPARE(t.rows(u"tdc_kyglz"_qs, kKyglzColumns), before);

            choose(d, "choice_Q2", u"第二次录入"_qs);
            choose(d, "choice_Q18", u"重新输入"_qs);
            auto *retype = named<QLineEdit>(d, "retype_Q18");
            QVERIFY(retype->isEnabled());
            QVERIFY(!named<QLineEdit>(d, "retype_Q2")->isEnabled());
            testsupport::typeText(retype, u"第三种建议"_qs);
            script.expectOk(u"核对结果已保存"_qs);
            QTest::mouseClick(d->storeButton, Qt::LeftButton);
            QVERIFY(script.done());
            QCOMPARE(d->result(), int(QDialog::Accepted));
        });
        QStringList expected = before.front();
        expected[6] = u"一般"_qs;
        expected[9] = u"第三种建议"_qs;
        QCOMPARE(t.rows(u"tdc_kyglz"_qs, kKyglzColumns), QList<QStringList>{expected});
        QCOMPARE(t.rows(u"tdc_verification"_qs,
                        {u"user_id"_qs, u"kind"_qs, u"questionnaire"_qs, u"GUID"_qs, u"differences"_qs}),
                 (QList<QStringList>{{u"clerk"_qs, u"tdc_kyglz"_qs, u"甲医院"_qs, before.front()[0], u"2"_qs}}));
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
            choose(d, "choice_Q2", u"第二次录入"_qs);
            choose(d, "choice_Q18", u"第二次录入"_qs);
            QTest::mouseClick(d->cancelButton, Qt::LeftButton);
            QCOMPARE(d->result(), int(QDialog::Rejected));
        });
        QVERIFY(script.shown().isEmpty());
        QCOMPARE(t.rows(u"tdc_kyglz"_qs, kKyglzColumns), before);
        doubleentry::ensureVerificationTables(t.connection());
        QCOMPARE(t.count(u"tdc_verification"_qs), 0);
    }

    void aFailedVerificationRowKeepsTheQuestionnaire()
    {
        TempDatabase t;
        storeKyglz(t);
        const QList<QStringList> before = t.rows(u"tdc_kyglz"_qs, kKyglzColumns);
        doubleentry::ensureVerificationTables(t.connection());
        if (t.connection().isServer())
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
        QCOMPARE(t.rows(u"tdc_kyglz"_qs, kKyglzColumns), before);
        QCOMPARE(t.count(u"tdc_verification_field"_qs), 0);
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
            t.connection().exec(u"update tdc_kyglz set Q5 = '很好'"_qs); // another copy saved it
            script.expectOk(u"该问卷在二次录入期间已被修改或删除，未保存。请重新打开后再录入"_qs);
            QTest::mouseClick(d->storeButton, Qt::LeftButton);
            QVERIFY(script.done());
        });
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
        tree->setCurrentItem(tree->topLevelItem(0)); // a unit node
        script.expectOk(u"请先在问卷列表中选择要二次录入的问卷"_qs);
        child<QAction>(&w, "reentryAction")->trigger();
        QTreeWidgetItem *node = firstRecord(tree);
        tree->setCurrentItem(node);
        w.cur_guid = ui::recordKey(node);
        script.expectOk(u"该问卷正在本窗口中打开，请先保存或重置后再进行二次录入"_qs);
        child<QAction>(&w, "reentryAction")->trigger();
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
            choose(d, "Q1", u"很了解 "_qs);
            script.expectOk(u"两次录入一致，核对结果已保存"_qs);
            QTest::mouseClick(d->compareButton, Qt::LeftButton);
            QVERIFY(script.done());
        });
        QCOMPARE(t.rows(u"tdc_flyxgz"_qs, columns), before);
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
                   {u"q41b"_qs, u"3"_qs}});
        const QStringList columns{u"填写日期"_qs, u"学位"_qs, u"q2a"_qs, u"q41b"_qs};
        DialogScript script;
        PerformanceForm w(t.connection());
        QVERIFY(testsupport::showActive(&w));
        reenter(&w, child<QTreeWidget>(&w, "TreeView1"), [&](ReentryDialog *d) {
            QCOMPARE(d->heading->text(), u"二次录入：项目一"_qs); // no answer typed again, such as 单位名称
            testsupport::typeText(named<QLineEdit>(d, "填写日期"), u"2024-3-1"_qs);
            testsupport::typeText(named<QLineEdit>(d, "单位名称"), u"甲医院 "_qs);
            choose(d, "学位", u"博士"_qs);
            testsupport::typeText(named<QLineEdit>(d, "q2a"), u"5.0"_qs);
            testsupport::typeText(named<QLineEdit>(d, "q41b"), u"4"_qs);
            QTest::mouseClick(d->compareButton, Qt::LeftButton);
            QCOMPARE(d->resolution->rowCount(), 1);
            choose(d, "choice_q41b", u"重新输入"_qs);
            testsupport::typeText(named<QLineEdit>(d, "retype_q41b"), u"四"_qs);
            script.expectOk(u"4、论文（论著）篇数：其中SCI（篇） 重新输入的内容不是数字"_qs);
            QTest::mouseClick(d->storeButton, Qt::LeftButton);
            named<QLineEdit>(d, "retype_q41b")->clear();
            testsupport::typeText(named<QLineEdit>(d, "retype_q41b"), u"4"_qs);
            script.expectOk(u"核对结果已保存"_qs);
            QTest::mouseClick(d->storeButton, Qt::LeftButton);
            QVERIFY(script.done());
        });
        QCOMPARE(t.rows(u"tdc_xmfzr"_qs, columns),
                 (QList<QStringList>{{u"2024-03-01 00:00:00"_qs, u"博士"_qs, u"5"_qs, u"4"_qs}}));
        QCOMPARE(t.rows(u"tdc_verification"_qs, {u"kind"_qs, u"questionnaire"_qs, u"differences"_qs}),
                 (QList<QStringList>{{u"tdc_xmfzr"_qs, u"项目一"_qs, u"1"_qs}}));
    }
};

QTEST_MAIN(ReentryTest)
#include "tst_reentry.moc"
