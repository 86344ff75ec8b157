#pragma once

#include "Computations.h"
#include "Filters.h"

#include "db/RowSet.h"

#include <QHash>
#include <QPair>

#include <QStringList>

namespace db {
class Connection;
}

namespace stats {

// Columns of the filtered questionnaires of one table, each counted (see Tally).
struct Counted {
    qint64 questionnaires = 0;
    QHash<QString, Tallies> columns;                  // one column
    QHash<QPair<QString, QString>, Tallies> pairs;    // two columns together, value and second
    Tallies of(const QString &column) const { return columns.value(column); }
    Tallies of(const QString &column, const QString &second) const { return pairs.value({column, second}); }
};

// Reads what the statistics count from the survey tables, narrowed by a filter whose values are bound.
class Source {
public:
    explicit Source(db::Connection &connection) : m_connection(connection) {}

    // The columns of the filtered questionnaires of `table`, in the order they were stored.
    db::RowSet read(const QString &table, const QStringList &columns, const Filter &filter) const;
    QStringList column(const QString &table, const QString &column, const Filter &filter) const;
    qint64 count(const QString &table, const Filter &filter) const;
    // Counts each of `columns`, and each of `pairs` together, in one read of the table.
    Counted tallies(const QString &table, const QStringList &columns, const QList<QPair<QString, QString>> &pairs,
                    const Filter &filter) const;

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
