#include "db/Users.h"

#include "db/Connection.h"

#include <sodium.h>

namespace db::users {

namespace {

void initSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw Error(QStringLiteral("无法初始化密码库"));
}

QString checkedName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw Error(QStringLiteral("用户名不能为空"));
    return trimmed;
}

bool exists(Connection &c, const QString &name)
{
    return !c.query(QStringLiteral("select user_id from tdc_user where user_id = ?"), {name}).isEmpty();
}

} // namespace

QString hashPassword(const QString &password, HashCost cost)
{
    initSodium();
    if (password.isEmpty())
        return {};
    const QByteArray bytes = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const auto ops = cost == HashCost::Minimal ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const auto mem = cost == HashCost::Minimal ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (crypto_pwhash_str_alg(out, bytes.constData(), std::size_t(bytes.size()), ops, mem,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw Error(QStringLiteral("内存不足，无法计算密码散列"));
    return QString::fromLatin1(out);
}

bool verifyPassword(const QString &stored, const QString &password)
{
    if (stored.isEmpty())
        return password.isEmpty();
    initSodium();
    const QByteArray hash = stored.toLatin1();
    // Only Argon2id hashes are accepted: a value in the clear never logs anyone in.
    if (!hash.startsWith("$argon2id$"))
        return false;
    const QByteArray bytes = password.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), bytes.constData(), std::size_t(bytes.size())) == 0;
}

QString rightsProblem(const QString &rights)
{
    if (rights.size() != 5)
        return QStringLiteral("权限必须是5位，每位为0或1（例如 11111），实际为“%1”").arg(rights);
    for (QChar ch : rights)
        if (ch != u'0' && ch != u'1')
            return QStringLiteral("权限的每一位只能是0或1（例如 10100），实际为“%1”").arg(rights);
    return {};
}

void add(Connection &c, const QString &name, const QString &password, const QString &rights, HashCost cost)
{
    const QString user = checkedName(name);
    if (const QString problem = rightsProblem(rights); !problem.isEmpty())
        throw Error(problem);
    if (exists(c, user))
        throw Error(QStringLiteral("用户“%1”已存在").arg(user));
    Params values{user, hashPassword(password, cost)};
    for (QChar ch : rights)
        values << QString(ch);
    c.exec(QStringLiteral("insert into tdc_user (user_id, user_pwd, priv_1, priv_2, priv_3, priv_4, priv_5) "
                          "values (?, ?, ?, ?, ?, ?, ?)"),
           values);
}

void setPassword(Connection &c, const QString &name, const QString &password, HashCost cost)
{
    const QString user = checkedName(name);
    if (c.exec(QStringLiteral("update tdc_user set user_pwd = ? where user_id = ?"),
               {hashPassword(password, cost), user})
        == 0)
        throw Error(QStringLiteral("用户“%1”不存在").arg(user));
}

void setRights(Connection &c, const QString &name, const QString &rights)
{
    const QString user = checkedName(name);
    if (const QString problem = rightsProblem(rights); !problem.isEmpty())
        throw Error(problem);
    Params values;
    for (QChar ch : rights)
        values << QString(ch);
    values << user;
    if (c.exec(QStringLiteral("update tdc_user set priv_1 = ?, priv_2 = ?, priv_3 = ?, priv_4 = ?, priv_5 = ? "
                              "where user_id = ?"),
               values)
        == 0)
        throw Error(QStringLiteral("用户“%1”不存在").arg(user));
}

void remove(Connection &c, const QString &name)
{
    const QString user = checkedName(name);
    if (c.exec(QStringLiteral("delete from tdc_user where user_id = ?"), {user}) == 0)
        throw Error(QStringLiteral("用户“%1”不存在").arg(user));
}

std::vector<UserInfo> list(Connection &c)
{
    const RowSet rows = c.query(QStringLiteral(
        "select user_id, priv_1, priv_2, priv_3, priv_4, priv_5 from tdc_user order by user_id"));
    std::vector<UserInfo> result;
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        QString rights;
        for (int i = 1; i <= 5; ++i) {
            const QString flag = rows.value(r, i);
            rights += flag.size() == 1 ? flag : QStringLiteral("?"); // a hand-edited row shows as such
        }
        result.push_back({rows.value(r, 0), rights});
    }
    return result;
}

} // namespace db::users
