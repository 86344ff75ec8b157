#include "DataModule.h"

#include "db/Server.h"
#include "maintenance/Upgrade.h"

DataModule *DM_Main = nullptr;

DataModule::DataModule(const db::Settings &settings)
{
    DM_Main = this;
    // Every opening, the first and each retry: an older file is brought up to date, a newer one refused.
    m_connection.setOpenCheck(maintenance::openCheck(settings));
    if (!settings.server.isEmpty()) {
        // Each person logs in to the server with their own name and password: nothing to open before.
        m_connection.prepareServer(settings);
        m_openError = db::server::linkProblem(settings.server, settings.insecure);
        return;
    }
    try {
        m_connection.openFrom(settings);
    } catch (const db::Error &e) {
        // Start-up goes on; every later database action tries again and reports the engine's error.
        m_openError = e.message();
    }
}

DataModule::~DataModule()
{
    if (DM_Main == this)
        DM_Main = nullptr;
}
