#pragma once

#include "db/Users.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace db {
class Connection;
}

// 修改密码: the logged-in user's own password, the old one asked first.
class ChangePasswordDialog : public QDialog {
    Q_OBJECT
public:
    ChangePasswordDialog(db::Connection &connection, const QString &user, QWidget *parent = nullptr);
    void setHashCost(db::users::HashCost cost) { m_cost = cost; }

    QLineEdit *oldEdit = nullptr;        // Edit1
    QLineEdit *newEdit = nullptr;        // Edit2
    QLineEdit *repeatEdit = nullptr;     // Edit3
    QPushButton *okButton = nullptr;     // Button1
    QPushButton *cancelButton = nullptr; // Button2

    void save();

private:
    db::Connection &m_connection;
    QString m_user;
    db::users::HashCost m_cost = db::users::HashCost::Interactive;
};
