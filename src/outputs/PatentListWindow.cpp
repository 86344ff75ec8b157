/*
 * Builds the shared editor from ktzlWindow(), whose result must outlive the window because the
 * base keeps a reference.
 */
#include "outputs/PatentListWindow.h"

PatentListWindow::PatentListWindow(db::Connection &connection, std::function<QString()> currentCategory,
                                   QWidget *parent)
    : OutputListWindow(outputs::ktzlWindow(), connection, std::move(currentCategory), parent)
{}
