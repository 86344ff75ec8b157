#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace db {
class Connection;
}

// The file of each layout kept as a fixture, with the dump of every row of it beside it: a later program
// opens a copy, upgrades it, and every value must still be there.
namespace layoutfixture {

// The key the fixture files are encrypted with.
QString key();

// Every table of a database: its columns and each row's values as text, rows in stored order; on a file
// with its user_version.  With `like`, only the tables and columns `like` names (what a later layout
// added is no part of the comparison), in its order; a table or column gone reads as missing.
QJsonObject dump(db::Connection &connection, const QJsonObject &like = {});
// The tables of a dump whose rows differ from `expected`'s, each with its first differing row, for a
// failure message; empty when they agree.  Tables in `appendedTo` may have rows after `expected`'s (the
// trail); `skip` names columns left out of the comparison.
QStringList differences(const QJsonObject &expected, const QJsonObject &actual, const QStringList &appendedTo = {},
                        const QStringList &skip = {});

// Writes the fixture of today's layout into the new file `file` with what the program stores: accounts,
// the four kinds of questionnaire with awkward texts, outputs of several categories, a replaced and a
// deleted questionnaire, and the audit trail of it all.  Throws db::Error.
void make(const QString &file);

} // namespace layoutfixture
