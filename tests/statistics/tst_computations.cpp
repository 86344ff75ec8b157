// The figures against values worked out by hand.
#include "statistics/Computations.h"
#include "statistics/Presentation.h"

#include <QTest>

#include <cmath>

using namespace stats;

namespace {

using catalogue::Kind;

const QString A = u"社区的医疗与服务能力"_qs, B = u"社区医疗服务及重大疾病防治模式的转变"_qs,
              C = u"为医改政策的建立提供依据"_qs, D = u"提高并普及了首都基层医疗机构的科研意识与能力"_qs,
              E = u"其它"_qs, F = u"没什么作用"_qs;

// A question of the catalogue (read after start-up: the catalogue's lists are statics of their own).
const catalogue::Question &question(Kind kind, const char16_t *column)
{
    const catalogue::Question *q = catalogue::find(kind, QStringView(column));
    if (!q)
        qFatal("no such question");
    return *q;
}

const catalogue::Question &communityQuestion()
{
    return question(Kind::ResearchManager, u"Q15");
}

// labels() and counts() split the rows, so a test can tell a wrong order from a wrong number.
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

QStringList trimmed(const QStringList &items)
{
    QStringList l;
    for (const QString &i : items)
        l << i.trimmed();
    return l;
}

// The row of a table whose first cell is `label`; empty when there is none.
QStringList rowOf(const Table &t, const QString &label)
{
    for (const QStringList &row : t.rows)
        if (row.value(0) == label)
            return row;
    return {};
}

const Table *tableTitled(const Result &r, const QString &title)
{
    for (const Table &t : r.tables)
        if (t.title == title)
            return &t;
    return nullptr;
}

// A question's tables as the statistics show them, from one column's values (and a second column's).
Result shown(const catalogue::Question &q, const QStringList &values, const QStringList &seconds = {})
{
    const Tallies t = tally(values, seconds);
    switch (q.type) {
    case catalogue::AnswerType::Choice:
        return present(q.column, frequency(t, q));
    case catalogue::AnswerType::MultiChoice:
        return present(q.column, multiChoice(t, q));
    case catalogue::AnswerType::Number:
        return present(q.column, numeric(t, q, 2011));
    case catalogue::AnswerType::Date:
    case catalogue::AnswerType::DateTime:
        return present(q.column, years(t, q));
    case catalogue::AnswerType::Text:
        break;
    }
    return present(q.column, texts(t, q));
}

} // namespace

class TestComputations : public QObject {
    Q_OBJECT
private slots:
    // 8 questionnaires, 2 unanswered (one only blanks): 满意 3 of 8 is 37.5 %, 3 of the 6 answered 50.0 %.
    void frequencyCountsAndPercents()
    {
        const catalogue::Question &q2 = question(Kind::ResearchManager, u"Q2");
        const Frequency f = frequency(
            tally({u"满意"_qs, u"满意"_qs, u"一般"_qs, u""_qs, u"很满意"_qs, u"满意"_qs, u"  "_qs, u"不满意"_qs}), q2);
        QCOMPARE(labels(f.rows), trimmed(q2.options)); // the questionnaire's order, the unchosen item kept
        QCOMPARE(counts(f.rows), (QList<qint64>{1, 3, 1, 1, 0}));
        QCOMPARE(f.total, 8);
        QCOMPARE(f.statuses.empty, 2);
        const Table t = present(u"2、评价"_qs, f).tables.at(0);
        // Wilson's 95 % interval of the valid percentage, by hand: for k of n, with z = 1.96,
        // (k/n + z²/2n ± z sqrt(k/n (1 - k/n) / n + z²/4n²)) / (1 + z²/n): 1 of 6 is 3.0 … 56.4.
        QCOMPARE(t.header, (QStringList{u"答案"_qs, u"频数"_qs, u"百分比(%)"_qs, u"有效百分比(%)"_qs,
                                        u"95%置信区间下限(%)"_qs, u"95%置信区间上限(%)"_qs}));
        QCOMPARE(t.rows.at(0), (QStringList{u"很满意"_qs, u"1"_qs, u"12.5"_qs, u"16.7"_qs, u"3.0"_qs, u"56.4"_qs}));
        QCOMPARE(t.rows.at(1), (QStringList{u"满意"_qs, u"3"_qs, u"37.5"_qs, u"50.0"_qs, u"18.8"_qs, u"81.2"_qs}));
        QCOMPARE(t.rows.at(4), (QStringList{u"很不满意"_qs, u"0"_qs, u"0.0"_qs, u"0.0"_qs, u"0.0"_qs, u"39.0"_qs}));
        QCOMPARE(t.rows.at(5), (QStringList{u"有效合计"_qs, u"6"_qs, u"75.0"_qs, u"100.0"_qs, u""_qs, u""_qs}));
        QCOMPARE(t.rows.at(6), (QStringList{u"未填"_qs, u"2"_qs, u"25.0"_qs, u""_qs, u""_qs, u""_qs}));
        QCOMPARE(t.rows.at(7), (QStringList{u"总计"_qs, u"8"_qs, u"100.0"_qs, u""_qs, u""_qs, u""_qs}));
        QCOMPARE(t.rows.size(), 8); // no status row of nobody's
        QVERIFY(t.notes.contains(u"95%置信区间为有效百分比的 Wilson 区间。"_qs));
        catalogue::Question nominal = q2;
        nominal.ordered = false;
        QVERIFY(!present(u"2"_qs, frequency(tally({u"满意"_qs}), nominal))
                     .tables.at(0)
                     .notes.join(u'\n')
                     .contains(u"中位数"_qs));
        QVERIFY(present(u"2"_qs, frequency({}, q2)).tables.at(0).rows.at(0).endsWith(u"—"_qs)); // no base
    }

