#include "Commands.h"

#include "CompareWindow.h"
#include "VerificationWindow.h"
#include "db/Settings.h"
#include "ui/Dialogs.h"

#include <QCoreApplication>
#include <QMenu>

#include <memory>

namespace doubleentry {

namespace {

QAction *command(QMenu *menu, const char *name, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(caption);
    action->setStatusTip(caption);
    return action;
}

template <typename Make>
void runModal(QWidget *parent, Make make)
{
    ui::guarded(parent, [&] {
        std::unique_ptr<QDialog> window(make());
        window->exec();
    });
}

} // namespace

void addMenuCommands(QMenu *menu, db::Connection &connection, std::function<bool()> compareAllowed,
                     std::function<bool()> statusAllowed)
{
    QAction *compare = command(menu, "XT_SLRBD", u"双录入比对"_qs);
    QAction *status = command(menu, "XT_HDQK", u"核对情况"_qs);
    QObject::connect(menu, &QMenu::aboutToShow, compare, [=] {
        compare->setEnabled(compareAllowed());
        status->setEnabled(statusAllowed());
    });
    auto parentOf = [menu] { return menu->parentWidget() ? menu->parentWidget()->window() : nullptr; };
    QObject::connect(compare, &QAction::triggered, menu, [=] {
        if (!compareAllowed())
            return;
        QWidget *parent = parentOf();
        const QString key = db::Settings::load(QCoreApplication::arguments()).password;
        runModal(parent, [&] { return new CompareWindow(key, parent); });
    });
    db::Connection *c = &connection;
    QObject::connect(status, &QAction::triggered, menu, [=] {
        if (!statusAllowed())
            return;
        QWidget *parent = parentOf();
        runModal(parent, [&] { return new VerificationWindow(*c, parent); });
    });
}

} // namespace doubleentry
