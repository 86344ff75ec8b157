// Fisher's exact test on evenly spread tables (the slowest to enumerate for their size) and its
// Monte-Carlo estimate: milliseconds per table, to set and check the exact test's bounds.  Prints
// figures; not a test.
#include "statistics/Inference.h"

#include <QElapsedTimer>
#include <QList>

#include <cstdio>
#include <functional>

namespace {

// rows × columns cells, n units dropped into them at random with equal chances (a fixed sequence):
// a table as independence would give it, with its p anywhere between 0 and 1, and nearly even margins
// (the slowest to enumerate for their size).
stats::CountTable spread(int rows, int columns, qint64 n)
{
    stats::CountTable t(static_cast<size_t>(rows), std::vector<qint64>(static_cast<size_t>(columns), 0));
    quint64 state = 2027;
    for (qint64 k = 0; k < n; ++k) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const quint64 cell = (state >> 33) % quint64(rows * columns);
        ++t[size_t(cell) / size_t(columns)][size_t(cell) % size_t(columns)];
    }
    return t;
}

double timed(const std::function<double()> &run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    struct Case {
        int rows, columns;
        qint64 n;
    };
    // Arguments ROWSxCOLUMNS:N pick the tables; by default tables at the exact test's bounds, and three
    // past them.
    QList<Case> cases;
    for (int i = 1; i < argc; ++i) {
        int r = 0, c = 0;
        long long n = 0;
        if (std::sscanf(argv[i], "%dx%d:%lld", &r, &c, &n) == 3)
            cases << Case{r, c, n};
    }
    if (cases.isEmpty())
        cases = {{2, 2, 50000}, {2, 10, 150}, {2, 15, 150}, {3, 10, 75}, {4, 4, 50},    {4, 7, 50},
                 {5, 6, 37},    {6, 5, 30},   {4, 4, 104},  {5, 5, 200}, {3, 10, 50000}};
    std::puts(
        "| table | n | fisherTest p | how | fisherTest (ms) | Monte-Carlo p, 100,000 samples | Monte-Carlo (ms) |");
    std::puts("|---|---|---|---|---|---|---|");
    for (const Case &c : cases) {
        const stats::CountTable t = spread(c.rows, c.columns, c.n);
        stats::Fisher f;
        double sampled = 0;
        const double testMs = timed([&] {
            f = stats::fisherTest(t);
            return f.p;
        });
        const double sampledMs = timed([&] {
            sampled = stats::fisherMonteCarloP(t);
            return sampled;
        });
        std::printf("| %d×%d | %lld | %.6g | %s | %.1f | %.6g | %.1f |\n", c.rows, c.columns,
                    static_cast<long long>(c.n), f.p, f.exact ? "exact" : "sampled", testMs, sampled, sampledMs);
        std::fflush(stdout);
    }
    return 0;
}
