/*
 * Keeps the accounts in tdc_user and checks passwords against their Argon2id hashes. Changes go
 * through one path: the input is checked and the name trimmed, then Connection::byAuthority takes
 * two functions, the first working on the table directly, the second calling the server's
 * qsd_account functions with a verifier in place of a hash. The problem functions return a text,
 * empty when all is well, and the changing functions throw that text as an Error. Password checks
 * all end in verifyHash(), with dummyHash() standing in where there is no usable hash, so that
 * each costs one verification.
 */
#include "db/Users.h"

#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Sql.h"

#include <sodium.h>

#include <atomic>
#include <cstring>

namespace db::users {

namespace {

void initSodium()
{
    // sodium_init() returns 0 the first time and 1 when the library is ready already; only a
    // negative value is a failure. The result is kept for the whole process, so after a failure
    // each later call throws too.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw Error(QStringLiteral("无法初始化密码库"));
}

// Trims and refuses an empty name, nothing more: an account whose stored name nameProblem() would
// refuse can still be changed or removed.
QString checkedName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw Error(QStringLiteral("用户名不能为空"));
    return trimmed;
}

// The role's name and its verifier, for the server's account functions.
QString verifierFor(Connection &c, const QString &name, const QString &password)
{
    return c.passwordVerifier(name, serverPassword(password));
}

// The server refuses anyway; this says why in words.
void checkManager(Connection &c)
{
    if (!mayManage(c))
        throw Error(QStringLiteral("只有拥有全部权限的用户才能管理账户"), kServerErrorCode);
}

void checkServerName(const QString &name)
{
    // Bytes, not characters: 21 Chinese characters take 63 bytes and pass, 22 take 66 and are
    // refused, although nameProblem() lets through up to 50 characters.
    if (name.toUtf8().size() > kMaxServerNameBytes)
        throw Error(QStringLiteral("在数据库服务器上，用户名不能超过%1个字节（UTF-8，一个汉字占3个字节）")
                        .arg(kMaxServerNameBytes));
}

bool exists(Connection &c, const QString &name)
{
    return !c.query(QStringLiteral("select user_id from tdc_user where user_id = $1"), {name}).isEmpty();
}

} // namespace

QString hashPassword(const QString &password, HashCost cost)
{
    initSodium();
    // No password is stored as an empty text, not as the hash of an empty one; verifyPassword()
    // relies on this.
    if (password.isEmpty())
        return {};
    const QByteArray bytes = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const auto ops = cost == HashCost::Minimal ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const auto mem = cost == HashCost::Minimal ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    // The library draws a new salt on each call and writes it, with the costs, into the text. Two
    // hashes of one password therefore differ, and a password can only be checked with
    // verifyHash(), not by comparing hashes.
    if (crypto_pwhash_str_alg(out, bytes.constData(), std::size_t(bytes.size()), ops, mem, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw Error(QStringLiteral("内存不足，无法计算密码散列"));
    return QString::fromLatin1(out);
}

namespace {

std::atomic<quint64> g_verifications{0};

// The salt and the costs are read from the hash itself, so hashes made with either HashCost can be
// checked here. The password must be turned into bytes as in hashPassword(), in UTF-8, or nothing
// would match.
bool verifyHash(const QByteArray &hash, const QString &password)
{
    ++g_verifications;
    const QByteArray bytes = password.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), bytes.constData(), std::size_t(bytes.size())) == 0;
}

// The encoded length counts the closing NUL, which truncate() drops: a salt of 16 bytes needs a
// buffer of 23 and gives 22 characters. Argon2's text form uses base64 without padding.
QByteArray base64(const unsigned char *bytes, std::size_t size)
{
    QByteArray out(qsizetype(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL_NO_PADDING)), '\0');
    sodium_bin2base64(out.data(), std::size_t(out.size()), bytes, size, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    out.truncate(qsizetype(std::strlen(out.constData())));
    return out;
}

// A hash with the parameters of hashPassword(), of no password: verifying against it costs what checking
// a real account costs.  Written out from random salt and digest rather than computed, so that the first
// unknown name does not pay for making it.
const QByteArray &dummyHash()
{
    static const QByteArray hash = [] {
        unsigned char salt[crypto_pwhash_SALTBYTES];
        unsigned char digest[32];
        randombytes_buf(salt, sizeof salt);
        randombytes_buf(digest, sizeof digest);
        // The text form gives the memory in KiB while libsodium's constant is in bytes, hence the
        // division by 1024.
        QByteArray made = "$argon2id$v=19$m=" + QByteArray::number(quint64(crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024))
                          + ",t=" + QByteArray::number(quint64(crypto_pwhash_OPSLIMIT_INTERACTIVE)) + ",p=1$"
                          + base64(salt, sizeof salt) + '$' + base64(digest, sizeof digest);
        // 0 means that the text was understood and has just these costs. Other costs and an
        // unreadable text both give something else, and both lead to the computed hash.
        if (crypto_pwhash_str_needs_rehash(made.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                           crypto_pwhash_MEMLIMIT_INTERACTIVE)
            != 0) // the library reads the form differently: make a real one
            made = hashPassword(QString::fromLatin1(base64(digest, sizeof digest))).toLatin1();
        return made;
    }();
    return hash;
}

} // namespace

