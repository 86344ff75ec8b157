/*
 * Builds the shared editor from sciWindow(); the base holds that descriptor by reference, so it
 * must outlive the window.
 */
#include "outputs/SciPaperListWindow.h"

SciPaperListWindow::SciPaperListWindow(db::Connection &connection, std::function<QString()> currentCategory,
                                       QWidget *parent)
    : OutputListWindow(outputs::sciWindow(), connection, std::move(currentCategory), parent)
{}
