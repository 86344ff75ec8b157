// qsd-admin: what the application itself must not do — create the database file and manage accounts.
#include "CheckCommand.h"
#include "Compare.h"
#include "SecretInput.h"
#include "StatisticsCommands.h"
#include "analysis/AnalysisExport.h"
#include "checks/DataChecks.h"
#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Settings.h"
#include "db/Users.h"
#include "exchange/Exchange.h"
#include "maintenance/Accounts.h"
#include "maintenance/AuditTrail.h"
#include "maintenance/Backup.h"
#include "maintenance/DatabaseCopy.h"
#include "maintenance/ImportUndo.h"
#include "maintenance/ServerHistory.h"
#include "maintenance/Upgrade.h"
#include "platform/Os.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>

#include <array>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>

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
    print(stderr,
          u"usage: qsd-admin [--database FILE | --server CONNECTION] COMMAND\n"
          "  init                          create a new database file with the survey tables\n"
          "                                (with --server: the tables in an empty database of the server)\n"
          "  upgrade                       bring the database's layout up to this program's version\n"
          "                                (a file: after a backup, as every opening of it does; a server made\n"
          "                                by an earlier init: accounts as login roles, the server's history)\n"
          "  history [--since TIME] [--until TIME] [--by ROLE] [--change N]\n"
          "                                the server's history of survey rows, oldest first (with --server)\n"
          "  restore-changes (--change N | --since TIME [--until TIME]) [--by ROLE]\n"
          "                                put back the rows those changes deleted or replaced (with --server)\n"
          "  copy --from A --to B [--replace]\n"
          "                                copy every table from a database file to a server or back\n"
          "                                (a server: a libpq connection string or URI)\n"
          "  user add NAME --rights 11111 [--no-password]\n"
          "                                add an account (password read from standard input)\n"
          "  user passwd NAME [--no-password]\n"
          "                                set an account's password (read from standard input)\n"
          "  user rights NAME 10100        set an account's five rights\n"
          "  user list                     list accounts and their rights\n"
          "  user remove NAME              remove an account\n"
          "  export FILE.xls|FILE.xlsx     write every stored questionnaire into an exchange workbook\n"
          "  export --format csv|sav|dta DIR\n"
          "                                write analysis files (CSV with codebooks, SPSS or Stata), one per\n"
          "                                questionnaire kind and one for the outputs, into the folder DIR\n"
          "  import FILE.xls|FILE.xlsx... --overwrite yes|no [--checks FILE.csv]\n"
          "                                merge workbooks, each as its own all-or-nothing import;\n"
          "                                with no, a workbook that would replace stored rows is left out\n"
          "  compare A B [--output FILE]   list the differences of two typings (workbooks or database files)\n"
          "%1"
          "%2"
          "  backup FILE                   write a checked copy of the database (while others work)\n"
          "  restore FILE                  replace the database by a backup (refused while it is in use)\n"
          "  undo-import                   restore the state before the last import\n"
          "  log [--since yyyy-MM-dd]      print the audit trail, newest first\n"
          "rights: five flags of 0 or 1 — questionnaire entry, queries, performance entry, export, import\n"
          "names: at most 50 characters, no control or invisible characters, no blank but the plain\n"
          "  space, blanks around them are dropped;\n"
          "passwords: not empty (unless --no-password: the account logs in with an empty box),\n"
          "  no NUL, no blanks at either end, at most 32767 characters\n"
          "The database password comes from qsd.ini or the environment variable QSD_DB_PASSWORD."_qs.arg(
              admin::statisticsUsage(), admin::checkUsage()));
    return 2;
}

bool askNewPassword(QString &password)
{
    if (!admin::readSecretLine("密码: ", password))
        return false;
    if (platform::inputIsTerminal()) {
        QString again;
        if (!admin::readSecretLine("再次输入密码: ", again) || again != password) {
            print(stderr, u"qsd-admin: 两次输入的密码不一致"_qs);
            return false;
        }
    }
    return true;
}

// One workbook as its own all-or-nothing merge; the line to print.
struct ImportOutcome {
    bool imported = false;
    QString line;              // what is printed after the file's name
    checks::Findings findings; // the workbook's values a form would have refused
    QString leftEmpty;         // the columns a workbook of an earlier layout lacks
};

ImportOutcome notImported(const QString &why)
{
    return {false, why, {}, {}};
}

