/*
 * Turns a filter into a readable description and into a SQL condition with bound values.
 * condition() looks up the table's columns and leaves out a criterion whose column is missing, so
 * one filter can serve tables of different shape. appliesTo() tells beforehand whether the project
 * category, if set, can be applied to a table at all.
 */
#include "Filters.h"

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

} // namespace

bool Filter::isEmpty() const
{
    return year.isEmpty() && unit.isEmpty() && unitNature.isEmpty() && unitLevel.isEmpty() && projectCategory.isEmpty();
}

QString Filter::describe() const
{
    QStringList parts;
    if (!year.isEmpty())
        parts << u"填写年份：%1"_qs.arg(year);
    if (!unit.isEmpty())
        parts << u"单位名称：%1"_qs.arg(unit);
    if (!unitNature.isEmpty())
        parts << u"单位性质：%1"_qs.arg(unitNature);
    if (!unitLevel.isEmpty())
        parts << u"单位级别：%1"_qs.arg(unitLevel);
    if (!projectCategory.isEmpty())
        parts << u"项目类别：%1"_qs.arg(projectCategory);
    return parts.isEmpty() ? u"全部问卷"_qs : parts.join(u"；"_qs);
}

Condition condition(const Filter &filter, const QString &table)
{
    const QStringList columns = db::schema::columns(table);
    QStringList terms;
    Condition c;
    // Terms and params must grow together, since the placeholders are matched by position.
    auto equal = [&](const QString &column, const QString &value) {
        if (value.isEmpty() || !columns.contains(column))
            return;
        terms << db::sql::quoted(column) + u" = ?"_qs;
        c.params << value;
    };
    if (!filter.year.isEmpty() && columns.contains(u"填写日期"_qs)) {
        terms << u"substr(%1, 1, 4) = ?"_qs.arg(db::sql::quoted(u"填写日期"_qs));
        c.params << filter.year;
    }
    equal(u"单位名称"_qs, filter.unit);
    if (!filter.unitNature.isEmpty() && columns.contains(u"单位性质"_qs)) {
        // The cognition questionnaires keep the typed text of "其它" inside the answer.
        const QString column = db::sql::quoted(u"单位性质"_qs);
        // "其它" finds "其它" and "其它(学会)" but not "其它单位", as the pattern includes the bracket. The
        // outer brackets keep the "or" together when terms are joined with "and".
        terms << u"(%1 = ? or %1 like ? escape '\\')"_qs.arg(column);
        c.params << filter.unitNature << likeEscaped(filter.unitNature) + u"(%"_qs;
    }
    equal(u"单位级别"_qs, filter.unitLevel);
    equal(u"项目类别"_qs, filter.projectCategory);
    if (!terms.isEmpty())
        c.sql = u" where "_qs + terms.join(u" and "_qs);
    return c;
}

bool appliesTo(const Filter &filter, const QString &table)
{
    return filter.projectCategory.isEmpty() || db::schema::columns(table).contains(u"项目类别"_qs);
}

} // namespace stats
