/*
 * Turns counted answers into the tables, charts and cross-tables of the statistics. Work runs in
 * two stages: a count is read from the Source for a form, a question or a pair of columns, and the
 * result is then built from that count without another read. Both stages choose columns through
 * secondColumn(), so they must keep to the same rule. analyseStudy() chains them for the report
 * and parses the chosen cross-tables first, because their column pairs have to join the form's
 * single read. The outputs take their own path, counted per category.
 */
#include "Analysis.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace stats {

namespace {

using catalogue::AnswerType;
using catalogue::Kind;
using catalogue::Question;

constexpr int kTextsListed = 30; // distinct free texts listed under a text question

// The forms filled in as questionnaires, in the order the study reports them. matching() and
// analyseStudy() both loop over this list, and the number of progress steps is taken from it; the
// outputs are absent because they are counted by category.
const Kind kSurveyKinds[] = {Kind::ResearchManager, Kind::NonStakeholder, Kind::Performance};

// Free text: how many filled it in, and the most frequent texts.
Result presentTexts(const QString &title, const Frequency &f)
{
    Result r;
    r.title = title;
    Table t;
    t.title = title;
    t.header = QStringList{u"内容"_qs, u"频数"_qs, u"百分比(%)"_qs, u"有效百分比(%)"_qs};
    const qint64 answered = f.answered();
    // The rows arrive from texts() with the most frequent first, so stopping at kTextsListed keeps
    // the commonest ones.
    for (int i = 0; i < std::min<int>(kTextsListed, int(f.rows.size())); ++i) {
        const Count &c = f.rows[i];
        t.rows << QStringList{c.label, QString::number(c.count), percent(c.count, f.total), percent(c.count, answered)};
    }
    // The answered row also covers the texts beyond the list, so the listed rows may add up to
    // less. With no answers its valid percentage is a dash, as percent() gives for a zero base.
    t.rows << QStringList{u"已填"_qs, QString::number(answered), percent(answered, f.total),
                          answered ? u"100.0"_qs : u"—"_qs};
    addStatusRows(t.rows, f.statuses, [&](const QString &word, qint64 n) {
        return QStringList{word, QString::number(n), percent(n, f.total), QString()};
    });
    t.rows << QStringList{u"总计"_qs, QString::number(f.total), f.total ? u"100.0"_qs : u"—"_qs, QString()};
    if (f.rows.size() > kTextsListed)
        t.notes << u"填答内容共 %1 种，按频数列出前 %2 种。"_qs.arg(f.rows.size()).arg(kTextsListed);
    r.tables << t;
    addStatusValues(r, f.statuses);
    r.chart.title = title;
    r.chart.type = Chart::Type::Pie;
    r.chart.valueTitle = u"问卷数"_qs;
    r.chart.labels = QStringList{u"已填"_qs, u"未填"_qs};
    // The second slice is everything not answered, so empty, invalid and not applicable values are
    // pooled under 未填; f.statuses keeps them apart.
    r.chart.series << QList<double>{double(answered), double(f.total - answered)};
    return r;
}

// The columns a question is counted from: its own, with the one its skip rule or its "其它" text needs.
void need(const Question &q, QStringList &columns, QList<QPair<QString, QString>> &pairs)
{
    // A question with a second column is counted as a pair, since two separate tallies would lose
    // which values stood in the same row.
    const QString second = secondColumn(q);
    if (!second.isEmpty())
        pairs.push_back({q.column, second});
    else
        columns << q.column;
}

Result analyseCounted(const Question &q, const Counted &counted)
{
    const QString title = questionTitle(q);
    // The lookup has to mirror need(): a question counted as a pair is fetched as a pair.
    const QString second = secondColumn(q);
    const Tallies values = second.isEmpty() ? counted.of(q.column) : counted.of(q.column, second);
    switch (q.type) {
    case AnswerType::Choice:
        return present(title, frequency(values, q));
    case AnswerType::MultiChoice:
        return present(title, multiChoice(values, q));
    case AnswerType::Number:
        return present(title, numeric(values, q));
    case AnswerType::Date:
    case AnswerType::DateTime: {
        Result r = present(title, years(values, q));
        // Dates are tallied by year, so the first header cell that present() wrote for a frequency
        // table is replaced. This relies on present() having made at least one table.
        r.tables[0].header[0] = u"年份"_qs;
        return r;
    }
    case AnswerType::Text:
        break;
    }
    return presentTexts(title, texts(values, q));
}

void noteFilter(Result &r, const QString &table, const Filter &filter)
{
    // The note goes on the first table alone; a result without tables is left as it is.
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

} // namespace

Outputs countOutputs(const Source &source, const Filter &filter)
{
    return source.outputs(filter, categories());
}

Result analyseOutputs(const Outputs &counted)
{
    return present(questionTitle(*catalogue::find(Kind::Outputs, u"dm")), counted);
}

namespace {

// A number as the paper prints it, "4.2" as (4, 2), for the paper's order.
std::pair<int, int> numberKey(const QString &number)
{
    // "2" gives (2, 0) and so stands before "2.1" at (2, 1), and "10" follows "9", which comparing
    // the strings would reverse. A missing part reads as 0.
    return {number.section(u'.', 0, 0).toInt(), number.section(u'.', 1, 1).toInt()};
}

// Whether the form numbers its questions from 1 again in another section (the performance
// questionnaire's two numbered pages): then a question's number alone does not tell it.
bool numbersRepeat(Kind kind)
{
    // Two sections that hold a numbered question are taken as enough; the numbers themselves are
    // not compared.
    QSet<QString> sections;
    for (const Question *q : questions(kind))
        if (!q->number.isEmpty())
            sections.insert(q->section);
    return sections.size() > 1;
}

} // namespace

// The pointers lead into the catalogue's form, not to copies. They also serve as the keys of the
// sort places below.
std::vector<const Question *> questions(Kind kind)
{
    std::vector<const Question *> list;
    const catalogue::Form &form = catalogue::form(kind);
    if (kind == Kind::Outputs) {
        list.push_back(catalogue::find(kind, u"dm"));
        return list;
    }
    // Collected in a pass of its own, so that a text column is recognised whether it stands before
    // or after the question that names it.
    QSet<QString> textColumns;
    for (const Question &q : form.questions)
        if (!q.textColumn.isEmpty())
            textColumns.insert(q.textColumn);
    for (const Question &q : form.questions)
        if (!q.hidden && !textColumns.contains(q.column))
            list.push_back(&q);
    // The table's column order is not the paper's (columns added later stand at the end): the paper's
    // order is by section, then by number; a question without a number keeps its place after the
    // numbered one before it.
    QStringList sections;
    for (const Question *q : list)
        if (!sections.contains(q->section))
            sections << q->section;
    struct Place {
        qsizetype section;
        std::pair<int, int> number;
    };
    QHash<const Question *, Place> places;
    // Lower than any real number: an unnumbered question ahead of the first numbered one in its
    // section sorts to the front.
    std::pair<int, int> last{-1, -1};
    QString lastSection;
    for (const Question *q : list) {
        // The carried number must not cross into another section, where it would place an
        // unnumbered question after the wrong one.
        if (q->section != lastSection)
            last = {-1, -1};
        lastSection = q->section;
        // Questions numbered 1, none, 3, 2 get the keys 1, 1, 3, 2 and come out as 1, none, 2, 3.
        if (!q->number.isEmpty())
            last = numberKey(q->number);
        places.insert(q, {sections.indexOf(q->section), last});
    }
    // The sort must be stable: an unnumbered question shares the key of the numbered one before
    // it, and an unstable sort could swap them. Each pointer in the list has a place, so
    // operator[] inserts nothing and both references stay valid.
    std::stable_sort(list.begin(), list.end(), [&](const Question *a, const Question *b) {
        const Place &x = places[a], &y = places[b];
        return x.section != y.section ? x.section < y.section : x.number < y.number;
    });
    return list;
}

QString questionTitle(const Question &q)
{
    if (q.number.isEmpty())
        return q.text;
    // An item of a question ("2.1") carries the question's number in its text on paper ("2、…"):
    // the number is shown once, the item's own.
    const QString major = q.number.section(u'.', 0, 0);
    QString text = q.text;
    // For "2.1" with the text "2、经费" the prefix is cut and the title becomes "2.1 经费". For "2" the
    // same prefix is cut and put back, so a text that lacks it ends up with it too. The 1 added to
    // the size is the "、".
    if (text.startsWith(major + u"、"_qs))
        text = text.mid(major.size() + 1);
    return q.number == major ? major + u"、"_qs + text : q.number + u" "_qs + text;
}

QString questionLabel(Kind kind, const Question &q)
{
    if (q.number.isEmpty() || !numbersRepeat(kind))
        return questionTitle(q);
    return u"%1 · %2"_qs.arg(q.section, questionTitle(q));
}

const Question *findQuestion(Kind kind, QStringView key)
{
    // Searches what questions() offers, so a hidden column or one that holds the text of an "其它"
    // is not found. The first match in the paper's order wins.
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
    // The short name and the table name match without regard to case, the title only as written.
    for (const catalogue::Form &f : catalogue::forms())
        if (kindKey(f.kind).compare(key, Qt::CaseInsensitive) == 0 || f.table.compare(key, Qt::CaseInsensitive) == 0
            || f.title == key)
            return f.kind;
    return std::nullopt;
}

bool crossable(const Question &q)
{
    // Options are required because they become the rows and columns of the cross-table.
    return q.type == AnswerType::Choice && !q.options.isEmpty();
}

Counted countForm(const Source &source, Kind kind, const Filter &filter, const QList<QPair<QString, QString>> &more)
{
    QStringList columns;
    // Starts from the caller's pairs and adds the questions' own, so one read serves both.
    QList<QPair<QString, QString>> pairs = more;
    for (const Question *q : questions(kind))
        need(*q, columns, pairs);
    return source.tallies(catalogue::form(kind).table, columns, pairs, filter);
}

Result analyse(const Counted &counted, Kind kind, const Question &question, const Filter &filter)
{
    // The count must hold this question's columns, and the filter should be the one it was counted
    // with: here it decides the note, not the numbers.
    Result r = analyseCounted(question, counted);
    noteFilter(r, catalogue::form(kind).table, filter);
    return r;
}

Counted countQuestion(const Source &source, Kind kind, const Question &question, const Filter &filter)
{
    QStringList columns;
    QList<QPair<QString, QString>> pairs;
    need(question, columns, pairs);
    return source.tallies(catalogue::form(kind).table, columns, pairs, filter);
}

Result analyse(const Source &source, Kind kind, const Question &question, const Filter &filter)
{
    // The outputs are counted by category, so they leave before the column tallies.
    if (kind == Kind::Outputs)
        return analyseOutputs(countOutputs(source, filter));
    return analyse(countQuestion(source, kind, question, filter), kind, question, filter);
}

Result analyseCross(const Source &source, Kind kind, const Question &rows, const Question &columns,
                    const Filter &filter)
{
    // Rows first, then columns: the same order in which the other overload looks the pair up.
    const QPair<QString, QString> pair{rows.column, columns.column};
    return analyseCross(source.tallies(catalogue::form(kind).table, {}, {pair}, filter), kind, rows, columns, filter);
}

Result analyseCross(const Counted &counted, Kind kind, const Question &rows, const Question &columns,
                    const Filter &filter)
{
    const QString table = catalogue::form(kind).table;
    const CrossTable t = crossTable(counted.of(rows.column, columns.column), rows, columns);
    // The corner cell names the two questions by number, with the section where numbers repeat.
    auto shortTitle = [&](const Question &q) {
        if (q.number.isEmpty())
            return q.text;
        return numbersRepeat(kind) ? q.section + u" "_qs + q.number : q.number;
    };
    Result r = present(u"%1 × %2"_qs.arg(questionLabel(kind, rows), questionLabel(kind, columns)), t, shortTitle(rows),
                       shortTitle(columns));
    noteFilter(r, table, filter);
    return r;
}

qint64 matching(const Source &source, const Filter &filter)
{
    qint64 n = 0;
    // Output rows are not questionnaires and stay out of the sum.
    for (const Kind kind : kSurveyKinds)
        n += source.count(catalogue::form(kind).table, filter);
    return n;
}

QString nothingMatched(const Filter &filter)
{
    return u"没有符合条件的调查表（筛选条件：%1）"_qs.arg(filter.describe());
}

bool Study::isEmpty() const
{
    for (const FormResults &f : forms)
        if (f.questionnaires > 0)
            return false;
    return true;
}

std::optional<CrossChoice> parseCross(QStringView text, QString *problem)
{
    // Records the reason where the caller wants one and yields the empty result, so a refusal is a
    // single return.
    auto fail = [&](const QString &why) -> std::optional<CrossChoice> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    const QString s = text.trimmed().toString();
    // "kyglz:单位性质×Q10" splits at the first colon into the form and "单位性质×Q10". There the "×" is at
    // 4, so the row question is the first four characters and the column question starts at 5.
    const qsizetype colon = s.indexOf(u':');
    if (colon < 0)
        return fail(u"应写作“问卷:行题目×列题目”"_qs);
    const std::optional<Kind> kind = findKind(QStringView(s).left(colon).trimmed());
    // The outputs are refused like an unknown form, since they offer a single question and so have
    // nothing to cross.
    if (!kind || *kind == Kind::Outputs)
        return fail(u"没有这种问卷：%1"_qs.arg(s.left(colon).trimmed()));
    const QString pair = s.mid(colon + 1);
    qsizetype at = -1;
    // The signs are tried in order of preference, not by position: "×" wins even when a name
    // before it contains an "x". Where "x" itself joins the names, the split falls at its first
    // occurrence.
    for (const QChar sign : {QChar(u'×'), QChar(u'x'), QChar(u'X'), QChar(u'*')})
        if ((at = pair.indexOf(sign)) >= 0)
            break;
    if (at < 0)
        return fail(u"应写作“问卷:行题目×列题目”"_qs);
    // findQuestion() gives null for an unknown name. The loop below refuses that, so a returned
    // choice has both pointers set.
    CrossChoice c{*kind, findQuestion(*kind, QStringView(pair).left(at).trimmed()),
                  findQuestion(*kind, QStringView(pair).mid(at + 1).trimmed())};
    for (const auto &[q, name] :
         {std::pair{c.rows, pair.left(at).trimmed()}, {c.columns, pair.mid(at + 1).trimmed()}}) {
        if (!q)
            return fail(u"%1 中没有题目 %2"_qs.arg(catalogue::form(*kind).title, name));
        if (!crossable(*q))
            return fail(u"%1 不是单选题，不能做交叉表"_qs.arg(name));
    }
    return c;
}

QStringList defaultCrosses()
{
    return {u"kyglz:单位性质×Q10"_qs, u"kyglz:单位级别×Q10"_qs, u"flyxgz:单位性质×Q5"_qs,
            u"flyxgz:单位级别×Q5"_qs, u"xmfzr:单位性质×qq4"_qs, u"xmfzr:单位级别×qq4"_qs};
}

Study analyseStudy(const Source &source, const Filter &filter, const std::function<void(int, int)> &progress,
                   const QStringList &crossList)
{
    Study study;
    study.filter = filter;
    study.made = QDateTime::currentDateTime();
    QList<CrossChoice> crosses;
    for (const QString &text : crossList) {
        // A blank entry is dropped without a note; one that cannot be parsed leaves a note, and
        // the study goes on without it.
        if (text.trimmed().isEmpty())
            continue;
        QString problem;
        if (const std::optional<CrossChoice> c = parseCross(text, &problem))
            crosses << *c;
        else
            study.crossNotes << u"交叉表“%1”未列出：%2。"_qs.arg(text.trimmed(), problem);
    }
    QHash<Kind, Counted> counts; // of the forms with a cross-table, until the crosses are made
    // One step for each questionnaire form and one for the outputs together with the cross-tables:
    // 3 + 1 gives progress calls from (1, 4) to (4, 4).
    const int steps = int(std::size(kSurveyKinds)) + 1;
    int done = 0;
    for (const Kind kind : kSurveyKinds) {
        const catalogue::Form &form = catalogue::form(kind);
        FormResults f;
        f.kind = kind;
        f.title = form.title;
        QList<QPair<QString, QString>> pairs;
        for (const CrossChoice &c : crosses)
            if (c.kind == kind)
                pairs.push_back({c.rows->column, c.columns->column});
        const Counted counted = countForm(source, kind, filter, pairs); // one read of the form's columns
        if (!pairs.isEmpty())
            counts.insert(kind, counted);
        f.questionnaires = counted.questionnaires;
        if (!appliesTo(filter, form.table))
            f.notes << u"本问卷没有项目类别，项目类别的筛选条件未用于本问卷。"_qs;
        // Results and sections grow together, so an index into one fits the other.
        for (const Question *q : questions(kind)) {
            f.results << analyseCounted(*q, counted);
            f.sections << q->section;
        }
        study.forms << f;
        if (progress)
            progress(++done, steps);
    }
    FormResults outputs;
    outputs.kind = Kind::Outputs;
    outputs.title = catalogue::form(Kind::Outputs).title;
    const Outputs counted = countOutputs(source, filter);
    outputs.results << analyseOutputs(counted);
    // The empty section keeps this list as long as the results.
    outputs.sections << QString();
    for (const OutputCategory &c : counted.categories)
        outputs.questionnaires += c.outputs; // output rows, for the title page
    study.forms << outputs;
    // Each choice put its pair into its form's count above, so the cross-tables need no further
    // read and rest on the same data as the form's own results.
    for (const CrossChoice &c : crosses)
        study.crosses << analyseCross(counts.value(c.kind), c.kind, *c.rows, *c.columns, filter);
    if (progress)
        progress(++done, steps);
    return study;
}

} // namespace stats
