#include "analysis/Variables.h"

#include "db/Sql.h"

#include <QDate>
#include <QTime>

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

QString projectNumberExpression()
{
    return u"(select x.\"项目编号\" from tdc_xmfzr x where x.\"项目名称\" = tdc_ktcc.xmmc limit 1)"_qs;
}

Cell number(double value)
{
    Cell c;
    c.missing = false;
    c.number = value;
    return c;
}

Cell text(const QString &value)
{
    Cell c;
    c.missing = false;
    c.text = value.toUtf8();
    return c;
}

} // namespace

Mapping::Mapping(const catalogue::Form &form, const std::vector<int> &widths) : m_table(form.table)
{
    m_outputs = form.kind == catalogue::Kind::Outputs;
    if (!m_outputs)
        m_questions.push_back(keyQuestion());
    for (const Question &q : form.questions) {
        m_questions.push_back(q);
        if (m_outputs && q.column == u"xmmc")
            m_questions.push_back(projectNumberQuestion());
    }
    for (size_t i = 0; i < m_questions.size(); ++i)
        add(m_questions[i], i < widths.size() ? std::max(1, widths[i]) : 1);
}

void Mapping::add(const Question &q, int width)
{
    Plan plan;
    plan.first = int(m_variables.size());
    auto push = [this](const QString &name, const QString &label, Variable::Kind kind, int w = 1) {
        Variable v;
        v.name = name;
        v.label = label;
        v.kind = kind;
        v.width = w;
        m_variables.push_back(v);
        return int(m_variables.size()) - 1;
    };
    switch (q.type) {
    case AnswerType::Text:
        push(q.variable, q.text, Variable::Kind::String, width);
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
        for (int i = 0; i < q.options.size(); ++i)
            m_variables[size_t(v)].values.emplace_back(i + 1, q.optionLabel(i));
        break;
    }
    case AnswerType::MultiChoice:
        for (int i = 0; i < q.options.size(); ++i) {
            const int v = push(q.variable + u'_' + QString::number(i + 1), q.optionLabel(i), Variable::Kind::Flag);
            m_variables[size_t(v)].values = {{0, u"未选"_qs}, {1, u"选中"_qs}};
        }
        break;
    }
    if (q.textOption >= 0)
        plan.text = push(q.variable + u"_qt"_qs, q.options.at(q.textOption) + u"（填写内容）"_qs,
                         Variable::Kind::String, width);
    if (q.type != AnswerType::Text)
        plan.raw = push(q.variable + u"_raw"_qs, q.text + u"（选项外的原值）"_qs, Variable::Kind::String, width);
    m_plans.push_back(plan);
}

QString Mapping::select() const
{
    QStringList columns;
    for (const Question &q : m_questions)
        columns << (m_outputs && q.column == kProjectNumber ? projectNumberExpression() : db::sql::quoted(q.column));
    return u"select "_qs + columns.join(u", "_qs) + u" from "_qs + m_table;
}

QString Mapping::widthSelect() const
{
    QStringList columns;
    for (const Question &q : m_questions) {
        if (m_outputs && q.column == kProjectNumber)
            columns << u"(select max(length(cast(\"项目编号\" as blob))) from tdc_xmfzr)"_qs;
        else
            columns << u"max(length(cast("_qs + db::sql::quoted(q.column) + u" as blob)))"_qs;
    }
    return u"select "_qs + columns.join(u", "_qs) + u" from "_qs + m_table;
}

void Mapping::convert(const QStringList &row, std::vector<Cell> &cells, std::vector<Oddity> &oddities) const
{
    cells.assign(m_variables.size(), Cell());
    for (size_t i = 0; i < m_questions.size(); ++i) {
        const Question &q = m_questions[i];
        const Plan &plan = m_plans[i];
        const QString stored = i < size_t(row.size()) ? row.at(qsizetype(i)) : QString();
        bool odd = false;
        switch (q.type) {
        case AnswerType::Text:
            cells[size_t(plan.first)] = text(stored);
            break;
        case AnswerType::Number:
            if (catalogue::isNumber(stored))
                cells[size_t(plan.first)] = number(stored.toDouble());
            else
                odd = !stored.isEmpty();
            break;
        case AnswerType::Date:
        case AnswerType::DateTime: {
            double value = 0;
            if (q.type == AnswerType::Date ? parseDate(stored, value) : parseDateTime(stored, value))
                cells[size_t(plan.first)] = number(value);
            else
                odd = !stored.isEmpty();
            break;
        }
        case AnswerType::Choice: {
            const catalogue::ChoiceAnswer a = catalogue::decodeChoice(q, stored);
            if (a.option >= 0) {
                cells[size_t(plan.first)] = number(a.option + 1);
                if (plan.text >= 0 && a.option == q.textOption)
                    cells[size_t(plan.text)] = text(a.text);
            }
            odd = a.unexpected;
            break;
        }
        case AnswerType::MultiChoice: {
            const catalogue::MultiAnswer a = catalogue::decodeMulti(q, stored);
            if (!a.empty) {
                for (size_t o = 0; o < a.ticked.size(); ++o)
                    cells[size_t(plan.first) + o] = number(a.ticked[o] ? 1 : 0);
                if (plan.text >= 0 && a.ticked[size_t(q.textOption)])
                    cells[size_t(plan.text)] = text(a.text);
            }
            odd = a.irregular;
            break;
        }
        }
        if (plan.text >= 0 && cells[size_t(plan.text)].missing)
            cells[size_t(plan.text)] = text(QString());
        if (plan.raw >= 0) {
            cells[size_t(plan.raw)] = text(odd ? stored : QString());
            if (odd)
                oddities.push_back({int(i), stored});
        }
    }
}

bool parseDate(const QString &text, double &days)
{
    const QDate d = QDate::fromString(text, u"yyyy-MM-dd"_qs);
    if (!d.isValid() || d.toString(u"yyyy-MM-dd"_qs) != text)
        return false;
    days = double(d.toJulianDay() - kUnixJulianDay);
    return true;
}

bool parseDateTime(const QString &text, double &seconds)
{
    if (text.size() != 19 || text.at(10) != u' ')
        return false;
    double days = 0;
    const QTime t = QTime::fromString(text.mid(11), u"HH:mm:ss"_qs);
    if (!parseDate(text.left(10), days) || !t.isValid() || t.toString(u"HH:mm:ss"_qs) != text.mid(11))
        return false;
    seconds = days * 86400 + t.msecsSinceStartOfDay() / 1000;
    return true;
}

QString dateText(double days)
{
    return QDate::fromJulianDay(qint64(days) + kUnixJulianDay).toString(u"yyyy-MM-dd"_qs);
}

QString dateTimeText(double seconds)
{
    const qint64 s = qint64(seconds);
    const qint64 day = s >= 0 ? s / 86400 : (s - 86399) / 86400;
    return dateText(double(day)) + u' ' + QTime::fromMSecsSinceStartOfDay(int((s - day * 86400) * 1000)).toString(u"HH:mm:ss"_qs);
}

QString numberText(double value)
{
    return QString::number(value, 'g', 15);
}

} // namespace analysis
