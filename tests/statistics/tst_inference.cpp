// The tests and intervals against published figures and against figures computed apart from this
// code (tests/statistics/inference_reference.py: every table with the margins enumerated, in exact
// fractions; ranks and scores in plain Python).
#include "statistics/Inference.h"

#include <QTest>

#include <cmath>

using namespace stats;

namespace {

bool near(double actual, double expected, double tolerance)
{
    return std::abs(actual - expected) <= tolerance;
}

// Fisher's p by listing every table with the margins of `t`, cell by cell.
double enumerated(const CountTable &t)
{
    const size_t rows = t.size(), columns = t[0].size();
    std::vector<qint64> rowLeft(rows, 0), columnLeft(columns, 0);
    qint64 n = 0;
    for (size_t i = 0; i < rows; ++i)
        for (size_t j = 0; j < columns; ++j) {
            rowLeft[i] += t[i][j];
            columnLeft[j] += t[i][j];
            n += t[i][j];
        }
    double margins = -std::lgamma(double(n) + 1);
    for (qint64 r : rowLeft)
        margins += std::lgamma(double(r) + 1);
    for (qint64 c : columnLeft)
        margins += std::lgamma(double(c) + 1);
    double observed = margins;
    for (const auto &row : t)
        for (qint64 x : row)
            observed -= std::lgamma(double(x) + 1);
    double p = 0;
    auto walk = [&](auto &&self, size_t cell, double logP) -> void {
        if (cell == rows * columns) {
            if (logP <= observed + 1e-7)
                p += std::exp(logP);
            return;
        }
        const size_t i = cell / columns, j = cell % columns;
        // The last cell of a row takes what the row has left, the last of a column what it has left.
        qint64 from = 0, to = std::min(rowLeft[i], columnLeft[j]);
        if (j + 1 == columns)
            from = to = rowLeft[i];
        else if (i + 1 == rows)
            from = to = columnLeft[j];
        if (to > rowLeft[i] || to > columnLeft[j])
            return;
        for (qint64 x = from; x <= to; ++x) {
            rowLeft[i] -= x;
            columnLeft[j] -= x;
            self(self, cell + 1, logP - std::lgamma(double(x) + 1));
            rowLeft[i] += x;
            columnLeft[j] += x;
        }
    };
    walk(walk, 0, margins);
    return p;
}

} // namespace

class TestInference : public QObject {
    Q_OBJECT
private slots:
    void fisherExact_data()
    {
        QTest::addColumn<CountTable>("table");
        QTest::addColumn<double>("p");
        // Fisher's lady tasting tea: margins 4, 4 / 4, 4, P(a) = C(4,a) C(4,4-a) / C(8,4) =
        // 1, 16, 36, 16, 1 over 70 for a = 0…4; observed a = 3 (16/70), so p = (1+16+16+1)/70.
        QTest::newRow("tea 2×2") << CountTable{{3, 1}, {1, 3}} << 34.0 / 70;
        // Margins 10, 14 / 12, 12, n 24: C(12,a) C(12,10-a) for a = 0…10 is 66, 2640, 32670, 174240,
        // 457380, 627264, … symmetric, over C(24,10) = 1961256; observed a = 1 (2640): p =
        // (66+2640+2640+66)/1961256 = 41/14858.
        QTest::newRow("dieting 2×2") << CountTable{{1, 9}, {11, 3}} << 41.0 / 14858;
        // R's Convictions example (one-sided 0.0004652 there); two-sided by enumeration.
        QTest::newRow("convictions 2×2") << CountTable{{2, 10}, {15, 3}} << 0.0005367241191434358;
        // 24 tables with these margins.
        QTest::newRow("2×3") << CountTable{{3, 1, 4}, {0, 5, 2}} << 0.041025641025641026;
        // 205 tables.
        QTest::newRow("3×3") << CountTable{{2, 0, 3}, {1, 4, 0}, {0, 2, 5}} << 0.016659810777457835;
        // 301 tables, with tables exactly as likely as the observed one (they must all count).
        QTest::newRow("3×3 ties") << CountTable{{4, 0, 2}, {1, 3, 1}, {0, 2, 4}} << 0.05902920608802962;
        QTest::newRow("2×4 transposed") << CountTable{{1, 3}, {2, 3}, {1, 6}, {0, 1}} << 0.8235294117647058;
        // Agresti's job satisfaction by income (R's fisher.test example): 4×4, n 104, p 0.7827; here
        // by enumerating all 408,426 distinct table weights with exact integers.
        QTest::newRow("job 4×4") << CountTable{{1, 2, 1, 0}, {3, 3, 6, 1}, {10, 10, 14, 9}, {6, 7, 12, 11}}
                                 << 0.7826849389663948;
        // Empty rows and columns leave the test as it was.
        QTest::newRow("zero row and column") << CountTable{{3, 0, 1}, {0, 0, 0}, {1, 0, 3}} << 34.0 / 70;
        QTest::newRow("one row left") << CountTable{{0, 0}, {3, 4}} << 1.0;
        QTest::newRow("n 0") << CountTable{{0, 0}, {0, 0}} << 1.0;
        QTest::newRow("no cells") << CountTable{} << 1.0;
    }
    void fisherExact()
    {
        QFETCH(CountTable, table);
        QFETCH(double, p);
        QVERIFY2(near(fisherExactP(table), p, 1e-9 * std::max(1.0, p)),
                 qPrintable(QString::number(fisherExactP(table), 'g', 12)));
        const Fisher f = fisherTest(table);
        // Job (n 104, 4×4) is past the exact bounds: fisherTest samples it, within 4 standard errors.
        QCOMPARE(f.exact, QString::fromUtf8(QTest::currentDataTag()) != u"job 4×4"_qs);
        QVERIFY(near(f.p, p, f.exact ? 1e-9 * std::max(1.0, p) : 4 * std::sqrt(p * (1 - p) / f.samples)));
        if (table.size() == 2 && table[0].size() == 2)
            QVERIFY(near(fisher2x2(table[0][0], table[0][1], table[1][0], table[1][1]), p, 1e-12));
    }