bool verifyPassword(const QString &stored, const QString &password)
{
    // Must come before dummyHash(), which draws random bytes.
    initSodium();
    const QByteArray hash = stored.toLatin1();
    // Only Argon2id hashes are accepted: a value in the clear never logs anyone in.
    if (stored.isEmpty() || !hash.startsWith("$argon2id$")) {
        // Run for its cost only; the result is dropped.
        verifyHash(dummyHash(), password);
        // Stored text that is no Argon2id hash fails here even when the typed password equals it;
        // only empty against empty succeeds.
        return stored.isEmpty() && password.isEmpty();
    }
    return verifyHash(hash, password);
}

bool verifyUnknownAccount(const QString &password)
{
    initSodium();
    verifyHash(dummyHash(), password);
    return false;
}

quint64 verificationsRun()
{
    return g_verifications.load();
}

QString nameProblem(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("用户名不能为空");
    // QString counts UTF-16 units, so a character beyond U+FFFF counts as two.
    if (trimmed.size() > kMaxNameLength)
        return QStringLiteral("用户名不能超过%1个字符").arg(kMaxNameLength);
    for (QChar ch : trimmed) {
        const QChar::Category category = ch.category();
        if (category == QChar::Other_Control)
            return QStringLiteral("用户名不能含有控制字符（制表符、换行符等）");
        // Invisible characters would let "ad\u200Bmin" show as "admin" in the list and the trail.
        if (category == QChar::Other_Format)
            return QStringLiteral("用户名不能含有不可见的格式字符（如零宽空格、文字方向控制符），此处为 U+%1")
                .arg(QString::number(ch.unicode(), 16).toUpper().rightJustified(4, u'0'));
        // Of the separators only the plain space passes. The code is padded to four digits: a
        // no-break space inside a name is reported as U+00A0, an ideographic space as U+3000.
        if ((category == QChar::Separator_Space && ch != u' ') || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            return QStringLiteral("用户名中的空白只能是普通空格，不能是全角空格、不换行空格等，此处为 U+%1")
                .arg(QString::number(ch.unicode(), 16).toUpper().rightJustified(4, u'0'));
    }
    return {};
}

QString passwordProblem(const QString &password, EmptyPassword empty)
{
    // Decided first, since an empty text would pass all the checks below.
    if (password.isEmpty())
        return empty == EmptyPassword::Allowed ? QString() : QStringLiteral("密码不能为空");
    if (password.contains(QChar(0)))
        return QStringLiteral("密码不能含有空字符（NUL）");
    // The login trims what is typed, so such a password could never be entered.
    if (password.trimmed() != password)
        return QStringLiteral("密码的开头和结尾不能是空白字符");
    if (password.size() > kMaxPasswordLength)
        return QStringLiteral("密码不能超过%1个字符").arg(kMaxPasswordLength);
    return {};
}

QString accountProblem(const QString &name, const QString &password, EmptyPassword empty)
{
    if (const QString problem = nameProblem(name); !problem.isEmpty())
        return problem;
    return passwordProblem(password, empty);
}

QString rightsProblem(const QString &rights)
{
    // The length matters beyond the message: add() and setRights() bind one parameter for each
    // character, and their statements have room for exactly five.
    if (rights.size() != 5)
        return QStringLiteral("权限必须是5位，每位为0或1（例如 11111），实际为“%1”").arg(rights);
    for (QChar ch : rights)
        if (ch != u'0' && ch != u'1')
            return QStringLiteral("权限的每一位只能是0或1（例如 10100），实际为“%1”").arg(rights);
    return {};
}

void add(Connection &c, const QString &name, const QString &password, const QString &rights, HashCost cost,
         EmptyPassword empty)
{
    if (const QString problem = accountProblem(name, password, empty); !problem.isEmpty())
        throw Error(problem);
    // accountProblem() judged the trimmed name, so the trimmed name is also what must be stored.
    const QString user = checkedName(name);
    if (const QString problem = rightsProblem(rights); !problem.isEmpty())
        throw Error(problem);
    c.byAuthority(
        [&] {
            // Looked up before hashing, so that a name already taken is reported in words and
            // without the cost of a hash.
            if (exists(c, user))
                throw Error(QStringLiteral("用户“%1”已存在").arg(user));
            Params values{user, hashPassword(password, cost)};
            // One value per flag, in order: "10100" binds 1, 0, 1, 0, 0 as $3 to $7, for priv_1 to
            // priv_5.
            for (QChar ch : rights)
                values << QString(ch);
            c.exec(QStringLiteral("insert into tdc_user (user_id, user_pwd, priv_1, priv_2, priv_3, priv_4, priv_5) "
                                  "values ($1, $2, $3, $4, $5, $6, $7)"),
                   values);
        },
        [&] {
            checkServerName(user);
            checkManager(c);
            // The verifier is made for the trimmed name, the same one that is passed as the
            // account's.
            c.query(QStringLiteral("select qsd_account_add($1, $2, $3)"),
                    {user, verifierFor(c, user, password), rights});
        });
}

void setPassword(Connection &c, const QString &name, const QString &password, HashCost cost, EmptyPassword empty)
{
    // The name is the stored one, whatever it is; only the new password is checked.
    const QString user = checkedName(name);
    if (const QString problem = passwordProblem(password, empty); !problem.isEmpty())
        throw Error(problem);
    c.byAuthority(
        [&] {
            // No row changed means that no account has this name; without the test a mistyped name
            // would look like success.
            if (c.exec(QStringLiteral("update tdc_user set user_pwd = $1 where user_id = $2"),
                       {hashPassword(password, cost), user})
                == 0)
                throw Error(QStringLiteral("用户“%1”不存在").arg(user));
        },
        [&] {
            // Unlike add(), setRights() and remove(), this does not call checkManager() first.
            c.query(QStringLiteral("select qsd_account_password($1, $2)"), {user, verifierFor(c, user, password)});
        });
}

void setRights(Connection &c, const QString &name, const QString &rights)
{
    const QString user = checkedName(name);
    if (const QString problem = rightsProblem(rights); !problem.isEmpty())
        throw Error(problem);
    c.byAuthority(
        [&] {
            Params values;
            for (QChar ch : rights)
                values << QString(ch);
            // The name goes last: the flags take $1 to $5 and the where clause reads $6.
            values << user;
            if (c.exec(QStringLiteral("update tdc_user set priv_1 = $1, priv_2 = $2, priv_3 = $3, priv_4 = $4, "
                                      "priv_5 = $5 where user_id = $6"),
                       values)
                == 0)
                throw Error(QStringLiteral("用户“%1”不存在").arg(user));
        },
        [&] {
            checkManager(c);
            c.query(QStringLiteral("select qsd_account_rights($1, $2)"), {user, rights});
        });
}

void remove(Connection &c, const QString &name)
{
    const QString user = checkedName(name);
    c.byAuthority(
        [&] {
            if (c.exec(QStringLiteral("delete from tdc_user where user_id = $1"), {user}) == 0)
                throw Error(QStringLiteral("用户“%1”不存在").arg(user));
        },
        [&] {
            checkManager(c);
            c.query(QStringLiteral("select qsd_account_remove($1)"), {user});
        });
}

std::vector<UserInfo> list(Connection &c)
{
    const RowSet rows = c.query(
        QStringLiteral("select user_id, priv_1, priv_2, priv_3, priv_4, priv_5 from tdc_user order by user_id"));
    std::vector<UserInfo> result;
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        QString rights;
        for (int i = 1; i <= 5; ++i) {
            const QString flag = rows.value(r, i);
            // Each flag gives exactly one character, so that position i in the text stays priv_i:
            // flags 1, " 1", 0, 1, 0 give "1?010".
            rights += flag.size() == 1 ? flag : QStringLiteral("?"); // a hand-edited row shows as such
        }
        result.push_back({rows.value(r, 0), rights});
    }
    return result;
}

