#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

// Statement text built from the schema's own names (never from typed values, which are bound).
namespace db::sql {

// A table or column name as an identifier, for names the engine would not take bare (Chinese ones).
QString quoted(const QString &name);
// "a", "b", "c"
QString columnList(const QStringList &columns);
// $first, $first+1, … : `count` parameters in a statement's own numbering (see Connection::prepare).
QString parameters(int first, int count);
// insert into TABLE ("a", "b") values ($1, $2)
QString insertStatement(const QString &table, const QStringList &columns);

// The rows whose `column`, with the blanks trim() drops around it, is `name`: a project's outputs and its
// questionnaire go by the trimmed name, whatever was typed around it.  Found through the column's index,
// as the texts that begin with `name` or with a blank.  Binds trimmedIsParams(name) as parameters
// $first and $first+1.
QString trimmedIs(const QString &column, int first = 1);
QVariantList trimmedIsParams(const QString &name);

} // namespace db::sql
