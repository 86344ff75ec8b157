/*
 * Records that a questionnaire was typed twice, with the fields on which the typings differed, and
 * sums these records up as a status table. recordVerification writes one row per verification and
 * one per field choice. isVerified and readVerificationStatus find them again by kind and GUID,
 * where the kind is stored as the table name given by tableOf. statusHeader and statusRows turn
 * the status into texts, and the functions that query the database make sure of the tables
 * themselves.
 */
#include "doubleentry/Verification.h"

#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Transaction.h"

#include <algorithm>
#include <optional>

namespace doubleentry {

using catalogue::Kind;

namespace {

// The kinds covered by the status, in the order they appear there. Outputs are not among them.
const Kind kKinds[] = {Kind::ResearchManager, Kind::NonStakeholder, Kind::Performance};

// Must name the same column that retypedQuestions leaves out, as both stand for what identifies
// the questionnaire.
QString keyColumn(Kind kind)
{
    return kind == Kind::Performance ? u"项目名称"_qs : u"单位名称"_qs;
}

} // namespace

void ensureVerificationTables(db::Connection &connection)
{
    db::schema::ensureVerificationTables(connection);
}

// The result is also the value stored in the kind column of tdc_verification, so renaming a table
// in the catalogue would cut its earlier verifications off.
QString tableOf(Kind kind)
{
    return catalogue::form(kind).table;
}

// Only a non-stakeholder questionnaire has the day in its key; the other kinds ignore the date.
// The first ten characters of "2024-03-05 10:20:30" are "2024-03-05", so the time of day is
// dropped.
QString questionnaireKey(Kind kind, const QString &unitOrProject, const QString &filled)
{
    if (kind != Kind::NonStakeholder)
        return unitOrProject.trimmed();
    return unitOrProject.trimmed() + u"，"_qs + filled.trimmed().left(10);
}

// Several inserts that belong together, without a transaction of its own; storeVerified calls it
// inside one. The stored number of differences is the number of choices passed in, including those
// that kept the first value.
qint64 recordVerification(db::Connection &connection, const VerificationRecord &r)
{
    ensureVerificationTables(connection);
    connection.exec(
        uR"(insert into tdc_verification (user_id, verified_at, kind, questionnaire, "GUID", differences) )"
        u"values ($1, $2, $3, $4, $5, $6)"_qs,
        {r.user, r.at.toString(u"yyyy-MM-dd hh:mm:ss"_qs), tableOf(r.kind), r.key, r.guid, qint64(r.fields.size())});
    // Read straight after the insert, before another one can change it; the field rows point to
    // their verification by this id.
    const qint64 id = connection.lastInsertRowId();
    db::Statement field = connection.prepare(
        u"insert into tdc_verification_field (verification, column_name, first_value, second_value, chosen_value) "
        "values ($1, $2, $3, $4, $5)"_qs);
    for (const FieldChoice &f : r.fields) {
        field.bindAll({id, f.column, f.first, f.second, f.chosen});
        field.execute();
        // The prepared statement is used again for the next field, so it is reset after each run.
        field.reset();
    }
    return id;
}

// Kind and GUID are matched together, and one record is enough, however often the questionnaire
// was verified.
bool isVerified(db::Connection &connection, Kind kind, const QString &guid)
{
    ensureVerificationTables(connection);
    return !connection
                .query(uR"(select 1 from tdc_verification where kind = $1 and "GUID" = $2 limit 1)"_qs,
                       {tableOf(kind), guid})
                .isEmpty();
}

VerificationStatus readVerificationStatus(db::Connection &connection)
{
    ensureVerificationTables(connection);
    VerificationStatus s;
    for (Kind kind : kKinds) {
        const QString table = tableOf(kind), key = keyColumn(kind);
        KindStatus k;
        k.kind = kind;
        // Table and column names come from the catalogue, never from input.
        const db::RowSet rows =
            connection.query(uR"(select "GUID", ")"_qs + key
                                 + uR"(", "填写日期", exists (select 1 from tdc_verification v where v.kind = $1 )"
                                   uR"(and v."GUID" = t."GUID") from )"_qs
                                 + table + u" t order by \""_qs + key + u"\", \"填写日期\""_qs,
                             {table});
        for (qsizetype r = 0; r < rows.rowCount(); ++r) {
            if (rows.value(r, 3) == u"1") {
                ++k.verified;
                continue;
            }
            ++k.unverified;
            s.unverified.push_back(
                {kind, rows.value(r, 0), questionnaireKey(kind, rows.value(r, 1), rows.value(r, 2)), rows.value(r, 2)});
        }
        // Counts the records themselves, so repeated verifications add up and this number can be
        // larger than k.verified. It is the base for the error rates of the fields.
        k.verifications =
            connection.query(u"select count(*) from tdc_verification where kind = $1"_qs, {table}).value(0, 0).toInt();
        s.kinds.push_back(k);

        // Gives for each column the number of verifications in which it differed. A column that
        // never differed has no row and is missing from the status.
        const db::RowSet fields =
            connection.query(u"select f.column_name, count(distinct f.verification) from tdc_verification_field f join "
                             u"tdc_verification v "
                             "on v.id = f.verification where v.kind = $1 group by f.column_name"_qs,
                             {table});
        for (qsizetype r = 0; r < fields.rowCount(); ++r) {
            FieldErrors e;
            e.kind = kind;
            e.column = fields.value(r, 0);
            // A column no longer in the catalogue keeps its name and count, with number and text
            // left empty.
            if (const catalogue::Question *q = catalogue::find(kind, e.column)) {
                e.number = q->number;
                e.label = q->text;
            }
            e.count = fields.value(r, 1).toInt();
            e.verifications = k.verifications;
            s.fields.push_back(e);
        }
    }
    // Highest share first, then the larger count: 2 of 4 comes before 3 of 10, and 5 of 10 before
    // 1 of 2. The cast keeps the division from being cut to whole numbers, and the test avoids
    // dividing by zero.
    std::stable_sort(s.fields.begin(), s.fields.end(), [](const FieldErrors &a, const FieldErrors &b) {
        const double ra = a.verifications ? double(a.count) / a.verifications : 0;
        const double rb = b.verifications ? double(b.count) / b.verifications : 0;
        return ra != rb ? ra > rb : a.count > b.count;
    });
    return s;
}

