// history and restore-changes: the server's history of survey rows, and putting back what changes took.
#include "Command.h"

#include "db/Connection.h"
#include "maintenance/ServerHistory.h"

namespace admin {

namespace {

// The options both commands take: --since, --until, --by and --change, each with its value.
class ServerHistoryCommand : public Command {
public:
    // Applies to both commands below, as the history they work on is kept by the server.
    bool needsServer() const override { return true; }

    std::optional<int> takeArguments(QStringList args) override
    {
        // Arguments are read in pairs, so "--since T --by R" is handled at i = 0 and i = 2, and an
        // odd count ends in the usage text. An option given twice keeps its later value.
        for (qsizetype i = 0; i < args.size(); i += 2) {
            if (i + 1 >= args.size())
                return admin::usage();
            const QString &option = args[i], &value = args[i + 1];
            if (option == u"--since")
                m_choice.since = value;
            else if (option == u"--until")
                m_choice.until = value;
            else if (option == u"--by")
                m_choice.by = value;
            else if (option == u"--change") {
                bool number = false;
                // toLongLong returns 0 for text that is no number, so the flag is what tells "0"
                // from "abc"; "12x" is refused as well.
                m_choice.change = value.toLongLong(&number);
                if (!number)
                    return fail(u"--change 后应是变更的编号：%1"_qs.arg(value));
            } else
                return admin::usage();
        }
        return {};
    }

protected:
    // Filled by takeArguments and read by run of the derived commands; an option that was not
    // given leaves its field as constructed.
    maintenance::history::Choice m_choice;
};

// Prints what the choice selects, one row per line with tabs between the columns. No option is
// required here, unlike for restore-changes.
class HistoryCommand : public ServerHistoryCommand {
public:
    QString name() const override { return u"history"_qs; }
    QString usage() const override
    {
        return u"  history [--since TIME] [--until TIME] [--by ROLE] [--change N]\n"
               "                                the server's history of survey rows, oldest first (with --server)\n"_qs;
    }

    int run(db::Connection &connection, const db::Settings &) override
    {
        const db::RowSet rows = maintenance::history::list(connection, m_choice);
        for (qsizetype r = 0; r < rows.rowCount(); ++r)
            print(stdout, rows.row(r).join(u'\t'));
        return 0;
    }
};

// Writes to the database, so it asks for more than the shared parsing does: the changes to undo
// must be named by number or by a starting time.
class RestoreChangesCommand : public ServerHistoryCommand {
public:
    QString name() const override { return u"restore-changes"_qs; }
    QString usage() const override
    {
        return u"  restore-changes (--change N | --since TIME [--until TIME]) [--by ROLE]\n"
               "                                put back the rows those changes deleted or replaced (with --server)\n"_qs;
    }

    int run(db::Connection &connection, const db::Settings &) override
    {
        // --by or --until alone passes takeArguments but is refused here. Without this test, a
        // command with no options would hand restore a choice that limits nothing.
        if (!m_choice.change && m_choice.since.isEmpty())
            return fail(u"restore-changes 须用 --change N 或 --since TIME 指明要恢复的变更"_qs);
        const qint64 n = maintenance::history::restore(connection, m_choice);
        print(stdout, u"已恢复 %1 行"_qs.arg(n));
        return 0;
    }
};

} // namespace

std::unique_ptr<Command> historyCommand()
{
    return std::make_unique<HistoryCommand>();
}

std::unique_ptr<Command> restoreChangesCommand()
{
    return std::make_unique<RestoreChangesCommand>();
}

} // namespace admin
