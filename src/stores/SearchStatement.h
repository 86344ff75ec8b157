#pragma once

#include "db/Connection.h"
#include "db/RowSet.h"

#include <QList>
#include <QString>
#include <QStringList>

// The query windows' searches: one statement over a survey table, its shown columns and the criteria typed.
namespace stores::search {

// One shown column: the stored column and the grid title, given to the statement as its alias when they
// differ.  A date-time column shows as the engine's text of the value: the date alone at midnight.
struct Column {
    QString column;
    QString title = {};
    bool dateTime = false;

    QString shownTitle() const { return title.isEmpty() ? column : title; }
};

// A criterion on one column; it takes part only when its text is not empty.
struct Criterion {
    QString column;
    QString text;
    bool contains = false; // the column holds the text anywhere (its % and _ match only themselves)
};

QStringList titles(const QList<Column> &columns);

// The shown columns with one equality (or containment) condition and one bound parameter per
// taking-part criterion.
// Text compares without regard to ASCII case, as the old engine's equality did, in the stored order.
struct Statement {
    QString sql;
    db::Params params;
};
// Written for the engine of `engine`, whose comparisons it uses.
Statement build(const QString &table, const QList<Column> &columns, const QList<Criterion> &criteria,
                const db::Connection &engine);

// Runs the search; a failure in the engine gives an empty result with the grid's titles.
db::RowSet run(db::Connection &connection, const QString &table, const QList<Column> &columns,
               const QList<Criterion> &criteria);

} // namespace stores::search
