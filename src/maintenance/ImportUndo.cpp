#include "maintenance/ImportUndo.h"

#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Sql.h"
#include "db/Transaction.h"
#include "maintenance/AuditTrail.h"

#include <sqlcipher/sqlite3.h>

#include <QDateTime>
#include <QFileInfo>
#include <QMutex>

#include <map>

namespace maintenance {

namespace {

struct Tracked {
    const char *table;
    const char *record;
    const char *title;
    const char *subject; // the unit or project name the refusal shows
};

const Tracked kTracked[] = {
    {"tdc_kyglz", "tdc_undo_kyglz", "科研管理者", "单位名称"},
    {"tdc_ktcc", "tdc_undo_ktcc", "课题产出", "xmmc"},
    {"tdc_xmfzr", "tdc_undo_xmfzr", "项目承担人", "项目名称"},
};

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

QMutex workbookLock;
std::map<const db::Connection *, QString> stagedWorkbooks;

void ensureTables(db::Connection &c)
{
    c.execScript(u"CREATE TABLE IF NOT EXISTS tdc_undo_import (import_id INTEGER PRIMARY KEY, workbook TEXT, "
                 "import_time TEXT, user_id TEXT, undone INTEGER NOT NULL DEFAULT 0);"
                 "CREATE TABLE IF NOT EXISTS tdc_undo_added (table_name TEXT NOT NULL, orig_rowid INTEGER NOT NULL, "
                 "row_hash INTEGER, subject TEXT)"_qs);
    for (const Tracked &t : kTracked) {
        QStringList defs{u"orig_rowid INTEGER NOT NULL"_qs};
        for (const QString &col : db::schema::table(s(t.table)).columns)
            defs << db::sql::quoted(col) + (col == u"xh" ? u" INTEGER"_qs : u" TEXT"_qs);
        c.execScript(u"CREATE TABLE IF NOT EXISTS "_qs + s(t.record) + u" ("_qs + defs.join(u", "_qs) + u')');
    }
}

bool hasTables(db::Connection &c)
{
    return !c.query(u"select 1 from sqlite_master where type = 'table' and name = 'tdc_undo_import'"_qs).isEmpty();
}

QString prefixed(const QStringList &columns, const QString &prefix)
{
    QStringList out;
    for (const QString &c : columns)
        out << prefix + db::sql::quoted(c);
    return out.join(u", "_qs);
}

// FNV-1a over each value's type and text: what a row the import added looked like, in eight bytes
// instead of a second copy of it.
void rowHash(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    quint64 h = 14695981039346656037ULL;
    auto mix = [&h](const unsigned char *bytes, int size) {
        for (int i = 0; i < size; ++i) {
            h ^= bytes[i];
            h *= 1099511628211ULL;
        }
    };
    for (int i = 0; i < argc; ++i) {
        const unsigned char type = static_cast<unsigned char>(sqlite3_value_type(argv[i]));
        mix(&type, 1);
        if (type == SQLITE_NULL)
            continue;
        const unsigned char *text = sqlite3_value_text(argv[i]);
        const int size = sqlite3_value_bytes(argv[i]);
        const unsigned char length[4] = {static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
                                         static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)};
        mix(length, 4);
        mix(text, size);
    }
    sqlite3_result_int64(context, static_cast<sqlite3_int64>(h));
}

void registerRowHash(db::Connection &c)
{
    if (sqlite3_create_function_v2(c.handle(), "qsd_row_hash", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   rowHash, nullptr, nullptr, nullptr)
        != SQLITE_OK)
        throw db::Error(QString::fromUtf8(sqlite3_errmsg(c.handle())));
}

} // namespace

void noteStagedWorkbook(db::Connection &connection, const QString &path)
{
    QMutexLocker lock(&workbookLock);
    stagedWorkbooks[&connection] = QFileInfo(path).fileName();
}

ImportRecord::ImportRecord(db::Connection &connection) : m_connection(connection)
{
    ensureTables(connection);
    registerRowHash(connection);
    for (const Tracked &t : kTracked)
        connection.exec(u"delete from "_qs + s(t.record));
    connection.exec(u"delete from tdc_undo_added"_qs);
    connection.exec(u"delete from tdc_undo_import"_qs);
    QString workbook;
    {
        QMutexLocker lock(&workbookLock);
        workbook = stagedWorkbooks[&connection];
    }
    connection.exec(u"insert into tdc_undo_import (workbook, import_time, user_id) values (?, ?, ?)"_qs,
                    {workbook, QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_qs),
                     audit::currentAccount()});
    // The rows the merge is about to replace, whole: exactly the stored rows of the units and projects
    // staged (the merge has just checked, under the same lock, that they are the ones asked about).
    // Copied in one statement a table: far cheaper than a trigger a row.
    for (const Tracked &t : kTracked) {
        const QString columns = db::sql::columnList(db::schema::table(s(t.table)).columns);
        const QString subject = db::sql::quoted(s(t.subject));
        connection.exec(u"insert into "_qs + s(t.record) + u" (orig_rowid, "_qs + columns + u") select rowid, "_qs
                        + columns + u" from main."_qs + s(t.table) + u" where "_qs + subject + u" in (select "_qs
                        + subject + u" from temp."_qs + s(t.table) + u"_temp)"_qs);
    }
}

