/*
 * Reads and changes the stored questionnaires of one table, whose name the derived class passes to
 * the shared base. Saving and deleting each run in a transaction together with their audit entry,
 * so a throw before commit() undoes both. Names of tables and columns are joined into the SQL, as
 * they cannot be bound, while keys and texts are bound as parameters.
 */
#include "stores/CognitionStore.h"

#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Sql.h"
#include "db/Transaction.h"
#include "maintenance/AuditTrail.h"

namespace stores {

CognitionStore::CognitionStore(db::Connection &connection, QString table)
    : m_connection(connection), m_table(std::move(table))
{}

db::RowSet CognitionStore::listing()
{
    return m_connection.query(u"select 单位名称, 填写日期, \"GUID\" from "_qs + m_table
                              + u" order by 单位名称, 填写日期"_qs);
}

db::RowSet CognitionStore::open(const QString &key)
{
    return m_connection.query(u"select "_qs + db::schema::everyColumn(m_connection, m_table) + u" from "_qs + m_table
                                  + u" where \"GUID\" = $1 order by 单位名称, 填写日期"_qs,
                              {key});
}

void CognitionStore::save(const QString &replacedKey, const Fields &fields)
{
    const QString insert = db::sql::insertStatement(m_table, columnsOf(fields));
    // A replacement removes the old row only together with storing the new one.
    db::Transaction transaction(m_connection);
    // An empty key means a new questionnaire, with nothing to remove.
    if (!replacedKey.isEmpty())
        m_connection.exec(u"delete from "_qs + m_table + u" where \"GUID\" = $1"_qs, {replacedKey});
    // The key and the unit of the row come back with its insert (on a server in the same round trip).
    const db::RowSet row = m_connection.insertReturning(insert, valuesOf(fields), m_table, uR"("GUID", 单位名称)"_qs);
    // Column 0 is the new row's GUID and column 1 its unit, in the order asked for in the insert.
    maintenance::audit::questionnaireSaved(m_connection, m_table, replacedKey, row.value(0, 0), row.value(0, 1));
    transaction.commit();
}

ResearchManagerStore::ResearchManagerStore(db::Connection &connection) : CognitionStore(connection, u"tdc_kyglz"_qs) {}

bool ResearchManagerStore::unitNameTaken(const QString &name, const QString &exceptKey)
{
    // With a key given, a stored questionnaire does not count as a clash with itself when it is
    // saved under its old unit name.
    const db::RowSet rows =
        exceptKey.isEmpty()
            ? connection().query(u"select count(1) as cnt from tdc_kyglz where 单位名称 = $1"_qs, {name})
            : connection().query(uR"(select count(1) as cnt from tdc_kyglz where 单位名称 = $1 and "GUID" <> $2)"_qs,
                                 {name, exceptKey});
    return rows.value(0, u"cnt").toInt() > 0;
}

void ResearchManagerStore::remove(const QString &key)
{
    db::Transaction transaction(connection());
    // Called before the delete, while the row is still there to be read.
    maintenance::audit::questionnaireDeleting(connection(), table(), key);
    connection().exec(uR"(delete from tdc_kyglz where "GUID" = $1)"_qs, {key});
    transaction.commit();
}

NonStakeholderStore::NonStakeholderStore(db::Connection &connection) : CognitionStore(connection, u"tdc_flyxgz"_qs) {}

} // namespace stores
