/*
 * Inserts a known set of questionnaire and output rows into a temporary database, which the
 * analysis tests export and compare cell by cell. fill() walks the catalogue's questions to build
 * its questionnaire rows, so a question added to a form gets a value without a change here, while
 * fillAwkward() spells out its columns and sets just those. The tests compare by row position, so
 * the order of the inserts matters: a new row belongs after the others of its table, and the
 * expected lists and counts change with it. Both functions only insert, so they can run one after
 * the other on the same database.
 */
#include "Fixture.h"

#include "catalogue/Catalogue.h"

namespace analysisfixture {

using testsupport::ColumnValues;

namespace {

// Every column of the form filled with the first item, a number or a text, then the given changes.
ColumnValues answered(catalogue::Kind kind, const ColumnValues &changes)
{
    // The default given for each type is one the form accepts. Only the columns named in the
    // changes can therefore end up as unexpected values, which keeps the list the summary test
    // expects short.
    ColumnValues values;
    for (const catalogue::Question &q : catalogue::form(kind).questions) {
        QString v;
        switch (q.type) {
        case catalogue::AnswerType::Choice:
        case catalogue::AnswerType::MultiChoice:
            // Item 0 is the first of the form and is exported as code 1, which is why the tests
            // expect q1 of the first performance row to read back as 1.
            v = catalogue::encodeChoice(q, 0, u"说明"_qs);
            break;
        case catalogue::AnswerType::Number:
            v = u"3"_qs;
            break;
        case catalogue::AnswerType::Date:
            v = u"1975-06-30"_qs;
            break;
        case catalogue::AnswerType::DateTime:
            // The seconds are not zero, so a format or reader that dropped them would fail the
            // round trip.
            v = u"2011-07-15 09:30:05"_qs;
            break;
        case catalogue::AnswerType::Text:
            // The variable's name makes the text differ from column to column, so two text columns
            // swapped by an export would show up in the comparison.
            v = u"文本 "_qs + q.variable;
            break;
        }
        // A change whose column belongs to no question of the form is ignored without a message,
        // so a misspelt column name leaves the default in place. If a column is given twice, the
        // last value wins.
        for (const auto &[column, value] : changes)
            if (column == q.column)
                v = value;
        values.push_back({q.column, v});
    }
    return values;
}

// Every column empty but the given ones.
ColumnValues blank(catalogue::Kind kind, const ColumnValues &changes)
{
    ColumnValues values;
    for (const catalogue::Question &q : catalogue::form(kind).questions) {
        // An empty text stands for a question left unanswered; the tests expect such cells to be
        // read as 未填, not as zero or as an unexpected value.
        QString v = u""_qs;
        for (const auto &[column, value] : changes)
            if (column == q.column)
                v = value;
        values.push_back({q.column, v});
    }
    return values;
}

} // namespace

void fill(testsupport::TempDatabase &t)
{
    using catalogue::Kind;
    db::Connection &c = t.connection();
    // Six characters repeated 60 times make 360 characters, or 1080 bytes in UTF-8, well past the
    // 255 bytes of a short SPSS string. The tail adds a line break, a comma and quotes, so the
    // same memo also tests the CSV quoting.
    const QString memo = QString(u"很长的意见，"_qs).repeated(60) + u"\n第二行, \"引号\""_qs;
    // The bars inside the parentheses are typed text and do not separate items. Q15 therefore
    // holds three pieces, the last being 其它 with the text 甲|乙, and the summary test expects none
    // of them to be reported.
    testsupport::insertRow(
        c, u"tdc_kyglz"_qs,
        answered(Kind::ResearchManager, {{u"单位名称"_qs, u"北京协和医院"_qs},
                                         {u"单位性质"_qs, u"其它(部队|地方, 合办)"_qs},
                                         {u"Q7"_qs, u"50%- 70%"_qs},
                                         {u"Q15"_qs, u"社区的医疗与服务能力|为医改政策的建立提供依据|其它(甲|乙)"_qs},
                                         {u"Q18"_qs, memo}}));
    // An empty questionnaire but for its unit, and answers from another copy.
    testsupport::insertRow(c, u"tdc_kyglz"_qs,
                           blank(Kind::ResearchManager, {{u"单位名称"_qs, u"朝阳区社区卫生中心"_qs},
                                                         {u"填写日期"_qs, u"2011-07-16"_qs},
                                                         {u"Q2"_qs, u"非常满意"_qs},
                                                         {u"Q15"_qs, u"没什么作用|别的"_qs}}));
    // The blanks at the ends of Q1 and Q14 are deliberate. The summary test expects no unexpected
    // value from this table, so both must still be matched to items.
    testsupport::insertRow(
        c, u"tdc_flyxgz"_qs,
        answered(Kind::NonStakeholder,
                 {{u"Q1"_qs, u"很了解 "_qs}, {u"Q14"_qs, u"30%--50% "_qs}, {u"Q22"_qs, u"没什么作用"_qs}}));
    // The project's name and number are what the first two output rows below are joined to: the
    // tests expect both to carry 2009-1-001, so the name must stay equal to their xmmc.
    testsupport::insertRow(c, u"tdc_xmfzr"_qs,
                           answered(Kind::Performance, {{u"项目名称"_qs, u"冠心病介入治疗研究"_qs},
                                                        {u"立项时间"_qs, u"2009"_qs},
                                                        {u"项目编号"_qs, u"2009-1-001"_qs},
                                                        {u"项目分类"_qs, u"其它"_qs},
                                                        {u"项目分类其他"_qs, u"中西医结合"_qs},
                                                        {u"现行政职务"_qs, u" 副处长"_qs},
                                                        {u"q2a"_qs, u"12.5"_qs},
                                                        {u"q2d"_qs, u"15.5"_qs},
                                                        {u"qq9"_qs, u"社区的医疗与服务能力|其它(x)"_qs}}));
    // Two of these values must be reported as unexpected: 十二 is no number and 2011-02-30 is no
    // day. The birth date 1900-01-01 counts as unanswered and 不了解 is an item, so neither belongs
    // in the report.
    testsupport::insertRow(c, u"tdc_xmfzr"_qs,
                           answered(Kind::Performance, {{u"项目名称"_qs, u"糖尿病筛查"_qs},
                                                        {u"立项时间"_qs, u"2009"_qs},
                                                        {u"项目编号"_qs, u"2009-2-017"_qs},
                                                        {u"q1"_qs, u""_qs},
                                                        {u"q2a"_qs, u""_qs},
                                                        {u"q3a"_qs, u"十二"_qs},
                                                        {u"出生日期"_qs, u"1900-01-01"_qs},
                                                        {u"qq15"_qs, u"2011-02-30"_qs},
                                                        {u"qq9"_qs, u"不了解"_qs},
                                                        {u"qq13"_qs, u""_qs}}));
    // Writes the four key columns, then the seven columns of the list below, empty unless given. A
    // column outside that list is dropped, so a test that needs another one must add it to the
    // list.
    auto output = [&](const QString &project, const QString &dm, const QString &xh, const ColumnValues &columns) {
        ColumnValues v{{u"xmmc"_qs, project}, {u"txsj"_qs, u"2011-07-15"_qs}, {u"dm"_qs, dm}, {u"xh"_qs, xh}};
        for (const QString &col :
             {u"name"_qs, u"name1"_qs, u"l_date"_qs, u"l_num"_qs, u"l_num1"_qs, u"l_num2"_qs, u"l_sfzr"_qs}) {
            QString value = u""_qs;
            for (const auto &[column, given] : columns)
                if (column == col)
                    value = given;
            v.push_back({col, value});
        }
        testsupport::insertRow(c, u"tdc_ktcc"_qs, v);
    };
    output(u"冠心病介入治疗研究"_qs, u"1"_qs, u"1"_qs,
           {{u"name"_qs, u"支架内再狭窄的随访"_qs},
            {u"name1"_qs, u"中华心血管病杂志"_qs},
            {u"l_date"_qs, u"2010"_qs},
            {u"l_num"_qs, u"12"_qs},
            {u"l_num1"_qs, u"2.5"_qs},
            {u"l_num2"_qs, u"1"_qs},
            {u"l_sfzr"_qs, u"0"_qs}});
    // Here l_num and l_num1 hold words where the row above holds numbers. The summary test expects
    // no complaint about either.
    output(
        u"冠心病介入治疗研究"_qs, u"13"_qs, u"1"_qs,
        {{u"name"_qs, u"新术式"_qs}, {u"name1"_qs, u"新技术"_qs}, {u"l_num"_qs, u"是"_qs}, {u"l_num1"_qs, u"全国"_qs}});
    // A category no form knows, of a project with no questionnaire.
    output(u"无此项目"_qs, u"14"_qs, u"2"_qs, {{u"name"_qs, u"别处的产出"_qs}, {u"l_date"_qs, u"两千"_qs}});
}

void fillAwkward(testsupport::TempDatabase &t)
{
    db::Connection &c = t.connection();
    // The names are paired with the cells of each row by position, and row[i] is read without a
    // fallback, so a column added here needs a cell in every row below.
    const QStringList columns{u"项目名称"_qs, u"项目编号"_qs, u"工作年限"_qs, u"出生日期"_qs, u"填写日期"_qs,
                              u"技术职称"_qs, u"qq9"_qs,      u"项目分类"_qs, u"qq10"_qs,     u"性别"_qs};
    // The third cell, the working years, shows the idea: “ 12 ” is to be read as 12 and “3.” as 3,
    // while “-12”, “十年”, “1e3” and “123” are to be invalid with their text kept.
    const QList<QStringList> rows{
        {u"冠心病研究"_qs, u"P1"_qs, u" 12 "_qs, u"1970-1-5"_qs, u"2011-07-16"_qs, u"正高 "_qs, u"| |"_qs,
         u"临床医学"_qs, u""_qs, u"男"_qs},
        {u" 糖尿病筛查"_qs, u"P2"_qs, u"-12"_qs, u"1968-05-06 00:00:00"_qs, u"2011-07-16 08:05:00"_qs, u"正高"_qs,
         u"社区的医疗与服务能力|其它(x)"_qs, u"卫生管理"_qs, u""_qs, u"未知"_qs},
        {u"肿瘤登记"_qs, u"P3"_qs, u"十年"_qs, u"2010-02-30"_qs, u""_qs, u""_qs, u"没什么作用|不了解"_qs,
         u"卫生管理 "_qs, u"很大"_qs, u""_qs},
        {u""_qs, u""_qs, u"1e3"_qs, u"1900-01-01"_qs, u""_qs, u""_qs, u"别的"_qs, u"临床医学"_qs, u"很大"_qs, u"女"_qs},
        {u""_qs, u""_qs, u"3."_qs, u""_qs, u""_qs, u"副高"_qs, u""_qs, u""_qs, u""_qs, u""_qs},
        {u""_qs, u""_qs, u"123"_qs, u""_qs, u""_qs, u""_qs, u""_qs, u""_qs, u""_qs, u""_qs},
    };
    for (const QStringList &row : rows) {
        ColumnValues values;
        for (qsizetype i = 0; i < columns.size(); ++i)
            values.push_back({columns[i], row[i]});
        testsupport::insertRow(c, u"tdc_xmfzr"_qs, values);
    }
    // Just the named columns are part of these inserts. The two rows pair a bare item with the
    // same item in another spelling: 其它 and 其它(自定) must both give code 4, 有 with and without a
    // blank must both give code 1.
    testsupport::insertRow(c, u"tdc_kyglz"_qs, {{u"Q1"_qs, u"其它"_qs}, {u"Q8"_qs, u"有"_qs}, {u"Q15"_qs, u"  "_qs}});
    testsupport::insertRow(c, u"tdc_kyglz"_qs, {{u"Q1"_qs, u"其它(自定)"_qs}, {u"Q8"_qs, u"有 "_qs}});
    // The first name has a blank at its end where the project has none, and the second lacks the
    // blank its project starts with. The export must still join them to P1 and P2; the third has
    // no project and gets an empty number.
    for (const QString &project : {u"冠心病研究 "_qs, u"糖尿病筛查"_qs, u"无此项目"_qs})
        testsupport::insertRow(c, u"tdc_ktcc"_qs, {{u"xmmc"_qs, project}, {u"dm"_qs, u"1"_qs}, {u"xh"_qs, u"1"_qs}});
}

} // namespace analysisfixture
