/*
 * Fills a test database with two sets of questionnaires whose answers are fixed, so that
 * statistics over them can be checked against known figures. One function writes the research
 * managers' table, the other the performance questionnaires and their outputs. Each works in one
 * transaction, so a failed insert leaves none of its rows. Changing a value or the order of rows
 * changes the expected figures.
 */
#include "Fixture.h"

#include "db/Transaction.h"

namespace fixture {

using testsupport::insertRow;

void addResearchManagers(testsupport::TempDatabase &db)
{
    struct Row {
        const char16_t *date, *unit, *nature, *level, *q2;
    };
    const QString ab = A + u"|"_qs + B, aOther = A + u"|其它(义诊)"_qs, ca = C + u"|"_qs + A;
    const Row rows[] = {
        {u"2010-05-01 10:00:00", u"甲医院", u"市直属单位", u"三级", u"满意"},
        {u"2011-03-02 09:00:00", u"乙医院", u"其它(民营)", u"二级", u"满意"},
        {u"2011-04-02 09:00:00", u"丙医院", u"中央单位", u"三级", u"一般"},
        {u"2011-06-01 09:00:00", u"丁医院", u"其它(企业)", u"一级", u""},
        {u"2011-07-01 09:00:00", u"甲医院", u"市直属单位", u"三级", u"很满意"},
        {u"2010-08-01 09:00:00", u"乙医院", u"市直属单位", u"二级", u"满意"},
        {u"2011-09-01 09:00:00", u"戊医院", u"区县级单位", u"社区", u"  "},
        {u"2011-10-01 09:00:00", u"己医院", u"中央单位", u"三级", u"不满意"},
    };
    // Matched to `rows` by position, so both arrays need eight entries in the same order.
    const QString q15[] = {ab, aOther, u"没什么作用"_qs, u""_qs, ca, B, B, A};
    db::Transaction tx(db.connection());
    for (int i = 0; i < 8; ++i) {
        const Row &r = rows[i];
        insertRow(db.connection(), u"tdc_kyglz"_qs,
                  {{u"填写日期"_qs, QString::fromUtf16(r.date)},
                   {u"单位名称"_qs, QString::fromUtf16(r.unit)},
                   {u"单位性质"_qs, QString::fromUtf16(r.nature)},
                   {u"单位级别"_qs, QString::fromUtf16(r.level)},
                   {u"Q2"_qs, QString::fromUtf16(r.q2)},
                   {u"Q15"_qs, q15[i]}});
    }
    tx.commit();
}

void addPerformance(testsupport::TempDatabase &db)
{
    const QString q2a[] = {u"3"_qs,   u"5"_qs,  u""_qs,  u"abc"_qs, u"8"_qs,
                           u"1.5"_qs, u"10"_qs, u"5"_qs, u"abc"_qs, u"1,5"_qs};
    db::Transaction tx(db.connection());
    // Runs on across the four add() calls, so names go from P0 to P99 and the ten values of q2a
    // all fall to the first group, 男/是.
    int p = 0;
    auto add = [&](const QString &sex, const QString &first, int n) {
        for (int i = 0; i < n; ++i, ++p) {
            insertRow(db.connection(), u"tdc_xmfzr"_qs,
                      {{u"填写日期"_qs, u"2011-05-01 00:00:00"_qs},
                       {u"项目名称"_qs, u"P%1%2"_qs.arg(p).arg(p == 0 ? u" "_qs : QString())},
                       {u"项目类别"_qs, p % 3 == 0 ? u"重点"_qs : u"联合攻关"_qs},
                       {u"性别"_qs, sex},
                       {u"qq1"_qs, first},
                       {u"q2a"_qs, p < 10 ? q2a[p] : QString()}});
        }
    };
    add(u"男"_qs, u"是"_qs, 10);
    add(u"女"_qs, u"是"_qs, 20);
    add(u"男"_qs, u"否"_qs, 30);
    add(u"女"_qs, u"否"_qs, 40);
    // xh starts at 1 in each call: P0 has 1 to 3 in category 1, then 1 again in category 8. The
    // project is written as "P0" without the trailing blank of its questionnaire, so joining the
    // two needs trimming.
    auto outputs = [&](const QString &project, const QString &dm, int n) {
        for (int i = 0; i < n; ++i)
            insertRow(
                db.connection(), u"tdc_ktcc"_qs,
                {{u"xmmc"_qs, project}, {u"dm"_qs, dm}, {u"xh"_qs, QString::number(i + 1)}, {u"name"_qs, u"论文"_qs}});
    };
    outputs(u"P0"_qs, u"1"_qs, 3);
    outputs(u"P0"_qs, u"8"_qs, 1);
    outputs(u"P1"_qs, u"1"_qs, 1);
    outputs(u"P2"_qs, u"1"_qs, 6);
    outputs(u"X"_qs, u"1"_qs, 2);
    tx.commit();
}

} // namespace fixture
