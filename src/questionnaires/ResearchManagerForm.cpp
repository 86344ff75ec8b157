/*
 * Builds the questionnaire window for research managers from a declarative description. describe()
 * lists the captions, the fields and the ordered completeness steps; the constructor hands it to
 * the CognitionForm base together with a store, then arranges the blocks the base provides in two
 * columns. Deleting the open questionnaire and warning about a repeated unit name are added on
 * top. Both go through the one store the base holds, and both depend on cur_guid, which is empty
 * while no stored questionnaire is open.
 */
#include "ResearchManagerForm.h"

#include "db/Connection.h"
#include "stores/CognitionStore.h"
#include "ui/Dialogs.h"
#include "ui/Inputs.h"
#include "ui/KeyboardEntry.h"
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

namespace {

// Appends the number to a fixed prompt, so askQ(3) gives "请填写完整调查问卷Q3".
QString askQ(int n)
{
    return u"请填写完整调查问卷Q"_qs + QString::number(n);
}

} // namespace

// Needs no window, so a caller can take the result, change it and pass it to the constructor that
// accepts a description. Steps refer to fields by the same text, so a field renamed in one list
// must be renamed in the other.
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

    const auto kind = catalogue::Kind::ResearchManager;
    auto &f = d.fields;
    f.push_back(choice(kind, u"技术职称"_qs, Section::Filler));
    f.push_back(choice(kind, u"是否科研部门负责人"_qs, Section::Filler));
    f.push_back(choice(kind, u"科研工作年限"_qs, Section::Filler));
    f.push_back(cognition::unitName(kind));
    f.push_back(withText(choice(kind, u"单位性质"_qs, Section::Unit), "txtdwxz"));
    f.push_back(choice(kind, u"单位级别"_qs, Section::Unit));
    f.push_back(withText(choice(kind, u"Q1"_qs), "txtq1"));
    // Q1 and Q8 stand outside the loops because each has a companion text control, txtq1 and
    // txtq8.
    for (int i = 2; i <= 7; ++i)
        f.push_back(choice(kind, u"Q"_qs + QString::number(i)));
    f.push_back(withText(choice(kind, u"Q8"_qs), "txtq8"));
    for (int i = 9; i <= 14; ++i)
        f.push_back(choice(kind, u"Q"_qs + QString::number(i)));
    f.push_back(cognition::boxes(kind, u"Q15"_qs, "txtq15", 3));
    f.push_back(cognition::withNote(choice(kind, u"Q16"_qs), u"   (单位未承担过管理课题的不回答)"_qs));
    // Kept for the column it has always had; the form no longer asks it.
    f.push_back(choice(kind, u"Q17"_qs));
    f.push_back(cognition::memo(kind, u"Q18"_qs, QSize(509, 49)));

    // Q16, Q17 and Q18 get no step. Q16's own note tells units that never managed a project to
    // leave it out.
    auto &s = d.steps;
    s.push_back({Step::Chosen, u"技术职称"_qs, u"请填写技术职称"_qs});
    s.push_back({Step::Chosen, u"是否科研部门负责人"_qs, u"请填写是否为科研管理部门负责人"_qs});
    s.push_back({Step::Chosen, u"科研工作年限"_qs, u"请填写科研管理工作年限"_qs});
    s.push_back({Step::Filled, u"单位名称"_qs, u"请填写单位名称"_qs});
    s.push_back({Step::Chosen, u"单位性质"_qs, u"请填写单位性质"_qs});
    s.push_back({Step::Chosen, u"单位级别"_qs, u"请填写单位级别"_qs});
    for (int i = 1; i <= 8; ++i)
        s.push_back({Step::Chosen, u"Q"_qs + QString::number(i), askQ(i)});
    // Placed between the loops so that the text belonging to Q8 comes right after the choice of Q8
    // and before Q9.
    s.push_back({Step::TriggerText, u"Q8"_qs, u"请填写作用与澄岳基金相同的基金名称"_qs});
    for (int i = 9; i <= 14; ++i)
        s.push_back({Step::Chosen, u"Q"_qs + QString::number(i), askQ(i)});
    s.push_back({Step::AnyTicked, u"Q15"_qs, askQ(15)});
    s.push_back({Step::OtherText, u"Q15"_qs, u"请填写您认为澄岳基金对社区医疗服务的促进作用体现在哪些方面"_qs});
    return d;
}

ResearchManagerForm::ResearchManagerForm(db::Connection &connection, QWidget *parent)
    : ResearchManagerForm(connection, describe(), parent)
{}

// The store handed to the base must be a ResearchManagerStore, because researchManagers() casts it
// back to that type. The description is moved away here, so the body must not read it.
ResearchManagerForm::ResearchManagerForm(db::Connection &connection, Description description, QWidget *parent)
    : CognitionForm(connection, std::move(description), std::make_unique<stores::ResearchManagerStore>(connection),
                    parent)
{
    auto *left = new QVBoxLayout;
    left->addWidget(headerBlock());
    left->addWidget(fieldGroup(Section::Filler, u"填写人信息"_qs));
    left->addWidget(fieldGroup(Section::Unit, u"单位信息"_qs));
    // The stretch of 1 lets the questions take the spare height of the column.
    left->addWidget(questionBlock(Section::Left), 1);
    QPushButton *deleteButton = makeButton("Button3", u"删  除(&D)"_qs);
    connect(deleteButton, &QPushButton::clicked, this, &ResearchManagerForm::deleteClicked);
    deleteButton->setToolTip(ui::withKeys(u"删除"_qs, u"Alt+D"_qs));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton());
    buttons->addWidget(deleteButton);
    buttons->addWidget(resetButton());
    left->addLayout(buttons);

    auto *right = new QVBoxLayout;
    right->addWidget(treeGroup());
    right->addStretch();

    // Becomes the window's own layout through its parent; adding left and right to it passes on
    // their ownership and gives their widgets a parent.
    auto *top = new QHBoxLayout(this);
    top->setContentsMargins(8, 6, 8, 6);
    left->setSpacing(3);
    top->addLayout(left, 1);
    top->addLayout(right);

    // Run after the focus has settled, so the warning and the refocus do not cut into the focus change.
    ui::onFocusOut(unitNameEdit(), [this] {
        // With this window as the context object, the queued call is dropped if the window is
        // destroyed first. The visibility test covers a window that was merely closed in between.
        QTimer::singleShot(0, this, [this] {
            if (isVisible())
                unitNameLeft();
        });
    });
}

// The cast is unchecked and holds only because the constructor supplies exactly this store type.
stores::ResearchManagerStore &ResearchManagerForm::researchManagers()
{
    return static_cast<stores::ResearchManagerStore &>(store());
}

// Does nothing without an open questionnaire, and nothing until the user confirms. A failed or
// cancelled removal returns early, so the tree is refreshed only after a removal that went
// through.
void ResearchManagerForm::deleteClicked()
{
    ui::guarded(this, [this] {
        if (cur_guid.isEmpty())
            return;
        if (!ui::askDestructive(this, u"是否删除选中的科研管理者信息"_qs))
            return;
        try {
            // Lives inside the try block, so it is already gone when a catch branch puts up its
            // message.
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

void ResearchManagerForm::unitNameLeft()
{
    // The lookup gets the trimmed name, so "A " is checked as "A", while the field keeps what was
    // typed.
    const QString typed = unitNameEdit()->text();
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
    // The name stays in the field; the user is only brought back to it, and the check runs again
    // when the focus next leaves.
    unitNameEdit()->setFocus();
}
