#pragma once

#include "outputs/OutputListWindow.h"

// National, provincial and other achievements (categories 10 to 12, from cur_dm).
class AchievementListWindow : public outputs::OutputListWindow {
    Q_OBJECT
public:
    AchievementListWindow(db::Connection &connection, std::function<QString()> currentCategory,
                          QWidget *parent = nullptr);
};
