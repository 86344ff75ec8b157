/*
 * Turns a second typing of a stored questionnaire into stored values, finds where it differs from
 * the first and writes the outcome. readStored fetches a row aligned with the form's questions,
 * and disagreements and storeVerified address its answers by that position. storedForm rewrites a
 * typed text into the stored notation and leaves what it cannot interpret untouched, so that
 * valueProblem can still name it. storeVerified is handed the row read earlier, refuses to go on
 * if the database now holds another, and then updates, audits and records in one transaction.
 */
#include "doubleentry/Reentry.h"

#include "db/Connection.h"
#include "db/Sql.h"
#include "db/Transaction.h"
#include "doubleentry/Comparison.h"
#include "maintenance/AuditTrail.h"

#include <QDate>
#include <QRegularExpression>

#include <algorithm>

namespace doubleentry {

using catalogue::AnswerType;
using catalogue::Kind;
using catalogue::Question;

namespace {

// The performance form asks its questions page by page, in an order of its own; its row keeps the
// columns in the order they were added over the years.
const QStringList &performancePaperOrder()
{
    // Built once, on first use. Only a column's position counts: retypedQuestions sorts by it, so
    // moving a name here moves the question in the order of retyping. A name that is not retyped,
    // such as 项目名称, has no effect.
    static const QStringList order = [] {
        QStringList o{u"填写日期"_qs, u"项目名称"_qs, u"项目编号"_qs, u"立项时间"_qs, u"姓名"_qs, u"项目类别"_qs,
                      u"项目分类"_qs, u"项目分类其他"_qs,
                      // as the project was applied for
                      u"性别"_qs, u"出生日期"_qs, u"学位"_qs, u"研究生导师"_qs, u"技术职称"_qs, u"职业性质"_qs,
                      u"业务职务"_qs, u"行政职务"_qs, u"工作年限"_qs, u"单位名称"_qs, u"单位性质"_qs,
                      u"单位性质其他"_qs, u"单位级别"_qs,
                      // now
                      u"现学位"_qs, u"现研究生导师"_qs, u"现技术职称"_qs, u"现业务职务"_qs, u"现行政职务"_qs,
                      u"现工作年限"_qs, u"单位名称1"_qs, u"单位性质1"_qs, u"单位性质其他1"_qs, u"单位级别1"_qs,
                      // page 2
                      u"q1"_qs};
        for (const char *c : {"q2a", "q2b", "q2c", "q2d", "q3a", "q3b", "q3c", "q3d", "q3e", "q41a", "q41b", "q41c",
                              "q41d", "q42a", "q42b", "q42c", "q42d", "q43a", "q43b", "q44a", "q44b", "q44c", "q44d",
                              "q45a", "q45b", "q45c", "q45d", "q46a", "q46b", "q46c", "q46d", "q47a", "q47b", "q48",
                              // page 3
                              "qq1", "qq2", "qq3", "qq4", "qq5", "qq6", "qq7", "qq8", "qq9", "qq10", "qq11", "qq12",
                              "qq13", "qq14", "qq15"})
            o << QString::fromLatin1(c);
        return o;
    }();
    return order;
}

// Splits a typed multi-choice at "|", but not inside the brackets of an item's text.
QStringList splitItems(const QString &typed)
{
    QStringList out;
    QString current;
    // Both bracket styles share one counter, so "（" may be closed by ")". A stray closing bracket
    // is not counted, because a negative depth would keep later "|" from splitting. "A|有(x|y)|B"
    // gives "A", "有(x|y)" and "B"; after a bracket left open, the rest stays in one piece.
    int depth = 0;
    for (QChar c : typed) {
        if (c == u'(' || c == u'（')
            ++depth;
        else if ((c == u')' || c == u'）') && depth > 0)
            --depth;
        if (c == u'|' && depth == 0) {
            out << current;
            current.clear();
            continue;
        }
        current += c;
    }
    // The last piece has no "|" after it, so it is added here; an empty input therefore gives one
    // empty piece.
    out << current;
    return out;
}

// The text of the text item as typed: "有(…)", "有（…）", "有：…" or "有" alone; none for anything else.
std::optional<QString> itemText(const Question &q, const QString &t)
{
    // The question must have a text item, which both callers check first, and t must be trimmed.
    // An empty text and no text are different results: "有" alone is the item with nothing written
    // beside it, "有abc" is not the item at all.
    const QString item = q.options.at(q.textOption).trimmed();
    if (t == item)
        return QString();
    if (!t.startsWith(item))
        return std::nullopt;
    const QString rest = t.mid(item.size()).trimmed();
    // "有(abc)" leaves "(abc)", five characters, of which mid(1, 3) is "abc". The size test also
    // keeps front() and back() off an empty string.
    if (rest.size() >= 2 && (rest.front() == u'(' || rest.front() == u'（')
        && (rest.back() == u')' || rest.back() == u'）'))
        return rest.mid(1, rest.size() - 2).trimmed();
    if (!rest.isEmpty() && (rest.front() == u':' || rest.front() == u'：'))
        return rest.mid(1).trimmed();
    return std::nullopt;
}

// The item a typed text names, by its text or its label, blanks around it not counted; -1: none.
int plainItem(const Question &q, const QString &t)
{
    // The text item is passed over because its written text has to be taken out as well, which
    // itemText does. If two items match, the first one wins.
    for (int i = 0; i < q.options.size(); ++i)
        if (i != q.textOption && (q.options.at(i).trimmed() == t || q.optionLabel(i).trimmed() == t))
            return i;
    return -1;
}

// Tries the readings from the strictest to the loosest: already in stored notation, a plain item,
// then the text item. The order matters, since the last step accepts whatever is left.
QString storedChoice(const Question &q, const QString &typed)
{
    if (!catalogue::decodeChoice(q, typed).unexpected)
        return typed;
    const QString t = typed.trimmed();
    // Returns the item's own text and not the typed one, so a label, or a text typed without its
    // surrounding blanks, becomes exactly what the catalogue holds.
    if (const int i = plainItem(q, t); i >= 0)
        return q.options.at(i);
    if (q.textOption < 0)
        return typed;
    // On paper the text stands beside its item; typed alone it is that text.
    return catalogue::encodeChoice(q, q.textOption, itemText(q, t).value_or(t));
}

// Reads the parts into one tick per item and lets the catalogue write them out again, so the order
// of typing is lost. A single part that names no item gives back the whole input unchanged;
// dropping just that part would hide it from valueProblem.
QString storedMulti(const Question &q, const QString &typed)
{
    std::vector<bool> ticked(size_t(q.options.size()), false);
    QString text;
    int count = 0;
    for (const QString &part : splitItems(typed)) {
        const QString t = part.trimmed();
        // Empty parts, as in "A||B" or after a final "|", do not count as unknown items.
        if (t.isEmpty())
            continue;
        int i = plainItem(q, t);
        if (i < 0 && q.textOption >= 0) {
            if (const std::optional<QString> own = itemText(q, t)) {
                i = q.textOption;
                text = *own;
            }
        }
        if (i < 0)
            return typed;
        // Counts different items, not parts: "A|A" gives 1, so an exclusive item typed twice is
        // not taken for a forbidden combination. When the text item is repeated, its last text is
        // kept.
        if (!ticked[size_t(i)])
            ++count;
        ticked[size_t(i)] = true;
    }
    for (int i : q.exclusive)
        if (ticked[size_t(i)] && count > 1)
            return typed; // no form writes it; valueProblem says so
    return catalogue::encodeMulti(q, ticked, text);
}

// Accepts "-", "/" and "." between the parts and pads them: "2024/3/5" becomes "2024-03-05", or
// "2024-03-05 00:00:00" for a question that stores a time. Input that does not match, or names no
// real day or time such as 2023-02-30, is returned as typed.
QString storedDate(const Question &q, const QString &typed)
{
    static const QRegularExpression pattern(
        uR"(^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})(?:\s+(\d{1,2}):(\d{2}):(\d{2}))?$)"_qs);
    const QRegularExpressionMatch m = pattern.match(typed.trimmed());
    if (!m.hasMatch())
        return typed;
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The time is optional as a whole, so an empty fourth group means none was typed and midnight
    // is used.
    const QTime time = m.captured(4).isEmpty()
                           ? QTime(0, 0)
                           : QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!d.isValid() || !time.isValid())
        return typed;
    // A time typed for a plain date must still be a valid one to get here, but is then dropped.
    if (q.type == AnswerType::Date)
        return d.toString(u"yyyy-MM-dd"_qs);
    return QDateTime(d, time).toString(u"yyyy-MM-dd hh:mm:ss"_qs);
}

} // namespace

