/*
 * Writes and reads the trail table tdc_log. Most actions end in record(), which opens no
 * transaction and relies on the caller's, so that a change and its row stand or fall together;
 * recordAlone() and placeRecorded() bring their own. Where a server is the authority, the writers
 * go through its qsd_ functions instead of touching the tables. The account set by
 * setCurrentAccount() is shared by the whole process and names the user in rows written to a file.
 * list() and toCsv() turn the rows into a filtered table and its export.
 */
#include "maintenance/AuditTrail.h"

#include "core/Csv.h"

#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Sql.h"
#include "db/Transaction.h"
#include "platform/Os.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSysInfo>

namespace maintenance::audit {

namespace {

// Guards accountName, which may be set on one thread while a row is written on another;
// currentAccount() makes its copy before the lock is released.
QMutex accountLock;
QString accountName;

void ensureTable(db::Connection &c)
{
    db::schema::ensureTrailTable(c);
}

// Lets list() read an older file without creating the table there.
bool hasTable(db::Connection &c)
{
    return c.hasTable(u"tdc_log"_qs);
}

// The column that names what a row of a survey table is about.
QString subjectColumn(const QString &table)
{
    if (table.compare(u"tdc_xmfzr", Qt::CaseInsensitive) == 0)
        return u"项目名称"_qs;
    if (table.compare(u"tdc_ktcc", Qt::CaseInsensitive) == 0)
        return u"xmmc"_qs;
    // tdc_kyglz and tdc_flyxgz end up here.
    return u"单位名称"_qs;
}

// Only the study's own table names reach statement text here.
bool knownSurveyTable(const QString &table)
{
    // Case is ignored, so "TDC_XMFZR" passes; the callers store the name in lower case.
    for (const char *t : {"tdc_kyglz", "tdc_flyxgz", "tdc_xmfzr"})
        if (table.compare(QLatin1String(t), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// These words are stored in the rows and matched exactly by the filter in list(): changing one
// would part the older rows from the newer.
QString saved()
{
    return u"保存"_qs;
}
QString replaced()
{
    return u"替换"_qs;
}
QString deleted()
{
    return u"删除"_qs;
}
QString imported()
{
    return u"导入"_qs;
}
QString exported()
{
    return u"导出"_qs;
}
QString backedUp()
{
    return u"备份"_qs;
}
QString restored()
{
    return u"恢复"_qs;
}
QString undone()
{
    return u"撤销导入"_qs;
}
QString loggedIn()
{
    return u"登录"_qs;
}
QString loginFailed()
{
    return u"登录失败"_qs;
}
QString account()
{
    return u"账户"_qs;
}
QString reentered()
{
    return u"二次录入"_qs;
}

QString queried()
{
    return u"质疑"_qs;
}

// A new action has to be added here as well as given its own function.
QStringList actionNames()
{
    return {saved(),  replaced(), deleted(),     imported(), exported(),  backedUp(), restored(),
            undone(), loggedIn(), loginFailed(), account(),  reentered(), queried()};
}

void setCurrentAccount(const QString &name)
{
    QMutexLocker lock(&accountLock);
    accountName = name;
}

QString currentAccount()
{
    QMutexLocker lock(&accountLock);
    return accountName;
}

void record(db::Connection &connection, const Entry &entry)
{
    // The first function takes time, account and computer from this process; the second sends no
    // time and no account.
    connection.byAuthority(
        [&] {
            ensureTable(connection);
            // The time is text of fixed width, year first, so comparing it as text compares
            // moments; the date limits in list() depend on that.
            connection.exec(
                u"insert into tdc_log (log_time, user_id, computer, action, table_name, row_key, subject, detail) "
                "values ($1, $2, $3, $4, $5, $6, $7, $8)"_qs,
                {QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss.zzz"_qs), currentAccount(),
                 QSysInfo::machineHostName(), entry.action, entry.table, entry.key, entry.subject, entry.detail});
        },
        [&] {
            // Who, from where and when are the server's to say; the client adds what it did.
            connection.query(
                u"select qsd_log($1, $2, $3, $4, $5, $6)"_qs,
                {entry.action, entry.table, entry.key, entry.subject, entry.detail, QSysInfo::machineHostName()});
        });
}

void recordAlone(db::Connection &connection, const Entry &entry)
{
    db::Transaction tx(connection);
    record(connection, entry);
    tx.commit();
}

void placeRecorded(db::Connection &connection, const QString &temp, const QString &target, const Entry &entry)
{
    // A rename would replace a pipe or a device by the new file.
    if (const QString problem = platform::writeTargetProblem(target); !problem.isEmpty())
        throw db::Error(problem);
    // The order matters: row, older file aside, new file in place, commit, older file dropped.
    // Each failure before the commit undoes the file steps done so far, and the uncommitted row
    // goes with the transaction.
    db::Transaction tx(connection);
    record(connection, entry);
    // The older file keeps a second name until the row is committed: a link where the file system has
    // them, else it is moved aside (the name is then empty for the moment of the rename).
    const QFileInfo info(target);
    QString aside;
    bool moved = false;
    // exists() is false for a link whose target is gone, yet that name is taken too, hence the
    // second test.
    if (info.exists() || info.isSymLink()) {
        // For "data.db" and process 4711 this gives ".data.db.4711.old" in the same folder, so the
        // renames stay within one file system and two processes do not share a name.
        aside = info.absoluteDir().filePath(u"."_qs + info.fileName()
                                            + u".%1.old"_qs.arg(QCoreApplication::applicationPid()));
        // A leftover of that name would make the link fail.
        QFile::remove(aside);
        // Empty text means success: the older file then has both names and `target` was never
        // missing. Otherwise it is moved, and `moved` remembers that `target` is now empty.
        if (!platform::hardLink(target, aside).isEmpty()) {
            if (const QString why = platform::replaceFile(target, aside); !why.isEmpty())
                throw db::Error(u"无法保存文件 %1：%2"_qs.arg(target, why));
            moved = true;
        }
    }
    if (const QString why = platform::replaceFile(temp, target); !why.isEmpty()) {
        // After a move the older file must be renamed back; after a link it still stands under
        // `target`, and only the second name has to go.
        if (moved)
            platform::replaceFile(aside, target);
        else if (!aside.isEmpty())
            QFile::remove(aside);
        throw db::Error(u"无法保存文件 %1：%2"_qs.arg(target, why));
    }
    try {
        tx.commit();
    } catch (...) {
        // By now the new file is in place, so linked and moved cases are alike: renaming `aside`
        // over it restores the older one. With no older file, the new one is simply removed.
        if (!aside.isEmpty())
            platform::replaceFile(aside, target); // the older file back; the new one goes with it
        else
            QFile::remove(target);
        throw;
    }
    // File and row are both final here, so a failed removal is not reported.
    if (!aside.isEmpty())
        QFile::remove(aside);
}

void questionnaireSaved(db::Connection &connection, const QString &table, const QString &replacedKey,
                        const QString &key, const QString &subject)
{
    if (!knownSurveyTable(table))
        throw db::Error(u"no trail for table "_qs + table);
    const SaveWords words = saveWords(replacedKey);
    // The lower-case table name is the form queriesFollow() looks for. The computer in `words` is
    // not needed, as record() supplies it.
    record(connection, {words.action, table.toLower(), key, subject, words.detail});
    queriesFollow(connection, table, replacedKey, key);
}

void queriesFollow(db::Connection &connection, const QString &table, const QString &replacedKey, const QString &key)
{
    // Nothing to move for a new questionnaire, a missing key or an unchanged one.
    if (replacedKey.isEmpty() || key.isEmpty() || replacedKey == key)
        return;
    connection.byAuthority(
        [&] {
            // A file may have no table of queries yet. Replacing K1 by K2 turns row_key K1 into K2
            // in the rows of this table only.
            if (connection.hasTable(u"tdc_query"_qs))
                connection.exec(u"update tdc_query set row_key = $1 where table_name = $2 and row_key = $3"_qs,
                                {key, table.toLower(), replacedKey});
        },
        [&] {
            // The server checks that the old row is gone and the new one there.
            connection.query(u"select qsd_query_rekey($1, $2, $3)"_qs, {table.toLower(), replacedKey, key});
        });
}

// For "K1" the action is 替换 with the detail "替换 K1"; for an empty key it is 保存 with no detail.
SaveWords saveWords(const QString &replacedKey)
{
    if (replacedKey.isEmpty())
        return {saved(), QString(), QSysInfo::machineHostName()};
    return {replaced(), u"替换 "_qs + replacedKey, QSysInfo::machineHostName()};
}

std::optional<QString> questionnaireDeleting(db::Connection &connection, const QString &table, const QString &key)
{
    if (!knownSurveyTable(table))
        throw db::Error(u"no trail for table "_qs + table);
    const QString subject = db::sql::quoted(subjectColumn(table));
    // The table name is joined into the statement, as a parameter cannot stand for it; the check
    // above must therefore come first. The key is bound.
    return connection.byAuthority(
        [&]() -> std::optional<QString> {
            const db::RowSet row =
                connection.query(u"select "_qs + subject + u" from "_qs + table + uR"( where "GUID" = $1)"_qs, {key});
            // Written before the test for a missing row, so that an attempt on an unknown key is
            // recorded too.
            record(connection, {deleted(), table.toLower(), key, row.value(0, 0), {}});
            if (row.isEmpty())
                return std::nullopt;
            return row.value(0, 0);
        },
        [&]() -> std::optional<QString> {
            // The name read and the trail row written in one round trip.
            const db::RowSet row = connection.query(
                u"select s.found, s.subject, qsd_log($1, $2, $3, coalesce(s.subject, ''), $4, $5) from (select exists "
                "(select 1 from "_qs
                    + table + uR"( where "GUID" = $6) as found, (select )"_qs + subject + u" from "_qs + table
                    + uR"( where "GUID" = $7) as subject) s)"_qs,
                {deleted(), table.toLower(), key, QString(), QSysInfo::machineHostName(), key, key});
            // The inner select gives one row even when no questionnaire matches, so the trail is
            // written either way; `found` tells a missing row from one whose name is empty. The
            // key is bound twice more, as $6 and $7.
            if (row.value(0, 0) != u"1")
                return std::nullopt;
            return row.value(0, 1);
        });
}

void loginAttempt(db::Connection &connection, const QString &name, bool succeeded)
{
    if (succeeded) {
        // Must precede the row, because record() takes the user from currentAccount().
        setCurrentAccount(name);
        recordAlone(connection, {loggedIn(), u"tdc_user"_qs, name, {}, {}});
        return;
    }
    // No one is logged in: on a server its own log has the refused login.
    connection.byAuthority(
        [&] {
            db::Transaction tx(connection);
            ensureTable(connection);
            // Not through record(), which would name the current account: the name that was tried
            // goes into both user_id and row_key, and the current account stays as it is.
            connection.exec(u"insert into tdc_log (log_time, user_id, computer, action, table_name, row_key) "
                            "values ($1, $2, $3, $4, 'tdc_user', $5)"_qs,
                            {QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss.zzz"_qs), name,
                             QSysInfo::machineHostName(), loginFailed(), name});
            tx.commit();
        },
        [] {});
}

void carryOver(db::Connection &connection, const QString &replacedFile)
{
    connection.attachFile(replacedFile, u"replaced"_qs);
    try {
        // A replaced file without a trail has nothing to hand over, but is still detached below.
        if (connection.attachedHasTable(u"replaced"_qs, u"tdc_log"_qs)) {
            db::Transaction tx(connection);
            ensureTable(connection);
            const QString columns = u"log_time, user_id, computer, action, table_name, row_key, subject, detail"_qs;
            // `is` treats two nulls as equal; with `=` a row holding a null would never match and
            // would be copied again. If the restored file has the first five of eight rows, only
            // the last three are added. log_id is left out, so they get new numbers, and the
            // ordering keeps their sequence.
            connection.exec(u"insert into tdc_log ("_qs + columns + u") select "_qs + columns
                            + u" from replaced.tdc_log r where not exists (select 1 from tdc_log m where "
                              "m.log_time is r.log_time and m.user_id is r.user_id and m.computer is r.computer and "
                              "m.action is r.action and m.table_name is r.table_name and m.row_key is r.row_key and "
                              "m.subject is r.subject and m.detail is r.detail) order by r.log_id"_qs);
            tx.commit();
        }
    } catch (...) {
        // The transaction is already rolled back when this runs, as unwinding destroys it before
        // the handler; the attached file is then free to be detached.
        connection.detachFile(u"replaced"_qs);
        throw;
    }
    connection.detachFile(u"replaced"_qs);
}

db::RowSet list(db::Connection &connection, const Filter &filter)
{
    const QString columns = u"log_time as 时间, user_id as 账户, computer as 计算机, action as 操作, "
                            "table_name as 表, row_key as 键, subject as 单位或项目, detail as 说明"_qs;
    // An empty result under the same eight titles, so that callers need no special case. Keep them
    // in step with `columns`.
    if (!hasTable(connection))
        return connection.query(u"select '' as 时间, '' as 账户, '' as 计算机, '' as 操作, '' as 表, '' as 键, "
                                "'' as 单位或项目, '' as 说明 where 1 = 0"_qs);
    // Always true, so that each filter can begin with "and".
    QString where = u" where 1=1"_qs;
    db::Params params;
    // Numbers the next parameter from those already added, so call it before appending the value.
    // With account and from set but no action, they become $1 and $2.
    const auto next = [&params] { return u'$' + QString::number(params.size() + 1); };
    if (!filter.account.isEmpty()) {
        where += u" and user_id = "_qs + next();
        params << filter.account;
    }
    if (!filter.action.isEmpty()) {
        where += u" and action = "_qs + next();
        params << filter.action;
    }
    if (filter.from.isValid()) {
        where += u" and log_time >= "_qs + next();
        params << filter.from.toString(u"yyyy-MM-dd"_qs);
    }
    // The day after is the open limit, which keeps the whole last day: for 2024-03-31 the test is
    // below "2024-04-01", and 2024-03-31 23:59:59.999 is still in.
    if (filter.to.isValid()) {
        where += u" and log_time < "_qs + next();
        params << filter.to.addDays(1).toString(u"yyyy-MM-dd"_qs);
    }
    // Sorted by the row number, not the time, so a clock set back does not shuffle the rows.
    return connection.query(u"select "_qs + columns + u" from tdc_log"_qs + where + u" order by log_id desc"_qs,
                            params);
}

QByteArray toCsv(const db::RowSet &rows)
{
    const auto field = core::csvField;
    QString out;
    QStringList header;
    for (const QString &c : rows.columns())
        header << field(c);
    // Written even when there are no rows; every line, the last included, ends in CR LF.
    out += header.join(u',') + u"\r\n"_qs;
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        QStringList cells;
        for (const QString &v : rows.row(r))
            cells << field(v);
        out += cells.join(u',') + u"\r\n"_qs;
    }
    // The mark is put on as raw bytes after the conversion, once, at the very start.
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

} // namespace maintenance::audit
