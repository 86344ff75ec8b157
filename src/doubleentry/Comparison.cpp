/*
 * Pairs the questionnaires of two sources and lists where their answers differ. Rows are first put
 * in the order of the form's questions, and later steps index them by that order. They are then
 * grouped by a key made from their stored texts, and the rows of one key are paired by position. A
 * pair goes through compareValues(), which skips fields stored alike and has the catalogue read
 * the others on both sides. Outputs are matched within their project and reported with its
 * questionnaire. Lookup tables by kind are built once, on first use.
 */
#include "doubleentry/Comparison.h"

#include <QHash>

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <tuple>

namespace doubleentry {

using catalogue::AnswerType;
using catalogue::Kind;
using catalogue::Question;

namespace {

// Trims the ends and turns CR LF into LF, so " a\r\nb " becomes "a\nb". Blanks inside the text
// stay, and so does a CR with no LF after it.
QString cleaned(const QString &s)
{
    QString t = s.trimmed();
    if (t.contains(u'\r'))
        t.replace(u"\r\n"_qs, u"\n"_qs);
    return t;
}

// Digits and one full stop, written without the zeros that do not change the value (an output's number).
QString canonicalNumber(QStringView t)
{
    // Without a full stop the fraction stays empty and the text is one whole number. Signs and
    // exponents are not handled, so the caller checks the text with isNumber() first.
    const qsizetype dot = t.indexOf(u'.');
    QStringView whole = dot < 0 ? t : t.left(dot);
    QStringView fraction = dot < 0 ? QStringView() : t.mid(dot + 1);
    // Zeros go from the front of the whole part and from the back of the fraction: "007.50"
    // becomes "7.5" and "5.0" becomes "5". A whole part left empty is written as 0, so "0.0" gives
    // "0" and ".5" gives "0.5".
    while (!whole.isEmpty() && whole.front() == u'0')
        whole = whole.mid(1);
    while (!fraction.isEmpty() && fraction.back() == u'0')
        fraction.chop(1);
    QString out = whole.isEmpty() ? u"0"_qs : whole.toString();
    if (!fraction.isEmpty())
        out += u'.' + fraction.toString();
    return out;
}

// Two readings of one question say the same: the same status, and for an answer the same value.  What
// is no answer (not among the items, invalid) is compared by its text, as nothing else can be read.
bool sameReading(const Question &q, const catalogue::Answer &x, const QString &a, const catalogue::Answer &y,
                 const QString &b)
{
    // The status decides first: an empty answer and one that does not apply differ, even when both
    // are stored as the same empty text.
    if (x.status != y.status)
        return false;
    switch (x.status) {
    case catalogue::Status::Empty:
    case catalogue::Status::NotApplicable:
        return true;
    case catalogue::Status::NotAmongItems:
    case catalogue::Status::Invalid:
        return cleaned(a) == cleaned(b);
    case catalogue::Status::Answered:
        break;
    }
    switch (q.type) {
    case AnswerType::Choice:
    case AnswerType::MultiChoice:
        // The text counts beside the items, so two answers with the same items ticked but
        // different words written in still differ.
        return x.items == y.items && cleaned(x.text) == cleaned(y.text);
    case AnswerType::Number:
        return x.number == y.number;
    case AnswerType::Date:
    case AnswerType::DateTime:
        return x.date == y.date && x.time == y.time;
    case AnswerType::Text:
        break;
    }
    return cleaned(x.text) == cleaned(y.text);
}

// Where each question of a form stands in a table.
std::vector<int> alignment(const Table &t, const catalogue::Form &form, const QString &source)
{
    // at[i] is the table's column for the form's question i. For questions A, B, C and table
    // columns C, A, B it is {1, 2, 0}. The first missing column throws, so a result has one valid
    // entry for each question.
    std::vector<int> at;
    at.reserve(form.questions.size());
    for (const Question &q : form.questions) {
        const int i = t.column(q.column);
        if (i < 0)
            throw SourceError(u"%1 的 %2 中没有列 %3"_qs.arg(source, form.table, q.column));
        at.push_back(i);
    }
    return at;
}

// value() gives an empty text where a row is shorter than its header, so the result is as long as
// the form and can be indexed by question without a check.
QStringList aligned(const QStringList &row, const std::vector<int> &at)
{
    QStringList out;
    out.reserve(qsizetype(at.size()));
    for (int i : at)
        out << row.value(i);
    return out;
}

// The callers use the result directly as an index, so they must pass a column that the form has;
// -1 is no place in a row.
int indexOf(Kind kind, QStringView column)
{
    const auto &qs = catalogue::form(kind).questions;
    for (size_t i = 0; i < qs.size(); ++i)
        if (qs[i].column == column)
            return int(i);
    return -1;
}

// Rows grouped by their pairing key, keys in order.
using Groups = std::map<QString, std::vector<QStringList>>;

// Both the order and the identity of an output within its project: two rows share a key only when
// all four members agree.
struct OutputKey {
    int dm, xh; // numeric order; unparsable last
    QString dmText, xhText;
    bool operator<(const OutputKey &o) const
    {
        // The numbers put 2 before 10, which their texts would not. The texts come in as well to
        // keep apart keys whose numbers agree, such as several unparsable ones that all hold
        // INT_MAX.
        return std::tie(dm, dmText, xh, xhText) < std::tie(o.dm, o.dmText, o.xh, o.xhText);
    }
};

OutputKey outputKey(const QString &dm, const QString &xh)
{
    OutputKey k;
    k.dmText = dm.trimmed();
    const QString x = xh.trimmed();
    // xh is brought to one spelling, so "01", "1" and "1.0" give the same key. dm is merely
    // trimmed: "01" and "1" sort side by side but stay two keys.
    k.xhText = catalogue::isNumber(x) ? canonicalNumber(x) : x;
    bool ok = false;
    k.dm = k.dmText.toInt(&ok);
    if (!ok)
        k.dm = INT_MAX;
    // The cast drops the fraction, so "2" and "2.5" both get 2 here; xhText then keeps them apart
    // and puts "2" first.
    k.xh = int(k.xhText.toDouble(&ok));
    if (!ok)
        k.xh = INT_MAX;
    return k;
}

class Comparer {
public:
    Comparer(const Source &a, const Source &b) : m_a(a), m_b(b) {}

