// The statistics on stored questionnaires: figures worked out by hand, the same figures counted again
// by queries written here, and every filter narrowing them.
#include "Fixture.h"
#include "TempDatabase.h"

#include "catalogue/Catalogue.h"
#include "db/Connection.h"
#include "statistics/Analysis.h"

#include <QSet>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using catalogue::Kind;
using namespace stats;

namespace {

// What the window's readers warm.
const QStringList kWarmed{u"tdc_kyglz"_qs, u"tdc_flyxgz"_qs, u"tdc_xmfzr"_qs, u"tdc_ktcc"_qs};

// Finds a question by its column or throws, so a wrong name in a test stops it there instead of
// dereferencing null. The reference is to the catalogue's own entry, whose address
// studyCoversEveryQuestion relies on.
const catalogue::Question &question(Kind kind, const char16_t *column)
{
    const catalogue::Question *q = findQuestion(kind, QStringView(column));
    if (!q)
        throw std::runtime_error("no such question");
    return *q;
}

// The answer column of a result's first table, as label → count.
QHash<QString, QString> countsOf(const Result &r)
{
    // The counts stay text, as the table shows them. Were a label to occur twice, the later row
    // would replace the earlier.
    QHash<QString, QString> c;
    for (const QStringList &row : r.tables.at(0).rows)
        c.insert(row.at(0), row.at(1));
    return c;
}

// For queries that give one number in one row. Values go in as parameters, in the order of the
// question marks.
qint64 sqlCount(db::Connection &c, const QString &sql, const db::Params &params = {})
{
    return c.query(sql, params).value(0, 0).toLongLong();
}

// A count as text, value by value in the order counted, for comparing two counts whole.
QStringList listed(const Tallies &tallies)
{
    // Nothing is sorted here, so two lists are equal only if the values also come in the same
    // order. That is what the parallel tests need to see.
    QStringList l;
    for (const Tally &t : tallies)
        l << t.value + u'\t' + t.second + u'\t' + QString::number(t.count);
    return l;
}

// The number of projects comes first, then one line per category: code, name, outputs, projects
// with any, and the spread of projects by number of outputs. A difference in any of them makes the
// lists differ.
QStringList listed(const Outputs &o)
{
    QStringList l{QString::number(o.projects)};
    for (const OutputCategory &c : o.categories) {
        QStringList with;
        for (const qint64 n : c.projectsWith)
            with << QString::number(n);
        l << u"%1 %2 %3 %4 %5"_qs.arg(c.code, c.name).arg(c.outputs).arg(c.projects).arg(with.join(u','));
    }
    return l;
}

} // namespace

class TestStatistics : public QObject {
    Q_OBJECT
private slots:
    void choiceByHandAndBySql()
    {
        testsupport::TempDatabase db;
        fixture::addResearchManagers(db);
        const Source source(db.connection());
        const Result r = analyse(source, Kind::ResearchManager, question(Kind::ResearchManager, u"Q2"), {});
        QCOMPARE(r.title, u"2、您对澄岳基金的项目立项审评方式的评价："_qs);
        const Table &t = r.tables.at(0);
        QCOMPARE(t.rows.at(0).mid(0, 4), (QStringList{u"很满意"_qs, u"1"_qs, u"12.5"_qs, u"16.7"_qs}));
        QCOMPARE(t.rows.at(1).mid(0, 4), (QStringList{u"满意"_qs, u"3"_qs, u"37.5"_qs, u"50.0"_qs}));
        QCOMPARE(t.rows.at(2).mid(0, 4), (QStringList{u"一般"_qs, u"1"_qs, u"12.5"_qs, u"16.7"_qs}));
        QCOMPARE(t.rows.at(3).mid(0, 4), (QStringList{u"不满意"_qs, u"1"_qs, u"12.5"_qs, u"16.7"_qs}));
        QCOMPARE(t.rows.at(4).mid(0, 4), (QStringList{u"很不满意"_qs, u"0"_qs, u"0.0"_qs, u"0.0"_qs}));
        QCOMPARE(t.rows.at(6).mid(0, 4), (QStringList{u"未填"_qs, u"2"_qs, u"25.0"_qs, u""_qs}));
        QCOMPARE(t.rows.at(7).mid(0, 4), (QStringList{u"总计"_qs, u"8"_qs, u"100.0"_qs, u""_qs}));
        // A second route: one count query per item.
        for (int i = 0; i < 5; ++i) {
            const QString item = t.rows.at(i).at(0);
            QCOMPARE(t.rows.at(i).at(1).toLongLong(),
                     sqlCount(db.connection(), uR"(select count(*) from tdc_kyglz where "Q2" = $1)"_qs, {item}));
        }
        QCOMPARE(t.rows.at(6).at(1).toLongLong(),
                 sqlCount(db.connection(), uR"(select count(*) from tdc_kyglz where trim("Q2") = '')"_qs));
        QCOMPARE(r.chart.labels, question(Kind::ResearchManager, u"Q2").options);
        QCOMPARE(r.chart.series.at(0), (QList<double>{1, 3, 1, 1, 0}));
    }