ImportRecord::~ImportRecord() = default;

void ImportRecord::beforeInserts()
{
    // A new row takes the number after the largest one: every row inserted from here on lies above it.
    for (std::size_t i = 0; i < std::size(kTracked); ++i)
        m_lastRowid[i] = m_connection.query(u"select coalesce(max(rowid), 0) from main."_qs + s(kTracked[i].table))
                             .value(0, 0)
                             .toLongLong();
    m_insertsStarted = true;
}

void ImportRecord::finish()
{
    if (!m_insertsStarted)
        throw db::Error(u"import record finished before its inserts were marked"_qs);
    // Added rows by row number, look and name.
    for (std::size_t i = 0; i < std::size(kTracked); ++i) {
        const Tracked &t = kTracked[i];
        const QStringList columns = db::schema::table(s(t.table)).columns;
        m_connection.exec(u"insert into tdc_undo_added (table_name, orig_rowid, row_hash, subject) select ?, rowid, "
                          "qsd_row_hash("_qs
                              + prefixed(columns, QString()) + u"), "_qs + db::sql::quoted(s(t.subject))
                              + u" from main."_qs + s(t.table) + u" where rowid > ? order by rowid"_qs,
                          {s(t.table), m_lastRowid[i]});
    }
    const LastImport last = lastImport(m_connection);
    QStringList counts;
    for (const TableChange &c : last.changes)
        counts << u"%1新增 %2、覆盖 %3"_qs.arg(c.title).arg(c.added).arg(c.replaced);
    audit::record(m_connection, {audit::imported(), {}, {}, {}, last.workbook + u"："_qs + counts.join(u"；"_qs)});
}

LastImport lastImport(db::Connection &connection)
{
    LastImport last;
    if (!hasTables(connection))
        return last;
    const db::RowSet head =
        connection.query(u"select workbook, import_time, user_id, undone from tdc_undo_import limit 1"_qs);
    if (head.isEmpty())
        return last;
    last.exists = true;
    last.workbook = head.value(0, 0);
    last.time = head.value(0, 1);
    last.account = head.value(0, 2);
    last.undone = head.value(0, 3) != u"0";
    for (const Tracked &t : kTracked) {
        const int replaced = connection.query(u"select count(*) from "_qs + s(t.record)).value(0, 0).toInt();
        const int added = connection.query(u"select count(*) from tdc_undo_added where table_name = ?"_qs, {s(t.table)})
                              .value(0, 0)
                              .toInt();
        last.changes.push_back({s(t.table), s(t.title), replaced, added});
    }
    return last;
}

QStringList changedSince(db::Connection &connection)
{
    registerRowHash(connection);
    QStringList names;
    for (const Tracked &t : kTracked) {
        const QStringList columns = db::schema::table(s(t.table)).columns;
        const db::RowSet rows = connection.query(
            u"select distinct a.subject from tdc_undo_added a left join "_qs + s(t.table)
                + u" t on t.rowid = a.orig_rowid where a.table_name = ? and (t.rowid is null or qsd_row_hash("_qs
                + prefixed(columns, u"t."_qs) + u") is not a.row_hash) order by 1"_qs,
            {s(t.table)});
        for (qsizetype r = 0; r < rows.rowCount(); ++r)
            names << s(t.title) + u"："_qs + rows.value(r, 0);
    }
    return names;
}

LastImport undoLastImport(db::Connection &connection)
{
    db::Transaction tx(connection);
    const LastImport last = lastImport(connection);
    if (!last.exists)
        throw db::Error(u"没有可以撤销的导入"_qs);
    if (last.undone)
        throw db::Error(u"上次导入已经撤销，不能再次撤销"_qs);
    const QStringList changed = changedSince(connection);
    if (!changed.isEmpty())
        throw db::Error(u"上次导入之后，以下问卷已被修改或删除，不能撤销：\n"_qs + changed.join(u'\n'));
    for (const Tracked &t : kTracked) {
        const QString columns = db::sql::columnList(db::schema::table(s(t.table)).columns);
        connection.exec(u"delete from "_qs + s(t.table)
                            + u" where rowid in (select orig_rowid from tdc_undo_added where table_name = ?)"_qs,
                        {s(t.table)});
        // Back under their own row numbers, so the table is as it was; a number taken since gives a new one.
        connection.exec(u"insert into "_qs + s(t.table) + u" (rowid, "_qs + columns
                        + u") select case when exists (select 1 from "_qs + s(t.table)
                        + u" x where x.rowid = u.orig_rowid) then null else u.orig_rowid end, "_qs
                        + prefixed(db::schema::table(s(t.table)).columns, u"u."_qs) + u" from "_qs + s(t.record)
                        + u" u order by u.orig_rowid"_qs);
    }
    connection.exec(u"update tdc_undo_import set undone = 1"_qs);
    QStringList counts;
    for (const TableChange &c : last.changes)
        counts << u"%1删除 %2、恢复 %3"_qs.arg(c.title).arg(c.added).arg(c.replaced);
    audit::record(connection, {audit::undone(), {}, {}, {},
                               last.workbook + u"（"_qs + last.time + u"）："_qs + counts.join(u"；"_qs)});
    tx.commit();
    return last;
}

} // namespace maintenance
