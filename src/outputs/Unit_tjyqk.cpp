/*
 * Builds the list window from the tjyqkWindow() description and the caller's arguments.
 */
#include "outputs/Unit_tjyqk.h"

Tfrm_ktcc_tjyqk::Tfrm_ktcc_tjyqk(db::Connection &connection, std::function<QString()> currentCategory, QWidget *parent)
    : OutputListWindow(outputs::tjyqkWindow(), connection, std::move(currentCategory), parent)
{
}
