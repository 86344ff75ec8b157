#include "db/server/Server.h"

#include "db/Connection.h"

#include <libpq-fe.h>

#include <QElapsedTimer>
#include <QStringEncoder>

#include <poll.h>

namespace db::server {

namespace {

// The server's words for the failures a user can do something about, then its own text.
Error serverError(const QByteArray &state, const QString &text)
{
    QString words;
    if (state == "55P03" || state == "40P01" || state == "40001")
        words = QStringLiteral("另一个程序正在写入数据库，请稍后再试。");
    else if (state == "53100")
        words = QStringLiteral("数据库服务器的磁盘已满，无法写入。");
    else if (state == "25006")
        words = QStringLiteral("数据库服务器只允许读取，无法写入。");
    else if (state == "42501")
        words = QStringLiteral("数据库账户没有这项操作的权限。");
    else if (state == "28P01" || state == "28000")
        words = QStringLiteral("无法登录数据库服务器：用户名或密码不对。");
    const QString engine = text.trimmed();
    if (words.isEmpty())
        return Error(engine, kServerErrorCode);
    return Error(words + u'（' + engine + u'）', kServerErrorCode);
}

QString cancelledText()
{
    return QStringLiteral("已取消：没有再等数据库服务器，这项操作什么也没有写入。");
}

QString connectionText(pg_conn *conn)
{
    return QString::fromUtf8(PQerrorMessage(conn)).trimmed();
}

} // namespace

int parameterCount(QStringView sql, bool *unnumbered)
{
    int count = 0;
    if (unnumbered)
        *unnumbered = false;
    const qsizetype n = sql.size();
    auto isWord = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$' || c.unicode() >= 0x80; };
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            // A literal or a quoted name ('' and "" stay inside it).
            qsizetype j = i + 1;
            while (j < n && !(sql[j] == c && (j + 1 >= n || sql[j + 1] != c)))
                j += sql[j] == c ? 2 : 1;
            i = j + 1;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            const qsizetype end = sql.indexOf(u'\n', i);
            i = end < 0 ? n : end;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(u"*/", i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == u'$' && i + 1 < n && sql[i + 1].isDigit()) {
            qsizetype j = i + 1;
            while (j < n && sql[j].isDigit())
                ++j;
            count = std::max(count, sql.mid(i + 1, j - i - 1).toInt());
            i = j;
        } else if (c == u'$') {
            // A dollar-quoted body, $$ … $$ or $tag$ … $tag$, as it stands.
            qsizetype j = i + 1;
            while (j < n && isWord(sql[j]) && sql[j] != u'$')
                ++j;
            if (j < n && sql[j] == u'$') {
                const QStringView tag = sql.mid(i, j - i + 1);
                const qsizetype end = sql.indexOf(tag, j + 1);
                i = end < 0 ? n : end + tag.size();
            } else {
                i = j;
            }
        } else if (isWord(c)) {
            while (i < n && isWord(sql[i])) // a name may hold a $ of its own
                ++i;
        } else {
            if (c == u'?' && unnumbered)
                *unnumbered = true;
            ++i;
        }
    }
    return count;
}

namespace {

bool isLoopback(const QString &host)
{
    if (host.isEmpty() || host.startsWith(u'/') || host.startsWith(u'@'))
        return true; // a Unix socket (libpq's default without a host)
    if (host == u"localhost" || host == u"::1" || host == u"[::1]")
        return true;
    const QStringList parts = host.split(u'.');
    if (parts.size() == 4 && parts[0] == u"127") {
        for (const QString &p : parts) {
            bool number = false;
            const int v = p.toInt(&number);
            if (!number || v < 0 || v > 255)
                return false;
        }
        return true;
    }
    return false;
}

} // namespace

