#include "ResearchManagerForm.h"

#include "db/Connection.h"
#include "stores/CognitionStore.h"
#include "ui/Dialogs.h"
#include "ui/Inputs.h"
#include "ui/ServerWait.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using cognition::choice;
using cognition::Description;
using cognition::Field;
using cognition::Section;
using cognition::Step;
using cognition::withText;
namespace lists = cognition::lists;

namespace {

QString askQ(int n)
{
    return u"请填写完整调查问卷Q"_qs + QString::number(n);
}

} // namespace

Description ResearchManagerForm::describe()
{
    Description d;
    d.objectName = "Frm_kyglz";
    d.caption = u"澄岳医学科研基金认知信息调查表-科研管理者"_qs;
    d.size = QSize(967, 731);
    d.table = u"tdc_kyglz"_qs;
    d.header =
        u"为了解澄岳医学科研基金承担单位对该基金的认知情况，进行此次调查，特请各单位科研管理部门填写。非常感谢。"_qs;
    d.contact = u"联系方式：请与澄岳基金管理办公室课题研究组联系"_qs;
    d.sender = u"澄岳基金管理办公室    课题研究组"_qs;
    d.treeTitle = u"调查单位情况列表"_qs;
    d.treeSize = QSize(208, 527);
    d.resetAfterSave = true;
    d.disableSaveWhileSaving = true;

    const QStringList share{u"10%以下"_qs, u"10%-30%"_qs, u"30%-50%"_qs, u"50%- 70%"_qs, u"70%以上"_qs};
    auto &f = d.fields;
    f.push_back(
        choice("jszc", u"技术职称"_qs, {u"正高"_qs, u"副高"_qs, u"中级及以下"_qs}, u"技术职称"_qs, Section::Filler));
    f.push_back(choice("sfkyfzr", u"是否为科研管理部门负责人"_qs, {u"是"_qs, u"否"_qs}, u"是否科研部门负责人"_qs,
                       Section::Filler));
    f.push_back(choice("kygznx", u"科研管理工作年限"_qs, {u"10年以上"_qs, u"5-10年"_qs, u"5年以下"_qs},
                       u"科研工作年限"_qs, Section::Filler));
    f.push_back(cognition::unitName());
    f.push_back(withText(choice("dwxz", u"单位性质"_qs, lists::unitKind(), u"单位性质"_qs, Section::Unit), "txtdwxz",
                         u"其它"_qs));
    f.push_back(choice("dwjb", u"医院级别"_qs, lists::unitLevel(), u"单位级别"_qs, Section::Unit));
    f.push_back(
        withText(choice("q1", u"1、您认为澄岳基金的目标导向是："_qs, lists::goals(), u"Q1"_qs), "txtq1", u"其它"_qs));
    f.push_back(choice("q2", u"2、您对澄岳基金的项目立项审评方式的评价："_qs, lists::satisfaction(), u"Q2"_qs));
    f.push_back(choice("q3", u"3、您认为澄岳基金项目的中期管理方式？"_qs, lists::reasonableness(), u"Q3"_qs));
    f.push_back(choice("q4", u"4、您认为澄岳基金项目的结题管理方式？"_qs, lists::reasonableness(), u"Q4"_qs));
    f.push_back(choice("q5", u"5、您认为澄岳基金课题在您单位的运行效果："_qs, lists::outcome(), u"Q5"_qs));
    f.push_back(
        choice("q6", u"6、您认为澄岳基金按比例在各等级医疗机构进行立项的做法:"_qs, lists::reasonableness(), u"Q6"_qs));
    f.push_back(choice("q7", u"7、您单位临床医生承担的院外课题，澄岳基金课题所占比例为："_qs, share, u"Q7"_qs));
    f.push_back(
        withText(choice("q8", u"8、您认为目前北京市哪个基金的作用和目的与澄岳基金相同："_qs, lists::yesNo(), u"Q8"_qs),
                 "txtq8", u"有"_qs));
    f.push_back(choice("q9", u"9、您认为澄岳基金的设立必要性:"_qs, lists::necessity(), u"Q9"_qs));
    f.push_back(choice("q10", u"10、澄岳基金对您单位临床医学水平的提高作用："_qs, lists::effect(), u"Q10"_qs));
    f.push_back(choice("q11", u"11、澄岳基金对您单位临床学科、专科建设的作用:"_qs, lists::effect(), u"Q11"_qs));
    f.push_back(choice("q12", u"12、澄岳基金对您单位临床医学人才培养的作用："_qs, lists::effect(), u"Q12"_qs));
    f.push_back(choice("q13", u"13、澄岳基金对培养您单位临床医生科研意识的作用:"_qs, lists::effect(), u"Q13"_qs));
    f.push_back(choice("q14", u"14、澄岳基金对培养您单位临床医生科研能力的作用:"_qs, lists::effect(), u"Q14"_qs));
    f.push_back(cognition::boxes(u"15、您认为澄岳基金对社区医疗服务的促进作用体现在哪些方面？（可多选）"_qs, u"Q15"_qs,
                                 "txtq15", 3));
    Field q16 = choice("q16", u"16、您认为澄岳基金管理课题对您单位的管理水平提高作用"_qs, lists::effect(), u"Q16"_qs);
    q16.note = u"   (单位未承担过管理课题的不回答)"_qs;
    f.push_back(q16);
    // Kept for the column it has always had; the form no longer asks it.
    Field q17 = choice("q17", QString(), lists::effect(), u"Q17"_qs);
    q17.hidden = true;
    f.push_back(q17);
    f.push_back(cognition::memo("txt18", u"17、您对澄岳基金的其它看法和建议："_qs, u"Q18"_qs, QSize(509, 49)));

    auto &s = d.steps;
    s.push_back({Step::Chosen, "jszc", u"请填写技术职称"_qs});
    s.push_back({Step::Chosen, "sfkyfzr", u"请填写是否为科研管理部门负责人"_qs});
    s.push_back({Step::Chosen, "kygznx", u"请填写科研管理工作年限"_qs});
    s.push_back({Step::Filled, "dwmc", u"请填写单位名称"_qs});
    s.push_back({Step::Chosen, "dwxz", u"请填写单位性质"_qs});
    s.push_back({Step::Chosen, "dwjb", u"请填写单位级别"_qs});
    static const char *const first[] = {"q1", "q2", "q3", "q4", "q5", "q6", "q7", "q8"};
    for (int i = 0; i < 8; ++i)
        s.push_back({Step::Chosen, first[i], askQ(i + 1)});
    s.push_back({Step::TriggerText, "q8", u"请填写作用与澄岳基金相同的基金名称"_qs});
    static const char *const second[] = {"q9", "q10", "q11", "q12", "q13", "q14"};
    for (int i = 0; i < 6; ++i)
        s.push_back({Step::Chosen, second[i], askQ(i + 9)});
    s.push_back({Step::AnyTicked, "CheckBox1", askQ(15)});
    s.push_back({Step::OtherText, "CheckBox1", u"请填写您认为澄岳基金对社区医疗服务的促进作用体现在哪些方面"_qs});
    return d;
}

