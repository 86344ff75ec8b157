/*
 * Changes the accounts in tdc_user. Input is checked first; then one transaction holds the change
 * made through db::users and the trail row written by note(), and the commit comes last. A throw
 * before the commit drops both. Taking rights away or removing an account first passes a guard
 * built on holdsAll() and holdersOfAll().
 */
#include "maintenance/Accounts.h"

#include "db/Connection.h"
#include "db/Transaction.h"
#include "maintenance/AuditTrail.h"

namespace maintenance::accounts {

namespace {

// Turns the "empty text means fine" answers of the problem functions into an exception.
void check(const QString &problem)
{
    if (!problem.isEmpty())
        throw db::Error(problem);
}

// False for an unknown name too, as no row matches.
bool holdsAll(db::Connection &c, const QString &name)
{
    return !c.query(u"select 1 from tdc_user where user_id = $1 and priv_1 = '1' and priv_2 = '1' and priv_3 = '1' "
                    "and priv_4 = '1' and priv_5 = '1'"_qs,
                    {name})
                .isEmpty();
}

// A count of 1, with holdsAll() true for a name, means that name is the one holder.
int holdersOfAll(db::Connection &c)
{
    return c
        .query(u"select count(*) from tdc_user where priv_1 = '1' and priv_2 = '1' and priv_3 = '1' "
               "and priv_4 = '1' and priv_5 = '1'"_qs)
        .value(0, 0)
        .toInt();
}

// Opens no transaction: call it inside the caller's, before the commit.
void note(db::Connection &c, const QString &name, const QString &what)
{
    audit::record(c, {audit::account(), u"tdc_user"_qs, name, {}, what});
}

} // namespace

QString nameProblem(const QString &name)
{
    return db::users::nameProblem(name);
}

QString passwordProblem(const QString &password, db::users::EmptyPassword empty)
{
    return db::users::passwordProblem(password, empty);
}

QStringList rightTitles()
{
    return {u"科研管理者调查表录入"_qs, u"调查表查询"_qs, u"项目绩效调查表录入"_qs, u"数据导出"_qs,
            u"数据导入与备份恢复"_qs};
}

void add(db::Connection &connection, const QString &name, const QString &password, const QString &rights,
         db::users::HashCost cost, db::users::EmptyPassword empty)
{
    check(nameProblem(name));
    // Qualified because the EmptyPassword argument would also bring in db::users::passwordProblem
    // and make the call ambiguous.
    check(accounts::passwordProblem(password, empty));
    db::Transaction tx(connection);
    db::users::add(connection, name, password, rights, cost, empty);
    note(connection, name.trimmed(), u"添加用户，权限 "_qs + rights);
    tx.commit();
}

void setRights(db::Connection &connection, const QString &name, const QString &rights)
{
    db::Transaction tx(connection);
    // Granting everything cannot lose the last holder, so it skips the test. With holders A and B,
    // "11110" for A passes (count 2); the same for B is then refused (count 1).
    if (rights != u"11111" && holdsAll(connection, name) && holdersOfAll(connection) == 1)
        throw db::Error(u"“%1”是最后一个拥有全部权限的用户，不能取消其权限"_qs.arg(name));
    db::users::setRights(connection, name, rights);
    note(connection, name, u"修改权限为 "_qs + rights);
    tx.commit();
}

void resetPassword(db::Connection &connection, const QString &name, const QString &password, db::users::HashCost cost,
                   db::users::EmptyPassword empty)
{
    check(accounts::passwordProblem(password, empty));
    db::Transaction tx(connection);
    db::users::setPassword(connection, name, password, cost, empty);
    note(connection, name, u"重置密码"_qs);
    tx.commit();
}

void remove(db::Connection &connection, const QString &name)
{
    db::Transaction tx(connection);
    if (holdsAll(connection, name) && holdersOfAll(connection) == 1)
        throw db::Error(u"“%1”是最后一个拥有全部权限的用户，不能删除"_qs.arg(name));
    db::users::remove(connection, name);
    note(connection, name, u"删除用户"_qs);
    tx.commit();
}

void changeOwnPassword(db::Connection &connection, const QString &name, const QString &oldPassword,
                       const QString &newPassword, db::users::HashCost cost)
{
    check(passwordProblem(newPassword));
    // The first function compares with the stored password itself, the second leaves that to the
    // server.
    connection.byAuthority(
        [&] {
            db::Transaction tx(connection);
            const db::RowSet row = connection.query(u"select user_pwd from tdc_user where user_id = $1"_qs, {name});
            // An unknown name and a wrong password give the same message.
            if (row.isEmpty() || !db::users::verifyPassword(row.value(0, 0), oldPassword))
                throw db::Error(u"原密码不正确"_qs);
            db::users::setPassword(connection, name, newPassword, cost);
            note(connection, name, u"修改本人密码"_qs);
            tx.commit();
        },
        [&] {
            // The server keeps the password: it is the one to ask whether the old one is right.
            try {
                connection.checkLogin(name, db::users::serverPassword(oldPassword));
            } catch (const db::Error &e) {
                // Only a refused login is reworded; other errors, such as a lost connection, pass
                // through unchanged.
                if (db::Connection::isWrongLogin(e))
                    throw db::Error(u"原密码不正确"_qs);
                throw;
            }
            db::Transaction tx(connection);
            db::users::setPassword(connection, name, newPassword, cost);
            note(connection, name, u"修改本人密码"_qs);
            tx.commit();
            // Comes after the commit, since until then the old password is in force, and only when
            // the connection is logged in under this name.
            if (connection.role() == name)
                connection.loginPasswordChanged(db::users::serverPassword(newPassword));
        });
}

} // namespace maintenance::accounts
