/*
 * Fills a test database with complete questionnaires and outputs, some of them carrying values the
 * checks must report, and returns the exact lines expected for those. Rows start from validValue()
 * and have chosen columns overridden, so a finding can be traced to one planted value. bySheet(),
 * readCsv() and asPlanted() bring a workbook's or a CSV's view of the findings to lines that
 * compare directly with that list. exportWithout() and LaterColumns serve the tests of workbooks
 * that lack columns. The inserts, the returned lines and the sheet row numbers describe the same
 * data and have to change together.
 */
#include "Fixture.h"

#include "XlsWriter.h"
#include "catalogue/Answer.h"
#include "catalogue/Catalogue.h"
#include "db/Connection.h"
#include "db/RowSet.h"
#include "db/Schema.h"
#include "db/Sql.h"
#include "exchange/Exchange.h"

#include <QFile>

#include <algorithm>

using testsupport::ColumnValues;
using testsupport::TempDatabase;

namespace checksfixture {

// A hidden question, or one that depends on another column, gets a null text: the condition is not
// evaluated here, so a caller that needs an answer there has to give it itself.
QString validValue(const catalogue::Question &q, const QString &text)
{
    if (q.hidden || !q.askedIfColumn.isEmpty())
        return {};
    switch (q.type) {
    case catalogue::AnswerType::Choice:
    case catalogue::AnswerType::MultiChoice:
        return catalogue::encodeChoice(q, 0, u"市基金"_qs);
    case catalogue::AnswerType::Number:
        // A question with a first year set takes a year, where 5 would be refused, so it gets
        // 2010.
        return q.yearFrom.isEmpty() ? u"5"_qs : u"2010"_qs;
    case catalogue::AnswerType::Date:
        return u"1970-01-05"_qs;
    case catalogue::AnswerType::DateTime:
        return u"2010-03-01 09:00:00"_qs;
    case catalogue::AnswerType::Text:
        return text;
    }
    return {};
}

namespace {

// A complete questionnaire of `kind`, some of its values given.
ColumnValues questionnaire(catalogue::Kind kind, const QMap<QString, QString> &given)
{
    ColumnValues values;
    // contains() decides, not the text: a value given as empty, such as qq10 in plant(), stays
    // empty instead of being replaced by a valid one. A given column that is no question of the
    // form is dropped without notice.
    for (const catalogue::Question &q : catalogue::form(kind).questions)
        values << std::pair{q.column, given.contains(q.column) ? given.value(q.column) : validValue(q)};
    return values;
}

ColumnValues output(const QString &project, const QString &code, const QString &number,
                    const QMap<QString, QString> &given = {})
{
    // These four columns identify the output and are written for every code. The columns of its
    // category follow only when the catalogue knows the code; otherwise the row ends here.
    ColumnValues values{{u"xmmc"_qs, project}, {u"txsj"_qs, u"2010-03-02"_qs}, {u"dm"_qs, code}, {u"xh"_qs, number}};
    if (const catalogue::OutputCategory *c = catalogue::outputCategory(code))
        for (const catalogue::Question &q : c->columns)
            values << std::pair{q.column, given.contains(q.column) ? given.value(q.column) : validValue(q)};
    return values;
}

// The fixture: the planted values, one line each as the check lists them (table, column, value, rule).
} // namespace

QStringList plant(TempDatabase &d)
{
    using catalogue::Kind;
    db::Connection &c = d.connection();
    // Valid, with the texts that were once read apart: blanks around items, dates without time or
    // leading zeros, a bare 其它, the other-text with a bar in it.
    testsupport::insertRow(c, u"tdc_kyglz"_qs,
                           questionnaire(Kind::ResearchManager, {{u"单位名称"_qs, u"第一医院"_qs},
                                                                 {u"技术职称"_qs, u"正高 "_qs},
                                                                 {u"填写日期"_qs, u" 2010-01-01"_qs},
                                                                 {u"单位性质"_qs, u"其它"_qs},
                                                                 {u"Q15"_qs, u"社区的医疗与服务能力|其它(a|b)"_qs}}));
    testsupport::insertRow(c, u"tdc_xmfzr"_qs,
                           questionnaire(Kind::Performance, {{u"项目名称"_qs, u"课题甲 "_qs},
                                                             {u"出生日期"_qs, u"1970-1-5"_qs},
                                                             {u"q1"_qs, u"全部按计划完成"_qs},
                                                             {u"项目分类"_qs, u"临床医学"_qs},
                                                             {u"qq10"_qs, u""_qs}}));
    // 课题甲 is stored above with a trailing blank, while its outputs name it without one. Neither
    // output is among the expected findings, so matching outputs to questionnaires has to ignore
    // that blank.
    testsupport::insertRow(c, u"tdc_ktcc"_qs, output(u"课题甲"_qs, u"1"_qs, u"1"_qs));
    testsupport::insertRow(c, u"tdc_ktcc"_qs, output(u"课题甲"_qs, u"13"_qs, u"1"_qs, {{u"l_num"_qs, u"否"_qs}}));

    // Planted.
    testsupport::insertRow(c, u"tdc_kyglz"_qs,
                           questionnaire(Kind::ResearchManager, {{u"单位名称"_qs, u"第二医院"_qs},
                                                                 {u"技术职称"_qs, u"教授"_qs},
                                                                 {u"Q8"_qs, u"有"_qs},
                                                                 {u"Q15"_qs, u"没什么作用|社区的医疗与服务能力"_qs}}));
    testsupport::insertRow(
        c, u"tdc_flyxgz"_qs,
        questionnaire(Kind::NonStakeholder, {{u"单位名称"_qs, u"第三医院"_qs}, {u"Q22"_qs, u"义诊"_qs}}));
    // 项目名称 only names the row; the other nine values are each refused by a rule. Their order here
    // has no effect, since the map sorts them and the checks report in an order of their own.
    testsupport::insertRow(c, u"tdc_xmfzr"_qs,
                           questionnaire(Kind::Performance, {{u"项目名称"_qs, u"课题乙"_qs},
                                                             {u"工作年限"_qs, u"十年"_qs},
                                                             {u"立项时间"_qs, u"2099"_qs},
                                                             {u"出生日期"_qs, u"2010-02-30"_qs},
                                                             {u"q2d"_qs, u"0"_qs},
                                                             {u"q2a"_qs, u"-3"_qs},
                                                             {u"q3a"_qs, u"1e3"_qs},
                                                             {u"q3b"_qs, u"123"_qs},
                                                             {u"qq9"_qs, u"社区的医疗与服务能力|其它"_qs},
                                                             {u"性别"_qs, u" "_qs}}));
    testsupport::insertRow(c, u"tdc_ktcc"_qs, output(u"课题乙"_qs, u"1"_qs, u"1"_qs, {{u"l_date"_qs, u"1995"_qs}}));
    // One row, two findings: no performance questionnaire has this project name, and 201 is not a
    // year of four digits.
    testsupport::insertRow(c, u"tdc_ktcc"_qs, output(u"没有的课题"_qs, u"8"_qs, u"1"_qs, {{u"l_num"_qs, u"201"_qs}}));
    testsupport::insertRow(c, u"tdc_ktcc"_qs, output(u"课题乙"_qs, u"14"_qs, u"2"_qs));
    // The order is part of what the tests compare. A value may itself hold a bar, as Q15's does,
    // so that line splits into six parts instead of five: compare whole lines or their start,
    // never split them.
    return {
        u"tdc_kyglz|第二医院|技术职称|教授|“教授”不是本题的选项"_qs,
        u"tdc_kyglz|第二医院|Q8|有|选择“有”须填写具体内容"_qs,
        u"tdc_kyglz|第二医院|Q15|没什么作用|社区的医疗与服务能力|“没什么作用”不能与其它选项同时选择"_qs,
        u"tdc_flyxgz|第三医院|Q22|义诊|“义诊”不是本题的选项"_qs,
        u"tdc_xmfzr|课题乙|立项时间|2099|超出范围：年份不应大于当前年度"_qs,
        u"tdc_xmfzr|课题乙|性别| |必答题未填写"_qs,
        u"tdc_xmfzr|课题乙|出生日期|2010-02-30|“2010-02-30”不是有效的日期"_qs,
        u"tdc_xmfzr|课题乙|工作年限|十年|“十年”不是数字"_qs,
        u"tdc_xmfzr|课题乙|q2a|-3|“-3”不是数字"_qs,
        u"tdc_xmfzr|课题乙|q2d|0|必答题未填写（合计为 0）"_qs,
        u"tdc_xmfzr|课题乙|q3a|1e3|“1e3”不是数字"_qs,
        u"tdc_xmfzr|课题乙|q3b|123|超出范围：最多 2 位"_qs,
        u"tdc_xmfzr|课题乙|qq9|社区的医疗与服务能力|其它|选择“其它”须填写具体内容"_qs,
        u"tdc_ktcc|课题乙|l_date|1995|发表时间（年）：超出范围：年份不应早于 1996 年"_qs,
        u"tdc_ktcc|没有的课题|xmmc|没有的课题|没有这个项目名称的项目绩效调查表"_qs,
        u"tdc_ktcc|没有的课题|l_num|201|时间（年）：超出范围：年份应该为4位"_qs,
        u"tdc_ktcc|课题乙|dm|14|“14”不是本题的选项"_qs,
    };
}

QStringList bySheet(const QStringList &planted)
{
    QStringList sheets;
    for (const QString &l : planted) {
        // No sheet of the workbook holds this table, which leaves 16 of the 17 lines.
        if (l.startsWith(u"tdc_flyxgz"))
            continue;
        QString sheet = l;
        sheet.replace(u"tdc_kyglz|"_qs, u"DBGrid1|"_qs).replace(u"tdc_ktcc|"_qs, u"DBGrid2|"_qs);
        sheet.replace(u"tdc_xmfzr|"_qs, u"DBGrid3|"_qs);
        sheets << sheet;
    }
    // The planted list has the performance questionnaires before the outputs, but their sheets
    // come the other way round. Seven characters are just the sheet name ("DBGrid2"), and the
    // stable sort keeps the checks' order within a sheet.
    std::stable_sort(sheets.begin(), sheets.end(),
                     [](const QString &a, const QString &b) { return a.left(7) < b.left(7); });
    return sheets;
}

// Row 1 of a sheet holds the column names, so the first record is on row 2. The 3 + 4 + 9 entries
// pair one to one with the 16 lines of bySheet().
QStringList plantedSheetRows()
{
    // 第二医院 below 第一医院; the outputs of 课题乙, 没有的课题 (twice) and the category 14 one; 课题乙.
    return QStringList(3, u"第 3 行"_qs) + QStringList{u"第 4 行"_qs, u"第 5 行"_qs, u"第 5 行"_qs, u"第 6 行"_qs}
           + QStringList(9, u"第 3 行"_qs);
}

// Walks the text once with a flag for being inside quotes, where commas and line breaks belong to
// the field. A file that cannot be opened gives no rows, the same as an empty one.
QList<QStringList> readCsv(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // A doubled quote stands for one: "a""b" is read as a"b. It has to be tested before
            // the closing quote, which would otherwise end the field at its first half.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"')
                field += c, ++i;
            else if (c == u'"')
                quoted = false;
            else
                field += c;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << field;
            // Only CR and LF together end a row; either of them alone goes into the field.
            field.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            row << field;
            rows << row;
            row.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // Takes in a last row without a line end. After a final CRLF both are empty, so no blank row
    // is added.
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field);
    return rows;
}

