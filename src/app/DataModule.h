#pragma once

#include "db/Connection.h"
#include "db/Settings.h"

// The data module: the settings and the one connection of the process.
class DataModule {
public:
    explicit DataModule(const db::Settings &settings);
    DataModule(const DataModule &) = delete;
    DataModule &operator=(const DataModule &) = delete;
    ~DataModule();

    db::Connection &connection() { return m_connection; }
    // The engine's text when the start-up open failed; empty when the connection is open.
    QString openError() const { return m_openError; }

    db::Connection m_connection;

private:
    QString m_openError;
};

extern DataModule *DM_Main;
