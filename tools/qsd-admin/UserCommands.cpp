// user add|passwd|rights|list|remove: the accounts of the application.
#include "Command.h"
#include "SecretInput.h"

#include "db/Connection.h"
#include "db/Users.h"
#include "maintenance/Accounts.h"
#include "platform/Os.h"

namespace admin {

namespace {

// Prompts for a password and stores it in the caller's string. Returns false when nothing could be
// read or the repeated entry differs; password may already hold the first entry by then, so
// callers must go by the result and not by the string.
bool askNewPassword(QString &password)
{
    if (!readSecretLine("密码: ", password))
        return false;
    // Only a person typing is asked twice. Redirected input supplies the password once, so a
    // script does not have to repeat it.
    if (platform::inputIsTerminal()) {
        QString again;
        if (!readSecretLine("再次输入密码: ", again) || again != password) {
            print(stderr, u"qsd-admin: 两次输入的密码不一致"_qs);
            return false;
        }
    }
    return true;
}

// The subcommand is told apart once the database is open, as the tool always has.
class UserCommand : public Command {
public:
    QString name() const override { return u"user"_qs; }
    QString usage() const override
    {
        return u"  user add NAME --rights 11111 [--no-password]\n"
               "                                add an account (password read from standard input)\n"
               "  user passwd NAME [--no-password]\n"
               "                                set an account's password (read from standard input)\n"
               "  user rights NAME 10100        set an account's five rights\n"
               "  user list                     list accounts and their rights\n"
               "  user remove NAME              remove an account\n"_qs;
    }

    // Runs before main opens the database: a returned value ends the program with that exit
    // status, while the empty optional lets main go on to run(). A bare "user" therefore stops
    // here, and run() can rely on m_sub being set.
    std::optional<int> takeArguments(QStringList args) override
    {
        if (args.isEmpty())
            return admin::usage();
        m_sub = args.takeFirst();
        m_args = std::move(args);
        return {};
    }

    int run(db::Connection &connection, const db::Settings &) override
    {
        // Tested before the flag is taken out, so "list --no-password" does not match here and
        // ends in the usage text.
        if (m_sub == u"list" && m_args.isEmpty())
            return list(connection);
        // An account without a password only when asked for in so many words.
        m_noPassword = m_args.removeAll(u"--no-password"_qs) > 0;
        // The sizes count what is left without the flag, which may stand anywhere after the
        // subcommand: "add li --no-password --rights 11111" leaves li, --rights, 11111, so the
        // name is item 0 and the rights item 2. The order of those three is fixed.
        if (m_sub == u"add" && m_args.size() == 3 && m_args[1] == u"--rights")
            return add(connection, m_args[0], m_args[2]);
        if (m_sub == u"passwd" && m_args.size() == 1)
            return setPassword(connection, m_args[0]);
        // Only add and passwd, both handled above, accept the flag; any subcommand tested below
        // this line must do without it.
        if (m_noPassword)
            return admin::usage();
        if (m_sub == u"rights" && m_args.size() == 2)
            return setRights(connection, m_args[0], m_args[1]);
        if (m_sub == u"remove" && m_args.size() == 1)
            return remove(connection, m_args[0]);
        return admin::usage();
    }

private:
    db::users::EmptyPassword emptyPassword() const
    {
        return m_noPassword ? db::users::EmptyPassword::Allowed : db::users::EmptyPassword::Refused;
    }

    // False (with its message printed) when no acceptable password was read.
    bool newPassword(QString &password) const
    {
        // The string stays as the caller made it, which is empty in both add() and setPassword();
        // emptyPassword() then tells the accounts code that this is intended.
        if (m_noPassword)
            return true;
        if (!askNewPassword(password)) {
            fail(u"未读到密码"_qs);
            return false;
        }
        if (const QString problem = db::users::passwordProblem(password, emptyPassword()); !problem.isEmpty()) {
            // The hint about --no-password is added only for an empty password, since the flag
            // does not help with any other problem.
            fail(password.isEmpty() ? problem + u"（确需无密码的账号请加 --no-password）"_qs : problem);
            return false;
        }
        return true;
    }

    static int list(db::Connection &connection)
    {
        for (const db::UserInfo &u : db::users::list(connection))
            print(stdout, u.name + u'\t' + u.rights);
        return 0;
    }

    int add(db::Connection &connection, const QString &user, const QString &rights) const
    {
        // Name and rights are checked before the prompt, so nobody types a password for a command
        // that is then refused.
        if (const QString problem = db::users::nameProblem(user); !problem.isEmpty())
            return fail(problem);
        if (const QString problem = db::users::rightsProblem(rights); !problem.isEmpty())
            return fail(problem);
        QString password;
        if (!newPassword(password))
            return 1;
        // A db::Error thrown here passes up to main, which prints it, so the success message below
        // is skipped.
        maintenance::accounts::add(connection, user, password, rights, db::users::HashCost::Interactive,
                                   emptyPassword());
        print(stdout, u"已添加用户 %1"_qs.arg(user.trimmed()));
        return 0;
    }

    int setPassword(db::Connection &connection, const QString &user) const
    {
        QString password;
        if (!newPassword(password))
            return 1;
        maintenance::accounts::resetPassword(connection, user, password, db::users::HashCost::Interactive,
                                             emptyPassword());
        print(stdout, u"已修改用户 %1 的密码"_qs.arg(user.trimmed()));
        return 0;
    }

    static int setRights(db::Connection &connection, const QString &user, const QString &rights)
    {
        maintenance::accounts::setRights(connection, user, rights);
        print(stdout, u"已修改用户 %1 的权限"_qs.arg(user.trimmed()));
        return 0;
    }

    static int remove(db::Connection &connection, const QString &user)
    {
        maintenance::accounts::remove(connection, user);
        print(stdout, u"已删除用户 %1"_qs.arg(user.trimmed()));
        return 0;
    }

    QString m_sub;
    QStringList m_args;
    // Set by run(), which also removes the flag from m_args; a second run() on the same object
    // would find no flag and reset this to false.
    bool m_noPassword = false;
};

} // namespace

// The class is local to this file, so other code can get the command only through this function.
std::unique_ptr<Command> userCommand()
{
    return std::make_unique<UserCommand>();
}

} // namespace admin