// Returns positions in the form's question list, not columns, so that they also index the rows of
// readStored. The date 填写日期 is left out only for the two cognition kinds; the performance form has
// it typed again.
std::vector<int> retypedQuestions(Kind kind)
{
    const QString name = kind == Kind::Performance ? u"项目名称"_qs : u"单位名称"_qs;
    const bool savedAt = kind == Kind::ResearchManager || kind == Kind::NonStakeholder;
    std::vector<int> out;
    const auto &qs = catalogue::form(kind).questions;
    for (size_t i = 0; i < qs.size(); ++i) {
        const Question &q = qs[i];
        if (q.hidden || q.column == name || (savedAt && q.column == u"填写日期"))
            continue;
        out.push_back(int(i));
    }
    if (kind == Kind::Performance) {
        // A column the paper order does not know goes last rather than nowhere.
        auto place = [&](int i) {
            const qsizetype at = performancePaperOrder().indexOf(qs[size_t(i)].column);
            return at < 0 ? performancePaperOrder().size() : at;
        };
        // Stable, so that several columns missing from the paper order, which all get the same
        // place, keep their catalogue order among themselves.
        std::stable_sort(out.begin(), out.end(), [&](int a, int b) { return place(a) < place(b); });
    }
    return out;
}

// The column rules of a kind come before the general rule by answer type, so a listed column gets
// its special control whatever its type. Multi-choice is settled first and cannot be overridden by
// a column.
Control controlOf(Kind kind, const Question &q)
{
    if (q.type == AnswerType::MultiChoice)
        return Control::Boxes;
    switch (kind) {
    case Kind::ResearchManager:
        if (q.column == u"Q18")
            return Control::Lines;
        break;
    case Kind::NonStakeholder:
        if (q.column == u"Q25")
            return Control::Lines;
        break;
    case Kind::Performance:
        if (q.column == u"q48" || q.column == u"qq13")
            return Control::Lines;
        if (q.column == u"qq1" || q.column == u"qq2" || q.column == u"qq3")
            return Control::YesNoBoxes;
        if (q.column == u"q47a")
            return Control::YesNoRadios;
        // The same table that lists the addends decides which fields are totals, so a total added
        // there is no longer offered for typing.
        for (const ComputedTotal &t : computedTotals(kind))
            if (t.total == q.column)
                return Control::Total;
        break;
    case Kind::Outputs:
        break;
    }
    return q.type == AnswerType::Choice ? Control::List : Control::Line;
}

