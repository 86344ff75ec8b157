// One reading of a stored answer: the awkward texts that statistics and exports once read apart.
#include "catalogue/Answer.h"

#include <QTest>

using namespace catalogue;

// Makes Status a type that QVariant can carry, as the Status columns added below and the QFETCH
// calls that read them need.
Q_DECLARE_METATYPE(catalogue::Status)

namespace {

// Handed to each answer() call as the current year, so the results do not change with the day of
// the run: 2026 is the last year accepted and 2099 is in the future.
constexpr int kYear = 2026;

// "kyglz:Q8", "xmfzr:工作年限", "ktcc1:l_date" (an output category's column).
const Question &questionNamed(const QString &name)
{
    // "ktcc1:l_date" gives "ktcc1" and "l_date"; the first part chooses the questionnaire, the
    // second the column in it.
    const QString where = name.section(u':', 0, 0), column = name.section(u':', 1);
    const Question *q = nullptr;
    // What follows the four letters is the category's code, so "ktcc13" looks up "13". The code
    // has to exist, because the result is dereferenced at once.
    if (where.startsWith(u"ktcc")) {
        for (const Question &c : outputCategory(where.mid(4))->columns)
            if (c.column == column)
                q = &c;
    } else {
        // A prefix other than the three named here is searched for among the Outputs questions.
        const Kind kind = where == u"kyglz"    ? Kind::ResearchManager
                          : where == u"flyxgz" ? Kind::NonStakeholder
                          : where == u"xmfzr"  ? Kind::Performance
                                               : Kind::Outputs;
        q = find(kind, column);
    }
    // A misspelt name in a table row is a mistake in the test itself, so it ends the whole run
    // instead of counting as one failed reading.
    if (!q)
        qFatal("no question %s", qPrintable(name));
    // The reference is to the catalogue's own question, not to a copy made here.
    return *q;
}

// The value in a line: chosen items, typed text, number, date and time, unknown pieces.
QString value(const Answer &a)
{
    // The pieces come in a fixed order, joined by "; ", so that one string comparison covers all
    // the fields of an answer: 有(市自然科学基金) gives "items 0; text 市自然科学基金".
    QStringList parts;
    if (!a.items.isEmpty()) {
        QStringList items;
        // Items are positions in the question's options, counted from 0.
        for (int i : a.items)
            items << QString::number(i);
        parts << u"items "_qs + items.join(u',');
    }
    if (!a.text.isEmpty())
        parts << u"text "_qs + a.text;
    // A number of 0 leaves no piece, so a stored "0" comes out as an empty string; the row "zero"
    // therefore relies on its status, Answered, to tell it from a blank.
    if (a.number != 0)
        parts << u"number "_qs + QString::number(a.number);
    if (a.date.isValid())
        parts << u"date "_qs + a.date.toString(u"yyyy-MM-dd"_qs);
    // Midnight is a valid QTime and is written as 00:00:00, whereas a QTime never set is invalid.
    // This separates a date-time stored without its time from a plain date.
    if (a.time.isValid())
        parts << u"time "_qs + a.time.toString(u"hh:mm:ss"_qs);
    // Only answered readings pass through here, so a piece left over in one of them would show up
    // as a difference from the expected line.
    if (!a.unknown.isEmpty())
        parts << u"unknown "_qs + a.unknown.join(u',');
    return parts.join(u"; "_qs);
}

} // namespace

// Qt Test calls each slot once for every row that the slot of the same name ending in _data has
// put in the table.
class TestAnswer : public QObject {
    Q_OBJECT
private slots:
    void readings_data();
    void readings();
    void skipRulesNeedTheRow_data();
    void skipRulesNeedTheRow();
    void formChecks_data();
    void formChecks();
};

