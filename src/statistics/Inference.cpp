/*
 * Statistical tests and interval estimates computed from plain counts or value lists. The
 * contingency-table tests first pass their counts through reduce(), which drops empty rows and
 * columns, and then work on margins and cells. The rank tests turn either raw values or category
 * counts into one Ranked summary, so both kinds of input share the same formulas. Fisher's test
 * goes from direct enumeration for 2×2 tables, to the budgeted Network for small larger ones, to
 * seeded sampling when that is too big or gives up. Input that allows no test returns a default
 * result, a p of 1 or no value.
 */
#include "Inference.h"
#include "Computations.h"

#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/erf.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <unordered_map>

namespace stats {

namespace {

// Marks residual cells that have no defined value; it compares unequal to everything, itself
// included, so readers need std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// ln(1 + 1e-7): a table counts as no more likely than the observed one within this relative margin.
constexpr double kRelativeTolerance = 1e-7;

double normalUpper(double z)
{
    // erfc keeps its relative precision far out in the tail, where 1 minus the lower probability
    // would cancel to 0. For z = 1.96 this gives about 0.025.
    return 0.5 * std::erfc(z / std::sqrt(2.0));
}

// ln k! for k = 0…n.
std::vector<double> logFactorials(qint64 n)
{
    // Entries 0 and 1 stay 0, since 0! = 1! = 1. Callers size the table by the grand total n,
    // which is enough because no cell, margin or remainder can exceed it.
    std::vector<double> f(size_t(n) + 1, 0.0);
    for (qint64 k = 2; k <= n; ++k)
        f[size_t(k)] = f[size_t(k - 1)] + std::log(double(k));
    return f;
}

// The table without its empty rows and columns, with its margins.
struct Reduced {
    // Rectangular even when the input rows had different lengths; [row][column], in the input's
    // order but with the empty ones gone, so indices do not match the caller's.
    std::vector<std::vector<qint64>> cells;
    std::vector<qint64> rows, columns;
    qint64 n = 0;
};
// Missing trailing cells count as 0, and a row or column is kept only when its total is positive.
// With {{3, 0}, {0, 0}, {1, 0}} the result is the cells {3} and {1}, row totals {3, 1}, the single
// column total {4} and n = 4. Callers then check for at least two rows and two columns before
// dividing by a margin or by degrees of freedom.
Reduced reduce(const CountTable &counts)
{
    Reduced r;
    size_t width = 0;
    for (const auto &row : counts)
        width = std::max(width, row.size());
    std::vector<qint64> columnTotals(width, 0);
    std::vector<size_t> keptRows;
    for (size_t i = 0; i < counts.size(); ++i) {
        qint64 t = 0;
        for (size_t j = 0; j < counts[i].size(); ++j) {
            t += counts[i][j];
            columnTotals[j] += counts[i][j];
        }
        if (t > 0)
            keptRows.push_back(i);
    }
    std::vector<size_t> keptColumns;
    for (size_t j = 0; j < width; ++j)
        if (columnTotals[j] > 0)
            keptColumns.push_back(j);
    for (size_t i : keptRows) {
        std::vector<qint64> row;
        for (size_t j : keptColumns)
            row.push_back(j < counts[i].size() ? counts[i][j] : 0);
        r.rows.push_back(std::accumulate(row.begin(), row.end(), qint64(0)));
        r.cells.push_back(std::move(row));
    }
    for (size_t j : keptColumns)
        r.columns.push_back(columnTotals[j]);
    r.n = std::accumulate(r.rows.begin(), r.rows.end(), qint64(0));
    return r;
}

// The least sum of ln x! over x with sum `total` and 0 ≤ x[i] ≤ caps[i]: as even as the caps allow.
double evenSpread(qint64 total, std::vector<qint64> caps, const std::vector<double> &lf)
{
    std::sort(caps.begin(), caps.end());
    double sum = 0;
    qint64 places = qint64(caps.size());
    for (qint64 cap : caps) {
        if (cap * places <= total) {
            sum += lf[size_t(cap)];
            total -= cap;
            --places;
            continue;
        }
        // Here the smallest remaining cap exceeds total / places, so q + 1 still fits under every
        // remaining cap and stays inside the factorial table.
        const qint64 q = total / places, extra = total % places;
        return sum + double(extra) * lf[size_t(q + 1)] + double(places - extra) * lf[size_t(q)];
    }
    return sum;
}

// The largest such sum: the largest caps filled first.
double concentrate(qint64 total, std::vector<qint64> caps, const std::vector<double> &lf)
{
    std::sort(caps.begin(), caps.end(), std::greater<>());
    double sum = 0;
    for (qint64 cap : caps) {
        if (total <= 0)
            break;
        const qint64 x = std::min(cap, total);
        sum += lf[size_t(x)];
        total -= x;
    }
    return sum;
}

// -ln of the product of the cells' factorials: a table's probability is this plus a constant of its
// margins.
double logWeight(const std::vector<std::vector<qint64>> &cells, const std::vector<double> &lf)
{
    double w = 0;
    for (const auto &row : cells)
        for (qint64 x : row)
            w -= lf[size_t(x)];
    return w;
}

// ln of Π row! Π column! / n!
double logMargins(const Reduced &t, const std::vector<double> &lf)
{
    double k = -lf[size_t(t.n)];
    for (qint64 r : t.rows)
        k += lf[size_t(r)];
    for (qint64 c : t.columns)
        k += lf[size_t(c)];
    return k;
}

// The 2×2 table's p from its reduced form (two rows and two columns, both non-empty).
double fisher2x2(const Reduced &t)
{
    const std::vector<double> lf = logFactorials(t.n);
    const qint64 r1 = t.rows[0], c1 = t.columns[0], n = t.n;
    // The range that keeps all four cells non-negative; outside it logP would index the factorial
    // table with a negative number.
    const qint64 low = std::max<qint64>(0, r1 + c1 - n), high = std::min(r1, c1);
    const double constant = logMargins(t, lf);
    auto logP = [&](qint64 a) {
        return constant - lf[size_t(a)] - lf[size_t(r1 - a)] - lf[size_t(c1 - a)] - lf[size_t(n - r1 - c1 + a)];
    };
    const double observed = logP(t.cells[0][0]);
    double p = 0;
    // The tolerance matters for tables exactly as likely as the observed one: their logarithms are
    // summed from different terms and may differ in the last bits, which would drop them from the
    // two-sided p.
    for (qint64 a = low; a <= high; ++a)
        if (const double l = logP(a); l <= observed + kRelativeTolerance)
            p += std::exp(l);
    return std::min(1.0, p);
}

// Tables are enumerated column by column.  A node is what the columns filled so far leave of the row
// totals (sorted: rows with equal remainders have the same futures); the paths reaching it are kept as
// their distinct weights with how many paths carry each.  Before a node is expanded, bounds on the
// weight of its completions settle most paths whole: all completions no more likely than the observed
// table (their total probability is known in closed form), or all more likely (nothing to add).  Cheap
// bounds from relaxing the row or the column totals come first; where they settle nothing, the exact
// most and least likely completions (memoised per node).  `budget` caps the fillings visited: past it
// the count gives up (none), so that no table can take unbounded time or memory.
class Network {
public:
    using Key = std::vector<qint64>;
    struct KeyHash {
        // Depends on the order of the entries, so keys must be sorted before lookup; p() and
        // fillings() both do that.
        size_t operator()(const Key &key) const
        {
            size_t h = 1469598103934665603ull;
            for (qint64 v : key)
                h = (h ^ size_t(v)) * 1099511628211ull;
            return h;
        }
    };

