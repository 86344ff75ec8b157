/*
 * Builds the list window from the sciWindow() description and the caller's arguments.
 */
#include "outputs/Unit_sci.h"

Tfrm_ktcc_sci::Tfrm_ktcc_sci(db::Connection &connection, std::function<QString()> currentCategory, QWidget *parent)
    : OutputListWindow(outputs::sciWindow(), connection, std::move(currentCategory), parent)
{
}
