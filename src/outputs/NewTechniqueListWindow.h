#pragma once

#include "outputs/OutputListWindow.h"

// New techniques, methods, standards, norms and policies (category 13).
class NewTechniqueListWindow : public outputs::OutputListWindow {
    Q_OBJECT
public:
    NewTechniqueListWindow(db::Connection &connection, std::function<QString()> currentCategory,
                           QWidget *parent = nullptr);
};
