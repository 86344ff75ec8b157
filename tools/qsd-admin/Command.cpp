/*
 * Builds the list of commands and provides the output helpers they share. The help text is put
 * together from that same list, so a command added to allCommands appears in the help without
 * further change. fail and usage both write through print to standard error and return the exit
 * status, 1 or 2, so a caller can report and leave in one return statement.
 */
#include "Command.h"

namespace admin {

std::vector<std::unique_ptr<Command>> allCommands()
{
    std::vector<std::unique_ptr<Command>> all;
    all.push_back(initCommand());
    all.push_back(upgradeCommand());
    all.push_back(historyCommand());
    all.push_back(restoreChangesCommand());
    all.push_back(copyCommand());
    all.push_back(userCommand());
    all.push_back(exportCommand());
    all.push_back(importCommand());
    all.push_back(compareCommand());
    all.push_back(statsCommand());
    all.push_back(reportCommand());
    all.push_back(checkCommand());
    all.push_back(queriesCommand());
    all.push_back(backupCommand());
    all.push_back(restoreCommand());
    all.push_back(undoImportCommand());
    all.push_back(logCommand());
    return all;
}

void print(FILE *to, const QString &text)
{
    // The converted bytes are a temporary that lives until the end of this statement, long enough
    // for fputs to read them.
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
    QString text = u"usage: qsd-admin [--database FILE | --server CONNECTION] COMMAND\n"_qs;
    for (const std::unique_ptr<Command> &command : allCommands())
        text += command->usage();
    text += u"rights: five flags of 0 or 1 — questionnaire entry, queries, performance entry, export, import\n"
            "names: at most 50 characters, no control or invisible characters, no blank but the plain\n"
            "  space, blanks around them are dropped;\n"
            "passwords: not empty (unless --no-password: the account logs in with an empty box),\n"
            "  no NUL, no blanks at either end, at most 32767 characters\n"
            "The database password comes from qsd.ini or the environment variable QSD_DB_PASSWORD."_qs;
    // The text ends without a line break because print adds one.
    print(stderr, text);
    return 2;
}

} // namespace admin
