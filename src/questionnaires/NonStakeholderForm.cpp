/*
 * Describes one cognition questionnaire as data and arranges its window. describe() lists the
 * questions with their columns, text boxes and places, and the validation steps in the order they
 * are reported. The constructor hands that description and a matching store to the base class,
 * then asks it for the finished blocks and puts them into layouts. Field and step refer to the
 * same question by its column name, so the two lists have to agree.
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

// Runs while the base class's constructor arguments are formed, before any member of the form
// exists, so it must work without an object.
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

    const auto kind = catalogue::Kind::NonStakeholder;
    auto &f = d.fields;
    f.push_back(choice(kind, u"技术职称"_qs, Section::Filler));
    f.push_back(choice(kind, u"工作年限"_qs, Section::Filler));
    f.push_back(cognition::unitName(kind));
    f.push_back(withText(choice(kind, u"单位性质"_qs, Section::Unit), "txtdwxz"));
    f.push_back(choice(kind, u"单位级别"_qs, Section::Unit));
    f.push_back(choice(kind, u"Q1"_qs));
    f.push_back(withText(choice(kind, u"Q2"_qs), "TXTq2"));
    f.push_back(withText(choice(kind, u"Q3"_qs, Section::Left, 72), "TXTq3"));
    // Q4 to Q14 reveal no text box; Q2, Q3 and Q15 do, which is why they are added one by one.
    for (int i = 4; i <= 14; ++i)
        f.push_back(choice(kind, u"Q"_qs + QString::number(i)));
    f.push_back(withText(choice(kind, u"Q15"_qs, Section::Left, 72), "TXTq15"));
    for (int i = 16; i <= 20; ++i)
        f.push_back(choice(kind, u"Q"_qs + QString::number(i)));
    f.push_back(choice(kind, u"Q21"_qs, Section::Right));
    f.push_back(cognition::withNote(cognition::boxes(kind, u"Q22"_qs, "txtq22", 1, Section::Right), u"（可多选）"_qs));
    f.push_back(choice(kind, u"Q23"_qs, Section::Right, 90));
    f.push_back(choice(kind, u"Q24"_qs, Section::Right, 90));
    f.push_back(cognition::memo(kind, u"Q25"_qs, QSize(391, 71), Section::Right));

    auto &s = d.steps;
    // The first failing step is the one reported, so this order follows the order of the fields.
    // Q25 has no step and may stay empty, as may the revealed text boxes.
    s.push_back({Step::Chosen, u"技术职称"_qs, u"请填写技术职称"_qs});
    s.push_back({Step::Chosen, u"工作年限"_qs, u"请填写工作年限"_qs});
    s.push_back({Step::Filled, u"单位名称"_qs, u"请填写单位名称"_qs});
    s.push_back({Step::Chosen, u"单位性质"_qs, u"请填写单位性质"_qs});
    s.push_back({Step::Chosen, u"单位级别"_qs, u"请填写单位级别"_qs});
    for (int i = 1; i <= 21; ++i)
        s.push_back({Step::Chosen, u"Q"_qs + QString::number(i), u"请填写完整调查问卷Q"_qs + QString::number(i)});
    s.push_back({Step::AnyTicked, u"Q22"_qs, u"请填写完整调查问卷Q22"_qs});
    s.push_back({Step::Chosen, u"Q23"_qs, u"请填写完整调查问卷Q23"_qs});
    s.push_back({Step::Chosen, u"Q24"_qs, u"请填写完整调查问卷Q24"_qs});
    return d;
}

NonStakeholderForm::NonStakeholderForm(db::Connection &connection, QWidget *parent)
    : CognitionForm(connection, describe(), std::make_unique<stores::NonStakeholderStore>(connection), parent)
{
    // The inner layouts start without a parent and get one when they are added further down; only
    // the outermost takes the window itself.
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
    buttons->addWidget(saveButton());
    buttons->addStretch();
    buttons->addWidget(resetButton());
    buttons->addStretch();

    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(8, 6, 8, 6);
    top->setSpacing(3);
    top->addWidget(headerBlock());
    top->addLayout(groups);
    top->addLayout(middle, 1);
    top->addLayout(buttons);
}
