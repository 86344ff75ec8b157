/*
 * Gives the shared output list a window type of its own, whose datetimepicker1Exit forwards to
 * yearFieldExit.
 */
#pragma once

#include "outputs/OutputListWindow.h"

// Papers in statistics-source journals (category 2).
class Tfrm_ktcc_tjyqk : public outputs::OutputListWindow {
    Q_OBJECT
public:
    Tfrm_ktcc_tjyqk(db::Connection &connection, std::function<QString()> currentCategory, QWidget *parent = nullptr);
    void datetimepicker1Exit() { yearFieldExit(); }
};
