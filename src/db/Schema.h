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

// Creates every table and index on an empty database, in one transaction.
void create(Connection &connection);

} // namespace schema
} // namespace db
