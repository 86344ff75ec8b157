// backup, restore and undo-import: copies of the database and the undo of the last import.
#include "Command.h"

#include "db/Connection.h"
#include "db/Settings.h"
#include "maintenance/Backup.h"
#include "maintenance/ImportUndo.h"

namespace admin {

namespace {

// backup FILE and restore FILE: one file and nothing else.
class FileCommand : public Command {
public:
    std::optional<int> takeArguments(QStringList args) override
    {
        // Exactly one argument passes, so a missing or second name stops the command with status 2
        // before run(). The admin:: is needed: inside the class, plain usage() finds the member
        // that returns this command's own help lines, not the function that prints the whole help.
        if (args.size() != 1)
            return admin::usage();
        m_file = args[0];
        return {};
    }

protected:
    // Set by takeArguments and read by run() in the derived classes, so run() must follow a
    // takeArguments that returned no status.
    QString m_file;
};

class BackupCommand : public FileCommand {
public:
    QString name() const override { return u"backup"_qs; }
    QString usage() const override
    {
        return u"  backup FILE                   write a checked copy of the database (while others work)\n"_qs;
    }

    int run(db::Connection &connection, const db::Settings &) override
    {
        const maintenance::BackupResult r = maintenance::backup(connection, m_file);
        qint64 rows = 0;
        // Adds up the rows of the counted tables: counts of 10 and 250 are reported as 2 tables
        // and 260 rows.
        for (const auto &[table, n] : r.counts)
            rows += n;
        print(stdout, u"已备份到 %1：%2 个表，%3 行，已校验"_qs.arg(r.file).arg(r.counts.size()).arg(rows));
        return 0;
    }
};

class RestoreCommand : public FileCommand {
public:
    QString name() const override { return u"restore"_qs; }
    QString usage() const override
    {
        return u"  restore FILE                  replace the database by a backup (refused while it is in use)\n"_qs;
    }

    int run(db::Connection &connection, const db::Settings &settings) override
    {
        const maintenance::RestoreResult r = maintenance::restore(connection, m_file);
        // Both names go into one arg() call, which fills the places in a single pass, so a %2
        // inside the first name is not expanded.
        print(stdout, u"已从 %1 恢复数据库 %2"_qs.arg(m_file, settings.databaseFile));
        if (!r.keptFile.isEmpty())
            print(stdout, u"被替换的数据库保留为 %1"_qs.arg(r.keptFile));
        return 0;
    }
};

class UndoImportCommand : public Command {
public:
    QString name() const override { return u"undo-import"_qs; }
    QString usage() const override
    {
        return u"  undo-import                   restore the state before the last import\n"_qs;
    }

    std::optional<int> takeArguments(QStringList args) override
    {
        // Any argument at all is refused, so a mistyped option ends in the help text and never
        // starts the undo.
        if (!args.isEmpty())
            return admin::usage();
        return {};
    }

    int run(db::Connection &connection, const db::Settings &) override
    {
        // The undo comes first and its result supplies the report: one heading, then a line for
        // each entry in changes, or the heading alone if there are none.
        const maintenance::LastImport last = maintenance::undoLastImport(connection);
        print(stdout, u"已撤销 %1 导入的 %2："_qs.arg(last.time, last.workbook));
        for (const maintenance::TableChange &c : last.changes)
            print(stdout, u"  %1：删除导入的 %2 行，恢复被覆盖的 %3 行"_qs.arg(c.title).arg(c.added).arg(c.replaced));
        return 0;
    }
};

} // namespace

std::unique_ptr<Command> backupCommand()
{
    return std::make_unique<BackupCommand>();
}

std::unique_ptr<Command> restoreCommand()
{
    return std::make_unique<RestoreCommand>();
}

std::unique_ptr<Command> undoImportCommand()
{
    return std::make_unique<UndoImportCommand>();
}

} // namespace admin
