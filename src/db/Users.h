#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace db {

class Connection;

struct UserInfo {
    QString name;
    QString rights; // the five flags, e.g. "11010"
};

namespace users {

enum class HashCost { Interactive, Minimal }; // Minimal only for tests and benchmarks

// Argon2id in libsodium's self-describing string form.
QString hashPassword(const QString &password, HashCost cost = HashCost::Interactive);
// An empty stored value means the account has no password: only empty input matches it.
bool verifyPassword(const QString &stored, const QString &password);

// Empty text when the rights string is five flags of "0"/"1", else why not.
QString rightsProblem(const QString &rights);

// Account management for the admin tool; throws db::Error with a clear message.
void add(Connection &c, const QString &name, const QString &password, const QString &rights,
         HashCost cost = HashCost::Interactive);
void setPassword(Connection &c, const QString &name, const QString &password,
                 HashCost cost = HashCost::Interactive);
void setRights(Connection &c, const QString &name, const QString &rights);
void remove(Connection &c, const QString &name);
std::vector<UserInfo> list(Connection &c);

} // namespace users
} // namespace db
