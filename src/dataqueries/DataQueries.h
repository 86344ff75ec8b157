#pragma once

#include "checks/DataChecks.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace db {
class Connection;
}

// A query (质疑) is a doubt about one stored answer: the questionnaire's table and key (an output row:
// its rowid), the column, the value when it was raised, the text, who and when.  Its life: 待回复 →
// 已回复 (the answer, and a corrected value written into the questionnaire in the same transaction) →
// 已关闭, and a closed query may be reopened (待回复 again).  Every change writes a line of its history
// and of the audit trail with it.  Answering needs the entry right of the questionnaire's kind, closing
// and reopening every right: on a server its functions check the caller's roles; on the file the
// program checks the rights it is given.
namespace dataqueries {

QString pending();  // 待回复
QString answered(); // 已回复
QString closed();   // 已关闭
QStringList statuses();

struct Query {
    qint64 id = 0;
    QString table;
    QString key;
    QString subject; // the unit's or the project's name
    QString column;
    QString raisedValue;
    QString text;
    QString raisedBy;
    QString raisedAt;
    QString status;
    QString answer;
    bool corrected = false;
    QString newValue;
    QString changedBy;
    QString changedAt;
};

struct NewQuery {
    QString table;
    QString key;
    QString column;
    QString text;
};

// The right flag ("1".."5", in the order mayEnterCognition … mayImport) that enters a questionnaire table; empty for
// none.
int entryRight(const QString &table);
// Whether five flags grant entry of `table`, and every right.
bool mayEnter(const QString &rights, const QString &table);
bool hasEveryRight(const QString &rights);

// The question's number and text as the form shows it ("Q3 …"), for lists.
QString questionTitle(const QString &table, const QString &column);

// Each throws db::Error with the message to show.  `rights`: the five flags of the user (the file's
// check; a server checks its own roles).
qint64 raise(db::Connection &connection, const NewQuery &query, const QString &rights);
// The findings of a check, one query each (a finding of a workbook's row cannot be, and is passed over),
// with the rule as text; those already open on the same answer are left out.  The number raised.
int raiseFromFindings(db::Connection &connection, const std::vector<checks::Finding> &findings, const QString &rights);
// Empty when `value` is one the form would take for that question, else the rule it breaks.
QString valueProblem(const QString &table, const QString &column, const QString &value);
// `newValue`: the corrected answer, checked as the form checks it (refused with the rule).
void answer(db::Connection &connection, qint64 id, const QString &answerText, const std::optional<QString> &newValue,
            const QString &rights);
void close(db::Connection &connection, qint64 id, const QString &rights);
void reopen(db::Connection &connection, qint64 id, const QString &text, const QString &rights);

struct Filter {
    QString status; // exact; empty: all
    QString unit;   // part of the unit's or project's name
    QString column; // the column, or part of the question's number and column as listed
    QString person; // who raised or last changed it
};
std::vector<Query> list(db::Connection &connection, const Filter &filter = {});
std::optional<Query> find(db::Connection &connection, qint64 id);
// The queries not yet closed on one questionnaire.
std::vector<Query> openOn(db::Connection &connection, const QString &table, const QString &key);

QStringList headers();
QStringList toLine(const Query &query);
// CSV (UTF-8 with a byte-order mark) or .xls by the name's suffix; throws core::Error.
void save(const std::vector<Query> &queries, const QString &path);

} // namespace dataqueries