    // The calls fix the order of the kinds in the result. The non-stakeholder form is compared
    // when both sources are databases; otherwise it still gets a summary, marked as not compared.
    Comparison run()
    {
        Comparison c;
        c.nameA = m_a.name;
        c.nameB = m_b.name;
        compareKind(c, Kind::ResearchManager, &Source::kyglz, true);
        compareKind(c, Kind::NonStakeholder, &Source::flyxgz, m_a.database && m_b.database);
        compareKind(c, Kind::Performance, &Source::xmfzr, true);
        return c;
    }

private:
    // The row must be aligned already. Whatever is not one of the first two kinds is keyed as a
    // performance form, so output rows must not come here; outputs() keys them by xmmc.
    QString keyOf(Kind kind, const QStringList &row) const
    {
        if (kind == Kind::ResearchManager)
            return researchManagerKey(row[indexOf(kind, u"单位名称")]);
        if (kind == Kind::NonStakeholder)
            return nonStakeholderKey(row[indexOf(kind, u"单位名称")], row[indexOf(kind, u"填写日期")]);
        return performanceKey(row[indexOf(kind, u"项目名称")]);
    }

    // Rows that end up under one key are later paired by their position in its list, so the order
    // made here decides which is compared with which.
    Groups group(Kind kind, const Table &t, const QString &source) const
    {
        const std::vector<int> at = alignment(t, catalogue::form(kind), source);
        Groups g;
        for (const QStringList &row : t.rows) {
            QStringList values = aligned(row, at);
            // std::move is just a cast: the key is worked out from the row while it is still
            // whole, and push_back() empties it afterwards.
            g[keyOf(kind, values)].push_back(std::move(values));
        }
        // Several of one key pair in the order they were filled.
        const int filled = indexOf(kind, u"填写日期");
        // The sort goes by the stored text of the fill date; being stable, it leaves rows with the
        // same text in the table's order.
        for (auto &[key, rows] : g)
            std::stable_sort(rows.begin(), rows.end(),
                             [&](const QStringList &x, const QStringList &y) { return x[filled] < y[filled]; });
        return g;
    }

