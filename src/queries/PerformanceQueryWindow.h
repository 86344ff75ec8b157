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
    QLineEdit *Edit1;     // 项目名称
    QComboBox *ComboBox1; // 项目类别
    QLineEdit *Edit2;     // 负责人
    QLineEdit *Edit3;     // 单位
    QComboBox *ComboBox2; // 单位性质
    QComboBox *ComboBox3; // 医院级别
    QTableView *DBGrid1;
    QTableView *DBGrid2;
    QTableView *DBGrid3;
};
