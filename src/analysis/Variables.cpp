/*
 * Turns a catalogue form into a list of output variables, and stored rows into cells for those
 * variables. The constructor settles the order of the questions and has add() create the variables
 * and one plan per question. select() and convert() then walk the same question list, so selected
 * columns, questions and plans share one index, and a row must come from that select. The free
 * functions at the end parse and print dates and numbers, with dates as counts from 1970-01-01.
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

// The order fixed here is that of the select's columns and of the variables. Forms other than the
// outputs start with the key; in the outputs the project number comes straight after the column
// xmmc, and is absent if the form has no such column.
Mapping::Mapping(const catalogue::Form &form) : m_table(form.table)
{
    m_outputs = form.kind == catalogue::Kind::Outputs;
    if (!m_outputs)
        m_questions.push_back(keyQuestion());
    for (const Question &q : form.questions) {
        m_questions.push_back(q);
        if (m_outputs && q.column == u"xmmc")
            m_questions.push_back(projectNumberQuestion());
    }
    // The project number's index is noted before add() runs: the next variable pushed takes the
    // current size as its index.
    for (const Question &q : m_questions) {
        if (m_outputs && q.column == kProjectNumber)
            m_projectNumberVariable = int(m_variables.size());
        add(q);
    }
}

// Creates a question's variables in a fixed order: the answer, the typed text, the raw value. A
// multi-choice of three items with a text item, starting at variable 5, gets flags at 5 to 7, the
// text at 8 and the raw value at 9.
void Mapping::add(const Question &q)
{
    Plan plan;
    plan.first = int(m_variables.size());
    for (const QString &option : q.options)
        plan.options.push_back(option.toUtf8());
    auto push = [this](const QString &name, const QString &label, Variable::Kind kind) {
        Variable v;
        v.name = name;
        v.label = label;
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
        // Codes count from 1, matching the o + 1 that convert() writes for the item at position o.
        for (int i = 0; i < q.options.size(); ++i)
            m_variables[size_t(v)].values.emplace_back(i + 1, q.optionLabel(i));
        break;
    }
    case AnswerType::MultiChoice:
        // The flags lie side by side, so convert() reaches the one for item o as first + o.
        for (int i = 0; i < q.options.size(); ++i) {
            const int v = push(q.variable + u'_' + QString::number(i + 1), q.optionLabel(i), Variable::Kind::Flag);
            m_variables[size_t(v)].values = {{0, u"未选"_qs}, {1, u"选中"_qs}};
        }
        break;
    }
    if (q.textOption >= 0)
        plan.text =
            push(q.variable + u"_qt"_qs, q.options.at(q.textOption) + u"（填写内容）"_qs, Variable::Kind::String);
    // A text answer is kept whole, so it needs no raw variable beside it.
    if (q.type != AnswerType::Text)
        plan.raw = push(q.variable + u"_raw"_qs, q.text + u"（选项外的原值）"_qs, Variable::Kind::String);
    m_plans.push_back(plan);
}

// The empty literal holds the project number's place. Leaving it out would shift every later
// column against m_questions and m_plans.
QString Mapping::select() const
{
    QStringList columns;
    for (const Question &q : m_questions)
        columns << (m_outputs && q.column == kProjectNumber ? u"''"_qs : db::sql::quoted(q.column));
    return u"select "_qs + columns.join(u", "_qs) + u" from "_qs + m_table;
}

namespace {

// Takes digits with at most one full stop and at least one digit: 12, 12.5 and .5 pass; an empty
// text, a lone stop, a sign, a space or an exponent does not.
bool isNumber(QByteArrayView s)
{
    bool digit = false, stop = false;
    for (char c : s) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && !stop)
            stop = true;
        else
            return false;
    }
    return digit;
}

// Gives -1 at the first character that is no digit. The range must lie within the text, so callers
// check the length first.
int digits(QByteArrayView s, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char c = s.at(i);
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

void Mapping::convert(const QByteArrayView *row, std::vector<Cell> &cells, std::vector<Oddity> &oddities) const
{
    // Reset in place: a row allocates nothing unless it needs text of its own.
    cells.resize(m_variables.size());
    // The caller's vector serves row after row, so each cell must lose its last value. A leftover
    // owned text would even hide the new view, as text() prefers it.
    for (Cell &c : cells) {
        c.missing = true;
        c.number = 0;
        c.view = {};
        if (!c.owned.isNull())
            c.owned = QByteArray();
    }
    auto number = [&cells](int at, double value) {
        cells[size_t(at)].missing = false;
        cells[size_t(at)].number = value;
    };
    for (size_t i = 0; i < m_questions.size(); ++i) {
        const Question &q = m_questions[i];
        const Plan &plan = m_plans[i];
        const QByteArrayView stored = row[i];
        bool odd = false;
        switch (q.type) {
        case AnswerType::Text:
            cells[size_t(plan.first)].view = stored;
            break;
        case AnswerType::Number:
            if (isNumber(stored)) {
                double value = 0;
                std::from_chars(stored.data(), stored.data() + stored.size(), value);
                number(plan.first, value);
            } else {
                // An empty value is simply missing; other text that is no number goes to the raw
                // variable.
                odd = !stored.isEmpty();
            }
            break;
        case AnswerType::Date:
        case AnswerType::DateTime: {
            double value = 0;
            if (q.type == AnswerType::Date ? parseDate(stored, value) : parseDateTime(stored, value))
                number(plan.first, value);
            else
                odd = !stored.isEmpty();
            break;
        }
        case AnswerType::Choice: {
            // As catalogue::decodeChoice, on the bytes: an item exactly, or the text item with "(…)".
            if (stored.isEmpty())
                break;
            odd = true;
            for (size_t o = 0; o < plan.options.size(); ++o) {
                const QByteArray &option = plan.options[o];
                if (int(o) != q.textOption) {
                    if (stored == option) {
                        number(plan.first, double(o + 1));
                        odd = false;
                        break;
                    }
                } else if (stored.size() >= option.size() + 2 && stored.startsWith(option)
                           && stored.at(option.size()) == '(' && stored.endsWith(')')) {
                    number(plan.first, double(o + 1));
                    // For the item Other and the stored Other(abc), 10 bytes long, this takes 10 -
                    // 5 - 2 = 3 bytes from offset 6: abc. The size test above also keeps at()
                    // within the stored bytes.
                    cells[size_t(plan.text)].view = stored.sliced(option.size() + 1, stored.size() - option.size() - 2);
                    odd = false;
                    break;
                }
            }
            break;
        }
        case AnswerType::MultiChoice: {
            // The decoder works on a QString, so the typed text is no part of the row's bytes and
            // has to be owned by the cell; a view of it would outlive its string.
            const catalogue::MultiAnswer a = catalogue::decodeMulti(q, QString::fromUtf8(stored));
            // An unanswered question leaves its flags missing; an answered one writes 0 for items
            // not ticked, which keeps the two apart.
            if (!a.empty) {
                for (size_t o = 0; o < a.ticked.size(); ++o)
                    number(plan.first + int(o), a.ticked[o] ? 1 : 0);
                if (plan.text >= 0 && a.ticked[size_t(q.textOption)])
                    cells[size_t(plan.text)].owned = a.text.toUtf8();
            }
            // Independent of the flags: an answer can set them and still be kept raw.
            odd = a.irregular;
            break;
        }
        }
        if (plan.text >= 0)
            cells[size_t(plan.text)].missing = false;
        if (plan.raw >= 0) {
            cells[size_t(plan.raw)].missing = false;
            if (odd) {
                cells[size_t(plan.raw)].view = stored;
                oddities.push_back({int(i), QString::fromUtf8(stored)});
            }
        }
        if (q.type == AnswerType::Text)
            cells[size_t(plan.first)].missing = false;
    }
}

// Wants exactly yyyy-mm-dd and a day that exists, so 2023-02-30 fails. 1970-01-02 gives 1. On
// failure days is left as it was.
bool parseDate(QByteArrayView text, double &days)
{
    if (text.size() != 10 || text.at(4) != '-' || text.at(7) != '-')
        return false;
    const int y = digits(text, 0, 4), m = digits(text, 5, 2), d = digits(text, 8, 2);
    if (y < 0 || m < 0 || d < 0 || !QDate::isValid(y, m, d))
        return false;
    days = double(QDate(y, m, d).toJulianDay() - kUnixJulianDay);
    return true;
}

// Wants exactly yyyy-mm-dd hh:mm:ss; the length test comes first because the later reads use fixed
// positions. 1970-01-02 01:00:00 gives 86400 + 3600 = 90000. A second of 60 is refused.
bool parseDateTime(QByteArrayView text, double &seconds)
{
    if (text.size() != 19 || text.at(10) != ' ' || text.at(13) != ':' || text.at(16) != ':')
        return false;
    double days = 0;
    const int h = digits(text, 11, 2), m = digits(text, 14, 2), s = digits(text, 17, 2);
    if (!parseDate(text.first(10), days) || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
        return false;
    seconds = days * 86400 + h * 3600 + m * 60 + s;
    return true;
}

QString dateText(double days)
{
    return QDate::fromJulianDay(qint64(days) + kUnixJulianDay).toString(u"yyyy-MM-dd"_qs);
}

QString dateTimeText(double seconds)
{
    const qint64 s = qint64(seconds);
    // Rounds down for negative values too, where plain division would round towards zero. For -1
    // the day is -1 and the rest 86399, so the text is 1969-12-31 23:59:59.
    const qint64 day = s >= 0 ? s / 86400 : (s - 86399) / 86400;
    return dateText(double(day)) + u' '
           + QTime::fromMSecsSinceStartOfDay(int((s - day * 86400) * 1000)).toString(u"HH:mm:ss"_qs);
}

QString numberText(double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return QString::fromLatin1(text, end - text);
}

// As numberText(), but appends the characters straight to the bytes without a QString between.
void appendNumber(QByteArray &out, double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end - text);
}

} // namespace analysis