    // Maps a project to its outputs, and these by OutputKey to their rows. The project goes
    // through performanceKey(), as for the questionnaires, so that compareKind() can look up both
    // with one key. Rows with the same output key are kept side by side in the table's order.
    std::map<QString, std::map<OutputKey, std::vector<QStringList>>> outputs(const Table &t,
                                                                             const QString &source) const
    {
        const std::vector<int> at = alignment(t, catalogue::form(Kind::Outputs), source);
        const int xmmc = indexOf(Kind::Outputs, u"xmmc"), dm = indexOf(Kind::Outputs, u"dm"),
                  xh = indexOf(Kind::Outputs, u"xh");
        std::map<QString, std::map<OutputKey, std::vector<QStringList>>> out;
        for (const QStringList &row : t.rows) {
            QStringList values = aligned(row, at);
            out[performanceKey(values[xmmc])][outputKey(values[dm], values[xh])].push_back(std::move(values));
        }
        return out;
    }

    static QString title(const QStringList &row) { return row[indexOf(Kind::Outputs, u"name")]; }

    // Walks both sorted maps together, as in a merge; a null pointer stands for a project without
    // outputs. With keys 1 and 2 in A and 2 and 3 in B, it takes 1 from A alone, 2 from both, then
    // 3 from B alone.
    std::vector<OutputDifference> compareOutputs(const std::map<OutputKey, std::vector<QStringList>> *a,
                                                 const std::map<OutputKey, std::vector<QStringList>> *b) const
    {
        static const std::map<OutputKey, std::vector<QStringList>> none;
        const auto &x = a ? *a : none;
        const auto &y = b ? *b : none;
        std::vector<OutputDifference> out;
        auto ix = x.begin(), iy = y.begin();
        while (ix != x.end() || iy != y.end()) {
            const std::vector<QStringList> *ra = nullptr, *rb = nullptr;
            const OutputKey *key = nullptr;
            // Each branch takes its addresses before it steps the iterator. They stay valid, since
            // they point into the maps and not at the iterators.
            if (iy == y.end() || (ix != x.end() && ix->first < iy->first)) {
                key = &ix->first, ra = &ix->second, ++ix;
            } else if (ix == x.end() || iy->first < ix->first) {
                key = &iy->first, rb = &iy->second, ++iy;
            } else {
                key = &ix->first, ra = &ix->second, rb = &iy->second, ++ix, ++iy;
            }
            const size_t na = ra ? ra->size() : 0, nb = rb ? rb->size() : 0;
            // Rows repeated under one key are paired by position: with two in A and one in B, the
            // first two are compared and the second of A is reported as OnlyA.
            for (size_t i = 0; i < std::max(na, nb); ++i) {
                OutputDifference d;
                d.dm = key->dmText;
                d.xh = key->xhText;
                if (i >= nb) {
                    d.change = Change::OnlyA;
                    d.title = title((*ra)[i]);
                } else if (i >= na) {
                    d.change = Change::OnlyB;
                    d.title = title((*rb)[i]);
                } else {
                    d.fields = compareOutput((*ra)[i], (*rb)[i]);
                    // A pair without differences leaves no entry, so an empty result means that
                    // the outputs agree.
                    if (d.fields.empty())
                        continue;
                    d.title = title((*ra)[i]);
                }
                out.push_back(std::move(d));
            }
        }
        return out;
    }

