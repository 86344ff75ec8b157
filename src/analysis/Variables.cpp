/*
 * Turns a form's questions into a flat list of typed variables, and then each selected row into
 * cells, one per variable. The constructor fixes the order of the questions, which is also the
 * column order of select() and so the index into a row; add() lays out the variables, and a plan
 * per question remembers where they begin. convert() finds how each stored text reads, first among
 * a choice's known items, then among the readings kept from earlier rows, and fills the cells from
 * that. Dates and times are counted from 1970-01-01 throughout.
 */
#include "analysis/Variables.h"

#include "db/Sql.h"

#include <QDate>
#include <QTime>

#include <charconv>

namespace analysis {

using catalogue::AnswerType;
using catalogue::Question;

namespace {

constexpr qint64 kUnixJulianDay = 2440588; // 1970-01-01

const QString kKeyColumn = QStringLiteral("GUID");
const QString kProjectNumber = QStringLiteral("项目编号");

Question keyQuestion()
{
    Question q;
    q.column = kKeyColumn;
    q.variable = u"guid"_qs;
    q.text = u"问卷编号（GUID）"_qs;
    return q;
}

// The outputs carry the number of their project, found by its name as the forms tie them.
Question projectNumberQuestion()
{
    Question q;
    q.column = kProjectNumber;
    q.variable = u"xmbh"_qs;
    q.text = u"项目编号（按项目名称取自项目绩效调查表）"_qs;
    return q;
}

} // namespace

Mapping::Mapping(const catalogue::Form &form, int currentYear)
    : m_table(form.table), m_currentYear(currentYear > 0 ? currentYear : QDate::currentDate().year())
{
    // Outputs get no GUID question; the project number is placed right after the xmmc column
    // instead. A form without that column leaves projectNumberVariable() at -1.
    m_outputs = form.kind == catalogue::Kind::Outputs;
    if (!m_outputs)
        m_questions.push_back(keyQuestion());
    for (const Question &q : form.questions) {
        m_questions.push_back(q);
        if (m_outputs && q.column == u"xmmc")
            m_questions.push_back(projectNumberQuestion());
    }
    for (const Question &q : m_questions) {
        // Taken before add() runs: the present size is the index that the question's first
        // variable is about to get.
        if (m_outputs && q.column == kProjectNumber)
            m_projectNumberVariable = int(m_variables.size());
        add(q);
    }
    // A second pass, because a skip rule may name a column that stands later in the form, and
    // because read() needs the question's plan to exist.
    for (size_t i = 0; i < m_questions.size(); ++i) {
        const QString &column = m_questions[i].askedIfColumn;
        for (size_t k = 0; !column.isEmpty() && k < m_questions.size(); ++k)
            if (m_questions[k].column == column)
                m_plans[i].askedIf = int(k);
        if (m_questions[i].type != AnswerType::Choice)
            continue;
        for (const QString &option : m_questions[i].options) {
            const QByteArray bytes = option.toUtf8();
            // Blank options are left out, so a blank stored text goes through reading(), which has
            // the row at hand for the skip rule.
            if (!option.trimmed().isEmpty())
                m_plans[i].items.emplace_back(bytes, read(i, bytes, nullptr));
        }
    }
}

// Appends the question's variables in a fixed order: the value itself or one flag per option, then
// the typed text, then the raw text. A multi-choice of three options, one of them with text, that
// starts at variable 10 takes flags 10 to 12, text 13 and raw 14. convert() relies on the flags
// being consecutive.
void Mapping::add(const Question &q)
{
    Plan plan;
    plan.first = int(m_variables.size());
    // Hands back an index and not a reference, since a later push may move the vector's elements.
    auto push = [this, &q](const QString &name, const QString &label, Variable::Kind kind) {
        Variable v;
        v.name = name;
        v.label = label;
        v.column = q.column;
        v.number = q.number;
        v.kind = kind;
        m_variables.push_back(v);
        return int(m_variables.size()) - 1;
    };
    switch (q.type) {
    case AnswerType::Text:
        push(q.variable, q.text, Variable::Kind::String);
        break;
    case AnswerType::Number:
        push(q.variable, q.text, Variable::Kind::Number);
        break;
    case AnswerType::Date:
        push(q.variable, q.text, Variable::Kind::Date);
        break;
    case AnswerType::DateTime:
        push(q.variable, q.text, Variable::Kind::DateTime);
        break;
    case AnswerType::Choice: {
        const int v = push(q.variable, q.text, Variable::Kind::Code);
        // Codes start at 1: option 0 becomes code 1, the same shift that read() applies to the
        // item.
        for (int i = 0; i < q.options.size(); ++i)
            m_variables[size_t(v)].values.emplace_back(i + 1, q.optionLabel(i));
        m_variables[size_t(v)].ordered = q.ordered;
        break;
    }
    case AnswerType::MultiChoice: {
        ResponseSet set{u'$' + q.variable, q.text, {}};
        for (int i = 0; i < q.options.size(); ++i) {
            const int v = push(q.variable + u'_' + QString::number(i + 1), q.optionLabel(i), Variable::Kind::Flag);
            m_variables[size_t(v)].values = {{0, u"未选"_qs}, {1, u"选中"_qs}};
            set.variables.push_back(v);
        }
        m_sets.push_back(std::move(set));
        break;
    }
    }
    if (q.textOption >= 0)
        plan.text =
            push(q.variable + u"_qt"_qs, q.options.at(q.textOption) + u"（填写内容）"_qs, Variable::Kind::String);
    if (q.type != AnswerType::Text)
        plan.raw = push(q.variable + u"_raw"_qs, q.text + u"（选项外的原值）"_qs, Variable::Kind::String);
    m_plans.push_back(std::move(plan));
}

QString Mapping::select() const
{
    QStringList columns;
    // The project number is not read from the table, so an empty literal holds its place and the
    // columns after it keep the indexes of their questions.
    for (const Question &q : m_questions)
        columns << (m_outputs && q.column == kProjectNumber ? u"''"_qs : db::sql::quoted(q.column));
    return u"select "_qs + columns.join(u", "_qs) + u" from "_qs + m_table;
}

namespace {

using catalogue::Status;

// The readings kept per question stop at this many: a column of nearly unique values (dates, typed
// texts) is read afresh each time instead of filling the memory.
constexpr qsizetype kReadingsPerQuestion = 1 << 12;

} // namespace

int missingCode(Status status)
{
    switch (status) {
    case Status::Answered:
        return 0;
    case Status::Empty:
        return -1;
    case Status::NotAmongItems:
        return -2;
    case Status::Invalid:
        return -3;
    case Status::NotApplicable:
        return -4;
    }
    return 0;
}

char missingTag(Status status)
{
    // Code -1 gives 'a' + 1 - 1 = 'a', and code -4 gives 'd'.
    const int code = missingCode(status);
    return code == 0 ? char(0) : char('a' - code - 1);
}

const std::vector<Status> &missingStatuses()
{
    static const std::vector<Status> statuses{Status::Empty, Status::NotAmongItems, Status::Invalid,
                                              Status::NotApplicable};
    return statuses;
}

Mapping::Reading Mapping::read(size_t question, QByteArrayView stored, const QByteArrayView *row) const
{
    const Question &q = m_questions[question];
    const int other = m_plans[question].askedIf;
    // Stays empty without a skip rule or without a row. The lambda ignores the column it is asked
    // for, because askedIf already points at the one the rule reads.
    catalogue::RowValue rowValue;
    if (other >= 0 && row)
        rowValue = [&](QStringView) { return QString::fromUtf8(row[other]); };
    const catalogue::Answer a = catalogue::answer(q, QString::fromUtf8(stored), rowValue, m_currentYear);
    Reading r;
    r.status = a.status;
    if (r.listed())
        r.why = a.why;
    // Without an answer the value stays 0 and nothing is ticked; the status alone decides what the
    // cells become.
    if (!a.answered())
        return r;
    switch (q.type) {
    case AnswerType::Choice:
        r.value = double(a.items.value(0) + 1);
        if (q.textOption >= 0 && a.items.value(0) == q.textOption)
            r.text = a.text.toUtf8();
        break;
    case AnswerType::MultiChoice:
        // Item k sets bit k, so items 0 and 2 give 5. The mask has room for item indexes 0 to 63.
        for (int item : a.items)
            r.ticked |= quint64(1) << item;
        if (q.textOption >= 0 && a.items.contains(q.textOption))
            r.text = a.text.toUtf8();
        break;
    case AnswerType::Number:
        r.value = a.number;
        break;
    case AnswerType::Date:
        r.value = double(a.date.toJulianDay() - kUnixJulianDay);
        break;
    case AnswerType::DateTime:
        // The integer division drops milliseconds: 1970-01-02 00:01:30.500 becomes 86400 + 90 =
        // 86490.
        r.value = double(a.date.toJulianDay() - kUnixJulianDay) * 86400 + a.time.msecsSinceStartOfDay() / 1000;
        break;
    case AnswerType::Text:
        break;
    }
    return r;
}

// The result points into the plan's hash or at `fresh`, so it has to be used before the next call
// for the same question, which may insert and move the entries.
const Mapping::Reading *Mapping::reading(size_t question, const QByteArrayView *row, Reading &fresh)
{
    Plan &plan = m_plans[question];
    const QByteArrayView stored = row[question];
    // The skip rule's column is part of what is read: its length, its text, then the stored text.
    QByteArray key;
    if (plan.askedIf >= 0) {
        const QByteArrayView other = row[plan.askedIf];
        const qsizetype size = other.size();
        m_key.clear();
        // The length in front keeps apart pairs that would join to the same bytes, such as "ab"
        // with "c" and "a" with "bc".
        m_key.append(reinterpret_cast<const char *>(&size), sizeof size);
        m_key.append(other.data(), size_t(size));
        m_key.append(stored.data(), size_t(stored.size()));
        key = QByteArray::fromRawData(m_key.data(), qsizetype(m_key.size()));
    } else {
        key = QByteArray::fromRawData(stored.data(), stored.size());
    }
    if (const auto found = plan.readings.constFind(key); found != plan.readings.cend())
        return &found.value();
    if (plan.readings.size() < kReadingsPerQuestion) {
        // A key of its own: the raw one borrows the row's bytes.
        key.detach();
        return &plan.readings.insert(key, read(question, stored, row)).value();
    }
    fresh = read(question, stored, row);
    return &fresh;
}

void Mapping::convert(const QByteArrayView *row, std::vector<Cell> &cells, std::vector<Oddity> &oddities)
{
    // Reset in place: a row allocates nothing unless it needs text of its own.
    cells.resize(m_variables.size());
    for (Cell &c : cells) {
        c.status = Status::Answered;
        c.number = 0;
        c.view = {};
        // Cell::text() turns to the view only while `owned` is null, so text left from the
        // previous row would hide this row's value.
        if (!c.owned.isNull())
            c.owned = QByteArray();
    }
    for (size_t i = 0; i < m_questions.size(); ++i) {
        const Question &q = m_questions[i];
        Plan &plan = m_plans[i];
        const QByteArrayView stored = row[i];
        // Free text is passed on as it is stored: its status stays Answered, it has no raw
        // variable and it is never listed as an oddity.
        if (q.type == AnswerType::Text) {
            cells[size_t(plan.first)].view = stored;
            continue;
        }
        const Reading *r = nullptr;
        for (const auto &[bytes, known] : plan.items)
            if (stored == bytes) {
                r = &known;
                break;
            }
        Reading fresh;
        if (!r)
            r = reading(i, row, fresh);
        // All flags of a multi-choice share the question's status, so an unanswered one makes them
        // all missing and not 0. With three options, `ticked` = 5 gives 1, 0, 1.
        const int count = q.type == AnswerType::MultiChoice ? int(q.options.size()) : 1;
        for (int v = 0; v < count; ++v) {
            Cell &c = cells[size_t(plan.first + v)];
            c.status = r->status;
            if (q.type == AnswerType::MultiChoice)
                c.number = (r->ticked >> v) & 1 ? 1 : 0;
            else
                c.number = r->value;
        }
        if (plan.text >= 0 && !r->text.isEmpty())
            cells[size_t(plan.text)].owned = r->text;
        // Wherever it is no answer; blanks read as 未填 too.
        if (r->status != Status::Answered)
            cells[size_t(plan.raw)].view = stored;
        // Appended and never cleared here, so a caller can gather the oddities of many rows in one
        // list.
        if (r->listed())
            oddities.push_back({int(i), QString::fromUtf8(stored), r->status, r->why});
    }
}

QString dateText(double days)
{
    return QDate::fromJulianDay(qint64(days) + kUnixJulianDay).toString(u"yyyy-MM-dd"_qs);
}

QString dateTimeText(double seconds)
{
    const qint64 s = qint64(seconds);
    // Rounds down also before 1970, where plain division would round towards zero: -1 gives day -1
    // and second 86399, that is 1969-12-31 23:59:59.
    const qint64 day = s >= 0 ? s / 86400 : (s - 86399) / 86400;
    return dateText(double(day)) + u' '
           + QTime::fromMSecsSinceStartOfDay(int((s - day * 86400) * 1000)).toString(u"HH:mm:ss"_qs);
}

QString numberText(double value)
{
    char text[32];
    // to_chars writes no terminating zero and ignores the locale; the returned end gives the
    // length.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return QString::fromLatin1(text, end - text);
}

void appendNumber(QByteArray &out, double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end - text);
}

} // namespace analysis
