#pragma once

#include "db/Connection.h"
#include "db/Migrations.h"

#include <QString>

#include <vector>

namespace db {
struct Settings;
}

// What opening the database does about its version, for the program and the admin tool.
namespace maintenance {

struct UpgradeResult {
    int from = 0;
    int to = 0;
    QString backup; // the backup taken before the first step; empty when none ran (or on a server)
};

// Brings the database up to the version `steps` lead to.  On the file a backup comes first, into the
// settings' backup folder as before an import; on a server the steps are the administrator's
// `qsd-admin upgrade`, whose role may change tables (the server's own backups keep its history).
UpgradeResult upgradeDatabase(db::Connection &connection, const db::Settings &settings,
                              const std::vector<db::migrations::Step> &steps = db::migrations::steps());

// The check of every opening: a newer database is refused; an older file is upgraded as above, an
// older server refused, with the version numbers and the words to have it upgraded.
void upgradeOnOpen(db::Connection &connection, const db::Settings &settings,
                   const std::vector<db::migrations::Step> &steps = db::migrations::steps());
// The same as a connection's open check.
db::Connection::OpenCheck openCheck(const db::Settings &settings);

} // namespace maintenance
