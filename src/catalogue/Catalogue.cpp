/*
 * Describes the questionnaires as data and hands them out read-only, each built once on first use.
 * Small builders turn a column, a variable, a number and a wording into a question, and one
 * function per form puts these in order. Further passes then add rules, what the query windows
 * list and the names of entry controls, and forms() keeps the result. The product categories are a
 * second table of the same kind, built first because the outputs form takes its category items
 * from it. Lookups return references or pointers into these tables, and an amendment has to be
 * registered before the first read of the forms.
 */
#include "catalogue/Catalogue.h"
#include "catalogue/Rules.h"

#include <atomic>
#include <stdexcept>
#include <utility>

namespace catalogue {

// The words to show for an item, as opposed to the text stored for it. They differ where
// optionLabels is filled: the corresponding-author question stores "0" and "1", so index 0 gives 是
// and index 1 gives 否.
QString Question::optionLabel(int index) const
{
    // An index of -1, the value textOption has when no item takes text, gives an empty string here
    // instead of reaching at().
    if (index < 0 || index >= options.size())
        return {};
    // The labels may be missing or shorter than the items; an item without a label is shown by its
    // stored text.
    return index < optionLabels.size() ? optionLabels.at(index) : options.at(index);
}

namespace {

// The item lists, spelled as the forms show them.
const QStringList kGoals{u"促进首都临床医学基础研究"_qs, u"促进首都临床医学应用研究"_qs, u"促进首都临床医学技术推广"_qs,
                         u"其它"_qs};
// The position of an item in its list is its identity elsewhere (textOption, exclusive, the
// labels), so inserting or reordering items means revisiting the indexes given with the list.
// Words alone do not identify an item: 一般 stands in this list, in kOutcome and in kEffect.
const QStringList kSatisfaction{u"很满意"_qs, u"满意"_qs, u"一般"_qs, u"不满意"_qs, u"很不满意"_qs};
const QStringList kReasonableness{u"很合理"_qs, u"基本合理"_qs, u"无所谓"_qs, u"不合理"_qs, u"很不合理"_qs};
const QStringList kOutcome{u"很好"_qs, u"较好"_qs, u"一般"_qs, u"不好"_qs, u"很差"_qs};
// Ranked from the smallest share up, whereas the judgement lists run from best to worst. A scale
// says that neighbours are ordered, not which end is the high one.
const QStringList kShare{u"10%以下"_qs, u"10%-30%"_qs, u"30%-50%"_qs, u"50%- 70%"_qs, u"70%以上"_qs};
// The same bands as kShare, spelled with two hyphens. They need their own list because an answer
// is matched by its text: "10%--30%" is no item of kShare. The blank inside "50%-- 70%" belongs to
// the item, as trimming removes blanks at the ends alone.
const QStringList kDashedShare{u"10%以下"_qs, u"10%--30%"_qs, u"30%--50% "_qs, u"50%-- 70%"_qs, u"70%以上"_qs};
const QStringList kNecessity{u"非常必要"_qs, u"必要"_qs, u"无所谓"_qs, u"没必要"_qs, u"非常没必要"_qs};
const QStringList kEffect{u"很大"_qs, u"较大"_qs, u"一般"_qs, u"不大"_qs, u"很小或无"_qs};
const QStringList kAwareness{u"很了解 "_qs, u"了解"_qs, u"不了解"_qs};
const QStringList kUnitKind{u"中央单位"_qs, u"市直属单位"_qs, u"军队单位"_qs,
                            u"行业单位"_qs, u"区县级单位"_qs, u"其它"_qs};
const QStringList kUnitLevel{u"三级"_qs, u"二级"_qs, u"一级"_qs, u"社区"_qs};
const QStringList kHaveNot{u"有"_qs, u"无"_qs};
const QStringList kYesNo{u"是"_qs, u"否"_qs};
// community() relies on these positions: 其它 is index 4 and 没什么作用 index 5.
const QStringList kCommunity{u"社区的医疗与服务能力"_qs,
                             u"社区医疗服务及重大疾病防治模式的转变"_qs,
                             u"为医改政策的建立提供依据"_qs,
                             u"提高并普及了首都基层医疗机构的科研意识与能力"_qs,
                             u"其它"_qs,
                             u"没什么作用"_qs};

const QStringList kProjectKind{u"联合攻关"_qs, u"重点"_qs, u"自主创新"_qs};
const QStringList kContentKind{u"临床医学"_qs, u"卫生管理"_qs, u"其它"_qs};
const QStringList kSex{u"男"_qs, u"女"_qs};
const QStringList kDegree{u"博士"_qs, u"硕士"_qs, u"学士"_qs, u"学士以下"_qs};
const QStringList kTutor{u"博导"_qs, u"硕导"_qs, u"不是"_qs};
// The lowest item here is 中级及以下, while kStakeholderTitle ends in 中级, so the third items of the two
// lists are different answers although the first two agree.
const QStringList kTitle{u"正高"_qs, u"副高"_qs, u"中级及以下"_qs};
const QStringList kOccupation{u"临床医生"_qs, u"科学研究"_qs};
const QStringList kDuty{u"科室主任"_qs, u"科室副主任"_qs, u"无"_qs};
const QStringList kAdmin{u"院长"_qs, u"副院长"_qs, u"处长"_qs, u"副处长"_qs,
                         u"科长"_qs, u"副科长"_qs, u"其它"_qs, u"无"_qs};
// Unlike kAdmin this list has no 其它, so 无 is index 6 here and index 7 there; an index from one
// list cannot be used in the other. The leading blank of " 副处长" is dropped when answers are
// compared.
const QStringList kAdminNow{u"院长"_qs, u"副院长"_qs, u"处长"_qs, u" 副处长"_qs, u"科长"_qs, u"副科长"_qs, u"无"_qs};
const QStringList kCompletion{u"超计划完成"_qs, u"全部按计划完成  "_qs, u"有部分未按计划完成 "_qs,
                              u"没有按计划完成"_qs};
// Ranks and bands asked inline on the cognition forms.
const QStringList kStakeholderTitle{u"正高"_qs, u"副高"_qs, u"中级"_qs};
const QStringList kManagementYears{u"10年以上"_qs, u"5-10年"_qs, u"5年以下"_qs};
const QStringList kWorkYears{u"10年以上"_qs, u"5-10年"_qs};

// The lists whose items are ranked along one scale: degrees of one judgement, bands of one share or of
// years, the levels of hospitals, degrees, titles, supervisors and clinical posts.  The others (goals,
// unit kinds, sex, yes/no, 有/无, posts that end in 其它) name kinds, not degrees.
bool isScale(const QStringList &options)
{
    // Lists are compared by content, item by item and in order, blanks included. A list typed
    // inline is therefore a scale only if it equals one of these exactly; a new ranked list has to
    // be added here, or choice() leaves its questions unordered.
    static const QList<QStringList> scales{
        kSatisfaction, kReasonableness, kOutcome,          kShare,           kDashedShare, kNecessity,
        kEffect,       kAwareness,      kUnitLevel,        kDegree,          kTutor,       kTitle,
        kDuty,         kCompletion,     kStakeholderTitle, kManagementYears, kWorkYears};
    return scales.contains(options);
}

// The items of kCommunity with 不了解 put in front, which moves each of them up by one: 其它 goes from
// 4 to 5 and 没什么作用 from 5 to 6. The performance form's qq9 sets its indexes to match.
const QStringList kQuestion9{u"不了解"_qs,
                             u"社区的医疗与服务能力"_qs,
                             u"社区医疗服务及重大疾病防治模式的转变"_qs,
                             u"为医改政策的建立提供依据"_qs,
                             u"提高并普及了首都基层医疗机构的科研意识与能力"_qs,
                             u"其它"_qs,
                             u"没什么作用"_qs};

// Builders: a question is named by its column, its variable, its number and its text.
Question ask(const QString &column, const QString &variable, const QString &number, const QString &text,
             AnswerType type, const QString &section)
{
    // Fields not set here keep the defaults of Question; the callers and the later passes fill in
    // options, hidden, listing and controls.
    Question q;
    q.column = column;
    q.variable = variable;
    q.number = number;
    q.text = text;
    q.type = type;
    q.section = section;
    return q;
}
// `textOption` is the index of the item that carries typed text within the same stored value, such
// as 5 for 其它 in kUnitKind; -1 means that no item does. Whether the question is ordered is not
// passed in but follows from the list.
Question choice(const QString &column, const QString &variable, const QString &number, const QString &text,
                const QStringList &options, const QString &section, int textOption = -1)
{
    Question q = ask(column, variable, number, text, AnswerType::Choice, section);
    q.options = options;
    q.textOption = textOption;
    q.ordered = isScale(options);
    return q;
}
// Takes a copy and returns it marked, so it can be wrapped round any builder call. A hidden
// question stays in the form with its column and can still be found; withListing() leaves it out
// unless it is named there.
Question hidden(Question q)
{
    q.hidden = true;
    return q;
}
// Index 4 (其它) takes typed text, and index 5 (没什么作用) cannot be ticked together with another item.
Question community(const QString &column, const QString &variable, const QString &number, const QString &text,
                   const QString &section)
{
    Question q = ask(column, variable, number, text, AnswerType::MultiChoice, section);
    q.options = kCommunity;
    q.textOption = 4;
    q.exclusive = {5};
    return q;
}

// The questions stand in the order they are pushed. Column names and printed numbers part at the
// end: column Q17 is hidden and has no number, and column Q18 is printed as number 17.
Form researchManager()
{
    const QString filler = u"填写人信息"_qs, unit = u"单位信息"_qs, questions = u"调查问卷"_qs;
    Form f{Kind::ResearchManager, u"tdc_kyglz"_qs, u"认知信息调查表-科研管理者"_qs, {}};
    auto &q = f.questions;
    q.push_back(ask(u"填写日期"_qs, u"txrq"_qs, {}, u"填写日期"_qs, AnswerType::DateTime, filler));
    q.push_back(choice(u"技术职称"_qs, u"jszc"_qs, {}, u"技术职称"_qs, kTitle, filler));
    q.push_back(choice(u"是否科研部门负责人"_qs, u"sfkybmfzr"_qs, {}, u"是否为科研管理部门负责人"_qs, kYesNo, filler));
    q.push_back(choice(u"科研工作年限"_qs, u"kygznx"_qs, {}, u"科研管理工作年限"_qs, kManagementYears, filler));
    q.push_back(ask(u"单位名称"_qs, u"dwmc"_qs, {}, u"单位名称"_qs, AnswerType::Text, unit));
    // Here the typed text of 其它 is part of this column's own value, hence an index. The
    // performance form keeps that text in a separate column and names it through textColumn
    // instead.
    q.push_back(choice(u"单位性质"_qs, u"dwxz"_qs, {}, u"单位性质"_qs, kUnitKind, unit, 5));
    q.push_back(choice(u"单位级别"_qs, u"dwjb"_qs, {}, u"医院级别"_qs, kUnitLevel, unit));
    q.push_back(choice(u"Q1"_qs, u"q1"_qs, u"1"_qs, u"1、您认为澄岳基金的目标导向是："_qs, kGoals, questions, 3));
    q.push_back(
        choice(u"Q2"_qs, u"q2"_qs, u"2"_qs, u"2、您对澄岳基金的项目立项审评方式的评价："_qs, kSatisfaction, questions));
    q.push_back(
        choice(u"Q3"_qs, u"q3"_qs, u"3"_qs, u"3、您认为澄岳基金项目的中期管理方式？"_qs, kReasonableness, questions));
    q.push_back(
        choice(u"Q4"_qs, u"q4"_qs, u"4"_qs, u"4、您认为澄岳基金项目的结题管理方式？"_qs, kReasonableness, questions));
    q.push_back(
        choice(u"Q5"_qs, u"q5"_qs, u"5"_qs, u"5、您认为澄岳基金课题在您单位的运行效果："_qs, kOutcome, questions));
    q.push_back(choice(u"Q6"_qs, u"q6"_qs, u"6"_qs, u"6、您认为澄岳基金按比例在各等级医疗机构进行立项的做法:"_qs,
                       kReasonableness, questions));
    q.push_back(choice(u"Q7"_qs, u"q7"_qs, u"7"_qs, u"7、您单位临床医生承担的院外课题，澄岳基金课题所占比例为："_qs,
                       kShare, questions));
    // Index 0 is 有: whoever answers that such a fund exists types which one, so the text goes with
    // the first item and not with a 其它 at the end.
    q.push_back(choice(u"Q8"_qs, u"q8"_qs, u"8"_qs, u"8、您认为目前北京市哪个基金的作用和目的与澄岳基金相同："_qs,
                       kHaveNot, questions, 0));
    q.push_back(choice(u"Q9"_qs, u"q9"_qs, u"9"_qs, u"9、您认为澄岳基金的设立必要性:"_qs, kNecessity, questions));
    q.push_back(
        choice(u"Q10"_qs, u"q10"_qs, u"10"_qs, u"10、澄岳基金对您单位临床医学水平的提高作用："_qs, kEffect, questions));
    q.push_back(choice(u"Q11"_qs, u"q11"_qs, u"11"_qs, u"11、澄岳基金对您单位临床学科、专科建设的作用:"_qs, kEffect,
                       questions));
    q.push_back(
        choice(u"Q12"_qs, u"q12"_qs, u"12"_qs, u"12、澄岳基金对您单位临床医学人才培养的作用："_qs, kEffect, questions));
    q.push_back(choice(u"Q13"_qs, u"q13"_qs, u"13"_qs, u"13、澄岳基金对培养您单位临床医生科研意识的作用:"_qs, kEffect,
                       questions));
    q.push_back(choice(u"Q14"_qs, u"q14"_qs, u"14"_qs, u"14、澄岳基金对培养您单位临床医生科研能力的作用:"_qs, kEffect,
                       questions));
    q.push_back(community(u"Q15"_qs, u"q15"_qs, u"15"_qs,
                          u"15、您认为澄岳基金对社区医疗服务的促进作用体现在哪些方面？（可多选）"_qs, questions));
    q.push_back(choice(u"Q16"_qs, u"q16"_qs, u"16"_qs, u"16、您认为澄岳基金管理课题对您单位的管理水平提高作用"_qs,
                       kEffect, questions));
    // An item the form no longer asks; its column keeps whatever it held.
    q.push_back(hidden(choice(u"Q17"_qs, u"q17"_qs, {}, u"（已不在问卷上的题目）"_qs, kEffect, questions)));
    q.push_back(
        ask(u"Q18"_qs, u"q18"_qs, u"17"_qs, u"17、您对澄岳基金的其它看法和建议："_qs, AnswerType::Text, questions));
    return f;
}

Form nonStakeholder()
{
    const QString filler = u"填写人信息"_qs, unit = u"单位信息"_qs, questions = u"调查问卷"_qs;
    Form f{Kind::NonStakeholder, u"tdc_flyxgz"_qs, u"认知信息调查表-非利益相关者"_qs, {}};
    auto &q = f.questions;
    q.push_back(ask(u"填写日期"_qs, u"txrq"_qs, {}, u"填写日期"_qs, AnswerType::DateTime, filler));
    q.push_back(choice(u"技术职称"_qs, u"jszc"_qs, {}, u"技术职称"_qs, kStakeholderTitle, filler));
    q.push_back(choice(u"工作年限"_qs, u"gznx"_qs, {}, u"工作年限"_qs, kWorkYears, filler));
    q.push_back(ask(u"单位名称"_qs, u"dwmc"_qs, {}, u"单位名称"_qs, AnswerType::Text, unit));
    q.push_back(choice(u"单位性质"_qs, u"dwxz"_qs, {}, u"单位性质"_qs, kUnitKind, unit, 5));
    q.push_back(choice(u"单位级别"_qs, u"dwjb"_qs, {}, u"单位级别"_qs, kUnitLevel, unit));
    // One line per question; the question's number is not stored but comes from its position in
    // the array below.
    struct Row {
        const char16_t *text;
        const QStringList *options;
        int textOption;
    };
    // The order is binding. Inserting or moving a line renumbers the columns of the lines after
    // it, and they would then read another question's stored answers. The number at the start of
    // each wording is plain text and has to be kept in step by hand.
    const Row rows[] = {
        {u"1、您了解澄岳医学基金吗?", &kAwareness, -1},
        {u"2、您认为澄岳基金的目标导向是：", &kGoals, 3},
        {u"3、您认为目前与澄岳基金作用和目的等同的基金：", &kHaveNot, 0},
        {u"4、您认为澄岳基金设立的必要性：", &kNecessity, -1},
        {u"5、您认为澄岳基金对首都临床医学水平建设的作用：", &kEffect, -1},
        {u"6、您认为澄岳基金对首都临床学科、专科建设的作用：", &kEffect, -1},
        {u"7、您认为澄岳基金对首都临床医学人才培养的作用：", &kEffect, -1},
        {u"8、您认为澄岳基金对培养临床医生的科研意识的作用：", &kEffect, -1},
        {u"9、您对澄岳基金的项目立项审评方式的评价：", &kSatisfaction, -1},
        {u"10、您认为澄岳基金项目的中期管理方式？", &kReasonableness, -1},
        {u"11、您认为澄岳基金项目的结题管理方式？", &kReasonableness, -1},
        {u"12、评价澄岳基金在您单位的效果：", &kOutcome, -1},
        {u"13、您认为澄岳基金按比例在各级医疗机构进行立项的做法", &kReasonableness, -1},
        {u"14、您单位临床医生承担的课题，澄岳基金课题所占比例为：", &kDashedShare, -1},
        {u"15、您认为目前与澄岳基金作用和目的等同的基金：", &kHaveNot, 0},
        {u"16、您认为澄岳基金的设立必要性：", &kNecessity, -1},
        {u"17、您认为澄岳基金对首都临床医学水平建设的作用:", &kEffect, -1},
        {u"18、您认为澄岳基金对首都临床学科、专科建设的作用:", &kEffect, -1},
        {u"19、您认为澄岳基金对首都临床医学人才培养的作用：", &kEffect, -1},
        {u"20、您认为澄岳基金对培养临床医生科研意识的作用：", &kEffect, -1},
        {u"21、您认为澄岳基金对培养临床医生科研能力的作用：", &kEffect, -1},
    };
    int n = 0;
    // The first line yields column "Q1", variable "q1" and number "1", the last of the 21 "Q21",
    // "q21" and "21"; the questions pushed after the loop go on from Q22.
    for (const Row &r : rows) {
        ++n;
        q.push_back(choice(u"Q"_qs + QString::number(n), u"q"_qs + QString::number(n), QString::number(n),
                           QString::fromUtf16(r.text), *r.options, questions, r.textOption));
    }
    q.push_back(community(u"Q22"_qs, u"q22"_qs, u"22"_qs,
                          u"22、您认为澄岳基金对社区医疗服务的促进作用体现在哪些方面（可多选）"_qs, questions));
    q.push_back(choice(u"Q23"_qs, u"q23"_qs, u"23"_qs, u"23、您认为澄岳基金管理课题对首都临床医学的管理水平提高"_qs,
                       kEffect, questions));
    q.push_back(choice(u"Q24"_qs, u"q24"_qs, u"24"_qs, u"24、您认为澄岳基金管理课题对您单位的管理水平提高作用"_qs,
                       kEffect, questions));
    q.push_back(
        ask(u"Q25"_qs, u"q25"_qs, u"25"_qs, u"25、您对澄岳基金的其它看法和建议："_qs, AnswerType::Text, questions));
    return f;
}

// This form mixes Chinese column names with short ones such as q2a, and the short ones serve as
// their own variable names. The present and the former details of a person are told apart by
// section, since wordings such as 技术职称 occur in both under different columns.
Form performance()
{
    const QString project = u"项目及承担人信息"_qs;
    const QString then = u"项目承担人信息：（为课题申报时内容）"_qs;
    const QString now = u"承担人现信息"_qs;
    const QString outcome = u"课题的绩效信息"_qs;
    const QString fund = u"澄岳基金的相关信息"_qs;
    const auto number = AnswerType::Number, text = AnswerType::Text;
    Form f{Kind::Performance, u"tdc_xmfzr"_qs, u"项目绩效调查表-项目承担人"_qs, {}};
    auto &q = f.questions;
    q.push_back(ask(u"填写日期"_qs, u"txrq"_qs, {}, u"填写时间"_qs, AnswerType::DateTime, project));
    // The present unit: kept in the row, never shown.
    q.push_back(hidden(ask(u"单位名称1"_qs, u"dwmc1"_qs, {}, u"现单位名称"_qs, text, now)));
    // Built as a variable first because textColumn has no builder parameter. It names the column
    // holding the typed text of 其它, and that column is also a question in its own right, pushed
    // just below; the two names must agree.
    Question kindNow = hidden(choice(u"单位性质1"_qs, u"dwxz1"_qs, {}, u"现单位性质"_qs, kUnitKind, now));
    kindNow.textColumn = u"单位性质其他1"_qs;
    q.push_back(kindNow);
    q.push_back(hidden(ask(u"单位性质其他1"_qs, u"dwxzqt1"_qs, {}, u"现单位性质：其它"_qs, text, now)));
    q.push_back(hidden(choice(u"单位级别1"_qs, u"dwjb1"_qs, {}, u"现单位级别"_qs, kUnitLevel, now)));
    q.push_back(ask(u"立项时间"_qs, u"lxsj"_qs, {}, u"立项时间（年）"_qs, number, project));
    q.push_back(choice(u"职业性质"_qs, u"zyxz"_qs, {}, u"职业性质"_qs, kOccupation, then));
    q.push_back(ask(u"项目名称"_qs, u"xmmc"_qs, {}, u"项目名称"_qs, text, project));
    q.push_back(ask(u"项目编号"_qs, u"xmbh"_qs, {}, u"项目编号"_qs, text, project));
    q.push_back(choice(u"项目类别"_qs, u"xmlb"_qs, {}, u"项目类别"_qs, kProjectKind, project));
    // textOption stays at -1 here, as the text of 其它 is not in this value but in the column
    // 项目分类其他.
    Question content = choice(u"项目分类"_qs, u"xmfl"_qs, {}, u"项目内容分类"_qs, kContentKind, project);
    content.textColumn = u"项目分类其他"_qs;
    q.push_back(content);
    q.push_back(ask(u"项目分类其他"_qs, u"xmflqt"_qs, {}, u"项目内容分类：其它"_qs, text, project));
    q.push_back(ask(u"姓名"_qs, u"xm"_qs, {}, u"负责人"_qs, text, project));
    q.push_back(choice(u"性别"_qs, u"xb"_qs, {}, u"性别"_qs, kSex, then));
    q.push_back(ask(u"出生日期"_qs, u"csrq"_qs, {}, u"出生日期"_qs, AnswerType::Date, then));
    q.push_back(choice(u"学位"_qs, u"xw"_qs, {}, u"学位"_qs, kDegree, then));
    q.push_back(choice(u"研究生导师"_qs, u"yjsds"_qs, {}, u"研究生导师"_qs, kTutor, then));
    q.push_back(choice(u"技术职称"_qs, u"jszc"_qs, {}, u"技术职称"_qs, kTitle, then));
    q.push_back(choice(u"业务职务"_qs, u"ywzw"_qs, {}, u"业务职务"_qs, kDuty, then));
    q.push_back(choice(u"行政职务"_qs, u"xzzw"_qs, {}, u"行政职务"_qs, kAdmin, then));
    q.push_back(ask(u"工作年限"_qs, u"gznx"_qs, {}, u"工作年限（年）"_qs, number, then));
    q.push_back(ask(u"单位名称"_qs, u"dwmc"_qs, {}, u"单位名称"_qs, text, then));
    Question kind = choice(u"单位性质"_qs, u"dwxz"_qs, {}, u"单位性质"_qs, kUnitKind, then);
    kind.textColumn = u"单位性质其他"_qs;
    q.push_back(kind);
    q.push_back(ask(u"单位性质其他"_qs, u"dwxzqt"_qs, {}, u"单位性质：其它"_qs, text, then));
    q.push_back(choice(u"单位级别"_qs, u"dwjb"_qs, {}, u"单位级别"_qs, kUnitLevel, then));
    q.push_back(choice(u"现技术职称"_qs, u"xjszc"_qs, {}, u"现技术职称"_qs, kTitle, now));
    q.push_back(choice(u"现学位"_qs, u"xxw"_qs, {}, u"现学位"_qs, kDegree, now));
    q.push_back(choice(u"现研究生导师"_qs, u"xyjsds"_qs, {}, u"现研究生导师"_qs, kTutor, now));
    q.push_back(choice(u"现业务职务"_qs, u"xywzw"_qs, {}, u"现业务职务"_qs, kDuty, now));
    q.push_back(choice(u"现行政职务"_qs, u"xxzzw"_qs, {}, u"现行政职务"_qs, kAdminNow, now));
    q.push_back(ask(u"现工作年限"_qs, u"xgznx"_qs, {}, u"现工作年限（年）"_qs, number, now));
    q.push_back(choice(u"q1"_qs, u"q1"_qs, u"1"_qs, u"1、课题计划完成情况："_qs, kCompletion, outcome));

    // A number question of the outcome section. `column` doubles as the variable, and `number` is
    // the printed item, which several columns may share: q41a to q41d are all "4.1".
    struct Item {
        const char *column;
        const char *number;
        const char16_t *text;
        bool hidden;
    };
    const Item items[] = {
        {"q2a", "2.1", u"2、课题经费获得情况：拨款（万元）", false},
        {"q2b", "2.2", u"2、课题经费获得情况：匹配（万元）", false},
        {"q2c", "2.3", u"2、课题经费获得情况：自筹（万元）", false},
        {"q2d", "2.4", u"2、课题经费获得情况：总计（万元）", false},
        {"q3a", "3.1", u"3、本课题的参加单位数量：三级医院（个）", false},
        {"q3b", "3.2", u"3、本课题的参加单位数量：二级医院（个）", false},
        {"q3c", "3.3", u"3、本课题的参加单位数量：一级医院及以下（个）", false},
        {"q3d", "3.4", u"3、本课题的参加单位数量：其他（个）", false},
        {"q3e", "3.5", u"3、本课题的参加单位数量：总计（个）", false},
        {"q41a", "4.1", u"4、论文（论著）篇数（篇）", true},
        {"q41b", "4.1", u"4、论文（论著）篇数：其中SCI（篇）", false},
        {"q41c", "4.1", u"4、SCI的影响因子总和", true},
        {"q41d", "4.1", u"4、论文（论著）篇数：统计源期刊（篇）", false},
        {"q42a", "4.2", u"4、主编出版著作（部）", false},
        {"q42b", "4.2", u"4、参编出版著作（部）", false},
        {"q43a", "4.3", u"4、后续承担课题（项）", true},
        {"q43b", "4.3", u"4、后续作为项目负责人承担省部级及以上课题（项）", false},
        {"q44a", "4.4", u"4、该课题产生专利（项）", false},
        {"q44b", "4.4", u"4、该课题产生专利：其中发明专利（项）", false},
        {"q44c", "4.4", u"4、该课题产生专利：实用新型（项）", false},
        {"q44d", "4.4", u"4、该课题产生专利：转让（项）", true},
        {"q45a", "4.5", u"4、该项目培养人才（人）", false},
        {"q45b", "4.5", u"4、该项目培养人才：其中博士后（人）", false},
        {"q45c", "4.5", u"4、该项目培养人才：博士（人）", false},
        {"q45d", "4.5", u"4、该项目培养人才：硕士（人）", false},
        {"q46a", "4.6", u"4、该项项目获得成果（项）", false},
        {"q46b", "4.6", u"4、该项项目获得成果：其中国家级（项）", false},
        {"q46c", "4.6", u"4、该项项目获得成果：省部级（项）", false},
        {"q46d", "4.6", u"4、该项项目获得成果：其它（项）", false},
    };
    // Each line becomes a number question. The column and number are ASCII and go through Latin-1,
    // the wording is UTF-16.
    for (const Item &i : items) {
        const QString column = QString::fromLatin1(i.column);
        Question item = ask(column, column, QString::fromLatin1(i.number), QString::fromUtf16(i.text), number, outcome);
        item.hidden = i.hidden;
        q.push_back(item);
    }
    q.push_back(choice(u"q47a"_qs, u"q47a"_qs, u"4.7"_qs, u"4、该项目产出的新技术、新方法、新标准、新规范、新政策："_qs,
                       kYesNo, outcome));
    q.push_back(hidden(ask(u"q47b"_qs, u"q47b"_qs, u"4.7"_qs, u"4、新技术、新方法等（未用的栏）"_qs, text, outcome)));
    q.push_back(ask(u"q48"_qs, u"q48"_qs, u"4.8"_qs, u"4、该项目的其它产出（如有请列出）："_qs, text, outcome));
    q.push_back(choice(u"qq1"_qs, u"qq1"_qs, u"1"_qs, u"1、本项目是否为您首次获得的科研课题："_qs, kYesNo, fund));
    q.push_back(choice(u"qq2"_qs, u"qq2"_qs, u"2"_qs, u"2、本项目是否为您获得的最高级别课题："_qs, kYesNo, fund));
    q.push_back(choice(u"qq3"_qs, u"qq3"_qs, u"3"_qs, u"3、本项目是否为您获得的经费最多课题："_qs, kYesNo, fund));
    q.push_back(
        choice(u"qq4"_qs, u"qq4"_qs, u"4"_qs, u"4、您认为澄岳基金对您所在的学科水平提高的作用："_qs, kEffect, fund));
    q.push_back(
        choice(u"qq5"_qs, u"qq5"_qs, u"5"_qs, u"5、您认为澄岳基金对您所在的学科、专科建设的作用："_qs, kEffect, fund));
    q.push_back(
        choice(u"qq6"_qs, u"qq6"_qs, u"6"_qs, u"6、您认为澄岳基金对您所在的学科人才培养的作用："_qs, kEffect, fund));
    q.push_back(
        choice(u"qq7"_qs, u"qq7"_qs, u"7"_qs, u"7、您认为澄岳基金对培养临床医生科研意识的作用："_qs, kEffect, fund));
    q.push_back(
        choice(u"qq8"_qs, u"qq8"_qs, u"8"_qs, u"8、您认为澄岳基金对培养临床医生科研能力的作用："_qs, kEffect, fund));
    // Not made by community(), because kQuestion9 starts with 不了解 and its indexes differ by one.
    Question q9 =
        ask(u"qq9"_qs, u"qq9"_qs, u"9"_qs, u"9、您认为澄岳基金对社区医疗服务的促进作用体现在哪些方面？（可多选）"_qs,
            AnswerType::MultiChoice, fund);
    q9.options = kQuestion9;
    q9.textOption = 5;
    // Both 不了解 (0) and 没什么作用 (6) stand alone: either of them ticked together with another item
    // makes the answer invalid.
    q9.exclusive = {0, 6};
    q.push_back(q9);
    q.push_back(choice(u"qq10"_qs, u"qq10"_qs, u"10"_qs,
                       u"10、您通过承担澄岳基金管理课题,医学管理水平的提高作用（非管理类课题不回答）："_qs, kEffect,
                       fund));
    q.push_back(choice(u"qq11"_qs, u"qq11"_qs, u"11"_qs,
                       u"11、您认为您的澄岳基金管理课题对本单位的医学管理水平提高作用（非管理类课题不回答）："_qs,
                       kEffect, fund));
    q.push_back(choice(u"qq12"_qs, u"qq12"_qs, u"12"_qs,
                       u"12、您认为您的澄岳基金管理课题对北京市的医学管理水平提高作用（非管理类课题不回答）："_qs,
                       kEffect, fund));
    q.push_back(ask(u"qq13"_qs, u"qq13"_qs, u"13"_qs, u"13、您对澄岳基金的其它看法和建议："_qs, text, fund));
    q.push_back(hidden(ask(u"qq14"_qs, u"qq14"_qs, {}, u"科研处负责人（签字）"_qs, text, fund)));
    q.push_back(hidden(ask(u"qq15"_qs, u"qq15"_qs, {}, u"科研处审核日期"_qs, AnswerType::Date, fund)));
    // These two belong to item 4.2 of the outcome section but stand after the fund questions, so
    // the order of the list is not the order of sections or numbers. Code that groups by section
    // cannot assume that a section's questions are adjacent.
    q.push_back(ask(u"q42c"_qs, u"q42c"_qs, u"4.2"_qs, u"4、主编本科统编教材（部）"_qs, number, outcome));
    q.push_back(ask(u"q42d"_qs, u"q42d"_qs, u"4.2"_qs, u"4、参编本科统编教材（部）"_qs, number, outcome));
    return f;
}

// All categories share the same few columns, and each gives them its own meaning: l_num is a
// journal's ranking for an SCI paper, a year for a book and yes or no for a technique. A column
// can therefore be interpreted only together with the category code of its row.
std::vector<OutputCategory> makeCategories()
{
    const QString section = u"项目产出"_qs;
    // Makes a question for one category, with the column as variable and no number. It does not go
    // through choice(), so isScale() is not consulted and a ranked question has to be wrapped in
    // ranked().
    auto col = [&](const char *column, const char16_t *text, AnswerType type, const QStringList &options = {},
                   const QStringList &labels = {}) {
        Question q =
            ask(QString::fromLatin1(column), QString::fromLatin1(column), {}, QString::fromUtf16(text), type, section);
        q.options = options;
        q.optionLabels = labels;
        return q;
    };
    const auto number = AnswerType::Number, text = AnswerType::Text, pick = AnswerType::Choice;
    const QStringList corresponding{u"0"_qs, u"1"_qs};
    // Parallel to the stored codes above it: "0" means 是 and "1" means 否, the reverse of the usual
    // reading of 0 and 1. Swapping either list would turn the answers round.
    const QStringList correspondingLabels{u"是"_qs, u"否"_qs};
    // Papers of both kinds share most columns. Those in SCI journals also have a ranking and an
    // impact factor, in l_num and l_num1; for the other papers these two columns are not described
    // at all.
    auto paper = [&](bool sci) {
        std::vector<Question> c{col("name", u"论文名称", text), col("name1", u"杂志名称", text),
                                col("l_date", u"发表时间（年）", number)};
        if (sci) {
            c.push_back(col("l_num", u"杂志在本学科领域国际排名", number));
            c.push_back(col("l_num1", u"杂志的影响因子", number));
        }
        // The author's position is read as a number for SCI papers and as free text for the
        // others, so the same stored text can be valid in one category and not in the other.
        c.push_back(col("l_num2", u"第几作者", sci ? number : text));
        c.push_back(col("l_sfzr", u"是否通讯作者", pick, corresponding, correspondingLabels));
        return c;
    };
    // `role` adds the contributor's part, which is asked of co-edited books (codes 4 and 6) but
    // not of those edited in chief (3 and 5).
    auto book = [&](bool role) {
        std::vector<Question> c{col("name", u"名称", text), col("name1", u"出版社", text),
                                col("l_num", u"出版年份", number), col("l_num1", u"总页数", number),
                                col("l_num2", u"开本大小", pick, {u"A4大小"_qs, u"A4一半大小"_qs})};
        if (role)
            c.push_back(col("l_sfzr", u"参编情况", pick, {u"副主编"_qs, u"编委"_qs, u"参加编写"_qs}));
        return c;
    };
    const std::vector<Question> project{col("name", u"题目", text), col("name1", u"来源", text),
                                        col("l_num", u"立项时间（年）", number),
                                        col("l_num1", u"经费（万元）", number)};
    const std::vector<Question> patent{col("name", u"名称", text), col("l_num", u"时间（年）", number),
                                       col("l_num1", u"是否转让", pick, kYesNo)};
    // Marks a list as a scale by hand; used for the award grades and the range of application,
    // whose items are written inline.
    auto ranked = [](Question q) {
        q.ordered = true;
        return q;
    };
    const std::vector<Question> award{
        col("name", u"名称", text), col("name1", u"来源", text),
        ranked(col("l_num", u"等级", pick, {u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs, u"5"_qs})),
        col("l_num1", u"获奖时间（年）", number), col("l_num2", u"名次", number)};
    const std::vector<Question> technique{
        col("name", u"名称", text),
        col("name1", u"类别", pick, {u"新技术"_qs, u"新方法"_qs, u"新标准"_qs, u"新规范"_qs, u"新政策"_qs}),
        col("l_num", u"是否应用", pick, kYesNo),
        ranked(col("l_num1", u"应用范围", pick, {u"本单位"_qs, u"部分单位"_qs, u"北京市"_qs, u"全国"_qs}))};
    // The codes are text, matched as they stand by outputCategory() and stored in the column dm.
    // Categories that share a description, such as the three kinds of award, each get their own
    // copy, so a change made to one later does not reach the others.
    return {
        {u"1"_qs, u"SCI论文"_qs, paper(true)},
        {u"2"_qs, u"统计源期刊论文"_qs, paper(false)},
        {u"3"_qs, u"主编出版著作"_qs, book(false)},
        {u"4"_qs, u"参编出版著作"_qs, book(true)},
        {u"5"_qs, u"主编本科统编教材"_qs, book(false)},
        {u"6"_qs, u"参编本科统编教材"_qs, book(true)},
        {u"7"_qs, u"省部级及以上课题"_qs, project},
        {u"8"_qs, u"发明专利"_qs, patent},
        {u"9"_qs, u"实用新型专利"_qs, patent},
        {u"10"_qs, u"国家级成果"_qs, award},
        {u"11"_qs, u"省部级成果"_qs, award},
        {u"12"_qs, u"其它成果"_qs, award},
        {u"13"_qs, u"新技术、新方法、新标准、新规范、新政策"_qs, technique},
    };
}

// Describes a row whatever its category, so the attribute columns are typed as text: l_num may
// hold a year in one row and 是 in the next. The exact types are found in the category of the row.
Form outputs()
{
    const QString section = u"项目产出"_qs;
    const auto text = AnswerType::Text;
    // The attribute columns mean something else in every category; their labels say so.
    Form f{Kind::Outputs, u"tdc_ktcc"_qs, u"项目产出"_qs, {}};
    auto &q = f.questions;
    q.push_back(ask(u"xmmc"_qs, u"xmmc"_qs, {}, u"项目名称"_qs, text, section));
    q.push_back(ask(u"txsj"_qs, u"txsj"_qs, {}, u"填写日期"_qs, AnswerType::Date, section));
    q.push_back(
        ask(u"name"_qs, u"name"_qs, {}, u"名称（论文、著作、课题、专利、成果、新技术的名称）"_qs, text, section));
    q.push_back(ask(u"name1"_qs, u"name1"_qs, {}, u"杂志、出版社、来源或类别（按产出类别）"_qs, text, section));
    q.push_back(ask(u"xh"_qs, u"xh"_qs, {}, u"本类别内的序号"_qs, AnswerType::Number, section));
    q.push_back(ask(u"l_date"_qs, u"l_date"_qs, {}, u"发表时间（年，论文）"_qs, AnswerType::Number, section));
    q.push_back(ask(u"l_num"_qs, u"l_num"_qs, {},
                    u"属性一：国际排名、出版年份、立项时间、年份、等级或是否应用（按产出类别）"_qs, text, section));
    q.push_back(ask(u"l_num1"_qs, u"l_num1"_qs, {},
                    u"属性二：影响因子、总页数、经费、是否转让、获奖时间或应用范围（按产出类别）"_qs, text, section));
    q.push_back(
        ask(u"l_num2"_qs, u"l_num2"_qs, {}, u"属性三：第几作者、开本大小或名次（按产出类别）"_qs, text, section));
    q.push_back(ask(u"l_sfzr"_qs, u"l_sfzr"_qs, {}, u"属性四：是否通讯作者（0 是，1 否）或参编情况（按产出类别）"_qs,
                    text, section));
    Question dm = ask(u"dm"_qs, u"dm"_qs, {}, u"产出类别"_qs, AnswerType::Choice, section);
    // Codes become the stored items and names their labels, added in pairs so that the indexes
    // match: code "1" is shown as SCI论文. A category added to makeCategories() appears here by
    // itself.
    for (const OutputCategory &c : outputCategories()) {
        dm.options << c.code;
        dm.optionLabels << c.name;
    }
    q.push_back(dm);
    return f;
}

// The controls that answer the questions on the entry windows, where their names are not the columns'.
Form withControls(Form form)
{
    // Sets the control on the question with this column. A column that matches nothing is passed
    // over silently, so a misspelt name shows up only as a question whose control was not set.
    auto bind = [&](const QString &column, const QString &control) {
        for (Question &q : form.questions)
            if (q.column == column)
                q.control = control;
    };
    auto bindAll = [&](const std::vector<std::pair<const char16_t *, const char *>> &bindings) {
        for (const auto &[column, control] : bindings)
            bind(QString::fromUtf16(column), QString::fromLatin1(control));
    };
    switch (form.kind) {
    case Kind::ResearchManager:
        // Has to run before the list below: it gives Q15 the control "q15", which bindAll then
        // replaces with "CheckBox1". In the other order the loop would undo that.
        for (int i = 1; i <= 17; ++i)
            bind(u"Q"_qs + QString::number(i), u"q"_qs + QString::number(i));
        bindAll({{u"技术职称", "jszc"},
                 {u"是否科研部门负责人", "sfkyfzr"},
                 {u"科研工作年限", "kygznx"},
                 {u"单位名称", "dwmc"},
                 {u"单位性质", "dwxz"},
                 {u"单位级别", "dwjb"},
                 {u"Q15", "CheckBox1"},
                 {u"Q18", "txt18"}});
        break;
    case Kind::NonStakeholder:
        // The numbers left out keep the control they came with; Q22 and Q25 get theirs from the
        // list below.
        for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17})
            bind(u"Q"_qs + QString::number(i), u"q"_qs + QString::number(i));
        bindAll({{u"技术职称", "jszc"},
                 {u"工作年限", "kygznx"},
                 {u"单位名称", "dwmc"},
                 {u"单位性质", "dwxz"},
                 {u"单位级别", "dwjb"},
                 {u"Q22", "CheckBox1"},
                 {u"Q25", "txtq25"}});
        break;
    case Kind::Performance:
        // Columns not listed, q2a or qq4 for example, keep the control they came with.
        bindAll({{u"填写日期", "DateTimePicker1"},
                 {u"单位名称1", "dwmc1"},
                 {u"单位性质1", "dwxz1"},
                 {u"单位性质其他1", "txtdwxz1"},
                 {u"单位级别1", "dwjb1"},
                 {u"立项时间", "Edit6"},
                 {u"职业性质", "ComboBox9"},
                 {u"项目名称", "Edit1"},
                 {u"项目编号", "Edit2"},
                 {u"项目类别", "ComboBox1"},
                 {u"项目分类", "ComboBox2"},
                 {u"项目分类其他", "Edit3"},
                 {u"姓名", "Edit4"},
                 {u"性别", "ComboBox3"},
                 {u"出生日期", "DateTimePicker2"},
                 {u"学位", "ComboBox4"},
                 {u"研究生导师", "ComboBox5"},
                 {u"技术职称", "ComboBox6"},
                 {u"业务职务", "ComboBox7"},
                 {u"行政职务", "ComboBox8"},
                 {u"工作年限", "Edit5"},
                 {u"单位名称", "dwmc"},
                 {u"单位性质", "dwxz"},
                 {u"单位性质其他", "txtdwxz"},
                 {u"单位级别", "dwjb"},
                 {u"现技术职称", "ComboBox12"},
                 {u"现学位", "ComboBox10"},
                 {u"现研究生导师", "ComboBox11"},
                 {u"现业务职务", "ComboBox13"},
                 {u"现行政职务", "ComboBox14"},
                 {u"现工作年限", "Edit7"},
                 {u"q47a", "RadioButton1"},
                 {u"qq1", "CheckBox1"},
                 {u"qq2", "CheckBox4"},
                 {u"qq3", "CheckBox12"},
                 // The boxes' captions make the answer; the text of its "其它" is its own box.
                 {u"qq9", "txtqq8"}});
        break;
    case Kind::Outputs:
        break;
    }
    return form;
}