    // "其它(…)" counts as "其它" with its texts beneath, and so does a bare "其它"; blanks around an
    // item are dropped, on either side ("很了解 " is the item "很了解 ").
    void frequencyOtherAndBlanks()
    {
        const catalogue::Question &goal = question(Kind::ResearchManager, u"Q1");
        const Frequency f = frequency(tally({u"其它(义诊)"_qs, u"其它()"_qs, u"其它"_qs, goal.options.at(1),
                                             u"其它(义诊)"_qs, u"其它( 讲座 )"_qs, u" 其它 "_qs}),
                                      goal);
        QCOMPARE(counts(f.rows), (QList<qint64>{0, 1, 0, 6}));
        QCOMPARE(f.answered(), 7);
        QCOMPARE(f.texts.size(), 1);
        QCOMPARE(f.texts.at(0).second, (TextCounts{{u"义诊"_qs, 2}, {u"讲座"_qs, 1}}));
        const Result r = present(u"1、目标"_qs, f);
        QCOMPARE(r.tables.size(), 2);
        QCOMPARE(r.tables.at(1).title, u"“其它”的具体内容"_qs);
        QCOMPARE(r.tables.at(1).rows.at(0), (QStringList{u"义诊"_qs, u"2"_qs}));

        const catalogue::Question &awareness = question(Kind::NonStakeholder, u"Q1");
        QCOMPARE(awareness.options.at(0), u"很了解 "_qs);
        const Frequency a = frequency(tally({u"很了解 "_qs, u"很了解"_qs, u"了解"_qs}), awareness);
        QCOMPARE(counts(a.rows), (QList<qint64>{2, 1, 0}));
        QCOMPARE(labels(a.rows).at(0), u"很了解"_qs);

        // The performance questionnaire keeps the text of "其它" in a column of its own.
        const catalogue::Question &kind = question(Kind::Performance, u"项目分类");
        const Frequency g =
            frequency(tally({u"其它"_qs, u"临床医学"_qs, u"其它"_qs}, {u"护理"_qs, u"不该出现"_qs, u""_qs}), kind);
        QCOMPARE(counts(g.rows), (QList<qint64>{1, 0, 2}));
        QCOMPARE(g.texts.at(0).second, (TextCounts{{u"护理"_qs, 1}}));
    }

    // Values no item matches are no category: not rows of their own, not in the valid base; they are
    // counted in the 不在选项中 row and listed beneath.  技术职称 of 4: 正高 twice (once with a blank),
    // 副高 once, and 正高级: 正高 is 2 of the 3 answered, 66.7 %.
    void valuesNotAmongTheItemsStandApart()
    {
        const catalogue::Question &title = question(Kind::ResearchManager, u"技术职称");
        const Frequency f = frequency(tally({u"正高 "_qs, u"正高"_qs, u"副高"_qs, u"正高级"_qs, u"未填写"_qs}), title);
        QCOMPARE(labels(f.rows), title.options);
        QCOMPARE(counts(f.rows), (QList<qint64>{2, 1, 0}));
        QCOMPARE(f.answered(), 3);
        QCOMPARE(f.statuses.notAmongItems, 2);
        const Result r = present(title.column, f);
        const Table &t = r.tables.at(0);
        QCOMPARE(t.rows.at(0), (QStringList{u"正高"_qs, u"2"_qs, u"40.0"_qs, u"66.7"_qs, u"20.8"_qs, u"93.9"_qs}));
        QCOMPARE(rowOf(t, u"有效合计"_qs).mid(0, 4), (QStringList{u"有效合计"_qs, u"3"_qs, u"60.0"_qs, u"100.0"_qs}));
        QCOMPARE(rowOf(t, u"未填"_qs).mid(0, 4), (QStringList{u"未填"_qs, u"0"_qs, u"0.0"_qs, u""_qs}));
        QCOMPARE(rowOf(t, u"不在选项中"_qs),
                 (QStringList{u"不在选项中"_qs, u"2"_qs, u"40.0"_qs, u""_qs, u""_qs, u""_qs}));
        QCOMPARE(t.rows.last().mid(0, 4), (QStringList{u"总计"_qs, u"5"_qs, u"100.0"_qs, u""_qs}));
        QVERIFY(rowOf(t, u"正高级"_qs).isEmpty());
        QCOMPARE(r.chart.labels, title.options);
        const Table *listed = tableTitled(r, u"不在选项中的答案"_qs);
        QVERIFY(listed);
        // A listed text that begins with a status word is quoted: no listing row reads as a status row.
        QCOMPARE(listed->rows, (QList<QStringList>{{u"正高级"_qs, u"1"_qs}, {u"“未填写”"_qs, u"1"_qs}}));
    }

