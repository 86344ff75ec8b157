/*
 * Runs a private PostgreSQL server for the calling process and hands out databases, roles and
 * connection strings on it. The constructor finds the server programs, makes a temporary folder,
 * fills it with initdb and starts postgres, both programs going through spawn(). Later calls hang
 * on m_pid, which start(), stop() and isRunning() keep at the child's pid or at -1, while
 * waitUntilReady() polls until clients can connect. SQL goes through a short-lived Session built
 * from connectionString(). Failures surface as std::runtime_error, with the log added when initdb
 * or the server's start fails.
 */
#include "TestServer.h"

#include <QDir>
#include <QFile>
#include <QVersionNumber>

#include <libpq-fe.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

const QString kSuperuser = QStringLiteral("postgres");
constexpr auto kStartTimeout = std::chrono::seconds(60);

[[noreturn]] void fail(const QString &message)
{
    // Qt Test reports an escaping exception without its text; the reason must reach the log all the same.
    std::fprintf(stderr, "TestServer: %s\n", qPrintable(message));
    std::fflush(stderr);
    throw std::runtime_error(message.toStdString());
}

// libpq key/value quoting: plain when it can be, else in single quotes with ' and \ escaped.
QString conninfoValue(const QString &value)
{
    bool plain = !value.isEmpty();
    for (QChar c : value)
        plain = plain && !c.isSpace() && c != u'\'' && c != u'\\';
    if (plain)
        return value;
    // Backslashes are doubled first; the other order would double the ones just put before the
    // quotes. So it's becomes 'it\'s' with its outer quotes.
    QString escaped = value;
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + escaped + u'\'';
}

QString serverText(const char *text)
{
    return QString::fromUtf8(text).trimmed();
}

struct ConnectionCloser {
    void operator()(PGconn *c) const { PQfinish(c); }
};
struct ResultCloser {
    void operator()(PGresult *r) const { PQclear(r); }
};

// One connection for as long as the object lives. The constructor and the calls throw
// std::runtime_error with libpq's text. A throw from the constructor body still closes the
// connection, since m_conn is a complete member by then.
class Session {
public:
    explicit Session(const QString &conninfo)
        : m_conn(PQconnectdb((conninfo + QStringLiteral(" client_encoding=UTF8")).toUtf8().constData()))
    {
        if (!m_conn)
            throw std::runtime_error("out of memory connecting to the test server");
        if (PQstatus(m_conn.get()) != CONNECTION_OK)
            throw std::runtime_error(serverText(PQerrorMessage(m_conn.get())).toStdString());
    }

    void exec(const QString &sql)
    {
        // PQexec returns null when it cannot get memory or send the command; PQresultStatus
        // reports that as PGRES_FATAL_ERROR, so the one check below covers it. With several
        // statements in sql, only the last result comes back.
        std::unique_ptr<PGresult, ResultCloser> result(PQexec(m_conn.get(), sql.toUtf8().constData()));
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw std::runtime_error(serverText(PQerrorMessage(m_conn.get())).toStdString());
    }

    QString identifier(const QString &name) { return escaped(name, PQescapeIdentifier); }
    QString literal(const QString &value) { return escaped(value, PQescapeLiteral); }

private:
    QString escaped(const QString &text, char *(*escape)(PGconn *, const char *, size_t))
    {
        const QByteArray utf8 = text.toUtf8();
        char *out = escape(m_conn.get(), utf8.constData(), size_t(utf8.size()));
        if (!out)
            throw std::runtime_error(serverText(PQerrorMessage(m_conn.get())).toStdString());
        const QString result = QString::fromUtf8(out);
        PQfreemem(out);
        return result;
    }

    std::unique_ptr<PGconn, ConnectionCloser> m_conn;
};

// The newest installed server, or the one QSD_PG_BINDIR names.
QString serverBinDirectory()
{
    const QString override = qEnvironmentVariable("QSD_PG_BINDIR");
    if (!override.isEmpty())
        return override;
    // Compared as version numbers, not as text, so 16 beats 9.6. Folder names that do not begin
    // with a number give a null version and are passed over.
    QVersionNumber newest;
    QString found;
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    for (const QString &entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QVersionNumber version = QVersionNumber::fromString(entry);
        const QString bin = root.filePath(entry + QStringLiteral("/bin"));
        if (!version.isNull() && version > newest && QFile::exists(bin + QStringLiteral("/initdb"))) {
            newest = version;
            found = bin;
        }
    }
    if (found.isEmpty())
        fail(QStringLiteral("no PostgreSQL server found (no /usr/lib/postgresql/*/bin/initdb; set QSD_PG_BINDIR)"));
    return found;
}

