#include "db/Transaction.h"

#include "db/Connection.h"

namespace db {

Transaction::Transaction(Connection &connection, Mode mode) : m_connection(connection)
{
    m_connection.execScript(mode == Mode::Write ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
}

Transaction::~Transaction()
{
    if (!m_done) {
        try {
            m_connection.execScript(QStringLiteral("ROLLBACK"));
        } catch (const Error &) {
            // The engine may have rolled back already (e.g. after a full disk); nothing more to undo.
        }
    }
}

void Transaction::commit()
{
    m_connection.execScript(QStringLiteral("COMMIT"));
    m_done = true;
}

} // namespace db
