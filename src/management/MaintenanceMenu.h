#pragma once

#include <QObject>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace db {
class Connection;
}

// The main window's commands for backups, the undo of an import, the audit trail and accounts, in a
// submenu of their own.  Rights: the import right for backup, restore and undo; all five rights for
// the trail and the accounts; changing one's own password for everyone.
class MaintenanceMenu : public QObject {
    Q_OBJECT
public:
    MaintenanceMenu(QWidget *window, QMenuBar *bar, db::Connection &connection, std::function<QString()> currentUser);

    void applyRights(bool importRight, bool allRights);

    QAction *backupAction = nullptr;   // 备份数据库
    QAction *restoreAction = nullptr;  // 恢复数据库
    QAction *undoAction = nullptr;     // 撤销上次导入
    QAction *logAction = nullptr;      // 操作日志
    QAction *accountsAction = nullptr; // 用户管理
    QAction *passwordAction = nullptr; // 修改密码

    void backupDatabase();
    void restoreDatabase();
    void undoLastImport();
    void showLog();
    void manageAccounts();
    void changePassword();

private:
    QWidget *m_window;
    db::Connection &m_connection;
    std::function<QString()> m_currentUser;
};
