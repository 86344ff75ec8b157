/*
 * Lays out the tables of a local database file. createDatabase() builds a new file through the
 * connection, while the other methods only return SQL text for their caller to run. Those texts
 * say IF NOT EXISTS throughout, so running one again leaves existing tables and their rows alone.
 */
#include "db/Connection.h"
#include "db/Migrations.h"
#include "db/Schema.h"
#include "db/Transaction.h"
#include "db/file/FileEngine.h"

// The tables as the file's engine stores them.
namespace db::file {

// Meant for a file without these tables: the index below has no IF NOT EXISTS, so a second run
// fails. The version number is written in the same transaction as the tables, so it is never
// stored without them.
void Engine::createDatabase(Connection &connection)
{
    // Comes before the transaction because SQLite cannot switch to WAL inside one. The mode is
    // recorded in the file and holds for later openings.
    execScript(QStringLiteral("PRAGMA journal_mode=WAL"));
    Transaction tx(connection);
    // The stored staging table's index: named for the file's own, as the working table beside it has one.
    connection.execScript(schema::tablesAndIndexes(connection)
                          + u"CREATE INDEX main.ix_ktcc_temp_item ON tdc_ktcc_temp(dm, xh);"_qs);
    schema::createQueryTables(connection);
    migrations::writeVersion(connection, migrations::kCurrentVersion);
    tx.commit();
}

// Holds several statements, so it needs execScript(): prepare() compiles just the first. An event
// refers to its query by query_id without a declared foreign key, so whoever writes it must supply
// the right number.
QString Engine::queryTables() const
{
    return uR"(
        CREATE TABLE IF NOT EXISTS tdc_query (
            query_id INTEGER PRIMARY KEY, table_name TEXT NOT NULL, row_key TEXT NOT NULL,
            subject TEXT NOT NULL DEFAULT '', column_name TEXT NOT NULL, raised_value TEXT NOT NULL DEFAULT '',
            query_text TEXT NOT NULL, raised_by TEXT NOT NULL, raised_at TEXT NOT NULL, status TEXT NOT NULL,
            answer TEXT NOT NULL DEFAULT '', corrected INTEGER NOT NULL DEFAULT 0, new_value TEXT NOT NULL DEFAULT '',
            changed_by TEXT NOT NULL DEFAULT '', changed_at TEXT NOT NULL DEFAULT '');
        CREATE INDEX IF NOT EXISTS ix_query_row ON tdc_query(table_name, row_key);
        CREATE TABLE IF NOT EXISTS tdc_query_event (
            event_id INTEGER PRIMARY KEY, query_id INTEGER NOT NULL, event_time TEXT NOT NULL, user_id TEXT NOT NULL,
            action TEXT NOT NULL, status TEXT NOT NULL, event_text TEXT NOT NULL DEFAULT '',
            old_value TEXT NOT NULL DEFAULT '', new_value TEXT NOT NULL DEFAULT '');
        CREATE INDEX IF NOT EXISTS ix_query_event ON tdc_query_event(query_id);
    )"_qs;
}

// Only the time and the action are required; an entry that concerns no table or row can leave the
// other columns NULL.
QString Engine::trailTable() const
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS tdc_log ("
                          "log_id INTEGER PRIMARY KEY, log_time TEXT NOT NULL, user_id TEXT, computer TEXT, "
                          "action TEXT NOT NULL, table_name TEXT, row_key TEXT, subject TEXT, detail TEXT)");
}

// The index on kind and GUID is not unique, so one questionnaire can be verified repeatedly. It
// serves searches by kind, or by both, but not by GUID alone.
QString Engine::verificationTables() const
{
    return uR"(
        CREATE TABLE IF NOT EXISTS tdc_verification (
            id INTEGER PRIMARY KEY,
            user_id TEXT NOT NULL,
            verified_at TEXT NOT NULL,
            kind TEXT NOT NULL,
            questionnaire TEXT NOT NULL,
            GUID TEXT NOT NULL,
            differences INTEGER NOT NULL);
        CREATE INDEX IF NOT EXISTS ix_verification_guid ON tdc_verification(kind, GUID);
        CREATE TABLE IF NOT EXISTS tdc_verification_field (
            verification INTEGER NOT NULL,
            column_name TEXT NOT NULL,
            first_value TEXT NOT NULL,
            second_value TEXT NOT NULL,
            chosen_value TEXT NOT NULL);
        CREATE INDEX IF NOT EXISTS ix_verification_field ON tdc_verification_field(verification);
    )"_qs;
}

} // namespace db::file
