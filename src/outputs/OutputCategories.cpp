/*
 * Holds the tables that describe seven output-list windows, and the lookups into them. Each make
 * function fills one WindowDescriptor; the matching accessor builds it on the first call and hands
 * out the same const object from then on. The parts refer to each other by name: enterTo,
 * checkOrder, gate and changedGate name controls, and a field's column must also occur in the list
 * for its value to be loaded back. A name without a match raises no error here: the lookups return
 * null or an empty string.
 */
#include "outputs/OutputCategories.h"

namespace outputs {

// The pointer leads into the fields list itself, so it is valid only as long as that list is
// neither changed nor destroyed. An unknown name gives null.
const FieldDescriptor *WindowDescriptor::field(const QString &name) const
{
    for (const FieldDescriptor &f : fields)
        if (f.name == name)
            return &f;
    return nullptr;
}

// A loaded value is read by alias, not by column or by heading. In the SCI window l_num gives
// 杂志在本学科领域国际排名, although the grid shows the shorter 国际排名.
QString WindowDescriptor::aliasOf(const QString &column) const
{
    for (const ListColumn &c : list)
        if (c.column == column)
            return c.alias;
    return {};
}

// In the book window "4" gives 参编出版著作. For a code the window does not serve the result is empty,
// and the shared window then leaves its title as it was.
QString WindowDescriptor::captionFor(const QString &code) const
{
    for (const Category &c : categories)
        if (c.code == code)
            return c.caption;
    return {};
}

// A field counts as the year field when it has a lower bound. No table here has more than one, and
// the ktcc table has none, so its answer is empty.
QString WindowDescriptor::yearField() const
{
    for (const FieldDescriptor &f : fields)
        if (!f.yearFrom.isEmpty())
            return f.name;
    return {};
}

namespace {

// The tables name only what differs from a field's defaults; GCC 12 still warns about the members a
// designated initializer leaves out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// The corresponding-author group of the two paper windows, stored as its position.
FieldDescriptor correspondingAuthor(bool clearedOnAdd)
{
    // With Position encoding 是 is stored as "0" and 否 as "1". An empty stored value leaves the
    // buttons alone on loading, so the choice of the row shown before stays. The two callers
    // differ in whether Add clears the choice.
    return {.name = u"RadioGroup1"_qs,
            .label = u"是否通讯作者"_qs,
            .kind = FieldKind::Radio,
            .column = u"l_sfzr"_qs,
            .row = 3,
            .items = {u"是"_qs, u"否"_qs},
            .encoding = Encoding::Position,
            .load = LoadRule::ByPositionOrKeep,
            .required = u"请选择是否通讯作者"_qs,
            .clearedOnAdd = clearedOnAdd};
}

// Ranking and impact factor have no required message and are absent from checkOrder, so they may
// stay empty. The year is not cleared by Add and carries over to the next paper.
WindowDescriptor makeSci()
{
    WindowDescriptor w;
    w.objectName = u"frm_ktcc_sci"_qs;
    w.unitWord = u"篇"_qs;
    w.categories = {{u"1"_qs, u"SCI论文数"_qs}};
    // Fields with the same row share a line of the panel, in the order given here. C++ wants
    // designated initializers in the order in which FieldDescriptor declares its members, so a new
    // entry has to follow that order too.
    w.fields = {
        {.name = u"Edit2"_qs,
         .label = u"论文名称："_qs,
         .column = u"name"_qs,
         .row = 0,
         .enterTo = u"Edit3"_qs,
         .required = u"请录入论文名称"_qs},
        {.name = u"Edit3"_qs,
         .label = u"杂志名称："_qs,
         .column = u"name1"_qs,
         .row = 1,
         .enterTo = u"datetimepicker1"_qs,
         .required = u"请录入杂志名称"_qs},
        {.name = u"datetimepicker1"_qs,
         .label = u"发表时间："_qs,
         .suffix = u"年"_qs,
         .column = u"l_date"_qs,
         .row = 1,
         .maxLength = 4,
         .numeric = true,
         .yearFrom = u"1996"_qs,
         .enterTo = u"Edit4"_qs,
         .required = u"请录入发表时间"_qs,
         .clearedOnAdd = false},
        {.name = u"Edit4"_qs,
         .label = u"杂志在本学科领域国际排名："_qs,
         .column = u"l_num"_qs,
         .row = 2,
         .maxLength = 3,
         .numeric = true,
         .enterTo = u"Edit5"_qs},
        {.name = u"Edit5"_qs,
         .label = u"杂志的影响因子："_qs,
         .column = u"l_num1"_qs,
         .row = 2,
         .maxLength = 5,
         .numeric = true,
         .enterTo = u"Edit6"_qs},
        {.name = u"Edit6"_qs,
         .label = u"第"_qs,
         .suffix = u"作者"_qs,
         .column = u"l_num2"_qs,
         .row = 3,
         .maxLength = 2,
         .numeric = true,
         .enterTo = u"RadioGroup1"_qs,
         .required = u"请录入是第几作者"_qs},
        correspondingAuthor(true),
    };
    // The checks do not follow the panel: when both journal name and year are missing, the message
    // about the year comes first.
    w.checkOrder = {u"Edit2"_qs, u"datetimepicker1"_qs, u"Edit3"_qs, u"Edit6"_qs, u"RadioGroup1"_qs};
    // The entry number xh has to stay first, because the shared window reads the number of the
    // current row through the first alias. An entry without a width keeps the grid's default.
    w.list = {
        {u"xh"_qs, u"第几篇"_qs},
        {u"name"_qs, u"论文名称"_qs},
        {u"name1"_qs, u"杂志名称"_qs},
        {u"l_date"_qs, u"发表时间"_qs},
        {u"l_num"_qs, u"杂志在本学科领域国际排名"_qs, 0, u"国际排名"_qs},
        {u"l_num1"_qs, u"杂志的影响因子"_qs},
        {u"l_num2"_qs, u"第几作者"_qs},
        {u"l_sfzr"_qs, u"是否通讯作者"_qs},
    };
    return w;
}

// Add clears only the paper's title and journal here; year, author position and the
// corresponding-author choice stay for the next entry. The Enter chain ends at the author
// position, which names no next control.
WindowDescriptor makeTjyqk()
{
    WindowDescriptor w;
    w.objectName = u"frm_ktcc_tjyqk"_qs;
    w.unitWord = u"篇"_qs;
    w.categories = {{u"2"_qs, u"统计源期刊"_qs}};
    w.fields = {
        {.name = u"Edit2"_qs,
         .label = u"论文名称："_qs,
         .column = u"name"_qs,
         .row = 0,
         .enterTo = u"Edit3"_qs,
         .required = u"请录入论文名称"_qs},
        {.name = u"Edit3"_qs,
         .label = u"杂志名称："_qs,
         .column = u"name1"_qs,
         .row = 1,
         .enterTo = u"datetimepicker1"_qs,
         .required = u"请录入杂志名称"_qs},
        {.name = u"datetimepicker1"_qs,
         .label = u"发表时间："_qs,
         .suffix = u"年"_qs,
         .column = u"l_date"_qs,
         .row = 1,
         .maxLength = 4,
         .numeric = true,
         .yearFrom = u"1996"_qs,
         .enterTo = u"Edit6"_qs,
         .required = u"请录入发表时间"_qs,
         .clearedOnAdd = false},
        // The author position takes any two characters here and no key handling.
        {.name = u"Edit6"_qs,
         .label = u"第"_qs,
         .suffix = u"作者"_qs,
         .column = u"l_num2"_qs,
         .row = 2,
         .maxLength = 2,
         .required = u"请录入是第几作者"_qs,
         .clearedOnAdd = false},
        correspondingAuthor(false),
    };
    // The shared group comes with row 3, but this panel ends at row 2. This relies on the group
    // being the last field: one appended after it would be moved in its place.
    w.fields.last().row = 2;
    w.checkOrder = {u"Edit2"_qs, u"datetimepicker1"_qs, u"Edit3"_qs, u"Edit6"_qs, u"RadioGroup1"_qs};
    w.list = {
        {u"xh"_qs, u"第几篇"_qs, 41},   {u"name"_qs, u"论文名称"_qs, 143}, {u"name1"_qs, u"杂志名称"_qs},
        {u"l_date"_qs, u"发表时间"_qs}, {u"l_num2"_qs, u"第几作者"_qs},    {u"l_sfzr"_qs, u"是否通讯作者"_qs, 91},
    };
    return w;
}

// With four categories the code in force comes from the questionnaire. The role choice ComboBox2
// belongs to "4" and "6"; under "3" and "5" it is hidden, skipped by the checks and written empty.
WindowDescriptor makeZbcbzz()
{
    WindowDescriptor w;
    w.objectName = u"frm_ktcc_zbcbzz"_qs;
    w.unitWord = u"部"_qs;
    w.categories = {{u"3"_qs, u"主编出版著作"_qs},
                    {u"4"_qs, u"参编出版著作"_qs},
                    {u"5"_qs, u"主编本科统编教材"_qs},
                    {u"6"_qs, u"参编本科统编教材"_qs}};
    // The column names say little about their content, which changes from window to window. Here
    // l_num holds the publishing year, l_num2 the page format and l_sfzr the role, while the SCI
    // table keeps a ranking in l_num and the corresponding-author mark in l_sfzr.
    w.fields = {
        {.name = u"Edit2"_qs,
         .label = u"名称："_qs,
         .column = u"name"_qs,
         .row = 0,
         .enterTo = u"Edit3"_qs,
         .required = u"请录入名称"_qs},
        {.name = u"Edit3"_qs,
         .label = u"出版社："_qs,
         .column = u"name1"_qs,
         .row = 1,
         .enterTo = u"Edit6"_qs,
         .required = u"请录入出版社"_qs},
        {.name = u"Edit6"_qs,
         .label = u"出版年份："_qs,
         .column = u"l_num"_qs,
         .row = 1,
         .maxLength = 4,
         .numeric = true,
         .yearFrom = u"1949"_qs,
         .enterTo = u"Edit4"_qs,
         .required = u"请录入出版年限"_qs},
        {.name = u"Edit4"_qs,
         .label = u"总页数："_qs,
         .column = u"l_num1"_qs,
         .row = 2,
         .maxLength = 4,
         .numeric = true,
         .enterTo = u"btn_save"_qs,
         .required = u"请录入总页数"_qs},
        {.name = u"ComboBox1"_qs,
         .label = u"开本大小："_qs,
         .kind = FieldKind::Choice,
         .column = u"l_num2"_qs,
         .row = 2,
         .items = {u"A4大小"_qs, u"A4一半大小"_qs},
         .required = u"请录入开本大小"_qs},
        {.name = u"ComboBox2"_qs,
         .label = u"参编情况："_qs,
         .kind = FieldKind::Choice,
         .column = u"l_sfzr"_qs,
         .row = 2,
         .items = {u"副主编"_qs, u"编委"_qs, u"参加编写"_qs},
         .required = u"请选择参编情况"_qs,
         .onlyFor = {u"4"_qs, u"6"_qs}},
    };
    // ComboBox2 can be listed for all four categories, since a field that does not apply to the
    // current one is passed over when the checks run.
    w.checkOrder = {u"Edit2"_qs, u"Edit3"_qs, u"Edit6"_qs, u"Edit4"_qs, u"ComboBox1"_qs, u"ComboBox2"_qs};
    w.list = {
        {u"xh"_qs, u"第几部"_qs, 41},       {u"name"_qs, u"名称"_qs, 172},    {u"name1"_qs, u"出版社"_qs, 158},
        {u"l_num"_qs, u"出版年限"_qs, 69},  {u"l_num1"_qs, u"总页数"_qs, 66}, {u"l_num2"_qs, u"开本大小"_qs, 57},
        {u"l_sfzr"_qs, u"参编情况"_qs, 52},
    };
    return w;
}

// All four fields are required, and Enter leads through them in panel order to the save button.
// The starting year goes to l_num and the funding to l_num1.
WindowDescriptor makeSbjkt()
{
    WindowDescriptor w;
    w.objectName = u"frm_ktcc_sbjkt"_qs;
    w.unitWord = u"项"_qs;
    w.categories = {{u"7"_qs, u"省部级及以上课题"_qs}};
    w.fields = {
        {.name = u"Edit2"_qs,
         .label = u"题目："_qs,
         .column = u"name"_qs,
         .row = 0,
         .enterTo = u"Edit3"_qs,
         .required = u"请录入课题名称"_qs},
        {.name = u"Edit3"_qs,
         .label = u"来源："_qs,
         .column = u"name1"_qs,
         .row = 1,
         .enterTo = u"Edit4"_qs,
         .required = u"请录入来源名称"_qs},
        {.name = u"Edit4"_qs,
         .label = u"立项时间："_qs,
         .suffix = u"年"_qs,
         .column = u"l_num"_qs,
         .row = 2,
         .maxLength = 4,
         .numeric = true,
         .yearFrom = u"1996"_qs,
         .enterTo = u"Edit5"_qs,
         .required = u"请录入时间"_qs},
        {.name = u"Edit5"_qs,
         .label = u"经费："_qs,
         .suffix = u"万元"_qs,
         .column = u"l_num1"_qs,
         .row = 2,
         .maxLength = 5,
         .numeric = true,
         .enterTo = u"btn_save"_qs,
         .required = u"请录经费金额"_qs},
    };
    w.checkOrder = {u"Edit2"_qs, u"Edit3"_qs, u"Edit4"_qs, u"Edit5"_qs};
    w.list = {
        {u"xh"_qs, u"第几项"_qs, 41},   {u"name"_qs, u"题目"_qs, 143},  {u"name1"_qs, u"来源"_qs, 140},
        {u"l_num"_qs, u"时间"_qs, 122}, {u"l_num1"_qs, u"经费"_qs, 85},
    };
    return w;
}

// The transfer choice starts at index 1, which is 否, and is stored as its text. When a loaded row
// holds neither 是 nor 否, the choice keeps what it showed before.
WindowDescriptor makeKtzl()
{
    WindowDescriptor w;
    w.objectName = u"frm_ktcc_ktzl"_qs;
    w.unitWord = u"项"_qs;
    w.categories = {{u"8"_qs, u"发明专利"_qs}, {u"9"_qs, u"实用新型专利"_qs}};
    w.fields = {
        {.name = u"Edit2"_qs,
         .label = u"名称："_qs,
         .column = u"name"_qs,
         .row = 0,
         .enterTo = u"Edit3"_qs,
         .required = u"请录入专利名称"_qs},
        {.name = u"Edit3"_qs,
         .label = u"时间："_qs,
         .suffix = u"年"_qs,
         .column = u"l_num"_qs,
         .row = 0,
         .maxLength = 4,
         .numeric = true,
         .yearFrom = u"1996"_qs,
         .enterTo = u"ComboBox1"_qs,
         .required = u"请录入时间"_qs},
        {.name = u"ComboBox1"_qs,
         .label = u"是否转让："_qs,
         .kind = FieldKind::Choice,
         .column = u"l_num1"_qs,
         .row = 0,
         .enterTo = u"btn_save"_qs,
         .items = {u"是"_qs, u"否"_qs},
         .defaultIndex = 1,
         .load = LoadRule::ByTextOrKeep,
         .required = u"请选择是否转让"_qs},
    };
    w.checkOrder = {u"Edit2"_qs, u"Edit3"_qs, u"ComboBox1"_qs};
    w.list = {
        {u"xh"_qs, u"第几项"_qs, 41},
        {u"name"_qs, u"名称"_qs, 172},
        {u"l_num"_qs, u"时间"_qs, 158},
        {u"l_num1"_qs, u"是否转让"_qs, 110},
    };
    return w;
}

// The grade is stored counted from one and loaded by the reverse step: the third item has index 2,
// is written as "3", and 3 - 1 selects index 2 again. Changing one of the two rules alone would
// shift each loaded grade. The grade is in l_num and the year in l_num1, so the columns do not
// follow the panel.
WindowDescriptor makeKtcg()
{
    WindowDescriptor w;
    w.objectName = u"frm_ktcc_ktcg"_qs;
    w.unitWord = u"项"_qs;
    w.categories = {{u"10"_qs, u"国家级成果"_qs}, {u"11"_qs, u"省部级成果"_qs}, {u"12"_qs, u"其它成果"_qs}};
    w.fields = {
        {.name = u"Edit2"_qs,
         .label = u"名称："_qs,
         .column = u"name"_qs,
         .row = 0,
         .enterTo = u"Edit3"_qs,
         .required = u"请录入课题成果名称"_qs},
        {.name = u"Edit3"_qs,
         .label = u"来源："_qs,
         .column = u"name1"_qs,
         .row = 1,
         .enterTo = u"Edit6"_qs,
         .required = u"请录入课题来源名称"_qs},
        {.name = u"Edit6"_qs,
         .label = u"获奖时间："_qs,
         .suffix = u"年"_qs,
         .column = u"l_num1"_qs,
         .row = 2,
         .maxLength = 4,
         .numeric = true,
         .yearFrom = u"1949"_qs,
         .enterTo = u"Edit4"_qs,
         .required = u"请录入时间"_qs},
        {.name = u"Edit4"_qs,
         .label = u"名次："_qs,
         .column = u"l_num2"_qs,
         .row = 2,
         .maxLength = 3,
         .numeric = true,
         .enterTo = u"btn_save"_qs,
         .required = u"请录入名次"_qs},
        {.name = u"ComboBox1"_qs,
         .label = u"等级："_qs,
         .kind = FieldKind::Choice,
         .column = u"l_num"_qs,
         .row = 1,
         .items = {u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs, u"5"_qs},
         .defaultIndex = 0,
         .encoding = Encoding::PositionPlusOne,
         .load = LoadRule::ByNumberMinusOne,
         .required = u"请选择等级"_qs},
    };
    w.checkOrder = {u"Edit2"_qs, u"Edit3"_qs, u"Edit6"_qs, u"Edit4"_qs, u"ComboBox1"_qs};
    w.list = {
        {u"xh"_qs, u"第几项"_qs, 41},   {u"name"_qs, u"名称"_qs, 172},  {u"name1"_qs, u"来源"_qs, 158},
        {u"l_num"_qs, u"等级"_qs, 110}, {u"l_num1"_qs, u"时间"_qs, 85}, {u"l_num2"_qs, u"名次"_qs},
    };
    return w;
}

// The range of use in ComboBox3 applies only while ComboBox2 shows 是. With 否, or with nothing
// chosen there, its required check is skipped.
WindowDescriptor makeKtcc()
{
    WindowDescriptor w;
    w.objectName = u"frm_ktcc"_qs;
    w.unitWord = u"个"_qs;
    w.categories = {{u"13"_qs, u"项目产出情况"_qs}};
    w.fields = {
        {.name = u"Edit2"_qs,
         .label = u"名称："_qs,
         .column = u"name"_qs,
         .row = 0,
         .enterTo = u"ComboBox1"_qs,
         .required = u"请录入名称"_qs},
        {.name = u"ComboBox1"_qs,
         .label = u"类别："_qs,
         .kind = FieldKind::Choice,
         .column = u"name1"_qs,
         .row = 1,
         .items = {u"新技术"_qs, u"新方法"_qs, u"新标准"_qs, u"新规范"_qs, u"新政策"_qs},
         .required = u"请选择类别"_qs},
        {.name = u"ComboBox2"_qs,
         .label = u"是否应用："_qs,
         .kind = FieldKind::Choice,
         .column = u"l_num"_qs,
         .row = 1,
         .items = {u"是"_qs, u"否"_qs},
         .required = u"请选择是否应用"_qs},
        {.name = u"ComboBox3"_qs,
         .label = u"应用范围："_qs,
         .kind = FieldKind::Choice,
         .column = u"l_num1"_qs,
         .row = 2,
         .items = {u"本单位"_qs, u"部分单位"_qs, u"北京市"_qs, u"全国"_qs},
         .required = u"请选择应用范围"_qs,
         .gate = {u"ComboBox2"_qs, u"是"_qs}},
    };
    w.checkOrder = {u"Edit2"_qs, u"ComboBox1"_qs, u"ComboBox2"_qs, u"ComboBox3"_qs};
    w.list = {
        {u"xh"_qs, u"第几个"_qs, 41},  {u"name"_qs, u"名称"_qs, 143},  {u"name1"_qs, u"类别"_qs},
        {u"l_num"_qs, u"是否应用"_qs}, {u"l_num1"_qs, u"应用范围"_qs},
    };
    // This has to name the same control as the gate above, because only fields gated by it react
    // to the user's change. Choosing 否 then disables and empties ComboBox3, so an empty value is
    // saved for it.
    w.changedGate = u"ComboBox2"_qs;
    return w;
}

#pragma GCC diagnostic pop

} // namespace

// A static local is built once, on the first call, even when threads meet there. The reference
// stays valid until the program ends, so a window may keep pointers to the fields. The other
// accessors work the same way.
const WindowDescriptor &sciWindow()
{
    static const WindowDescriptor w = makeSci();
    return w;
}

const WindowDescriptor &tjyqkWindow()
{
    static const WindowDescriptor w = makeTjyqk();
    return w;
}

// Serves four categories, so a window on it needs a source for the current code.
const WindowDescriptor &zbcbzzWindow()
{
    static const WindowDescriptor w = makeZbcbzz();
    return w;
}

const WindowDescriptor &sbjktWindow()
{
    static const WindowDescriptor w = makeSbjkt();
    return w;
}

const WindowDescriptor &ktzlWindow()
{
    static const WindowDescriptor w = makeKtzl();
    return w;
}

const WindowDescriptor &ktcgWindow()
{
    static const WindowDescriptor w = makeKtcg();
    return w;
}

// The one table of the seven with a changedGate.
const WindowDescriptor &ktccWindow()
{
    static const WindowDescriptor w = makeKtcc();
    return w;
}

} // namespace outputs
