/*
 * Keeps the queries raised on stored answers: raises them, answers them with or without correcting
 * the value, closes and reopens them, and lists them. A query starts as pending, can be answered
 * only while pending, can be closed from either state, and goes back to pending when reopened.
 * Each change runs in a transaction and hands Connection::byAuthority() two ways to do it:
 * statements written here, which test the user's rights and add an event and an audit record, or a
 * call to a qsd_query_* database function. The status words are both stored and shown, and the
 * rights are a text of five flags.
 */
#include "dataqueries/DataQueries.h"

#include "catalogue/Answer.h"
#include "core/Error.h"
#include "db/Connection.h"
#include "db/RowSet.h"
#include "db/Schema.h"
#include "db/Sql.h"
#include "db/Transaction.h"
#include "doubleentry/Report.h"
#include "maintenance/AuditTrail.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSysInfo>

namespace dataqueries {

namespace {

// The odd one among the survey tables here: its rows are addressed by rowid, the others by GUID.
const QString kKtcc = u"tdc_ktcc"_qs;

// Also serves as the test for a survey table: a name the catalogue doesn't hold, such as a
// workbook's sheet, gives nothing.
std::optional<catalogue::Kind> kindOf(const QString &table)
{
    for (const catalogue::Form &f : catalogue::forms())
        if (f.table == table)
            return f.kind;
    return std::nullopt;
}

// Only the survey tables and their own columns ever reach statement text.
void checkPlace(const QString &table, const QString &column)
{
    // Names can't be bound as parameters, so they are compared with the known tables and columns
    // before a statement is put together from them.
    if (!kindOf(table))
        throw db::Error(u"不能对表“%1”提出质疑"_qs.arg(table));
    if (!db::schema::columns(table).contains(column))
        throw db::Error(u"表 %1 没有列 %2"_qs.arg(table, column));
}

QString subjectColumn(const QString &table)
{
    if (table == kKtcc)
        return u"xmmc"_qs;
    if (table == u"tdc_xmfzr")
        return u"项目名称"_qs;
    return u"单位名称"_qs;
}

// The row of `key` (see rowKey()) as parameter $`parameter`.
QString rowCondition(const QString &table, int parameter = 1)
{
    // The number must fit the place in the caller's parameter list: 1 when the key comes first, 2
    // in answerOnFile(), where $1 is the new value.
    return (table == kKtcc ? u"rowid = $"_qs : uR"("GUID" = $)"_qs) + QString::number(parameter);
}

QVariant rowKey(const QString &table, const QString &key)
{
    // The key is kept as text in every query; for an output it is turned back into the number that
    // rowid is compared with. A text that is no number becomes 0.
    return table == kKtcc ? QVariant(key.toLongLong()) : QVariant(key);
}

// The stored value and the row's unit or project name; nothing when the row is gone.
std::optional<std::pair<QString, QString>> storedAnswer(db::Connection &c, const QString &table, const QString &key,
                                                        const QString &column)
{
    // The table name goes in unquoted, so checkPlace() must have accepted it before.
    const db::RowSet row =
        c.query(u"select "_qs + db::sql::quoted(column) + u", "_qs + db::sql::quoted(subjectColumn(table))
                    + u" from "_qs + table + u" where "_qs + rowCondition(table),
                {rowKey(table, key)});
    if (row.isEmpty())
        return std::nullopt;
    return std::make_pair(row.value(0, 0), row.value(0, 1));
}

QString now()
{
    // Local time, written from year down to second, so that sorting the text sorts by time.
    return QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_qs);
}

// fromRow() reads these by position: a column added or moved here must be added or moved there
// too.
const QString kColumns = u"query_id, table_name, row_key, subject, column_name, raised_value, query_text, raised_by, "
                         "raised_at, status, answer, corrected, new_value, changed_by, changed_at"_qs;

Query fromRow(const db::RowSet &rows, qsizetype r)
{
    Query q;
    q.id = rows.value(r, 0).toLongLong();
    q.table = rows.value(r, 1);
    q.key = rows.value(r, 2);
    q.subject = rows.value(r, 3);
    q.column = rows.value(r, 4);
    q.raisedValue = rows.value(r, 5);
    q.text = rows.value(r, 6);
    q.raisedBy = rows.value(r, 7);
    q.raisedAt = rows.value(r, 8);
    q.status = rows.value(r, 9);
    q.answer = rows.value(r, 10);
    // answerOnFile() stores 1 or 0, and the row set gives it back as text.
    q.corrected = rows.value(r, 11) == u"1";
    q.newValue = rows.value(r, 12);
    q.changedBy = rows.value(r, 13);
    q.changedAt = rows.value(r, 14);
    return q;
}

// For callers that can't go on without the query: it throws where find() returns nothing.
Query load(db::Connection &c, qint64 id)
{
    const db::RowSet rows = c.query(u"select "_qs + kColumns + u" from tdc_query where query_id = $1"_qs, {id});
    if (rows.isEmpty())
        throw db::Error(u"质疑 %1 已不在库中"_qs.arg(id));
    return fromRow(rows, 0);
}

// Adds one line to the query's history, with the status it has after the step. tdc_query itself
// holds just the latest state, so earlier answers and values can be read only from here.
void event(db::Connection &c, qint64 id, const QString &action, const QString &status, const QString &text,
           const QString &oldValue = {}, const QString &newValue = {})
{
    c.exec(u"insert into tdc_query_event (query_id, event_time, user_id, action, status, event_text, old_value, "
           "new_value) values ($1, $2, $3, $4, $5, $6, $7, $8)"_qs,
           {id, now(), maintenance::audit::currentAccount(), action, status, text, oldValue, newValue});
}

QString trailAction()
{
    return maintenance::audit::queried();
}

// Opens no transaction of its own: the caller holds one, so that the query, its event and the
// audit record are stored together, and raiseFromFindings() can raise many in one go.
qint64 raiseIn(db::Connection &c, const NewQuery &nq, const QString &rights)
{
    checkPlace(nq.table, nq.column);
    if (nq.text.trimmed().isEmpty())
        throw db::Error(u"请填写质疑的内容"_qs);
    const auto stored = storedAnswer(c, nq.table, nq.key, nq.column);
    if (!stored)
        throw db::Error(u"这份调查表已不在库中，不能对它提出质疑"_qs);
    // Value and name are copied into the query, which thus still shows what was questioned after
    // the answer has been changed.
    const auto &[value, subject] = *stored;
    // All three texts go into one arg() call, which fills the places at once; chained calls would
    // take a "%1" or "%2" inside a stored value for a place to fill.
    const QString detail = u"%1 “%2”：%3"_qs.arg(questionTitle(nq.table, nq.column), value, nq.text.trimmed());
    return c.byAuthority(
        [&] {
            // Either the entry right for this table or the second flag is enough. "01000" may
            // raise on every survey table, "10000" only on tdc_kyglz and tdc_flyxgz. The length is
            // tested before the flag is read.
            if (!mayEnter(rights, nq.table) && !(rights.size() == 5 && rights[1] == u'1'))
                throw db::Error(u"您没有查询或录入这类调查表的权限，不能提出质疑"_qs);
            c.exec(u"insert into tdc_query (table_name, row_key, subject, column_name, raised_value, query_text, "
                   "raised_by, raised_at, status) values ($1, $2, $3, $4, $5, $6, $7, $8, $9)"_qs,
                   {nq.table, nq.key, subject, nq.column, value, nq.text.trimmed(),
                    maintenance::audit::currentAccount(), now(), pending()});
            // Must be read before the event and the audit record are written, since their inserts
            // would change the last row id.
            const qint64 id = c.lastInsertRowId();
            event(c, id, u"提出"_qs, pending(), nq.text.trimmed(), value);
            maintenance::audit::record(
                c, {trailAction(), nq.table, nq.key, subject, u"提出质疑 %1：%2"_qs.arg(id).arg(detail)});
            return id;
        },
        [&] {
            // The function returns the new query's id. It is sent the machine's name, but neither
            // the rights text nor the account.
            return c
                .query(u"select qsd_query_raise($1, $2, $3, $4, $5, $6, $7, $8)"_qs,
                       {nq.table, nq.key, subject, nq.column, value, nq.text.trimmed(), detail,
                        QSysInfo::machineHostName()})
                .value(0, 0)
                .toLongLong();
        });
}

} // namespace

