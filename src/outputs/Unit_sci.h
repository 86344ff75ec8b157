/*
 * Gives the shared output list a window type of its own, whose datetimepicker1Exit forwards to
 * yearFieldExit.
 */
#pragma once

#include "outputs/OutputListWindow.h"

// Papers in SCI-indexed journals (category 1).
class Tfrm_ktcc_sci : public outputs::OutputListWindow {
    Q_OBJECT
public:
    Tfrm_ktcc_sci(db::Connection &connection, std::function<QString()> currentCategory, QWidget *parent = nullptr);
    void datetimepicker1Exit() { yearFieldExit(); }
};
