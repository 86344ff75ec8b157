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

QString insertStatement(const QString &table, const QStringList &columns)
{
    return u"insert into "_qs + table + u" ("_qs + columnList(columns) + u") values ("_qs
           + QStringList(columns.size(), u"?"_qs).join(u", "_qs) + u")"_qs;
}

QString trimmedIs(const QString &column)
{
    // A text that trims to `name` is `name` with blanks after it, which sorts before `name` + "!", or
    // begins with a blank, which sorts before "!".
    const QString c = quoted(column);
    return u"(("_qs + c + u" >= ? and "_qs + c + u" < ?) or ("_qs + c + u" >= ' ' and "_qs + c
           + u" < '!')) and trim("_qs + c + u") = ?"_qs;
}

QVariantList trimmedIsParams(const QString &name)
{
    return {name, name + u'!', name};
}

} // namespace db::sql