// These words are stored in the status column and compared with it, so a changed wording would no
// longer match the rows already there.
QString pending()
{
    return u"待回复"_qs;
}
QString answered()
{
    return u"已回复"_qs;
}
QString closed()
{
    return u"已关闭"_qs;
}
QStringList statuses()
{
    return {pending(), answered(), closed()};
}

// The place of the entry flag in the rights text, counted from 1; 0 stands for a table nobody may
// enter. Outputs share the flag of the project questionnaire they belong to.
int entryRight(const QString &table)
{
    if (table == u"tdc_kyglz" || table == u"tdc_flyxgz")
        return 1;
    if (table == u"tdc_xmfzr" || table == kKtcc)
        return 3;
    return 0;
}

// A rights text that isn't exactly five characters long grants nothing.
bool mayEnter(const QString &rights, const QString &table)
{
    const int n = entryRight(table);
    return n > 0 && rights.size() == 5 && rights[n - 1] == u'1';
}

bool hasEveryRight(const QString &rights)
{
    return rights == u"11111";
}

// For question 3 in column X this gives "第 3 题（X）". Header fields have no number, and unknown
// tables or columns no question; both fall back to the plain column name.
QString questionTitle(const QString &table, const QString &column)
{
    const auto kind = kindOf(table);
    const catalogue::Question *q = kind ? catalogue::find(*kind, column) : nullptr;
    if (!q || q->number.isEmpty())
        return column;
    return u"第 %1 题（%2）"_qs.arg(q->number, column);
}

