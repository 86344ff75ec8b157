#include "Filters.h"

#include "catalogue/Answer.h"
#include "db/Schema.h"
#include "db/Sql.h"

#include <QStringList>

namespace stats {

namespace {

QString likeEscaped(QString text)
{
    // The backslash goes first, or the ones added for % and _ would be doubled.
    text.replace(u'\\', u"\\\\"_qs);
    text.replace(u'%', u"\\%"_qs);
    text.replace(u'_', u"\\_"_qs);
    return text;
}

const catalogue::Question *questionOf(const QString &table, QStringView column)
{
    for (const catalogue::Form &f : catalogue::forms())
        if (f.table == table)
            return catalogue::find(f.kind, column);
    return nullptr;
}

const catalogue::Question &fillingDate()
{
    return *catalogue::find(catalogue::Kind::ResearchManager, u"填写日期");
}

} // namespace

bool Filter::isEmpty() const
{
    return year.trimmed().isEmpty() && unit.trimmed().isEmpty() && unitNature.trimmed().isEmpty()
           && unitLevel.trimmed().isEmpty() && projectCategory.trimmed().isEmpty();
}

QString Filter::describe() const
{
    QStringList parts;
    if (!year.trimmed().isEmpty())
        parts << u"填写年份：%1"_qs.arg(year.trimmed());
    if (!unit.trimmed().isEmpty())
        parts << u"单位名称：%1"_qs.arg(unit.trimmed());
    if (!unitNature.trimmed().isEmpty())
        parts << u"单位性质：%1"_qs.arg(unitNature.trimmed());
    if (!unitLevel.trimmed().isEmpty())
        parts << u"单位级别：%1"_qs.arg(unitLevel.trimmed());
    if (!projectCategory.trimmed().isEmpty())
        parts << u"项目类别：%1"_qs.arg(projectCategory.trimmed());
    return parts.isEmpty() ? u"全部问卷"_qs : parts.join(u"；"_qs);
}

int fillingYear(QByteArrayView stored)
{
    // The form's own text, "yyyy-mm-dd hh:mm:ss", told at once; anything else read as an answer.
    auto digits = [&](int from, int n) {
        int v = 0;
        for (int i = from; i < from + n; ++i) {
            const char c = stored[i];
            if (c < '0' || c > '9')
                return -1;
            v = v * 10 + (c - '0');
        }
        return v;
    };
    if (stored.size() == 19 && stored[4] == '-' && stored[7] == '-' && stored[10] == ' ' && stored[13] == ':'
        && stored[16] == ':') {
        const int y = digits(0, 4), m = digits(5, 2), d = digits(8, 2), h = digits(11, 2), mi = digits(14, 2),
                  s = digits(17, 2);
        if (y >= 0 && m >= 0 && d >= 0 && h >= 0 && mi >= 0 && s >= 0)
            return QDate::isValid(y, m, d) && QTime::isValid(h, mi, s) ? y : 0;
    }
    const catalogue::Answer a = catalogue::answer(fillingDate(), QString::fromUtf8(stored));
    return a.answered() ? a.date.year() : 0;
}

bool Condition::passes(QByteArrayView stored) const
{
    return dateColumn.isEmpty() || fillingYear(stored) == year;
}

Condition condition(const Filter &filter, const QString &table)
{
    const QStringList columns = db::schema::columns(table);
    QStringList terms;
    Condition c;
    // Each value bound as the next parameter, numbered as it is added.
    auto bound = [&](const QString &value) {
        c.params << value;
        return u'$' + QString::number(c.params.size());
    };
    // The stored text as it stands or with its blanks dropped: most have none, and are not trimmed.
    auto equal = [&](const QString &column, const QString &value) {
        const QString v = bound(value), b = bound(db::sql::blanks()), trimmedV = bound(value);
        terms << u"(%1 = %2 or trim(%1, %3) = %4)"_qs.arg(db::sql::quoted(column), v, b, trimmedV);
    };
    // The items' texts hold no ASCII letters, nor does a year that can match (four digits), so LIKE,
    // which ignores their case on the file only, matches alike on both engines.
    auto like = [&](const QString &column, const QString &pattern) {
        const QString p = bound(pattern), b = bound(db::sql::blanks()), trimmedP = bound(pattern);
        return u"(%1 like %2 escape '\\' or trim(%1, %3) like %4 escape '\\')"_qs.arg(db::sql::quoted(column), p, b,
                                                                                      trimmedP);
    };
    if (const QString year = filter.year.trimmed(); !year.isEmpty() && columns.contains(u"填写日期"_qs)) {
        // Only blanks in front matter here, and a text that begins with a digit has none.
        const QString pattern = likeEscaped(year) + u"-%"_qs;
        const QString p = bound(pattern), b = bound(db::sql::blanks()), trimmedP = bound(pattern);
        terms << u"(%1 like %2 escape '\\' or (substr(%1, 1, 1) not in ('0', '1', '2', '3', '4', '5', '6', '7', "
                 "'8', '9') and ltrim(%1, %3) like %4 escape '\\'))"_qs.arg(db::sql::quoted(u"填写日期"_qs), p, b,
                                                                            trimmedP);
        c.dateColumn = u"填写日期"_qs;
        bool number = false;
        c.year = year.toInt(&number);
        if (!number || year.size() != 4)
            terms << u"1 = 0"_qs;
    }
    if (const QString unit = filter.unit.trimmed(); !unit.isEmpty() && columns.contains(u"单位名称"_qs)) {
        equal(u"单位名称"_qs, unit);
    }
    // A choice: the item's text, blanks dropped; the item with a typed text also as "其它(…)".
    auto item = [&](const QString &column, const QString &value) {
        if (value.trimmed().isEmpty() || !columns.contains(column))
            return;
        const catalogue::Question *q = questionOf(table, column);
        const catalogue::Answer a = q ? catalogue::answer(*q, value) : catalogue::Answer{};
        if (!a.answered() || a.items.size() != 1) {
            terms << u"1 = 0"_qs; // no item: nobody chose it
            return;
        }
        const int i = a.items.first();
        const QString text = q->options.at(i).trimmed();
        equal(column, text);
        if (i == q->textOption) {
            const QString withText = likeEscaped(text) + u"(%)"_qs;
            const QString equalTerm = terms.takeLast();
            terms << u"(%1 or %2)"_qs.arg(equalTerm, like(column, withText));
        }
    };
    item(u"单位性质"_qs, filter.unitNature);
    item(u"单位级别"_qs, filter.unitLevel);
    item(u"项目类别"_qs, filter.projectCategory);
    if (!terms.isEmpty())
        c.sql = u" where "_qs + terms.join(u" and "_qs);
    return c;
}

bool appliesTo(const Filter &filter, const QString &table)
{
    return filter.projectCategory.trimmed().isEmpty() || db::schema::columns(table).contains(u"项目类别"_qs);
}

QStringList filterItems(const QString &column)
{
    QStringList items;
    if (const catalogue::Question *q = catalogue::find(catalogue::Kind::Performance, column))
        for (const QString &option : q->options)
            items << option.trimmed();
    return items;
}

} // namespace stats
