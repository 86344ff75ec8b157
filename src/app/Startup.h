#pragma once

#include "DataModule.h"
#include "LoginWindow.h"

#include <memory>

// Start-up, in its order: the data module opens the connection (a failure is reported once and
// start-up goes on), then the login window is created and shown.  Nothing else happens before login.
struct Session {
    std::unique_ptr<DataModule> dataModule;
    std::unique_ptr<LoginWindow> login;
};

Session startSession(const db::Settings &settings);

// Qt's own texts (standard dialogs, context menus, calendars) in Simplified Chinese, and the
// application's icon on every window.  Done once per application; startSession does it first.
void prepareApplication();