QString asPlanted(const QStringList &listed)
{
    // Skips the key (1) and the question number (4), which plant() does not give. value() turns a
    // missing field into an empty text, so a short row fails a comparison instead of stopping the
    // test.
    return QStringList{listed.value(0), listed.value(2), listed.value(3), listed.value(5), listed.value(6)}.join(u'|');
}

bool exportWithout(db::Connection &connection, const QString &path, const QStringList &dropped)
{
    // The sheets hold plain pointers to these sources, so the sources must live until the workbook
    // is written. Being allocated one by one, they stay in place while the vector grows.
    std::vector<std::unique_ptr<xls::VectorRowSource>> sources;
    std::vector<xls::SheetToWrite> sheets;
    const std::pair<QString, QString> tables[] = {
        {u"DBGrid1"_qs, u"tdc_kyglz"_qs}, {u"DBGrid2"_qs, u"tdc_ktcc"_qs}, {u"DBGrid3"_qs, u"tdc_xmfzr"_qs}};
    for (const auto &[sheet, table] : tables) {
        QStringList columns = db::schema::columns(table, true);
        columns.removeIf([&](const QString &c) { return dropped.contains(table + u'.' + c); });
        // The same reduced list makes the query and the header row, which keeps each cell under
        // its own column name.
        const db::RowSet rows = connection.query(u"select "_qs + db::sql::columnList(columns) + u" from "_qs + table
                                                 + db::schema::inStoredOrder(connection));
        std::vector<QStringList> cells;
        for (qsizetype r = 0; r < rows.rowCount(); ++r)
            cells.push_back(rows.row(r));
        sources.push_back(std::make_unique<xls::VectorRowSource>(columns, std::move(cells)));
        sheets.push_back({sheet, sources.back().get()});
    }
    return xls::writeWorkbook(path, sheets).ok;
}

LaterColumns::LaterColumns(const QMap<QString, int> &versions)
{
    // The map is captured by copy because the function is called long after the constructor's
    // argument may be gone. A column it does not name has version 0.
    exchange::setColumnVersionsForTests([versions](QStringView table, QStringView column) {
        return versions.value(table.toString() + u'.' + column.toString(), 0);
    });
}

LaterColumns::~LaterColumns()
{
    // An empty function is set, not the one that was there before, so two of these objects must
    // not overlap.
    exchange::setColumnVersionsForTests({});
}

} // namespace checksfixture
