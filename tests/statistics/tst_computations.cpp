// The figures against values worked out by hand.
#include "statistics/Computations.h"
#include "statistics/Presentation.h"

#include <QTest>

#include <cmath>

using namespace stats;

namespace {

const ChoiceList satisfaction{{u"很满意"_qs, u"满意"_qs, u"一般"_qs, u"不满意"_qs, u"很不满意"_qs}, {}};
const QString A = u"社区的医疗与服务能力"_qs, B = u"社区医疗服务及重大疾病防治模式的转变"_qs,
              C = u"为医改政策的建立提供依据"_qs, D = u"提高并普及了首都基层医疗机构的科研意识与能力"_qs,
              E = u"其它"_qs, F = u"没什么作用"_qs;
// The community question of the research-manager questionnaire (read after start-up: the catalogue's
// lists are statics of their own).
const catalogue::Question &communityQuestion()
{
    return *catalogue::find(catalogue::Kind::ResearchManager, u"Q15");
}

QStringList labels(const QList<Count> &rows)
{
    QStringList l;
    for (const Count &c : rows)
        l << c.label;
    return l;
}

QList<qint64> counts(const QList<Count> &rows)
{
    QList<qint64> l;
    for (const Count &c : rows)
        l << c.count;
    return l;
}

} // namespace

class TestComputations : public QObject {
    Q_OBJECT
private slots:
    // 8 questionnaires, 2 unanswered (one only blanks): 满意 3 of 8 is 37.5 %, 3 of the 6 answered 50.0 %.
    void frequencyCountsAndPercents()
    {
        const Frequency f =
            frequency({u"满意"_qs, u"满意"_qs, u"一般"_qs, u""_qs, u"很满意"_qs, u"满意"_qs, u"  "_qs, u"不满意"_qs},
                      satisfaction);
        QCOMPARE(labels(f.rows), satisfaction.items); // the questionnaire's order, the unchosen item kept
        QCOMPARE(counts(f.rows), (QList<qint64>{1, 3, 1, 1, 0}));
        QCOMPARE(f.total, 8);
        QCOMPARE(f.unanswered, 2);
        const Table t = present(u"2、评价"_qs, f).tables.at(0);
        QCOMPARE(t.rows.at(0), (QStringList{u"很满意"_qs, u"1"_qs, u"12.5"_qs, u"16.7"_qs}));
        QCOMPARE(t.rows.at(1), (QStringList{u"满意"_qs, u"3"_qs, u"37.5"_qs, u"50.0"_qs}));
        QCOMPARE(t.rows.at(4), (QStringList{u"很不满意"_qs, u"0"_qs, u"0.0"_qs, u"0.0"_qs}));
        QCOMPARE(t.rows.at(5), (QStringList{u"有效合计"_qs, u"6"_qs, u"75.0"_qs, u"100.0"_qs}));
        QCOMPARE(t.rows.at(6), (QStringList{u"未填"_qs, u"2"_qs, u"25.0"_qs, u""_qs}));
        QCOMPARE(t.rows.at(7), (QStringList{u"总计"_qs, u"8"_qs, u"100.0"_qs, u""_qs}));
    }

    // "其它(…)" counts as "其它" with its texts beneath; a value no item matches is listed as it stands,
    // after the items; a trailing blank belongs to the item ("很了解 ").
    void frequencyOtherAndUnlisted()
    {
        const ChoiceList goal{{u"基础研究"_qs, u"应用研究"_qs, u"其它"_qs}, {u"其它"_qs}};
        const Frequency f = frequency({u"其它(义诊)"_qs, u"其它()"_qs, u"其它"_qs, u"应用研究"_qs, u"其它(义诊)"_qs,
                                       u"其它( 讲座 )"_qs, u"旧答案"_qs},
                                      goal);
        QCOMPARE(labels(f.rows), (QStringList{u"基础研究"_qs, u"应用研究"_qs, u"其它"_qs, u"旧答案"_qs}));
        QCOMPARE(counts(f.rows), (QList<qint64>{0, 1, 5, 1}));
        QVERIFY(!f.rows.at(3).listed);
        QCOMPARE(f.texts.size(), 1);
        QCOMPARE(f.texts.at(0).second, (TextCounts{{u"义诊"_qs, 2}, {u"讲座"_qs, 1}}));
        const Result r = present(u"1、目标"_qs, f);
        QCOMPARE(r.tables.size(), 2);
        QCOMPARE(r.tables.at(1).title, u"“其它”的具体内容"_qs);
        QCOMPARE(r.tables.at(1).rows.at(0), (QStringList{u"义诊"_qs, u"2"_qs}));

        const ChoiceList awareness{{u"很了解 "_qs, u"了解"_qs, u"不了解"_qs}, {}};
        QCOMPARE(counts(frequency({u"很了解 "_qs, u"很了解 "_qs, u"了解"_qs}, awareness).rows),
                 (QList<qint64>{2, 1, 0}));

        // The performance questionnaire keeps the text of "其它" in a column of its own.
        const ChoiceList kind{{u"临床医学"_qs, u"卫生管理"_qs, u"其它"_qs}, {}};
        const Frequency g = frequency(
            tally({u"其它"_qs, u"临床医学"_qs, u"其它"_qs}, {u"护理"_qs, u"不该出现"_qs, u""_qs}), kind, u"其它"_qs);
        QCOMPARE(counts(g.rows), (QList<qint64>{1, 0, 2}));
        QCOMPARE(g.texts.at(0).second, (TextCounts{{u"护理"_qs, 1}}));
    }

