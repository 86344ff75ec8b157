/*
 * Configures the shared editor through ktcgWindow(), which the base keeps by reference.
 */
#include "outputs/Unit_ktcg.h"

Tfrm_ktcc_ktcg::Tfrm_ktcc_ktcg(db::Connection &connection, std::function<QString()> currentCategory, QWidget *parent)
    : OutputListWindow(outputs::ktcgWindow(), connection, std::move(currentCategory), parent)
{
}
