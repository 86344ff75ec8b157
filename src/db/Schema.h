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

// Creates every table and index on an empty database, in one transaction.  The three working tables
// are made too: older files carry them, but nothing reads those stored rows.
void create(Connection &connection);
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