    // 5 questionnaires, 4 answered, 7 ticks: A ticked by 3 is 75.0 % of respondents, 42.9 % of responses.
    void multiChoiceRespondentsAndResponses()
    {
        const MultiChoice m =
            multiChoice({A + u"|"_qs + B, A + u"|其它(义诊)"_qs, F, u""_qs, C + u"|"_qs + A}, communityQuestion());
        QCOMPARE(m.total, 5);
        QCOMPARE(m.respondents, 4);
        QCOMPARE(m.responses, 7);
        QCOMPARE(labels(m.options), communityQuestion().options);
        QCOMPARE(counts(m.options), (QList<qint64>{3, 1, 1, 0, 1, 1}));
        QCOMPARE(m.texts.at(0), (QPair<QString, TextCounts>{E, {{u"义诊"_qs, 1}}}));
        const Table t = present(u"15、作用"_qs, m).tables.at(0);
        QCOMPARE(t.rows.at(0), (QStringList{A, u"3"_qs, u"75.0"_qs, u"42.9"_qs}));
        QCOMPARE(t.rows.at(4), (QStringList{E, u"1"_qs, u"25.0"_qs, u"14.3"_qs}));
        QCOMPARE(t.rows.at(6), (QStringList{u"回答次数"_qs, u"7"_qs, u""_qs, u"100.0"_qs}));
        QCOMPARE(t.rows.at(7), (QStringList{u"回答人数"_qs, u"4"_qs, u"80.0"_qs, u""_qs}));
        QCOMPARE(t.rows.at(8), (QStringList{u"未填"_qs, u"1"_qs, u"20.0"_qs, u""_qs}));
    }

    // A "|" typed into the text of "其它" stays in the text; a segment that is no item is listed as it
    // stands, once per questionnaire; an empty segment and a caption given twice count nothing more.
    void multiChoiceSeparatorsAndUnknownSegments()
    {
        const MultiChoice m =
            multiChoice({u"其它(巡诊|讲座)"_qs, A + u"||"_qs + A, B + u"|旧选项|旧选项"_qs}, communityQuestion());
        QCOMPARE(m.respondents, 3);
        QCOMPARE(m.responses, 4);
        QCOMPARE(labels(m.options).last(), u"旧选项"_qs);
        QCOMPARE(counts(m.options), (QList<qint64>{1, 1, 0, 0, 1, 0, 1}));
        QCOMPARE(m.texts.at(0).second, (TextCounts{{u"巡诊|讲座"_qs, 1}}));
    }

    // 1.5, 3, 5, 5, 8, 10: mean 32.5 / 6, sample sd sqrt(49.208 / 5) = 3.1371; type-7 quartiles
    // Q1 = x2 + 0.25 (x3 - x2) = 3.5, median 5, Q3 = x4 + 0.75 (x5 - x4) = 7.25.
    void numericSummary()
    {
        const Numeric n = numeric(
            {u"3"_qs, u"5"_qs, u""_qs, u"abc"_qs, u" 8"_qs, u"1.5"_qs, u"10"_qs, u"5"_qs, u"abc"_qs, u"1,5"_qs});
        QCOMPARE(n.total, 10);
        QCOMPARE(n.n, 6);
        QCOMPARE(n.unanswered, 1);
        QCOMPARE(n.invalid, (TextCounts{{u"abc"_qs, 2}, {u"1,5"_qs, 1}}));
        QCOMPARE(n.mean, 32.5 / 6);
        QVERIFY(n.sd);
        QVERIFY(std::abs(*n.sd - 3.1371430739873287) < 1e-12);
        QCOMPARE(n.min, 1.5);
        QCOMPARE(n.q1, 3.5);
        QCOMPARE(n.median, 5.0);
        QCOMPARE(n.q3, 7.25);
        QCOMPARE(n.max, 10.0);
        const Result r = present(u"工作年限"_qs, n);
        QCOMPARE(r.tables.at(0).rows.at(4), (QStringList{u"均值"_qs, u"5.42"_qs}));
        QCOMPARE(r.tables.at(0).rows.at(5), (QStringList{u"标准差"_qs, u"3.14"_qs}));
        QCOMPARE(r.tables.at(2).title, u"无效值（不是数字）"_qs);
        qint64 binned = 0;
        for (const Bin &b : n.histogram)
            binned += b.count;
        QCOMPARE(binned, 6);
        // One interval notation for every bin: "[a, b)", the last one closed, in table and chart alike.
        const Table &bins = r.tables.at(1);
        QCOMPARE(bins.rows.size(), qsizetype(n.histogram.size()));
        for (qsizetype i = 0; i < bins.rows.size(); ++i) {
            const Bin &b = n.histogram[std::size_t(i)];
            const QString close = i + 1 == bins.rows.size() ? u"]"_qs : u")"_qs;
            QCOMPARE(bins.rows.at(i).at(0), u"["_qs + number(b.low) + u", "_qs + number(b.high) + close);
            QCOMPARE(r.chart.labels.at(i), bins.rows.at(i).at(0));
        }
    }

