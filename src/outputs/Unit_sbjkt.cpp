/*
 * Builds the list window from the sbjktWindow() description and the caller's arguments.
 */
#include "outputs/Unit_sbjkt.h"

Tfrm_ktcc_sbjkt::Tfrm_ktcc_sbjkt(db::Connection &connection, std::function<QString()> currentCategory, QWidget *parent)
    : OutputListWindow(outputs::sbjktWindow(), connection, std::move(currentCategory), parent)
{
}
