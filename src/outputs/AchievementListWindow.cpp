/*
 * Opens the shared list window with the ktcg descriptor, whose three categories need
 * currentCategory.
 */
#include "outputs/AchievementListWindow.h"

AchievementListWindow::AchievementListWindow(db::Connection &connection, std::function<QString()> currentCategory,
                                             QWidget *parent)
    : OutputListWindow(outputs::ktcgWindow(), connection, std::move(currentCategory), parent)
{}
