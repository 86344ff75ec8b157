/*
 * Describes the performance questionnaire as data: the layout of its pages, the checks before
 * saving, sums, copied fields, Enter order, mutually exclusive boxes, output buttons and the
 * storage source of each column. The tables refer to controls purely by name, so a renamed control
 * must be changed in each table that mentions it. Tables returned by reference are built on first
 * use and then kept. The catalogue model supplies the items of the lists and the set of columns,
 * which columns() combines with the control kinds found on pages().
 */
#include "questionnaires/XmfzrTables.h"

#include "catalogue/Catalogue.h"

namespace xmfzr {

namespace {

// This helper and those below fill Field by position, so a change to the order of Field's members
// has to be carried through all of them and through the fields written out in makePages().
Field edit(const char *name, const char *label, const char *unit = nullptr, int maxLength = 0)
{
    return {name, Kind::Edit, label, unit, maxLength};
}
Field number(const char *name, const char *label, const char *unit, int maxLength = 0)
{
    return {name, Kind::Number, label, unit, maxLength};
}
// Its items are its question's in the model (withItems).
Field combo(const char *name, const char *label, bool hidden = false)
{
    // The null before the hidden flag is the place of the item list; it stays null until
    // withItems() points it at the model's options.
    return {name, Kind::Combo, label, nullptr, 0, nullptr, hidden};
}
// For numbers that belong to an output list. Each is followed on the page by its button, and
// outputButtons() ties the two together, as q41b with SpeedButton1.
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
    // Shares its kind with the visible sums, so namesOfKind(Kind::Total) also returns q41a, q41c,
    // q43a, q44d and q47b, although totals() has no entry for them.
    return {name, Kind::Total, label, unit, 0, nullptr, true};
}
Field otherText(const char *name)
{
    // Starts hidden. Edit3, txtdwxz and txtdwxz1 are tied to their lists by otherTexts(), whereas
    // txtqq8 goes with the check box CheckBox9.
    return {name, Kind::Edit, nullptr, nullptr, 0, nullptr, true};
}
Field box(const char *name, const char *caption)
{
    return {name, Kind::CheckBox, caption};
}
Field button(const char *name)
{
    // Carries no caption or category; which list a button stands for is found by its name in
    // outputButtons().
    return {name, Kind::Button};
}
Field copy(const char *name, const char *label)
{
    // Shows a value typed elsewhere; copies() names the source.
    return {name, Kind::Copy, label};
}

// The question the control answers, by the model's binding.
const catalogue::Question *boundQuestion(const QString &control)
{
    // Returns the first match, or null when the model binds no question to the control. The
    // pointer leads into the model's own question list, so it is good only as long as that list
    // stays in place and unchanged.
    for (const catalogue::Question &q : catalogue::form(catalogue::Kind::Performance).questions)
        if (q.controlName() == control)
            return &q;
    return nullptr;
}

// Works on its own copy of the pages and hands it back. The fields receive a pointer to the
// model's options and not a copy, so the list on the page and the stored answers draw on one
// source.
std::vector<Page> withItems(std::vector<Page> pages)
{
    for (Page &page : pages)
        for (Section &section : page.sections)
            for (Row &row : section.rows)
                for (Field &field : row.fields)
                    if (field.kind == Kind::Combo) {
                        const catalogue::Question *q = boundQuestion(QString::fromLatin1(field.name));
                        // Each list on the pages needs a question in the model that binds it,
                        // hidden ones such as dwxz1 included. In builds with assertions a missing
                        // binding stops here and names the control.
                        Q_ASSERT_X(q, field.name, "a list the questionnaire's model does not bind");
                        field.items = &q->options;
                    }
    return pages;
}

// The nesting is page, section, row, field, with a null title or label where none is given. The
// order of the pages matters: saveChecks() refers to them by index, 0 for Panel1, 1 for Panel2 and
// 2 for Panel3.
std::vector<Page> makePages()
{
    std::vector<Page> p;
    // Edit1, Edit2 and Edit4 on this page are the sources repeated at the head of the other two
    // pages. An otherText field shares the row of the list it completes, as Edit3 does with
    // ComboBox2.
    p.push_back({"Panel1",
                 "项目及承担人信息",
                 {
                     {nullptr,
                      {
                          {nullptr, {{"DateTimePicker1", Kind::Date, "填写时间:"}}},
                          {nullptr, {edit("Edit1", "项目名称:")}},
                          {nullptr, {edit("Edit2", "项目编号:")}},
                          {nullptr, {number("Edit6", "立项时间:", "年", 4)}},
                          {nullptr, {edit("Edit4", "负责人:")}},
                          {nullptr, {combo("ComboBox1", "项目类别:")}},
                          {nullptr, {combo("ComboBox2", "项目内容分类:"), otherText("Edit3")}},
                      }},
                     {"项目承担人信息：（为课题申报时内容）",
                      {
                          {nullptr, {combo("ComboBox3", "性别:"), {"DateTimePicker2", Kind::Date, "出生日期:"}}},
                          {nullptr, {combo("ComboBox4", "学位:"), combo("ComboBox5", "研究生导师：")}},
                          {nullptr, {combo("ComboBox6", "技术职称："), combo("ComboBox9", "职业性质：")}},
                          {nullptr, {combo("ComboBox7", "业务职务："), combo("ComboBox8", "行政职务：")}},
                          {nullptr, {number("Edit5", "工作年限：", "年", 2)}},
                          {nullptr, {edit("dwmc", "单位名称:")}},
                          {nullptr, {combo("dwxz", "单位性质:"), otherText("txtdwxz")}},
                          {nullptr, {combo("dwjb", "单位级别:")}},
                      }},
                     {"承担人现信息",
                      {
                          {nullptr, {combo("ComboBox10", "学位:"), combo("ComboBox11", "研究生导师：")}},
                          {nullptr, {combo("ComboBox12", "技术职称："), combo("ComboBox13", "业务职务：")}},
                          {nullptr, {combo("ComboBox14", "行政职务："), number("Edit7", "工作年限：", "年", 2)}},
                          // The present unit: kept in the row, never shown.
                          {nullptr,
                           {{"dwmc1", Kind::Edit, "单位名称:", nullptr, 0, nullptr, true},
                            combo("dwxz1", "单位性质:", true),
                            otherText("txtdwxz1"),
                            combo("dwjb1", "单位级别:", true)}},
                      }},
                 }});
    // Rows with a label and no fields serve as headings. Categories run down the page in button
    // order, 1 to 13. The staff numbers q45b to q45d are plain typed numbers without a list, and
    // the hidden fields are there so that their values survive loading and saving.
    p.push_back(
        {"Panel2",
         "课题的绩效信息",
         {{nullptr,
           {
               {nullptr, {copy("Edit11", "项目编号:"), copy("Edit12", "项目名称:"), copy("Edit13", "负责人:")}},
               {nullptr, {combo("q1", "1、课题计划完成情况：")}},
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
    // The numbers in the check box names do not follow the screen: in question 2 "是" is CheckBox4
    // and "否" is CheckBox3. Take the meaning from the caption or from yesNoPairs(), never from the
    // number.
    p.push_back(
        {"Panel3",
         "澄岳基金的相关信息",
         {{nullptr,
           {
               {nullptr, {copy("Edit8", "项目编号:"), copy("Edit9", "项目名称:"), copy("Edit10", "负责人:")}},
               {"1、本项目是否为您首次获得的科研课题：", {box("CheckBox1", "是"), box("CheckBox2", "否")}},
               {"2、本项目是否为您获得的最高级别课题：", {box("CheckBox4", "是"), box("CheckBox3", "否")}},
               {"3、本项目是否为您获得的经费最多课题：", {box("CheckBox12", "是"), box("CheckBox13", "否")}},
               {nullptr, {combo("qq4", "4、您认为澄岳基金对您所在的学科水平提高的作用：")}},
               {nullptr, {combo("qq5", "5、您认为澄岳基金对您所在的学科、专科建设的作用：")}},
               {nullptr, {combo("qq6", "6、您认为澄岳基金对您所在的学科人才培养的作用：")}},
               {nullptr, {combo("qq7", "7、您认为澄岳基金对培养临床医生科研意识的作用：")}},
               {nullptr, {combo("qq8", "8、您认为澄岳基金对培养临床医生科研能力的作用：")}},
               {"9、您认为澄岳基金对社区医疗服务的促进作用体现在哪些方面？（可多选）", {}},
               {nullptr,
                {box("CheckBox10", "不了解"), box("CheckBox5", "社区的医疗与服务能力"),
                 box("CheckBox6", "社区医疗服务及重大疾病防治模式的转变"),
                 box("CheckBox7", "为医改政策的建立提供依据")}},
               {nullptr,
                {box("CheckBox8", "提高并普及了首都基层医疗机构的科研意识与能力"), box("CheckBox9", "其它"),
                 otherText("txtqq8"), box("CheckBox11", "没什么作用")}},
               {nullptr,
                {combo("qq10", "10、您通过承担澄岳基金管理课题,医学管理水平的提高作用（非管理类课题不回答）：")}},
               {nullptr,
                {combo("qq11",
                       "11、您认为您的澄岳基金管理课题对本单位的医学管理水平提高作用（非管理类课题不回答）：")}},
               {nullptr,
                {combo("qq12",
                       "12、您认为您的澄岳基金管理课题对北京市的医学管理水平提高作用（非管理类课题不回答）：")}},
               {nullptr, {{"qq13", Kind::Memo, "13、您对澄岳基金的其它看法和建议："}}},
               // The research office's review, never shown.
               {nullptr,
                {{"qq121", Kind::Memo, "承担人所在单位科研处审核意见：", nullptr, 0, nullptr, true},
                 {"qq14", Kind::Edit, "科研处负责人（签字）：", nullptr, 0, nullptr, true},
                 {"qq15", Kind::Date, "日               期：", nullptr, 0, nullptr, true}}},
           }}}});
    return p;
}

// Runs of spaces count as one separator and an empty text gives an empty list. Control names in
// these tables therefore must not contain spaces.
QStringList split(const char *names)
{
    return QString::fromUtf8(names).split(u' ', Qt::SkipEmptyParts);
}

// Each row holds the test, the controls it looks at, the message, the page index and the control
// to focus. The control tested and the one focused can differ: q2d is a computed sum, so its row
// sends the user to q2a, where typing starts.
std::vector<SaveCheck> makeSaveChecks()
{
    struct R {
        Test test;
        const char *subjects;
        const char *message;
        int page;
        const char *focus;
    };
    // Where a row names several subjects their roles depend on the test: NoneTicked takes a group
    // of boxes, while OtherBlank takes the box first and its text field second, as in "CheckBox9
    // txtqq8". The new-techniques row has no page or control to go to and carries -1 and an empty
    // focus.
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
    // Keeps the order of the rows, so moving a row above also moves its check in the result.
    for (const R &r : rows)
        checks.push_back({r.test, split(r.subjects), QString::fromUtf8(r.message), r.page, QString::fromUtf8(r.focus)});
    return checks;
}

// The controls whose text is written trimmed, as the form has always written them.
bool writtenTrimmed(const QString &control)
{
    // Names must match exactly, including case. The list is consulted last in makeColumns(), so an
    // entry has an effect only on a column that would otherwise be plain text.
    static const QStringList trimmed = split("dwmc1 dwxz1 txtdwxz1 dwjb1 Edit6 q42c q42d");
    return trimmed.contains(control);
}

// The control's kind on the pages.
Kind kindOf(const QString &control)
{
    // Searches the finished pages, so it must not be called from makePages() or withItems(), which
    // run while pages() is still being initialised. A control that is not on the pages counts as
    // an edit field, which makes its column plain or trimmed text unless the answer type decides
    // otherwise.
    for (const Page &page : pages())
        for (const Section &section : page.sections)
            for (const Row &row : section.rows)
                for (const Field &field : row.fields)
                    if (control == QLatin1StringView(field.name))
                        return field.kind;
    return Kind::Edit;
}

// Every column of the model's questionnaire, read from the control the model binds it to.
std::vector<Column> makeColumns()
{
    // Yields one column per question in the model's order, so a question added to the model gets
    // its column without a change here, provided its control fits one of the cases below.
    std::vector<Column> columns;
    for (const catalogue::Question &q : catalogue::form(catalogue::Kind::Performance).questions) {
        // Starts as plain text without a partner, restored on reopening; the branches below change
        // only what differs.
        Column c{q.column, Source::Text, q.controlName(), {}, true};
        const Kind kind = kindOf(c.control);
        // The model's answer type is tested before the kind of control. A multiple-choice question
        // bound to a check box thus becomes MultiSelect and is not mistaken for a yes/no pair.
        if (q.type == catalogue::AnswerType::DateTime) {
            c.source = Source::DateTime;
        } else if (q.type == catalogue::AnswerType::Date) {
            c.source = Source::Date;
            // A reopened questionnaire is dated again by today's review date, which is never shown.
            c.reopened = !q.hidden;
        } else if (q.type == catalogue::AnswerType::MultiChoice) {
            c.source = Source::MultiSelect;
        } else if (kind == Kind::Radio) {
            c.source = Source::NewTech;
            // The partner can be fixed because the pages hold a single pair of radio buttons,
            // RadioButton1 for "是" and RadioButton2 for "否".
            c.partner = u"RadioButton2"_qs;
        } else if (kind == Kind::CheckBox) {
            c.source = Source::YesNo;
            // The model has to bind such a question to the "是" box: CheckBox4 finds CheckBox3 as
            // its partner, but a binding to CheckBox3 would match no pair and leave the partner
            // empty.
            for (const Pair &p : yesNoPairs())
                if (p.yes == c.control)
                    c.partner = p.no;
        } else if (writtenTrimmed(c.control)) {
            c.source = Source::Trimmed;
        }
        columns.push_back(c);
    }
    return columns;
}

} // namespace

// The first call builds the pages and later calls return the same object, so references to it and
// to its fields stay good while the program runs.
const std::vector<Page> &pages()
{
    static const std::vector<Page> p = withItems(makePages());
    return p;
}

const std::vector<SaveCheck> &saveChecks()
{
    static const std::vector<SaveCheck> c = makeSaveChecks();
    return c;
}

const std::vector<Total> &totals()
{
    // Each entry gives the sum, the fields added up, the fields whose change recomputes it and the
    // message. With 10, 5 and 0 in q2a, q2b and q2c, q2d comes to 15. The hidden q44d is not among
    // the parts of q44a, so transfers do not add to the patents.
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

// The first call also builds pages() and yesNoPairs(), which makeColumns() reads. Neither of them
// may come to depend on columns(), or the initialisation would go round in a circle.
const std::vector<Column> &columns()
{
    static const std::vector<Column> c = makeColumns();
    return c;
}

const std::vector<Copy> &copies()
{
    // Each source on the first page lists its copy on Panel3 and then the one on Panel2: the
    // project name in Edit1 appears in Edit9 and Edit12.
    static const std::vector<Copy> c = {
        {u"Edit1"_qs, split("Edit9 Edit12")},
        {u"Edit2"_qs, split("Edit8 Edit11")},
        {u"Edit4"_qs, split("Edit10 Edit13")},
    };
    return c;
}

// Each link says where Enter leads from a control. The links are looked up by name, so a control
// without an entry, such as q45b, has no target in this table.
const std::vector<Link> &enterChain()
{
    static const std::vector<Link> l = [] {
        std::vector<Link> links;
        for (const char *from : {"q2d", "q3e", "q41a", "q41b", "q41c", "q43a", "q44a", "q44d", "q45a", "q46a"})
            links.push_back({QString::fromLatin1(from), u"q45d"_qs});
        // Follows the output numbers down the page and steps over hidden fields and sums: q42d
        // leads straight to q43b, past q43a. From q44c it goes to the typed field q45b; the second
        // run starts at q46b and ends on RadioButton1.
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
    // Each entry holds a list, the number of the choice that calls for a text, and the text field.
    // The number depends on the order of the model's options, so reordering those means changing
    // it here. Question 9's text is absent because a check box governs it, not a list.
    static const std::vector<OtherText> o = {
        {u"ComboBox2"_qs, 2, u"Edit3"_qs},
        {u"dwxz"_qs, 5, u"txtdwxz"_qs},
        {u"dwxz1"_qs, 5, u"txtdwxz1"_qs},
    };
    return o;
}

// The "是" box comes first in each pair, and makeColumns() searches by that side, so swapping the
// two names would lose the partner.
const std::vector<Pair> &yesNoPairs()
{
    static const std::vector<Pair> p = {
        {u"CheckBox1"_qs, u"CheckBox2"_qs},
        {u"CheckBox4"_qs, u"CheckBox3"_qs},
        {u"CheckBox12"_qs, u"CheckBox13"_qs},
    };
    return p;
}

// The answers of question 9 that may be ticked together. The list is returned by value, which lets
// question9Exclusions() append to it without affecting other callers.
QStringList question9Boxes()
{
    return split("CheckBox5 CheckBox6 CheckBox7 CheckBox8 CheckBox9");
}

// "不了解" and "没什么作用": each of them rules out every other answer, the other one of the two included.
QStringList question9Alone()
{
    return split("CheckBox10 CheckBox11");
}

// Gives seven rules, one for each box of question 9, and they are symmetrical: CheckBox7 excludes
// CheckBox10 and CheckBox11, and both of those exclude CheckBox7. A new answer belongs in
// question9Boxes() or question9Alone(); one added to the latter also needs its own rule here.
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
        // Position i - 1 belongs to category i, so the order must match the buttons and there must
        // be 13 entries. The last is empty because the page has no number field beside
        // SpeedButton13.
        const char *const counts[] = {"q41b", "q41d", "q42a", "q42b", "q42c", "q42d", "q43b",
                                      "q44b", "q44c", "q46b", "q46c", "q46d", ""};
        std::vector<OutputButton> buttons;
        for (int i = 1; i <= 13; ++i) {
            // Only patents (8 and 9) and achievements (10 to 12) feed a sum. For i = 8 the entry
            // is SpeedButton8, "8", q44b and q44a; for i = 1 the last part stays empty.
            const QString total = i == 8 || i == 9 ? u"q44a"_qs : i >= 10 && i <= 12 ? u"q46a"_qs : QString();
            buttons.push_back(
                {u"SpeedButton%1"_qs.arg(i), QString::number(i), QString::fromLatin1(counts[i - 1]), total});
        }
        return buttons;
    }();
    return b;
}

// Goes through the pages in layout order and includes hidden fields. For Kind::Copy it returns
// Edit11, Edit12, Edit13, Edit8, Edit9, Edit10. The list is put together anew on each call.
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