// What the query windows show of a questionnaire: the asked questions, some kept columns a clerk looks
// up by, under the windows' own titles.
Form withListing(Form form)
{
    // Sets both fields at once: called without a title, it also clears an earlier one.
    auto set = [&](const QString &column, bool listed, const QString &title = {}) {
        for (Question &q : form.questions)
            if (q.column == column) {
                q.listed = listed;
                q.listTitle = title;
            }
    };
    // The general rule comes first, and the cases below override it for single columns. It reads
    // `hidden`, so whatever hides a question has to be done before this pass.
    for (Question &q : form.questions)
        q.listed = !q.hidden;
    switch (form.kind) {
    // The title cannot clash with the column Q17, which is hidden and so is not listed.
    case Kind::ResearchManager:
        // The column Q18 holds item 17 of the printed form.
        set(u"Q18"_qs, true, u"Q17"_qs);
        break;
    // 立项时间 and 职业性质 are asked on the form but taken out of the listing here.
    case Kind::Performance: {
        set(u"立项时间"_qs, false);
        set(u"职业性质"_qs, false);
        // A title here also lists the column, even a hidden one: q41a and q47b are hidden on the
        // form and are shown in the query windows because of their lines. The hidden q41c, q43a
        // and q44d have no line and stay out.
        const std::pair<const char *, const char16_t *> titles[] = {
            {"q1", u"课题计划完成情况"},
            {"q2a", u"经费拨款"},
            {"q2b", u"经费匹配"},
            {"q2c", u"经费自筹"},
            {"q2d", u"经费总计"},
            {"q3a", u"参加课题三级医院"},
            {"q3b", u"二级医院"},
            {"q3c", u"一级医院及以下"},
            {"q3d", u"其他"},
            {"q3e", u"总计"},
            {"q41a", u"论文篇数"},
            {"q41b", u"SCI篇数"},
            {"q41d", u"统计源期刊"},
            {"q42a", u"主编出版著作"},
            {"q42b", u"参编出版著作"},
            {"q42c", u"主编本科统编教材"},
            {"q42d", u"参编本科统编教材"},
            {"q43b", u"省部级以上课题"},
            {"q44a", u"专利"},
            {"q44b", u"发明专利"},
            {"q44c", u"实用新型专利"},
            {"q45a", u"培养人才"},
            {"q45b", u"博士后"},
            {"q45c", u"博士"},
            {"q45d", u"硕士"},
            {"q46a", u"成果"},
            {"q46b", u"国家级成果"},
            {"q46c", u"省部级成果"},
            {"q46d", u"其它成果"},
            {"q47a", u"课题产出的新技术、新方法、新规范、新政策"},
            {"q47b", u"详细情况"},
            {"q48", u"课题的其它产出"},
        };
        for (const auto &[column, title] : titles)
            set(QString::fromLatin1(column), true, QString::fromUtf16(title));
        // The fund questions are titled by their printed number, so qq1 appears as "q1". The
        // column really named q1 has a title in words above, which keeps the two apart. The loop
        // ends at 13 because qq14 and qq15 are hidden.
        for (int i = 1; i <= 13; ++i)
            set(u"qq"_qs + QString::number(i), true, u"q"_qs + QString::number(i));
        break;
    }
    case Kind::NonStakeholder:
    case Kind::Outputs:
        break;
    }
    return form;
}

} // namespace

