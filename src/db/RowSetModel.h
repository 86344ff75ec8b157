#pragma once

#include "db/RowSet.h"

#include <QAbstractTableModel>

#include <memory>

namespace db {

// Read-only grid model over a snapshot; cells are converted only when a view asks for them.
class RowSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RowSetModel(QObject *parent = nullptr);

    void setRows(std::shared_ptr<const RowSet> rows);
    void setRows(RowSet rows);
    void clear();
    const RowSet &rows() const { return *m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<const RowSet> m_rows;
};

} // namespace db