    // The network's bounds prune whole subtrees; a fault there shows against plain enumeration of every
    // table with the margins, over a spread of small tables of several shapes (cells drawn by a fixed
    // linear congruential sequence, many zeros and ties among them).
    void fisherNetworkAgreesWithEnumeration()
    {
        quint32 state = 12345;
        auto next = [&](int bound) {
            state = state * 1103515245u + 12345u;
            return qint64((state >> 16) % quint32(bound));
        };
        const QList<QPair<int, int>> shapes{{3, 3}, {2, 4}, {3, 4}, {4, 3}, {2, 5}};
        for (int round = 0; round < 60; ++round) {
            const auto [rows, columns] = shapes[round % shapes.size()];
            CountTable t(static_cast<size_t>(rows), std::vector<qint64>(static_cast<size_t>(columns)));
            for (auto &row : t)
                for (qint64 &x : row)
                    x = next(5);
            QVERIFY2(near(fisherExactP(t), enumerated(t), 1e-12), qPrintable(QString::number(round)));
        }
    }

    void fisherMonteCarlo()
    {
        const CountTable job{{1, 2, 1, 0}, {3, 3, 6, 1}, {10, 10, 14, 9}, {6, 7, 12, 11}};
        const double first = fisherMonteCarloP(job, 100000, 7);
        QCOMPARE(fisherMonteCarloP(job, 100000, 7), first); // the same seed, the same p
        QVERIFY(fisherMonteCarloP(job, 100000, 8) != first);
        // Standard error at p 0.78 over 100,000 draws is 0.0013: four of them either side.
        QVERIFY2(near(first, 0.7826849389663948, 0.0052), qPrintable(QString::number(first)));
        const CountTable small{{2, 0, 3}, {1, 4, 0}, {0, 2, 5}};
        QVERIFY(near(fisherMonteCarloP(small, 100000, 7), 0.016659810777457835, 0.0017));
        // Past the exact bounds fisherTest samples, with its fixed seed: the same p every time.
        const CountTable large{
            {20, 15, 10, 5, 1}, {18, 20, 12, 4, 0}, {10, 12, 20, 9, 3}, {5, 6, 9, 20, 2}, {1, 2, 3, 8, 2}};
        const Fisher f = fisherTest(large);
        QVERIFY(!f.exact);
        QCOMPARE(f.samples, kFisherSamples);
        QCOMPARE(fisherTest(large).p, f.p);
        QCOMPARE(f.p, fisherMonteCarloP(large, kFisherSamples, kFisherSeed));
        QVERIFY(f.p > 0 && f.p < 0.001); // chi-square 122 on 16 df: far out in the tail
        QCOMPARE(fisherMonteCarloP({{0, 0}, {3, 4}}), 1.0);
    }