// Built on the first call and kept until the program ends, so references and pointers into it stay
// valid. outputs() calls this while forms() is still being built; nothing on this path may call
// forms(), since re-entering the initialisation of a static is undefined.
const std::vector<OutputCategory> &outputCategories()
{
    static const std::vector<OutputCategory> c = withRules(makeCategories());
    return c;
}

// Exact comparison, without trimming: "1" finds the SCI papers, while "01" or "1 " gives null.
// Callers have to check for null, as a row may hold an unknown code or none.
const OutputCategory *outputCategory(QStringView code)
{
    for (const OutputCategory &c : outputCategories())
        if (c.code == code)
            return &c;
    return nullptr;
}

namespace {

// The one pending change to the forms, empty unless amendForms() has set it. Returned by reference
// so that amendForms() can write it and forms() can read it.
std::function<void(std::vector<Form> &)> &amendment()
{
    static std::function<void(std::vector<Form> &)> change;
    return change;
}

// Tells amendForms() that it is too late. It is a separate flag because a function's static cannot
// be asked whether it has been initialised.
std::atomic<bool> &formsRead()
{
    static std::atomic<bool> read{false};
    return read;
}

} // namespace

// The first call builds the forms, and the language makes other threads wait until that is
// finished. Later calls return the same vector.
const std::vector<Form> &forms()
{
    static const std::vector<Form> f = [] {
        // Set before the amendment is looked up, so an amendForms() coming after this point throws
        // instead of being quietly ignored.
        formsRead() = true;
        // form() uses the value of Kind as an index, so the forms must stand in the order of its
        // enumerators. Within a form the rules come first and the listing after them, because the
        // listing depends on which questions are hidden. The outputs form takes no rules here;
        // those of its categories are applied in outputCategories().
        std::vector<Form> made{withControls(withListing(withRules(researchManager()))),
                               withControls(withListing(withRules(nonStakeholder()))),
                               withControls(withListing(withRules(performance()))), withListing(outputs())};
        // Runs last, on the finished forms, so a change is not overwritten by the other passes. It
        // must leave the forms in their places, as form() finds them by position. The check is
        // needed because calling an empty std::function throws.
        if (amendment())
            amendment()(made);
        return made;
    }();
    return f;
}

// Has to come before the first use of forms(), form() or find(), any of which builds the forms;
// afterwards it throws std::logic_error. A second call before that replaces the first change and
// does not add to it. The table behind outputCategories() is separate and is not passed to the
// change.
void testing::amendForms(std::function<void(std::vector<Form> &)> change)
{
    if (formsRead())
        throw std::logic_error("the questionnaires have been read already");
    amendment() = std::move(change);
}

const Form &form(Kind kind)
{
    // at() throws std::out_of_range for a value beyond the forms, where plain indexing would read
    // outside the vector.
    return forms().at(size_t(kind));
}

// Searches one form, as the same column name occurs in several with different questions. The match
// is exact and case-sensitive: "Q1" exists for the research manager and "q1" on the performance
// form. Hidden questions are found too. The result is null for an unknown column and otherwise
// stays valid as long as the forms do.
const Question *find(Kind kind, QStringView column)
{
    for (const Question &q : form(kind).questions)
        if (q.column == column)
            return &q;
    return nullptr;
}

} // namespace catalogue
