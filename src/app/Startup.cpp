#include "Startup.h"

#include "ui/Dialogs.h"

Session startSession(const db::Settings &settings)
{
    Session s;
    s.dataModule = std::make_unique<TDM_Main>(settings);
    if (!s.dataModule->openError().isEmpty())
        ui::engineError(nullptr, s.dataModule->openError());
    s.login = std::make_unique<TFrm_login>(s.dataModule->connection());
    s.login->show();
    return s;
}