    void chiSquareAndResiduals()
    {
        // Agresti's party identification by gender (An Introduction to Categorical Data Analysis,
        // 2nd ed., Table 2.5): X² 30.1, df 2, adjusted residuals 4.50, 0.70, -5.32.
        const CountTable party{{762, 327, 468}, {484, 239, 477}};
        const ChiSquare c = chiSquareTest(party);
        QVERIFY(c.testable);
        QVERIFY(near(c.chiSquare, 30.070149095754672, 1e-9));
        QCOMPARE(c.df, 2);
        QVERIFY(near(c.p, 2.953589183211757e-07, 1e-15)); // exp(-X²/2) for df 2
        QVERIFY(near(c.cramersV, 0.10443580235646777, 1e-12));
        QCOMPARE(c.lowExpected, 0);
        const auto z = adjustedResiduals(party);
        const double expected[2][3] = {{4.502053521086705, 0.6994517329844296, -5.315945542704929},
                                       {-4.502053521086705, -0.6994517329844296, 5.315945542704929}};
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j)
                QVERIFY(near(z[size_t(i)][size_t(j)], expected[i][j], 1e-9));

        // Tea: every expected count 2, (3 - 2) / sqrt(2 · 1/2 · 1/2) = sqrt 2; X² 2, V = sqrt(2/8).
        const CountTable tea{{3, 1}, {1, 3}};
        QVERIFY(near(adjustedResiduals(tea)[0][0], std::sqrt(2.0), 1e-12));
        QVERIFY(near(adjustedResiduals(tea)[0][1], -std::sqrt(2.0), 1e-12));
        QVERIFY(near(chiSquareTest(tea).cramersV, 0.5, 1e-12));
        // No residual where a row or column is empty or holds everything.
        const auto gaps = adjustedResiduals({{3, 0, 1}, {0, 0, 0}, {1, 0, 3}});
        QVERIFY(std::isnan(gaps[1][0]));
        QVERIFY(std::isnan(gaps[0][1]));
        QVERIFY(near(gaps[2][2], std::sqrt(2.0), 1e-12));
        QVERIFY(std::isnan(adjustedResiduals({{2, 3}})[0][0]));
        QVERIFY(!chiSquareTest({{2, 3}}).testable);
    }

    void fisherRule()
    {
        // 4 cells, every one expecting 2: all below 5.
        QVERIFY(preferFisher({{3, 1}, {1, 3}}));
        QVERIFY(!preferFisher(CountTable{{762, 327, 468}, {484, 239, 477}}));
        // The boundary: 1 of 5 cells is 20 %, not more than 20 %.
        QVERIFY(!preferFisher(5, 1));
        QVERIFY(preferFisher(6, 2));
        QVERIFY(!preferFisher(0, 0));
        // 2×3 with 20 and 20 in two columns and 2 in the third: 2 of 6 cells expect 1.
        QVERIFY(preferFisher({{10, 10, 1}, {10, 10, 1}}));
        QVERIFY(!preferFisher({{0, 0}, {3, 4}})); // nothing to test
    }

    void fisherExactBounds()
    {
        QVERIFY(fisherExactWithin(2, 2, 1000000));
        QVERIFY(fisherExactWithin(2, 10, 150));
        QVERIFY(!fisherExactWithin(2, 10, 151));
        QVERIFY(fisherExactWithin(10, 3, 75));
        QVERIFY(!fisherExactWithin(10, 3, 76));
        QVERIFY(fisherExactWithin(4, 4, 50));
        QVERIFY(!fisherExactWithin(4, 4, 51));
        QVERIFY(!fisherExactWithin(2, 16, 20)); // 32 cells
        // Empty rows and columns do not count towards the bounds: 2×2 with ten empty columns.
        CountTable wide{{30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20}, {25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 35}};
        QVERIFY(fisherTest(wide).exact);
        QVERIFY(near(fisherTest(wide).p, fisher2x2(30, 20, 25, 35), 1e-15));
    }

    void yates()
    {
        // Tea: |O - E| = 1 in every cell, (1 - 1/2)² / 2 four times = 0.5; R's chisq.test: p 0.4795.
        const Yates tea = yates2x2(3, 1, 1, 3);
        QVERIFY(tea.testable);
        QVERIFY(near(tea.chiSquare, 0.5, 1e-12));
        QVERIFY(near(tea.p, 0.4795001221869535, 1e-9)); // erfc(1/2)
        // Margins 10, 14 / 12, 12: E(a) = 5, |1 - 5| - 1/2 = 3.5; 3.5² (1/5 + 1/5 + 1/7 + 1/7) = 6.65.
        QVERIFY(near(yates2x2(1, 9, 11, 3).chiSquare, 12.25 * (2.0 / 5 + 2.0 / 7), 1e-12));
        // A table within 1/2 of its expectation: E(a) = 25/12, |2 - 25/12| < 1/2, so 0 and p 1.
        const Yates flat = yates2x2(2, 3, 3, 4);
        QCOMPARE(flat.chiSquare, 0.0);
        QCOMPARE(flat.p, 1.0);
        QVERIFY(!yates2x2(0, 0, 3, 4).testable);
    }

    void wilsonIntervals_data()
    {
        QTest::addColumn<qint64>("k");
        QTest::addColumn<qint64>("n");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        // Newcombe (1998), Statistics in Medicine 17:857, Table I, the score method: 0.2553–0.3662,
        // 0.0624–0.1605, 0–0.1611, 0.0061–0.1718; here to more places by the formula worked in Python.
        QTest::newRow("81/263") << qint64(81) << qint64(263) << 0.2552885198782742 << 0.36620957698280004;
        QTest::newRow("15/148") << qint64(15) << qint64(148) << 0.0623863995307363 << 0.16048724172330803;
        QTest::newRow("0/20") << qint64(0) << qint64(20) << 0.0 << 0.16112515805281938;
        QTest::newRow("1/29") << qint64(1) << qint64(29) << 0.006113214292762653 << 0.17175521879320288;
        // k = n mirrors k = 0: 1 - 0.1169698 for 29.
        QTest::newRow("29/29") << qint64(29) << qint64(29) << 0.8830302015002593 << 1.0;
        // n 1: centre (1 + z²/2) / (1 + z²) = 1/2 at k = 0 … the interval 0 to z² / (1 + z²).
        QTest::newRow("0/1") << qint64(0) << qint64(1) << 0.0 << 3.841458820694124 / 4.841458820694124;
    }
    void wilsonIntervals()
    {
        QFETCH(qint64, k);
        QFETCH(qint64, n);
        QFETCH(double, low);
        QFETCH(double, high);
        const auto i = wilson(k, n);
        QVERIFY(i);
        QVERIFY2(near(i->low, low, 1e-12) && near(i->high, high, 1e-12),
                 qPrintable(u"%1 – %2"_qs.arg(i->low, 0, 'g', 15).arg(i->high, 0, 'g', 15)));
    }
    void wilsonEdges()
    {
        QVERIFY(!wilson(0, 0));
        QVERIFY(!wilson(3, 2));
        QCOMPARE(wilson(0, 50000)->low, 0.0);
        QCOMPARE(wilson(50000, 50000)->high, 1.0);
        // 90 % is narrower than 95 %.
        QVERIFY(wilson(81, 263, 0.90)->high < wilson(81, 263)->high);
    }

    void tQuantiles()
    {
        // Student's t table, two-sided 5 %: 12.706, 4.303, 2.365, 2.262, 2.042, 1.980 (here to more
        // places by integrating the density and bisecting, in Python).
        const QList<QPair<double, double>> table{{1, 12.706204736172555},  {2, 4.302652729749205},
                                                 {7, 2.3646242515927822},  {9, 2.2621571627982133},
                                                 {30, 2.0422724563012595}, {120, 1.979930405082388}};
        for (const auto &[df, t] : table) {
            QVERIFY2(near(studentTQuantile(0.975, df), t, 1e-9), qPrintable(QString::number(df)));
            QVERIFY(near(studentTQuantile(0.025, df), -t, 1e-9));
        }
        QVERIFY(near(normalQuantile(0.975), 1.959963984540054, 1e-12));
        QCOMPARE(studentTQuantile(0.5, 4), 0.0);
    }

    void meanIntervals()
    {
        // 2, 4, 4, 4, 5, 5, 7, 9: mean 5, sd sqrt(32/7) = 2.13809, t(0.975, 7) = 2.364624,
        // half-width 2.364624 · 2.13809 / sqrt 8 = 1.787488.
        const auto i = meanInterval(std::vector<double>{2, 4, 4, 4, 5, 5, 7, 9});
        QVERIFY(i);
        QVERIFY(near(i->low, 5 - 1.7874879182362085, 1e-9));
        QVERIFY(near(i->high, 5 + 1.7874879182362085, 1e-9));
        // Two values 0 and 2: mean 1, sd sqrt 2, half-width 12.706205 · sqrt 2 / sqrt 2.
        const auto two = meanInterval(1, std::sqrt(2.0), 2);
        QVERIFY(near(two->high, 1 + 12.706204736172555, 1e-9));
        QVERIFY(!meanInterval(std::vector<double>{3}));
        QVERIFY(!meanInterval(std::vector<double>{}));
        const auto same = meanInterval(std::vector<double>{4, 4, 4});
        QCOMPARE(same->low, 4.0);
        QCOMPARE(same->high, 4.0);
    }

    void medians()
    {
        // 很大 2, 较大 3, 一般 4, 较小 1, 很小 0: the 5th of 10 answers is 较大, the 6th 一般.
        const auto even = medianCategory({2, 3, 4, 1, 0});
        QCOMPARE(even->lower, 1);
        QCOMPARE(even->upper, 2);
        QVERIFY(even->between());
        // 11 answers: the 6th is in 一般.
        const auto odd = medianCategory({2, 3, 4, 1, 1});
        QCOMPARE(odd->lower, 2);
        QVERIFY(!odd->between());
        // Empty categories before and inside do not move it: 0, 3, 0, 3 — the 3rd and 4th answers.
        const auto gap = medianCategory({0, 3, 0, 3});
        QCOMPARE(gap->lower, 1);
        QCOMPARE(gap->upper, 3);
        QCOMPARE(medianCategory({0, 0, 7})->lower, 2);
        QVERIFY(!medianCategory({0, 0, 0}));
        QVERIFY(!medianCategory({}));
    }

    void linearByLinear_()
    {
        // Agresti (An Introduction to Categorical Data Analysis, 2nd ed., Table 2.7): infant
        // malformation by the mother's alcohol consumption, scores 0, 0.5, 1.5, 4, 7: r 0.0142,
        // M² 6.57, P 0.01.
        const CountTable alcohol{{17066, 14464, 788, 126, 37}, {48, 38, 5, 1, 1}};
        const Trend a = linearByLinear(alcohol, {0, 1}, {0, 0.5, 1.5, 4.0, 7.0});
        QVERIFY(a.testable);
        QVERIFY(near(a.r, 0.014202067281578135, 1e-12));
        QVERIFY(near(a.m2, 6.569932245990489, 1e-8));
        QVERIFY(near(a.p, 0.010371589916631323, 1e-9));
        // Default scores 1…5 on a five-point scale by two groups (computed in Python).
        const CountTable scale{{3, 5, 8, 2, 1}, {1, 2, 6, 7, 4}};
        const Trend d = linearByLinear(scale);
        QVERIFY(near(d.r, 0.39913484181726794, 1e-12));
        QVERIFY(near(d.m2, 6.0537276341948285, 1e-9));
        QVERIFY(near(d.p, 0.013876970861074523, 1e-9));
        // An empty category keeps its score: moving the 一般 answers to an unused sixth column changes r.
        QVERIFY(std::abs(linearByLinear({{3, 5, 0, 2, 1, 8}, {1, 2, 0, 7, 4, 6}}).r - d.r) > 0.01);
        QVERIFY(!linearByLinear({{3, 5, 8}}).testable);      // one group
        QVERIFY(!linearByLinear({{3, 0}, {5, 0}}).testable); // one category
        QVERIFY(!linearByLinear(scale, {1, 2, 3}).testable); // scores not matching
        QVERIFY(!linearByLinear({{0, 0}, {0, 0}}).testable); // n 0
    }

    void mannWhitney_()
    {
        // Hollander & Wolfe (1973), permeability constants of the chorioamnion (R's wilcox.test
        // example): W = U = 35, exact one-sided 0.1272 (382 of the C(15,10) = 3003 splits of the ranks
        // give U ≥ 35); two-sided twice that.
        const std::vector<double> x{0.80, 0.83, 1.89, 1.04, 1.45, 1.38, 1.91, 1.64, 0.73, 1.46};
        const std::vector<double> y{1.15, 0.88, 0.90, 0.74, 1.21};
        const MannWhitney w = mannWhitney(x, y);
        QVERIFY(w.testable);
        QVERIFY(w.exact);
        QCOMPARE(w.u, 35.0);
        QVERIFY(near(w.p, 0.2544122544122544, 1e-12));
        QVERIFY(near(w.z, 1.1635076278220096, 1e-12));
        QVERIFY(near(mannWhitney(y, x).p, w.p, 1e-12)); // the other way round, the same p
        QCOMPARE(mannWhitney(y, x).u, 15.0);

        // A five-point scale in two groups: heavy ties, normal approximation (Python, mid-ranks).
        const CountTable scale{{3, 1}, {5, 2}, {8, 6}, {2, 7}, {1, 4}}; // [category][group]
        const MannWhitney t = mannWhitney(scale);
        QVERIFY(t.testable);
        QVERIFY(!t.exact);
        QCOMPARE(t.u, 102.5);
        QVERIFY(near(t.z, -2.5306066588525433, 1e-12));
        QVERIFY(near(t.p, 0.011386545981820479, 1e-12));
        // The same answers as values give the same figures.
        std::vector<double> first, second;
        for (int c = 0; c < 5; ++c) {
            first.insert(first.end(), size_t(scale[size_t(c)][0]), c + 1);
            second.insert(second.end(), size_t(scale[size_t(c)][1]), c + 1);
        }
        QVERIFY(near(mannWhitney(first, second).p, t.p, 1e-15));

        QVERIFY(!mannWhitney(x, {}).testable);
        QVERIFY(!mannWhitney({2, 2}, {2, 2, 2}).testable);                // every value the same
        QVERIFY(!mannWhitney(CountTable{{1, 2, 3}, {3, 2, 1}}).testable); // three groups
    }

    void kruskalWallis_()
    {
        // Hollander & Wolfe (1973), mucociliary efficiency (R's kruskal.test example): H 0.7714,
        // df 2, p 0.68 (= exp(-H/2) for df 2).
        const KruskalWallis k = kruskalWallis(std::vector<std::vector<double>>{
            {2.9, 3.0, 2.5, 2.6, 3.2}, {3.8, 2.7, 4.0, 2.4}, {2.8, 3.4, 3.7, 2.2, 2.0}});
        QVERIFY(k.testable);
        QVERIFY(near(k.h, 0.7714285714285722, 1e-12));
        QCOMPARE(k.df, 2);
        QVERIFY(near(k.p, 0.6799647735788935, 1e-12));
        // A five-point scale in three groups, tie-corrected (Python).
        const CountTable scale{{3, 1, 0}, {5, 2, 1}, {8, 6, 3}, {2, 7, 5}, {1, 4, 6}};
        const KruskalWallis t = kruskalWallis(scale);
        QVERIFY(near(t.h, 13.276563182804912, 1e-9));
        QVERIFY(near(t.p, 0.0013092751815740207, 1e-12));
        // Two groups: H is the square of Mann-Whitney's z without its continuity correction (19 and 20
        // answers, U - 190 = -87.5, corrected -87).
        const CountTable two{{3, 1}, {5, 2}, {8, 6}, {2, 7}, {1, 4}};
        const MannWhitney w = mannWhitney(two);
        const double sigma = -87 / w.z;
        QCOMPARE(kruskalWallis(two).df, 1);
        QVERIFY(near(kruskalWallis(two).h, (87.5 / sigma) * (87.5 / sigma), 1e-9));
        // An empty group is no group; one group is no test.
        QCOMPARE(kruskalWallis(CountTable{{3, 0, 1}, {5, 0, 2}, {8, 0, 6}}).df, 1);
        QVERIFY(!kruskalWallis(CountTable{{3}, {5}}).testable);
        QVERIFY(!kruskalWallis(std::vector<std::vector<double>>{{1, 1}, {1}}).testable);
        QVERIFY(!kruskalWallis(std::vector<std::vector<double>>{}).testable);
    }
};

QTEST_GUILESS_MAIN(TestInference)
#include "tst_inference.moc"
