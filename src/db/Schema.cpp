#include "db/Schema.h"

#include "catalogue/Catalogue.h"
#include "db/Connection.h"
#include "db/RowSet.h"
#include "db/Sql.h"
#include "db/Transaction.h"

#include <optional>

namespace db::schema {

namespace {

// A table's columns are its questionnaire's questions, in the order the catalogue gives them.
QStringList questionColumns(catalogue::Kind kind)
{
    QStringList columns;
    for (const catalogue::Question &q : catalogue::form(kind).questions)
        columns << q.column;
    return columns;
}

std::vector<Table> makeTables()
{
    const QString key = u"GUID"_qs;
    std::vector<Table> t;
    t.push_back({u"tdc_user"_qs,
                 {u"user_id"_qs, u"user_pwd"_qs, u"priv_1"_qs, u"priv_2"_qs, u"priv_3"_qs, u"priv_4"_qs, u"priv_5"_qs},
                 false});
    const QStringList kyglz = questionColumns(catalogue::Kind::ResearchManager);
    const QStringList xmfzr = questionColumns(catalogue::Kind::Performance);
    const QStringList ktcc = questionColumns(catalogue::Kind::Outputs);
    t.push_back({catalogue::form(catalogue::Kind::ResearchManager).table, QStringList{key} + kyglz, true});
    t.push_back({catalogue::form(catalogue::Kind::NonStakeholder).table,
                 QStringList{key} + questionColumns(catalogue::Kind::NonStakeholder), true});
    t.push_back({catalogue::form(catalogue::Kind::Performance).table, QStringList{key} + xmfzr, true});
    t.push_back({catalogue::form(catalogue::Kind::Outputs).table, ktcc, false});
    // The import's staging tables: a sheet's columns as the stored table has them.
    t.push_back({u"tdc_ktcc_temp"_qs, ktcc, false});
    t.push_back({u"tdc_kyglz_temp"_qs, kyglz, false});
    t.push_back({u"tdc_xmfzr_temp"_qs, xmfzr, false});
    return t;
}

const char *const kIndexes = "CREATE INDEX ix_user_id ON tdc_user(user_id);"
                             "CREATE INDEX ix_kyglz_unit ON tdc_kyglz(\"单位名称\", \"填写日期\");"
                             "CREATE INDEX ix_flyxgz_unit ON tdc_flyxgz(\"单位名称\", \"填写日期\");"
                             "CREATE INDEX ix_xmfzr_tree ON tdc_xmfzr(\"单位名称\", \"姓名\", \"填写日期\");"
                             "CREATE INDEX ix_xmfzr_name ON tdc_xmfzr(\"项目名称\");"
                             "CREATE INDEX ix_xmfzr_number ON tdc_xmfzr(\"项目编号\");"
                             "CREATE INDEX ix_ktcc_project ON tdc_ktcc(xmmc);";

} // namespace

const std::vector<Table> &tables()
{
    // Built on the first call and kept until the program ends, so references handed out by
    // tables() and table() stay valid.
    static const std::vector<Table> t = makeTables();
    return t;
}

const Table &table(QStringView name)
{
    for (const Table &t : tables())
        if (name.compare(t.name, Qt::CaseInsensitive) == 0)
            return t;
    // Reached only when no name matches, ignoring case; callers never receive a placeholder table.
    throw Error(QStringLiteral("no such table: %1").arg(name));
}

QStringList columns(QStringView name, bool withKey)
{
    const Table &t = table(name);
    if (withKey || !t.hasKey)
        return t.columns;
    // Skips the leading GUID, which suits inserts that leave the key to its default.
    return t.columns.mid(1);
}

QString everyColumn(const Connection &connection, QStringView name)
{
    return connection.engine().everyColumn(table(name));
}

QString inStoredOrder(const Connection &connection)
{
    return connection.engine().inStoredOrder();
}

void create(Connection &connection)
{
    connection.ensureOpen();
    connection.engine().createDatabase(connection);
}

QString tablesAndIndexes(const Connection &connection)
{
    QString script;
    for (const Table &t : tables())
        script += u"CREATE TABLE "_qs + t.name + u" ("_qs + connection.engine().columnDefinitions(t) + u");"_qs;
    // Lookups the windows and the import make by unit, project and category.
    return script + QString::fromUtf8(kIndexes);
}

void ensureTrailTable(Connection &connection)
{
    if (const QString ddl = connection.engine().trailTable(); !ddl.isEmpty())
        connection.execScript(ddl);
}

void ensureVerificationTables(Connection &connection)
{
    const QString ddl = connection.engine().verificationTables();
    if (ddl.isEmpty())
        return;
    if (connection.hasTable(u"tdc_verification"_qs) && connection.hasTable(u"tdc_verification_field"_qs))
        return;
    // Both tables or neither; inside a caller's transaction they go with it.
    std::optional<Transaction> tx;
    if (!connection.inTransaction())
        tx.emplace(connection);
    connection.execScript(ddl);
    if (tx)
        tx->commit();
}

void createQueryTables(Connection &connection)
{
    // A query names its answer by table, key (an output row: its rowid) and column; `corrected` is 1
    // when the answer changed the stored value to new_value.
    connection.execScript(connection.engine().queryTables());
}

QStringList storedTables()
{
    QStringList names;
    for (const Table &t : tables())
        names << t.name;
    return names << u"tdc_log"_qs << u"tdc_verification"_qs << u"tdc_verification_field"_qs;
}

void createWorkingTables(Connection &connection)
{
    QString script;
    for (const QString &name : {u"tdc_ktcc_temp"_qs, u"tdc_kyglz_temp"_qs, u"tdc_xmfzr_temp"_qs})
        script += u"CREATE TEMPORARY TABLE "_qs + name + u" ("_qs + connection.engine().columnDefinitions(table(name))
                  + u");"_qs;
    connection.execScript(script);
    createWorkingIndexes(connection);
}

// A name no stored index has (a file's stored tdc_ktcc_temp has ix_ktcc_temp_item), so that dropping it
// never reaches the stored one.
const char *const kWorkingIndex = "ix_ktcc_working_item";

void dropWorkingIndexes(Connection &connection)
{
    connection.execScript(u"DROP INDEX IF EXISTS "_qs + QString::fromLatin1(kWorkingIndex));
}

void createWorkingIndexes(Connection &connection)
{
    // The output lists find their rows by category and number; an index goes with its table, here the
    // temporary one.
    connection.execScript(u"CREATE INDEX IF NOT EXISTS "_qs + QString::fromLatin1(kWorkingIndex)
                          + u" ON tdc_ktcc_temp(dm, xh)"_qs);
}

} // namespace db::schema
