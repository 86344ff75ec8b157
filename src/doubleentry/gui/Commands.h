#pragma once

#include <functional>

class QMenu;

namespace db {
class Connection;
}

namespace doubleentry {

// Adds the double-entry commands to a menu of the main window: "双录入比对" while `compareAllowed`
// (the import right), "核对情况" while `statusAllowed` (the query right); asked each time the menu opens
// and again on a click.
void addMenuCommands(QMenu *menu, db::Connection &connection, std::function<bool()> compareAllowed,
                     std::function<bool()> statusAllowed);

} // namespace doubleentry
