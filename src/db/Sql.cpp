#include "db/Sql.h"

namespace db::sql {

QString quoted(const QString &name)
{
    return u'"' + QString(name).replace(u'"', u"\"\""_qs) + u'"';
}

QString columnList(const QStringList &columns)
{
    QStringList names;
    names.reserve(columns.size());
    for (const QString &c : columns)
        names << quoted(c);
    return names.join(u", "_qs);
}

QString parameters(int first, int count)
{
    QStringList marks;
    marks.reserve(count);
    for (int i = 0; i < count; ++i)
        marks << u'$' + QString::number(first + i);
    return marks.join(u", "_qs);
}

QString insertStatement(const QString &table, const QStringList &columns)
{
    return u"insert into "_qs + table + u" ("_qs + columnList(columns) + u") values ("_qs
           + parameters(1, int(columns.size())) + u")"_qs;
}

QString trimmedIs(const QString &column, int first)
{
    // A text that trims to `name` is `name` with blanks after it, which sorts before `name` + "!", or
    // begins with a blank, which sorts before "!".
    const QString c = quoted(column);
    const QString name = u'$' + QString::number(first);
    return u"(("_qs + c + u" >= "_qs + name + u" and "_qs + c + u" < $"_qs + QString::number(first + 1) + u") or ("_qs
           + c + u" >= ' ' and "_qs + c + u" < '!')) and trim("_qs + c + u") = "_qs + name;
}

QVariantList trimmedIsParams(const QString &name)
{
    return {name, name + u'!'};
}

} // namespace db::sql
