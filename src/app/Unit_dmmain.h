#pragma once

#include "db/Connection.h"
#include "db/Settings.h"

// The data module: the settings and the one connection of the process.
class TDM_Main {
public:
    explicit TDM_Main(const db::Settings &settings);
    TDM_Main(const TDM_Main &) = delete;
    TDM_Main &operator=(const TDM_Main &) = delete;
    ~TDM_Main();

    db::Connection &connection() { return ADOConnection1; }
    // The engine's text when the start-up open failed; empty when the connection is open.
    QString openError() const { return m_openError; }

    db::Connection ADOConnection1;

private:
    QString m_openError;
};

extern TDM_Main *DM_Main;
