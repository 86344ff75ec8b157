/*
 * Declares the list window for category 7 projects, adding only a constructor to the shared base
 * class.
 */
#pragma once

#include "outputs/OutputListWindow.h"

// Later provincial-or-higher projects (category 7).
class LaterProjectListWindow : public outputs::OutputListWindow {
    Q_OBJECT
public:
    LaterProjectListWindow(db::Connection &connection, std::function<QString()> currentCategory,
                           QWidget *parent = nullptr);
};
