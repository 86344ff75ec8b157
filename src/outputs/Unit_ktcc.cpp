/*
 * Builds the shared editor from the ktccWindow() descriptor, moving the category callback into the
 * base.
 */
#include "outputs/Unit_ktcc.h"

Tfrm_ktcc::Tfrm_ktcc(db::Connection &connection, std::function<QString()> currentCategory, QWidget *parent)
    : OutputListWindow(outputs::ktccWindow(), connection, std::move(currentCategory), parent)
{
}
