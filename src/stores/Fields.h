#pragma once

#include "db/Connection.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace stores {

// What a window read from its controls: column name → text, in the order the columns are written.
// Column names come from the window's own tables, never from typed input; the texts are bound.
using Fields = QList<std::pair<QString, QString>>;

inline QStringList columnsOf(const Fields &fields)
{
    QStringList columns;
    columns.reserve(fields.size());
    for (const auto &field : fields)
        columns << field.first;
    return columns;
}

inline db::Params valuesOf(const Fields &fields)
{
    db::Params values;
    values.reserve(fields.size());
    for (const auto &field : fields)
        values << field.second;
    return values;
}

} // namespace stores
