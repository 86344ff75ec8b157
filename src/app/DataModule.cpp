#include "DataModule.h"

#include "maintenance/Upgrade.h"

DataModule *DM_Main = nullptr;

DataModule::DataModule(const db::Settings &settings)
{
    DM_Main = this;
    // Every opening, the first and each retry: an older file is brought up to date, a newer one refused.
    m_connection.setOpenCheck(maintenance::openCheck(settings));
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