qint64 raise(db::Connection &connection, const NewQuery &query, const QString &rights)
{
    db::Transaction tx(connection);
    const qint64 id = raiseIn(connection, query, rights);
    tx.commit();
    return id;
}

// One transaction for the whole list: if any finding is refused with an exception, the commit
// isn't reached for the others either. Findings that can't be placed or already have an open query
// are passed over and not counted.
int raiseFromFindings(db::Connection &connection, const std::vector<checks::Finding> &findings, const QString &rights)
{
    // Takes an output's key apart: "类别 1 第 2 项" gives category "1" and number "2". It must follow
    // the wording the checks use for that key.
    static const QRegularExpression item(u"^类别 (\\S+) 第 (\\S+) 项$"_qs);
    db::Transaction tx(connection);
    int raised = 0;
    for (const checks::Finding &f : findings) {
        if (!kindOf(f.table))
            continue; // a workbook's row
        QString key = f.key;
        if (f.table == kKtcc) {
            const QRegularExpressionMatch m = item.match(f.key);
            if (!m.hasMatch())
                continue;
            // The finding carries no rowid, so the row is found by project, category and number,
            // with blanks around them dropped on both sides. xh is cast to text to be trimmed and
            // compared with the captured text. Of several equal rows the lowest rowid is taken.
            const db::RowSet row =
                connection.query(u"select rowid from tdc_ktcc where trim(xmmc, $1) = $2 and trim(dm, $1) = $3 "
                                 "and trim(cast(xh as text), $1) = $4 order by rowid"_qs,
                                 {db::sql::blanks(), f.subject.trimmed(), m.captured(1), m.captured(2)});
            if (row.isEmpty())
                continue;
            key = row.value(0, 0);
        }
        // Open means not closed, so an answered query blocks a new one as well. The count also
        // sees what this transaction has inserted, so two findings on the same answer in one list
        // raise one query.
        const db::RowSet open = connection.query(
            u"select count(*) from tdc_query where table_name = $1 and row_key = $2 and column_name = $3 and status <> $4"_qs,
            {f.table, key, f.column, closed()});
        if (open.value(0, 0) != u"0")
            continue;
        raiseIn(connection, {f.table, key, f.column, f.rule}, rights);
        ++raised;
    }
    tx.commit();
    return raised;
}

