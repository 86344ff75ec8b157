#pragma once

#include <functional>

class QMenu;
class QString;
class QTreeWidget;
class QWidget;

namespace db {
class Connection;
}

namespace doubleentry {

// Adds the double-entry commands to a menu of the main window: "双录入比对" while `compareAllowed`
// (the import right), "核对情况" while `statusAllowed` (the query right); asked each time the menu opens
// and again on a click.
void addMenuCommands(QMenu *menu, db::Connection &connection, std::function<bool()> compareAllowed,
                     std::function<bool()> statusAllowed);

// Who is verifying: the logged-in account, asked when a verification is recorded.
void setVerifier(std::function<QString()> user);

// What the questionnaire window tells the re-entry command.
struct ReentryHooks {
    std::function<bool(const QString &guid)> holds; // the window shows this stored questionnaire
    std::function<void()> stored;                   // a verified questionnaire was stored
};
// Adds "二次录入" to a questionnaire window (Ctrl+E, and the record tree's context menu): the
// questionnaire chosen in `tree` typed again blind in its own dialog.  `table`: the window's table.
void addReentryCommand(QWidget *window, QTreeWidget *tree, const QString &table, db::Connection &connection,
                       ReentryHooks hooks);

} // namespace doubleentry
