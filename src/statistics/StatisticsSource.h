#pragma once

#include "Computations.h"
#include "Filters.h"

#include "db/RowSet.h"

#include <QStringList>

namespace db {
class Connection;
}

namespace stats {

// Reads what the statistics count from the survey tables, narrowed by a filter whose values are bound.
class Source {
public:
    explicit Source(db::Connection &connection) : m_connection(connection) {}

    // The columns of the filtered questionnaires of `table`, in the order they were stored.
    db::RowSet read(const QString &table, const QStringList &columns, const Filter &filter) const;
    QStringList column(const QString &table, const QString &column, const Filter &filter) const;
    qint64 count(const QString &table, const Filter &filter) const;

    // Output rows of the filtered performance questionnaires, per category (code, name), counted per
    // project (a project is a questionnaire's trimmed `项目名称`, as `tdc_ktcc.xmmc` holds it).
    Outputs outputs(const Filter &filter, const QList<QPair<QString, QString>> &categories) const;

    // Choices for the filters: the years of filling and the unit names found in the survey tables.
    QStringList years() const;
    QStringList units() const;

private:
    db::Connection &m_connection;
};

} // namespace stats
