#pragma once

#include "CognitionForm.h"

namespace stores {
class ResearchManagerStore;
}

// 认知信息调查表-科研管理者: one questionnaire per unit, with delete and the warning for a unit
// name already stored.
class ResearchManagerForm : public cognition::CognitionForm {
    Q_OBJECT

public:
    explicit ResearchManagerForm(db::Connection &connection, QWidget *parent = nullptr);
    // The window laid out by `description`: describe() as a later layout would change it.
    ResearchManagerForm(db::Connection &connection, cognition::Description description, QWidget *parent = nullptr);

    static cognition::Description describe();

public slots:
    void deleteClicked(); // delete the open questionnaire
    void unitNameLeft();  // warn about a unit name already stored

private:
    stores::ResearchManagerStore &researchManagers(); // the store this window was made with
};
