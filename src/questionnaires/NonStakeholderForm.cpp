/*
 * Describes a survey window of 25 questions about a research fund as data, then arranges the parts
 * the base class builds from it. describe() gives the captions, the table, the fields and the
 * validation steps; the constructor passes this and a store to CognitionForm and places the
 * resulting blocks. Fields and steps refer to each other by control name, so a renamed control has
 * to change in both lists. Saving, loading and Reset come from the base class.
 */
#include "NonStakeholderForm.h"

#include "stores/CognitionStore.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using cognition::choice;
using cognition::Description;
using cognition::Field;
using cognition::Section;
using cognition::Step;
using cognition::withText;
namespace lists = cognition::lists;

// Static, since it runs while the arguments of the base constructor are being made, before there
// is an object whose members it could use.
Description NonStakeholderForm::describe()
{
    Description d;
    d.objectName = "Frm_flyxgz";
    d.caption = u"澄岳医学科研基金认知信息调查表-非利益相关者"_qs;
    d.size = QSize(989, 731);
    d.table = u"tdc_flyxgz"_qs;
    d.header =
        u"为了解未承担过澄岳医学科研基金者(中级职称以上)对该基金的认知情况，进行此次调查，特请您在百忙中填写下表,非常感谢。"_qs;
    d.sender = u"澄岳基金管理办公室"_qs;
    d.treeTitle = u"本单位调查情况列表(按时间排序)"_qs;
    d.treeSize = QSize(249, 172);
    // Beside the column of the longest labels, a revealed box would have no room left.
    d.freeTextRowsInline = true;
    d.resetAfterSave = false;
    d.disableSaveWhileSaving = false;

    const QStringList awareness{u"很了解 "_qs, u"了解"_qs, u"不了解"_qs};
    const QStringList share{u"10%以下"_qs, u"10%--30%"_qs, u"30%--50% "_qs, u"50%-- 70%"_qs, u"70%以上"_qs};
    // The section decides the place on screen, the position in this list the place in the stored
    // row. Q21 therefore follows Q20 here although it is shown on the right, and a question
    // inserted in the middle moves those after it.
    auto &f = d.fields;
    f.push_back(choice("jszc", u"技术职称"_qs, {u"正高"_qs, u"副高"_qs, u"中级"_qs}, u"技术职称"_qs, Section::Filler));
    f.push_back(choice("kygznx", u"工作年限"_qs, {u"10年以上"_qs, u"5-10年"_qs}, u"工作年限"_qs, Section::Filler));
    f.push_back(cognition::unitName());
    // withText ties a text box to one item: txtdwxz belongs to 其它, TXTq3 and TXTq15 further down
    // to 有. The trigger has to be an item of that combo's list, or the box could not be revealed.
    f.push_back(withText(choice("dwxz", u"单位性质"_qs, lists::unitKind(), u"单位性质"_qs, Section::Unit), "txtdwxz",
                         u"其它"_qs));
    f.push_back(choice("dwjb", u"单位级别"_qs, lists::unitLevel(), u"单位级别"_qs, Section::Unit));
    f.push_back(choice("q1", u"1、您了解澄岳医学基金吗?"_qs, awareness, u"Q1"_qs));
    f.push_back(
        withText(choice("q2", u"2、您认为澄岳基金的目标导向是："_qs, lists::goals(), u"Q2"_qs), "TXTq2", u"其它"_qs));
    f.push_back(withText(
        choice("q3", u"3、您认为目前与澄岳基金作用和目的等同的基金："_qs, lists::yesNo(), u"Q3"_qs, Section::Left, 72),
        "TXTq3", u"有"_qs));
    f.push_back(choice("q4", u"4、您认为澄岳基金设立的必要性："_qs, lists::necessity(), u"Q4"_qs));
    f.push_back(choice("q5", u"5、您认为澄岳基金对首都临床医学水平建设的作用："_qs, lists::effect(), u"Q5"_qs));
    f.push_back(choice("q6", u"6、您认为澄岳基金对首都临床学科、专科建设的作用："_qs, lists::effect(), u"Q6"_qs));
    f.push_back(choice("q7", u"7、您认为澄岳基金对首都临床医学人才培养的作用："_qs, lists::effect(), u"Q7"_qs));
    f.push_back(choice("q8", u"8、您认为澄岳基金对培养临床医生的科研意识的作用："_qs, lists::effect(), u"Q8"_qs));
    f.push_back(choice("q9", u"9、您对澄岳基金的项目立项审评方式的评价："_qs, lists::satisfaction(), u"Q9"_qs));
    f.push_back(choice("q10", u"10、您认为澄岳基金项目的中期管理方式？"_qs, lists::reasonableness(), u"Q10"_qs));
    f.push_back(choice("q11", u"11、您认为澄岳基金项目的结题管理方式？"_qs, lists::reasonableness(), u"Q11"_qs));
    f.push_back(choice("q12", u"12、评价澄岳基金在您单位的效果："_qs, lists::outcome(), u"Q12"_qs));
    f.push_back(
        choice("q13", u"13、您认为澄岳基金按比例在各级医疗机构进行立项的做法"_qs, lists::reasonableness(), u"Q13"_qs));
    f.push_back(choice("q14", u"14、您单位临床医生承担的课题，澄岳基金课题所占比例为："_qs, share, u"Q14"_qs));
    f.push_back(withText(choice("Q15", u"15、您认为目前与澄岳基金作用和目的等同的基金："_qs, lists::yesNo(), u"Q15"_qs,
                                Section::Left, 72),
                         "TXTq15", u"有"_qs));
    f.push_back(choice("q16", u"16、您认为澄岳基金的设立必要性："_qs, lists::necessity(), u"Q16"_qs));
    f.push_back(choice("q17", u"17、您认为澄岳基金对首都临床医学水平建设的作用:"_qs, lists::effect(), u"Q17"_qs));
    f.push_back(choice("Q18", u"18、您认为澄岳基金对首都临床学科、专科建设的作用:"_qs, lists::effect(), u"Q18"_qs));
    f.push_back(choice("Q19", u"19、您认为澄岳基金对首都临床医学人才培养的作用："_qs, lists::effect(), u"Q19"_qs));
    f.push_back(choice("Q20", u"20、您认为澄岳基金对培养临床医生科研意识的作用："_qs, lists::effect(), u"Q20"_qs));
    f.push_back(choice("Q21", u"21、您认为澄岳基金对培养临床医生科研能力的作用："_qs, lists::effect(), u"Q21"_qs,
                       Section::Right));
    // Held in a local because boxes() has no parameter for the note, which must be set before the
    // copy goes into the list.
    Field q22 = cognition::boxes(u"22、您认为澄岳基金对社区医疗服务的促进作用体现在哪些方面"_qs, u"Q22"_qs, "txtq22", 1,
                                 Section::Right);
    q22.note = u"（可多选）"_qs;
    f.push_back(q22);
    f.push_back(choice("Q23", u"23、您认为澄岳基金管理课题对首都临床医学的管理水平提高"_qs, lists::effect(), u"Q23"_qs,
                       Section::Right, 90));
    f.push_back(choice("Q24", u"24、您认为澄岳基金管理课题对您单位的管理水平提高作用"_qs, lists::effect(), u"Q24"_qs,
                       Section::Right, 90));
    f.push_back(
        cognition::memo("txtq25", u"25、您对澄岳基金的其它看法和建议："_qs, u"Q25"_qs, QSize(391, 71), Section::Right));

    // The revealed text boxes and txtq25 have no step here, so they may stay blank.
    auto &s = d.steps;
    s.push_back({Step::Chosen, "jszc", u"请填写技术职称"_qs});
    s.push_back({Step::Chosen, "kygznx", u"请填写工作年限"_qs});
    s.push_back({Step::Filled, "dwmc", u"请填写单位名称"_qs});
    s.push_back({Step::Chosen, "dwxz", u"请填写单位性质"_qs});
    s.push_back({Step::Chosen, "dwjb", u"请填写单位级别"_qs});
    static const char *const questions[] = {"q1",  "q2",  "q3",  "q4",  "q5",  "q6",  "q7",  "q8",  "q9",  "q10", "q11",
                                            "q12", "q13", "q14", "Q15", "q16", "q17", "Q18", "Q19", "Q20", "Q21"};
    // The index gives the question number: index 14 is control Q15 and reports 请填写完整调查问卷Q15. The
    // bound 21 must change together with the array, whose names keep the mixed capitals of the
    // fields above.
    for (int i = 0; i < 21; ++i)
        s.push_back({Step::Chosen, questions[i], u"请填写完整调查问卷Q"_qs + QString::number(i + 1)});
    s.push_back({Step::AnyTicked, "CheckBox1", u"请填写完整调查问卷Q22"_qs});
    s.push_back({Step::Chosen, "Q23", u"请填写完整调查问卷Q23"_qs});
    s.push_back({Step::Chosen, "Q24", u"请填写完整调查问卷Q24"_qs});
    return d;
}