// Each row is one stored text read on its own, without the other columns of its record; the rules
// that need those are tried in skipRulesNeedTheRow.
void TestAnswer::readings_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<Status>("status");
    QTest::addColumn<QString>("value"); // the value, or the reason when it is no answer
    // Short names keep every case on a line or two.
    const auto A = Status::Answered, E = Status::Empty, N = Status::NotAmongItems, I = Status::Invalid,
               X = Status::NotApplicable;
    // Holds plain pointers to UTF-16 literals, which are made into QString only when the rows are
    // added.
    struct Case {
        const char *name;
        const char16_t *question, *stored;
        Status status;
        const char16_t *value;
    };
    // Neighbouring rows mark the limits of a rule. 1995 is refused for ktcc1:l_date, whose bound
    // is 1996, but accepted for ktcc3:l_num. "19" is reported as not having four digits, not as
    // too early a year. A date of 1900-01-01 counts as empty. A bar inside the brackets of 其它(a|b)
    // belongs to the text, so it does not split the answer there.
    const Case cases[] = {
        // Numbers: what the number fields take.
        {"number", u"xmfzr:工作年限", u"12", A, u"number 12"},
        {"number with blanks", u"xmfzr:工作年限", u" 12 ", A, u"number 12"},
        {"decimal", u"xmfzr:q2a", u"3.5", A, u"number 3.5"},
        {"leading stop", u"xmfzr:q2a", u".5", A, u"number 0.5"},
        {"zero", u"xmfzr:q45b", u"0", A, u""},
        {"minus", u"xmfzr:工作年限", u"-3", I, u"“-3”不是数字"},
        {"plus", u"xmfzr:工作年限", u"+3", I, u"“+3”不是数字"},
        {"chinese numeral", u"xmfzr:工作年限", u"十年", I, u"“十年”不是数字"},
        {"exponent", u"xmfzr:q2a", u"1e3", I, u"“1e3”不是数字"},
        {"lone stop", u"xmfzr:q2a", u".", I, u"“.”不是数字"},
        {"two stops", u"xmfzr:q2a", u"1.2.3", I, u"“1.2.3”不是数字"},
        {"inner blank", u"xmfzr:q2a", u"1 000", I, u"“1 000”不是数字"},
        {"longer than the field", u"xmfzr:工作年限", u"123", I, u"超出范围：最多 2 位"},
        {"blank number", u"xmfzr:工作年限", u"   ", E, u""},
        // Years: four digits between the form's bounds.
        {"year", u"xmfzr:立项时间", u"2010", A, u"number 2010"},
        {"year with blanks", u"xmfzr:立项时间", u" 2010 ", A, u"number 2010"},
        {"lower bound", u"xmfzr:立项时间", u"1949", A, u"number 1949"},
        {"this year", u"xmfzr:立项时间", u"2026", A, u"number 2026"},
        {"future year", u"xmfzr:立项时间", u"2099", I, u"超出范围：年份不应大于当前年度"},
        {"early year", u"xmfzr:立项时间", u"1948", I, u"超出范围：年份不应早于 1949 年"},
        {"short year", u"xmfzr:立项时间", u"19", I, u"超出范围：年份应该为4位"},
        {"year in words", u"xmfzr:立项时间", u"不详", I, u"“不详”不是数字"},
        {"paper year bound", u"ktcc1:l_date", u"1995", I, u"超出范围：年份不应早于 1996 年"},
        {"book year bound", u"ktcc3:l_num", u"1995", A, u"number 1995"},
        // Single choices: items with the blanks around them dropped.
        {"item", u"kyglz:技术职称", u"正高", A, u"items 0"},
        {"item with trailing blank", u"kyglz:技术职称", u"正高 ", A, u"items 0"},
        {"item stored without its blanks", u"xmfzr:q1", u"全部按计划完成", A, u"items 1"},
        {"item with its blanks", u"xmfzr:q1", u"全部按计划完成  ", A, u"items 1"},
        {"item with a leading blank", u"xmfzr:现行政职务", u"副处长", A, u"items 3"},
        {"not an item", u"kyglz:技术职称", u"教授", N, u"“教授”不是本题的选项"},
        {"unknown in words", u"xmfzr:性别", u"不详", N, u"“不详”不是本题的选项"},
        {"yes with text", u"kyglz:Q8", u"有(市自然科学基金)", A, u"items 0; text 市自然科学基金"},
        {"bare yes", u"kyglz:Q8", u"有", A, u"items 0"},
        {"yes with empty text", u"kyglz:Q8", u"有()", A, u"items 0"},
        {"no", u"kyglz:Q8", u" 无", A, u"items 1"},
        {"other with text", u"kyglz:Q1", u"其它(义诊)", A, u"items 3; text 义诊"},
        {"bare other", u"kyglz:单位性质", u"其它", A, u"items 5"},
        {"other with wide brackets", u"kyglz:Q1", u"其它（义诊）", N, u"“其它（义诊）”不是本题的选项"},
        {"plain other kept apart", u"xmfzr:单位性质", u"其它", A, u"items 5"},
        {"other with text where the text is kept apart", u"xmfzr:单位性质", u"其它(民营)", N,
         u"“其它(民营)”不是本题的选项"},
        {"code", u"ktcc1:l_sfzr", u"0", A, u"items 0"},
        {"award level", u"ktcc10:l_num", u"6", N, u"“6”不是本题的选项"},
        {"blank choice", u"kyglz:Q2", u"  ", E, u""},
        // Multi-choices.
        {"two items", u"kyglz:Q15", u"社区的医疗与服务能力|为医改政策的建立提供依据", A, u"items 0,2"},
        {"blanks around pieces", u"kyglz:Q15", u"社区的医疗与服务能力 | 为医改政策的建立提供依据 ", A, u"items 0,2"},
        {"bar in the other text", u"kyglz:Q15", u"社区的医疗与服务能力|其它(a|b)", A, u"items 0,4; text a|b"},
        {"other text then an item", u"xmfzr:qq9", u"其它(x|y)|没什么作用", I, u"“没什么作用”不能与其它选项同时选择"},
        {"bare other ticked", u"xmfzr:qq9", u"其它", A, u"items 5"},
        {"empty pieces passed over", u"kyglz:Q15", u"社区的医疗与服务能力||", A, u"items 0"},
        {"blank-only multi", u"kyglz:Q15", u"   ", E, u""},
        {"bars only", u"kyglz:Q15", u" | ", E, u""},
        {"alone item alone", u"xmfzr:qq9", u"不了解", A, u"items 0"},
        {"alone item with others", u"kyglz:Q15", u"没什么作用|社区的医疗与服务能力", I,
         u"“没什么作用”不能与其它选项同时选择"},
        {"unknown piece", u"kyglz:Q15", u"社区的医疗与服务能力|义诊", N, u"“义诊”不是本题的选项"},
        // Dates and date-times.
        {"date", u"xmfzr:出生日期", u"1968-05-06", A, u"date 1968-05-06"},
        {"date with midnight", u"xmfzr:出生日期", u"1968-05-06 00:00:00", A, u"date 1968-05-06"},
        {"date without leading zeros", u"xmfzr:出生日期", u"1970-1-5", A, u"date 1970-01-05"},
        {"date with blanks", u"xmfzr:出生日期", u" 1970-01-05 ", A, u"date 1970-01-05"},
        {"no such day", u"xmfzr:出生日期", u"2010-02-30", I, u"“2010-02-30”不是有效的日期"},
        {"other separator", u"xmfzr:出生日期", u"2010/01/01", I, u"“2010/01/01”不是有效的日期"},
        {"date in words", u"xmfzr:出生日期", u"不详", I, u"“不详”不是有效的日期"},
        {"picker never used", u"xmfzr:出生日期", u"1900-01-01", E, u""},
        {"date-time", u"xmfzr:填写日期", u"2010-01-01 08:30:00", A, u"date 2010-01-01; time 08:30:00"},
        {"date-time without time", u"xmfzr:填写日期", u"2010-01-01", A, u"date 2010-01-01; time 00:00:00"},
        {"date-time with blank", u"kyglz:填写日期", u" 2010-01-01", A, u"date 2010-01-01; time 00:00:00"},
        {"date-time without seconds", u"kyglz:填写日期", u"2010-01-01 8:30", A, u"date 2010-01-01; time 08:30:00"},
        {"no such hour", u"kyglz:填写日期", u"2010-01-01 25:00:00", I, u"“2010-01-01 25:00:00”不是有效的日期"},
        // Texts.
        {"text trimmed", u"kyglz:单位名称", u"第一医院 ", A, u"text 第一医院"},
        {"blank text", u"xmfzr:项目名称", u"  ", E, u""},
        {"text of any characters", u"ktcc2:l_num2", u"二", A, u"text 二"},
        {"text longer than the field", u"ktcc2:l_num2", u"第三作者", I, u"超出范围：最多 2 个字"},
        // Hidden items are not asked.
        {"hidden empty", u"kyglz:Q17", u"", X, u""},
        {"hidden kept", u"kyglz:Q17", u"很大", A, u"items 0"},
    };
    // The values must follow the order and the types of the columns added above, since Qt Test
    // matches them by position.
    for (const Case &c : cases)
        QTest::newRow(c.name) << QString::fromUtf16(c.question) << QString::fromUtf16(c.stored) << c.status
                              << QString::fromUtf16(c.value);
}

