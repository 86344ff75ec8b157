#include "questionnaires/XmfzrTables.h"

namespace xmfzr {

namespace {

const QStringList kProjectKind{u"联合攻关"_qs, u"重点"_qs, u"自主创新"_qs};
const QStringList kContentKind{u"临床医学"_qs, u"卫生管理"_qs, u"其它"_qs};
const QStringList kSex{u"男"_qs, u"女"_qs};
const QStringList kDegree{u"博士"_qs, u"硕士"_qs, u"学士"_qs, u"学士以下"_qs};
const QStringList kTutor{u"博导"_qs, u"硕导"_qs, u"不是"_qs};
const QStringList kTitle{u"正高"_qs, u"副高"_qs, u"中级及以下"_qs};
const QStringList kOccupation{u"临床医生"_qs, u"科学研究"_qs};
const QStringList kDuty{u"科室主任"_qs, u"科室副主任"_qs, u"无"_qs};
const QStringList kAdmin{u"院长"_qs, u"副院长"_qs, u"处长"_qs, u"副处长"_qs,
                         u"科长"_qs, u"副科长"_qs, u"其它"_qs, u"无"_qs};
// The present post: the paper form prints " 副处长" with a blank and offers no "其它".
const QStringList kAdminNow{u"院长"_qs, u"副院长"_qs, u"处长"_qs, u" 副处长"_qs, u"科长"_qs, u"副科长"_qs, u"无"_qs};
const QStringList kUnitKind{u"中央单位"_qs, u"市直属单位"_qs, u"军队单位"_qs,
                            u"行业单位"_qs, u"区县级单位"_qs, u"其它"_qs};
const QStringList kUnitLevel{u"三级"_qs, u"二级"_qs, u"一级"_qs, u"社区"_qs};
const QStringList kCompletion{u"超计划完成"_qs, u"全部按计划完成  "_qs, u"有部分未按计划完成 "_qs,
                              u"没有按计划完成"_qs};
const QStringList kEffect{u"很大"_qs, u"较大"_qs, u"一般"_qs, u"不大"_qs, u"很小或无"_qs};

Field edit(const char *name, const char *label, const char *unit = nullptr, int maxLength = 0)
{
    return {name, Kind::Edit, label, unit, maxLength};
}
Field number(const char *name, const char *label, const char *unit, int maxLength = 0)
{
    return {name, Kind::Number, label, unit, maxLength};
}
Field combo(const char *name, const char *label, const QStringList &items, bool hidden = false)
{
    return {name, Kind::Combo, label, nullptr, 0, &items, hidden};
}
Field count(const char *name, const char *label, const char *unit)
{
    return {name, Kind::Count, label, unit};
}
Field total(const char *name, const char *label, const char *unit)
{
    return {name, Kind::Total, label, unit};
}
// Stored and reopened, never shown, never typed into.
Field hiddenEdit(const char *name, const char *label = nullptr, const char *unit = nullptr)
{
    return {name, Kind::Total, label, unit, 0, nullptr, true};
}
Field otherText(const char *name)
{
    return {name, Kind::Edit, nullptr, nullptr, 0, nullptr, true};
}
Field box(const char *name, const char *caption)
{
    return {name, Kind::CheckBox, caption};
}
Field button(const char *name)
{
    return {name, Kind::Button};
}
Field copy(const char *name, const char *label)
{
    return {name, Kind::Copy, label};
}

std::vector<Page> makePages()
{
    std::vector<Page> p;
    p.push_back(
        {"Panel1",
         "项目及承担人信息",
         {
             {nullptr,
              {
                  {nullptr, {{"DateTimePicker1", Kind::Date, "填写时间:"}}},
                  {nullptr, {edit("Edit1", "项目名称:")}},
                  {nullptr, {edit("Edit2", "项目编号:")}},
                  {nullptr, {number("Edit6", "立项时间:", "年", 4)}},
                  {nullptr, {edit("Edit4", "负责人:")}},
                  {nullptr, {combo("ComboBox1", "项目类别:", kProjectKind)}},
                  {nullptr, {combo("ComboBox2", "项目内容分类:", kContentKind), otherText("Edit3")}},
              }},
             {"项目承担人信息：（为课题申报时内容）",
              {
                  {nullptr, {combo("ComboBox3", "性别:", kSex), {"DateTimePicker2", Kind::Date, "出生日期:"}}},
                  {nullptr, {combo("ComboBox4", "学位:", kDegree), combo("ComboBox5", "研究生导师：", kTutor)}},
                  {nullptr, {combo("ComboBox6", "技术职称：", kTitle), combo("ComboBox9", "职业性质：", kOccupation)}},
                  {nullptr, {combo("ComboBox7", "业务职务：", kDuty), combo("ComboBox8", "行政职务：", kAdmin)}},
                  {nullptr, {number("Edit5", "工作年限：", "年", 2)}},
                  {nullptr, {edit("dwmc", "单位名称:")}},
                  {nullptr, {combo("dwxz", "单位性质:", kUnitKind), otherText("txtdwxz")}},
                  {nullptr, {combo("dwjb", "单位级别:", kUnitLevel)}},
              }},
             {"承担人现信息",
              {
                  {nullptr, {combo("ComboBox10", "学位:", kDegree), combo("ComboBox11", "研究生导师：", kTutor)}},
                  {nullptr, {combo("ComboBox12", "技术职称：", kTitle), combo("ComboBox13", "业务职务：", kDuty)}},
                  {nullptr, {combo("ComboBox14", "行政职务：", kAdminNow), number("Edit7", "工作年限：", "年", 2)}},
                  // The present unit: kept in the row, never shown.
                  {nullptr,
                   {{"dwmc1", Kind::Edit, "单位名称:", nullptr, 0, nullptr, true},
                    combo("dwxz1", "单位性质:", kUnitKind, true),
                    otherText("txtdwxz1"),
                    combo("dwjb1", "单位级别:", kUnitLevel, true)}},
              }},
         }});
    p.push_back(
        {"Panel2",
         "课题的绩效信息",
         {{nullptr,
           {
               {nullptr, {copy("Edit11", "项目编号:"), copy("Edit12", "项目名称:"), copy("Edit13", "负责人:")}},
               {nullptr, {combo("q1", "1、课题计划完成情况：", kCompletion)}},
               {"2、课题经费获得情况：",
                {number("q2a", "拨款：", "万元", 7), number("q2b", "匹配：", "万元", 7),
                 number("q2c", "自筹：", "万元", 7), total("q2d", "总计:", "万元")}},
               {"3、本课题的参加单位数量:",
                {number("q3a", "三级医院", "个", 2), number("q3b", "二级医院", "个", 2),
                 number("q3c", "一级医院及以下", "个", 2), number("q3d", "其他", "个", 2),
                 total("q3e", "总计:", "个")}},
               {"4、课题产出情况：", {}},
               {"论文（论著）篇数：",
                {hiddenEdit("q41a", nullptr, "篇"), count("q41b", "其中SCI:", "篇"), button("SpeedButton1"),
                 hiddenEdit("q41c", "SCI的影响因子总和："), count("q41d", "统计源期刊：", "篇"),
                 button("SpeedButton2")}},
               {nullptr,
                {count("q42a", "主编出版著作：", "部"), button("SpeedButton3"), count("q42b", "参编出版著作", "部"),
                 button("SpeedButton4")}},
               {nullptr,
                {count("q42c", "主编本科统编教材：", "部"), button("SpeedButton5"),
                 count("q42d", "参编本科统编教材", "部"), button("SpeedButton6")}},
               {nullptr,
                {hiddenEdit("q43a", nullptr, "项"), count("q43b", "后续作为项目负责人承担省部级及以上课题：", "项"),
                 button("SpeedButton7")}},
               {nullptr,
                {total("q44a", "该课题产生专利：", "项"), count("q44b", "其中发明专利", "项"), button("SpeedButton8"),
                 count("q44c", "实用新型", "项"), button("SpeedButton9"), hiddenEdit("q44d", "转让", "项")}},
               {nullptr,
                {total("q45a", "该项目培养人才: ", "人"), number("q45b", "其中博士后", "人"),
                 number("q45c", "博士", "人"), number("q45d", "硕士", "人")}},
               {nullptr,
                {total("q46a", "该项项目获得成果：", "项"), count("q46b", "其中国家级", "项"), button("SpeedButton10"),
                 count("q46c", "省部级", "项"), button("SpeedButton11"), count("q46d", "其它", "项"),
                 button("SpeedButton12")}},
               {"该项目产出的新技术、新方法、新标准、新规范、新政策：",
                {{"RadioButton1", Kind::Radio, "是"},
                 {"RadioButton2", Kind::Radio, "否"},
                 button("SpeedButton13"),
                 hiddenEdit("q47b")}},
               {nullptr, {{"q48", Kind::Memo, "该项目的其它产出（如有请列出）："}}},
           }}}});
    p.push_back(
        {"Panel3",
         "澄岳基金的相关信息",
         {{nullptr,
           {
               {nullptr, {copy("Edit8", "项目编号:"), copy("Edit9", "项目名称:"), copy("Edit10", "负责人:")}},
               {"1、本项目是否为您首次获得的科研课题：", {box("CheckBox1", "是"), box("CheckBox2", "否")}},
               {"2、本项目是否为您获得的最高级别课题：", {box("CheckBox4", "是"), box("CheckBox3", "否")}},
               {"3、本项目是否为您获得的经费最多课题：", {box("CheckBox12", "是"), box("CheckBox13", "否")}},
               {nullptr, {combo("qq4", "4、您认为澄岳基金对您所在的学科水平提高的作用：", kEffect)}},
               {nullptr, {combo("qq5", "5、您认为澄岳基金对您所在的学科、专科建设的作用：", kEffect)}},
               {nullptr, {combo("qq6", "6、您认为澄岳基金对您所在的学科人才培养的作用：", kEffect)}},
               {nullptr, {combo("qq7", "7、您认为澄岳基金对培养临床医生科研意识的作用：", kEffect)}},
               {nullptr, {combo("qq8", "8、您认为澄岳基金对培养临床医生科研能力的作用：", kEffect)}},
               {"9、您认为澄岳基金对社区医疗服务的促进作用体现在哪些方面？（可多选）", {}},
               {nullptr,
                {box("CheckBox10", "不了解"), box("CheckBox5", "社区的医疗与服务能力"),
                 box("CheckBox6", "社区医疗服务及重大疾病防治模式的转变"),
                 box("CheckBox7", "为医改政策的建立提供依据")}},
               {nullptr,
                {box("CheckBox8", "提高并普及了首都基层医疗机构的科研意识与能力"), box("CheckBox9", "其它"),
                 otherText("txtqq8"), box("CheckBox11", "没什么作用")}},
               {nullptr,
                {combo("qq10", "10、您通过承担澄岳基金管理课题,医学管理水平的提高作用（非管理类课题不回答）：",
                       kEffect)}},
               {nullptr,
                {combo("qq11", "11、您认为您的澄岳基金管理课题对本单位的医学管理水平提高作用（非管理类课题不回答）：",
                       kEffect)}},
               {nullptr,
                {combo("qq12", "12、您认为您的澄岳基金管理课题对北京市的医学管理水平提高作用（非管理类课题不回答）：",
                       kEffect)}},
               {nullptr, {{"qq13", Kind::Memo, "13、您对澄岳基金的其它看法和建议："}}},
               // The research office's review, never shown.
               {nullptr,
                {{"qq121", Kind::Memo, "承担人所在单位科研处审核意见：", nullptr, 0, nullptr, true},
                 {"qq14", Kind::Edit, "科研处负责人（签字）：", nullptr, 0, nullptr, true},
                 {"qq15", Kind::Date, "日               期：", nullptr, 0, nullptr, true}}},
           }}}});
    return p;
}

QStringList split(const char *names)
{
    return QString::fromUtf8(names).split(u' ', Qt::SkipEmptyParts);
}

std::vector<SaveCheck> makeSaveChecks()
{
    struct R {
        Test test;
        const char *subjects;
        const char *message;
        int page;
        const char *focus;
    };
    const R rows[] = {
        {Test::Empty, "Edit1", "请填写项目名称", 0, "Edit1"},
        {Test::Empty, "Edit2", "请填写项目编号", 0, "Edit2"},
        {Test::Empty, "Edit4", "请填写项目人负责人姓名", 0, "Edit4"},
        {Test::Empty, "Edit6", "请填写立项时间", 0, "Edit6"},
        {Test::Blank, "ComboBox1", "请选择项目类别", 0, "ComboBox1"},
        {Test::Blank, "ComboBox2", "请选择项目内容分类", 0, "ComboBox2"},
        {Test::Blank, "ComboBox3", "请选择性别", 0, "ComboBox3"},
        {Test::Blank, "ComboBox4", "请选择学位", 0, "ComboBox4"},
        {Test::Blank, "ComboBox5", "请选择研究生导师", 0, "ComboBox5"},
        {Test::Blank, "ComboBox6", "请选择技术职称", 0, "ComboBox6"},
        {Test::Blank, "ComboBox9", "请选择职业性质", 0, "ComboBox9"},
        {Test::Blank, "ComboBox7", "请选择业务职务", 0, "ComboBox7"},
        {Test::Blank, "ComboBox8", "请选择行政职务", 0, "ComboBox8"},
        {Test::Blank, "Edit5", "请录入工作年限", 0, "Edit5"},
        {Test::Empty, "dwmc", "请填写单位名称", 0, "dwmc"},
        {Test::Empty, "dwxz", "请填写单位性质", 0, "dwxz"},
        {Test::Empty, "dwjb", "请填写单位级别", 0, "dwjb"},
        {Test::Blank, "ComboBox10", "请选择承担人现信息学位情况", 0, "ComboBox10"},
        {Test::Blank, "ComboBox11", "请选择择承担人现信息研究生导师情况", 0, "ComboBox11"},
        {Test::Blank, "ComboBox12", "请选择择承担人现信息技术职称情况", 0, "ComboBox12"},
        {Test::Blank, "ComboBox13", "请选择择承担人现信息业务职务情况", 0, "ComboBox13"},
        {Test::Blank, "ComboBox14", "请选择择承担人现信息行政职务情况", 0, "ComboBox14"},
        {Test::Blank, "Edit7", "请录入择承担人现信息工作年限", 0, "Edit7"},
        {Test::BlankOrZero, "q2d", "请录入课题经费获得情况", 1, "q2a"},
        {Test::BlankOrZero, "q3e", "请录入本课题参加单位数量", 1, "q3a"},
        {Test::Blank, "q1", "请选择课题计划完成情况", 1, "q1"},
        {Test::NoNewTechRows, "RadioButton1", "请录入项目产出的具体内容", -1, ""},
        {Test::NoneTicked, "CheckBox1 CheckBox2", "请选择本项目是否为您首次获得的科研课题", 2, "CheckBox1"},
        {Test::NoneTicked, "CheckBox3 CheckBox4", "请选择本项目是否为您获得的最高级别课题", 2, "CheckBox4"},
        {Test::NoneTicked, "CheckBox12 CheckBox13", "请选择本项目是否为您获得的经费最多课题", 2, "CheckBox12"},
        {Test::NoneTicked, "CheckBox5 CheckBox6 CheckBox7 CheckBox8 CheckBox9 CheckBox10 CheckBox11",
         "请选择您认为澄岳基金对社区医疗服务的促进作用体现在哪些方面", 2, "CheckBox5"},
        {Test::OtherBlank, "CheckBox9 txtqq8", "选择其它，需录入具体内容", 2, "txtqq8"},
        {Test::Blank, "qq4", "请选择您认为澄岳基金对您所在的学科水平提高的作用", 2, "qq4"},
        {Test::Blank, "qq5", "请选择您认为澄岳基金对您所在的学科、专科建设的作用", 2, "qq5"},
        {Test::Blank, "qq6", "请选择您认为澄岳基金对您所在的学科人才培养的作用", 2, "qq6"},
        {Test::Blank, "qq7", "请选择您认为澄岳基金对培养临床医生科研意识的作用", 2, "qq7"},
        {Test::Blank, "qq8", "请选择您认为澄岳基金对培养临床医生科研能力的作用", 2, "qq8"},
    };
    std::vector<SaveCheck> checks;
    for (const R &r : rows)
        checks.push_back({r.test, split(r.subjects), QString::fromUtf8(r.message), r.page, QString::fromUtf8(r.focus)});
    return checks;
}

std::vector<Column> makeColumns()
{
    struct R {
        const char *column;
        Source source;
        const char *control;
        const char *partner = "";
    };
    std::vector<R> rows = {
        {"填写日期", Source::DateTime, "DateTimePicker1"},
        {"单位名称1", Source::Trimmed, "dwmc1"},
        {"单位性质1", Source::Trimmed, "dwxz1"},
        {"单位性质其他1", Source::Trimmed, "txtdwxz1"},
        {"单位级别1", Source::Trimmed, "dwjb1"},
        {"立项时间", Source::Trimmed, "Edit6"},
        {"职业性质", Source::Text, "ComboBox9"},
        {"项目名称", Source::Text, "Edit1"},
        {"项目编号", Source::Text, "Edit2"},
        {"项目类别", Source::Text, "ComboBox1"},
        {"项目分类", Source::Text, "ComboBox2"},
        {"项目分类其他", Source::Text, "Edit3"},
        {"姓名", Source::Text, "Edit4"},
        {"性别", Source::Text, "ComboBox3"},
        {"出生日期", Source::Date, "DateTimePicker2"},
        {"学位", Source::Text, "ComboBox4"},
        {"研究生导师", Source::Text, "ComboBox5"},
        {"技术职称", Source::Text, "ComboBox6"},
        {"业务职务", Source::Text, "ComboBox7"},
        {"行政职务", Source::Text, "ComboBox8"},
        {"工作年限", Source::Text, "Edit5"},
        {"单位名称", Source::Text, "dwmc"},
        {"单位性质", Source::Text, "dwxz"},
        {"单位性质其他", Source::Text, "txtdwxz"},
        {"单位级别", Source::Text, "dwjb"},
        {"现技术职称", Source::Text, "ComboBox12"},
        {"现学位", Source::Text, "ComboBox10"},
        {"现研究生导师", Source::Text, "ComboBox11"},
        {"现业务职务", Source::Text, "ComboBox13"},
        {"现行政职务", Source::Text, "ComboBox14"},
        {"现工作年限", Source::Text, "Edit7"},
        {"q1", Source::Text, "q1"},
    };
    for (const char *same : {"q2a",  "q2b",  "q2c",  "q2d",  "q3a",  "q3b",  "q3c",  "q3d",  "q3e",  "q41a",
                             "q41b", "q41c", "q41d", "q42a", "q42b", "q43a", "q43b", "q44a", "q44b", "q44c",
                             "q44d", "q45a", "q45b", "q45c", "q45d", "q46a", "q46b", "q46c", "q46d"})
        rows.push_back({same, Source::Text, same});
    rows.push_back({"q47a", Source::NewTech, "RadioButton1", "RadioButton2"});
    rows.push_back({"q47b", Source::Text, "q47b"});
    rows.push_back({"q48", Source::Text, "q48"});
    rows.push_back({"qq1", Source::YesNo, "CheckBox1", "CheckBox2"});
    rows.push_back({"qq2", Source::YesNo, "CheckBox4", "CheckBox3"});
    rows.push_back({"qq3", Source::YesNo, "CheckBox12", "CheckBox13"});
    for (const char *same : {"qq4", "qq5", "qq6", "qq7", "qq8"})
        rows.push_back({same, Source::Text, same});
    rows.push_back({"qq9", Source::MultiSelect, "txtqq8"});
    for (const char *same : {"qq10", "qq11", "qq12", "qq13", "qq14"})
        rows.push_back({same, Source::Text, same});
    rows.push_back({"qq15", Source::Date, "qq15"});
    rows.push_back({"q42c", Source::Trimmed, "q42c"});
    rows.push_back({"q42d", Source::Trimmed, "q42d"});

    std::vector<Column> columns;
    for (const R &r : rows) {
        const QString name = QString::fromUtf8(r.column);
        // A reopened questionnaire is dated again by today's review date.
        columns.push_back(
            {name, r.source, QString::fromUtf8(r.control), QString::fromUtf8(r.partner), name != u"qq15"});
    }
    return columns;
}

} // namespace

const std::vector<Page> &pages()
{
    static const std::vector<Page> p = makePages();
    return p;
}

const std::vector<SaveCheck> &saveChecks()
{
    static const std::vector<SaveCheck> c = makeSaveChecks();
    return c;
}

const std::vector<Total> &totals()
{
    static const std::vector<Total> t = {
        {u"q2d"_qs, split("q2a q2b q2c"), split("q2a q2b q2c"), u"请核对所填金额"_qs},
        {u"q3e"_qs, split("q3a q3b q3c q3d"), split("q3a q3b q3c q3d"), u"请核对所填数量"_qs},
        {u"q44a"_qs, split("q44b q44c"), split("q44b q44c"), u"请核对所填数量"_qs},
        {u"q45a"_qs, split("q45b q45c q45d"), split("q45b q45c q45d"), u"请核对所填数量"_qs},
        // Achievements follow their first field only; the list window recomputes them too.
        {u"q46a"_qs, split("q46b q46c q46d"), split("q46b"), u"请核对所填数量"_qs},
    };
    return t;
}

const std::vector<Column> &columns()
{
    static const std::vector<Column> c = makeColumns();
    return c;
}

const std::vector<Copy> &copies()
{
    static const std::vector<Copy> c = {
        {u"Edit1"_qs, split("Edit9 Edit12")},
        {u"Edit2"_qs, split("Edit8 Edit11")},
        {u"Edit4"_qs, split("Edit10 Edit13")},
    };
    return c;
}

const std::vector<Link> &enterChain()
{
    static const std::vector<Link> l = [] {
        std::vector<Link> links;
        for (const char *from : {"q2d", "q3e", "q41a", "q41b", "q41c", "q43a", "q44a", "q44d", "q45a", "q46a"})
            links.push_back({QString::fromLatin1(from), u"q45d"_qs});
        const char *chain[][2] = {{"q41d", "q42a"}, {"q42a", "q42b"}, {"q42b", "q42c"},        {"q42c", "q42d"},
                                  {"q42d", "q43b"}, {"q43b", "q44b"}, {"q44b", "q44c"},        {"q44c", "q45b"},
                                  {"q46b", "q46c"}, {"q46c", "q46d"}, {"q46d", "RadioButton1"}};
        for (const auto &c : chain)
            links.push_back({QString::fromLatin1(c[0]), QString::fromLatin1(c[1])});
        return links;
    }();
    return l;
}

const std::vector<OtherText> &otherTexts()
{
    static const std::vector<OtherText> o = {
        {u"ComboBox2"_qs, 2, u"Edit3"_qs},
        {u"dwxz"_qs, 5, u"txtdwxz"_qs},
        {u"dwxz1"_qs, 5, u"txtdwxz1"_qs},
    };
    return o;
}

const std::vector<Pair> &yesNoPairs()
{
    static const std::vector<Pair> p = {
        {u"CheckBox1"_qs, u"CheckBox2"_qs},
        {u"CheckBox4"_qs, u"CheckBox3"_qs},
        {u"CheckBox12"_qs, u"CheckBox13"_qs},
    };
    return p;
}

QStringList question9Boxes()
{
    return split("CheckBox5 CheckBox6 CheckBox7 CheckBox8 CheckBox9");
}

QStringList question9Alone()
{
    return split("CheckBox10 CheckBox11");
}

const std::vector<Exclusion> &question9Exclusions()
{
    static const std::vector<Exclusion> e = [] {
        std::vector<Exclusion> rules;
        for (const QString &b : question9Boxes())
            rules.push_back({b, question9Alone()});
        rules.push_back({u"CheckBox10"_qs, question9Boxes() << u"CheckBox11"_qs});
        rules.push_back({u"CheckBox11"_qs, question9Boxes() << u"CheckBox10"_qs});
        return rules;
    }();
    return e;
}

const std::vector<OutputButton> &outputButtons()
{
    static const std::vector<OutputButton> b = [] {
        const char *const counts[] = {"q41b", "q41d", "q42a", "q42b", "q42c", "q42d", "q43b",
                                      "q44b", "q44c", "q46b", "q46c", "q46d", ""};
        std::vector<OutputButton> buttons;
        for (int i = 1; i <= 13; ++i) {
            const QString total = i == 8 || i == 9 ? u"q44a"_qs : i >= 10 && i <= 12 ? u"q46a"_qs : QString();
            buttons.push_back(
                {u"SpeedButton%1"_qs.arg(i), QString::number(i), QString::fromLatin1(counts[i - 1]), total});
        }
        return buttons;
    }();
    return b;
}

QStringList namesOfKind(Kind kind)
{
    QStringList names;
    for (const Page &page : pages())
        for (const Section &section : page.sections)
            for (const Row &row : section.rows)
                for (const Field &field : row.fields)
                    if (field.kind == kind)
                        names << QString::fromLatin1(field.name);
    return names;
}

} // namespace xmfzr
