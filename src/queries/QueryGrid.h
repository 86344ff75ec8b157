#pragma once

#include "db/Connection.h"
#include "db/RowSet.h"
#include "stores/SearchStatement.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

class QAbstractItemModel;
class QTableView;
class QWidget;

namespace queries {

// The columns and criteria of a search, whose statement the search store builds.
using Column = stores::search::Column;
using Criterion = stores::search::Criterion;
using stores::search::titles;

// The text a typed criterion is compared with: without surrounding blanks.
QString criterionText(const QString &typed);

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
