#include "Commands.h"

#include "CompareWindow.h"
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

void addMenuCommands(QMenu *menu, db::Connection &connection, std::function<bool()> allowed)
{
    (void)connection;
    QAction *compare = command(menu, "XT_SLRBD", u"双录入比对"_qs);
    QObject::connect(menu, &QMenu::aboutToShow, compare, [=] { compare->setEnabled(allowed()); });
    QObject::connect(compare, &QAction::triggered, menu, [=] {
        if (!allowed())
            return;
        QWidget *parent = menu->parentWidget() ? menu->parentWidget()->window() : nullptr;
        const QString key = db::Settings::load(QCoreApplication::arguments()).password;
        runModal(parent, [&] { return new CompareWindow(key, parent); });
    });
}

} // namespace doubleentry
