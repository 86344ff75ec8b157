/*
 * Decides what happens to a database whose layout version differs from the program's. A file goes
 * through the migration steps with a backup hooked in, while a server is only checked and refused
 * if its version does not fit. The open check wraps this decision so that a connection can run it
 * by itself.
 */
#include "maintenance/Upgrade.h"

#include "db/Settings.h"
#include "maintenance/Backup.h"

namespace maintenance {

UpgradeResult upgradeDatabase(db::Connection &connection, const db::Settings &settings,
                              const std::vector<db::migrations::Step> &steps)
{
    UpgradeResult result;
    // The backup is a callback that the migration calls, so result.backup stays empty if it is not
    // called.
    const db::migrations::Outcome outcome = db::migrations::upgrade(
        connection, [&] { result.backup = automaticBackup(connection, settings.backupFolder, settings.backupKeep); },
        steps);
    result.from = outcome.from;
    result.to = outcome.to;
    return result;
}

void upgradeOnOpen(db::Connection &connection, const db::Settings &settings,
                   const std::vector<db::migrations::Step> &steps)
{
    // A server's layout is its administrator's to upgrade (qsd-admin upgrade); a file's, every opening's.
    connection.byAuthority([&] { upgradeDatabase(connection, settings, steps); },
                           [&] {
                               // Both checks compare with the version the given steps lead to, so
                               // a new step moves the required server version too.
                               db::migrations::refuseNewer(connection, db::migrations::versionAfter(steps));
                               db::migrations::refuseOlder(connection, db::migrations::versionAfter(steps));
                           });
}

db::Connection::OpenCheck openCheck(const db::Settings &settings)
{
    // Settings are captured by value because the check may run after the caller's object is gone.
    return [settings](db::Connection &connection) { upgradeOnOpen(connection, settings); };
}

} // namespace maintenance
