#pragma once

#include "CognitionForm.h"

// 认知信息调查表-非利益相关者: several questionnaires may name one unit; no delete.  After a save the
// answers stay on screen, so the same form can be stored again as a further questionnaire.
class NonStakeholderForm : public cognition::CognitionForm {
    Q_OBJECT

public:
    explicit NonStakeholderForm(db::Connection &connection, QWidget *parent = nullptr);

    static cognition::Description describe();
};