    // 8 questionnaires, 7 answered, 10 ticks: A by 4 (57.1 % of respondents, 40.0 % of ticks).
    void multiChoiceByHandAndBySql()
    {
        testsupport::TempDatabase db;
        fixture::addResearchManagers(db);
        const Result r =
            analyse(Source(db.connection()), Kind::ResearchManager, question(Kind::ResearchManager, u"Q15"), {});
        const Table &t = r.tables.at(0);
        QCOMPARE(t.rows.at(0).mid(0, 4), (QStringList{fixture::A, u"4"_qs, u"57.1"_qs, u"40.0"_qs}));
        QCOMPARE(t.rows.at(1).mid(0, 4), (QStringList{fixture::B, u"3"_qs, u"42.9"_qs, u"30.0"_qs}));
        QCOMPARE(t.rows.at(4).mid(0, 4), (QStringList{u"其它"_qs, u"1"_qs, u"14.3"_qs, u"10.0"_qs}));
        QCOMPARE(t.rows.at(6).mid(0, 4), (QStringList{u"回答次数"_qs, u"10"_qs, u""_qs, u"100.0"_qs}));
        QCOMPARE(t.rows.at(7).mid(0, 4), (QStringList{u"回答人数"_qs, u"7"_qs, u"87.5"_qs, u""_qs}));
        // Again by queries: a caption occurs as a whole segment of the stored text.
        const QString segment = uR"(select count(*) from tdc_kyglz where '|' || "Q15" || '|' like $1)"_qs;
        QCOMPARE(t.rows.at(0).at(1).toLongLong(),
                 sqlCount(db.connection(), segment, {u"%|"_qs + fixture::A + u"|%"_qs}));
        QCOMPARE(t.rows.at(1).at(1).toLongLong(),
                 sqlCount(db.connection(), segment, {u"%|"_qs + fixture::B + u"|%"_qs}));
        QCOMPARE(t.rows.at(4).at(1).toLongLong(), sqlCount(db.connection(), segment, {u"%|其它(%"_qs}));
        QCOMPARE(r.tables.at(1).title, u"“其它”的具体内容"_qs);
        QCOMPARE(r.tables.at(1).rows, (QList<QStringList>{{u"义诊"_qs, u"1"_qs}}));
    }

    // q2a of 10 projects: 1.5, 3, 5, 5, 8, 10 valid; "", the rest empty; abc twice and 1,5 invalid.
    void numericByHandAndBySql()
    {
        testsupport::TempDatabase db;
        fixture::addPerformance(db);
        const Result r = analyse(Source(db.connection()), Kind::Performance, question(Kind::Performance, u"q2a"), {});
        const Table &t = r.tables.at(0);
        QCOMPARE(t.rows.at(0), (QStringList{u"问卷数"_qs, u"100"_qs}));
        QCOMPARE(t.rows.at(1), (QStringList{u"有效数(n)"_qs, u"6"_qs}));
        QCOMPARE(t.rows.at(2), (QStringList{u"未填"_qs, u"91"_qs}));
        QCOMPARE(t.rows.at(3), (QStringList{u"无效"_qs, u"3"_qs}));
        QCOMPARE(t.rows.at(4), (QStringList{u"均值"_qs, u"5.42"_qs}));
        QCOMPARE(t.rows.at(9).at(1), u"3.5"_qs);
        QCOMPARE(t.rows.at(10).at(1), u"5"_qs);
        QCOMPARE(t.rows.at(11).at(1), u"7.25"_qs);
        QCOMPARE(t.rows.at(12).at(1), u"10"_qs);
        // The engine's own average of the values that are numbers.
        const QString numbers =
            testsupport::onServer()
                ? u"select avg(cast(q2a as double precision)) from tdc_xmfzr where q2a ~ '^[0-9][0-9.]*$'"_qs
                : u"select avg(cast(q2a as real)) from tdc_xmfzr where q2a glob '[0-9]*' and "
                  "q2a not glob '*[^0-9.]*'"_qs;
        const double avg = db.connection().query(numbers).value(0, 0).toDouble();
        QVERIFY(std::abs(avg - 32.5 / 6) < 1e-12);
        QCOMPARE(r.tables.last().rows, (QList<QStringList>{{u"abc"_qs, u"2"_qs, u"“abc”不是数字"_qs},
                                                           {u"1,5"_qs, u"1"_qs, u"“1,5”不是数字"_qs}}));
        QCOMPARE(r.chart.type, Chart::Type::Histogram);
    }

