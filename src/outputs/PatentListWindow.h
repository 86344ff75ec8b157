#pragma once

#include "outputs/OutputListWindow.h"

// Invention and utility-model patents (categories 8 and 9, from cur_dm).
class PatentListWindow : public outputs::OutputListWindow {
    Q_OBJECT
public:
    PatentListWindow(db::Connection &connection, std::function<QString()> currentCategory, QWidget *parent = nullptr);
};
