#pragma once

#include <QString>
#include <QStringList>

namespace db {

// The two settings: the database file and its password.  Defaults, then qsd.ini in the working
// directory ([database] file=…, password=…), then --database FILE and the environment variable
// QSD_DB_PASSWORD.  The password is never logged or shown.
struct Settings {
    QString databaseFile;
    QString password;

    static QString defaultFile() { return QStringLiteral("QSD.db"); }
    static QString defaultPassword();

    // `arguments` as the program got them (the program name first); unknown arguments are left alone.
    static Settings load(const QStringList &arguments);
};

} // namespace db
