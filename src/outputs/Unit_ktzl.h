#pragma once

#include "outputs/OutputListWindow.h"

// Invention and utility-model patents (categories 8 and 9, from cur_dm).
class Tfrm_ktcc_ktzl : public outputs::OutputListWindow {
    Q_OBJECT
public:
    Tfrm_ktcc_ktzl(db::Connection &connection, std::function<QString()> currentCategory, QWidget *parent = nullptr);
    void Edit3Exit() { yearFieldExit(); }
};
