#pragma once

#include <QString>
#include <QStringList>

// Statement text built from the schema's own names (never from typed values, which are bound).
namespace db::sql {

// A table or column name as an identifier, for names the engine would not take bare (Chinese ones).
QString quoted(const QString &name);
// "a", "b", "c"
QString columnList(const QStringList &columns);
// insert into TABLE ("a", "b") values (?, ?)
QString insertStatement(const QString &table, const QStringList &columns);

} // namespace db::sql
