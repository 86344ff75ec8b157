/*
 * Opens the shared list window with the ktcc descriptor, where one choice gates another field.
 */
#include "outputs/NewTechniqueListWindow.h"

NewTechniqueListWindow::NewTechniqueListWindow(db::Connection &connection, std::function<QString()> currentCategory,
                                               QWidget *parent)
    : OutputListWindow(outputs::ktccWindow(), connection, std::move(currentCategory), parent)
{}
