#include "stores/SearchStatement.h"

#include "db/Sql.h"

namespace stores::search {

namespace {

QString expression(const Column &c)
{
    const QString name = db::sql::quoted(c.column);
    QString e = name;
    // Stored as "yyyy-mm-dd hh:mm:ss"; its text form drops a midnight time of day.
    if (c.dateTime)
        e = u"CASE WHEN substr(%1, 11) = ' 00:00:00' THEN substr(%1, 1, 10) ELSE %1 END"_qs.arg(name);
    if (c.dateTime || !c.title.isEmpty())
        e += u" AS "_qs + db::sql::quoted(c.shownTitle());
    return e;
}

} // namespace

QStringList titles(const QList<Column> &columns)
{
    QStringList t;
    for (const Column &c : columns)
        t << c.shownTitle();
    return t;
}

// As the local engine's NOCASE compares: ASCII letters without regard to case, every other character as
// it stands (the server's lower() would fold other letters too).
QString equalsIgnoringAsciiCase(const QString &column, bool serverDialect)
{
    if (!serverDialect)
        return column + u" = ? COLLATE NOCASE"_qs;
    const QString upper = u"'ABCDEFGHIJKLMNOPQRSTUVWXYZ'"_qs;
    const QString lower = u"'abcdefghijklmnopqrstuvwxyz'"_qs;
    return u"translate(%1, %2, %3) = translate(?, %2, %3)"_qs.arg(column, upper, lower);
}

// The same comparison, for the text anywhere in the column; the typed text is a pattern of one literal.
QString containsIgnoringAsciiCase(const QString &column, bool serverDialect)
{
    if (!serverDialect)
        return column + u" LIKE ? ESCAPE '\\'"_qs; // the local engine's LIKE ignores ASCII case only
    const QString upper = u"'ABCDEFGHIJKLMNOPQRSTUVWXYZ'"_qs;
    const QString lower = u"'abcdefghijklmnopqrstuvwxyz'"_qs;
    return u"translate(%1, %2, %3) LIKE translate(?, %2, %3) ESCAPE '\\'"_qs.arg(column, upper, lower);
}

QString containsPattern(QString text)
{
    text.replace(u'\\', u"\\\\"_qs);
    text.replace(u'%', u"\\%"_qs);
    text.replace(u'_', u"\\_"_qs);
    return u'%' + text + u'%';
}

Statement build(const QString &table, const QList<Column> &columns, const QList<Criterion> &criteria,
                bool serverDialect)
{
    QStringList shown;
    for (const Column &c : columns)
        shown << expression(c);
    Statement s;
    s.sql = u"select "_qs + shown.join(u", "_qs) + u" from "_qs + table + u" where 1=1"_qs;
    for (const Criterion &c : criteria) {
        if (c.text.isEmpty())
            continue;
        const QString column = db::sql::quoted(c.column);
        if (c.contains) {
            s.sql += u" and "_qs + containsIgnoringAsciiCase(column, serverDialect);
            s.params << containsPattern(c.text);
        } else {
            s.sql += u" and "_qs + equalsIgnoringAsciiCase(column, serverDialect);
            s.params << c.text;
        }
    }
    if (serverDialect)
        s.sql += u" order by rowid"_qs;
    return s;
}

db::RowSet run(db::Connection &connection, const QString &table, const QList<Column> &columns,
               const QList<Criterion> &criteria)
{
    const Statement s = build(table, columns, criteria, connection.isServer());
    try {
        return connection.query(s.sql, s.params);
    } catch (...) {
        // The window shows no message for a failed search, only an empty grid.
        return db::RowSet(titles(columns));
    }
}

} // namespace stores::search