// Both lists are static because a reference is returned; it stays valid for the whole run.
const std::vector<ComputedTotal> &computedTotals(Kind kind)
{
    static const std::vector<ComputedTotal> none;
    static const std::vector<ComputedTotal> performance{
        {u"q2d"_qs, {u"q2a"_qs, u"q2b"_qs, u"q2c"_qs}},
        {u"q3e"_qs, {u"q3a"_qs, u"q3b"_qs, u"q3c"_qs, u"q3d"_qs}},
        {u"q44a"_qs, {u"q44b"_qs, u"q44c"_qs}},
        {u"q45a"_qs, {u"q45b"_qs, u"q45c"_qs, u"q45d"_qs}},
        {u"q46a"_qs, {u"q46b"_qs, u"q46c"_qs, u"q46d"_qs}},
    };
    return kind == Kind::Performance ? performance : none;
}

// Blank addends are skipped, so "1", "" and "2.5" give "3.5". An empty result means that nothing
// was typed yet, while no result means that some addend is not a number.
std::optional<QString> totalOf(const QStringList &addends)
{
    double sum = 0;
    bool any = false;
    for (const QString &a : addends) {
        const QString t = a.trimmed();
        if (t.isEmpty())
            continue;
        if (!catalogue::isNumber(t))
            return std::nullopt;
        sum += t.toDouble();
        any = true;
    }
    if (!any)
        return QString();
    // As the form writes it: fifteen digits, no exponent, no trailing zeros.
    QString text = QString::number(sum, 'g', 15);
    // The 'g' format changes to an exponent for very large and very small sums: 1e15 comes out as
    // "1e+15". It is written again with fixed decimals and trimmed from the right to
    // "1000000000000000". The test for "." ends the trimming there, before it reaches the zeros of
    // the whole number.
    if (text.contains(u'e')) {
        text = QString::number(sum, 'f', 15);
        while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.')))
            text.chop(1);
    }
    return text;
}

