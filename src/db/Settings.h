#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace db {

// The settings: the database file and its password, where the automatic backups before an import go
// and how many stay.  Defaults, then qsd.ini in the working directory ([database] file=…, password=…;
// [backup] folder=…, keep=…), then --database FILE and the environment variable QSD_DB_PASSWORD.
// The password is never logged or shown.
// With a database server set ([database] server=… or --server, a libpq connection string or URI) the
// file is not used, and the password is the server account's: QSD_DB_PASSWORD, or else libpq's own
// (the string's, or its password file); the file's built-in key is never sent to a server.
struct Settings {
    QString databaseFile;
    QString password;
    QString backupFolder = QStringLiteral("backups"); // relative to the database's folder unless absolute
    int backupKeep = 10;                              // 0 when qsd.ini says something that is no positive number
    QString server = {};                              // last, so that {file, password} still names a file
    // [database] insecure=yes: a server on another computer may be reached without a verified certificate.
    bool insecure = false;
    // What the settings hold that is not used, in words (said on standard error, or at start).
    QStringList notes = {};
    // [report] crosses=kyglz:单位性质×Q10, …: the cross-tables of the statistics report; none set: the
    // report's own choice.
    std::optional<QStringList> reportCrosses = {};
    // [entry] enter_moves_on=yes|no: 回车跳到下一项, on unless qsd.ini says no.
    bool enterMovesOn = true;

    static QString defaultFile() { return QStringLiteral("QSD.db"); }
    static QString defaultPassword();

    // `arguments` as the program got them (the program name first); unknown arguments are left alone.
    static Settings load(const QStringList &arguments);

    // Writes [entry] enter_moves_on= into qsd.ini in the working directory, leaving every other line of
    // the file as it was.  False, with the reason, when the file cannot be written.
    static bool saveEnterMovesOn(bool on, QString *reason = nullptr);

    // `arguments` without the program name and without the options that load() takes (--database, --server).
    static QStringList otherArguments(const QStringList &arguments);
};

} // namespace db