// Starts a program with its output in `log` (emptied first), as uid/gid when `drop` is set.  The child dies with
// this process, so a crashed or killed test leaves no server behind.
pid_t spawn(const QStringList &command, const QString &workingDirectory, const QString &log, bool drop, uid_t uid,
            gid_t gid)
{
    // What allocates is done before fork(). argv points into the strings of args, so args must be
    // complete before the first pointer is taken: a later push_back could move them.
    std::vector<std::string> args;
    for (const QString &a : command)
        args.push_back(a.toStdString());
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string cwd = workingDirectory.toStdString();

    // Opened here, before the child changes user, so the unprivileged user needs no right to the
    // file itself. O_TRUNC means the log holds only the output of the last program started.
    const int logFd =
        ::open(QFile::encodeName(log).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (logFd < 0)
        fail(QStringLiteral("cannot open %1").arg(log));
    const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        auto die = [](const char *what) {
            // Descriptor 2 is the log by now, so the reason turns up in the logText() that the
            // failure messages quote.
            const ssize_t ignored = ::write(2, what, __builtin_strlen(what));
            (void)ignored;
            ::_exit(127);
        };
        ::dup2(nullFd, 0);
        ::dup2(logFd, 1);
        ::dup2(logFd, 2);
        ::close_range(3, ~0U, 0);
        // Groups go first and the user last: after setuid() the process no longer has the right to
        // change its groups.
        if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            die("cannot switch to the unprivileged user\n");
        // After the switch: changing credentials clears the parent-death signal.
        ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
        // If the parent died before prctl() took effect, no signal will come; a changed parent pid
        // shows it.
        if (::getppid() != parent)
            ::_exit(1);
        if (::chdir(cwd.c_str()) != 0)
            die("cannot enter the server folder\n");
        ::execv(argv[0], argv.data());
        die("cannot execute the server program\n");
    }
    ::close(logFd);
    if (nullFd >= 0)
        ::close(nullFd);
    if (pid < 0)
        fail(QStringLiteral("fork failed"));
    return pid;
}

} // namespace

TestServer &TestServer::instance()
{
    static TestServer server;
    return server;
}

TestServer::TestServer() : m_bin(serverBinDirectory())
{
    m_dropPrivileges = ::geteuid() == 0;
    if (m_dropPrivileges) {
        const passwd *nobody = ::getpwnam("nobody");
        if (!nobody)
            fail(QStringLiteral("running as root but there is no user nobody to run the server as"));
        m_uid = nobody->pw_uid;
        m_gid = nobody->pw_gid;
    }

    // mkdtemp() replaces the X's in place, so pattern holds the real path from here on. The folder
    // is open only to its creator, which is why root hands it to nobody below.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/qsd-pg-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        fail(QStringLiteral("cannot make a folder in %1").arg(QDir::tempPath()));
    m_folder = QFile::decodeName(pattern);
    m_data = m_folder + QStringLiteral("/data");
    m_log = m_folder + QStringLiteral("/server.log");
    // Each process its own folder, so the number only has to be valid; varying it keeps the servers'
    // shared-memory keys apart.
    m_port = 20000 + int(::getpid() % 40000);

    // A constructor that throws gets no destructor call, so the catch block does the destructor's
    // work itself.
    try {
        const QString socket = m_folder + QStringLiteral("/.s.PGSQL.") + QString::number(m_port);
        // Counted in encoded bytes, as the system counts them; a Linux socket address has room for
        // 108.
        if (QFile::encodeName(socket).size() >= 100)
            fail(QStringLiteral("socket path %1 is too long for a Unix socket; set TMPDIR shorter").arg(socket));
        if (m_dropPrivileges && ::chown(pattern.constData(), m_uid, m_gid) != 0)
            fail(QStringLiteral("cannot hand %1 to the user nobody").arg(m_folder));
        initCluster();
        start();
    } catch (...) {
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(pattern.constData(), ignored);
        throw;
    }
}

TestServer::~TestServer()
{
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(QFile::encodeName(m_folder).constData(), ignored);
}

QString TestServer::superuser() const
{
    return kSuperuser;
}

// Carries no password, so for a role other than the superuser the caller must supply one. The host
// starts with a slash, which makes libpq take it for a socket folder. One arg() call fills in the
// four values, so a %1 inside a name is not replaced again.
QString TestServer::connectionString(const QString &database, const QString &user) const
{
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4")
        .arg(conninfoValue(m_folder), QString::number(m_port), conninfoValue(database),
             conninfoValue(user.isEmpty() ? kSuperuser : user));
}

