#include "maintenance/DatabaseCopy.h"

#include "db/BatchInsert.h"
#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Sql.h"
#include "db/Transaction.h"
#include "maintenance/AuditTrail.h"

namespace maintenance {

namespace {

struct CopiedColumns {
    QString table;
    QStringList columns;
    QString numbering; // a number the other tables refer to, kept as it stands; empty: none
};

std::vector<CopiedColumns> copiedTables()
{
    std::vector<CopiedColumns> t;
    for (const db::schema::Table &table : db::schema::tables())
        t.push_back({table.name, table.columns, {}});
    t.push_back({u"tdc_log"_qs,
                 {u"log_id"_qs, u"log_time"_qs, u"user_id"_qs, u"computer"_qs, u"action"_qs, u"table_name"_qs,
                  u"row_key"_qs, u"subject"_qs, u"detail"_qs},
                 u"log_id"_qs});
    t.push_back(
        {u"tdc_verification"_qs,
         {u"id"_qs, u"user_id"_qs, u"verified_at"_qs, u"kind"_qs, u"questionnaire"_qs, u"GUID"_qs, u"differences"_qs},
         u"id"_qs});
    t.push_back({u"tdc_verification_field"_qs,
                 {u"verification"_qs, u"column_name"_qs, u"first_value"_qs, u"second_value"_qs, u"chosen_value"_qs},
                 {}});
    // The queries on answers, numbered as their history refers to them.
    t.push_back({u"tdc_query"_qs,
                 {u"query_id"_qs, u"table_name"_qs, u"row_key"_qs, u"subject"_qs, u"column_name"_qs, u"raised_value"_qs,
                  u"query_text"_qs, u"raised_by"_qs, u"raised_at"_qs, u"status"_qs, u"answer"_qs, u"corrected"_qs,
                  u"new_value"_qs, u"changed_by"_qs, u"changed_at"_qs},
                 u"query_id"_qs});
    t.push_back({u"tdc_query_event"_qs,
                 {u"event_id"_qs, u"query_id"_qs, u"event_time"_qs, u"user_id"_qs, u"action"_qs, u"status"_qs,
                  u"event_text"_qs, u"old_value"_qs, u"new_value"_qs},
                 u"event_id"_qs});
    return t;
}

// The order the rows were stored in, on either engine.
QString storedOrder(const CopiedColumns &t)
{
    return u" order by "_qs + (t.numbering.isEmpty() ? u"rowid"_qs : db::sql::quoted(t.numbering));
}

} // namespace

std::vector<CopiedTable> copyDatabase(db::Connection &from, db::Connection &to, bool replace)
{
    const std::vector<CopiedColumns> tables = copiedTables();
    // The tables the source has; the target must have the survey tables already (a new file or a
    // server set up by init), the record tables are made on a file when the source has them.
    std::vector<const CopiedColumns *> present;
    for (const CopiedColumns &t : tables)
        if (from.hasTable(t.table))
            present.push_back(&t);
    for (const db::schema::Table &t : db::schema::tables())
        if (!to.hasTable(t.name))
            throw db::Error(u"目标数据库里没有表 %1：请先用 qsd-admin init 建好目标数据库。"_qs.arg(t.name));

    db::Transaction read(from, db::Transaction::Mode::Read); // one state of the source
    db::Transaction write(to);
    db::schema::ensureTrailTable(to);
    db::schema::ensureVerificationTables(to);
    // A server's query tables are made by its init, with its rules.
    to.byAuthority([&] { db::schema::createQueryTables(to); }, [] {});
    if (!replace) {
        for (const CopiedColumns *t : present) {
            if (!to.hasTable(t->table))
                continue;
            const qint64 rows =
                to.query(u"select count(*) from "_qs + db::sql::quoted(t->table)).value(0, 0).toLongLong();
            if (rows > 0)
                throw db::Error(
                    u"目标数据库不是空的（表 %1 有 %2 行），未复制。确需替换其中的全部数据请加 --replace。"_qs
                        .arg(t->table)
                        .arg(rows));
        }
    }
    // The accounts a replacement removes lose their server roles' rights with their rows.
    QStringList accountsBefore;
    if (replace && to.accountsAreLoginRoles()) {
        const db::RowSet names = to.query(u"select user_id from tdc_user"_qs);
        for (qsizetype r = 0; r < names.rowCount(); ++r)
            accountsBefore << names.value(r, 0);
    }
    std::vector<CopiedTable> counts;
    for (const CopiedColumns *t : present) {
        const QString name = db::sql::quoted(t->table);
        if (replace)
            to.exec(u"delete from "_qs + name);
        const QString columns = db::sql::columnList(t->columns);
        db::Statement select = from.prepare(u"select "_qs + columns + u" from "_qs + name + storedOrder(*t));
        db::BatchInsert insert(to, name, t->columns); // on a server, hundreds of rows a round trip
        QStringList row;
        qint64 n = 0;
        const bool passwordsOfRoles = from.accountsAreLoginRoles() && !to.accountsAreLoginRoles();
        const qsizetype passwords = t->table == u"tdc_user" ? t->columns.indexOf(u"user_pwd"_qs) : -1;
        while (select.step()) {
            select.readRow(row);
            for (int i = 0; i < row.size(); ++i) {
                // A number column takes null for an empty cell; every text keeps what it held.
                const bool number = t->columns[i] == u"xh" || t->columns[i] == t->numbering
                                    || t->columns[i] == u"verification" || t->columns[i] == u"differences"
                                    || t->columns[i] == u"query_id" || t->columns[i] == u"corrected";
                // A null stays null: an empty text and a missing one are not the same cell.
                if ((number && row[i].isEmpty()) || row[i].isNull())
                    insert.bind(i, QVariant());
                else if (passwordsOfRoles && passwords == i && row[i].isEmpty())
                    // The server kept the password (the role's), not a hash: no password would
                    // log in to the file, so none does; qsd-admin user passwd gives one.
                    insert.bindText(i, u"!"_qs);
                else
                    insert.bindText(i, row[i]);
            }
            insert.next();
            ++n;
        }
        insert.flush();
        if (!t->numbering.isEmpty())
            to.continueNumbering(t->table, t->numbering);
        counts.push_back({t->table, n});
    }
    to.byAuthority([] {},
                   [&] {
                       db::schema::syncAccountRoles(to); // each copied account a role of its own
                       for (const QString &name : accountsBefore)
                           if (to.query(u"select 1 from tdc_user where user_id = $1"_qs, {name}).isEmpty())
                               to.query(u"select qsd_drop_role($1)"_qs, {name});
                   });
    if (replace)
        audit::record(to, {audit::restored(), {}, {}, {}, u"复制替换了全部数据（来自 %1）"_qs.arg(from.describe())});
    write.commit();
    read.commit();
    return counts;
}

} // namespace maintenance