    Network(const Reduced &t, qint64 budget) : m_budget(budget)
    {
        // Rows the shorter side: fewer rows, fewer distinct nodes.
        m_table = t;
        // Transposing changes neither the margins' product nor the cells' factorials, so the p is
        // the same while the keys, one entry per row, get shorter.
        if (t.rows.size() > t.columns.size()) {
            m_table.rows = t.columns;
            m_table.columns = t.rows;
            m_table.cells.assign(t.columns.size(), std::vector<qint64>(t.rows.size()));
            for (size_t i = 0; i < t.rows.size(); ++i)
                for (size_t j = 0; j < t.columns.size(); ++j)
                    m_table.cells[j][i] = t.cells[i][j];
        }
        m_columns = m_table.columns;
        // Only m_columns is reordered; m_table keeps its own order, which is harmless because the
        // margins and the observed weight are sums that do not depend on order.
        std::sort(m_columns.begin(), m_columns.end(), std::greater<>());
        m_lf = logFactorials(m_table.n);
        m_bounds.resize(m_columns.size());
    }

    // Walks the columns breadth first, keeping only the current layer of nodes and the next.
    // Probability is added to p as soon as a path's completions are known to lie wholly within the
    // limit, so what goes on to the next layer is just the undecided paths. Returns no value when
    // the budget runs out, and the partial sum is then discarded.
    std::optional<double> p()
    {
        const double constant = logMargins(m_table, m_lf);
        const double limit = logWeight(m_table.cells, m_lf) + kRelativeTolerance;
        struct Paths {
            double weight = 0; // -ln Π x! of the columns filled
            // A double, because the number of paths grows combinatorially and could outgrow a
            // 64-bit integer.
            double count = 0;  // paths with this weight
        };
        // The paths into each node of the next column; those of one weight are merged before they go on.
        std::unordered_map<Key, std::vector<Paths>, KeyHash> layer, next;
        Key start = m_table.rows;
        std::sort(start.begin(), start.end());
        layer[start].push_back({0, 1});
        double p = 0;
        std::vector<Paths> open;
        for (size_t j = 0; j < m_columns.size(); ++j) {
            next.clear();
            for (const auto &[key, paths] : layer) {
                // ln of the summed Π 1/x! over every completion of this node, which equals N! / (Π
                // remaining row! Π remaining column!), N being the units still to place. Adding it
                // to a path's weight and the margin constant gives the probability of all its
                // completions without listing them.
                double all = m_lf[size_t(std::accumulate(key.begin(), key.end(), qint64(0)))];
                for (qint64 r : key)
                    all -= m_lf[size_t(r)];
                for (size_t k = j; k < m_columns.size(); ++k)
                    all -= m_lf[size_t(m_columns[k])];
                Bounds b = quickBounds(j, key);
                // In the last column the filling is forced, so both quick bounds coincide and
                // every path is settled there; no node of that column is expanded.
                bool exact = j + 1 == m_columns.size();
                open.clear();
                for (const Paths &path : paths) {
                    // The exact bounds cost a recursive search, so they are computed only when a
                    // path straddles the limit under the quick ones, and at most once per node:
                    // the better bounds then serve the node's remaining paths.
                    if (!exact && path.weight + b.longest > limit && path.weight + b.shortest <= limit) {
                        const std::optional<Bounds> e = exactBounds(j, key);
                        if (!e)
                            return std::nullopt;
                        b = *e;
                        exact = true;
                    }
                    // Three outcomes: every completion is at most as likely as the observed table
                    // and the closed form is added, some may be and the path stays open, or all
                    // are more likely and the path is dropped.
                    if (path.weight + b.longest <= limit)
                        p += path.count * std::exp(constant + path.weight + all);
                    else if (path.weight + b.shortest <= limit)
                        open.push_back(path);
                }
                if (open.empty())
                    continue;
                // Paths of one weight share their futures.  Equal products summed in another order
                // differ in the last bits: merged to 1e-9.
                std::sort(open.begin(), open.end(), [](const Paths &a, const Paths &b) { return a.weight < b.weight; });
                size_t kept = 0;
                for (size_t k = 1; k < open.size(); ++k) {
                    // Each weight is compared with the first of its group, not with its neighbour,
                    // so a chain of tiny differences cannot merge weights that lie further apart
                    // than the tolerance.
                    if (open[k].weight - open[kept].weight <= 1e-9 * std::max(1.0, std::abs(open[kept].weight)))
                        open[kept].count += open[k].count;
                    else
                        open[++kept] = open[k];
                }
                open.resize(kept + 1);
                const bool within = fillings(key, m_columns[j], [&](const Key &child, double w) {
                    // The child key is a buffer that fillings() reuses, so it has to be copied
                    // here, as the map does when it inserts. Different fillings can lead to the
                    // same sorted child, whose paths then collect in one list.
                    std::vector<Paths> &target = next[child];
                    for (const Paths &path : open)
                        target.push_back({path.weight + w, path.count});
                    // Work is charged per path carried over, not per filling, so the budget limits
                    // the stored paths as well as the time.
                    m_spent += qint64(open.size());
                });
                if (!within)
                    return std::nullopt;
            }
            std::swap(layer, next);
        }
        return std::min(1.0, p);
    }

private:
    // -Σ ln x! of the most likely (longest) and least likely (shortest) completion of a node.
    struct Bounds {
        double longest = 0;
        double shortest = 0;
    };

