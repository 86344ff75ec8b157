#include "DataModule.h"

#include "db/Server.h"

DataModule *DM_Main = nullptr;

DataModule::DataModule(const db::Settings &settings)
{
    DM_Main = this;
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
