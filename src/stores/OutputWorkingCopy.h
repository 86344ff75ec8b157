#pragma once

#include "stores/Fields.h"

#include "db/RowSet.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace db {
class Connection;
}

namespace stores {

// The outputs of the performance questionnaire being typed: the connection's own working copy
// tdc_ktcc_temp, one row per entry, keyed by its category code dm ("1" … "13") and its number xh within
// the category.  The output-list windows edit it, and the questionnaire's save writes it to tdc_ktcc
// (PerformanceStore).  Every function throws db::Error when the engine fails.
class OutputWorkingCopy {
public:
    explicit OutputWorkingCopy(db::Connection &connection) : m_connection(connection) {}

    // Empties it: a new questionnaire must not take over rows of an earlier one.
    void clear();
    // Whether the category holds any entry.
    bool holdsAny(const QString &dm);
    // How many entries the category holds; nullopt when the engine gives no number.
    std::optional<qlonglong> count(const QString &dm);
    // Removes every entry of the category.
    void removeCategory(const QString &dm);

    // One column of a list: the stored column and the name the result gives it.
    using ListColumn = std::pair<QString, QString>;
    // The category's entries, by number, in the columns asked for.
    db::RowSet list(const QString &dm, const QList<ListColumn> &columns);
    // The number after the category's highest; empty when the category holds none.
    QString nextNumber(const QString &dm);
    // Whether an entry of that number exists.
    bool holds(const QString &dm, const QString &number);
    // Rewrites the columns of an existing entry, or writes a new one.
    void rewrite(const QString &dm, const QString &number, const Fields &fields);
    void insert(const QString &dm, const QString &number, const Fields &fields);
    void remove(const QString &dm, const QString &number);

private:
    db::Connection &m_connection;
};

} // namespace stores
