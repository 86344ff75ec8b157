#pragma once

#include "outputs/OutputListWindow.h"

// National, provincial and other achievements (categories 10 to 12, from cur_dm).
class Tfrm_ktcc_ktcg : public outputs::OutputListWindow {
    Q_OBJECT
public:
    Tfrm_ktcc_ktcg(db::Connection &connection, std::function<QString()> currentCategory, QWidget *parent = nullptr);
    void Edit6Exit() { yearFieldExit(); }
};
