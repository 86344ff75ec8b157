/*
 * Opens the shared list window with the zbcbzz descriptor and its four categories.
 */
#include "outputs/BookListWindow.h"

BookListWindow::BookListWindow(db::Connection &connection, std::function<QString()> currentCategory, QWidget *parent)
    : OutputListWindow(outputs::zbcbzzWindow(), connection, std::move(currentCategory), parent)
{}
