/*
 * Presents a shared, read-only row set to Qt views as a flat table. Every way of changing the
 * content ends in the shared-pointer setRows, which swaps the whole snapshot inside a model reset.
 */
#include "db/RowSetModel.h"

namespace db {

RowSetModel::RowSetModel(QObject *parent) : QAbstractTableModel(parent), m_rows(std::make_shared<RowSet>()) {}

void RowSetModel::setRows(std::shared_ptr<const RowSet> rows)
{
    beginResetModel();
    // A null pointer becomes an empty row set, so the other methods can use m_rows unchecked.
    m_rows = rows ? std::move(rows) : std::make_shared<RowSet>();
    endResetModel();
}

void RowSetModel::setRows(RowSet rows)
{
    setRows(std::make_shared<const RowSet>(std::move(rows)));
}

void RowSetModel::clear()
{
    setRows(std::make_shared<const RowSet>());
}

int RowSetModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : int(m_rows->rowCount());
}

int RowSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows->columnCount();
}

QVariant RowSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return m_rows->value(index.row(), index.column());
}

QVariant RowSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_rows->columnCount() ? QVariant(m_rows->columns()[section]) : QVariant();
    // Row headings count from 1.
    return section + 1;
}

} // namespace db