ResearchManagerForm::ResearchManagerForm(db::Connection &connection, QWidget *parent)
    : CognitionForm(connection, describe(), std::make_unique<stores::ResearchManagerStore>(connection), parent)
{
    auto *left = new QVBoxLayout;
    left->addWidget(headerBlock());
    left->addWidget(fieldGroup(Section::Filler, u"填写人信息"_qs));
    left->addWidget(fieldGroup(Section::Unit, u"单位信息"_qs));
    left->addWidget(questionBlock(Section::Left), 1);
    QPushButton *button3 = makeButton("Button3", u"删  除(&D)"_qs);
    connect(button3, &QPushButton::clicked, this, &ResearchManagerForm::Button3Click);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(button1());
    buttons->addWidget(button3);
    buttons->addWidget(button2());
    left->addLayout(buttons);

    auto *right = new QVBoxLayout;
    right->addWidget(treeGroup());
    right->addStretch();

    auto *top = new QHBoxLayout(this);
    top->setContentsMargins(8, 6, 8, 6);
    left->setSpacing(3);
    top->addLayout(left, 1);
    top->addLayout(right);

    // Run after the focus has settled, so the warning and the refocus do not cut into the focus change.
    ui::onFocusOut(dwmc(), [this] {
        QTimer::singleShot(0, this, [this] {
            if (isVisible())
                dwmcExit();
        });
    });
}

stores::ResearchManagerStore &ResearchManagerForm::researchManagers()
{
    return static_cast<stores::ResearchManagerStore &>(store());
}

void ResearchManagerForm::Button3Click()
{
    ui::guarded(this, [this] {
        if (cur_guid.isEmpty())
            return;
        if (!ui::askDestructive(this, u"是否删除选中的科研管理者信息"_qs))
            return;
        try {
            const ui::ServerWait wait(this, connection());
            researchManagers().remove(cur_guid);
        } catch (const db::Error &e) {
            if (e.code() == db::kCancelledCode)
                ui::info(this, ui::ServerWait::deleteCancelled());
            else
                ui::failure(this, u"保存问卷信息失败"_qs, e);
            return;
        }
        RefreshTree();
    });
}

void ResearchManagerForm::dwmcExit()
{
    const QString typed = dwmc()->text();
    if (typed.isEmpty())
        return;
    bool taken = false;
    try {
        taken = researchManagers().unitNameTaken(typed.trimmed(), cur_guid);
    } catch (const db::Error &) {
        return; // only a warning: a failed check says nothing
    }
    if (!taken)
        return;
    ui::info(this, cur_guid.isEmpty() ? u"新添加的单位名称已经登记过，请核对单位名称是否正确"_qs
                                      : u"修改项目名称已经登记过，请核对项目名称是否正确"_qs);
    dwmc()->setFocus();
}