// Eight columns, matched by position with the rows of statusRows; a new column has to be added to
// each kind of row there.
QStringList statusHeader()
{
    return {u"内容"_qs, u"问卷"_qs, u"单位或项目"_qs, u"题号"_qs, u"字段"_qs, u"题目"_qs, u"数量"_qs, u"比例"_qs};
}

std::vector<QStringList> statusRows(const VerificationStatus &status)
{
    std::vector<QStringList> rows;
    auto percent = [](int part, int whole) {
        // One of three gives "33.3%". With nothing to divide by the cell stays blank, so an empty
        // table does not read as 0%.
        return whole ? QString::number(100.0 * part / whole, 'f', 1) + u'%' : QString();
    };
    for (const KindStatus &k : status.kinds) {
        const QString title = catalogue::form(k.kind).title;
        rows.push_back({u"已核对"_qs,
                        title,
                        {},
                        {},
                        {},
                        {},
                        QString::number(k.verified),
                        percent(k.verified, k.verified + k.unverified)});
        rows.push_back({u"未核对"_qs,
                        title,
                        {},
                        {},
                        {},
                        {},
                        QString::number(k.unverified),
                        percent(k.unverified, k.verified + k.unverified)});
    }
    // The share is taken of the verifications of that kind, not of its questionnaires as in the
    // rows above.
    for (const FieldErrors &f : status.fields)
        rows.push_back({u"字段差异"_qs,
                        catalogue::form(f.kind).title,
                        {},
                        f.number,
                        f.column,
                        f.label,
                        QString::number(f.count),
                        percent(f.count, f.verifications)});
    // The questionnaires still to be verified come last, one row each, with only their key filled
    // in.
    for (const UnverifiedQuestionnaire &u : status.unverified)
        rows.push_back({u"未核对问卷"_qs, catalogue::form(u.kind).title, u.key, {}, {}, {}, {}, {}});
    return rows;
}

} // namespace doubleentry
