// What the engines do differently for maintenance: who keeps the backups and the accounts, and how
// rows stored with their own numbers go on being numbered.
#include "db/Connection.h"
#include "db/Sql.h"

namespace db {

bool Connection::keepsItsOwnBackups() const
{
    return isServer();
}

bool Connection::accountsAreLoginRoles() const
{
    return isServer();
}

void Connection::continueNumbering(const QString &table, const QString &column)
{
    // The file numbers a row after the largest number stored; a server's sequence must be told.
    if (!isServer())
        return;
    query(u"select setval(pg_get_serial_sequence($1, $2), coalesce((select max("_qs + sql::quoted(column)
              + u") from "_qs + sql::quoted(table) + u"), 0) + 1, false)"_qs,
          {table, column});
}

} // namespace db
