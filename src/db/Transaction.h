#pragma once

#include "db/Engine.h"

namespace db {

class Connection;

// RAII: begins at once (taking the write lock, so that a second copy waits here rather than failing
// half-way), rolls back unless commit() was reached.  Each engine begins in its own way
// (Engine::begin).
class Transaction {
public:
    // Read: a deferred transaction, so that several selects see one state of the file.  It may also
    // change the connection's own working tables, which takes no lock on the file.
    // Setup: on a server, the set-up of its tables and rules, before the write lock exists (no lock).
    using Mode = TransactionMode;
    explicit Transaction(Connection &connection, Mode mode = Mode::Write);
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    ~Transaction();

    void commit();

private:
    void rollback();

    Connection &m_connection;
    bool m_done = false;
};

} // namespace db
