#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace db {
class Connection;
}

namespace maintenance {

// Every stored table of one database into another (a file onto a server, or back), in one transaction
// on the receiving side: either all of it arrives or nothing changes there.  The receiving side must
// hold the tables and no rows in them, unless `replace`, which empties them first in that transaction.
// Keys and the order stored are kept; rows are numbered anew.  Throws db::Error.
struct CopiedTable {
    QString table;
    qint64 rows = 0;
};
std::vector<CopiedTable> copyDatabase(db::Connection &from, db::Connection &to, bool replace);

} // namespace maintenance
