/*
 * Ties a transaction to a scope; m_done tells the destructor whether a rollback is still due.
 */
#include "db/Transaction.h"

#include "db/Connection.h"

namespace db {

Transaction::Transaction(Connection &connection, Mode mode) : m_connection(connection)
{
    m_connection.beginTransaction(mode);
}

void Transaction::rollback()
{
    m_done = true;
    m_connection.rollbackTransaction();
}

Transaction::~Transaction()
{
    if (!m_done)
        rollback();
}

void Transaction::commit()
{
    m_connection.execScript(QStringLiteral("COMMIT"));
    // Set only after COMMIT returns: if it throws, the destructor still rolls back.
    m_done = true;
}

} // namespace db
