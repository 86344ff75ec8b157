#pragma once

#include "db/RowSet.h"

#include <QDate>
#include <QString>

#include <QStringList>
#include <optional>

namespace db {
class Connection;
}

// Who changed what: one row per change, written in the change's own transaction so that neither
// exists without the other.  The table is created by the first row written to an older file.
namespace maintenance::audit {

// The action names, as stored and shown.
QString saved();       // 保存
QString replaced();    // 替换
QString deleted();     // 删除
QString imported();    // 导入
QString exported();    // 导出
QString backedUp();    // 备份
QString restored();    // 恢复
QString undone();      // 撤销导入
QString loggedIn();    // 登录
QString loginFailed(); // 登录失败
QString account();     // 账户
QString reentered();   // 二次录入: an answer changed by the re-entry's choice
QString queried();     // 质疑: a query on an answer raised, answered (a correction with it), closed, reopened
QStringList actionNames();

struct Entry {
    QString action;
    QString table;
    QString key;
    QString subject; // the unit or project name
    QString detail;  // counts, a workbook's or a file's name
};

// The account later rows name: the logged-in user, or the admin tool and the system user.
void setCurrentAccount(const QString &name);
QString currentAccount();

// Writes one row; throws db::Error, which must fail the change it belongs to.
void record(db::Connection &connection, const Entry &entry);
// As record(), with its own transaction, for actions that change nothing else (export, login).
void recordAlone(db::Connection &connection, const Entry &entry);

// Puts the finished file `temp` in place of `target` (an export, a backup) together with its row in the
// trail, both or neither: the row is written first, in a transaction committed only once the file is in
// place, and an older file of that name is kept aside until then and put back when the row cannot be
// committed.  Throws db::Error (the older file then stays as it was; `temp` is left to the caller).
void placeRecorded(db::Connection &connection, const QString &temp, const QString &target, const Entry &entry);

// Hooks for the entry windows, inside their transactions.  The questionnaire just inserted is described
// by its key and its unit or project name (returned by its insert); `replacedKey` is the key of the row
// it replaces, empty for a new one.
void questionnaireSaved(db::Connection &connection, const QString &table, const QString &replacedKey,
                        const QString &key, const QString &subject);
// A save by replacement gives the questionnaire a new key: its queries (质疑) follow it (done by the hooks
// above; a server's own save does it itself).
void queriesFollow(db::Connection &connection, const QString &table, const QString &replacedKey, const QString &key);
// The trail row of a save in parts, for a server that writes it itself: what was done, the words that go
// with it, and this computer's name.
struct SaveWords {
    QString action;
    QString detail;
    QString computer;
};
SaveWords saveWords(const QString &replacedKey);
// A login: on success the account becomes the one later rows name.
void loginAttempt(db::Connection &connection, const QString &name, bool succeeded);
// Before the row goes, so that its unit or project name can still be read; that name, or nothing when
// there is no row of that key (the trail row is written all the same).
std::optional<QString> questionnaireDeleting(db::Connection &connection, const QString &table, const QString &key);

// After a restore: the rows of the replaced file's trail that the restored one lacks (what happened
// after the backup was taken), appended in their order, so that the trail goes on unbroken.
void carryOver(db::Connection &connection, const QString &replacedFile);

struct Filter {
    QString account; // exact; empty for all
    QString action;  // exact; empty for all
    QDate from, to;  // inclusive; null for open
};
// Newest first, with the window's column titles.  An older file without the trail gives no rows.
db::RowSet list(db::Connection &connection, const Filter &filter = {});
// RFC 4180 text with a header line; UTF-8 with a byte-order mark, so spreadsheet programs read the Chinese.
QByteArray toCsv(const db::RowSet &rows);

} // namespace maintenance::audit