QString linkProblem(const QString &connectionString, bool insecure, bool *remote)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(connectionString.toUtf8().constData(), &error);
    if (!options) {
        const QString text = QString::fromUtf8(error ? error : "").trimmed();
        PQfreemem(error);
        return u"数据库服务器的连接设置有误（"_qs + text + u'）';
    }
    QString host, hostaddr, sslmode;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        const QString value = QString::fromUtf8(o->val ? o->val : "");
        if (qstrcmp(o->keyword, "host") == 0)
            host = value;
        else if (qstrcmp(o->keyword, "hostaddr") == 0)
            hostaddr = value;
        else if (qstrcmp(o->keyword, "sslmode") == 0)
            sslmode = value;
    }
    PQconninfoFree(options);
    // What libpq takes when the string says nothing.
    if (host.isEmpty())
        host = qEnvironmentVariable("PGHOST");
    if (hostaddr.isEmpty())
        hostaddr = qEnvironmentVariable("PGHOSTADDR");
    if (sslmode.isEmpty())
        sslmode = qEnvironmentVariable("PGSSLMODE");
    bool far = false;
    for (const QString &h : (hostaddr.isEmpty() ? host : hostaddr).split(u',', Qt::KeepEmptyParts))
        far = far || !isLoopback(h.trimmed());
    if (remote)
        *remote = far;
    if (!far || sslmode == u"verify-full" || sslmode == u"verify-ca" || insecure)
        return {};
    return u"与数据库服务器（%1）的连接没有验证服务器的证书，数据和密码可能被他人截取，未连接。"
           "请在 qsd.ini 的 [database] server= 里写上 sslmode=verify-full sslrootcert=签发服务器证书的 CA 证书文件；"
           "确需不加密时（例如测试），在 [database] 里设 insecure=yes。"_qs.arg(hostaddr.isEmpty() ? host : hostaddr);
}

// ---- Session ----

Session::Session(const QString &connectionString, const QString &password, const QString &user, bool insecure)
{
    bool remote = false;
    if (const QString problem = linkProblem(connectionString, insecure, &remote); !problem.isEmpty())
        throw Error(problem, kServerErrorCode);
    m_insecure = remote && insecure;
    const QByteArray dsn = connectionString.toUtf8();
    const QByteArray pw = password.toUtf8();
    const QByteArray role = user.toUtf8();
    // Ours first where the setting may say otherwise: a dead link is noticed within about half a
    // minute (keepalives, and unacknowledged data at most 30 s); a verified link also binds the
    // password exchange to the certificate.  Then the setting's own keys (expanded from the string or
    // URI), then what the program decides: the login role and the password when one is given, so that
    // libpq's password file is used otherwise.
    std::vector<const char *> keys{"keepalives",       "keepalives_idle",  "keepalives_interval",
                                   "keepalives_count", "tcp_user_timeout", "connect_timeout"};
    std::vector<const char *> values{"1", "10", "5", "3", "30000", "15"};
    if (remote && !insecure) {
        keys.push_back("channel_binding");
        values.push_back("require");
    }
    keys.insert(keys.end(), {"dbname", "client_encoding", "application_name"});
    values.insert(values.end(), {dsn.constData(), "UTF8", "qsd"});
    if (!role.isEmpty()) {
        keys.push_back("user");
        values.push_back(role.constData());
    }
    if (!pw.isEmpty()) {
        keys.push_back("password");
        values.push_back(pw.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    m_conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!m_conn)
        throw Error(QStringLiteral("无法连接数据库服务器（内存不足）"), kServerErrorCode);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString text = connectionText(m_conn);
        PQfinish(m_conn);
        m_conn = nullptr;
        if (text.contains(u"password authentication failed") || text.contains(u"no password supplied"))
            throw serverError("28P01", text);
        throw Error(u"无法连接数据库服务器（"_qs + text + u'）', kServerErrorCode);
    }
    // Notices (an existing table, say) are not for the user.
    PQsetNoticeProcessor(
        m_conn, [](void *, const char *) {}, nullptr);
    // Literals as the program writes them (a backslash is itself), dates in the ISO form; a
    // transaction left open by a station that went away ends within 30 s, and with it the write lock.
    execScript(u"SET standard_conforming_strings = on; SET DateStyle = ISO; "
               "SET idle_in_transaction_session_timeout = '30s'"_qs);
}

Session::~Session()
{
    if (m_conn)
        PQfinish(m_conn);
}