    // Each awkward stored text lands in one row of its question's table: an item, a year, the valid n
    // of a number, or the row of its status.
    void awkwardTextsCountWhereTheReadingPutsThem_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("second"); // the skip rule's column, where the question has one
        QTest::addColumn<QString>("row");    // the first cell of the row that counts it
        const int manager = int(Kind::ResearchManager), performance = int(Kind::Performance);
        const QString n = u"有效数(n)"_qs, invalid = u"无效"_qs, notAmong = u"不在选项中"_qs, empty = u"未填"_qs;
        QTest::newRow("years: digits") << performance << u"工作年限"_qs << u"12"_qs << QString() << n;
        QTest::newRow("years: blanks around") << performance << u"工作年限"_qs << u" 8 "_qs << QString() << n;
        QTest::newRow("years: a sign") << performance << u"工作年限"_qs << u"-3"_qs << QString() << invalid;
        QTest::newRow("years: plus") << performance << u"工作年限"_qs << u"+3"_qs << QString() << invalid;
        QTest::newRow("years: words") << performance << u"工作年限"_qs << u"十年"_qs << QString() << invalid;
        QTest::newRow("years: exponent") << performance << u"工作年限"_qs << u"1e3"_qs << QString() << invalid;
        QTest::newRow("years: longer than the field")
            << performance << u"工作年限"_qs << u"100"_qs << QString() << invalid;
        QTest::newRow("years: blanks only") << performance << u"工作年限"_qs << u"  "_qs << QString() << empty;
        QTest::newRow("year of approval after this one")
            << performance << u"立项时间"_qs << u"2012"_qs << QString() << invalid;
        QTest::newRow("year of approval") << performance << u"立项时间"_qs << u"1996"_qs << QString() << n;
        QTest::newRow("bare 有") << manager << u"Q8"_qs << u"有"_qs << QString() << u"有"_qs;
        QTest::newRow("有 with its text") << manager << u"Q8"_qs << u"有(科委基金)"_qs << QString() << u"有"_qs;
        QTest::newRow("bare 其它") << manager << u"单位性质"_qs << u"其它"_qs << QString() << u"其它"_qs;
        QTest::newRow("item with a trailing blank")
            << manager << u"技术职称"_qs << u"正高 "_qs << QString() << u"正高"_qs;
        QTest::newRow("no item") << manager << u"技术职称"_qs << u"教授"_qs << QString() << notAmong;
        QTest::newRow("multi: blanks only") << manager << u"Q15"_qs << u" "_qs << QString() << empty;
        QTest::newRow("multi: bars only") << manager << u"Q15"_qs << u"||"_qs << QString() << empty;
        QTest::newRow("multi: a piece of no item")
            << manager << u"Q15"_qs << A + u"|旧选项"_qs << QString() << notAmong;
        QTest::newRow("multi: standing alone with others")
            << manager << u"Q15"_qs << A + u"|"_qs + F << QString() << invalid;
        QTest::newRow("multi: blanks around") << manager << u"Q15"_qs << u" "_qs + A + u" | "_qs + B << QString() << A;
        QTest::newRow("date-time without time")
            << manager << u"填写日期"_qs << u"2010-03-04"_qs << QString() << u"2010"_qs;
        QTest::newRow("date-time, blank in front")
            << manager << u"填写日期"_qs << u" 2010-01-01"_qs << QString() << u"2010"_qs;
        QTest::newRow("date-time, no such day")
            << manager << u"填写日期"_qs << u"2010-02-30 10:00:00"_qs << QString() << invalid;
        QTest::newRow("date-time, not a date") << manager << u"填写日期"_qs << u"不详"_qs << QString() << invalid;
        QTest::newRow("date without leading zeros")
            << performance << u"出生日期"_qs << u"1970-1-5"_qs << QString() << u"1970"_qs;
        QTest::newRow("date with a time")
            << performance << u"出生日期"_qs << u"1968-05-06 00:00:00"_qs << QString() << u"1968"_qs;
        QTest::newRow("date never picked") << performance << u"出生日期"_qs << u"1900-01-01"_qs << QString() << empty;
        QTest::newRow("date, no such day") << performance << u"出生日期"_qs << u"2010-02-30"_qs << QString() << invalid;
        QTest::newRow("skipped: not a management project")
            << performance << u"qq10"_qs << u""_qs << u"临床医学"_qs << u"不适用"_qs;
        QTest::newRow("asked and not answered") << performance << u"qq10"_qs << u""_qs << u" 卫生管理"_qs << empty;
        QTest::newRow("answered though skipped")
            << performance << u"qq10"_qs << u"很大"_qs << u"临床医学"_qs << u"很大"_qs;
    }
    void awkwardTextsCountWhereTheReadingPutsThem()
    {
        QFETCH(int, kind);
        QFETCH(QString, column);
        QFETCH(QString, stored);
        QFETCH(QString, second);
        QFETCH(QString, row);
        const catalogue::Question &q = question(Kind(kind), reinterpret_cast<const char16_t *>(column.utf16()));
        QCOMPARE(secondColumn(q).isEmpty(), second.isEmpty());
        // Beside two plain answers, so that the table has figures of its own.
        const QString plain = !q.yearFrom.isEmpty()                     ? u"2000"_qs
                              : q.type == catalogue::AnswerType::Number ? u"5"_qs
                              : q.type == catalogue::AnswerType::Date || q.type == catalogue::AnswerType::DateTime
                                  ? u"1999-09-09"_qs
                                  : q.options.at(1);
        const Result r = shown(q, {plain, stored, plain},
                               second.isEmpty() ? QStringList() : QStringList{u"卫生管理"_qs, second, u"卫生管理"_qs});
        const Table &t = r.tables.at(0);
        const QStringList counted = rowOf(t, row);
        QVERIFY2(!counted.isEmpty(), qPrintable(t.toTabText()));
        QCOMPARE(counted.at(1), row == u"有效数(n)"_qs || row == plain.trimmed() ? u"3"_qs : u"1"_qs);
        // Not among the items and invalid: the stored text listed beneath, with why where it is invalid.
        const Table *listed = tableTitled(r, row == u"无效"_qs ? u"无效的答案"_qs : u"不在选项中的答案"_qs);
        if (row == u"无效"_qs || row == u"不在选项中"_qs) {
            QVERIFY(listed);
            QCOMPARE(listed->rows.size(), 1);
            QCOMPARE(listed->rows.at(0).mid(0, 2), (QStringList{stored.trimmed(), u"1"_qs}));
            if (row == u"无效"_qs)
                QVERIFY(!listed->rows.at(0).at(2).isEmpty());
        } else {
            QVERIFY(!listed);
        }
    }

    // 5 questionnaires, 4 answered, 7 ticks: A ticked by 3 is 75.0 % of respondents, 42.9 % of responses.
    void multiChoiceRespondentsAndResponses()
    {
        const MultiChoice m = multiChoice(tally({A + u"|"_qs + B, A + u"|其它(义诊)"_qs, F, u""_qs, C + u"|"_qs + A}),
                                          communityQuestion());
        QCOMPARE(m.total, 5);
        QCOMPARE(m.respondents, 4);
        QCOMPARE(m.responses, 7);
        QCOMPARE(labels(m.options), communityQuestion().options);
        QCOMPARE(counts(m.options), (QList<qint64>{3, 1, 1, 0, 1, 1}));
        QCOMPARE(m.texts.at(0), (QPair<QString, TextCounts>{E, {{u"义诊"_qs, 1}}}));
        const Table t = present(u"15、作用"_qs, m).tables.at(0);
        // The interval per respondent: 3 of 4 is 30.1 … 95.4, 1 of 4 is 4.6 … 69.9 (Wilson, by hand).
        QCOMPARE(t.header.mid(4), (QStringList{u"95%置信区间下限(%)"_qs, u"95%置信区间上限(%)"_qs}));
        QCOMPARE(t.rows.at(0), (QStringList{A, u"3"_qs, u"75.0"_qs, u"42.9"_qs, u"30.1"_qs, u"95.4"_qs}));
        QCOMPARE(t.rows.at(4), (QStringList{E, u"1"_qs, u"25.0"_qs, u"14.3"_qs, u"4.6"_qs, u"69.9"_qs}));
        QCOMPARE(t.rows.at(6), (QStringList{u"回答次数"_qs, u"7"_qs, u""_qs, u"100.0"_qs, u""_qs, u""_qs}));
        QCOMPARE(t.rows.at(7), (QStringList{u"回答人数"_qs, u"4"_qs, u"80.0"_qs, u""_qs, u""_qs, u""_qs}));
        QCOMPARE(t.rows.at(8), (QStringList{u"未填"_qs, u"1"_qs, u"20.0"_qs, u""_qs, u""_qs, u""_qs}));
    }

    // A "|" typed into the text of "其它" stays in the text; an empty piece and an item given twice
    // count nothing more.  A piece that is no item makes the questionnaire no answer: its known items
    // are not counted, and it stands in the 不在选项中 row.
    void multiChoiceSeparatorsAndUnknownPieces()
    {
        const MultiChoice m = multiChoice(
            tally({u"其它(巡诊|讲座)"_qs, A + u"||"_qs + A, B + u"|旧选项|旧选项"_qs, u" | "_qs}), communityQuestion());
        QCOMPARE(m.respondents, 2);
        QCOMPARE(m.responses, 2);
        QCOMPARE(m.options.size(), communityQuestion().options.size());
        QCOMPARE(counts(m.options), (QList<qint64>{1, 0, 0, 0, 1, 0}));
        QCOMPARE(m.texts.at(0).second, (TextCounts{{u"巡诊|讲座"_qs, 1}}));
        QCOMPARE(m.statuses.notAmongItems, 1);
        QCOMPARE(m.statuses.empty, 1);
        const Result r = present(u"15"_qs, m);
        QCOMPARE(rowOf(r.tables.at(0), u"不在选项中"_qs).mid(0, 2), (QStringList{u"不在选项中"_qs, u"1"_qs}));
        QCOMPARE(rowOf(r.tables.at(0), u"回答人数"_qs).at(2), u"50.0"_qs);
        QCOMPARE(tableTitled(r, u"不在选项中的答案"_qs)->rows,
                 (QList<QStringList>{{B + u"|旧选项|旧选项"_qs, u"1"_qs}}));
    }

    // 1.5, 3, 5, 5, 8, 10: mean 32.5 / 6, sample sd sqrt(49.208 / 5) = 3.1371; type-7 quartiles
    // Q1 = x2 + 0.25 (x3 - x2) = 3.5, median 5, Q3 = x4 + 0.75 (x5 - x4) = 7.25.
    void numericSummary()
    {
        const Numeric n = numeric(tally({u"3"_qs, u"5"_qs, u""_qs, u"abc"_qs, u" 8"_qs, u"1.5"_qs, u"10"_qs, u"5"_qs,
                                         u"abc"_qs, u"1,5"_qs, u"-2"_qs}),
                                  question(Kind::Performance, u"q2a"));
        QCOMPARE(n.total, 11);
        QCOMPARE(n.n, 6);
        QCOMPARE(n.statuses.empty, 1);
        QCOMPARE(n.statuses.invalid, 4);
        QCOMPARE(n.mean, 32.5 / 6);
        QVERIFY(n.sd);
        QVERIFY(std::abs(*n.sd - 3.1371430739873287) < 1e-12);
        QCOMPARE(n.min, 1.5);
        QCOMPARE(n.q1, 3.5);
        QCOMPARE(n.median, 5.0);
        QCOMPARE(n.q3, 7.25);
        QCOMPARE(n.max, 10.0);
        const Result r = present(u"工作年限"_qs, n);
        QCOMPARE(r.tables.at(0).rows.mid(0, 5), (QList<QStringList>{{u"问卷数"_qs, u"11"_qs},
                                                                    {u"有效数(n)"_qs, u"6"_qs},
                                                                    {u"未填"_qs, u"1"_qs},
                                                                    {u"无效"_qs, u"4"_qs},
                                                                    {u"均值"_qs, u"5.42"_qs}}));
        // t-interval: 5.4167 ± t(0.975, 5) 3.1371 / sqrt 6 = 5.4167 ± 2.5706 × 1.2807 = 2.12 … 8.71.
        QCOMPARE(r.tables.at(0).rows.mid(5, 3), (QList<QStringList>{{u"均值的95%置信区间下限"_qs, u"2.12"_qs},
                                                                    {u"均值的95%置信区间上限"_qs, u"8.71"_qs},
                                                                    {u"标准差"_qs, u"3.14"_qs}}));
        // One value: no sd, no interval.
        const Result one = present(u"一个"_qs, numeric(tally({u"4"_qs}), question(Kind::Performance, u"q2a")));
        QCOMPARE(rowOf(one.tables.at(0), u"均值的95%置信区间下限"_qs).at(1), u"—"_qs);
        QCOMPARE(r.tables.at(2).title, u"无效的答案"_qs);
        QCOMPARE(r.tables.at(2).rows, (QList<QStringList>{{u"abc"_qs, u"2"_qs, u"“abc”不是数字"_qs},
                                                          {u"1,5"_qs, u"1"_qs, u"“1,5”不是数字"_qs},
                                                          {u"-2"_qs, u"1"_qs, u"“-2”不是数字"_qs}}));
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
        // Nothing invalid: no 无效 row and no list.
        const Result clean = present(u"q"_qs, numeric(tally({u"1"_qs, u""_qs}), question(Kind::Performance, u"q2a")));
        QVERIFY(rowOf(clean.tables.at(0), u"无效"_qs).isEmpty());
        QVERIFY(!tableTitled(clean, u"无效的答案"_qs));
    }

    // Dates by year: the years in order, what is no real date invalid, listed with why.
    void datesByYear()
    {
        const catalogue::Question &date = question(Kind::ResearchManager, u"填写日期");
        const Frequency f = years(
            tally({u"2011-05-01 10:00:00"_qs, u" 2010-01-01"_qs, u"2010-1-5"_qs, u"2010-02-30"_qs, u"不详"_qs, u""_qs}),
            date);
        QCOMPARE(labels(f.rows), (QStringList{u"2010"_qs, u"2011"_qs}));
        QCOMPARE(counts(f.rows), (QList<qint64>{2, 1}));
        QCOMPARE(f.statuses.invalid, 2);
        QCOMPARE(f.statuses.empty, 1);
        const Result r = present(u"填写日期"_qs, f);
        QCOMPARE(rowOf(r.tables.at(0), u"2010"_qs),
                 (QStringList{u"2010"_qs, u"2"_qs, u"33.3"_qs, u"66.7"_qs, u"20.8"_qs, u"93.9"_qs}));
        QCOMPARE(rowOf(r.tables.at(0), u"无效"_qs).mid(0, 2), (QStringList{u"无效"_qs, u"2"_qs}));
        QCOMPARE(tableTitled(r, u"无效的答案"_qs)->rows,
                 (QList<QStringList>{{u"2010-02-30"_qs, u"1"_qs, u"“2010-02-30”不是有效的日期"_qs},
                                     {u"不详"_qs, u"1"_qs, u"“不详”不是有效的日期"_qs}}));
    }

    // Type 7 takes the position p × (n - 1), counted from 0, and interpolates between neighbours.
    // For 1..4 at 0.25 that is 0.75, so 1 + 0.75 = 1.75.
    void quantileType7_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<double>("p");
        QTest::addColumn<double>("expected");
        // R: quantile(c(1, 2, 3, 4), 0.25) is 1.75; Excel QUARTILE.INC({1,2,3,4}, 3) is 3.25.
        QTest::newRow("1..4 Q1") << QList<double>{1, 2, 3, 4} << 0.25 << 1.75;
        QTest::newRow("1..4 Q3") << QList<double>{1, 2, 3, 4} << 0.75 << 3.25;
        QTest::newRow("odd median") << QList<double>{7, 9, 20} << 0.5 << 9.0;
        // The last two rows are the edges: one value gives position 0 whatever p is, and p = 1
        // lands on the last value, with no neighbour above to interpolate with.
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
        // A bin holds its lower edge but not its upper one, so 2010 opens a fourth bin of its own.
        // The counts are 4, 5, 5 and 1, which add up to 15.
        QCOMPARE(bins.back().count, 1);
        // Equal values have a range of 0, from which no bin width can be derived, so they share
        // one bin.
        const std::vector<Bin> one = histogram({3, 3, 3});
        QCOMPARE(int(one.size()), 1);
        QCOMPARE(one.front().count, 3);
    }

    // 2 × 2: [[10, 20], [30, 40]], expected 12, 18, 28, 42: chi-square 4/12 + 4/18 + 4/28 + 4/42 = 50/63,
    // df 1, p = erfc(sqrt(50/126)) = 0.37300.  Values that are no item are no rows or columns: five
    // such 性别 texts leave df at 1; they and the empty ones are left out, said in a note.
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
        add(u"女 "_qs, u"是"_qs, 20);
        add(u"男"_qs, u"否"_qs, 30);
        add(u"女"_qs, u"否"_qs, 40);
        add(u""_qs, u"是"_qs, 3);
        for (const QString &other : {u"M"_qs, u"F"_qs, u"男性"_qs, u"女性"_qs, u"不详"_qs})
            add(other, u"否"_qs, 1);
        const CrossTable t =
            crossTable(tally(first, sex), question(Kind::Performance, u"qq1"), question(Kind::Performance, u"性别"));
        QCOMPARE(t.rowLabels, (QStringList{u"是"_qs, u"否"_qs}));
        QCOMPARE(t.columnLabels, (QStringList{u"男"_qs, u"女"_qs}));
        QCOMPARE(t.counts, (std::vector<std::vector<qint64>>{{10, 20}, {30, 40}}));
        QCOMPARE(t.total, 100);
        QCOMPARE(t.excluded, 8);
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
        // A 2×2 table: Yates' correction, (|±2| - 1/2)² (1/12 + 1/18 + 1/28 + 1/42) = 0.4464, p 0.504;
        // Fisher's exact p 0.504 (hypergeometric, by hand); V = sqrt(0.794 / 100) = 0.089.  Every
        // expected count is 5 or more, so the chi-square stays the table's test.
        QVERIFY(t.twoByTwo);
        QVERIFY(!t.fisherUsed);
        QVERIFY(t.fisher && t.fisher->exact);
        QCOMPARE(t.fisher->p, fisher2x2(10, 20, 30, 40));
        QCOMPARE(table.notes,
                 (QStringList{u"Pearson卡方 = 0.794，自由度 = 1，P = 0.373"_qs,
                              u"连续性校正卡方(Yates) = 0.446，自由度 = 1，P = 0.504"_qs,
                              u"Fisher精确检验：P = 0.504（精确计算）"_qs, u"Cramér's V = 0.089"_qs,
                              u"8 份问卷因其中一题没有有效答案（未填、不在选项中、无效或不适用）而未计入。"_qs}));
        // Residuals (O - E) / sqrt(E (1 - row/n)(1 - column/n)): -2 / sqrt(12 × 0.7 × 0.6) = -0.89; none marked.
        const Result crossed = present(u"交叉"_qs, t, u"首次"_qs, u"性别"_qs);
        const Table *residuals = tableTitled(crossed, u"调整后标准化残差"_qs);
        QVERIFY(residuals);
        QCOMPARE(residuals->header, (QStringList{u"首次 \\ 性别"_qs, u"男"_qs, u"女"_qs}));
        QCOMPARE(residuals->rows,
                 (QList<QStringList>{{u"是"_qs, u"-0.89"_qs, u"0.89"_qs}, {u"否"_qs, u"0.89"_qs, u"-0.89"_qs}}));
        QVERIFY(residuals->notes.contains(u"没有绝对值大于 1.96 的单元格。"_qs));
    }

    // Residuals beyond ±1.96 carry a mark; a row nobody answered has none.  [[12, 3], [2, 10]] with an
    // empty third row: each cell's residual against adjustedResiduals(), marked where beyond.
    void crossTableResidualMarks()
    {
        const catalogue::Question &tutor = question(Kind::Performance, u"研究生导师"),
                                  &sex = question(Kind::Performance, u"性别");
        QStringList rows, columns;
        const int cells[2][2] = {{12, 3}, {2, 10}};
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < cells[r][c]; ++i) {
                    rows << tutor.options.at(r);
                    columns << sex.options.at(c);
                }
        const CrossTable t = crossTable(tally(rows, columns), tutor, sex);
        const std::vector<std::vector<double>> expected = adjustedResiduals(t.counts);
        QVERIFY(std::abs(expected[0][0] - 3.273) < 5e-4); // 4.22 / sqrt(7.78 × (12/27) × (13/27)), by hand
        const Result crossed = present(u"交叉"_qs, t, u"导师"_qs, u"性别"_qs);
        const Table *residuals = tableTitled(crossed, u"调整后标准化残差"_qs);
        QVERIFY(residuals);
        QCOMPARE(residuals->rows.size(), 3);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                QCOMPARE(residuals->rows.at(r).at(c + 1),
                         QString::number(expected[std::size_t(r)][std::size_t(c)], 'f', 2) + u"*"_qs);
        QCOMPARE(residuals->rows.at(2).mid(1), (QStringList{u"—"_qs, u"—"_qs}));
        QCOMPARE(residuals->notes.at(0), u"* 绝对值大于 1.96：该单元格的计数与独立时的期望相差显著（P < 0.05）。"_qs);
    }

    // 2 × 3 [[2, 3, 5], [4, 1, 5]]: expected 3, 2, 5 in both rows, chi-square 1/3 + 1/2 + 1/3 + 1/2 = 5/3,
    // df 2, p = exp(-5/6); 4 of 6 cells expect fewer than 5.  An item nobody chose leaves the test.
    void crossTableSmallExpected()
    {
        const catalogue::Question &tutor = question(Kind::Performance, u"研究生导师"),
                                  &title = question(Kind::Performance, u"技术职称");
        QStringList rows, columns;
        const int cells[2][3] = {{2, 3, 5}, {4, 1, 5}};
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < cells[r][c]; ++i) {
                    rows << tutor.options.at(r);
                    columns << title.options.at(c);
                }
        const CrossTable t = crossTable(tally(rows, columns), tutor, title);
        QCOMPARE(t.rowLabels.size(), 3);
        QCOMPARE(t.df, 2);
        QVERIFY(std::abs(t.chiSquare - 5.0 / 3) < 1e-12);
        QVERIFY(std::abs(t.p - std::exp(-5.0 / 6)) < 1e-12);
        QCOMPARE(t.cells, 6);
        QCOMPARE(t.lowExpected, 4);
        // More than 20 % of the cells expect fewer than 5: Fisher's exact p (0.450, enumerated by hand over
        // the tables with the margins [10, 10] × [6, 4, 10]) is the table's test, shown first; no Yates.
        QVERIFY(t.fisherUsed);
        QVERIFY(!t.twoByTwo);
        QCOMPARE(t.fisher->p, fisherTest(t.counts).p);
        QVERIFY(std::abs(t.fisher->p - 0.450) < 5e-4);
        QCOMPARE(
            lowExpectedNote(t),
            u"注意：4 个单元格（占 66.7%）的期望频数小于5。超过 20% 的单元格期望频数小于 5，采用 Fisher 精确检验。"_qs);
        const Table table = present(u"交叉"_qs, t, u"导师"_qs, u"职称"_qs).tables.at(0);
        QCOMPARE(table.notes.mid(0, 3),
                 (QStringList{u"Fisher精确检验（本表采用）：P = 0.450（精确计算）"_qs,
                              u"Pearson卡方 = 1.667，自由度 = 2，P = 0.435"_qs, u"Cramér's V = 0.289"_qs}));
        QCOMPARE(table.notes.at(3), lowExpectedNote(t));
        // Beyond the exact bound, a Monte-Carlo p, said with its samples and seed.
        CrossTable large = t;
        large.fisher = Fisher{0.25, false, kFisherSamples};
        QCOMPARE(present(u"交叉"_qs, large, u"导师"_qs, u"职称"_qs).tables.at(0).notes.at(0),
                 u"Fisher精确检验（本表采用）：P = 0.250（蒙特卡罗模拟，100000 次抽样，随机数种子 26）"_qs);
        // One answered row only: no test.
        const CrossTable single = crossTable(tally({u"博导"_qs, u"博导"_qs}, {u"正高"_qs, u"副高"_qs}), tutor, title);
        QVERIFY(!single.testable);
        QCOMPARE(chiSquareLine(single), u"有效的行或列少于两个，不做卡方检验。"_qs);
    }

    // An ordered scale (Q2, 很满意 … 很不满意, marked ordered here) crossed with groups.  By sex,
    // codes 男 1 1 2 2 3, 女 2 3 4 4 5: mid-ranks give U = 2.5; with ties the normal approximation,
    // z = (2.5 - 12.5 + 0.5) / sqrt(25/12 (11 - 18/90)) = -2.028, p 0.043; the trend M² = 9 r² = 4.528,
    // p 0.033.  By three 技术职称 groups, 1 1 2 | 2 3 3 | 4 5 5: H = 7.057 after the tie correction,
    // df 2, p 0.029 (by hand); no trend for three unordered groups.  The frequency table gives the median.
    void orderedScaleAcrossGroups()
    {
        // The flags set here, whatever the catalogue says of these questions.
        catalogue::Question scale = question(Kind::ResearchManager, u"Q2"), nominalScale = scale,
                            sex = question(Kind::Performance, u"性别"),
                            title = question(Kind::Performance, u"技术职称");
        scale.ordered = true;
        nominalScale.ordered = sex.ordered = title.ordered = false;
        auto crossed = [&](const catalogue::Question &groups, const QList<QList<int>> &codes) {
            QStringList values, seconds;
            for (int g = 0; g < codes.size(); ++g)
                for (const int code : codes[g]) {
                    values << scale.options.at(code - 1);
                    seconds << groups.options.at(g);
                }
            return crossTable(tally(values, seconds), scale, groups);
        };
        const CrossTable two = crossed(sex, {{1, 1, 2, 2, 3}, {2, 3, 4, 4, 5}});
        QVERIFY(two.rowsOrdered && !two.columnsOrdered);
        QVERIFY(two.mannWhitney && !two.kruskalWallis);
        QVERIFY(!two.mannWhitney->exact);
        const QStringList lines = present(u"交叉"_qs, two, u"2"_qs, u"性别"_qs).tables.at(0).notes;
        QVERIFY2(lines.contains(u"线性趋势检验（线性-线性关联）：卡方 = 4.528，自由度 = 1，P = 0.033"_qs),
                 qPrintable(lines.join(u'\n')));
        QVERIFY(lines.contains(u"Mann-Whitney U 检验（2 在 性别 的两组间）：U = 2.5，Z = -2.028，P = 0.043"_qs));
        QVERIFY(lines.contains(u"2 的选项为有序等级，以选项的顺序 1、2、3… 为分值。"_qs));

        const CrossTable three = crossed(title, {{1, 1, 2}, {2, 3, 3}, {4, 5, 5}});
        QVERIFY(three.kruskalWallis && !three.mannWhitney && !three.trend);
        const QStringList threeLines = present(u"交叉"_qs, three, u"2"_qs, u"职称"_qs).tables.at(0).notes;
        QVERIFY2(
            threeLines.contains(u"Kruskal-Wallis H 检验（2 在 职称 的各组间）：H = 7.057，自由度 = 2，P = 0.029"_qs),
            qPrintable(threeLines.join(u'\n')));
        QVERIFY(!threeLines.join(u'\n').contains(u"线性趋势"_qs));

        // Two ordered scales: the trend alone, with the scale crossed with itself (r = 1, M² = n - 1).
        QStringList codes;
        for (const int code : {1, 2, 2, 3, 5})
            codes << scale.options.at(code - 1);
        const CrossTable both = crossTable(tally(codes, codes), scale, scale);
        QVERIFY(both.trend && !both.mannWhitney && !both.kruskalWallis);
        QVERIFY(std::abs(both.trend->m2 - 4) < 1e-9);

        // The same scale unordered: none of these lines.
        const CrossTable nominal =
            crossTable(tally({scale.options.at(0), scale.options.at(1)}, {u"男"_qs, u"女"_qs}), nominalScale, sex);
        QVERIFY(!nominal.trend && !nominal.mannWhitney && !nominal.kruskalWallis);

        // Median category: 1 1 2 2 3 2 3 4 4 5 sorted, the 5th and 6th answers are 2 and 3 (满意, 一般).
        const QString A1 = scale.options.at(0).trimmed();
        QStringList answers;
        for (const int code : {1, 1, 2, 2, 3, 2, 3, 4, 4, 5})
            answers << scale.options.at(code - 1);
        QVERIFY(present(u"2"_qs, frequency(tally(answers), scale))
                    .tables.at(0)
                    .notes.contains(u"中位数（按选项的等级顺序）：介于“%1”与“%2”之间。"_qs.arg(
                        scale.options.at(1).trimmed(), scale.options.at(2).trimmed())));
        QVERIFY(present(u"2"_qs, frequency(tally({answers.at(0), answers.at(0), answers.at(2)}), scale))
                    .tables.at(0)
                    .notes.contains(u"中位数（按选项的等级顺序）：%1。"_qs.arg(A1)));
    }

    // The outputs' table: the categories, then the codes that are none in the 不在选项中 row, an empty
    // code in 未填, and the rows of no counted project in a note.
    void outputsWithTheirStatuses()
    {
        Outputs o;
        o.projects = 4;
        o.filtered = true;
        OutputCategory sci{u"1"_qs, u"SCI论文"_qs, 6, 2, {2, 1, 0, 0, 0, 1}};
        o.categories << sci;
        const catalogue::Question &dm = question(Kind::Outputs, u"dm");
        o.statuses.add(catalogue::answer(dm, u"14"), u"14", 2);
        o.statuses.add(catalogue::answer(dm, u""), u"", 1);
        o.unmatched = 3;
        const Result r = present(u"产出"_qs, o);
        const Table &t = r.tables.at(0);
        QCOMPARE(t.rows.at(0), (QStringList{u"SCI论文"_qs, u"6"_qs, u"2"_qs, u"50.0"_qs, u"1.5"_qs}));
        QCOMPARE(t.rows.at(1).at(0), u"合计"_qs);
        QCOMPARE(rowOf(t, u"未填"_qs).mid(0, 2), (QStringList{u"未填"_qs, u"1"_qs}));
        QCOMPARE(rowOf(t, u"不在选项中"_qs).mid(0, 2), (QStringList{u"不在选项中"_qs, u"2"_qs}));
        QCOMPARE(t.rows.last().mid(0, 2), (QStringList{u"总计"_qs, u"9"_qs}));
        QVERIFY(
            t.notes.contains(u"另有 3 条产出的项目名称不是任何符合筛选条件的项目绩效调查表的项目名称，未计入。"_qs));
        QCOMPARE(tableTitled(r, u"不在选项中的答案"_qs)->rows, (QList<QStringList>{{u"14"_qs, u"2"_qs}}));
        QCOMPARE(r.chart.labels, (QStringList{u"SCI论文"_qs}));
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
