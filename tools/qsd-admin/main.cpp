// qsd-admin: what the application itself must not do — create the database file and manage accounts.
// Each command is a class of its own (Command.h), registered in allCommands().
#include "Command.h"
#include "db/Connection.h"
#include "db/Settings.h"
#include "maintenance/AuditTrail.h"
#include "maintenance/Upgrade.h"
#include "platform/Os.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>

#include <memory>

namespace {

std::unique_ptr<admin::Command> findCommand(const QString &name)
{
    for (std::unique_ptr<admin::Command> &command : admin::allCommands())
        if (command->name() == name)
            return std::move(command);
    return nullptr;
}

int run(QStringList args, const db::Settings &settings)
{
    if (args.isEmpty())
        return admin::usage();
    const std::unique_ptr<admin::Command> command = findCommand(args.takeFirst());
    if (!command)
        return admin::usage();
    if (command->needsServer() && settings.server.isEmpty())
        return admin::fail(command->name() + u" 只用于数据库服务器（--server 或 qsd.ini 的 [database] server=）"_qs);
    if (const std::optional<int> stopped = command->takeArguments(std::move(args)))
        return *stopped;
    db::Connection connection;
    // Only upgrade opens an older layout as it is: otherwise an older file is upgraded on opening, an
    // older server refused until upgraded.
    if (command->opens() != admin::Opens::DatabaseAsStored)
        connection.setOpenCheck(maintenance::openCheck(settings));
    if (command->opens() != admin::Opens::Nothing)
        connection.openFrom(settings);
    return command->run(connection, settings);
}

// The report draws text and charts, which needs Qt Gui.
bool drawsWithQtGui(const QStringList &arguments)
{
    const QStringList rest = db::Settings::otherArguments(arguments);
    if (rest.isEmpty())
        return false;
    const std::unique_ptr<admin::Command> command = findCommand(rest.first());
    return command && command->drawsWithQtGui();
}

} // namespace

int main(int argc, char *argv[])
{
    // The report needs Qt Gui (on the offscreen platform, so that no display is needed); every other
    // command runs on Qt Core alone.
    std::unique_ptr<QCoreApplication> app;
    if (drawsWithQtGui(QStringList(argv, argv + argc))) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // The trail names the tool and the system user who ran it.
    QString user = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
    if (user.isEmpty())
        user = platform::loginName();
    maintenance::audit::setCurrentAccount(u"qsd-admin:"_qs + user);
    const QStringList all = app->arguments();
    const db::Settings settings = db::Settings::load(all);
    for (const QString &note : settings.notes)
        admin::print(stderr, u"qsd-admin: "_qs + note);
    try {
        return run(db::Settings::otherArguments(all), settings);
    } catch (const db::Error &e) {
        return admin::fail(e.message());
    }
}