QString storedForm(const Question &q, const QString &typed)
{
    // Blanks alone count as no answer, except in free text, which is kept exactly as typed.
    if (typed.trimmed().isEmpty())
        return q.type == AnswerType::Text ? typed : QString();
    switch (q.type) {
    case AnswerType::Choice:
        return storedChoice(q, typed);
    case AnswerType::MultiChoice:
        return storedMulti(q, typed);
    case AnswerType::Number:
        return typed.trimmed();
    case AnswerType::Date:
    case AnswerType::DateTime:
        return storedDate(q, typed);
    case AnswerType::Text:
        break;
    }
    return typed;
}

// Only the table name is joined into the statement, and it comes from the catalogue; the key is
// bound as a parameter.
std::optional<QString> identification(db::Connection &connection, Kind kind, const QString &guid)
{
    const QString table = catalogue::form(kind).table;
    const QString sql =
        kind == Kind::Performance
            ? u"select \"项目名称\" from "_qs + table + uR"( where "GUID" = $1)"_qs
            : u"select \"单位名称\" || '  ' || \"填写日期\" from "_qs + table + uR"( where "GUID" = $1)"_qs;
    const db::RowSet row = connection.query(sql, {guid});
    if (row.isEmpty())
        return std::nullopt;
    return row.value(0, 0);
}

std::optional<QStringList> readStored(db::Connection &connection, Kind kind, const QString &guid)
{
    const catalogue::Form &form = catalogue::form(kind);
    QStringList columns;
    // The columns are selected in question order, which is what makes position i of the result the
    // answer to question i.
    for (const Question &q : form.questions)
        columns << q.column;
    const db::RowSet row = connection.query(
        u"select "_qs + db::sql::columnList(columns) + u" from "_qs + form.table + uR"( where "GUID" = $1)"_qs, {guid});
    if (row.isEmpty())
        return std::nullopt;
    return row.row(0);
}

// Both rows must be as long as the form's question list, including the questions that are not
// retyped, because they are indexed by question position and passed whole to rowOf. The result
// follows the order of retypedQuestions.
std::vector<Disagreement> disagreements(Kind kind, const QStringList &stored, const QStringList &second)
{
    const auto &qs = catalogue::form(kind).questions;
    const catalogue::RowValue first = rowOf(kind, stored), again = rowOf(kind, second);
    std::vector<Disagreement> out;
    for (int i : retypedQuestions(kind))
        if (!sameAnswer(qs[size_t(i)], stored.at(i), second.at(i), first, again))
            out.push_back({i, stored.at(i), second.at(i)});
    return out;
}