// The body runs once CognitionForm is constructed, so its layout parts can be asked for. The
// stretch factors give spare width to the unit's group and the left questions, and spare height to
// the question blocks.
NonStakeholderForm::NonStakeholderForm(db::Connection &connection, QWidget *parent)
    : CognitionForm(connection, describe(), std::make_unique<stores::NonStakeholderStore>(connection), parent)
{
    auto *groups = new QHBoxLayout;
    groups->addWidget(fieldGroup(Section::Filler, u"填写人信息"_qs));
    groups->addWidget(fieldGroup(Section::Unit, u"单位信息"_qs), 1);

    auto *right = new QVBoxLayout;
    right->addWidget(treeGroup());
    right->addWidget(questionBlock(Section::Right), 1);

    auto *middle = new QHBoxLayout;
    middle->addWidget(questionBlock(Section::Left), 1);
    middle->addLayout(right);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(button1());
    buttons->addStretch();
    buttons->addWidget(button2());
    buttons->addStretch();

    // The layouts above have no parent until addLayout hands them to this one, which then owns
    // them and makes the window the parent of their widgets.
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(8, 6, 8, 6);
    top->setSpacing(3);
    top->addWidget(headerBlock());
    top->addLayout(groups);
    top->addLayout(middle, 1);
    top->addLayout(buttons);
}