    // 性别 × qq1 [[10, 20], [30, 40]] by sex as columns: chi-square 50/63, df 1.
    void crossTableByHandAndBySql()
    {
        testsupport::TempDatabase db;
        fixture::addPerformance(db);
        const Result r = analyseCross(Source(db.connection()), Kind::Performance, question(Kind::Performance, u"qq1"),
                                      question(Kind::Performance, u"性别"), {});
        const Table &t = r.tables.at(0);
        QCOMPARE(t.header.mid(2), (QStringList{u"男"_qs, u"女"_qs, u"合计"_qs}));
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 2; ++col) {
                const qint64 n =
                    sqlCount(db.connection(), u"select count(*) from tdc_xmfzr where qq1 = $1 and 性别 = $2"_qs,
                             {t.rows.at(row * 3).at(0), t.header.at(2 + col)});
                QCOMPARE(t.rows.at(row * 3).at(2 + col).toLongLong(), n);
            }
        QCOMPARE(t.rows.at(0).mid(2), (QStringList{u"10"_qs, u"20"_qs, u"30"_qs}));
        QCOMPARE(t.notes.at(0), u"Pearson卡方 = 0.794，自由度 = 1，P = 0.373"_qs);
    }

    void outputsPerCategory()
    {
        testsupport::TempDatabase db;
        fixture::addPerformance(db);
        const Source source(db.connection());
        const Result r = analyse(source, Kind::Outputs, question(Kind::Outputs, u"dm"), {});
        const Table &t = r.tables.at(0), &d = r.tables.at(1);
        // SCI papers: 3 + 1 + 6 of P0 (stored as "P0 "), P1, P2; the orphan project's two are not counted.
        QCOMPARE(t.rows.at(0), (QStringList{u"SCI论文"_qs, u"10"_qs, u"3"_qs, u"3.0"_qs, u"0.1"_qs}));
        QCOMPARE(t.rows.at(7), (QStringList{u"发明专利"_qs, u"1"_qs, u"1"_qs, u"1.0"_qs, u"0.01"_qs}));
        QCOMPARE(t.rows.at(1).mid(1, 2), (QStringList{u"0"_qs, u"0"_qs}));
        QCOMPARE(t.rows.at(13), (QStringList{u"合计"_qs, u"11"_qs, u""_qs, u""_qs, u"0.11"_qs}));
        QCOMPARE(t.rows.at(14), (QStringList{u"未填"_qs, u"0"_qs, u""_qs, u""_qs, u""_qs}));
        QCOMPARE(t.rows.last().mid(0, 2), (QStringList{u"总计"_qs, u"11"_qs}));
        QCOMPARE(t.notes.at(1), u"另有 2 条产出的项目名称不是任何项目绩效调查表的项目名称，未计入。"_qs);
        QCOMPARE(d.header,
                 (QStringList{u"产出类别"_qs, u"0个"_qs, u"1个"_qs, u"2个"_qs, u"3个"_qs, u"4个"_qs, u"5个及以上"_qs}));
        QCOMPARE(d.rows.at(0), (QStringList{u"SCI论文"_qs, u"97"_qs, u"1"_qs, u"0"_qs, u"1"_qs, u"0"_qs, u"1"_qs}));
        QCOMPARE(t.rows.at(0).at(1).toLongLong(),
                 sqlCount(db.connection(), u"select count(*) from tdc_ktcc k where dm = '1' and exists (select 1 from "
                                           "tdc_xmfzr x where trim(x.项目名称) = k.xmmc)"_qs));
        QCOMPARE(r.chart.labels.size(), 13);
        QCOMPARE(r.chart.series.at(0).at(0), 10.0);
        // 重点: P0, P3, …, P99 (34 projects), of them P0 with outputs.
        Filter key;
        key.projectCategory = u"重点"_qs;
        const Table k = analyse(source, Kind::Outputs, question(Kind::Outputs, u"dm"), key).tables.at(0);
        QCOMPARE(k.rows.at(0), (QStringList{u"SCI论文"_qs, u"3"_qs, u"1"_qs, u"2.9"_qs, u"0.09"_qs}));
        QCOMPARE(k.notes.at(0), u"项目数：34（按项目名称计）。"_qs);
    }

    // Each filter, checked against a count query with the condition written out here.
    void filtersNarrowEveryFigure_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("condition");
        QTest::newRow("year") << u"year"_qs << u"2011"_qs << u"填写日期 like '2011-%'"_qs;
        QTest::newRow("unit") << u"unit"_qs << u"甲医院"_qs << u"单位名称 = '甲医院'"_qs;
        QTest::newRow("nature 其它 with texts") << u"nature"_qs << u"其它"_qs << u"单位性质 like '其它%'"_qs;
        QTest::newRow("nature") << u"nature"_qs << u"市直属单位"_qs << u"单位性质 = '市直属单位'"_qs;
        QTest::newRow("level") << u"level"_qs << u"三级"_qs << u"单位级别 = '三级'"_qs;
    }
    void filtersNarrowEveryFigure()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, condition);
        testsupport::TempDatabase db;
        fixture::addResearchManagers(db);
        Filter f;
        (field == u"year"     ? f.year
         : field == u"unit"   ? f.unit
         : field == u"nature" ? f.unitNature
                              : f.unitLevel) = value;
        const Source source(db.connection());
        const qint64 expected = sqlCount(db.connection(), u"select count(*) from tdc_kyglz where "_qs + condition);
        QVERIFY(expected > 0 && expected < 8);
        QCOMPARE(source.count(u"tdc_kyglz"_qs, f), expected);

        const Table q2 = analyse(source, Kind::ResearchManager, question(Kind::ResearchManager, u"Q2"), f).tables.at(0);
        QCOMPARE(q2.rows.last().at(1).toLongLong(), expected);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(q2.rows.at(i).at(1).toLongLong(),
                     sqlCount(db.connection(), uR"(select count(*) from tdc_kyglz where "Q2" = $1 and )"_qs + condition,
                              {q2.rows.at(i).at(0)}));
        const Table q15 =
            analyse(source, Kind::ResearchManager, question(Kind::ResearchManager, u"Q15"), f).tables.at(0);
        QCOMPARE(q15.rows.last().at(1).toLongLong(), expected);
        QCOMPARE(q15.rows.at(0).at(1).toLongLong(),
                 sqlCount(db.connection(),
                          uR"(select count(*) from tdc_kyglz where '|' || "Q15" || '|' like $1 and )"_qs + condition,
                          {u"%|"_qs + fixture::A + u"|%"_qs}));
    }

    void filterOnPerformanceAndNotApplicable()
    {
        testsupport::TempDatabase db;
        fixture::addResearchManagers(db);
        fixture::addPerformance(db);
        const Source source(db.connection());
        Filter f;
        f.projectCategory = u"重点"_qs;
        const Result cross = analyseCross(source, Kind::Performance, question(Kind::Performance, u"qq1"),
                                          question(Kind::Performance, u"性别"), f);
        const Table &t = cross.tables.at(0);
        // Two answers of three rows each fill rows 0 to 5, so row 6 is the total and its last cell
        // the grand total: the 34 projects of 重点.
        QCOMPARE(t.rows.at(6).last().toLongLong(), 34);
        QCOMPARE(t.rows.at(0).at(2).toLongLong(),
                 sqlCount(db.connection(),
                          u"select count(*) from tdc_xmfzr where 项目类别 = '重点' and qq1 = '是' and 性别 = '男'"_qs));
        // The cognition questionnaires have no project category: their tables say so and are not narrowed.
        const Table q2 = analyse(source, Kind::ResearchManager, question(Kind::ResearchManager, u"Q2"), f).tables.at(0);
        QCOMPARE(q2.rows.last().at(1), u"8"_qs);
        QVERIFY(q2.notes.contains(u"本问卷没有项目类别，项目类别的筛选条件未用于本表。"_qs));
        // A value with the engine's own quote and wildcard characters is a value, not a pattern.
        f = {};
        // If the text were pasted into the query, its quote would end the literal. Bound as a
        // value, it simply equals no stored answer and the count is 0.
        f.unitNature = u"其'%"_qs;
        QCOMPARE(source.count(u"tdc_kyglz"_qs, f), 0);
        f.unitNature = u"其它"_qs;
        f.year = u"2011"_qs;
        // Two filters hold together: of the questionnaires with a nature of 其它, only the 2 filled
        // in during 2011 remain. Their differing texts are counted under one label.
        QCOMPARE(countsOf(analyse(source, Kind::ResearchManager, question(Kind::ResearchManager, u"单位性质"), f))
                     .value(u"其它"_qs),
                 u"2"_qs);
    }

    void studyCoversEveryQuestion()
    {
        testsupport::TempDatabase db;
        fixture::addResearchManagers(db);
        fixture::addPerformance(db);
        const Study study = analyseStudy(Source(db.connection()), {});
        QCOMPARE(study.forms.size(), 4);
        // The forms come in a fixed order: research managers, non-stakeholders, performance,
        // outputs. A form without questionnaires is still there, with 0.
        QCOMPARE(study.forms.at(0).questionnaires, 8);
        QCOMPARE(study.forms.at(1).questionnaires, 0);
        QCOMPARE(study.forms.at(2).questionnaires, 100);
        // For the outputs this is the number of outputs, not of questionnaires: 11, without the
        // two of the orphan project.
        QCOMPARE(study.forms.at(3).questionnaires, 11);
        for (const FormResults &f : study.forms) {
            const auto list = questions(f.kind);
            // One result per question in the catalogue's order, so the index of a question is also
            // that of its result.
            QCOMPARE(f.results.size(), qsizetype(list.size()));
            for (std::size_t i = 0; i < list.size(); ++i)
                QCOMPARE(f.results.at(qsizetype(i)).title, questionTitle(*list[i]));
        }
        // The same figures as one question asked alone.
        const Result alone =
            analyse(Source(db.connection()), Kind::ResearchManager, question(Kind::ResearchManager, u"Q15"), {});
        const auto list = questions(Kind::ResearchManager);
        // Searched by address: question() returns the very entry that questions() points to. The
        // position found is then used as the index into the results.
        const auto at = std::find(list.begin(), list.end(), &question(Kind::ResearchManager, u"Q15")) - list.begin();
        QCOMPARE(study.forms.at(0).results.at(at).tables.at(0).rows, alone.tables.at(0).rows);
    }

    // Read in parallel, one range of rowids per reader, the counts are those of one read: the same
    // values in the same order of first appearance, a project's outputs summed across the ranges.
    void parallelReadsCountAsOneRead_data()
    {
        QTest::addColumn<int>("readers");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("warmed"); // each reader first read its part of every table
        // Different numbers of readers cut the rowids at different places, so a value or a project
        // split between ranges in one case may be whole in another.
        for (const int n : {2, 4, 7}) {
            const QByteArray r = QByteArray::number(n) + " readers, ";
            QTest::newRow(r + "no filter") << n << QString() << QString() << false;
            QTest::newRow(r + "year") << n << u"year"_qs << u"2011"_qs << false;
            QTest::newRow(r + "nature 其它") << n << u"nature"_qs << u"其它"_qs << false;
            QTest::newRow(r + "category 重点") << n << u"category"_qs << u"重点"_qs << false;
        }
        QTest::newRow("3 readers warmed, no filter") << 3 << QString() << QString() << true;
        QTest::newRow("3 readers warmed, category 重点") << 3 << u"category"_qs << u"重点"_qs << true;
    }
    void parallelReadsCountAsOneRead()
    {
        // Skipped before any data is made, as the insert below also orders by rowid, which the
        // local file's engine has.
        if (testsupport::onServer())
            QSKIP("the local file's readers of their own");
        QFETCH(int, readers);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, warmed);
        testsupport::TempDatabase db;
        fixture::addResearchManagers(db);
        fixture::addPerformance(db);
        // The outputs of P0, P1 and P2 interleaved, so that a project's rows fall in several ranges.
        db.connection().exec(u"insert into tdc_ktcc (xmmc, dm) select xmmc, dm from tdc_ktcc order by rowid desc"_qs);
        Filter f;
        if (field == u"year")
            f.year = value;
        else if (field == u"nature")
            f.unitNature = value;
        else if (field == u"category")
            f.projectCategory = value;
        // The pool is declared before the source that keeps a pointer to it, and so is destroyed
        // after it.
        Readers pool(db.connection(), readers, warmed ? kWarmed : QStringList());
        QCOMPARE(qsizetype(pool.connections().size()), qsizetype(readers));
        const Source one(db.connection()), parallel(db.connection(), &pool);
        for (const Kind kind : {Kind::ResearchManager, Kind::Performance}) {
            const Counted a = countForm(one, kind, f), b = countForm(parallel, kind, f);
            QCOMPARE(b.questionnaires, a.questionnaires);
            // The sizes are compared first: the loop goes through the columns of the single read
            // only and would not notice an extra one in the parallel result.
            QCOMPARE(b.columns.keys().size(), a.columns.keys().size());
            // Each column's tallies are compared in their order, so merging the ranges in the
            // order the readers finish would fail here even with right sums.
            for (auto it = a.columns.cbegin(); it != a.columns.cend(); ++it)
                QCOMPARE(listed(b.of(it.key())), listed(it.value()));
            // The pairs of columns, which cross tables are made from, are held to the same rule as
            // the single columns.
            QCOMPARE(b.pairs.size(), a.pairs.size());
            for (auto it = a.pairs.cbegin(); it != a.pairs.cend(); ++it)
                QCOMPARE(listed(b.of(it.key().first, it.key().second)), listed(it.value()));
        }
        const Outputs a = countOutputs(one, f), b = countOutputs(parallel, f);
        QCOMPARE(listed(b), listed(a));
        // By hand, every output row twice now: SCI papers 20 of P0, P1, P2 (of 重点 only P0: 6 of 34).
        if (field.isEmpty()) {
            QCOMPARE(countForm(parallel, Kind::Performance, f).questionnaires, 100);
            QCOMPARE(b.categories.at(0).outputs, 20);
            // The last place stands for five or more. After the doubling P1 has 2 outputs and
            // stays below it; summed per range instead of per project, P0 and P2 could land too
            // low as well.
            QCOMPARE(b.categories.at(0).projectsWith.at(5), 2); // P0 with 6, P2 with 12
        } else if (field == u"category") {
            QCOMPARE(b.projects, 34);
            QCOMPARE(b.categories.at(0).outputs, 6);
        }
        // The same comparison once more through analyseCross, so that the finished table is
        // covered and not just the counts beneath it.
        const Result cross = analyseCross(parallel, Kind::Performance, question(Kind::Performance, u"qq1"),
                                          question(Kind::Performance, u"性别"), f);
        QCOMPARE(cross.tables.at(0).rows, analyseCross(one, Kind::Performance, question(Kind::Performance, u"qq1"),
                                                       question(Kind::Performance, u"性别"), f)
                                              .tables.at(0)
                                              .rows);
    }

    // A count stopped from another thread fails as interrupted, and so does every read until resumed.
    void interruptedReadersStopUntilResumed()
    {
        if (testsupport::onServer())
            QSKIP("the local file's readers of their own");
        testsupport::TempDatabase db;
        fixture::addPerformance(db);
        Readers pool(db.connection(), 3);
        const Source parallel(db.connection(), &pool);
        // Called before any count has begun. The interrupt must be remembered, not just stop a
        // query already running, or both counts below would succeed.
        pool.interrupt();
        QVERIFY_THROWS_EXCEPTION(db::Error, countForm(parallel, Kind::Performance, {}));
        QVERIFY_THROWS_EXCEPTION(db::Error, countOutputs(parallel, {}));
        pool.resume();
        // After resuming, the same pool counts in full again: its connections outlive the
        // interrupt, and nothing of the failed counts is left in the result.
        QCOMPARE(countForm(parallel, Kind::Performance, {}).questionnaires, 100);
        QCOMPARE(countOutputs(parallel, {}).categories.at(0).outputs, 10);
    }

    // A statement stopped from another thread fails on either engine (the file's interrupt, the server's
    // cancel) instead of running on, and the connection goes on working.
    void interruptStopsTheRunningStatement()
    {
        testsupport::TempDatabase db;
        db::Connection &c = db.connection();
        std::atomic<bool> done = false;
        std::thread stopper([&] {
            // Again and again: an interrupt that comes before the statement has begun does nothing.
            while (!done) {
                c.interrupt();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        bool failed = false;
        try {
            c.query(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000000) "
                    "select count(*) from n"_qs);
        } catch (const db::Error &) {
            failed = true;
        }
        done = true;
        stopper.join();
        QVERIFY(failed);
        QCOMPARE(c.query(u"select count(*) from tdc_kyglz"_qs).value(0, 0), u"0"_qs);
    }

    // Warming is only for the caches: a table it cannot read (or a warming stopped at once) leaves the
    // readers open and their counts whole; an interrupt that finds the readers done warming stops the
    // next count as before.
    void warmingLeavesTheReadersAsTheyWere()
    {
        if (testsupport::onServer())
            QSKIP("the local file's readers of their own");
        testsupport::TempDatabase db;
        fixture::addPerformance(db);
        const Source one(db.connection());
        // Counted over the single connection, as the figure the readers have to reach.
        const qint64 all = countForm(one, Kind::Performance, {}).questionnaires;
        {
            // The unknown table comes first in the list, so its failure happens before the tables
            // that do exist are read. All 3 readers must still open.
            Readers pool(db.connection(), 3, QStringList{u"tdc_nosuch"_qs} + kWarmed);
            QCOMPARE(qsizetype(pool.connections().size()), qsizetype(3));
            QCOMPARE(countForm(Source(db.connection(), &pool), Kind::Performance, {}).questionnaires, all);
        }
        Readers stopped(db.connection(), 4, kWarmed);
        // Stops the warming only. Unlike interrupt(), it needs no resume() before the next count.
        stopped.stopWarming();
        const Source parallel(db.connection(), &stopped);
        QCOMPARE(listed(countForm(parallel, Kind::Performance, {}).of(u"性别"_qs)),
                 listed(countForm(one, Kind::Performance, {}).of(u"性别"_qs)));
        // Checked after a count has used the pool, when all 4 readers have to be open, although
        // their warming was cut short.
        QVERIFY(stopped.ready());
        QCOMPARE(stopped.opened(), std::size_t(4));
        // This interrupt comes when no count is running and the warming is over, yet it has to
        // hold until resume().
        stopped.interrupt();
        QVERIFY_THROWS_EXCEPTION(db::Error, countForm(parallel, Kind::Performance, {}));
        stopped.resume();
        QCOMPARE(countForm(parallel, Kind::Performance, {}).questionnaires, all);
        // Dropped while warming: nothing waits for the warming to end.
        Readers(db.connection(), 4, kWarmed);
    }

    // The readers open with the key derived once: it opens the file as the passphrase does, another
    // passphrase's does not, and a file that cannot be read gives none.
    void readersOpenWithTheKeyDerivedOnce()
    {
        if (testsupport::onServer())
            QSKIP("the local file's key");
        testsupport::TempDatabase db;
        fixture::addPerformance(db);
        // Needs the path as well as the passphrase, since the key is derived for this one file.
        const QString raw = Readers::derivedKey(db.path(), db.key());
        // The derived key is text in the form of a blob literal, which open() takes in the place
        // of a passphrase.
        QVERIFY(raw.startsWith(u"x'"_qs));
        db::Connection derived;
        derived.open(db.path(), raw);
        // Opening alone might not show that the key is right; reading a table's 100 rows does.
        QCOMPARE(derived.query(u"select count(*) from tdc_xmfzr"_qs).value(0, 0), u"100"_qs);
        db::Connection other;
        // Deriving from a wrong passphrase gives no error by itself. It shows when the file is
        // opened with the result.
        QVERIFY_THROWS_EXCEPTION(db::Error, other.open(db.path(), Readers::derivedKey(db.path(), u"另一个"_qs)));
        // A missing file gives an empty text and no exception, so a caller has to test for it.
        QVERIFY(Readers::derivedKey(db.directory() + u"/none.db"_qs, db.key()).isEmpty());
        Readers pool(db.connection(), 3);
        // Every reader holds the derived key and not the passphrase, which shows that none of them
        // derived it again.
        for (db::Connection *c : pool.connections())
            QCOMPARE(c->key(), raw);
    }

    // Stored texts the forms would not write, read through the source and every filter as the tables
    // read them: blanks dropped, dates that are no real date invalid, values that are no item apart.
    void awkwardTextsThroughTheSourceAndTheFilters()
    {
        testsupport::TempDatabase db;
        fixture::addPerformance(db);
        struct Row {
            const char16_t *date, *unit, *level, *title;
        };
        const Row rows[] = {
            {u" 2010-01-01", u" 甲医院", u"三级 ", u"正高 "},
            {u"2010-1-5", u"甲医院", u"三级", u"正高"},
            {u"2010-02-30 10:00:00", u"乙医院", u"三级", u"教授"},
            {u"不详", u"乙医院 ", u"二级", u"副高"},
            {u"2010-05-01 10:00:00", u"乙医院", u"四级", u""},
            {u"2011-01-01 00:00:00", u"甲医院", u"二级", u"正高"},
        };
        for (const Row &r : rows)
            testsupport::insertRow(db.connection(), u"tdc_kyglz"_qs,
                                   {{u"填写日期"_qs, QString::fromUtf16(r.date)},
                                    {u"单位名称"_qs, QString::fromUtf16(r.unit)},
                                    {u"单位级别"_qs, QString::fromUtf16(r.level)},
                                    {u"技术职称"_qs, QString::fromUtf16(r.title)}});
        const Source source(db.connection());
        const Kind kyglz = Kind::ResearchManager;
        QCOMPARE(source.years(), (QStringList{u"2010"_qs, u"2011"_qs}));
        QCOMPARE(source.units(), (QStringList{u"乙医院"_qs, u"甲医院"_qs}));

        // The year table: " 2010-01-01" and "2010-1-5" in 2010, "2010-02-30" and 不详 invalid.
        const Result years = analyse(source, kyglz, question(kyglz, u"填写日期"), {});
        QHash<QString, QString> c = countsOf(years);
        QCOMPARE(c.value(u"2010"_qs), u"3"_qs);
        QCOMPARE(c.value(u"2011"_qs), u"1"_qs);
        QCOMPARE(c.value(u"无效"_qs), u"2"_qs);
        QVERIFY(!c.contains(u"不详"_qs));
        // The year filter takes what the table counts as 2010, no more.
        Filter f;
        f.year = u"2010"_qs;
        QCOMPARE(source.count(u"tdc_kyglz"_qs, f), 3);
        QCOMPARE(countForm(source, kyglz, f).questionnaires, 3);
        QCOMPARE(countsOf(analyse(source, kyglz, question(kyglz, u"填写日期"), f)).value(u"2010"_qs), u"3"_qs);
        QCOMPARE(countsOf(analyse(source, kyglz, question(kyglz, u"技术职称"), f)).value(u"总计"_qs), u"3"_qs);
        QCOMPARE(source.read(u"tdc_kyglz"_qs, {u"单位名称"_qs}, f).rowCount(), 3);
        QCOMPARE(source.column(u"tdc_kyglz"_qs, u"填写日期"_qs, f),
                 (QStringList{u" 2010-01-01"_qs, u"2010-1-5"_qs, u"2010-05-01 10:00:00"_qs}));

        // 技术职称: "正高 " and 正高 one row; 教授 not among the items, outside the valid base.
        const Result title = analyse(source, kyglz, question(kyglz, u"技术职称"), {});
        c = countsOf(title);
        QCOMPARE(c.value(u"正高"_qs), u"3"_qs);
        QCOMPARE(c.value(u"不在选项中"_qs), u"1"_qs);
        QCOMPARE(c.value(u"未填"_qs), u"1"_qs);
        QCOMPARE(c.value(u"有效合计"_qs), u"4"_qs);
        QCOMPARE(title.tables.at(0).rows.at(0).at(3), u"75.0"_qs);

        // Each filter of an item or a unit drops the blanks around the stored text; a level that is no
        // item passes nothing, as no table counts it as that level.
        const struct {
            QString Filter::*field;
            QString value;
            qint64 count;
        } filters[] = {
            {&Filter::unit, u"甲医院"_qs, 3},     {&Filter::unit, u" 乙医院"_qs, 3},
            {&Filter::unitLevel, u"三级"_qs, 3},  {&Filter::unitLevel, u"四级"_qs, 0},
            {&Filter::unitLevel, u"二级 "_qs, 2},
        };
        for (const auto &[field, value, count] : filters) {
            Filter g;
            g.*field = value;
            QCOMPARE(source.count(u"tdc_kyglz"_qs, g), count);
            QCOMPARE(countForm(source, kyglz, g).questionnaires, count);
        }
        Filter both;
        both.year = u"2010"_qs;
        both.unitLevel = u"三级"_qs;
        QCOMPARE(source.count(u"tdc_kyglz"_qs, both), 2);

        // qq10 is asked of management projects only: the fixture's have no content class, so not asked.
        c = countsOf(analyse(source, Kind::Performance, question(Kind::Performance, u"qq10"), {}));
        QCOMPARE(c.value(u"不适用"_qs), u"100"_qs);
        QCOMPARE(c.value(u"未填"_qs), u"0"_qs);

        // Outputs join by the project name with blanks dropped on both sides; a code that is no
        // category is counted in 不在选项中, an empty one in 未填, and a project of no questionnaire in
        // a note.
        for (const auto &[project, dm] : {std::pair{u" P1"_qs, u" 8"_qs}, {u"P1"_qs, u"14"_qs}, {u"P2 "_qs, u""_qs}})
            testsupport::insertRow(db.connection(), u"tdc_ktcc"_qs, {{u"xmmc"_qs, project}, {u"dm"_qs, dm}});
        const Outputs o = countOutputs(source, {});
        QCOMPARE(o.categories.at(7).outputs, 2); // P0's and P1's 发明专利
        QCOMPARE(o.statuses.notAmongItems, 1);
        QCOMPARE(o.statuses.empty, 1);
        QCOMPARE(o.unmatched, 2); // X's
        const Table t = analyseOutputs(o).tables.at(0);
        QCOMPARE(countsOf(analyseOutputs(o)).value(u"不在选项中"_qs), u"1"_qs);
        QCOMPARE(t.rows.last().mid(0, 2), (QStringList{u"总计"_qs, u"14"_qs}));
        // Filtered, the outputs of the projects left out are said to be left out by the filter.
        Filter key;
        key.projectCategory = u"重点"_qs; // P0, P3, …: P1's 3, P2's 7 and X's 2 left out
        const Table k = analyseOutputs(countOutputs(source, key)).tables.at(0);
        QCOMPARE(k.notes.at(1), u"另有 12 条产出的项目名称不是任何符合筛选条件的项目绩效调查表的项目名称，未计入。"_qs);
    }

    void questionLookup()
    {
        QCOMPARE(findKind(u"xmfzr"), std::optional<Kind>(Kind::Performance));
        QCOMPARE(findKind(u"TDC_KYGLZ"), std::optional<Kind>(Kind::ResearchManager));
        QVERIFY(!findKind(u"user"));
        QCOMPARE(findQuestion(Kind::ResearchManager, u"q15")->column, u"Q15"_qs);
        QCOMPARE(findQuestion(Kind::Performance, u"xb")->column, u"性别"_qs);
        QVERIFY(!findQuestion(Kind::ResearchManager, u"Q17"));      // kept in the row, not asked
        QVERIFY(!findQuestion(Kind::Performance, u"项目分类其他")); // the text of "其它", shown with 项目分类
        // The paper's number once, the item's own.
        QCOMPARE(questionTitle(*findQuestion(Kind::Performance, u"q2a")), u"2.1 课题经费获得情况：拨款（万元）"_qs);
        QCOMPARE(questionTitle(*findQuestion(Kind::Performance, u"qq13")), u"13、您对澄岳基金的其它看法和建议："_qs);
        QCOMPARE(questionTitle(*findQuestion(Kind::ResearchManager, u"Q2")),
                 u"2、您对澄岳基金的项目立项审评方式的评价："_qs);
    }

    // The paper's order: the textbooks (stored after the last question) stand with the other books,
    // and every label of a list is its own, where the performance form numbers each page from 1.
    void questionsInThePapersOrder()
    {
        QStringList columns, labels;
        for (const catalogue::Question *q : questions(Kind::Performance)) {
            columns << q->column;
            labels << questionLabel(Kind::Performance, *q);
        }
        QCOMPARE(columns.mid(columns.indexOf(u"q42a"_qs), 4),
                 (QStringList{u"q42a"_qs, u"q42b"_qs, u"q42c"_qs, u"q42d"_qs}));
        QCOMPARE(columns.last(), u"qq13"_qs);
        QVERIFY(columns.indexOf(u"q48"_qs) < columns.indexOf(u"qq1"_qs));
        QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
        QCOMPARE(labels.at(columns.indexOf(u"q1"_qs)), u"课题的绩效信息 · 1、课题计划完成情况："_qs);
        QCOMPARE(labels.at(columns.indexOf(u"qq1"_qs)),
                 u"澄岳基金的相关信息 · 1、本项目是否为您首次获得的科研课题："_qs);
        // A form numbered once through needs no section.
        for (const catalogue::Question *q : questions(Kind::ResearchManager))
            QCOMPARE(questionLabel(Kind::ResearchManager, *q), questionTitle(*q));
    }
};

// The statistics draw nothing, so a core application is enough and the test runs without a display
// or a platform plugin.
QTEST_GUILESS_MAIN(TestStatistics)
#include "tst_statistics.moc"
