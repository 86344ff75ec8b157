#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace db {

class Connection;

namespace schema {

struct Table {
    QString name;
    QStringList columns; // in table order, the key `GUID` first where there is one
    bool hasKey = false;
};

// The eight tables: users, the four survey tables, the three staging tables.
const std::vector<Table> &tables();
const Table &table(QStringView name); // throws db::Error for an unknown table
// Column names in table order; without the key unless asked.
QStringList columns(QStringView table, bool withKey = false);

// What a select of every column of a survey table names: "*" on the local file (whatever columns an
// older file carries), the table's own columns on a server, whose tables also number their rows.
QString everyColumn(const Connection &connection, QStringView table);
// " order by rowid" on a server, nothing on the local file, which reads a table in that order anyway.
QString inStoredOrder(const Connection &connection);

// Creates every table and index on an empty database, in one transaction.  The three working tables
// are made too: older files carry them, but nothing reads those stored rows.
// On a server (an empty database) the same tables, each with a column rowid that numbers its rows in
// the order stored, and the audit trail's and the double entry's tables, which stations may not create.
void create(Connection &connection);
// The survey, user and staging tables and their indexes, in the engine's column definitions: the part of
// create() both engines share.
QString tablesAndIndexes(const Connection &connection);
void createOnServer(Connection &connection);
// The tables alone, in the caller's transaction: what an earlier set-up made, before the server's rules.
void createServerTables(Connection &connection);
// The audit trail's table and the double entry's two, made on a file at their first use (inside the
// caller's transaction when there is one); a server has them from its set-up.
void ensureTrailTable(Connection &connection);
void ensureVerificationTables(Connection &connection);
// The queries on answers (tdc_query) and the history of each (tdc_query_event), on either engine: made by
// create() and by the step to version 2; made again over tables that exist, nothing changes.
void createQueryTables(Connection &connection);
// On a server: the queries' grants and functions (who may answer, close, reopen), applied with the
// server's rules once the tables exist.
void applyQueryRules(Connection &connection);
// The stored tables on a server, for rights and copies.
QStringList storedTables();
// What the server enforces (accounts as login roles, rights as group roles and grants, the trail and the
// history of every survey row written by the server, append-only, the write lock's row): made by
// createOnServer, and made again over an existing database by an upgrade (every row kept; an account
// without its role gets one without a password).  One transaction.
void applyServerRules(Connection &connection);
void applyServerRulesIn(Connection &connection); // inside the caller's transaction
// Each account of tdc_user a login role with the memberships its flags say (a new role has no password).
void syncAccountRoles(Connection &connection);
// Every right, account management included, for a role that is no account: the tests' and the
// benchmarks' own connections.
void grantEveryRight(Connection &connection, const QString &role);
// Makes the connection's own working tables tdc_kyglz_temp, tdc_ktcc_temp, tdc_xmfzr_temp: temporary
// tables of the same names and columns, which unqualified statements reach before the stored ones, so
// that another copy's import or questionnaire never sees or empties them.
void createWorkingTables(Connection &connection);
// The working tables' indexes: a bulk fill drops them and makes them again after, which is several
// times cheaper than keeping them up to date row by row.
void dropWorkingIndexes(Connection &connection);
void createWorkingIndexes(Connection &connection);

} // namespace schema
} // namespace db