void TestAnswer::readings()
{
    QFETCH(QString, question);
    QFETCH(QString, stored);
    QFETCH(Status, status);
    QFETCH(QString, value);
    // The empty third argument means that no row is available. The hidden question kyglz:Q17 is
    // still found not applicable, since that depends on the question alone.
    const Answer a = answer(questionNamed(question), stored, {}, kYear);
    // Names are compared instead of the enumerators so that a failure prints words.
    QCOMPARE(statusName(a.status), statusName(status));
    // The fetched variable hides the function of the same name, hence the leading colons. An
    // answered text is compared by its value, any other by its reason, which is empty for Empty
    // and NotApplicable.
    QCOMPARE(a.answered() ? ::value(a) : a.why, value);
    // Beyond the wording of the reason, the pieces that matched no item must be listed, and an
    // invalid answer must say which kind of problem it has.
    if (a.status == Status::NotAmongItems)
        QVERIFY(!a.unknown.isEmpty());
    if (a.status == Status::Invalid)
        QVERIFY(a.problem != Problem::None);
}

// The same empty text is Empty or NotApplicable depending on another column of its record. A
// question that was answered although it did not apply stays Answered, so the stored text is not
// lost.
void TestAnswer::skipRulesNeedTheRow_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("row"); // column=value;…, or "-" for no row
    QTest::addColumn<Status>("status");
    QTest::newRow("management question, clinical project")
        << u"xmfzr:qq10"_qs << u""_qs << u"项目分类=临床医学"_qs << Status::NotApplicable;
    // The blank after 卫生管理 is deliberate: the value in the other column is matched without it, so
    // the question applies and is merely empty.
    QTest::newRow("management question, management project")
        << u"xmfzr:qq10"_qs << u""_qs << u"项目分类=卫生管理 "_qs << Status::Empty;
    QTest::newRow("management question answered anyway")
        << u"xmfzr:qq12"_qs << u"很大"_qs << u"项目分类=临床医学"_qs << Status::Answered;
    // With no record to look in, the condition cannot be decided and the question is taken as
    // asked.
    QTest::newRow("without the row") << u"xmfzr:qq11"_qs << u""_qs << u"-"_qs << Status::Empty;
    QTest::newRow("other text, other chosen")
        << u"xmfzr:单位性质其他"_qs << u""_qs << u"单位性质=其它"_qs << Status::Empty;
    // A stored text of blanks alone counts as no answer, so the rule can still set it aside.
    QTest::newRow("other text, other not chosen")
        << u"xmfzr:单位性质其他"_qs << u" "_qs << u"单位性质=中央单位"_qs << Status::NotApplicable;
    QTest::newRow("scope of a technique not applied")
        << u"ktcc13:l_num1"_qs << u""_qs << u"l_num=否"_qs << Status::NotApplicable;
    QTest::newRow("scope of a technique applied") << u"ktcc13:l_num1"_qs << u""_qs << u"l_num=是"_qs << Status::Empty;
}