    // Drops one set of margins at a time: either each remaining column is spread over the rows
    // independently, or each row over the columns. Both relaxations admit at least the real
    // completions, so each gives a valid bound and the tighter of the two is taken: the larger of
    // the least sums and the smaller of the largest ones. The signs turn over because weights are
    // negative sums.
    Bounds quickBounds(size_t j, const Key &key) const
    {
        if (j + 1 == m_columns.size()) {
            double w = 0;
            for (qint64 r : key)
                w -= m_lf[size_t(r)];
            return {w, w};
        }
        const std::vector<qint64> rest(m_columns.begin() + qint64(j), m_columns.end());
        double byColumns = 0, byRows = 0, maxColumns = 0, maxRows = 0;
        for (qint64 c : rest) {
            byColumns += evenSpread(c, key, m_lf);
            maxColumns += concentrate(c, key, m_lf);
        }
        for (qint64 r : key) {
            byRows += evenSpread(r, rest, m_lf);
            maxRows += concentrate(r, rest, m_lf);
        }
        return {-std::max(byColumns, byRows), -std::min(maxColumns, maxRows)};
    }

    // Depth-first over the remaining columns, combining each filling's own weight with its child's
    // bounds. The recursion writes only to the maps of later columns, and a node is stored after
    // all its children succeeded, so an aborted search leaves no half-finished bounds behind.
    std::optional<Bounds> exactBounds(size_t j, const Key &key)
    {
        if (j + 1 == m_columns.size())
            return quickBounds(j, key);
        if (const auto it = m_bounds[j].find(key); it != m_bounds[j].end())
            return it->second;
        Bounds b{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
        bool failed = false;
        const bool within = fillings(key, m_columns[j], [&](const Key &child, double w) {
            if (failed)
                return;
            const std::optional<Bounds> c = exactBounds(j + 1, child);
            if (!c) {
                // A visitor cannot stop the enumeration itself, so the flag makes the remaining
                // calls return at once.
                failed = true;
                return;
            }
            b.longest = std::max(b.longest, w + c->longest);
            b.shortest = std::min(b.shortest, w + c->shortest);
            ++m_spent;
        });
        if (!within || failed)
            return std::nullopt;
        m_bounds[j].emplace(key, b);
        return b;
    }

    // Calls `visit(child, -Σ ln x!)` for every filling x of a column of total `column` within the
    // node's remainders; false once the budget is spent.
    template <typename Visit>
    bool fillings(const Key &key, qint64 column, Visit &&visit)
    {
        // The column total must not exceed the sum of the key. That holds here because the
        // remaining columns and the remaining row totals add up to the same number.
        const size_t rows = key.size();
        std::vector<qint64> x(rows, 0), suffix(rows + 1, 0); // suffix: capacity of rows i…
        for (size_t i = rows; i-- > 0;)
            suffix[i] = suffix[i + 1] + key[i];
        Key child(rows);
        auto fill = [&](auto &&self, size_t i, qint64 left, double w) -> void {
            if (m_spent > m_budget)
                return;
            if (i + 1 == rows) {
                x[i] = left;
                for (size_t k = 0; k < rows; ++k)
                    child[k] = key[k] - x[k];
                std::sort(child.begin(), child.end());
                visit(child, w - m_lf[size_t(left)]);
                return;
            }
            // The lower limit leaves no more units than the later rows can take, so no branch ends
            // in a dead end. With key {1, 2, 4} and a column of 5, placing 0 in the first row
            // forces at least 1 into the second, as the third holds only 4.
            const qint64 from = std::max<qint64>(0, left - suffix[i + 1]);
            const qint64 to = std::min(key[i], left);
            for (qint64 v = from; v <= to; ++v) {
                x[i] = v;
                self(self, i + 1, left - v, w - m_lf[size_t(v)]);
            }
        };
        fill(fill, 0, column, 0.0);
        return m_spent <= m_budget;
    }

    Reduced m_table;
    std::vector<qint64> m_columns;
    std::vector<double> m_lf;
    // Shared by all nodes of one column: different paths reaching the same remainders find the
    // bounds already computed.
    std::vector<std::unordered_map<Key, Bounds, KeyHash>> m_bounds; // per column
    qint64 m_budget;
    qint64 m_spent = 0;
};

std::optional<double> exactNetwork(const Reduced &t, qint64 budget)
{
    return Network(t, budget).p();
}

// A uniform number in [0, 1) from the generator's 53 upper bits (the same on every platform, unlike
// the standard distributions).
double uniform(std::mt19937_64 &g)
{
    // The shift leaves 53 bits, exactly what a double's significand holds, so the product is exact
    // and its largest value is 1 - 2^-53, below 1.
    return double(g() >> 11) * 0x1.0p-53;
}

// A hypergeometric draw: of `draws` taken from `population` holding `successes`, how many are
// successes.  Inversion outwards from the mode with the ratio of neighbouring probabilities.
qint64 hypergeometric(qint64 population, qint64 successes, qint64 draws, std::mt19937_64 &g,
                      const std::vector<double> &lf)
{
    const qint64 low = std::max<qint64>(0, draws - (population - successes));
    const qint64 high = std::min(draws, successes);
    if (low == high)
        return low;
    const qint64 failures = population - successes;
    qint64 mode = qint64((double(draws + 1) * double(successes + 1)) / double(population + 2));
    mode = std::clamp(mode, low, high);
    auto logP = [&](qint64 k) {
        return lf[size_t(successes)] - lf[size_t(k)] - lf[size_t(successes - k)] + lf[size_t(failures)]
               - lf[size_t(draws - k)] - lf[size_t(failures - draws + k)] - lf[size_t(population)] + lf[size_t(draws)]
               + lf[size_t(population - draws)];
    };
    const double pMode = std::exp(logP(mode));
    double u = uniform(g) - pMode;
    if (u <= 0)
        return mode;
    qint64 up = mode, down = mode;
    double pUp = pMode, pDown = pMode;
    while (up < high || down > low) {
        if (up < high) {
            // P(k + 1) / P(k); in the example above, from 1 to 2, this is 3·2 / (2·5) = 0.6, so
            // 0.5 becomes 0.3. The ratio needs the old `up`, hence the increment afterwards.
            pUp *= double(successes - up) * double(draws - up) / (double(up + 1) * double(failures - draws + up + 1));
            ++up;
            u -= pUp;
            if (u <= 0)
                return up;
        }
        if (down > low) {
            pDown *= double(down) * double(failures - draws + down)
                     / (double(successes - down + 1) * double(draws - down + 1));
            --down;
            u -= pDown;
            if (u <= 0)
                return down;
        }
    }
    return mode; // rounding left a sliver of the unit interval over
}

// Needs a reduced table: with every margin positive, no expected count is 0 and the division
// holds. `lowExpected` may be null when the caller does not need it.
double pearson(const Reduced &t, int *lowExpected)
{
    double chi = 0;
    int low = 0;
    for (size_t i = 0; i < t.rows.size(); ++i)
        for (size_t j = 0; j < t.columns.size(); ++j) {
            const double e = double(t.rows[i]) * double(t.columns[j]) / double(t.n);
            const double d = double(t.cells[i][j]) - e;
            chi += d * d / e;
            if (e < 5)
                ++low;
        }
    if (lowExpected)
        *lowExpected = low;
    return chi;
}

// Mid-ranks from the sizes of the runs of equal values: sums of ranks per group, and Σ (t³ - t).
struct Ranked {
    // Per group, in the order the groups were given; empty groups keep their place with a sum and
    // size of 0.
    std::vector<double> rankSums;
    std::vector<qint64> sizes;
    qint64 n = 0;
    double ties = 0;
};

// From counts[category][group]: each category one run of ties.
Ranked rankCounts(const CountTable &counts)
{
    Ranked r;
    size_t groups = 0;
    for (const auto &row : counts)
        groups = std::max(groups, row.size());
    r.rankSums.assign(groups, 0);
    r.sizes.assign(groups, 0);
    for (const auto &row : counts) {
        qint64 t = 0;
        for (qint64 c : row)
            t += c;
        if (t == 0)
            continue;
        const double midRank = double(r.n) + (double(t) + 1) / 2;
        for (size_t g = 0; g < row.size(); ++g) {
            r.rankSums[g] += midRank * double(row[g]);
            r.sizes[g] += row[g];
        }
        r.ties += double(t) * double(t) * double(t) - double(t);
        r.n += t;
    }
    return r;
}

Ranked rankValues(const std::vector<std::vector<double>> &groups)
{
    std::vector<std::pair<double, size_t>> all;
    for (size_t g = 0; g < groups.size(); ++g)
        for (double v : groups[g])
            all.emplace_back(v, g);
    // Pairs with equal values are further sorted by group, which has no effect on the result since
    // the whole run shares one mid-rank.
    std::sort(all.begin(), all.end());
    Ranked r;
    r.rankSums.assign(groups.size(), 0);
    r.sizes.assign(groups.size(), 0);
    r.n = qint64(all.size());
    for (size_t i = 0; i < all.size();) {
        size_t k = i;
        while (k < all.size() && all[k].first == all[i].first)
            ++k;
        const double t = double(k - i);
        const double midRank = double(i) + (t + 1) / 2;
        for (size_t m = i; m < k; ++m) {
            r.rankSums[all[m].second] += midRank;
            ++r.sizes[all[m].second];
        }
        r.ties += t * t * t - t;
        i = k;
    }
    return r;
}

// P(U ≤ u) for group sizes m and n without ties: f(u; m, n) = m/(m+n) f(u - n; m - 1, n)
// + n/(m+n) f(u; m, n - 1), as probabilities (no large counts).
double exactULower(qint64 u, int m, int n)
{
    const qint64 maxU = qint64(m) * n;
    if (u < 0)
        return 0;
    if (u >= maxU)
        return 1;
    // f[b][v]: the distribution for sizes (a, b) at the current a.
    std::vector<std::vector<double>> f(size_t(n) + 1);
    for (int b = 0; b <= n; ++b)
        f[size_t(b)].assign(size_t(maxU) + 1, 0.0);
    for (int b = 0; b <= n; ++b)
        f[size_t(b)][0] = 1; // a = 0: U is 0
    for (int a = 1; a <= m; ++a) {
        std::vector<std::vector<double>> g(size_t(n) + 1, std::vector<double>(size_t(maxU) + 1, 0.0));
        g[0][0] = 1; // b = 0
        for (int b = 1; b <= n; ++b) {
            const double wa = double(a) / (a + b), wb = double(b) / (a + b);
            const qint64 top = qint64(a) * b;
            for (qint64 v = 0; v <= top; ++v) {
                // g[b - 1] belongs to the current a and f[b] to the previous one, so b must ascend
                // and f may be replaced only after the whole row is done.
                double x = wb * g[size_t(b - 1)][size_t(v)];
                if (v >= b)
                    x += wa * f[size_t(b)][size_t(v - b)];
                g[size_t(b)][size_t(v)] = x;
            }
        }
        f = std::move(g);
    }
    double p = 0;
    for (qint64 v = 0; v <= u; ++v)
        p += f[size_t(n)][size_t(v)];
    return std::min(1.0, p);
}

MannWhitney mannWhitney(const Ranked &r, bool exactAllowed)
{
    MannWhitney w;
    if (r.sizes.size() != 2)
        return w;
    const double n1 = double(r.sizes[0]), n2 = double(r.sizes[1]), n = n1 + n2;
    if (n1 == 0 || n2 == 0)
        return w;
    // The tie term lowers the variance; when all values are equal it cancels n + 1 completely and
    // the test is reported as not testable.
    const double variance = n1 * n2 / 12 * ((n + 1) - r.ties / (n * (n - 1)));
    if (variance <= 0)
        return w;
    w.testable = true;
    // Subtracting the smallest rank sum the first group could have leaves the number of pairs in
    // which its value is the larger, ties counting one half.
    w.u = r.rankSums[0] - n1 * (n1 + 1) / 2;
    const double d = w.u - n1 * n2 / 2;
    // Moves U half a step towards its mean. Since d is a multiple of 0.5, the correction can reach
    // 0 but cannot change the sign.
    const double correction = d > 0 ? 0.5 : d < 0 ? -0.5 : 0;
    w.z = (d - correction) / std::sqrt(variance);
    if (exactAllowed && r.ties == 0 && r.sizes[0] < 50 && r.sizes[1] < 50) {
        const qint64 u = std::llround(w.u);
        const int m = int(r.sizes[0]), k = int(r.sizes[1]);
        const double lower = exactULower(u, m, k);
        // P(U ≥ u), so u itself belongs to both tails; doubling the smaller one can exceed 1 near
        // the centre, hence the cap.
        const double upper = 1 - exactULower(u - 1, m, k);
        w.p = std::min(1.0, 2 * std::min(lower, upper));
        w.exact = true;
    } else {
        w.p = std::min(1.0, 2 * normalUpper(std::abs(w.z)));
    }
    return w;
}

KruskalWallis kruskalWallis(const Ranked &r)
{
    KruskalWallis k;
    int groups = 0;
    double sum = 0;
    for (size_t g = 0; g < r.sizes.size(); ++g)
        if (r.sizes[g] > 0) {
            ++groups;
            sum += r.rankSums[g] * r.rankSums[g] / double(r.sizes[g]);
        }
    const double n = double(r.n);
    if (groups < 2)
        return k;
    // 1 without ties and 0 when all values are equal, where H would be 0 / 0. At least two
    // non-empty groups were required above, so n³ - n is not 0.
    const double correction = 1 - r.ties / (n * n * n - n);
    if (correction <= 0)
        return k;
    k.testable = true;
    k.h = (12 / (n * (n + 1)) * sum - 3 * (n + 1)) / correction;
    // Counts only groups that hold values, so an empty group does not inflate the degrees of
    // freedom.
    k.df = groups - 1;
    k.p = chiSquareP(k.h, k.df);
    return k;
}

} // namespace

double fisher2x2(qint64 a, qint64 b, qint64 c, qint64 d)
{
    const Reduced t = reduce({{a, b}, {c, d}});
    if (t.rows.size() < 2 || t.columns.size() < 2)
        return 1;
    return fisher2x2(t);
}

double fisherExactP(const CountTable &counts)
{
    const Reduced t = reduce(counts);
    if (t.rows.size() < 2 || t.columns.size() < 2)
        return 1;
    if (t.rows.size() == 2 && t.columns.size() == 2)
        return fisher2x2(t);
    // With the largest possible budget the count cannot give up, so the value is there to
    // dereference. The price is unlimited time and memory on large tables; fisherTest() is the
    // variant with a limit.
    return *exactNetwork(t, std::numeric_limits<qint64>::max());
}

// Draws random tables with the observed margins and counts those no more likely than the observed
// one. The same counts, sample number and seed give the same p.
double fisherMonteCarloP(const CountTable &counts, int samples, quint64 seed)
{
    const Reduced t = reduce(counts);
    if (t.rows.size() < 2 || t.columns.size() < 2 || samples <= 0)
        return 1;
    const std::vector<double> lf = logFactorials(t.n);
    const double limit = logWeight(t.cells, lf) + kRelativeTolerance;
    const size_t rows = t.rows.size(), columns = t.columns.size();
    std::mt19937_64 g(seed);
    std::vector<qint64> left(columns);
    qint64 hits = 0;
    for (int s = 0; s < samples; ++s) {
        // Row by row, each row's units a draw without replacement from what the rows before left of
        // each column, column by column.
        left = t.columns;
        qint64 pool = t.n;
        double w = 0;
        for (size_t i = 0; i + 1 < rows; ++i) {
            qint64 need = t.rows[i], rest = pool;
            for (size_t j = 0; j + 1 < columns && need > 0; ++j) {
                const qint64 x = hypergeometric(rest, left[j], need, g, lf);
                w -= lf[size_t(x)];
                // The whole remaining column leaves the pool, not just the x units drawn: the next
                // draw is made from the later columns alone. This must happen before left[j] is
                // reduced.
                rest -= left[j];
                left[j] -= x;
                need -= x;
            }
            // Whatever the row still needs falls to the last column. If the row was filled
            // earlier, the cells skipped are 0 and add nothing to the weight.
            if (need > 0) {
                w -= lf[size_t(need)];
                left[columns - 1] -= need;
            }
            pool -= t.rows[i];
        }
        // The last row has no choice left: it takes the remainder of each column.
        for (qint64 x : left)
            w -= lf[size_t(x)];
        if (w <= limit)
            ++hits;
    }
    // The observed table counts as one of the samples, so p cannot be 0: 24 hits in 999 samples
    // give 25 / 1000 = 0.025.
    return double(1 + hits) / double(1 + samples);
}

bool fisherExactWithin(int rows, int columns, qint64 n)
{
    if (rows == 2 && columns == 2)
        return true;
    // A cheap estimate made before any enumeration; a table that passes can still exhaust the
    // budget, and fisherTest() then falls back to sampling.
    return rows * columns <= kFisherExactMaxCells && n * (std::min(rows, columns) - 1) <= kFisherExactSize;
}

Fisher fisherTest(const CountTable &counts)
{
    const Reduced t = reduce(counts);
    Fisher f;
    if (t.rows.size() < 2 || t.columns.size() < 2)
        return f;
    if (t.rows.size() == 2 && t.columns.size() == 2) {
        f.p = fisher2x2(t);
        return f;
    }
    if (fisherExactWithin(int(t.rows.size()), int(t.columns.size()), t.n)) {
        if (const std::optional<double> p = exactNetwork(t, kFisherBudget)) {
            f.p = *p;
            return f;
        }
    }
    // Reached both when the table is too large to try and when the exact count gave up, so `exact`
    // tells which kind of p the result holds.
    f.exact = false;
    f.samples = kFisherSamples;
    f.p = fisherMonteCarloP(counts, kFisherSamples, kFisherSeed);
    return f;
}

ChiSquare chiSquareTest(const CountTable &counts)
{
    const Reduced t = reduce(counts);
    ChiSquare c;
    if (t.rows.size() < 2 || t.columns.size() < 2)
        return c;
    c.testable = true;
    c.chiSquare = pearson(t, &c.lowExpected);
    // Uses the reduced dimensions: a 3×3 table with one empty row is tested as 2×3 with (2 - 1)(3
    // - 1) = 2 degrees of freedom.
    c.df = int((t.rows.size() - 1) * (t.columns.size() - 1));
    c.p = chiSquareP(c.chiSquare, c.df);
    c.cells = int(t.rows.size() * t.columns.size());
    c.cramersV = cramersV(c.chiSquare, t.n, int(t.rows.size()), int(t.columns.size()));
    return c;
}

double cramersV(double chiSquare, qint64 n, int rows, int columns)
{
    // n·k is the largest chi-square such a table can reach, which scales V to 0…1. For 8 with n =
    // 50 in a 3×4 table, k = 2 and V = √0.08, about 0.28.
    const int k = std::min(rows, columns) - 1;
    if (n <= 0 || k <= 0)
        return 0;
    return std::sqrt(chiSquare / (double(n) * k));
}

bool preferFisher(int cells, int lowExpected)
{
    // More than a fifth of the cells, in whole numbers to avoid rounding at the boundary. One low
    // cell is enough in a 2×2 table (5 > 4) but not in a 2×3 one (5 < 6).
    return cells > 0 && 5 * lowExpected > cells;
}

bool preferFisher(const CountTable &counts)
{
    const ChiSquare c = chiSquareTest(counts);
    return c.testable && preferFisher(c.cells, c.lowExpected);
}

Yates yates2x2(qint64 a, qint64 b, qint64 c, qint64 d)
{
    Yates y;
    const double n = double(a + b + c + d);
    const double r1 = double(a + b), r2 = double(c + d), c1 = double(a + c), c2 = double(b + d);
    if (r1 == 0 || r2 == 0 || c1 == 0 || c2 == 0)
        return y;
    y.testable = true;
    // |O - E| is the same in all four cells.
    const double gap = std::abs(double(a) - r1 * c1 / n);
    // The correction is limited to the gap itself; otherwise a gap below 0.5 would turn negative
    // and its square would raise the chi-square again. For {{3, 1}, {1, 3}} every expected count
    // is 2, the gap 1 shrinks to 0.5 and the sum is 4 · 0.25 / 2 = 0.5.
    const double corrected = gap - std::min(0.5, gap);
    const double cells[2][2] = {{r1 * c1 / n, r1 * c2 / n}, {r2 * c1 / n, r2 * c2 / n}};
    for (const auto &row : cells)
        for (double e : row)
            y.chiSquare += corrected * corrected / e;
    y.p = chiSquareP(y.chiSquare, 1);
    return y;
}

// Works on the counts as given, not on a reduced table, so the result's indices match the caller's
// rows and columns.
std::vector<std::vector<double>> adjustedResiduals(const CountTable &counts)
{
    size_t width = 0;
    for (const auto &row : counts)
        width = std::max(width, row.size());
    std::vector<double> rows(counts.size(), 0), columns(width, 0);
    double n = 0;
    for (size_t i = 0; i < counts.size(); ++i)
        for (size_t j = 0; j < counts[i].size(); ++j) {
            rows[i] += double(counts[i][j]);
            columns[j] += double(counts[i][j]);
            n += double(counts[i][j]);
        }
    std::vector<std::vector<double>> z(counts.size(), std::vector<double>(width, kNaN));
    for (size_t i = 0; i < counts.size(); ++i)
        for (size_t j = 0; j < width; ++j) {
            // An empty margin, or one that holds everything, makes the variance 0; such cells keep
            // NaN.
            if (rows[i] == 0 || columns[j] == 0 || rows[i] == n || columns[j] == n)
                continue;
            const double o = j < counts[i].size() ? double(counts[i][j]) : 0;
            const double e = rows[i] * columns[j] / n;
            // Dividing by this standard error makes the residual roughly standard normal under
            // independence. In {{3, 1}, {1, 3}} the first cell gives (3 - 2) / √(2 · 0.5 · 0.5),
            // about 1.41.
            z[i][j] = (o - e) / std::sqrt(e * (1 - rows[i] / n) * (1 - columns[j] / n));
        }
    return z;
}

double normalQuantile(double p)
{
    // Inverts the normal distribution through Φ(x) = erfc(-x / √2) / 2; p must lie strictly
    // between 0 and 1 for a finite result, and 0.975 gives about 1.96.
    return -std::sqrt(2.0) * boost::math::erfc_inv(2 * p);
}

double studentTQuantile(double p, double df)
{
    const boost::math::students_t_distribution<double> distribution(df);
    return boost::math::quantile(distribution, p);
}

std::optional<Interval> wilson(qint64 k, qint64 n, double confidence)
{
    if (n <= 0 || k < 0 || k > n)
        return std::nullopt;
    const double z = normalQuantile(1 - (1 - confidence) / 2), z2 = z * z;
    const double nn = double(n), p = double(k) / nn;
    const double centre = (p + z2 / (2 * nn)) / (1 + z2 / nn);
    const double half = z / (1 + z2 / nn) * std::sqrt(p * (1 - p) / nn + z2 / (4 * nn * nn));
    // At k = 0 and k = n the limits are 0 and 1 by algebra, but rounding could miss them slightly,
    // so they are set outright. For 5 of 10 at 95 % the interval is about 0.237 to 0.763.
    return Interval{k == 0 ? 0.0 : std::max(0.0, centre - half), k == n ? 1.0 : std::min(1.0, centre + half)};
}

std::optional<Interval> meanInterval(double mean, double sd, qint64 n, double confidence)
{
    // Written as a negation so that a NaN deviation is refused along with a negative one.
    if (n < 2 || !(sd >= 0))
        return std::nullopt;
    const double half = studentTQuantile(1 - (1 - confidence) / 2, double(n - 1)) * sd / std::sqrt(double(n));
    return Interval{mean - half, mean + half};
}

std::optional<Interval> meanInterval(const std::vector<double> &values, double confidence)
{
    const qint64 n = qint64(values.size());
    if (n < 2)
        return std::nullopt;
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / double(n);
    double squares = 0;
    for (double v : values)
        squares += (v - mean) * (v - mean);
    // Divides by n - 1, matching the degrees of freedom used for t. For 1, 2, 3 at 95 % the mean
    // is 2, the deviation 1 and the half width 4.303 / √3, about 2.48.
    return meanInterval(mean, std::sqrt(squares / double(n - 1)), n, confidence);
}

// The counts must follow the order of the scale. An even number of answers has two middle ones,
// which may lie in different categories: {2, 1, 1} has its 2nd answer in category 0 and its 3rd in
// category 1, so both are returned instead of an average.
std::optional<MedianCategory> medianCategory(const std::vector<qint64> &counts)
{
    const qint64 n = std::accumulate(counts.begin(), counts.end(), qint64(0));
    if (n <= 0)
        return std::nullopt;
    // The category holding the answer at 1-based position `at`.
    auto categoryOf = [&](qint64 at) {
        qint64 seen = 0;
        for (size_t i = 0; i < counts.size(); ++i) {
            seen += counts[i];
            // Positions start at 1, so empty categories before the first answer are passed over.
            if (seen >= at)
                return int(i);
        }
        return int(counts.size()) - 1;
    };
    if (n % 2 == 1) {
        const int m = categoryOf((n + 1) / 2);
        return MedianCategory{m, m};
    }
    return MedianCategory{categoryOf(n / 2), categoryOf(n / 2 + 1)};
}

Trend linearByLinear(const CountTable &counts, const std::vector<double> &rowScores,
                     const std::vector<double> &columnScores)
{
    Trend t;
    size_t width = 0;
    for (const auto &row : counts)
        width = std::max(width, row.size());
    // Scores that are given must match the number of rows and the widest row; a mismatch returns
    // the untestable default. Empty vectors select the scores 1, 2, 3 and so on.
    if ((!rowScores.empty() && rowScores.size() != counts.size())
        || (!columnScores.empty() && columnScores.size() != width))
        return t;
    auto rowScore = [&](size_t i) { return rowScores.empty() ? double(i + 1) : rowScores[i]; };
    auto columnScore = [&](size_t j) { return columnScores.empty() ? double(j + 1) : columnScores[j]; };
    double n = 0, su = 0, sv = 0;
    for (size_t i = 0; i < counts.size(); ++i)
        for (size_t j = 0; j < counts[i].size(); ++j) {
            const double c = double(counts[i][j]);
            n += c;
            su += c * rowScore(i);
            sv += c * columnScore(j);
        }
    if (n < 2)
        return t;
    const double mu = su / n, mv = sv / n;
    double suu = 0, svv = 0, suv = 0;
    for (size_t i = 0; i < counts.size(); ++i)
        for (size_t j = 0; j < counts[i].size(); ++j) {
            const double c = double(counts[i][j]), du = rowScore(i) - mu, dv = columnScore(j) - mv;
            suu += c * du * du;
            svv += c * dv * dv;
            suv += c * du * dv;
        }
    // All answers share one row score or one column score, so the correlation would divide by 0.
    if (suu <= 0 || svv <= 0)
        return t;
    t.testable = true;
    t.r = suv / std::sqrt(suu * svv);
    // For {{3, 1}, {1, 3}} with default scores the sums of squares are 2 and 2 and the cross
    // product is 1, so r = 0.5 and the statistic is 7 · 0.25 = 1.75 on one degree of freedom.
    t.m2 = (n - 1) * t.r * t.r;
    t.p = chiSquareP(t.m2, 1);
    return t;
}

MannWhitney mannWhitney(const std::vector<double> &first, const std::vector<double> &second)
{
    return mannWhitney(rankValues({first, second}), true);
}

MannWhitney mannWhitney(const CountTable &countsByGroup)
{
    // Rows are the ordered categories and columns the groups, so a table with the groups as rows
    // must be transposed first. The table must be exactly two columns wide; a third, even an empty
    // one, makes the result untestable.
    return mannWhitney(rankCounts(countsByGroup), true);
}

KruskalWallis kruskalWallis(const std::vector<std::vector<double>> &groups)
{
    return kruskalWallis(rankValues(groups));
}

KruskalWallis kruskalWallis(const CountTable &countsByGroup)
{
    // Takes the same [category][group] layout, but empty columns are passed over here instead of
    // preventing the test.
    return kruskalWallis(rankCounts(countsByGroup));
}

} // namespace stats