    void quantileType7_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<double>("p");
        QTest::addColumn<double>("expected");
        // R: quantile(c(1, 2, 3, 4), 0.25) is 1.75; Excel QUARTILE.INC({1,2,3,4}, 3) is 3.25.
        QTest::newRow("1..4 Q1") << QList<double>{1, 2, 3, 4} << 0.25 << 1.75;
        QTest::newRow("1..4 Q3") << QList<double>{1, 2, 3, 4} << 0.75 << 3.25;
        QTest::newRow("odd median") << QList<double>{7, 9, 20} << 0.5 << 9.0;
        QTest::newRow("one value") << QList<double>{42} << 0.25 << 42.0;
        QTest::newRow("max") << QList<double>{1, 5} << 1.0 << 5.0;
    }
    void quantileType7()
    {
        QFETCH(QList<double>, values);
        QFETCH(double, p);
        QFETCH(double, expected);
        QCOMPARE(quantile(std::vector<double>(values.begin(), values.end()), p), expected);
    }

    void numberForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("whole") << u"12"_qs << true;
        QTest::newRow("decimal") << u"3.5"_qs << true;
        QTest::newRow("leading stop") << u".5"_qs << true;
        QTest::newRow("trailing stop") << u"5."_qs << true;
        QTest::newRow("lone stop") << u"."_qs << false;
        QTest::newRow("comma") << u"1,5"_qs << false;
        QTest::newRow("words") << u"十"_qs << false;
        QTest::newRow("exponent") << u"1e3"_qs << false;
        QTest::newRow("infinity") << u"inf"_qs << false;
        QTest::newRow("two stops") << u"1.2.3"_qs << false;
    }
    void numberForms()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(parseNumber(text).has_value(), valid);
    }

    void histogramBins()
    {
        // Years 1996..2010: 15 values, Sturges 5 bins of raw width 2.8, rounded to 5.
        std::vector<double> years;
        for (int y = 1996; y <= 2010; ++y)
            years.push_back(y);
        const std::vector<Bin> bins = histogram(years);
        QCOMPARE(int(bins.size()), 4);
        QCOMPARE(bins.front().low, 1995.0);
        QCOMPARE(bins.front().count, 4); // 1996..1999
        QCOMPARE(bins.back().low, 2010.0);
        QCOMPARE(bins.back().count, 1);
        const std::vector<Bin> one = histogram({3, 3, 3});
        QCOMPARE(int(one.size()), 1);
        QCOMPARE(one.front().count, 3);
    }

    // 2 × 2: [[10, 20], [30, 40]], expected 12, 18, 28, 42: chi-square 4/12 + 4/18 + 4/28 + 4/42 = 50/63,
    // df 1, p = erfc(sqrt(50/126)) = 0.37300.
    void crossTableChiSquare()
    {
        QStringList sex, first;
        auto add = [&](const QString &s, const QString &f, int n) {
            for (int i = 0; i < n; ++i) {
                sex << s;
                first << f;
            }
        };
        add(u"男"_qs, u"是"_qs, 10);
        add(u"女"_qs, u"是"_qs, 20);
        add(u"男"_qs, u"否"_qs, 30);
        add(u"女"_qs, u"否"_qs, 40);
        add(u""_qs, u"是"_qs, 3); // not crossed
        const ChoiceList yesNo{{u"是"_qs, u"否"_qs}, {}}, sexes{{u"男"_qs, u"女"_qs}, {}};
        const CrossTable t = crossTable(first, yesNo, sex, sexes);
        QCOMPARE(t.counts, (std::vector<std::vector<qint64>>{{10, 20}, {30, 40}}));
        QCOMPARE(t.total, 100);
        QCOMPARE(t.excluded, 3);
        QVERIFY(t.testable);
        QCOMPARE(t.df, 1);
        QVERIFY(std::abs(t.chiSquare - 50.0 / 63) < 1e-12);
        QVERIFY(std::abs(t.p - 0.37299848361348714) < 1e-9);
        QCOMPARE(t.lowExpected, 0);
        const Table table = present(u"交叉"_qs, t, u"首次"_qs, u"性别"_qs).tables.at(0);
        QCOMPARE(table.header, (QStringList{u"首次 \\ 性别"_qs, u""_qs, u"男"_qs, u"女"_qs, u"合计"_qs}));
        QCOMPARE(table.rows.at(0), (QStringList{u"是"_qs, u"计数"_qs, u"10"_qs, u"20"_qs, u"30"_qs}));
        QCOMPARE(table.rows.at(1), (QStringList{u""_qs, u"行%"_qs, u"33.3"_qs, u"66.7"_qs, u"100.0"_qs}));
        QCOMPARE(table.rows.at(2), (QStringList{u""_qs, u"列%"_qs, u"25.0"_qs, u"33.3"_qs, u"30.0"_qs}));
        QCOMPARE(table.rows.at(6), (QStringList{u"合计"_qs, u"计数"_qs, u"40"_qs, u"60"_qs, u"100"_qs}));
        QCOMPARE(table.notes.at(0), u"Pearson卡方 = 0.794，自由度 = 1，P = 0.373"_qs);
        QCOMPARE(table.notes.at(1), u"3 份问卷因其中一题未填而未计入。"_qs);
    }

    // 2 × 3 [[2, 3, 5], [4, 1, 5]]: expected 3, 2, 5 in both rows, chi-square 1/3 + 1/2 + 1/3 + 1/2 = 5/3,
    // df 2, p = exp(-5/6); 4 of 6 cells expect fewer than 5.  An item nobody chose leaves the test.
    void crossTableSmallExpected()
    {
        QStringList rows, columns;
        const int cells[2][3] = {{2, 3, 5}, {4, 1, 5}};
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < cells[r][c]; ++i) {
                    rows << QStringList{u"a"_qs, u"b"_qs}[r];
                    columns << QStringList{u"x"_qs, u"y"_qs, u"z"_qs}[c];
                }
        const CrossTable t =
            crossTable(rows, {{u"a"_qs, u"b"_qs, u"c"_qs}, {}}, columns, {{u"x"_qs, u"y"_qs, u"z"_qs}, {}});
        QCOMPARE(t.rowLabels.size(), 3);
        QCOMPARE(t.df, 2);
        QVERIFY(std::abs(t.chiSquare - 5.0 / 3) < 1e-12);
        QVERIFY(std::abs(t.p - std::exp(-5.0 / 6)) < 1e-12);
        QCOMPARE(t.cells, 6);
        QCOMPARE(t.lowExpected, 4);
        QCOMPARE(lowExpectedNote(t), u"注意：4 个单元格（占 66.7%）的期望频数小于5，卡方检验的结果仅供参考。"_qs);
        // One answered row only: no test.
        const CrossTable single =
            crossTable({u"a"_qs, u"a"_qs}, {{u"a"_qs, u"b"_qs}, {}}, {u"x"_qs, u"y"_qs}, {{u"x"_qs, u"y"_qs}, {}});
        QVERIFY(!single.testable);
        QCOMPARE(chiSquareLine(single), u"有效的行或列少于两个，不做卡方检验。"_qs);
    }

    void tableForms()
    {
        Table t;
        t.title = u"题"_qs;
        t.header = QStringList{u"答案"_qs, u"频数"_qs};
        t.rows << QStringList{u"a,b"_qs, u"1"_qs} << QStringList{u"say \"hi\""_qs, u"2"_qs}
               << QStringList{u"two\nlines"_qs, u"3"_qs} << QStringList{u"=2+3"_qs, u"-0.5"_qs};
        t.notes << u"注"_qs;
        QCOMPARE(
            t.toCsv(),
            u"题\r\n答案,频数\r\n\"a,b\",1\r\n\"say \"\"hi\"\"\",2\r\n\"two\nlines\",3\r\n'=2+3,-0.5\r\n\r\n注\r\n"_qs);
        QCOMPARE(t.toTabText(), u"题\n答案\t频数\na,b\t1\nsay \"hi\"\t2\ntwo lines\t3\n=2+3\t-0.5\n\n注\n"_qs);
    }
};

QTEST_GUILESS_MAIN(TestComputations)
#include "tst_computations.moc"
