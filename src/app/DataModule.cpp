#include "DataModule.h"

DataModule *DM_Main = nullptr;

DataModule::DataModule(const db::Settings &settings)
{
    DM_Main = this;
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
