#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace bench {

// A new database file with the schema, in `dir`.
QString createDatabase(const QString &dir, const QString &name, const QString &key);

// Milliseconds of each of `runs` calls of `f`, and their median.
std::vector<double> timeRuns(int runs, const std::function<void()> &f);
double median(std::vector<double> v);

// Runs this program again with `arguments`; returns its exit code and peak resident memory (kB).
struct Child {
    int exitCode = -1;
    long maxRssKb = 0;
    double wallMs = 0;
};
Child runSelf(const QStringList &arguments);
// This process's own peak resident memory (kB), for a child to report: the kernel's figure for a
// spawned child also counts the parent's memory at the spawn.  0 when unknown.
long ownPeakRssKb();

QString fmt(double value, int decimals = 1);

} // namespace bench
