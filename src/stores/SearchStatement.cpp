/*
 * Turns the criteria of a search into one parameterised select and runs it. build lists the shown
 * columns, then appends a condition and a bound value for each criterion that has text. The
 * conditions refer to their values by position, so sql and params must grow together. run passes
 * both to the connection and falls back to an empty result under the same titles.
 */
#include "stores/SearchStatement.h"

#include "db/Schema.h"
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
    // A CASE has no column name of its own, so a date-time column gets an alias even without a
    // title.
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

QString containsPattern(QString text)
{
    // The backslash goes first, or the ones added for % and _ would be doubled: 5%_a becomes
    // %5\%\_a%.
    text.replace(u'\\', u"\\\\"_qs);
    text.replace(u'%', u"\\%"_qs);
    text.replace(u'_', u"\\_"_qs);
    return u'%' + text + u'%';
}

Statement build(const QString &table, const QList<Column> &columns, const QList<Criterion> &criteria,
                const db::Connection &engine)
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
            // The number is taken before the value is appended, and skipped criteria use none:
            // with the second of three empty, the others get 1 and 2.
            s.sql += u" and "_qs + engine.containsIgnoringAsciiCase(column, int(s.params.size()) + 1);
            s.params << containsPattern(c.text);
        } else {
            s.sql += u" and "_qs + engine.equalsIgnoringAsciiCase(column, int(s.params.size()) + 1);
            s.params << c.text;
        }
    }
    s.sql += db::schema::inStoredOrder(engine);
    return s;
}

db::RowSet run(db::Connection &connection, const QString &table, const QList<Column> &columns,
               const QList<Criterion> &criteria)
{
    // Built outside the try: only a failing query turns into the empty grid.
    const Statement s = build(table, columns, criteria, connection);
    try {
        return connection.query(s.sql, s.params);
    } catch (...) {
        // The window shows no message for a failed search, only an empty grid.
        return db::RowSet(titles(columns));
    }
}

} // namespace stores::search
