/*
 * Configures the shared editor through ktzlWindow(); the descriptor must outlive this window.
 */
#include "outputs/Unit_ktzl.h"

Tfrm_ktcc_ktzl::Tfrm_ktcc_ktzl(db::Connection &connection, std::function<QString()> currentCategory, QWidget *parent)
    : OutputListWindow(outputs::ktzlWindow(), connection, std::move(currentCategory), parent)
{
}
