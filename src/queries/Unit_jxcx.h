#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;

namespace db {
class Connection;
} // namespace db

namespace queries {
class ResultModel;
} // namespace queries

// The performance questionnaire query: one result shown in three grids that share one current row.
class Tfrm_jxcx : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_jxcx(db::Connection &connection, QWidget *parent = nullptr);

    void Button1Click(); // 查询
    void Button2Click(); // 重置
    void Button3Click(); // 退出

private:
    db::Connection &m_connection;
    QLineEdit *Edit1;     // 项目名称
    QComboBox *ComboBox1; // 项目类别
    QLineEdit *Edit2;     // 负责人
    QLineEdit *Edit3;     // 单位
    QComboBox *ComboBox2; // 单位性质
    QComboBox *ComboBox3; // 医院级别
    QPushButton *Button1;
    QPushButton *Button2;
    QPushButton *Button3;
    queries::ResultModel *m_result;
    QTableView *DBGrid1;
    QTableView *DBGrid2;
    QTableView *DBGrid3;
};
