#pragma once

#include "db/Connection.h"
#include "db/RowSet.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

class QAbstractItemModel;
class QTableView;
class QWidget;

namespace queries {

// One shown column: the stored column and the grid title, given to the select as its alias when they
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
};

// The text a typed criterion is compared with: without surrounding blanks.
QString criterionText(const QString &typed);

QStringList titles(const QList<Column> &columns);

// One select of the shown columns with one equality condition and one bound parameter per taking-part
// criterion.  Text compares without regard to ASCII case, as the old engine's equality did.
struct Select {
    QString sql;
    db::Params params;
};
Select buildSelect(const QString &table, const QList<Column> &columns, const QList<Criterion> &criteria);

// Runs the search; a failure in the engine gives an empty result with the grid's titles.
db::RowSet search(db::Connection &connection, const QString &table, const QList<Column> &columns,
                  const QList<Criterion> &criteria);

// A read-only grid over a model: whole-row selection, one row at a time, fixed row heights so that a
// large result scrolls without measuring every row.  Each column is as wide as its title; when the
// first result with rows arrives, it widens once to the longest value of that first batch, up to
// kWidestValueColumn (a tool tip shows the rest of a longer one).  Later rows and searches leave the
// widths, also those a user has dragged, as they are.
inline constexpr int kWidestValueColumn = 360;
QTableView *makeGrid(QWidget *parent, const QString &objectName, QAbstractItemModel *model);

// The columns first … first+count-1 of a model, for grids that show parts of one result.
QAbstractItemModel *columnSlice(QAbstractItemModel *source, int first, int count, QObject *parent);

// Grids over the same rows that share one current row: moving in one moves the others.
void shareCurrentRow(const std::vector<QTableView *> &grids);

// Makes the first row current (in every grid sharing it), as a freshly opened result stands on it.
void standOnFirstRow(QTableView *grid);

} // namespace queries