ImportOutcome importOne(db::Connection &connection, const db::Settings &settings, const QString &file, bool overwrite)
{
    try {
        if (!exchange::emptyStaging(connection))
            return notImported(u"失败：清空临时表信息失败"_qs);
        // The check runs on the workbook's rows as they are staged, beside the staging, the search for
        // duplicates, the backup and the merge.
        std::future<checks::Findings> checked;
        checks::LeftOut leftOut; // columns of later layouts: reported once, not row by row
        const exchange::StagedWorkbook staged = exchange::stageWorkbook(
            connection, file, {}, {},
            [&](std::function<exchange::StagedRows()> rows) {
                const checks::CheckRows check = checks::readStaged(
                    connection,
                    [rows = std::move(rows)] {
                        exchange::StagedRows made = rows();
                        return std::array<db::RowSet, 3>{std::move(made.kyglz), std::move(made.ktcc),
                                                         std::move(made.xmfzr)};
                    },
                    0, leftOut);
                checked = std::async(std::launch::async, [check] { return check.check(); });
            },
            [&](const exchange::StagedWorkbook &layout) { leftOut = layout.leftOut(); });
        // --overwrite answers every question before it is asked, so when another copy changes the
        // stored rows they are about before the merge, they are simply found and answered again.
        const int attempts = 3;
        QString saved;
        for (int attempt = 1; attempt <= attempts; ++attempt) {
            exchange::Duplicates duplicates = exchange::findDuplicates(connection);
            if (duplicates.any() && !overwrite)
                return notImported(u"未导入：库中已有同名的单位或项目，未选择覆盖"_qs);
            if (saved.isEmpty())
                exchange::carryAcross(connection, duplicates, [&] {
                    saved = maintenance::automaticBackup(connection, settings.backupFolder, settings.backupKeep);
                });
            exchange::MergeCounts n;
            try {
                n = exchange::merge(connection, duplicates);
            } catch (const exchange::DuplicatesChanged &) {
                print(stderr, u"qsd-admin: %1: 导入期间，库中同名的信息已被另一份程序修改，重新检查"_qs.arg(file));
                continue;
            }
            return {true,
                    u"已导入：科研管理者新增 %1、覆盖 %2；项目承担人新增 %3、覆盖 %4；课题产出新增 %5、覆盖 %6"_qs
                            .arg(n.kyglzAdded)
                            .arg(n.kyglzReplaced)
                            .arg(n.xmfzrAdded)
                            .arg(n.xmfzrReplaced)
                            .arg(n.ktccAdded)
                            .arg(n.ktccReplaced)
                        + (saved.isEmpty() ? QString() : u"；导入前已备份到 "_qs + saved),
                    checked.get(), exchange::missingColumnsNote(staged)};
        }
        return notImported(u"失败：导入期间，库中同名的信息一再被另一份程序修改，未导入，请稍后再试"_qs);
    } catch (const exchange::WorkbookError &e) {
        return notImported(u"失败：批量导入EXCEL失败! "_qs + QString::fromUtf8(e.what()));
    } catch (const db::Error &e) {
        return notImported(u"失败：批量导入EXCEL失败! "_qs + e.message());
    }
}

// A server is named by a libpq connection string (key=value …) or URI; anything else is a file.
bool namesServer(const QString &place)
{
    return place.startsWith(u"postgres://") || place.startsWith(u"postgresql://") || place.contains(u'=');
}

// The file side takes the file's key as the other commands do; the server side libpq's own password
// (PGPASSWORD, the password file, or the string's).
void openPlace(db::Connection &connection, const QString &place, const db::Settings &settings, bool create)
{
    if (namesServer(place)) {
        connection.openServer(place, {});
        return;
    }
    QString key = settings.password;
    if (!settings.server.isEmpty() || key.isEmpty())
        key = qEnvironmentVariable("QSD_DB_PASSWORD", db::Settings::defaultPassword());
    if (create && !QFileInfo::exists(place)) {
        connection.create(place, key);
        db::schema::create(connection);
        return;
    }
    connection.open(place, key);
}

