/*
 * Builds the menu entries and the questionnaire-window action that open the double-entry dialogs.
 * Each handler holds the connection by pointer, checks that its command may run and then opens a
 * modal dialog inside ui::guarded. The re-entry handler goes from the tree's current record to its
 * key, from the key to the stored questionnaire's heading, and only then to ReentryDialog. The
 * account name comes from one function shared by the whole process, so setVerifier must have run
 * before a re-entry for a name to be passed on.
 */
#include "Commands.h"

#include "CompareWindow.h"
#include "ReentryDialog.h"
#include "VerificationWindow.h"
#include "db/Settings.h"
#include "ui/Dialogs.h"
#include "ui/RecordTree.h"

#include <QCoreApplication>
#include <QMenu>
#include <QTreeWidget>

#include <memory>

namespace doubleentry {

namespace {

QAction *command(QMenu *menu, const char *name, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    // The tips show plain text, so the mnemonic marker is taken out: "双录入比对(&D)" becomes
    // "双录入比对(D)".
    QString hint = caption;
    hint.remove(u'&');
    action->setToolTip(hint);
    action->setStatusTip(hint);
    return action;
}

template <typename Make>
void runModal(QWidget *parent, Make make)
{
    ui::guarded(parent, [&] {
        // The pointer destroys the window as soon as exec() returns; left to its parent, it would
        // live as long as the parent does.
        std::unique_ptr<QDialog> window(make());
        window->exec();
    });
}

std::function<QString()> &verifier()
{
    static std::function<QString()> user;
    return user;
}

// Throws for a table that no catalogue form names, so the re-entry command can be added only for a
// questionnaire table.
catalogue::Kind kindOf(const QString &table)
{
    for (const catalogue::Form &f : catalogue::forms())
        if (f.table == table)
            return f.kind;
    throw std::invalid_argument("no questionnaire kind for this table");
}

} // namespace

void setVerifier(std::function<QString()> user)
{
    verifier() = std::move(user);
}

void addReentryCommand(QWidget *window, QTreeWidget *tree, const QString &table, db::Connection &connection,
                       ReentryHooks hooks)
{
    const catalogue::Kind kind = kindOf(table);
    auto *action = new QAction(u"二次录入(&E)"_qs, window);
    action->setObjectName(u"reentryAction"_qs);
    action->setShortcut(QKeySequence(u"Ctrl+E"_qs));
    action->setToolTip(u"二次录入：选中的问卷在看不到第一次录入内容的情况下重新录入并比对"_qs);
    window->addAction(action);
    // One action, added twice: the window makes the shortcut work, the tree lists it in its
    // context menu under the policy set below.
    tree->addAction(action);
    tree->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Capturing the reference by [=] would mean copying the connection; the pointer avoids that,
    // and the connection must outlive the window.
    db::Connection *c = &connection;
    QObject::connect(action, &QAction::triggered, window, [=] {
        QTreeWidgetItem *item = tree->currentItem();
        const QString guid = ui::recordKey(item);
        if (guid.isEmpty()) {
            ui::info(window, u"请先在问卷列表中选择要二次录入的问卷"_qs);
            return;
        }
        if (hooks.holds && hooks.holds(guid)) {
            ui::info(window, u"该问卷正在本窗口中打开，请先保存或重置后再进行二次录入"_qs);
            return;
        }
        const QString user = verifier() ? verifier()() : QString();
        bool stored = false;
        ui::guarded(window, [&] {
            const std::optional<QString> heading = identification(*c, kind, guid);
            if (!heading) {
                ui::warning(window, u"警告"_qs, u"该问卷已不存在（可能已被删除或重新保存），无法二次录入"_qs);
                return;
            }
            ReentryDialog dialog(*c, kind, guid, *heading, user, window);
            stored = dialog.exec() == QDialog::Accepted;
        });
        // Runs after the dialog is destroyed, and only when it was accepted, which ReentryDialog
        // does after a successful save.
        if (stored && hooks.stored)
            hooks.stored();
    });
}

void addMenuCommands(QMenu *menu, db::Connection &connection, std::function<bool()> compareAllowed,
                     std::function<bool()> statusAllowed)
{
    QAction *compare = command(menu, "XT_SLRBD", u"双录入比对(&D)"_qs);
    QAction *status = command(menu, "XT_HDQK", u"核对情况(&H)"_qs);
    QObject::connect(menu, &QMenu::aboutToShow, compare, [=] {
        compare->setEnabled(compareAllowed());
        status->setEnabled(statusAllowed());
    });
    auto parentOf = [menu] { return menu->parentWidget() ? menu->parentWidget()->window() : nullptr; };
    db::Connection *c = &connection;
    QObject::connect(compare, &QAction::triggered, menu, [=] {
        // The enabled state dates from the menu's last opening, so the right is asked again before
        // anything opens.
        if (!compareAllowed())
            return;
        QWidget *parent = parentOf();
        const QString key = db::Settings::load(QCoreApplication::arguments()).password;
        runModal(parent, [&] { return new CompareWindow(key, parent, c); });
    });
    QObject::connect(status, &QAction::triggered, menu, [=] {
        if (!statusAllowed())
            return;
        QWidget *parent = parentOf();
        runModal(parent, [&] { return new VerificationWindow(*c, parent); });
    });
}

} // namespace doubleentry
