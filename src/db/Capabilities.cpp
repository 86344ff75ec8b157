// What the engines do differently for maintenance: who keeps the backups and the accounts, and how
// rows stored with their own numbers go on being numbered.  Each engine answers for itself.
#include "db/Connection.h"

namespace db {

bool Connection::keepsItsOwnBackups() const
{
    return m_engine->keepsItsOwnBackups();
}

bool Connection::accountsAreLoginRoles() const
{
    return m_engine->accountsAreLoginRoles();
}

void Connection::continueNumbering(const QString &table, const QString &column)
{
    m_engine->continueNumbering(*this, table, column);
}

} // namespace db