// An empty result means there is no objection, which includes a column the catalogue has no
// question for.
QString valueProblem(const QString &table, const QString &column, const QString &value)
{
    const auto kind = kindOf(table);
    const catalogue::Question *q = kind ? catalogue::find(*kind, column) : nullptr;
    if (!q)
        return {};
    const catalogue::Answer a = catalogue::answer(*q, value);
    QString rule;
    // These two statuses are faults of the value itself. A value that reads well can still be one
    // the form refuses to save, which formCheck() decides.
    if (a.status == catalogue::Status::NotAmongItems || a.status == catalogue::Status::Invalid)
        rule = a.why.isEmpty() ? catalogue::statusName(a.status) : a.why;
    else
        rule = catalogue::formCheck(*q, a);
    if (rule.isEmpty())
        return {};
    return u"“%1”不能作为%2的答案：%3"_qs.arg(value, questionTitle(table, column), rule);
}

namespace {

// The direct way of answering: the corrected value, the query's new state, its event and the audit
// record. It relies on answer() for the transaction and for having checked the column and the new
// value.
void answerOnFile(db::Connection &connection, const Query &q, const QString &answerText,
                  const std::optional<QString> &newValue, const QString &rights, const QString &detail)
{
    const qint64 id = q.id;
    // Stricter than raising: the second flag doesn't help here, because an answer may change the
    // stored data.
    if (!mayEnter(rights, q.table))
        throw db::Error(u"您没有录入这类调查表的权限，不能回复质疑"_qs);
    if (q.status != pending())
        throw db::Error(u"这条质疑的状态是%1，只能回复待回复的质疑"_qs.arg(q.status));
    QString old;
    if (newValue) {
        // Read again now, since the answer may have been changed after the query was raised; the
        // event records the value that is really replaced.
        const auto stored = storedAnswer(connection, q.table, q.key, q.column);
        if (!stored)
            throw db::Error(u"质疑的调查表已不在库中，不能修改它的答案"_qs);
        old = stored->first;
        connection.exec(u"update "_qs + q.table + u" set "_qs + db::sql::quoted(q.column) + u" = $1 where "_qs
                            + rowCondition(q.table, 2),
                        {*newValue, rowKey(q.table, q.key)});
    }
    // corrected is kept apart from new_value because an answer may be corrected to empty: 1 with
    // an empty text is a correction, 0 means the value was left alone.
    connection.exec(u"update tdc_query set status = $1, answer = $2, corrected = $3, new_value = $4, changed_by = $5, "
                    "changed_at = $6 where query_id = $7"_qs,
                    {answered(), answerText.trimmed(), newValue ? 1 : 0, newValue.value_or(QString()),
                     maintenance::audit::currentAccount(), now(), id});
    event(connection, id, u"回复"_qs, answered(), answerText.trimmed(), old, newValue.value_or(QString()));
    maintenance::audit::record(connection,
                               {trailAction(), q.table, q.key, q.subject, u"回复质疑 %1：%2"_qs.arg(id).arg(detail)});
}

} // namespace

