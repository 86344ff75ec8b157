#pragma once

#include "queries/QueryWindow.h"

class QComboBox;
class QLineEdit;
class QTableView;

namespace db {
class Connection;
} // namespace db

// The performance questionnaire query: one result shown in three grids that share one current row.
class PerformanceQueryWindow : public queries::QueryWindow {
    Q_OBJECT
public:
    explicit PerformanceQueryWindow(db::Connection &connection, QWidget *parent = nullptr);

protected:
    QList<queries::Criterion> criteria() const override;
    void clearCriteria() override;

private:
    QLineEdit *projectName;     // 项目名称
    QComboBox *projectCategory; // 项目类别
    QLineEdit *leaderName;      // 负责人
    QLineEdit *unitName;        // 单位
    QComboBox *unitNature;      // 单位性质
    QComboBox *unitLevel;       // 医院级别
    QTableView *leaderGrid;
    QTableView *performanceGrid;
    QTableView *fundGrid;
};
