#include "Analysis.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace stats {

namespace {

using catalogue::AnswerType;
using catalogue::Kind;
using catalogue::Question;

constexpr int kTextsListed = 30; // distinct free texts listed under a text question

const Kind kSurveyKinds[] = {Kind::ResearchManager, Kind::NonStakeholder, Kind::Performance};

ChoiceList choiceList(const Question &q)
{
    ChoiceList list;
    list.items = q.options;
    if (q.textOption >= 0 && q.textOption < q.options.size())
        list.textItems << q.options.at(q.textOption);
    return list;
}

QStringList columnOf(const db::RowSet &rows, int column)
{
    QStringList values;
    if (column < 0)
        return values;
    values.reserve(rows.rowCount());
    for (qsizetype r = 0; r < rows.rowCount(); ++r)
        values << rows.value(r, column);
    return values;
}

// Free text: how many filled it in, and the most frequent texts.
Result presentTexts(const QString &title, const QStringList &values)
{
    QHash<QString, qint64> counts;
    QStringList order;
    qint64 unanswered = 0;
    for (const QString &value : values) {
        const QString t = value.trimmed();
        if (t.isEmpty()) {
            ++unanswered;
            continue;
        }
        auto it = counts.find(t);
        if (it == counts.end()) {
            counts.insert(t, 1);
            order << t;
        } else {
            ++*it;
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](const QString &a, const QString &b) { return counts[a] > counts[b]; });
    Result r;
    r.title = title;
    Table t;
    t.title = title;
    t.header = QStringList{u"内容"_qs, u"频数"_qs, u"百分比(%)"_qs};
    const qint64 total = values.size(), answered = total - unanswered;
    for (int i = 0; i < std::min<int>(kTextsListed, int(order.size())); ++i)
        t.rows << QStringList{order[i], QString::number(counts[order[i]]), percent(counts[order[i]], total)};
    t.rows << QStringList{u"已填"_qs, QString::number(answered), percent(answered, total)};
    t.rows << QStringList{u"未填"_qs, QString::number(unanswered), percent(unanswered, total)};
    t.rows << QStringList{u"总计"_qs, QString::number(total), total ? u"100.0"_qs : u"—"_qs};
    if (order.size() > kTextsListed)
        t.notes << u"填答内容共 %1 种，按频数列出前 %2 种。"_qs.arg(order.size()).arg(kTextsListed);
    r.tables << t;
    r.chart.title = title;
    r.chart.type = Chart::Type::Pie;
    r.chart.valueTitle = u"问卷数"_qs;
    r.chart.labels = QStringList{u"已填"_qs, u"未填"_qs};
    r.chart.series << QList<double>{double(answered), double(unanswered)};
    return r;
}

// Dates by their year.
Result presentYears(const QString &title, const QStringList &values)
{
    static const QRegularExpression year(u"^\\d{4}"_qs);
    QStringList years;
    years.reserve(values.size());
    QSet<QString> seen;
    for (const QString &value : values) {
        const QString t = value.trimmed();
        const QString y = year.match(t).hasMatch() ? t.left(4) : t;
        years << y;
        if (!y.isEmpty())
            seen.insert(y);
    }
    ChoiceList list;
    list.items = QStringList(seen.begin(), seen.end());
    std::sort(list.items.begin(), list.items.end());
    Result r = present(title, frequency(years, list));
    r.tables[0].header[0] = u"年份"_qs;
    return r;
}

Result analyseValues(const Question &q, const QStringList &values, const QStringList &otherTexts)
{
    const QString title = questionTitle(q);
    switch (q.type) {
    case AnswerType::Choice: {
        const int other = int(q.options.indexOf(u"其它"_qs));
        return present(title, frequency(values, choiceList(q), other >= 0 && !q.textColumn.isEmpty() ? q.options[other] : QString(),
                                        otherTexts));
    }
    case AnswerType::MultiChoice:
        return present(title, multiChoice(values, q));
    case AnswerType::Number:
        return present(title, numeric(values));
    case AnswerType::Date:
    case AnswerType::DateTime:
        return presentYears(title, values);
    case AnswerType::Text:
        break;
    }
    return presentTexts(title, values);
}

void noteFilter(Result &r, const QString &table, const Filter &filter)
{
    if (!appliesTo(filter, table) && !r.tables.isEmpty())
        r.tables[0].notes << u"本问卷没有项目类别，项目类别的筛选条件未用于本表。"_qs;
}

QList<QPair<QString, QString>> categories()
{
    QList<QPair<QString, QString>> c;
    for (const catalogue::OutputCategory &category : catalogue::outputCategories())
        c.push_back({category.code, category.name});
    return c;
}

Result analyseOutputs(const Source &source, const Filter &filter)
{
    return present(questionTitle(*catalogue::find(Kind::Outputs, u"dm")), source.outputs(filter, categories()));
}

} // namespace

