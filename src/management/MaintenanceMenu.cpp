#include "MaintenanceMenu.h"

#include "AccountsWindow.h"
#include "AuditLogWindow.h"
#include "ChangePasswordDialog.h"
#include "db/Connection.h"
#include "maintenance/Backup.h"
#include "maintenance/ImportUndo.h"
#include "ui/Dialogs.h"
#include "ui/WaitCursor.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QThread>

#include <memory>

namespace {

QAction *command(QObject *owner, const char *name, const QString &caption)
{
    auto *action = new QAction(caption, owner);
    action->setObjectName(QString::fromLatin1(name));
    QString hint = caption;
    hint.remove(u'&');
    action->setToolTip(hint);
    action->setStatusTip(hint);
    return action;
}

using ui::WaitCursor;

// The window's edge: a refusal or an engine error is shown, never let through.
template <typename F>
bool attempt(QWidget *parent, F &&work)
{
    try {
        work();
        return true;
    } catch (const db::Error &e) {
        ui::warning(parent, u"提示"_qs, e.message());
    }
    return false;
}

// Long work on a thread of its own (with its own connection); the window keeps painting meanwhile but
// takes no input.  A refusal or an engine error is shown afterwards.
template <typename F>
bool inWorker(QWidget *parent, F &&work)
{
    QString failure;
    bool failed = false;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            work();
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
            failed = true;
        }
    }));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    WaitCursor wait;
    thread->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    thread->wait();
    if (failed)
        ui::warning(parent, u"提示"_qs, failure);
    return !failed;
}

} // namespace

MaintenanceMenu::MaintenanceMenu(QWidget *window, QMenuBar *bar, db::Connection &connection,
                                 std::function<QString()> currentUser)
    : QObject(window), m_window(window), m_connection(connection), m_currentUser(std::move(currentUser))
{
    backupAction = command(this, "XT_BF", u"备份数据库(&B)"_qs);
    restoreAction = command(this, "XT_HF", u"恢复数据库(&R)"_qs);
    undoAction = command(this, "XT_CXDR", u"撤销上次导入(&U)"_qs);
    logAction = command(this, "XT_CZRZ", u"操作日志(&L)"_qs);
    accountsAction = command(this, "XT_YHGL", u"用户管理(&M)"_qs);
    passwordAction = command(this, "XT_XGMM", u"修改密码(&P)"_qs);
    QMenu *menu = bar->addMenu(u"数据维护(&4)"_qs);
    menu->setObjectName(u"WH_MENU"_qs);
    menu->addAction(backupAction);
    menu->addAction(restoreAction);
    menu->addAction(undoAction);
    menu->addSeparator();
    menu->addAction(logAction);
    menu->addAction(accountsAction);
    menu->addAction(passwordAction);
    connect(backupAction, &QAction::triggered, this, &MaintenanceMenu::backupDatabase);
    connect(restoreAction, &QAction::triggered, this, &MaintenanceMenu::restoreDatabase);
    connect(undoAction, &QAction::triggered, this, &MaintenanceMenu::undoLastImport);
    connect(logAction, &QAction::triggered, this, &MaintenanceMenu::showLog);
    connect(accountsAction, &QAction::triggered, this, &MaintenanceMenu::manageAccounts);
    connect(passwordAction, &QAction::triggered, this, &MaintenanceMenu::changePassword);
}

void MaintenanceMenu::applyRights(bool importRight, bool allRights)
{
    backupAction->setEnabled(importRight);
    restoreAction->setEnabled(importRight);
    undoAction->setEnabled(importRight);
    logAction->setEnabled(allRights);
    accountsAction->setEnabled(allRights);
    passwordAction->setEnabled(true);
}

void MaintenanceMenu::backupDatabase()
{
    if (m_connection.keepsItsOwnBackups()) {
        ui::info(m_window, maintenance::serverHistoryText());
        return;
    }
    const QFileInfo db(m_connection.fileName());
    const QString proposed = db.absoluteDir().filePath(
        db.completeBaseName() + u"-备份-"_qs + QDateTime::currentDateTime().toString(u"yyyyMMdd-hhmm"_qs) + u".db"_qs);
    QString file = ui::saveFileName(m_window, u"备份数据库"_qs, u"数据库备份 (*.db)"_qs, proposed);
    if (file.trimmed().isEmpty())
        return;
    if (QFileInfo(file).suffix().isEmpty())
        file += u".db"_qs;
    maintenance::BackupResult result;
    const QString database = m_connection.fileName(), key = m_connection.key();
    const bool ok = inWorker(m_window, [&] {
        db::Connection own;
        own.open(database, key);
        result = maintenance::backup(own, file);
    });
    if (ok)
        ui::info(m_window, u"数据库已备份到 %1，备份已校验"_qs.arg(result.file));
}

void MaintenanceMenu::restoreDatabase()
{
    if (m_connection.keepsItsOwnBackups()) {
        ui::info(m_window, maintenance::serverHistoryText());
        return;
    }
    const QString file = ui::openFileName(m_window, u"恢复数据库"_qs, u"数据库备份 (*.db)"_qs,
                                          QFileInfo(m_connection.fileName()).absolutePath());
    if (file.isEmpty())
        return;
    if (!ui::askDestructive(m_window,
                            u"是否用备份文件 %1 替换当前数据库？当前数据库将以带日期的名字保留在原处。"_qs.arg(file)))
        return;
    maintenance::RestoreResult result;
    const bool ok = attempt(m_window, [&] {
        WaitCursor wait;
        result = maintenance::restore(m_connection, file);
    });
    if (ok)
        ui::info(m_window, result.keptFile.isEmpty()
                               ? u"数据库已从备份恢复"_qs
                               : u"数据库已从备份恢复，原数据库保留为 %1"_qs.arg(result.keptFile));
}

void MaintenanceMenu::undoLastImport()
{
    if (m_connection.keepsItsOwnBackups()) {
        ui::info(m_window, maintenance::serverHistoryText());
        return;
    }
    maintenance::LastImport last;
    if (!attempt(m_window, [&] { last = maintenance::lastImport(m_connection); }))
        return;
    if (!last.exists) {
        ui::info(m_window, u"没有可以撤销的导入"_qs);
        return;
    }
    if (last.undone) {
        ui::info(m_window, u"上次导入已经撤销，不能再次撤销"_qs);
        return;
    }
    QStringList lines{u"上次导入：%1（%2）"_qs.arg(last.workbook, last.time)};
    for (const maintenance::TableChange &c : last.changes)
        lines << u"%1：删除导入的 %2 行，恢复被覆盖的 %3 行"_qs.arg(c.title).arg(c.added).arg(c.replaced);
    lines << u"是否撤销上次导入？"_qs;
    if (!ui::askDestructive(m_window, lines.join(u'\n')))
        return;
    const bool ok = attempt(m_window, [&] {
        WaitCursor wait;
        maintenance::undoLastImport(m_connection);
    });
    if (ok)
        ui::info(m_window, u"已撤销上次导入"_qs);
}

void MaintenanceMenu::showLog()
{
    ui::guarded(m_window, [&] {
        AuditLogWindow window(m_connection, m_window);
        window.exec();
    });
}

void MaintenanceMenu::manageAccounts()
{
    ui::guarded(m_window, [&] {
        AccountsWindow window(m_connection, m_currentUser(), m_window);
        window.exec();
    });
}

void MaintenanceMenu::changePassword()
{
    ui::guarded(m_window, [&] {
        ChangePasswordDialog dialog(m_connection, m_currentUser(), m_window);
        dialog.exec();
    });
}