    // Works through the keys of both sides together. It adds entries to c.items where something
    // differs or stands on one side alone, and exactly one summary to c.summaries, also when the
    // kind is not compared.
    void compareKind(Comparison &c, Kind kind, Table Source::*table, bool comparable)
    {
        KindSummary s;
        s.kind = kind;
        s.compared = comparable;
        if (!comparable) {
            c.summaries.push_back(s);
            return;
        }
        const Groups ga = group(kind, m_a.*table, m_a.name), gb = group(kind, m_b.*table, m_b.name);
        const bool performance = kind == Kind::Performance;
        std::map<QString, std::map<OutputKey, std::vector<QStringList>>> oa, ob;
        if (performance) {
            oa = outputs(m_a.ktcc, m_a.name);
            ob = outputs(m_b.ktcc, m_b.name);
        }
        // Null means that the project has no outputs on that side; compareOutputs() accepts it as
        // an empty set.
        auto outputsOf = [](const auto &all,
                            const QString &key) -> const std::map<OutputKey, std::vector<QStringList>> * {
            const auto it = all.find(key);
            return it == all.end() ? nullptr : &it->second;
        };

        // Gathers each key once: those of A, then those of B that A lacks.
        std::vector<QString> keys;
        for (const auto &[k, rows] : ga)
            keys.push_back(k);
        for (const auto &[k, rows] : gb)
            if (!ga.count(k))
                keys.push_back(k);
        if (performance) { // outputs of a project with no questionnaire on either side
            for (const auto *all : {&oa, &ob})
                for (const auto &[k, rows] : *all)
                    if (!ga.count(k) && !gb.count(k))
                        keys.push_back(k);
        }
        // Sorting gives the report its order and brings equal keys together, as unique() needs. A
        // project known on both sides from its outputs alone was added twice above.
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

        // Stands in for a side without the key. Being an lvalue of the same const type as the
        // map's lists, it lets the references below bind without a copy.
        static const std::vector<QStringList> none;
        for (const QString &key : keys) {
            const auto fa = ga.find(key), fb = gb.find(key);
            const std::vector<QStringList> &ra = fa == ga.end() ? none : fa->second;
            const std::vector<QStringList> &rb = fb == gb.end() ? none : fb->second;
            const size_t n = std::max(ra.size(), rb.size());
            // False when both sides have a questionnaire and also when neither has one; in both
            // cases the outputs are compared in full.
            const bool onOneSide = ra.empty() != rb.empty();
            // A key known from outputs alone has n = 0 and still needs one round, or its outputs
            // would not be compared. That round counts neither as paired nor as one-sided, but can
            // count as differing, so differing may exceed paired.
            for (size_t i = 0; i < std::max<size_t>(n, 1); ++i) {
                QuestionnaireDifference d;
                d.kind = kind;
                d.key = key;
                if (i < ra.size() && i < rb.size()) {
                    ++s.paired;
                    d.fields = compareValues(kind, ra[i], rb[i]);
                } else if (i < ra.size()) {
                    d.change = Change::OnlyA;
                    ++s.onlyA;
                } else if (i < rb.size()) {
                    d.change = Change::OnlyB;
                    ++s.onlyB;
                }
                // The project's outputs go with its first pair, or with the questionnaire of one side.
                if (performance && i == 0) {
                    // For a questionnaire on one side the outputs of that side are counted, not
                    // listed. Doing this in the first round alone keeps a project with several
                    // questionnaires from reporting its outputs more than once.
                    if (onOneSide) {
                        if (const auto *mine = outputsOf(ra.empty() ? ob : oa, key))
                            for (const auto &[k, rows] : *mine)
                                d.outputCount += int(rows.size());
                    } else {
                        d.outputs = compareOutputs(outputsOf(oa, key), outputsOf(ob, key));
                    }
                }
                // A pair that agrees is dropped here, having been counted as paired already.
                // One-sided entries stay even though their field lists are empty.
                if (d.change == Change::Changed && d.fields.empty() && d.outputs.empty())
                    continue;
                if (d.change == Change::Changed)
                    ++s.differing;
                c.items.push_back(std::move(d));
            }
        }
        c.summaries.push_back(s);
    }

