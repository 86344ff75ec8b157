#pragma once

#include "db/Users.h"

#include <QString>

namespace db {
class Connection;
}

// Accounts managed in the application: each change in one transaction with its row in the audit
// trail, and the last account holding all five rights never removed nor stripped of a right.
namespace maintenance::accounts {

// Empty when a name and a password may be stored, else why not: the database layer's account rules.
QString nameProblem(const QString &name);
QString passwordProblem(const QString &password, db::users::EmptyPassword empty = db::users::EmptyPassword::Refused);

// The five rights, in flag order, as the check boxes name them.
QStringList rightTitles();

// Each throws db::Error with the message to show.
void add(db::Connection &connection, const QString &name, const QString &password, const QString &rights,
         db::users::HashCost cost = db::users::HashCost::Interactive,
         db::users::EmptyPassword empty = db::users::EmptyPassword::Refused);
void setRights(db::Connection &connection, const QString &name, const QString &rights);
void resetPassword(db::Connection &connection, const QString &name, const QString &password,
                   db::users::HashCost cost = db::users::HashCost::Interactive,
                   db::users::EmptyPassword empty = db::users::EmptyPassword::Refused);
void remove(db::Connection &connection, const QString &name);
// The user's own change: the old password must match.
void changeOwnPassword(db::Connection &connection, const QString &name, const QString &oldPassword,
                       const QString &newPassword, db::users::HashCost cost = db::users::HashCost::Interactive);

} // namespace maintenance::accounts
