/*
 * Times callables inside this process and measures whole runs of the program in a child process.
 * timeRuns gives one figure per call, which median reduces to a single number. runSelf starts the
 * same executable with other arguments and waits for it, so a caller can give each measured job a
 * process, and so a memory peak, of its own.
 */
#include "BenchSupport.h"

#include "db/Connection.h"
#include "db/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

namespace bench {

QString createDatabase(const QString &dir, const QString &name, const QString &key)
{
    const QString path = QDir(dir).filePath(name);
    db::Connection c;
    c.create(path, key);
    db::schema::create(c);
    return path;
}

std::vector<double> timeRuns(int runs, const std::function<void()> &f)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return ms;
}

double median(std::vector<double> v)
{
    // No runs give 0. For an even count the upper middle value is taken: of four sorted values,
    // the third.
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Child runSelf(const QStringList &arguments)
{
    std::vector<QByteArray> storage{QCoreApplication::applicationFilePath().toLocal8Bit()};
    for (const QString &a : arguments)
        storage.push_back(a.toLocal8Bit());
    // The pointers are taken only once storage has stopped growing, and storage must outlive the
    // spawn because argv owns nothing.
    std::vector<char *> argv;
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    Child child;
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return child;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid) {
        // A child ended by a signal gets 128 plus the signal's number, so signal 9 gives 137.
        child.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        child.maxRssKb = usage.ru_maxrss;
    }
    child.wallMs = double(t.nsecsElapsed()) / 1e6;
    return child;
}

long ownPeakRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // Cuts "VmHWM:   1234 kB" down to 1234.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

QString fmt(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

} // namespace bench
