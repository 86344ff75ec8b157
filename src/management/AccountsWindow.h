#pragma once

#include "db/Users.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace db {
class Connection;
}

// 用户管理: add an account, change its rights, reset its password, remove it.
class AccountsWindow : public QDialog {
    Q_OBJECT
public:
    AccountsWindow(db::Connection &connection, const QString &currentUser, QWidget *parent = nullptr);

    // Tests pass Minimal so that they do not spend seconds hashing.
    void setHashCost(db::users::HashCost cost) { m_cost = cost; }

    QListWidget *accountList = nullptr;      // ListBox1
    QLineEdit *nameEdit = nullptr;           // Edit1
    QLineEdit *passwordEdit = nullptr;       // Edit2
    std::array<QCheckBox *, 5> rightBoxes{}; // CheckBox1 … CheckBox5
    QPushButton *addButton = nullptr;        // Button1 添加
    QPushButton *rightsButton = nullptr;     // Button2 修改权限
    QPushButton *resetButton = nullptr;      // Button3 重置密码
    QPushButton *removeButton = nullptr;     // Button4 删除
    QPushButton *closeButton = nullptr;      // Button5 关闭

    void addAccount();
    void changeRights();
    void resetPassword();
    void removeAccount();

private:
    void refresh(const QString &select = {});
    void showSelected();
    QString rights() const;
    QString selected() const;

    db::Connection &m_connection;
    QString m_currentUser;
    db::users::HashCost m_cost = db::users::HashCost::Interactive;
};