bool Session::isLost() const
{
    return m_lost || !m_conn || PQstatus(m_conn) != CONNECTION_OK;
}

QString Session::describe() const
{
    if (!m_conn)
        return {};
    const char *host = PQhost(m_conn);
    const char *db = PQdb(m_conn);
    return QString::fromUtf8(db ? db : "") + u'@' + QString::fromUtf8(host ? host : "");
}

QString Session::passwordVerifier(const QString &role, const QString &password)
{
    char *made =
        PQencryptPasswordConn(m_conn, password.toUtf8().constData(), role.toUtf8().constData(), "scram-sha-256");
    if (!made)
        throw Error(u"无法生成数据库服务器的密码（"_qs + connectionText(m_conn) + u'）', kServerErrorCode);
    const QString verifier = QString::fromLatin1(made);
    PQfreemem(made);
    return verifier;
}

void Session::checkCancel() const
{
    if (m_cancel && m_cancel->load())
        throw Error(QStringLiteral("interrupted"), kServerErrorCode);
}

void Session::fail(pg_result *result)
{
    const char *field = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QByteArray state(field ? field : ""); // a copy: the result goes below
    QString text = QString::fromUtf8(result ? PQresultErrorMessage(result) : "");
    if (text.trimmed().isEmpty())
        text = connectionText(m_conn);
    if (result)
        PQclear(result);
    // No state of the server's (libpq's own failure: the connection gone), or the server shutting the
    // session: the next use connects again.  libpq may still call such a connection good.
    if (state.isEmpty() || state.startsWith("08") || state.startsWith("57P"))
        m_lost = true;
    if (m_lost)
        throw Error(u"与数据库服务器的连接已断开（"_qs + text.trimmed() + u'）', kServerErrorCode);
    throw serverError(state, text);
}

pg_result *Session::checked(pg_result *result)
{
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return result;
    fail(result);
}

pg_result *Session::awaited(int sent)
{
    if (!sent)
        fail(nullptr);
    ++m_roundTrips;
    // Waits for the server without blocking in libpq, so that a cancel asked for by another thread
    // reaches the statement running there (a long merge, say), and so that the hook can keep a window
    // alive while the statement waits (for another station's write lock, say).
    QElapsedTimer clock;
    clock.start();
    bool cancelSent = false, cancelledByHook = false;
    pg_result *error = nullptr, *last = nullptr;
    const int tick = m_wait ? 20 : m_cancel ? 50 : -1;
    for (;;) {
        while (PQisBusy(m_conn)) {
            bool cancel = m_cancel && m_cancel->load();
            if (!cancelSent && !cancel && m_wait) {
                m_waiting = true;
                try {
                    cancel = m_wait(clock.elapsed());
                } catch (...) {
                    cancel = true; // nothing may cross the hook: the statement ends instead
                }
                m_waiting = false;
                cancelledByHook = cancel;
            }
            if (!cancelSent && cancel) {
                cancelRunning();
                cancelSent = true;
                m_waitCancelled = m_waitCancelled || cancelledByHook;
            }
            pollfd ready{PQsocket(m_conn), POLLIN, 0};
            ::poll(&ready, 1, tick);
            if (!PQconsumeInput(m_conn))
                break;
        }
        pg_result *r = PQgetResult(m_conn);
        if (!r)
            break;
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && !error) {
            error = r; // the first failure is the one to tell; the script stops there
            continue;
        }
        if (last)
            PQclear(last);
        last = r;
        if (isLost())
            break;
    }
    if (error) {
        if (last)
            PQclear(last);
        if (cancelledByHook && !isLost()) {
            PQclear(error);
            throw Error(cancelledText(), kCancelledCode);
        }
        fail(error);
    }
    if (!last)
        fail(nullptr);
    // A statement the cancel came too late for has done its work; the next one is refused.
    return checked(last);
}

void Session::cancelRunning()
{
    if (!m_conn)
        return;
    // The request is a connection of its own to the server: nothing of this session's changes.
    if (PGcancel *request = PQgetCancel(m_conn)) {
        char why[256];
        PQcancel(request, why, int(sizeof why));
        PQfreeCancel(request);
    }
}

