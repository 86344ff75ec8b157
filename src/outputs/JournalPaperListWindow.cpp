/*
 * Opens the shared list window with the tjyqk descriptor; its one category is fixed, without
 * asking currentCategory.
 */
#include "outputs/JournalPaperListWindow.h"

JournalPaperListWindow::JournalPaperListWindow(db::Connection &connection, std::function<QString()> currentCategory,
                                               QWidget *parent)
    : OutputListWindow(outputs::tjyqkWindow(), connection, std::move(currentCategory), parent)
{}
