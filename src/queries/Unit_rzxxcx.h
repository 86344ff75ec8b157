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

// The cognition questionnaire query: research-manager questionnaires found by unit name, nature and level.
class TFrm_rzxxcx : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_rzxxcx(db::Connection &connection, QWidget *parent = nullptr);

    void Button1Click(); // 查询
    void Button2Click(); // 重置
    void Button3Click(); // 退出

private:
    db::Connection &m_connection;
    QLineEdit *Edit1;
    QComboBox *ComboBox1;
    QComboBox *ComboBox2;
    QPushButton *Button1;
    QPushButton *Button2;
    QPushButton *Button3;
    queries::ResultModel *m_result;
    QTableView *DBGrid1;
};
