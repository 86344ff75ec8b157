/*
 * Builds the read-only tables of the query windows and keeps several of them in step. makeGrid
 * sizes the columns by title first and once more when rows first arrive. columnSlice puts a proxy
 * between a shared model and a view, which then shows a run of its columns. shareCurrentRow and
 * standOnFirstRow both go through moveToRow, which works by row number, so linked models need the
 * same rows in the same order.
 */
#include "queries/QueryGrid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSortFilterProxyModel>
#include <QTableView>

#include <algorithm>
#include <memory>

namespace queries {

namespace {

// With first 25 and count 32 it lets through source columns 25 to 56, which the view sees as 0 to
// 31. Rows are neither filtered nor sorted, so a row number means the same record here as in the
// source.
class ColumnSlice : public QSortFilterProxyModel {
public:
    ColumnSlice(int first, int count, QObject *parent) : QSortFilterProxyModel(parent), m_first(first), m_count(count)
    {}

protected:
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex &) const override
    {
        return sourceColumn >= m_first && sourceColumn < m_first + m_count;
    }
    bool filterAcceptsRow(int, const QModelIndex &) const override { return true; }

private:
    int m_first;
    int m_count;
};

void moveToRow(QTableView *grid, int row)
{
    QItemSelectionModel *selection = grid->selectionModel();
    const QModelIndex now = selection->currentIndex();
    // Ends the echo between linked grids: A moves B, B's signal asks A for the row it is already
    // on, and nothing more happens.
    if (now.isValid() && now.row() == row)
        return;
    // Keeps the column the user was in; a grid without a current cell starts at column 0.
    const QModelIndex target = grid->model()->index(row, now.isValid() ? now.column() : 0);
    if (!target.isValid())
        return;
    selection->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    grid->scrollTo(target);
}

constexpr int kNarrowest = 60;
// Values measured: those of the first batch, never the whole result, which may be large.
constexpr int kMeasuredRows = 256;

int titleWidth(const QHeaderView *header, int column)
{
    const QString title = header->model()->headerData(column, Qt::Horizontal).toString();
    return std::max(kNarrowest, header->fontMetrics().horizontalAdvance(title) + 24);
}

// Widens each column to its title and the longest value of the first rows; never narrows one.
void fitFirstRows(QTableView *grid)
{
    QHeaderView *header = grid->horizontalHeader();
    const QAbstractItemModel *model = grid->model();
    const QFontMetrics cells = grid->fontMetrics();
    const int rows = std::min(model->rowCount(), kMeasuredRows);
    for (int c = 0; c < model->columnCount(); ++c) {
        int longest = 0;
        for (int r = 0; r < rows; ++r)
            longest = std::max(longest, cells.horizontalAdvance(model->index(r, c).data().toString()));
        // The 360 limit applies to values, not titles: a value 500 wide under a title width of 124
        // gives 360, while a title width of 400 gives 400.
        const int wanted = std::max(titleWidth(header, c), std::min(kWidestValueColumn, longest + 16));
        if (wanted > header->sectionSize(c))
            header->resizeSection(c, wanted);
    }
}

} // namespace

QString criterionText(const QString &typed)
{
    return typed.trimmed();
}

QAbstractItemModel *columnSlice(QAbstractItemModel *source, int first, int count, QObject *parent)
{
    auto *slice = new ColumnSlice(first, count, parent);
    slice->setSourceModel(source);
    return slice;
}

QTableView *makeGrid(QWidget *parent, const QString &objectName, QAbstractItemModel *model)
{
    auto *grid = new QTableView(parent);
    grid->setObjectName(objectName);
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setSortingEnabled(false);
    grid->setWordWrap(false);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    QHeaderView *header = grid->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setDefaultSectionSize(110);
    // Wide enough for its title from the start, then once for the first rows of the first result.
    for (int c = 0; c < model->columnCount(); ++c)
        header->resizeSection(c, titleWidth(header, c));
    // The handler needs its own connection to cut it, but that is known only after connect
    // returns; the shared pointer lets both see it.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(model, &QAbstractItemModel::modelReset, grid, [grid, once] {
        // An empty result does not use up the one fitting.
        if (grid->model()->rowCount() == 0)
            return;
        QObject::disconnect(*once);
        fitFirstRows(grid);
    });
    return grid;
}

void shareCurrentRow(const std::vector<QTableView *> &grids)
{
    for (QTableView *grid : grids) {
        // Connects to the present selection model, so each grid needs its model first, and a later
        // setModel would break the link.
        QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, grid,
                         [grids, grid](const QModelIndex &current) {
                             if (!current.isValid())
                                 return;
                             for (QTableView *other : grids)
                                 if (other != grid)
                                     moveToRow(other, current.row());
                         });
    }
}

void standOnFirstRow(QTableView *grid)
{
    if (grid->model()->rowCount() > 0)
        moveToRow(grid, 0);
}

} // namespace queries
