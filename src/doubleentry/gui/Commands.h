#pragma once

#include <functional>

class QMenu;

namespace db {
class Connection;
}

namespace doubleentry {

// Adds the double-entry commands to a menu of the main window; `allowed` says whether the user holds
// the right they need (the import right), asked each time the menu opens and again on a click.
void addMenuCommands(QMenu *menu, db::Connection &connection, std::function<bool()> allowed);

} // namespace doubleentry
