/*
 * Lists and puts back the changes a database server has logged for the survey rows. Both calls
 * take the same Choice, refuse a database file before any SQL runs, and turn each unset field into
 * SQL null. The listing applies the filters in its own query, while restoring hands them to a
 * function on the server and returns its count.
 */
#include "maintenance/ServerHistory.h"

#include "db/Connection.h"

namespace maintenance::history {

namespace {

// The first callback runs for a file and throws; the empty second one lets a server pass.
void requireServer(db::Connection &connection)
{
    // The history is the server's own, kept by its triggers; a file keeps none.
    connection.byAuthority(
        [] { throw db::Error(u"变更记录只在数据库服务器上保存（数据库文件请用备份和撤销导入）"_qs); }, [] {});
}

QVariant textOrNull(const QString &s)
{
    // An empty string would fail the cast to timestamptz, and as a role it would match literally;
    // null switches the filter off.
    return s.isEmpty() ? QVariant() : QVariant(s);
}

} // namespace

db::RowSet list(db::Connection &connection, const Choice &choice)
{
    requireServer(connection);
    // Each filter takes two placeholders bound to the same value, one for the null test and one
    // for the comparison, so the list must keep these pairs in order. The time range is half open:
    // a change made exactly at `until` is left out, so adjoining ranges never show one twice.
    return connection.query(
        u"select change_id, to_char(changed_at, 'YYYY-MM-DD HH24:MI:SS.MS'), role, client, table_name, operation, "
        "row_key from tdc_change where ($1::bigint is null or change_id = $2::bigint) "
        "and ($3::timestamptz is null or changed_at >= $4::timestamptz) "
        "and ($5::timestamptz is null or changed_at < $6::timestamptz) and ($7::text is null or role = $8::text) "
        "order by change_id"_qs,
        {choice.change ? QVariant(*choice.change) : QVariant(), choice.change ? QVariant(*choice.change) : QVariant(),
         textOrNull(choice.since), textOrNull(choice.since), textOrNull(choice.until), textOrNull(choice.until),
         textOrNull(choice.by), textOrNull(choice.by)});
}

qint64 restore(db::Connection &connection, const Choice &choice)
{
    requireServer(connection);
    // One statement: the server's function is its own transaction, under the write lock.
    return connection
        .query(u"select qsd_restore($1::bigint, $2::timestamptz, $3::timestamptz, $4::text)"_qs,
               {choice.change ? QVariant(*choice.change) : QVariant(), textOrNull(choice.since),
                textOrNull(choice.until), textOrNull(choice.by)})
        .value(0, 0)
        .toLongLong();
}

} // namespace maintenance::history
