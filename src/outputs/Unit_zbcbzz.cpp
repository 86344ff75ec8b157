/*
 * Builds the list window from the zbcbzzWindow() description and the caller's arguments.
 */
#include "outputs/Unit_zbcbzz.h"

Tfrm_ktcc_zbcbzz::Tfrm_ktcc_zbcbzz(db::Connection &connection, std::function<QString()> currentCategory, QWidget *parent)
    : OutputListWindow(outputs::zbcbzzWindow(), connection, std::move(currentCategory), parent)
{
}