bool mayManage(Connection &c)
{
    return c.query(QStringLiteral("select qsd_is_admin()")).value(0, 0) == u"1";
}

QString serverPassword(const QString &typed)
{
    // passwordProblem() refuses a password that begins with a blank, so add() and setPassword()
    // cannot give an account this text as a chosen password.
    return typed.isEmpty() ? QStringLiteral(" (no password)") : typed;
}

// The name is compared as given, without trimming, unlike in the functions that change accounts.
std::optional<StoredAccount> find(Connection &c, const QString &name)
{
    // The server keeps no hash, and lets no one read the column.
    const QString columns =
        c.byAuthority([&] { return schema::everyColumn(c, u"tdc_user"); },
                      [] { return u"user_id, '' as user_pwd, priv_1, priv_2, priv_3, priv_4, priv_5"_qs; });
    const RowSet rows = c.query(u"select "_qs + columns + u" from tdc_user where user_id = $1"_qs, {name});
    if (rows.isEmpty() || rows.value(0, u"user_id").isEmpty())
        return std::nullopt;
    // From a server the password is empty for every account, so there it does not tell whether the
    // account has one.
    StoredAccount account{rows.value(0, u"user_id"), rows.value(0, u"user_pwd"), {}};
    // Taken over unchanged, where list() would put "?" for a flag that is not one character long.
    for (const QStringView flag : {u"priv_1", u"priv_2", u"priv_3", u"priv_4", u"priv_5"})
        account.rights << rows.value(0, flag);
    return account;
}

} // namespace db::users