// Without newValue the stored answer stays as it is and only the reply is recorded.
void answer(db::Connection &connection, qint64 id, const QString &answerText, const std::optional<QString> &newValue,
            const QString &rights)
{
    if (answerText.trimmed().isEmpty())
        throw db::Error(u"请填写回复的内容"_qs);
    db::Transaction tx(connection);
    // Loaded inside the transaction, as its table, key and column decide which stored answer gets
    // changed.
    const Query q = load(connection, id);
    if (newValue) {
        checkPlace(q.table, q.column);
        // Tested before byAuthority(), so the value must pass the question's rules whichever way
        // the change is then written.
        if (const QString problem = valueProblem(q.table, q.column, *newValue); !problem.isEmpty())
            throw db::Error(problem);
    }
    QString detail = answerText.trimmed();
    if (newValue)
        detail += u"；%1 由“%2”改为“%3”"_qs.arg(questionTitle(q.table, q.column), q.raisedValue, *newValue);
    connection.byAuthority([&] { answerOnFile(connection, q, answerText, newValue, rights, detail); },
                           [&] {
                               // Whether there is a new value is sent as a parameter of its own,
                               // as an empty text alone could also mean a correction to empty.
                               connection.query(u"select qsd_query_answer($1, $2, $3, $4, $5, $6)"_qs,
                                                {id, answerText.trimmed(), newValue.has_value(),
                                                 newValue.value_or(QString()), detail, QSysInfo::machineHostName()});
                           });
    tx.commit();
}

namespace {

// Tests the right, then whether the step fits the present status. Closing takes a pending or an
// answered query; reopening takes only a closed one.
void setStatusOnFile(db::Connection &connection, qint64 id, const QString &status, const QString &text,
                     const QString &rights, const QString &what, const QString &detail)
{
    if (!hasEveryRight(rights))
        throw db::Error(u"只有拥有全部权限的用户才能关闭或重新打开质疑"_qs);
    const Query q = load(connection, id);
    if (status == closed() && q.status == closed())
        throw db::Error(u"这条质疑已关闭"_qs);
    if (status == pending() && q.status != closed())
        throw db::Error(u"只有已关闭的质疑才能重新打开"_qs);
    // Answer, corrected and new_value are left alone, so a reopened query still shows its former
    // reply until it is answered again.
    connection.exec(u"update tdc_query set status = $1, changed_by = $2, changed_at = $3 where query_id = $4"_qs,
                    {status, maintenance::audit::currentAccount(), now(), id});
    event(connection, id, what, status, text.trimmed());
    maintenance::audit::record(connection, {trailAction(), q.table, q.key, q.subject, detail});
}

void setStatus(db::Connection &connection, qint64 id, const QString &status, const QString &text, const QString &rights)
{
    db::Transaction tx(connection);
    // Any status but closed counts as reopening; close() and reopen() pass only closed() and
    // pending().
    const QString what = status == closed() ? u"关闭"_qs : u"重新打开"_qs;
    // Closing query 12 gives "关闭质疑 12"; reopening it with a reason gives "重新打开质疑 12：" and the
    // reason. The user's text is filled in last, so a "%" in it is not taken for a place.
    const QString detail =
        u"%1质疑 %2%3"_qs.arg(what).arg(id).arg(text.trimmed().isEmpty() ? QString() : u"："_qs + text.trimmed());
    connection.byAuthority([&] { setStatusOnFile(connection, id, status, text, rights, what, detail); },
                           [&] {
                               connection.query(u"select qsd_query_status($1, $2, $3, $4, $5)"_qs,
                                                {id, status, text.trimmed(), detail, QSysInfo::machineHostName()});
                           });
    tx.commit();
}

} // namespace

void close(db::Connection &connection, qint64 id, const QString &rights)
{
    setStatus(connection, id, closed(), {}, rights);
}

void reopen(db::Connection &connection, qint64 id, const QString &text, const QString &rights)
{
    setStatus(connection, id, pending(), text, rights);
}