void TestServer::initCluster()
{
    const pid_t pid =
        spawn({m_bin + QStringLiteral("/initdb"), QStringLiteral("-D"), m_data, QStringLiteral("-U"), kSuperuser,
               QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
               QStringLiteral("--locale=C"), QStringLiteral("--no-sync"), QStringLiteral("--no-instructions")},
              m_folder, m_log, m_dropPrivileges, m_uid, m_gid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(QStringLiteral("initdb failed:\n") + logText());

    // Only the owner is trusted; every other role must give its password, as on a real server.
    const QString hba = m_data + QStringLiteral("/pg_hba.conf");
    // Replaces the rules initdb wrote. The server uses the first line that matches, so the
    // superuser's line must stay above the one for all.
    QFile file(hba);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot write %1").arg(hba));
    file.write(QStringLiteral("local all %1 trust\nlocal all all scram-sha-256\n").arg(kSuperuser).toUtf8());
    file.close();
    if (m_dropPrivileges && ::chown(QFile::encodeName(hba).constData(), m_uid, m_gid) != 0)
        fail(QStringLiteral("cannot hand %1 to the user nobody").arg(hba));
}

void TestServer::enableTls(const QString &certificate, const QString &key)
{
    for (const auto &[from, to] : {std::pair{certificate, u"server.crt"_qs}, std::pair{key, u"server.key"_qs}}) {
        const QString target = m_data + u'/' + to;
        // QFile::copy() refuses to overwrite, so the file of an earlier call has to go first.
        QFile::remove(target);
        if (!QFile::copy(from, target))
            fail(QStringLiteral("cannot copy %1 into the server's folder").arg(from));
        // The server refuses a key that others can read; with 0600 it must also own the file,
        // hence the chown.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        if (m_dropPrivileges && ::chown(QFile::encodeName(target).constData(), m_uid, m_gid) != 0)
            fail(QStringLiteral("cannot hand %1 to the user nobody").arg(target));
    }
    QFile file(m_data + QStringLiteral("/pg_hba.conf"));
    if (!file.open(QIODevice::Append))
        fail(QStringLiteral("cannot write pg_hba.conf"));
    // hostssl matches only TLS connections, and there is no plain host line, so unencrypted TCP is
    // turned away.
    file.write("hostssl all all 127.0.0.1/32 scram-sha-256\n");
    file.close();
    m_tls = true;
    stop();
    start();
}

void TestServer::start()
{
    if (isRunning())
        return;
    auto setting = [](const char *s) { return QStringList{QStringLiteral("-c"), QString::fromLatin1(s)}; };
    QStringList command{m_bin + QStringLiteral("/postgres"),
                        QStringLiteral("-D"),
                        m_data,
                        QStringLiteral("-k"),
                        m_folder,
                        QStringLiteral("-p"),
                        QString::number(m_port)};
    // The certificate names are relative to the data folder, where enableTls() puts them. An empty
    // listen_addresses opens no TCP port.
    if (m_tls)
        command << setting("listen_addresses=127.0.0.1") << setting("ssl=on") << setting("ssl_cert_file=server.crt")
                << setting("ssl_key_file=server.key");
    else
        command << setting("listen_addresses=");
    // Speed over durability: the data need only outlive the server process, not a crash of the
    // machine. wal_level=minimal is accepted only with max_wal_senders=0, and the password setting
    // has to match the scram-sha-256 rules in pg_hba.conf.
    command << setting("fsync=off") << setting("full_page_writes=off") << setting("shared_buffers=16MB")
            << setting("max_wal_senders=0") << setting("wal_level=minimal")
            << setting("password_encryption=scram-sha-256");
    m_pid = spawn(command, m_folder, m_log, m_dropPrivileges, m_uid, m_gid);
    waitUntilReady();
}

void TestServer::waitUntilReady()
{
    const QByteArray conninfo = connectionString(QStringLiteral("postgres")).toUtf8();
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    // PQping() needs no valid login and says OK only once the server takes connections, so the
    // recovery after a stop() is waited out as well.
    while (PQping(conninfo.constData()) != PQPING_OK) {
        if (!isRunning())
            fail(QStringLiteral("the server did not start:\n") + logText());
        if (std::chrono::steady_clock::now() > deadline) {
            const QString log = logText();
            stop();
            fail(QStringLiteral("the server was not ready within a minute:\n") + log);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void TestServer::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGQUIT);
    int status = 0;
    // Waits for the exit, so that folder, socket and port are free when start() or the removal
    // follows.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

// waitpid() gives 0 only while the child still runs. Otherwise the child has been reaped and m_pid
// must be forgotten: the system may give the number to another process, which stop() would then
// kill. That is why a const method changes it.
bool TestServer::isRunning() const
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == 0)
        return true;
    m_pid = -1;
    return false;
}

QString TestServer::logText() const
{
    QFile file(m_log);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(no log)");
    return QString::fromUtf8(file.readAll()).trimmed();
}

QString TestServer::createDatabase()
{
    const QString name = QStringLiteral("qsd_test_%1").arg(++m_databases);
    // template0 accepts an encoding and collation other than template1's and has no local
    // additions. The name is plain lower case, so it needs no quoting.
    execute(
        QStringLiteral("postgres"),
        QStringLiteral("create database %1 template template0 encoding 'UTF8' lc_collate 'C' lc_ctype 'C'").arg(name));
    return name;
}

void TestServer::execute(const QString &database, const QString &sql)
{
    Session(connectionString(database)).exec(sql);
}

void TestServer::createRole(const QString &name, const QString &password)
{
    Session session(connectionString(QStringLiteral("postgres")));
    session.exec(
        QStringLiteral("create role %1 login password %2").arg(session.identifier(name), session.literal(password)));
}

} // namespace testsupport
