/*
 * Gives the shared output list a window type of its own, whose Edit4Exit forwards to
 * yearFieldExit.
 */
#pragma once

#include "outputs/OutputListWindow.h"

// Later provincial-or-higher projects (category 7).
class Tfrm_ktcc_sbjkt : public outputs::OutputListWindow {
    Q_OBJECT
public:
    Tfrm_ktcc_sbjkt(db::Connection &connection, std::function<QString()> currentCategory, QWidget *parent = nullptr);
    void Edit4Exit() { yearFieldExit(); }
};
