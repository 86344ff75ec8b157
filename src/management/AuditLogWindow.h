#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;

namespace db {
class Connection;
class RowSetModel;
} // namespace db

// 操作日志: the audit trail newest first, filtered by account, action and dates, exported as CSV.
class AuditLogWindow : public QDialog {
    Q_OBJECT
public:
    explicit AuditLogWindow(db::Connection &connection, QWidget *parent = nullptr);

    QComboBox *accountBox = nullptr;     // ComboBox1; editable, empty for every account
    QComboBox *actionBox = nullptr;      // ComboBox2; 全部 first
    QLineEdit *fromEdit = nullptr;       // Edit1, yyyy-MM-dd or empty
    QLineEdit *toEdit = nullptr;         // Edit2
    QPushButton *queryButton = nullptr;  // Button1 查询
    QPushButton *exportButton = nullptr; // Button2 导出CSV
    QTableView *grid = nullptr;          // DBGrid1

    void query();
    void exportCsv();

private:
    bool readFilterDates(QDate &from, QDate &to);

    db::Connection &m_connection;
    db::RowSetModel *m_model = nullptr;
};
