// qsd-admin: what the application itself must not do — create the database file and manage accounts.
#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Settings.h"
#include "db/Users.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace {

void print(FILE *to, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fputc('\n', to);
}

int fail(const QString &text)
{
    print(stderr, u"qsd-admin: "_qs + text);
    return 1;
}

int usage()
{
    print(stderr, u"usage: qsd-admin [--database FILE] COMMAND\n"
                  "  init                          create a new database file with the survey tables\n"
                  "  user add NAME --rights 11111  add an account (password read from standard input)\n"
                  "  user passwd NAME              set an account's password (read from standard input)\n"
                  "  user rights NAME 10100        set an account's five rights\n"
                  "  user list                     list accounts and their rights\n"
                  "  user remove NAME              remove an account\n"
                  "rights: five flags of 0 or 1 — questionnaire entry, queries, performance entry, export, import\n"
                  "The database password comes from qsd.ini or the environment variable QSD_DB_PASSWORD."_qs);
    return 2;
}

// One line from standard input; no echo when it is a terminal.
bool readPassword(const char *prompt, QString &password)
{
    const bool tty = isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    const bool ok = bool(std::getline(std::cin, line));
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputc('\n', stderr);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    password = QString::fromLocal8Bit(line.c_str());
    return ok || !line.empty();
}

bool askNewPassword(QString &password)
{
    if (!readPassword("密码: ", password))
        return false;
    if (isatty(STDIN_FILENO)) {
        QString again;
        if (!readPassword("再次输入密码: ", again) || again != password) {
            print(stderr, u"qsd-admin: 两次输入的密码不一致"_qs);
            return false;
        }
    }
    return true;
}

int run(QStringList args, const db::Settings &settings)
{
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    db::Connection connection;

    if (command == u"init") {
        if (!args.isEmpty())
            return usage();
        if (QFileInfo::exists(settings.databaseFile))
            return fail(u"数据库文件已存在，未做任何改动：%1"_qs.arg(settings.databaseFile));
        connection.create(settings.databaseFile, settings.password);
        db::schema::create(connection);
        print(stdout, u"已创建数据库 %1"_qs.arg(settings.databaseFile));
        return 0;
    }

    if (command == u"user") {
        if (args.isEmpty())
            return usage();
        const QString sub = args.takeFirst();
        connection.open(settings.databaseFile, settings.password);
        if (sub == u"list" && args.isEmpty()) {
            for (const db::UserInfo &u : db::users::list(connection))
                print(stdout, u.name + u'\t' + u.rights);
            return 0;
        }
        if (sub == u"add" && args.size() == 3 && args[1] == u"--rights") {
            const QString rights = args[2];
            if (const QString problem = db::users::rightsProblem(rights); !problem.isEmpty())
                return fail(problem);
            QString password;
            if (!askNewPassword(password))
                return fail(u"未读到密码"_qs);
            db::users::add(connection, args[0], password, rights);
            print(stdout, u"已添加用户 %1"_qs.arg(args[0].trimmed()));
            return 0;
        }
        if (sub == u"passwd" && args.size() == 1) {
            QString password;
            if (!askNewPassword(password))
                return fail(u"未读到密码"_qs);
            db::users::setPassword(connection, args[0], password);
            print(stdout, u"已修改用户 %1 的密码"_qs.arg(args[0].trimmed()));
            return 0;
        }
        if (sub == u"rights" && args.size() == 2) {
            db::users::setRights(connection, args[0], args[1]);
            print(stdout, u"已修改用户 %1 的权限"_qs.arg(args[0].trimmed()));
            return 0;
        }
        if (sub == u"remove" && args.size() == 1) {
            db::users::remove(connection, args[0]);
            print(stdout, u"已删除用户 %1"_qs.arg(args[0].trimmed()));
            return 0;
        }
        return usage();
    }
    return usage();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList all = app.arguments();
    const db::Settings settings = db::Settings::load(all);
    QStringList args;
    for (int i = 1; i < all.size(); ++i) {
        if (all[i] == u"--database") {
            ++i; // taken by the settings
            continue;
        }
        if (all[i].startsWith(u"--database="))
            continue;
        args << all[i];
    }
    try {
        return run(args, settings);
    } catch (const db::Error &e) {
        return fail(e.message());
    }
}