// An empty result means that the value is acceptable, and an empty value is. Of the statuses, only
// NotAmongItems and Invalid are problems; an invalid value without a wording of its own here falls
// back to the catalogue's explanation.
QString valueProblem(const Question &q, const QString &value)
{
    if (value.isEmpty())
        return {};
    // What the form could have written is what reads as an answer.
    const catalogue::Answer a = catalogue::answer(q, value);
    switch (a.status) {
    case catalogue::Status::NotAmongItems:
        return q.type == AnswerType::MultiChoice ? u"含有该题没有的选项"_qs : u"不是该题的选项"_qs;
    case catalogue::Status::Invalid:
        break;
    default:
        return {};
    }
    switch (a.problem) {
    case catalogue::Problem::ExclusiveItem:
        return u"含有不能同时选择的选项"_qs;
    case catalogue::Problem::NotANumber:
        return u"不是数字"_qs;
    case catalogue::Problem::NotADate:
        return q.type == AnswerType::Date ? u"不是 yyyy-mm-dd 格式的日期"_qs
                                          : u"不是 yyyy-mm-dd hh:mm:ss 格式的日期"_qs;
    case catalogue::Problem::OutOfRange:
    case catalogue::Problem::None:
        break;
    }
    return a.why;
}

void storeVerified(db::Connection &connection, Kind kind, const QString &guid, const QStringList &stored,
                   const std::vector<FieldChoice> &choices, const QString &user, const QDateTime &at)
{
    const catalogue::Form &form = catalogue::form(kind);
    ensureVerificationTables(connection); // before the transaction: an older file gets its tables once
    db::Transaction tx(connection);
    const std::optional<QStringList> now = readStored(connection, kind, guid);
    // The whole row is compared, so a change to a field that was not retyped is a conflict too.
    // The read is inside the transaction, so the check and the update belong together.
    if (!now || *now != stored)
        throw ReentryConflict(QStringLiteral("该问卷在二次录入期间已被修改或删除"));

    // Looks a column up in the row as it was before the update; a column the form does not have
    // gives an empty text.
    auto at_ = [&](QStringView column) {
        const auto &qs = form.questions;
        for (size_t i = 0; i < qs.size(); ++i)
            if (qs[i].column == column)
                return stored.at(qsizetype(i));
        return QString();
    };
    const QString subject = at_(kind == Kind::Performance ? u"项目名称" : u"单位名称");

    QStringList set;
    db::Params params;
    std::vector<maintenance::audit::Entry> trail;
    for (const FieldChoice &c : choices) {
        const Question *q = catalogue::find(kind, c.column);
        if (!q)
            throw db::Error(u"未知的字段 %1"_qs.arg(c.column));
        // Where the first value was kept there is nothing to update or audit, but the choice still
        // goes into the verification record below.
        if (c.chosen == c.first)
            continue;
        // The value is added before its placeholder is numbered, so the size is its own number.
        // With two changed fields they are $1 and $2, and the key added after the loop is $3.
        params << c.chosen;
        set << db::sql::quoted(c.column) + u" = $"_qs + QString::number(params.size());
        trail.push_back({maintenance::audit::reentered(), form.table, guid, subject,
                         u"%1（%2）：“%3” → “%4”"_qs.arg(q->text, c.column, c.first, c.chosen)});
    }
    // With no changed field the update is left out, as it would have an empty set list; the
    // verification is recorded all the same.
    if (!set.isEmpty()) {
        params << guid;
        connection.exec(u"update "_qs + form.table + u" set "_qs + set.join(u", "_qs) + uR"( where "GUID" = $)"_qs
                            + QString::number(params.size()),
                        params);
    }
    for (const maintenance::audit::Entry &e : trail)
        maintenance::audit::record(connection, e);

    VerificationRecord record;
    record.kind = kind;
    record.guid = guid;
    record.key = questionnaireKey(kind, subject, at_(u"填写日期"));
    record.user = user;
    record.at = at;
    record.fields = choices;
    recordVerification(connection, record);
    // Everything above takes effect only here; an exception on the way leaves the row, the trail
    // and the verification as they were.
    tx.commit();
}

} // namespace doubleentry
