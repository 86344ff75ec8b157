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

// The characters that count as blanks around a name or a stored text, as QString::trimmed drops them:
// bound as trim()'s second argument, the engines drop the same ones.
const QString &blanks();

// The rows whose `column`, with the blanks trim() drops around it, is `name`: a project's outputs and its
// questionnaire go by the trimmed name, whatever was typed around it.  Found through the column's index,
// as the texts that begin with `name` or with a blank.  Binds trimmedIsParams(name) as parameters
// $first … $first+2.
QString trimmedIs(const QString &column, int first = 1);
QVariantList trimmedIsParams(const QString &name);
// The same condition on expressions of the statement's own (the server's functions use their variables):
// `name`, `name` followed by "!", and the blanks.
QString trimmedIsWith(const QString &column, const QString &name, const QString &nameAndBang, const QString &blanks);

} // namespace db::sql
