#pragma once

#include "db/RowSet.h"

#include <QString>

#include <optional>

namespace db {
class Connection;
}

// On a server, the history of the survey rows the server keeps (every insert, replacement and deletion,
// with the old row), and putting back what chosen changes removed or replaced.
namespace maintenance::history {

struct Choice {
    std::optional<qint64> change; // one change by its number
    QString since;                // from then, as the server reads a time (empty: from the start)
    QString until;                // before then (empty: up to now)
    QString by;                   // the role that made them (empty: anyone)
};

// Number, time (the server's, ISO), role, client address, table, operation, key; oldest first.
db::RowSet list(db::Connection &connection, const Choice &choice);
// Puts back the old rows of the chosen changes in one transaction (logged in the trail); how many.
qint64 restore(db::Connection &connection, const Choice &choice);

} // namespace maintenance::history