// Status and person are narrowed down by the database, unit and question afterwards in memory,
// because a question's title comes from the catalogue and isn't stored. A database without the
// table has no queries.
std::vector<Query> list(db::Connection &connection, const Filter &filter)
{
    if (!connection.hasTable(u"tdc_query"_qs))
        return {};
    // Always true, so that each condition added below can simply begin with "and".
    QString where = u" where 1 = 1"_qs;
    db::Params params;
    if (!filter.status.isEmpty()) {
        // Appended before the number is taken, so that size() is the parameter's own number. With
        // both filters set, status is $1 and the person $2; with the person alone, it is $1.
        params << filter.status;
        where += u" and status = $"_qs + QString::number(params.size());
    }
    if (!filter.person.trimmed().isEmpty()) {
        // One parameter used in two places: the person may have raised the query or been the last
        // to handle it.
        params << filter.person.trimmed();
        where += u" and (raised_by = $%1 or changed_by = $%1)"_qs.arg(params.size());
    }
    const db::RowSet rows =
        connection.query(u"select "_qs + kColumns + u" from tdc_query"_qs + where + u" order by query_id"_qs, params);
    std::vector<Query> out;
    const QString unit = filter.unit.trimmed(), question = filter.column.trimmed();
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        Query q = fromRow(rows, r);
        if (!unit.isEmpty() && !q.subject.contains(unit))
            continue;
        // Matches the exact column name or any part of the title, so a question number as well as
        // a piece of the column's name will do.
        if (!question.isEmpty() && q.column != question && !questionTitle(q.table, q.column).contains(question))
            continue;
        out.push_back(std::move(q));
    }
    return out;
}

std::optional<Query> find(db::Connection &connection, qint64 id)
{
    const db::RowSet rows =
        connection.query(u"select "_qs + kColumns + u" from tdc_query where query_id = $1"_qs, {id});
    if (rows.isEmpty())
        return std::nullopt;
    return fromRow(rows, 0);
}

// Replied queries count as open here, as only closing ends one. For an output the key is its rowid
// as text, the form in which raiseFromFindings() stores it.
std::vector<Query> openOn(db::Connection &connection, const QString &table, const QString &key)
{
    if (key.isEmpty() || !connection.hasTable(u"tdc_query"_qs))
        return {};
    const db::RowSet rows = connection.query(u"select "_qs + kColumns
                                                 + u" from tdc_query where table_name = $1 and row_key = $2 and "
                                                   "status <> $3 order by query_id"_qs,
                                             {table, key, closed()});
    std::vector<Query> out;
    for (qsizetype r = 0; r < rows.rowCount(); ++r)
        out.push_back(fromRow(rows, r));
    return out;
}

// Thirteen titles, matched to the cells of toLine() by position.
QStringList headers()
{
    return {u"编号"_qs,       u"调查表"_qs,     u"单位或项目"_qs, u"问题"_qs, u"质疑时的值"_qs,
            u"质疑内容"_qs,   u"提出人"_qs,     u"提出时间"_qs,   u"状态"_qs, u"回复"_qs,
            u"改正后的值"_qs, u"最后处理人"_qs, u"处理时间"_qs};
}

// A table the catalogue doesn't know is shown by its stored name. The new value appears only for a
// corrected answer, so an empty cell there can mean either no correction or a correction to empty.
QStringList toLine(const Query &q)
{
    const auto kind = kindOf(q.table);
    return {QString::number(q.id),
            kind ? catalogue::form(*kind).title : q.table,
            q.subject,
            questionTitle(q.table, q.column),
            q.raisedValue,
            q.text,
            q.raisedBy,
            q.raisedAt,
            q.status,
            q.answer,
            q.corrected ? q.newValue : QString(),
            q.changedBy,
            q.changedAt};
}

void save(const std::vector<Query> &queries, const QString &path)
{
    std::vector<QStringList> rows;
    for (const Query &q : queries)
        rows.push_back(toLine(q));
    doubleentry::saveTable(path, u"质疑"_qs, headers(), rows);
}

} // namespace dataqueries