void TestAnswer::skipRulesNeedTheRow()
{
    QFETCH(QString, question);
    QFETCH(QString, stored);
    QFETCH(QString, row);
    QFETCH(Status, status);
    QMap<QString, QString> values;
    // "项目分类=临床医学" becomes one entry, split at the first equals sign. The "-" also leaves an entry,
    // but no lookup is made for it, so it is never read.
    for (const QString &pair : row.split(u';'))
        values[pair.section(u'=', 0, 0)] = pair.section(u'=', 1);
    // Stays empty for "-", which differs from a lookup that finds nothing: the latter returns an
    // empty string for a missing column.
    RowValue lookup;
    // Captures the map by reference, which holds because the lookup is used only while this
    // function runs.
    if (row != u"-")
        lookup = [&](QStringView column) { return values.value(column.toString()); };
    QCOMPARE(statusName(answer(questionNamed(question), stored, lookup, kYear).status), statusName(status));
}

// An empty rule means that the form would raise no objection. A 0 is refused for the total q2d but
// is a proper answer for the count q41b, and an empty 其它() passes in Q1 while question 9 demands
// the text.
void TestAnswer::formChecks_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("rule");
    QTest::newRow("required empty") << u"kyglz:技术职称"_qs << u" "_qs << u"必答题未填写"_qs;
    QTest::newRow("required answered") << u"kyglz:技术职称"_qs << u"正高"_qs << QString();
    QTest::newRow("optional empty") << u"kyglz:Q16"_qs << u""_qs << QString();
    QTest::newRow("bare yes without the fund") << u"kyglz:Q8"_qs << u"有"_qs << u"选择“有”须填写具体内容"_qs;
    QTest::newRow("yes with blanks only") << u"kyglz:Q8"_qs << u"有(  )"_qs << u"选择“有”须填写具体内容"_qs;
    QTest::newRow("yes with the fund") << u"kyglz:Q8"_qs << u"有(市基金)"_qs << QString();
    QTest::newRow("other may be empty in Q1") << u"kyglz:Q1"_qs << u"其它()"_qs << QString();
    QTest::newRow("other of question 9 without text")
        << u"xmfzr:qq9"_qs << u"其它"_qs << u"选择“其它”须填写具体内容"_qs;
    QTest::newRow("total of 0") << u"xmfzr:q2d"_qs << u"0"_qs << u"必答题未填写（合计为 0）"_qs;
    QTest::newRow("total") << u"xmfzr:q2d"_qs << u"5.5"_qs << QString();
    QTest::newRow("count of 0 is an answer") << u"xmfzr:q41b"_qs << u"0"_qs << QString();
    QTest::newRow("required output field") << u"ktcc8:l_num1"_qs << u""_qs << u"必答题未填写"_qs;
    QTest::newRow("not asked is not missing") << u"kyglz:Q17"_qs << u""_qs << QString();
}

void TestAnswer::formChecks()
{
    QFETCH(QString, question);
    QFETCH(QString, stored);
    QFETCH(QString, rule);
    const Question &q = questionNamed(question);
    // The check works on the finished reading, so the question given to both calls has to be the
    // same one. Since no row is passed, rules that hang on another column play no part here.
    QCOMPARE(formCheck(q, answer(q, stored, {}, kYear)), rule);
}

// Needs no window system, since nothing here creates a widget.
QTEST_GUILESS_MAIN(TestAnswer)
#include "tst_answer.moc"
