/*
 * Puts the maintenance commands into a submenu and carries them out. Backup and restore run as
 * jobs under a modal progress window through inJob, while the undo of an import runs directly
 * under a wait cursor through attempt; both helpers return whether the work was done, and the
 * success message depends on that. These three first turn away connections that keep their own
 * backups. The trail, the accounts and the password change only open their dialogs, on the same
 * connection.
 */
#include "MaintenanceMenu.h"

#include "AccountsWindow.h"
#include "AuditLogWindow.h"
#include "ChangePasswordDialog.h"
#include "db/Connection.h"
#include "jobs/Job.h"
#include "maintenance/Backup.h"
#include "maintenance/ImportUndo.h"
#include "ui/Dialogs.h"
#include "ui/Jobs.h"
#include "ui/WaitCursor.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include <memory>

namespace {

// The tips are the caption without its ampersand: 备份数据库(&B) gives 备份数据库(B). The owner deletes the
// action.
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
    // Only db::Error becomes a message; other exceptions pass through. False tells the caller to
    // leave out its success message.
    try {
        work();
        return true;
    } catch (const db::Error &e) {
        ui::warning(parent, u"提示"_qs, e.message());
    }
    return false;
}

// Long work as a job under a small window of its own (its step, a bar and 取消), which the main window
// waits for.  A refusal or an engine error is shown afterwards, unless cancelled.  True when the work
// was done, even where 取消 came too late to stop it: then its outcome is shown all the same.
bool inJob(QWidget *parent, jobs::Job &job, const QString &title, std::function<void(jobs::Context &)> work)
{
    QString failure;
    bool failed = false;
    bool completed = false; // written by the job's thread, read once it has ended
    ui::JobDialog dialog(parent, job, title);
    // completed is set only after work returns, so an exception leaves it false. The callbacks
    // hold references to this function's locals, which is why it must not return before the job
    // has ended.
    job.start(
        [&completed, work = std::move(work)](jobs::Context &c) {
            work(c);
            completed = true;
        },
        [] {},
        [&](const QString &error) {
            failure = error;
            failed = true;
        });
    dialog.exec();
    if (failed && !dialog.wasCancelled())
        ui::warning(parent, u"提示"_qs, failure);
    return completed;
}

} // namespace

// The user is passed as a function and asked for whenever a dialog opens, so a later change of
// login is picked up without rebuilding the menu.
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

// Needs calling once the rights are known, and again when they change: a new QAction starts
// enabled.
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
    // Proposes a name beside the database: data.db on 5 March 2024 at 14:07 gives
    // data-备份-20240305-1407.db.
    const QFileInfo db(m_connection.fileName());
    const QString proposed = db.absoluteDir().filePath(
        db.completeBaseName() + u"-备份-"_qs + QDateTime::currentDateTime().toString(u"yyyyMMdd-hhmm"_qs) + u".db"_qs);
    QString file = ui::saveFileName(m_window, u"备份数据库"_qs, u"数据库备份 (*.db)"_qs, proposed);
    if (file.trimmed().isEmpty())
        return;
    // A name without a suffix gets .db, so copy becomes copy.db while copy.bak stays as typed.
    if (QFileInfo(file).suffix().isEmpty())
        file += u".db"_qs;
    maintenance::BackupResult result;
    // The job is given the connection here, and the work reaches the database through
    // c.connection() instead of m_connection.
    jobs::Job job(u"backup"_qs, &m_connection);
    const bool ok = inJob(m_window, job, u"备份数据库"_qs, [&](jobs::Context &c) {
        // Read by the job's thread only; handed over once it has ended.
        const auto step = [&c](const QString &text, int number) {
            // Makes the progress callback for one stage, 0 for the copy and 1 for the check. 50 of
            // 200 shows 25%; a total of 0 is divided as 1, which avoids a division by zero.
            return [&c, text, number](qint64 done, qint64 total) {
                c.step(text.arg(done * 100 / std::max<qint64>(total, 1)));
                c.progress(done, total, number);
            };
        };
        result = maintenance::backup(c.connection(), file, step(u"正在备份数据库：%1%"_qs, 0),
                                     step(u"正在检查备份：%1%"_qs, 1));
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
    // Asked before the job exists, so a refusal leaves the database untouched.
    if (!ui::askDestructive(m_window,
                            u"是否用备份文件 %1 替换当前数据库？当前数据库将以带日期的名字保留在原处。"_qs.arg(file)))
        return;
    // On the application's own connection, which the restore closes and opens again on the new file:
    // no other connection may hold the file meanwhile, and the main window waits under the job's window.
    maintenance::RestoreResult result;
    jobs::Job job(u"restore"_qs, nullptr);
    db::Connection &connection = m_connection;
    // The work polls c.cancelled() through the callback, so when 取消 takes effect is up to the
    // restore.
    const bool ok = inJob(m_window, job, u"恢复数据库"_qs, [&](jobs::Context &c) {
        c.step(u"正在恢复数据库"_qs);
        result = maintenance::restore(connection, file, [&c] { return c.cancelled(); });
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
    // Read first so that the question can say what would be undone; an error has already been
    // shown when this returns false.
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
    // Both values go into one arg call, so a %2 inside the workbook's name is not taken for a
    // placeholder. Each changed table then adds a line, for example 12 imported rows deleted and 3
    // overwritten rows restored.
    QStringList lines{u"上次导入：%1（%2）"_qs.arg(last.workbook, last.time)};
    for (const maintenance::TableChange &c : last.changes)
        lines << u"%1：删除导入的 %2 行，恢复被覆盖的 %3 行"_qs.arg(c.title).arg(c.added).arg(c.replaced);
    lines << u"是否撤销上次导入？"_qs;
    if (!ui::askDestructive(m_window, lines.join(u'\n')))
        return;
    // The wait cursor lives inside the lambda, so it is gone before either the error or the
    // success message appears.
    const bool ok = attempt(m_window, [&] {
        WaitCursor wait;
        maintenance::undoLastImport(m_connection);
    });
    if (ok)
        ui::info(m_window, u"已撤销上次导入"_qs);
}

void MaintenanceMenu::showLog()
{
    // The window is built inside the guarded call as well, so its constructor is covered along
    // with exec, which blocks until it is closed.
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
