// init and upgrade: making the database's tables and bringing their layout up to this program's version.
#include "Command.h"

#include "db/Connection.h"
#include "db/Migrations.h"
#include "db/Schema.h"
#include "db/Settings.h"
#include "maintenance/Upgrade.h"

#include <QFileInfo>

namespace admin {

namespace {

// Makes the tables in a new file or on a server. It asks for nothing to be opened beforehand,
// because the file must not exist yet; run opens or creates the database itself on the connection
// it is handed.
class InitCommand : public Command {
public:
    QString name() const override { return u"init"_qs; }
    QString usage() const override
    {
        return u"  init                          create a new database file with the survey tables\n"
               "                                (with --server: the tables in an empty database of the server)\n"_qs;
    }
    Opens opens() const override { return Opens::Nothing; }

    std::optional<int> takeArguments(QStringList args) override
    {
        if (!args.isEmpty())
            return admin::usage();
        return {};
    }

    int run(db::Connection &connection, const db::Settings &settings) override
    {
        // A configured server takes precedence: the database file of the settings is then neither
        // checked nor created.
        if (!settings.server.isEmpty()) {
            connection.openFrom(settings);
            db::schema::create(connection);
            print(stdout, u"已在数据库服务器 %1 上建好本系统的表"_qs.arg(connection.describe()));
            return 0;
        }
        // This test has to come before create(), so that an existing file is refused while it is
        // still untouched.
        if (QFileInfo::exists(settings.databaseFile))
            return fail(u"数据库文件已存在，未做任何改动：%1"_qs.arg(settings.databaseFile));
        connection.create(settings.databaseFile, settings.password);
        db::schema::create(connection);
        print(stdout, u"已创建数据库 %1"_qs.arg(settings.databaseFile));
        return 0;
    }
};

// Brings an existing database up to the current layout and tells from which version it came. On a
// server the account and history rules are applied first, then the layout is upgraded.
class UpgradeCommand : public Command {
public:
    QString name() const override { return u"upgrade"_qs; }
    QString usage() const override
    {
        return u"  upgrade                       bring the database's layout up to this program's version\n"
               "                                (a file: after a backup, as every opening of it does; a server made\n"
               "                                by an earlier init: accounts as login roles, the server's history)\n"_qs;
    }
    // run does the upgrade itself and reports the version it started from, so the database has to
    // reach it not yet upgraded.
    Opens opens() const override { return Opens::DatabaseAsStored; }

    std::optional<int> takeArguments(QStringList args) override
    {
        if (!args.isEmpty())
            return admin::usage();
        return {};
    }

    int run(db::Connection &connection, const db::Settings &settings) override
    {
        // The first callable does nothing; the second applies the server rules. They are skipped
        // at stored version 0, which means that the tables are not there, and the check on r.from
        // below then sends the user to init.
        connection.byAuthority([] {},
                               [&] {
                                   if (db::migrations::storedVersion(connection) != 0)
                                       applyServerRules(connection);
                               });
        const maintenance::UpgradeResult r = maintenance::upgradeDatabase(connection, settings);
        // Three outcomes are told apart by the versions: from 0 there was nothing to upgrade,
        // equal versions mean nothing was due, and otherwise both are printed, with the backup's
        // path if one was made.
        if (r.from == 0)
            return fail(u"%1 里没有本系统的表：请先运行 qsd-admin init"_qs.arg(connection.describe()));
        if (r.from == r.to) {
            print(stdout, u"数据库 %1 已是第 %2 版，无需升级"_qs.arg(connection.describe()).arg(r.to));
            return 0;
        }
        print(stdout, u"已把数据库 %1 从第 %2 版升级到第 %3 版"_qs.arg(connection.describe()).arg(r.from).arg(r.to)
                          + (r.backup.isEmpty() ? QString() : u"；升级前已备份到 "_qs + r.backup));
        return 0;
    }

private:
    // A database of an earlier init: its accounts become login roles, its rights grants, and the
    // server keeps the history (again on one that has them: nothing changes then).
    static void applyServerRules(db::Connection &connection)
    {
        // Has to be read before the rules are applied: it tells a first application from a repeat,
        // and only the first prints the note that each account needs a password set.
        const bool hadRules = connection.hasTable(u"qsd_lock"_qs);
        db::schema::applyServerRules(connection);
        if (!hadRules)
            print(stdout, u"已在数据库服务器 %1 上启用账户、权限和变更记录；每个账户须由管理员用 "
                          "qsd-admin user passwd NAME 设一次密码后才能登录"_qs.arg(connection.describe()));
    }
};

} // namespace

std::unique_ptr<Command> initCommand()
{
    return std::make_unique<InitCommand>();
}

std::unique_ptr<Command> upgradeCommand()
{
    return std::make_unique<UpgradeCommand>();
}

} // namespace admin
