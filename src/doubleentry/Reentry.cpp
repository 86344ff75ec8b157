/*
 * Supports typing a stored questionnaire a second time and settling the differences. readStored()
 * fetches the row in the form's question order, retypedQuestions() picks the positions to type
 * again, disagreements() lists where the two typings differ, and storeVerified() writes the chosen
 * values with a verification record. The row from readStored() must be kept unchanged and passed
 * back to storeVerified(), which uses it to notice that the questionnaire has changed meanwhile.
 */
#include "doubleentry/Reentry.h"

#include "db/Connection.h"
#include "db/Sql.h"
#include "db/Transaction.h"
#include "doubleentry/Comparison.h"

#include <QDate>

namespace doubleentry {

using catalogue::AnswerType;
using catalogue::Kind;
using catalogue::Question;

std::vector<int> retypedQuestions(Kind kind)
{
    const QString name = kind == Kind::Performance ? u"项目名称"_qs : u"单位名称"_qs;
    // For these two kinds 填写日期 is not typed again; for performance it stays among the questions.
    const bool savedAt = kind == Kind::ResearchManager || kind == Kind::NonStakeholder;
    std::vector<int> out;
    const auto &qs = catalogue::form(kind).questions;
    for (size_t i = 0; i < qs.size(); ++i) {
        const Question &q = qs[i];
        if (q.hidden || q.column == name || (savedAt && q.column == u"填写日期"))
            continue;
        out.push_back(int(i));
    }
    return out;
}

std::optional<QString> identification(db::Connection &connection, Kind kind, const QString &guid)
{
    const QString table = catalogue::form(kind).table;
    // The table name is joined into the text because SQL cannot bind identifiers; the GUID is
    // bound. Returns nullopt when no row has it.
    const QString sql = kind == Kind::Performance
                            ? u"select \"项目名称\" from "_qs + table + u" where GUID = ?"_qs
                            : u"select \"单位名称\" || '  ' || \"填写日期\" from "_qs + table + u" where GUID = ?"_qs;
    const db::RowSet row = connection.query(sql, {guid});
    if (row.isEmpty())
        return std::nullopt;
    return row.value(0, 0);
}

// Selects hidden and identifying columns too, so entry i answers questions[i] and the row can
// serve as a full snapshot.
std::optional<QStringList> readStored(db::Connection &connection, Kind kind, const QString &guid)
{
    const catalogue::Form &form = catalogue::form(kind);
    QStringList columns;
    for (const Question &q : form.questions)
        columns << q.column;
    const db::RowSet row = connection.query(
        u"select "_qs + db::sql::columnList(columns) + u" from "_qs + form.table + u" where GUID = ?"_qs, {guid});
    if (row.isEmpty())
        return std::nullopt;
    return row.row(0);
}

std::vector<Disagreement> disagreements(Kind kind, const QStringList &stored, const QStringList &second)
{
    const auto &qs = catalogue::form(kind).questions;
    std::vector<Disagreement> out;
    // Both lists must have the form's full length, as positions are not renumbered for the
    // questions left out. sameAnswer() decides, so "5" against "5.0" is no disagreement.
    for (int i : retypedQuestions(kind))
        if (!sameAnswer(qs[size_t(i)], stored.at(i), second.at(i)))
            out.push_back({i, stored.at(i), second.at(i)});
    return out;
}

// Stricter than sameAnswer(): "2024/3/5" equals "2024-03-05" there but is refused here as a date.
// An empty value passes for any type.
QString valueProblem(const Question &q, const QString &value)
{
    if (value.isEmpty())
        return {};
    switch (q.type) {
    case AnswerType::Choice:
        return catalogue::decodeChoice(q, value).unexpected ? u"不是该题的选项"_qs : QString();
    case AnswerType::MultiChoice:
        return catalogue::decodeMulti(q, value).unexpected.isEmpty() ? QString() : u"含有该题没有的选项"_qs;
    case AnswerType::Number:
        return catalogue::isNumber(value) ? QString() : u"不是数字"_qs;
    case AnswerType::Date:
        return QDate::fromString(value, u"yyyy-MM-dd"_qs).isValid() ? QString() : u"不是 yyyy-mm-dd 格式的日期"_qs;
    case AnswerType::DateTime:
        return QDateTime::fromString(value, u"yyyy-MM-dd hh:mm:ss"_qs).isValid()
                   ? QString()
                   : u"不是 yyyy-mm-dd hh:mm:ss 格式的日期"_qs;
    case AnswerType::Text:
        break;
    }
    return {};
}

void storeVerified(db::Connection &connection, Kind kind, const QString &guid, const QStringList &stored,
                   const std::vector<FieldChoice> &choices, const QString &user, const QDateTime &at)
{
    const catalogue::Form &form = catalogue::form(kind);
    ensureVerificationTables(connection); // before the transaction: an older file gets its tables once
    db::Transaction tx(connection);
    // Read again inside the transaction and compared exactly, in every column, so even a changed
    // blank counts as a conflict. Nothing has been written to the questionnaire at this point.
    const std::optional<QStringList> now = readStored(connection, kind, guid);
    if (!now || *now != stored)
        throw ReentryConflict(QStringLiteral("该问卷在二次录入期间已被修改或删除"));

    QStringList set;
    db::Params params;
    for (const FieldChoice &c : choices) {
        // The column name becomes part of the SQL text, so it must be one the catalogue knows; the
        // value is bound.
        if (!catalogue::find(kind, c.column))
            throw db::Error(u"未知的字段 %1"_qs.arg(c.column));
        // A choice that keeps the first value needs no update, but it still goes into the record
        // below.
        if (c.chosen == c.first)
            continue;
        set << db::sql::quoted(c.column) + u" = ?"_qs;
        params << c.chosen;
    }
    if (!set.isEmpty()) {
        // Parameters follow the order of the placeholders, so the GUID comes last: two changed
        // fields give their two values, then the GUID.
        params << guid;
        connection.exec(u"update "_qs + form.table + u" set "_qs + set.join(u", "_qs) + u" where GUID = ?"_qs, params);
    }

    VerificationRecord record;
    record.kind = kind;
    record.guid = guid;
    // Reads from the row as it was before the update; a column the form lacks gives an empty
    // string.
    auto at_ = [&](QStringView column) {
        const auto &qs = form.questions;
        for (size_t i = 0; i < qs.size(); ++i)
            if (qs[i].column == column)
                return stored.at(qsizetype(i));
        return QString();
    };
    record.key = questionnaireKey(kind, at_(kind == Kind::Performance ? u"项目名称" : u"单位名称"), at_(u"填写日期"));
    record.user = user;
    record.at = at;
    record.fields = choices;
    recordVerification(connection, record);
    // The update and its record share this commit. With no changed fields the record is still
    // stored.
    tx.commit();
}

} // namespace doubleentry