    // References, not copies: both sources must outlive the object. compare() uses it within a
    // single expression, so they do.
    const Source &m_a;
    const Source &m_b;
};

} // namespace

namespace {

// Gives nothing when both sides say the same, otherwise the difference with both stored texts
// unchanged and the status each was read with.
std::optional<FieldDifference> difference(const Question &question, const QString &a, const QString &b,
                                          const catalogue::RowValue &rowA, const catalogue::RowValue &rowB)
{
    // Equal texts read alike unless a skip rule tells an empty answer apart by the rest of the row: only
    // where the column it asks about differs between the rows.
    if (a == b) {
        // Without a skip rule, or with no row to ask on either side, nothing but the text can
        // influence the reading, so equal texts settle it.
        if (question.askedIfColumn.isEmpty() || (!rowA && !rowB))
            return std::nullopt;
        // Both rows must be there for this shortcut. With one missing, the two sides could read an
        // empty answer differently, so both are read in full below.
        if (rowA && rowB
            && QStringView(rowA(question.askedIfColumn)).trimmed()
                   == QStringView(rowB(question.askedIfColumn)).trimmed())
            return std::nullopt;
    }
    const catalogue::Answer x = catalogue::answer(question, a, rowA), y = catalogue::answer(question, b, rowB);
    if (sameReading(question, x, a, y, b))
        return std::nullopt;
    return FieldDifference{question.column, question.number, question.text, a, b, x.status, y.status};
}

} // namespace

bool sameAnswer(const Question &question, const QString &a, const QString &b, const catalogue::RowValue &rowA,
                const catalogue::RowValue &rowB)
{
    return !difference(question, a, b, rowA, rowB);
}

namespace {

// Where a column stands in a row aligned with its form's questions; -1 when it is none of them.
int positionOf(Kind kind, const QString &column)
{
    // Built on the first call and shared from then on. A kind's numeric value is its index, so a
    // kind beyond the four listed needs a larger size and an entry in the loop, here and in
    // comparedFields().
    static const auto positions = [] {
        std::vector<QHash<QString, int>> all(4);
        for (const Kind k : {Kind::ResearchManager, Kind::NonStakeholder, Kind::Performance, Kind::Outputs}) {
            const auto &qs = catalogue::form(k).questions;
            for (size_t i = 0; i < qs.size(); ++i)
                all[size_t(k)].insert(qs[i].column, int(i));
        }
        return all;
    }();
    return positions[size_t(kind)].value(column, -1);
}

// A compared question with where it and the answer its skip rule looks at stand in an aligned row.
struct Field {
    const Question *question;
    int at;
    int askedAt; // -1: no skip rule
};

Field fieldOf(Kind kind, const Question &q)
{
    // Keeps the address of the question, so it must be given one that stays in the catalogue and
    // not a temporary copy.
    return {&q, positionOf(kind, q.column), q.askedIfColumn.isEmpty() ? -1 : positionOf(kind, q.askedIfColumn)};
}

// The same stored text in both rows, and where a skip rule looks, the same there too: the same reading,
// known without reading either.  Most fields of two typings are so.
bool storedAlike(const Field &f, const QStringList &a, const QStringList &b)
{
    // The texts are compared exactly. A difference in blanks alone returns false, which costs a
    // full reading but gives no false difference, as difference() has the last word.
    if (a.at(f.at) != b.at(f.at))
        return false;
    return f.askedAt < 0 || QStringView(a.at(f.askedAt)).trimmed() == QStringView(b.at(f.askedAt)).trimmed();
}

} // namespace

catalogue::RowValue rowOf(Kind kind, const QStringList &row)
{
    // An unknown column has position -1, for which value() returns an empty text, so a skip rule
    // sees it as unanswered.
    return [kind, &row](QStringView column) { return row.value(positionOf(kind, column.toString())); };
}

QString researchManagerKey(const QString &unit)
{
    // The ends are trimmed and nothing else: names that differ in inner blanks or letter case are
    // two units and will not be paired.
    return unit.trimmed();
}

QString nonStakeholderKey(const QString &unit, const QString &filled)
{
    // The date is written in one form, so "1970-1-5" and "1970-01-05" give the same key, and the
    // time of day is left out. Text that cannot be read as a date goes in trimmed, so such rows
    // still pair when their texts match. Several forms of one unit and day share a key and are
    // told apart by their order in group().
    static const Question &moment = *catalogue::find(Kind::NonStakeholder, u"填写日期");
    const catalogue::Answer m = catalogue::answer(moment, filled);
    return unit.trimmed() + u"，"_qs + (m.answered() ? m.date.toString(u"yyyy-MM-dd"_qs) : filled.trimmed());
}

QString performanceKey(const QString &project)
{
    return project.trimmed();
}

std::vector<int> comparedQuestions(Kind kind)
{
    // The key is what paired the two; a cognition questionnaire's 填写日期 is the moment of saving, not
    // an answer on paper (for the non-stakeholder form its day is part of the key).
    QStringList skip;
    switch (kind) {
    case Kind::ResearchManager:
    case Kind::NonStakeholder:
        skip = {u"单位名称"_qs, u"填写日期"_qs};
        break;
    case Kind::Performance:
        skip = {u"项目名称"_qs};
        break;
    case Kind::Outputs:
        skip = {u"xmmc"_qs, u"txsj"_qs, u"dm"_qs, u"xh"_qs};
        break;
    }
    // The indices rise in form order, and the differences of a pair come out in that same order.
    std::vector<int> out;
    const auto &qs = catalogue::form(kind).questions;
    for (size_t i = 0; i < qs.size(); ++i)
        if (!skip.contains(qs[i].column))
            out.push_back(int(i));
    return out;
}

namespace {

// The questions of comparedQuestions() with their positions looked up beforehand, so that
// comparing many rows does not search for column names each time.
const std::vector<Field> &comparedFields(Kind kind)
{
    static const auto all = [] {
        std::vector<std::vector<Field>> out(4);
        for (const Kind k : {Kind::ResearchManager, Kind::NonStakeholder, Kind::Performance, Kind::Outputs})
            for (int i : comparedQuestions(k))
                out[size_t(k)].push_back(fieldOf(k, catalogue::form(k).questions[size_t(i)]));
        return out;
    }();
    return all[size_t(kind)];
}

// An output's fields by its category: the columns the category fills; all for an unknown category.
const std::vector<Field> &outputFields(const catalogue::OutputCategory *category)
{
    // The key is the category's address in the catalogue's list, so a lookup succeeds just for a
    // pointer into that same list. A category without columns gets no entry and falls back to the
    // full set below.
    static const auto byCategory = [] {
        std::map<const catalogue::OutputCategory *, std::vector<Field>> out;
        for (const catalogue::OutputCategory &c : catalogue::outputCategories())
            for (const Question &q : c.columns)
                out[&c].push_back(fieldOf(Kind::Outputs, q));
        return out;
    }();
    if (category)
        if (const auto it = byCategory.find(category); it != byCategory.end())
            return it->second;
    return comparedFields(Kind::Outputs);
}

std::vector<FieldDifference> differences(const std::vector<Field> &fields, Kind kind, const QStringList &a,
                                         const QStringList &b)
{
    // Both functions refer to a and b without copying them and are used within this call, while
    // the rows exist.
    const catalogue::RowValue rowA = rowOf(kind, a), rowB = rowOf(kind, b);
    std::vector<FieldDifference> out;
    for (const Field &f : fields) {
        // The cheap test comes first: it spares reading both answers where the stored texts
        // already settle the matter.
        if (storedAlike(f, a, b))
            continue;
        if (std::optional<FieldDifference> d = difference(*f.question, a.at(f.at), b.at(f.at), rowA, rowB))
            out.push_back(std::move(*d));
    }
    return out;
}

} // namespace

std::vector<FieldDifference> compareValues(Kind kind, const QStringList &a, const QStringList &b)
{
    return differences(comparedFields(kind), kind, a, b);
}

std::vector<FieldDifference> compareOutput(const QStringList &a, const QStringList &b)
{
    static const int dm = positionOf(Kind::Outputs, u"dm"_qs);
    // A's dm chooses the fields for both rows. compareOutputs() pairs rows with the same trimmed
    // dm, so B's would choose the same ones; another caller has to see to that itself.
    return differences(outputFields(catalogue::outputCategory(QStringView(a.at(dm)).trimmed())), Kind::Outputs, a, b);
}

Comparison compare(const Source &a, const Source &b)
{
    return Comparer(a, b).run();
}

} // namespace doubleentry