void Session::checkReady(bool ending) const
{
    // A cancelled worker still rolls back, so that its connection serves the next piece of work.
    if (!ending)
        checkCancel();
    if (m_waiting)
        throw Error(QStringLiteral("数据库服务器还在处理上一项操作，请稍后再试。"), kServerErrorCode);
    if (m_waitCancelled && !ending)
        throw Error(cancelledText(), kCancelledCode);
}

pg_result *Session::run(const QByteArray &sql, int count, const char *const *values)
{
    checkReady(sql.startsWith("DEALLOCATE "));
    return awaited(PQsendQueryParams(m_conn, sql.constData(), count, nullptr, values, nullptr, nullptr, 0));
}

pg_result *Session::runPrepared(const QByteArray &name, int count, const char *const *values)
{
    checkReady();
    return awaited(PQsendQueryPrepared(m_conn, name.constData(), count, values, nullptr, nullptr, 0));
}

QByteArray Session::prepare(const QByteArray &sql, int count)
{
    checkReady();
    QByteArray name = "qsd_" + QByteArray::number(++m_nextName);
    ++m_roundTrips;
    PQclear(checked(PQprepare(m_conn, name.constData(), sql.constData(), count, nullptr)));
    return name;
}

QStringList Session::columnsOf(const QByteArray &prepared)
{
    checkReady();
    ++m_roundTrips;
    pg_result *d = checked(PQdescribePrepared(m_conn, prepared.constData()));
    QStringList names;
    for (int i = 0; i < PQnfields(d); ++i)
        names << QString::fromUtf8(PQfname(d, i));
    PQclear(d);
    return names;
}

void Session::execScript(const QString &sql)
{
    checkReady(sql == u"ROLLBACK");
    // As written: a script has no parameters, and each is in the server's dialect (its own DDL and rules)
    // or valid on both engines.
    const QByteArray utf8 = sql.toUtf8();
    PQclear(awaited(PQsendQuery(m_conn, utf8.constData())));
}

bool Session::inTransaction() const
{
    // A failed statement spoils the rest of its transaction on this engine: the caller must not go on.
    return m_conn && PQtransactionStatus(m_conn) == PQTRANS_INTRANS;
}

qint64 Session::lastInsertRowId(const QString &table)
{
    const QByteArray name = table.toUtf8();
    const char *values[] = {name.constData()};
    pg_result *r = table.isEmpty() ? run("select lastval()", 0, nullptr)
                                   : run("select currval(pg_get_serial_sequence($1, 'rowid'))", 1, values);
    const qint64 id = QByteArray(PQgetvalue(r, 0, 0)).toLongLong();
    PQclear(r);
    return id;
}

void Session::setLockTimeoutMs(int ms)
{
    if (!isLost())
        execScript(u"SET lock_timeout = "_qs + QString::number(ms));
}

// ---- Statement ----

Statement::Statement(std::shared_ptr<Session> session, QByteArray sql, int parameters)
    : m_session(std::move(session)), m_sql(std::move(sql)), m_values(std::size_t(parameters)),
      m_null(std::size_t(parameters), 1)
{}

Statement::~Statement()
{
    clearResult();
    if (!m_prepared.isEmpty() && !m_session->isLost()) {
        try {
            PQclear(m_session->run("DEALLOCATE " + m_prepared, 0, nullptr));
        } catch (const Error &) {
            // Gone with its session or its transaction; nothing to free then.
        }
    }
}

void Statement::clearResult()
{
    if (m_result)
        PQclear(m_result);
    m_result = nullptr;
    m_row = -1;
    m_rows = 0;
}

void Statement::bind(int index, const QVariant &value)
{
    if (index < 1 || index > parameterCount())
        throw Error(QStringLiteral("no statement parameter %1").arg(index));
    const std::size_t i = std::size_t(index - 1);
    if (value.isNull() && value.typeId() != QMetaType::QString) {
        m_null[i] = 1;
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Long:
        m_values[i] = std::to_string(value.toLongLong());
        m_null[i] = 0;
        return;
    case QMetaType::Double:
        m_values[i] = QByteArray::number(value.toDouble(), 'g', 17).toStdString();
        m_null[i] = 0;
        return;
    default:
        bindText(index, value.toString());
    }
}

