// qsd-admin: what the application itself must not do — create the database file and manage accounts.
#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Settings.h"
#include "db/Users.h"
#include "exchange/Exchange.h"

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
                  "  export FILE.xls               write every stored questionnaire into an exchange workbook\n"
                  "  import FILE.xls... --overwrite yes|no\n"
                  "                                merge workbooks, each as its own all-or-nothing import;\n"
                  "                                with no, a workbook that would replace stored rows is left out\n"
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

// One workbook as its own all-or-nothing merge; the line to print.
QString importOne(db::Connection &connection, const QString &file, bool overwrite)
{
    try {
        if (!exchange::emptyStaging(connection))
            return u"失败：清空临时表信息失败"_qs;
        exchange::stageWorkbook(connection, file);
        // --overwrite answers every question before it is asked, so when another copy changes the
        // stored rows they are about before the merge, they are simply found and answered again.
        const int attempts = 3;
        for (int attempt = 1; attempt <= attempts; ++attempt) {
            const exchange::Duplicates duplicates = exchange::findDuplicates(connection);
            if (duplicates.any() && !overwrite)
                return u"未导入：库中已有同名的单位或项目，未选择覆盖"_qs;
            exchange::MergeCounts n;
            try {
                n = exchange::merge(connection, duplicates);
            } catch (const exchange::DuplicatesChanged &) {
                print(stderr, u"qsd-admin: %1: 导入期间，库中同名的信息已被另一份程序修改，重新检查"_qs.arg(file));
                continue;
            }
            return u"已导入：科研管理者新增 %1、覆盖 %2；项目承担人新增 %3、覆盖 %4；课题产出新增 %5、覆盖 %6"_qs
                .arg(n.kyglzAdded)
                .arg(n.kyglzReplaced)
                .arg(n.xmfzrAdded)
                .arg(n.xmfzrReplaced)
                .arg(n.ktccAdded)
                .arg(n.ktccReplaced);
        }
        return u"失败：导入期间，库中同名的信息一再被另一份程序修改，未导入，请稍后再试"_qs;
    } catch (const exchange::WorkbookError &e) {
        return u"失败：批量导入EXCEL失败! "_qs + QString::fromUtf8(e.what());
    } catch (const db::Error &e) {
        return u"失败：批量导入EXCEL失败! "_qs + e.message();
    }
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
    if (command == u"export" && args.size() == 1) {
        connection.open(settings.databaseFile, settings.password);
        const exchange::ExportData data = exchange::readForExport(connection);
        if (data.isEmpty())
            return fail(u"没有需要导出的数据"_qs);
        const QString file = exchange::withXlsExtension(args[0]);
        const QString failure = exchange::writeWorkbook(data, file);
        if (!failure.isEmpty())
            return fail(failure);
        print(stdout, u"已导出 %1：科研管理者 %2 行，课题产出 %3 行，项目承担人 %4 行"_qs.arg(file)
                          .arg(data.kyglz.rowCount())
                          .arg(data.ktcc.rowCount())
                          .arg(data.xmfzr.rowCount()));
        return 0;
    }

    if (command == u"import") {
        const qsizetype at = args.indexOf(u"--overwrite"_qs);
        if (at < 0 || at + 1 >= args.size() || (args[at + 1] != u"yes" && args[at + 1] != u"no"))
            return usage();
        const bool overwrite = args[at + 1] == u"yes";
        args.remove(at, 2);
        if (args.isEmpty())
            return usage();
        connection.open(settings.databaseFile, settings.password);
        int failures = 0;
        for (const QString &file : args) {
            const QString result = importOne(connection, file, overwrite);
            if (!result.startsWith(u"已导入"))
                ++failures;
            print(stdout, file + u": "_qs + result);
        }
        return failures ? 1 : 0;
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