std::vector<const Question *> questions(Kind kind)
{
    std::vector<const Question *> list;
    const catalogue::Form &form = catalogue::form(kind);
    if (kind == Kind::Outputs) {
        list.push_back(catalogue::find(kind, u"dm"));
        return list;
    }
    QSet<QString> textColumns;
    for (const Question &q : form.questions)
        if (!q.textColumn.isEmpty())
            textColumns.insert(q.textColumn);
    for (const Question &q : form.questions)
        if (!q.hidden && !textColumns.contains(q.column))
            list.push_back(&q);
    return list;
}

QString questionTitle(const Question &q)
{
    if (q.number.isEmpty() || q.text.startsWith(q.number + u"、"_qs))
        return q.text;
    return q.number + u"  "_qs + q.text;
}

const Question *findQuestion(Kind kind, QStringView key)
{
    for (const Question *q : questions(kind))
        if (q->column.compare(key, Qt::CaseInsensitive) == 0 || q->variable.compare(key, Qt::CaseInsensitive) == 0)
            return q;
    return nullptr;
}

QString kindKey(Kind kind)
{
    const QString table = catalogue::form(kind).table;
    return table.mid(4); // without "tdc_"
}

std::optional<Kind> findKind(QStringView key)
{
    for (const catalogue::Form &f : catalogue::forms())
        if (kindKey(f.kind).compare(key, Qt::CaseInsensitive) == 0 || f.table.compare(key, Qt::CaseInsensitive) == 0
            || f.title == key)
            return f.kind;
    return std::nullopt;
}

bool crossable(const Question &q)
{
    return q.type == AnswerType::Choice && !q.options.isEmpty();
}

Result analyse(const Source &source, Kind kind, const Question &question, const Filter &filter)
{
    if (kind == Kind::Outputs)
        return analyseOutputs(source, filter);
    const QString table = catalogue::form(kind).table;
    QStringList columns{question.column};
    if (!question.textColumn.isEmpty())
        columns << question.textColumn;
    const db::RowSet rows = source.read(table, columns, filter);
    Result r = analyseValues(question, columnOf(rows, 0), columnOf(rows, columns.size() > 1 ? 1 : -1));
    noteFilter(r, table, filter);
    return r;
}

Result analyseCross(const Source &source, Kind kind, const Question &rows, const Question &columns,
                    const Filter &filter)
{
    const QString table = catalogue::form(kind).table;
    const db::RowSet values = source.read(table, {rows.column, columns.column}, filter);
    const CrossTable t = crossTable(columnOf(values, 0), choiceList(rows), columnOf(values, 1), choiceList(columns));
    const QString rowTitle = rows.number.isEmpty() ? rows.text : rows.number;
    const QString columnTitle = columns.number.isEmpty() ? columns.text : columns.number;
    Result r = present(u"%1 × %2"_qs.arg(questionTitle(rows), questionTitle(columns)), t, rowTitle, columnTitle);
    noteFilter(r, table, filter);
    return r;
}

Study analyseStudy(const Source &source, const Filter &filter, const std::function<void(int, int)> &progress)
{
    Study study;
    study.filter = filter;
    study.made = QDateTime::currentDateTime();
    const int steps = int(std::size(kSurveyKinds)) + 1;
    int done = 0;
    for (const Kind kind : kSurveyKinds) {
        const catalogue::Form &form = catalogue::form(kind);
        FormResults f;
        f.kind = kind;
        f.title = form.title;
        // One read of every column the form's questions need.
        QStringList columns;
        for (const Question *q : questions(kind)) {
            columns << q->column;
            if (!q->textColumn.isEmpty())
                columns << q->textColumn;
        }
        columns.removeDuplicates();
        const db::RowSet rows = source.read(form.table, columns, filter);
        f.questionnaires = rows.rowCount();
        if (!appliesTo(filter, form.table))
            f.notes << u"本问卷没有项目类别，项目类别的筛选条件未用于本问卷。"_qs;
        for (const Question *q : questions(kind)) {
            const int at = int(columns.indexOf(q->column));
            const int textAt = q->textColumn.isEmpty() ? -1 : int(columns.indexOf(q->textColumn));
            f.results << analyseValues(*q, columnOf(rows, at), columnOf(rows, textAt));
        }
        study.forms << f;
        if (progress)
            progress(++done, steps);
    }
    FormResults outputs;
    outputs.kind = Kind::Outputs;
    outputs.title = catalogue::form(Kind::Outputs).title;
    const Outputs counted = source.outputs(filter, categories());
    outputs.results << present(questionTitle(*catalogue::find(Kind::Outputs, u"dm")), counted);
    for (const OutputCategory &c : counted.categories)
        outputs.questionnaires += c.outputs; // output rows, for the title page
    study.forms << outputs;
    if (progress)
        progress(++done, steps);
    return study;
}

} // namespace stats
