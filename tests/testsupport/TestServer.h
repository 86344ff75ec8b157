#pragma once

#include <QString>

#include <sys/types.h>

namespace testsupport {

// A throwaway PostgreSQL cluster for the tests and the benchmarks: made with initdb in a temporary folder,
// reachable only through a Unix socket in that folder, owned by an unprivileged user (nobody when the
// process is root, since initdb and postgres refuse root).
class TestServer {
public:
    // The process's one server, made and started at first use, stopped and its folder removed at exit.
    static TestServer &instance();

    QString socketDirectory() const { return m_folder; }
    int port() const { return m_port; }
    // The cluster's owner role, trusted over the socket; every other role logs in with a password.
    QString superuser() const;
    // "host=DIR port=N dbname=D user=U" (libpq key/value form); U defaults to the superuser.
    QString connectionString(const QString &database, const QString &user = {}) const;
    // A fresh empty database (UTF8, C collation); its name.
    QString createDatabase();
    // Runs one or more statements as the superuser; throws std::runtime_error with the server's text.
    void execute(const QString &database, const QString &sql);
    // A login role with a password (scram-sha-256).
    void createRole(const QString &name, const QString &password);

    // From now on the server also listens on 127.0.0.1 (its port()), TLS only there, with the certificate
    // and key given (PEM files; copied into the server's folder); restarts it.
    void enableTls(const QString &certificate, const QString &key);

    // Immediate shutdown, as a server lost mid-work.
    void stop();
    // Again on the same folder and socket.
    void start();
    bool isRunning() const;

    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;
    ~TestServer();

private:
    TestServer();
    void initCluster();
    void waitUntilReady();
    QString logText() const;

    QString m_bin;
    QString m_folder;
    QString m_data;
    QString m_log;
    int m_port = 0;
    int m_databases = 0;
    bool m_tls = false;
    bool m_dropPrivileges = false;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    mutable pid_t m_pid = -1;
};

} // namespace testsupport
