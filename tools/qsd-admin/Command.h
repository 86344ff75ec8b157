#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace db {
class Connection;
struct Settings;
} // namespace db

namespace admin {

// What run() opens for a command before running it.
enum class Opens {
    Nothing,          // the command opens what it needs itself, or nothing
    Database,         // the settings' database: an older file upgraded on opening, an older server refused
    DatabaseAsStored, // the settings' database whatever its layout's version (for upgrade)
};

// One qsd-admin command: its name, its lines of the help text, what it needs, and what it does.
class Command {
public:
    virtual ~Command() = default;

    virtual QString name() const = 0;
    // Its lines of the help text, each ending in a line break.
    virtual QString usage() const = 0;
    virtual Opens opens() const { return Opens::Database; }
    // Commands that read the server's own history have nothing to read in a file.
    virtual bool needsServer() const { return false; }
    // The report draws text and charts, which needs Qt Gui.
    virtual bool drawsWithQtGui() const { return false; }

    // Takes the command's arguments before anything is opened: an exit status when the command stops
    // there (its message printed), none to go on.
    virtual std::optional<int> takeArguments(QStringList args) = 0;
    // The connection is open when opens() asks for it; otherwise it is closed, with the check of an
    // older layout set unless opens() is DatabaseAsStored.
    virtual int run(db::Connection &connection, const db::Settings &settings) = 0;
};

// A command whose one function takes its arguments, refusing them with its own message, and opens
// what it needs itself.
class FunctionCommand : public Command {
public:
    using Function = int (*)(QStringList args, const db::Settings &settings);

    FunctionCommand(QString name, QString usage, Function function, bool drawsWithQtGui = false)
        : m_name(std::move(name)), m_usage(std::move(usage)), m_function(function), m_drawsWithQtGui(drawsWithQtGui)
    {}

    QString name() const override { return m_name; }
    QString usage() const override { return m_usage; }
    Opens opens() const override { return Opens::Nothing; }
    bool drawsWithQtGui() const override { return m_drawsWithQtGui; }

    std::optional<int> takeArguments(QStringList args) override
    {
        m_args = std::move(args);
        return {};
    }
    int run(db::Connection &, const db::Settings &settings) override { return m_function(m_args, settings); }

private:
    QString m_name, m_usage;
    Function m_function;
    bool m_drawsWithQtGui;
    QStringList m_args;
};

// Every command, in the order of the help text.
std::vector<std::unique_ptr<Command>> allCommands();

void print(FILE *to, const QString &text); // text and a line break
int fail(const QString &text);             // "qsd-admin: text" on standard error; status 1
int usage();                               // the help text on standard error; status 2

// The commands, one factory each (in the files of their subjects).
std::unique_ptr<Command> initCommand();
std::unique_ptr<Command> upgradeCommand();
std::unique_ptr<Command> historyCommand();
std::unique_ptr<Command> restoreChangesCommand();
std::unique_ptr<Command> copyCommand();
std::unique_ptr<Command> userCommand();
std::unique_ptr<Command> exportCommand();
std::unique_ptr<Command> importCommand();
std::unique_ptr<Command> compareCommand();
std::unique_ptr<Command> statsCommand();
std::unique_ptr<Command> reportCommand();
std::unique_ptr<Command> checkCommand();
std::unique_ptr<Command> queriesCommand();
std::unique_ptr<Command> backupCommand();
std::unique_ptr<Command> restoreCommand();
std::unique_ptr<Command> undoImportCommand();
std::unique_ptr<Command> logCommand();

} // namespace admin
