#pragma once

#include "queries/QueryWindow.h"

class QComboBox;
class QLineEdit;
class QTableView;

namespace db {
class Connection;
} // namespace db

// The cognition questionnaire query: research-manager questionnaires found by unit name, nature and level.
class CognitionQueryWindow : public queries::QueryWindow {
    Q_OBJECT
public:
    explicit CognitionQueryWindow(db::Connection &connection, QWidget *parent = nullptr);

protected:
    QList<queries::Criterion> criteria() const override;
    void clearCriteria() override;

private:
    QLineEdit *unitName;   // 单位名称
    QComboBox *unitNature; // 单位性质
    QComboBox *unitLevel;  // 医院级别
    QTableView *grid;
};
