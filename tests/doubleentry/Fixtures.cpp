/*
 * Fills two databases with typings of the same questionnaires and states, as strings, the
 * differences a comparison of them must report. Both fill functions start from a shared set of
 * agreeing rows, then add rows that agree in meaning but not in spelling, rows that really differ,
 * and rows that only one side has. The expected list is written by hand against those rows, so a
 * change to a row must be matched there. The last function flattens report rows into the same
 * slash-joined form, so both lists can be compared as plain text.
 */
#include "Fixtures.h"

using testsupport::ColumnValues;
using testsupport::insertRow;

namespace fixtures {

namespace {

void kyglz(db::Connection &c, const ColumnValues &v)
{
    insertRow(c, u"tdc_kyglz"_qs, v);
}
void flyxgz(db::Connection &c, const ColumnValues &v)
{
    insertRow(c, u"tdc_flyxgz"_qs, v);
}
void xmfzr(db::Connection &c, const ColumnValues &v)
{
    insertRow(c, u"tdc_xmfzr"_qs, v);
}
void ktcc(db::Connection &c, const QString &project, const QString &dm, const QString &xh, const ColumnValues &v)
{
    // The fixed columns tie an output to its project by name, and to its place by dm and xh; the
    // caller's columns follow them.
    ColumnValues all{{u"xmmc"_qs, project}, {u"txsj"_qs, u"2024-03-01"_qs}, {u"dm"_qs, dm}, {u"xh"_qs, xh}};
    all += v;
    insertRow(c, u"tdc_ktcc"_qs, all);
}

// What both typings agree on (the second one types it in another way where that must not count).
void common(db::Connection &c, bool second)
{
    // Over a week lies between the two fill dates, yet no difference is expected: in this form the
    // date neither pairs records nor counts as an answer.
    kyglz(c, {{u"单位名称"_qs, u"戊医院"_qs},
              {u"填写日期"_qs, second ? u"2024-03-09 09:00:00"_qs : u"2024-03-01 10:00:00"_qs},
              {u"Q2"_qs, u"满意"_qs},
              {u"Q15"_qs, u"没什么作用"_qs}});
    xmfzr(c, {{u"项目名称"_qs, u"项目三"_qs}, {u"填写日期"_qs, u"2024-03-01 00:00:00"_qs}, {u"q41a"_qs, u"2"_qs}});
    ktcc(c, u"项目三"_qs, u"2"_qs, u"1"_qs, {{u"name"_qs, u"统计源论文"_qs}, {u"name1"_qs, u"某杂志"_qs}});
}

} // namespace

void fillFirst(db::Connection &c)
{
    common(c, false);
    // Against the second typing only Q1 and Q2 differ here. The trailing blanks, the order of the
    // Q15 pieces and the line ending in Q18 must not count, nor the blank before the unit name
    // there.
    kyglz(c, {{u"单位名称"_qs, u"甲医院"_qs},
              {u"填写日期"_qs, u"2024-03-01 10:00:00"_qs},
              {u"单位性质"_qs, u"中央单位 "_qs},
              {u"Q1"_qs, u"其它(科研)"_qs},
              {u"Q2"_qs, u"满意"_qs},
              {u"Q15"_qs, u"社区的医疗与服务能力|其它(培训|进修)"_qs},
              {u"Q18"_qs, u"第一行\n第二行 "_qs}});
    kyglz(c, {{u"单位名称"_qs, u"乙医院"_qs},
              {u"填写日期"_qs, u"2024-03-01 11:00:00"_qs},
              {u"Q8"_qs, QString()},
              {u"Q15"_qs, u"社区的医疗与服务能力|为医改政策的建立提供依据"_qs}});
    kyglz(c, {{u"单位名称"_qs, u"丙医院"_qs}, {u"填写日期"_qs, u"2024-03-01 12:00:00"_qs}});

    // This form pairs by unit and day: 10:00 here and 15:30 in the second typing still meet as
    // 2024-03-05.
    flyxgz(c, {{u"单位名称"_qs, u"己单位"_qs},
               {u"填写日期"_qs, u"2024-03-05 10:00:00"_qs},
               {u"Q1"_qs, u"很了解 "_qs},
               {u"工作年限"_qs, u"5-10年"_qs}});
    flyxgz(c, {{u"单位名称"_qs, u"庚单位"_qs}, {u"填写日期"_qs, u"2024-03-06 10:00:00"_qs}});

    xmfzr(c, {{u"项目名称"_qs, u"项目一"_qs},
              {u"填写日期"_qs, u"2024-03-01 00:00:00"_qs},
              {u"出生日期"_qs, u"1970-01-05"_qs},
              {u"学位"_qs, u"博士"_qs},
              {u"q2a"_qs, u"5"_qs},
              {u"q2b"_qs, QString()},
              {u"q41a"_qs, u"3"_qs}});
    // 2.50 here and 2.5 in the second typing are one number, so this output adds no line to the
    // expected list.
    ktcc(c, u"项目一"_qs, u"1"_qs, u"1"_qs, {{u"name"_qs, u"论文甲"_qs}, {u"l_num1"_qs, u"2.50"_qs}});
    ktcc(c, u"项目一"_qs, u"1"_qs, u"2"_qs, {{u"name"_qs, u"论文乙"_qs}, {u"l_num2"_qs, u"1"_qs}});
    ktcc(c, u"项目一"_qs, u"3"_qs, u"1"_qs, {{u"name"_qs, u"著作甲"_qs}});
    ktcc(c, u"项目一"_qs, u"13"_qs, u"1"_qs, {{u"name"_qs, u"新技术甲"_qs}, {u"name1"_qs, u"新技术"_qs}});
    xmfzr(c, {{u"项目名称"_qs, u"项目二"_qs}, {u"填写日期"_qs, u"2024-03-01 00:00:00"_qs}});
    // The second typing lacks this project, so its two outputs appear only as a count in the
    // project's single line, not as lines of their own.
    ktcc(c, u"项目二"_qs, u"1"_qs, u"1"_qs, {{u"name"_qs, u"论文丙"_qs}});
    ktcc(c, u"项目二"_qs, u"2"_qs, u"1"_qs, {{u"name"_qs, u"论文丁"_qs}});
}

void fillSecond(db::Connection &c)
{
    common(c, true);
    kyglz(c, {{u"单位名称"_qs, u" 甲医院"_qs},
              {u"填写日期"_qs, u"2024-03-08 16:00:00"_qs},
              {u"单位性质"_qs, u"中央单位"_qs},
              {u"Q1"_qs, u"其它(教学)"_qs},
              {u"Q2"_qs, u"一般"_qs},
              {u"Q15"_qs, u"其它(培训|进修)|社区的医疗与服务能力"_qs},
              {u"Q18"_qs, u"第一行\r\n第二行"_qs}});
    kyglz(c, {{u"单位名称"_qs, u"乙医院"_qs},
              {u"填写日期"_qs, u"2024-03-08 17:00:00"_qs},
              {u"Q8"_qs, u"有(某基金)"_qs},
              {u"Q15"_qs, u"社区的医疗与服务能力"_qs}});
    kyglz(c, {{u"单位名称"_qs, u"丁医院"_qs}, {u"填写日期"_qs, u"2024-03-08 18:00:00"_qs}});

    flyxgz(c, {{u"单位名称"_qs, u"己单位"_qs},
               {u"填写日期"_qs, u"2024-03-05 15:30:00"_qs},
               {u"Q1"_qs, u"了解"_qs},
               {u"工作年限"_qs, u" 5-10年"_qs}});

    // Of these columns the fill date, 学位 and q41a must be reported. 1970-1-5 equals 1970-01-05,
    // 5.0 equals 5, and a lone blank equals the null q2b.
    xmfzr(c, {{u"项目名称"_qs, u"项目一"_qs},
              {u"填写日期"_qs, u"2024-03-02"_qs},
              {u"出生日期"_qs, u"1970-1-5"_qs},
              {u"学位"_qs, u"硕士"_qs},
              {u"q2a"_qs, u"5.0"_qs},
              {u"q2b"_qs, u" "_qs},
              {u"q41a"_qs, u"4"_qs}});
    ktcc(c, u"项目一"_qs, u"1"_qs, u"1"_qs, {{u"name"_qs, u"论文甲"_qs}, {u"l_num1"_qs, u"2.5"_qs}});
    ktcc(c, u"项目一"_qs, u"1"_qs, u"2"_qs, {{u"name"_qs, u"论文乙"_qs}, {u"l_num2"_qs, u"2"_qs}});
    ktcc(c, u"项目一"_qs, u"8"_qs, u"1"_qs, {{u"name"_qs, u"专利甲"_qs}});
    ktcc(c, u"项目一"_qs, u"13"_qs, u"1"_qs, {{u"name"_qs, u"新技术甲"_qs}, {u"name1"_qs, u"新方法"_qs}});
}

QStringList expectedDifferences(bool withNonStakeholder)
{
    // Whole missing records leave dm, xh and column empty, hence four slashes in a row; a
    // differing field outside the outputs leaves just dm and xh empty, hence three.
    QStringList e{
        u"认知信息调查表-科研管理者/丙医院/仅在 A 中////有/无"_qs,
        u"认知信息调查表-科研管理者/丁医院/仅在 B 中////无/有"_qs,
        u"认知信息调查表-科研管理者/乙医院/字段不同///Q8/（未填）/有(某基金)"_qs,
        u"认知信息调查表-科研管理者/乙医院/字段不同///Q15/社区的医疗与服务能力|为医改政策的建立提供依据/社区的医疗与服务能力"_qs,
        u"认知信息调查表-科研管理者/甲医院/字段不同///Q1/其它(科研)/其它(教学)"_qs,
        u"认知信息调查表-科研管理者/甲医院/字段不同///Q2/满意/一般"_qs,
    };
    // These two lines apply only if the form was compared at all: 16 lines with them, 14 without.
    if (withNonStakeholder)
        e << u"认知信息调查表-非利益相关者/己单位，2024-03-05/字段不同///Q1/很了解 /了解"_qs
          << u"认知信息调查表-非利益相关者/庚单位，2024-03-06/仅在 A 中////有/无"_qs;
    e << u"项目绩效调查表-项目承担人/项目一/字段不同///填写日期/2024-03-01 00:00:00/2024-03-02"_qs
      << u"项目绩效调查表-项目承担人/项目一/字段不同///学位/博士/硕士"_qs
      << u"项目绩效调查表-项目承担人/项目一/字段不同///q41a/3/4"_qs
      << u"项目绩效调查表-项目承担人/项目一/产出字段不同/1 SCI论文/2/l_num2/1/2"_qs
      << u"项目绩效调查表-项目承担人/项目一/产出仅在 A 中/3 主编出版著作/1//有/无"_qs
      << u"项目绩效调查表-项目承担人/项目一/产出仅在 B 中/8 发明专利/1//无/有"_qs
      << u"项目绩效调查表-项目承担人/项目一/产出字段不同/13 新技术、新方法、新标准、新规范、新政策/1/name1/新技术/新方法"_qs
      << u"项目绩效调查表-项目承担人/项目二/仅在 A 中////有（产出 2 条）/无"_qs;
    return e;
}

// Needs rows of at least 11 cells. It drops the output name, question number and question text,
// which the expected strings leave out.
QStringList projected(const std::vector<QStringList> &rows)
{
    QStringList out;
    // 问卷, 单位或项目, 差异, 产出类别, 产出序号, 产出名称, 题号, 字段, 题目, A, B
    for (const QStringList &r : rows)
        out << QStringList{r[0], r[1], r[2], r[3], r[4], r[7], r[9], r[10]}.join(u'/');
    return out;
}

} // namespace fixtures
