#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace db {

class Connection;

struct UserInfo {
    QString name;
    QString rights; // the five flags, e.g. "11010"
};

// An account as stored, for the login: the flags as they stand (a hand-edited row may hold " 1" or nothing).
struct StoredAccount {
    QString name;
    QString password;   // the stored hash; empty for an account without a password
    QStringList rights; // priv_1 … priv_5
};

namespace users {

enum class HashCost { Interactive, Minimal }; // Minimal only for tests and benchmarks

// Argon2id in libsodium's self-describing string form.
QString hashPassword(const QString &password, HashCost cost = HashCost::Interactive);
// An empty stored value means the account has no password: only empty input matches it.  Every call
// costs one Argon2id verification, whatever is stored, so the time taken tells nothing of the account.
bool verifyPassword(const QString &stored, const QString &password);
// For a name that has no account: false, after the same hash work as a wrong password.
bool verifyUnknownAccount(const QString &password);
// How many Argon2id verifications this process has run.
quint64 verificationsRun();

// What an account may be, so that it can log in through the login window: the name is trimmed as the
// login trims it, and the login trims the password too.
constexpr qsizetype kMaxNameLength = 50;        // the login's name box holds more; a name needs no more
constexpr qsizetype kMaxPasswordLength = 32767; // what the login's password box holds
enum class EmptyPassword { Refused, Allowed };
// Empty text when the name (before trimming) can be an account's, else why not.
QString nameProblem(const QString &name);
// Empty text when the password can be typed into the login window, else why not.
QString passwordProblem(const QString &password, EmptyPassword empty = EmptyPassword::Refused);
// Both checks, the name first.
QString accountProblem(const QString &name, const QString &password, EmptyPassword empty = EmptyPassword::Refused);

// Empty text when the rights string is five flags of "0"/"1", else why not.
QString rightsProblem(const QString &rights);

// On a server, an account is a login role of the same name, and the password the login box holds is the
// role's.  The server takes no empty password: an account without one has this stand-in, a text no
// typed password can be (it begins with a blank).
QString serverPassword(const QString &typed);
// A role's name holds at most 63 bytes on the server.
constexpr qsizetype kMaxServerNameBytes = 63;

// Account management for the admin tool; throws db::Error with a clear message.  A new name and
// password must pass accountProblem(); an empty password only with EmptyPassword::Allowed.
void add(Connection &c, const QString &name, const QString &password, const QString &rights,
         HashCost cost = HashCost::Interactive, EmptyPassword empty = EmptyPassword::Refused);
void setPassword(Connection &c, const QString &name, const QString &password, HashCost cost = HashCost::Interactive,
                 EmptyPassword empty = EmptyPassword::Refused);
void setRights(Connection &c, const QString &name, const QString &rights);
void remove(Connection &c, const QString &name);
// On a server: whether the connection's role may manage accounts (an account of every right, or the owner).
bool mayManage(Connection &c);
std::vector<UserInfo> list(Connection &c);
// The account of that exact name, as the login reads it; nullopt when there is none (or its stored name is
// empty).  Throws db::Error when the engine fails.
std::optional<StoredAccount> find(Connection &c, const QString &name);

} // namespace users
} // namespace db
