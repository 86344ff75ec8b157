/*
 * Adds the checks and skip rules to questions that already carry their columns, texts and items.
 * Both overloads take their argument by value, change that copy and return it, choosing a branch
 * by form kind or by category code. The branches name columns and hand them to small helpers,
 * which go through each() to set fields on the matching questions. Calls add up on one question
 * unless they set the same field, where the last one stands.
 */
#include "catalogue/Rules.h"

#include <functional>

namespace catalogue {

namespace {

// Matching is by exact spelling of the column. A name that no question has is passed over without
// an error, so a misspelt one leaves its rule unset.
void each(std::vector<Question> &questions, const QStringList &columns, const std::function<void(Question &)> &rule)
{
    for (Question &q : questions)
        if (columns.contains(q.column))
            rule(q);
}

// Both ends are included: prefix "Q" with 1 and 15 gives Q1 to Q15. When `from` is above `to` the
// list is empty.
QStringList numbered(const QString &prefix, int from, int to)
{
    QStringList names;
    for (int i = from; i <= to; ++i)
        names << prefix + QString::number(i);
    return names;
}

void require(std::vector<Question> &questions, const QStringList &columns)
{
    each(questions, columns, [](Question &q) { q.required = true; });
}

// Both fields are written on each call, so leaving out `yearFrom` also clears a year set before.
void number(std::vector<Question> &questions, const QString &column, int maxLength, const QString &yearFrom = {})
{
    each(questions, {column}, [&](Question &q) {
        q.maxLength = maxLength;
        q.yearFrom = yearFrom;
    });
}

// A question holds one condition: a second call replaces the first. The values are alternatives,
// and one match is enough.
void askedIf(std::vector<Question> &questions, const QStringList &columns, const QString &column,
             const QStringList &values)
{
    each(questions, columns, [&](Question &q) {
        q.askedIfColumn = column;
        q.askedIfValues = values;
    });
}

} // namespace

Form withRules(Form form)
{
    auto &q = form.questions;
    switch (form.kind) {
    case Kind::ResearchManager:
        require(q, QStringList{u"技术职称"_qs, u"是否科研部门负责人"_qs, u"科研工作年限"_qs, u"单位名称"_qs,
                               u"单位性质"_qs, u"单位级别"_qs}
                       + numbered(u"Q"_qs, 1, 15));
        each(q, {u"Q8"_qs, u"Q15"_qs}, [](Question &x) { x.textRequired = true; });
        break;
    case Kind::NonStakeholder:
        require(q, QStringList{u"技术职称"_qs, u"工作年限"_qs, u"单位名称"_qs, u"单位性质"_qs, u"单位级别"_qs}
                       + numbered(u"Q"_qs, 1, 24));
        break;
    case Kind::Performance:
        require(q,
                QStringList{u"项目名称"_qs,   u"项目编号"_qs,   u"姓名"_qs,       u"立项时间"_qs,     u"项目类别"_qs,
                            u"项目分类"_qs,   u"性别"_qs,       u"学位"_qs,       u"研究生导师"_qs,   u"技术职称"_qs,
                            u"职业性质"_qs,   u"业务职务"_qs,   u"行政职务"_qs,   u"工作年限"_qs,     u"单位名称"_qs,
                            u"单位性质"_qs,   u"单位级别"_qs,   u"现学位"_qs,     u"现研究生导师"_qs, u"现技术职称"_qs,
                            u"现业务职务"_qs, u"现行政职务"_qs, u"现工作年限"_qs, u"q2d"_qs,          u"q3e"_qs,
                            u"q1"_qs,         u"qq9"_qs}
                    + numbered(u"qq"_qs, 1, 8));
        // These two totals are in the required list above as well; nonZero only narrows what
        // counts as filled in.
        each(q, {u"q2d"_qs, u"q3e"_qs}, [](Question &x) { x.nonZero = true; });
        each(q, {u"qq9"_qs}, [](Question &x) { x.textRequired = true; });
        number(q, u"立项时间"_qs, 4, u"1949"_qs);
        number(q, u"工作年限"_qs, 2);
        number(q, u"现工作年限"_qs, 2);
        // The limit counts characters, the full stop included: "1234.56" fills all 7.
        for (const QString &c : {u"q2a"_qs, u"q2b"_qs, u"q2c"_qs})
            number(q, c, 7);
        for (const QString &c : {u"q3a"_qs, u"q3b"_qs, u"q3c"_qs, u"q3d"_qs})
            number(q, c, 2);
        // The date picker starts at this date: a birth date never picked is stored as it.
        each(q, {u"出生日期"_qs}, [](Question &x) { x.unanswered = u"1900-01-01"_qs; });
        // The column names end in 其他 while the stored item is 其它; the two spellings differ and
        // must each stay as they are.
        askedIf(q, {u"单位性质其他"_qs}, u"单位性质"_qs, {u"其它"_qs});
        askedIf(q, {u"单位性质其他1"_qs}, u"单位性质1"_qs, {u"其它"_qs});
        askedIf(q, {u"项目分类其他"_qs}, u"项目分类"_qs, {u"其它"_qs});
        // "非管理类课题不回答": asked of management projects, the content class 卫生管理.
        askedIf(q, {u"qq10"_qs, u"qq11"_qs, u"qq12"_qs}, u"项目分类"_qs, {u"卫生管理"_qs});
        break;
    // What an output column means depends on its category, so its rules are added by the overload
    // for categories.
    case Kind::Outputs:
        break;
    }
    return form;
}

std::vector<OutputCategory> withRules(std::vector<OutputCategory> categories)
{
    for (OutputCategory &c : categories) {
        auto &q = c.columns;
        // The branches below test rising upper bounds, so their order matters: 5 fails the first
        // test and is caught by `code <= 6`.
        const int code = c.code.toInt();
        if (code <= 2) { // papers
            require(q, {u"name"_qs, u"name1"_qs, u"l_date"_qs, u"l_num2"_qs, u"l_sfzr"_qs});
            number(q, u"l_date"_qs, 4, u"1996"_qs);
            number(q, u"l_num"_qs, 3);
            number(q, u"l_num1"_qs, 5);
            number(q, u"l_num2"_qs, 2);
        } else if (code <= 6) { // books and textbooks; the role only where the list is shown
            require(q, {u"name"_qs, u"name1"_qs, u"l_num"_qs, u"l_num1"_qs, u"l_num2"_qs, u"l_sfzr"_qs});
            // The same column changes meaning with the category: `l_num` takes 3 characters for
            // papers but is a year here.
            number(q, u"l_num"_qs, 4, u"1949"_qs);
            number(q, u"l_num1"_qs, 4);
        } else if (code == 7) { // later projects
            require(q, {u"name"_qs, u"name1"_qs, u"l_num"_qs, u"l_num1"_qs});
            number(q, u"l_num"_qs, 4, u"1996"_qs);
            number(q, u"l_num1"_qs, 5);
        } else if (code <= 9) { // patents
            require(q, {u"name"_qs, u"l_num"_qs, u"l_num1"_qs});
            number(q, u"l_num"_qs, 4, u"1996"_qs);
        } else if (code <= 12) { // achievements
            require(q, {u"name"_qs, u"name1"_qs, u"l_num"_qs, u"l_num1"_qs, u"l_num2"_qs});
            number(q, u"l_num1"_qs, 4, u"1949"_qs);
            number(q, u"l_num2"_qs, 3);
        } else { // new techniques: the scope only of one applied
            require(q, {u"name"_qs, u"name1"_qs, u"l_num"_qs, u"l_num1"_qs});
            // `l_num1` stays in the required list above; the skip rule limits when it is asked at
            // all.
            askedIf(q, {u"l_num1"_qs}, u"l_num"_qs, {u"是"_qs});
        }
    }
    return categories;
}

} // namespace catalogue