void Statement::bindText(int index, QStringView text)
{
    if (index < 1 || index > parameterCount())
        throw Error(QStringLiteral("no statement parameter %1").arg(index));
    std::string &utf8 = m_values[std::size_t(index - 1)];
    utf8.resize(std::size_t(text.size()) * 3);
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    const qsizetype size = encoder.appendToBuffer(utf8.data(), text) - utf8.data();
    utf8.resize(std::size_t(size));
    m_null[std::size_t(index - 1)] = 0;
}

void Statement::run()
{
    clearResult();
    std::vector<const char *> values(m_values.size());
    for (std::size_t i = 0; i < m_values.size(); ++i)
        values[i] = m_null[i] ? nullptr : m_values[i].c_str();
    // A statement run again and again (a bulk fill) is parsed once on the server.
    if (m_prepared.isEmpty() && ++m_runs > 1)
        m_prepared = m_session->prepare(m_sql, int(values.size()));
    m_result = m_prepared.isEmpty() ? m_session->run(m_sql, int(values.size()), values.data())
                                    : m_session->runPrepared(m_prepared, int(values.size()), values.data());
    m_rows = PQntuples(m_result);
    m_row = -1;
    m_ran = true;
    // A truth value reads as the local engine gives it: 1 or 0.
    constexpr unsigned kBoolean = 16; // the server's type number of boolean
    m_boolean.assign(std::size_t(PQnfields(m_result)), 0);
    for (int i = 0; i < PQnfields(m_result); ++i)
        m_boolean[std::size_t(i)] = PQftype(m_result, i) == kBoolean;
}

bool Statement::step()
{
    if (!m_ran)
        run();
    if (m_row + 1 < m_rows) {
        ++m_row;
        return true;
    }
    return false;
}

void Statement::reset()
{
    clearResult();
    m_ran = false;
    std::fill(m_null.begin(), m_null.end(), 1);
}

int Statement::execute()
{
    if (!m_ran)
        run();
    const char *changed = PQcmdTuples(m_result);
    m_row = m_rows;
    return changed && *changed ? std::atoi(changed) : 0;
}

QStringList Statement::columnNames()
{
    QStringList names;
    if (m_result) {
        for (int i = 0; i < PQnfields(m_result); ++i)
            names << QString::fromUtf8(PQfname(m_result, i));
        return names;
    }
    // Not run yet: the server describes it.
    if (m_prepared.isEmpty()) {
        m_prepared = m_session->prepare(m_sql, parameterCount());
        m_runs = 1;
    }
    return m_session->columnsOf(m_prepared);
}

RowSet Statement::fetchAll()
{
    if (!m_ran)
        run();
    RowSet rows(columnNames());
    while (step())
        appendRowTo(rows);
    return rows;
}

std::string_view Statement::cell(int column) const
{
    const char *value = PQgetvalue(m_result, m_row, column);
    if (m_boolean[std::size_t(column)] && !PQgetisnull(m_result, m_row, column))
        return *value == 't' ? std::string_view("1") : std::string_view("0");
    return std::string_view(value, std::size_t(PQgetlength(m_result, m_row, column)));
}

void Statement::appendRowTo(RowSet &rows) const
{
    const int n = PQnfields(m_result);
    for (int i = 0; i < n; ++i) {
        const std::string_view v = cell(i);
        rows.appendCell(v.data(), v.size());
    }
}

void Statement::readRow(QStringList &row) const
{
    const int n = PQnfields(m_result);
    row.resize(n);
    for (int i = 0; i < n; ++i) {
        const std::string_view v = cell(i);
        row[i] = PQgetisnull(m_result, m_row, i) ? QString() : QString::fromUtf8(v.data(), qsizetype(v.size()));
    }
}

void Statement::readRow(std::vector<std::string_view> &row) const
{
    const int n = PQnfields(m_result);
    row.resize(std::size_t(n));
    for (int i = 0; i < n; ++i)
        row[std::size_t(i)] = cell(i);
}

} // namespace db::server