int copyCommand(QStringList args, const db::Settings &settings)
{
    const bool replace = args.removeAll(u"--replace"_qs) > 0;
    if (args.size() != 4 || args[0] != u"--from" || args[2] != u"--to")
        return usage();
    const QString from = args[1], to = args[3];
    if (namesServer(from) == namesServer(to))
        return fail(u"copy 在一个数据库文件和一个数据库服务器之间复制：--from 和 --to 须一个是文件、一个是服务器"_qs);
    db::Connection source, target;
    openPlace(source, from, settings, false);
    const bool newFile = !namesServer(to) && !QFileInfo::exists(to);
    openPlace(target, to, settings, true);
    std::vector<maintenance::CopiedTable> counts;
    try {
        counts = maintenance::copyDatabase(source, target, replace);
    } catch (const db::Error &) {
        if (newFile) {
            target.close();
            QFile::remove(to); // nothing of a failed copy stays behind
        }
        throw;
    }
    qint64 total = 0;
    for (const maintenance::CopiedTable &c : counts) {
        print(stdout, c.table + u'\t' + QString::number(c.rows));
        total += c.rows;
    }
    print(stdout, u"已复制 %1 个表，共 %2 行"_qs.arg(counts.size()).arg(total));
    return 0;
}

int run(QStringList args, const db::Settings &settings)
{
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    db::Connection connection;
    if (command == u"upgrade") {
        if (!args.isEmpty())
            return usage();
        connection.openFrom(settings);
        if (connection.isServer() && db::migrations::storedVersion(connection) != 0) {
            // A database of an earlier init: its accounts become login roles, its rights grants, and the
            // server keeps the history (again on one that has them: nothing changes then).
            const bool hadRules = !connection
                                       .query(u"select 1 from pg_catalog.pg_tables where schemaname = "
                                              "current_schema() and tablename = 'qsd_lock'"_qs)
                                       .isEmpty();
            db::schema::applyServerRules(connection);
            if (!hadRules)
                print(stdout, u"已在数据库服务器 %1 上启用账户、权限和变更记录；每个账户须由管理员用 "
                              "qsd-admin user passwd NAME 设一次密码后才能登录"_qs.arg(connection.describe()));
        }
        const maintenance::UpgradeResult r = maintenance::upgradeDatabase(connection, settings);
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
    // Every other command: an older file is upgraded on opening, an older server refused until upgraded.
    connection.setOpenCheck(maintenance::openCheck(settings));

    if (command == u"init") {
        if (!args.isEmpty())
            return usage();
        if (!settings.server.isEmpty()) {
            connection.openFrom(settings);
            db::schema::create(connection);
            print(stdout, u"已在数据库服务器 %1 上建好本系统的表"_qs.arg(connection.describe()));
            return 0;
        }
        if (QFileInfo::exists(settings.databaseFile))
            return fail(u"数据库文件已存在，未做任何改动：%1"_qs.arg(settings.databaseFile));
        connection.create(settings.databaseFile, settings.password);
        db::schema::create(connection);
        print(stdout, u"已创建数据库 %1"_qs.arg(settings.databaseFile));
        return 0;
    }
    if (command == u"history" || command == u"restore-changes") {
        if (settings.server.isEmpty())
            return fail(command + u" 只用于数据库服务器（--server 或 qsd.ini 的 [database] server=）"_qs);
        maintenance::history::Choice choice;
        for (qsizetype i = 0; i < args.size(); i += 2) {
            if (i + 1 >= args.size())
                return usage();
            const QString &option = args[i], &value = args[i + 1];
            if (option == u"--since")
                choice.since = value;
            else if (option == u"--until")
                choice.until = value;
            else if (option == u"--by")
                choice.by = value;
            else if (option == u"--change") {
                bool number = false;
                choice.change = value.toLongLong(&number);
                if (!number)
                    return fail(u"--change 后应是变更的编号：%1"_qs.arg(value));
            } else
                return usage();
        }
        connection.openFrom(settings);
        if (command == u"history") {
            const db::RowSet rows = maintenance::history::list(connection, choice);
            for (qsizetype r = 0; r < rows.rowCount(); ++r)
                print(stdout, rows.row(r).join(u'\t'));
            return 0;
        }
        if (!choice.change && choice.since.isEmpty())
            return fail(u"restore-changes 须用 --change N 或 --since TIME 指明要恢复的变更"_qs);
        const qint64 n = maintenance::history::restore(connection, choice);
        print(stdout, u"已恢复 %1 行"_qs.arg(n));
        return 0;
    }
    if (command == u"copy")
        return copyCommand(args, settings);

    if (command == u"user") {
        if (args.isEmpty())
            return usage();
        const QString sub = args.takeFirst();
        connection.openFrom(settings);
        if (sub == u"list" && args.isEmpty()) {
            for (const db::UserInfo &u : db::users::list(connection))
                print(stdout, u.name + u'\t' + u.rights);
            return 0;
        }
        // An account without a password only when asked for in so many words.
        const bool noPassword = args.removeAll(u"--no-password"_qs) > 0;
        const auto empty = noPassword ? db::users::EmptyPassword::Allowed : db::users::EmptyPassword::Refused;
        const auto newPassword = [&](QString &password) {
            if (noPassword)
                return true;
            if (!askNewPassword(password)) {
                fail(u"未读到密码"_qs);
                return false;
            }
            if (const QString problem = db::users::passwordProblem(password, empty); !problem.isEmpty()) {
                fail(password.isEmpty() ? problem + u"（确需无密码的账号请加 --no-password）"_qs : problem);
                return false;
            }
            return true;
        };
        if (sub == u"add" && args.size() == 3 && args[1] == u"--rights") {
            const QString rights = args[2];
            if (const QString problem = db::users::nameProblem(args[0]); !problem.isEmpty())
                return fail(problem);
            if (const QString problem = db::users::rightsProblem(rights); !problem.isEmpty())
                return fail(problem);
            QString password;
            if (!newPassword(password))
                return 1;
            maintenance::accounts::add(connection, args[0], password, rights, db::users::HashCost::Interactive, empty);
            print(stdout, u"已添加用户 %1"_qs.arg(args[0].trimmed()));
            return 0;
        }
        if (sub == u"passwd" && args.size() == 1) {
            QString password;
            if (!newPassword(password))
                return 1;
            maintenance::accounts::resetPassword(connection, args[0], password, db::users::HashCost::Interactive,
                                                 empty);
            print(stdout, u"已修改用户 %1 的密码"_qs.arg(args[0].trimmed()));
            return 0;
        }
        if (noPassword)
            return usage();
        if (sub == u"rights" && args.size() == 2) {
            maintenance::accounts::setRights(connection, args[0], args[1]);
            print(stdout, u"已修改用户 %1 的权限"_qs.arg(args[0].trimmed()));
            return 0;
        }
        if (sub == u"remove" && args.size() == 1) {
            maintenance::accounts::remove(connection, args[0]);
            print(stdout, u"已删除用户 %1"_qs.arg(args[0].trimmed()));
            return 0;
        }
        return usage();
    }
    if (command == u"export" && args.size() == 3 && args[0] == u"--format") {
        const std::optional<analysis::Format> format = analysis::formatNamed(args[1]);
        if (!format)
            return usage();
        connection.openFrom(settings);
        try {
            const analysis::Summary summary = analysis::exportAll(connection, args[2], *format);
            for (const QString &line : summary.lines())
                print(stdout, line);
        } catch (const analysis::FileError &e) {
            return fail(e.message());
        }
        return 0;
    }
    if (command == u"export" && args.size() == 1) {
        connection.openFrom(settings);
        const QString file = exchange::withXlsExtension(args[0]);
        const exchange::ExportResult written = exchange::exportWorkbook(connection, file);
        if (written.empty)
            return fail((QStringList(u"没有需要导出的数据"_qs) + exchange::exportSummary(written)).join(u'\n'));
        if (!written.error.isEmpty())
            return fail(written.error);
        print(stdout, u"已导出 %1：科研管理者 %2 行，课题产出 %3 行，项目承担人 %4 行"_qs.arg(file)
                          .arg(written.kyglzRows)
                          .arg(written.ktccRows)
                          .arg(written.xmfzrRows));
        if (written.flyxgzLeftOut > 0)
            print(stdout, exchange::exportSummary(written).constLast());
        return 0;
    }

    if (command == u"compare")
        return runCompare(args, settings);
    if (command == u"backup" && args.size() == 1) {
        connection.openFrom(settings);
        const maintenance::BackupResult r = maintenance::backup(connection, args[0]);
        qint64 rows = 0;
        for (const auto &[table, n] : r.counts)
            rows += n;
        print(stdout, u"已备份到 %1：%2 个表，%3 行，已校验"_qs.arg(r.file).arg(r.counts.size()).arg(rows));
        return 0;
    }
    if (command == u"restore" && args.size() == 1) {
        connection.openFrom(settings);
        const maintenance::RestoreResult r = maintenance::restore(connection, args[0]);
        print(stdout, u"已从 %1 恢复数据库 %2"_qs.arg(args[0], settings.databaseFile));
        if (!r.keptFile.isEmpty())
            print(stdout, u"被替换的数据库保留为 %1"_qs.arg(r.keptFile));
        return 0;
    }
    if (command == u"undo-import" && args.isEmpty()) {
        connection.openFrom(settings);
        const maintenance::LastImport last = maintenance::undoLastImport(connection);
        print(stdout, u"已撤销 %1 导入的 %2："_qs.arg(last.time, last.workbook));
        for (const maintenance::TableChange &c : last.changes)
            print(stdout, u"  %1：删除导入的 %2 行，恢复被覆盖的 %3 行"_qs.arg(c.title).arg(c.added).arg(c.replaced));
        return 0;
    }
    if (command == u"log" && (args.isEmpty() || (args.size() == 2 && args[0] == u"--since"))) {
        maintenance::audit::Filter filter;
        if (!args.isEmpty()) {
            filter.from = QDate::fromString(args[1], u"yyyy-MM-dd"_qs);
            if (!filter.from.isValid())
                return fail(u"日期应写成 yyyy-MM-dd：%1"_qs.arg(args[1]));
        }
        connection.openFrom(settings);
        const db::RowSet rows = maintenance::audit::list(connection, filter);
        for (qsizetype r = 0; r < rows.rowCount(); ++r)
            print(stdout, rows.row(r).join(u'\t'));
        return 0;
    }

    if (command == u"import") {
        const qsizetype at = args.indexOf(u"--overwrite"_qs);
        if (at < 0 || at + 1 >= args.size() || (args[at + 1] != u"yes" && args[at + 1] != u"no"))
            return usage();
        const bool overwrite = args[at + 1] == u"yes";
        args.remove(at, 2);
        QString checksFile;
        if (const qsizetype c = args.indexOf(u"--checks"_qs); c >= 0) {
            if (c + 1 >= args.size())
                return usage();
            checksFile = args[c + 1];
            args.remove(c, 2);
            if (const QString problem = platform::writeTargetProblem(checksFile); !problem.isEmpty())
                return fail(problem);
        }
        if (args.isEmpty())
            return usage();
        connection.openFrom(settings);
        int failures = 0;
        QByteArray listed = checks::csvStart();
        // A workbook typed in another program may break the rules in every row: the first lines show
        // what is wrong, the CSV holds the whole list.
        constexpr size_t kShown = 20;
        for (const QString &file : args) {
            ImportOutcome outcome = importOne(connection, settings, file, overwrite);
            if (!outcome.imported)
                ++failures;
            print(stdout, file + u": "_qs + outcome.line);
            if (!outcome.leftEmpty.isEmpty())
                print(stdout, file + u": "_qs + outcome.leftEmpty);
            if (!outcome.findings.empty()) {
                // Stored as they stand, as the import stores everything; listed so that they can be corrected.
                print(stdout, u"%1: 工作簿中有 %2 处答案不符合问卷规则（已照原样导入，请核对）："_qs.arg(file).arg(
                                  outcome.findings.size()));
                for (size_t i = 0; i < outcome.findings.size() && i < kShown; ++i)
                    print(stdout, u"  "_qs + checks::toLine(outcome.findings.at(i)).join(u'\t'));
                if (outcome.findings.size() > kShown)
                    print(stdout, u"  ……另有 %1 处%2"_qs.arg(outcome.findings.size() - kShown)
                                      .arg(checksFile.isEmpty() ? u"（全部列表：--checks FILE.csv）"_qs
                                                                : u"，全部列在 "_qs + checksFile));
            }
            if (!checksFile.isEmpty())
                checks::appendCsvLines(listed, outcome.findings,
                                       args.size() > 1 ? QFileInfo(file).fileName() + u':' : QString());
        }
        if (!checksFile.isEmpty()) {
            QFile out(checksFile);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(listed) < 0 || !out.flush())
                return fail(u"无法写入 %1：%2"_qs.arg(checksFile, out.errorString()));
        }
        return failures ? 1 : 0;
    }
    if (command == u"stats")
        return admin::statsCommand(args, settings);
    if (command == u"check")
        return admin::checkCommand(args, settings);
    if (command == u"queries")
        return admin::queriesCommand(args, settings);
    if (command == u"report")
        return admin::reportCommand(args, settings);
    return usage();
}

} // namespace

int main(int argc, char *argv[])
{
    // The report draws text and charts, which needs Qt Gui (on the offscreen platform, so that no
    // display is needed); every other command runs on Qt Core alone.
    std::unique_ptr<QCoreApplication> app;
    if (admin::wantsReport(QStringList(argv, argv + argc))) {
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
        print(stderr, u"qsd-admin: "_qs + note);
    try {
        return run(db::Settings::otherArguments(all), settings);
    } catch (const db::Error &e) {
        return fail(e.message());
    }
}
