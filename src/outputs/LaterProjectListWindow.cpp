/*
 * Opens the shared list window with the sbjkt descriptor; its one category is fixed, without
 * asking currentCategory.
 */
#include "outputs/LaterProjectListWindow.h"

LaterProjectListWindow::LaterProjectListWindow(db::Connection &connection, std::function<QString()> currentCategory,
                                               QWidget *parent)
    : OutputListWindow(outputs::sbjktWindow(), connection, std::move(currentCategory), parent)
{}
