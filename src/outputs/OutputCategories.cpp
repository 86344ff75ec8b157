/*
 * Describes the seven output windows as data: their categories, input fields, the order in which
 * fields are checked and the columns of their lists. Each make function writes down one window's
 * layout, and fromModel then completes every field from the catalogue's question for the same
 * column, so items, lengths and year bounds are kept in the catalogue alone. The public functions
 * at the end build each descriptor on first use and return that same constant object from then on.
 * The lookups on WindowDescriptor search these tables in order and return null or an empty string
 * when nothing matches.
 */
#include "outputs/OutputCategories.h"

#include "catalogue/Catalogue.h"

namespace outputs {

// The pointer leads into this descriptor's own list, so it lasts only as long as that list is
// neither changed nor destroyed. Null for an unknown name.
const FieldDescriptor *WindowDescriptor::field(const QString &name) const
{
    for (const FieldDescriptor &f : fields)
        if (f.name == name)
            return &f;
    return nullptr;
}

// Columns are reused between windows, so the answer depends on the descriptor: l_num is 出版年限 for
// books but 等级 for achievements.
QString WindowDescriptor::aliasOf(const QString &column) const
{
    for (const ListColumn &c : list)
        if (c.column == column)
            return c.alias;
    return {};
}

// Codes are compared as text: in the book window "4" gives 参编出版著作, while "04" gives an empty
// string.
QString WindowDescriptor::captionFor(const QString &code) const
{
    for (const Category &c : categories)
        if (c.code == code)
            return c.caption;
    return {};
}

// Takes the first field with a year bound. The tables below leave yearFrom unset and fromModel
// fills it for text fields, so this finds nothing on a descriptor that has not been through
// fromModel.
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
    // Row 3 suits the SCI window; the other paper window moves the group after building its
    // fields. clearedOnAdd is the one setting the two callers choose differently.
    return {.name = u"RadioGroup1"_qs,
            .label = u"是否通讯作者"_qs,
            .kind = FieldKind::Radio,
            .column = u"l_sfzr"_qs,
            .row = 3,
            .encoding = Encoding::Position,
            .load = LoadRule::ByPositionOrKeep,
            .required = u"请选择是否通讯作者"_qs,
            .clearedOnAdd = clearedOnAdd};
}

// Fields refer to each other by name in enterTo and checkOrder, so renaming one means changing
// every mention of it. The names do not follow the layout: Edit3 leads to datetimepicker1, and
// that to Edit4.
WindowDescriptor makeSci()
{
    WindowDescriptor w;
    w.objectName = u"frm_ktcc_sci"_qs;
    w.unitWord = u"篇"_qs;
    w.categories = {{u"1"_qs, u"SCI论文数"_qs}};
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
         .enterTo = u"Edit4"_qs,
         .required = u"请录入发表时间"_qs,
         .clearedOnAdd = false},
        {.name = u"Edit4"_qs,
         .label = u"杂志在本学科领域国际排名："_qs,
         .column = u"l_num"_qs,
         .row = 2,
         .enterTo = u"Edit5"_qs},
        {.name = u"Edit5"_qs,
         .label = u"杂志的影响因子："_qs,
         .column = u"l_num1"_qs,
         .row = 2,
         .enterTo = u"Edit6"_qs},
        {.name = u"Edit6"_qs,
         .label = u"第"_qs,
         .suffix = u"作者"_qs,
         .column = u"l_num2"_qs,
         .row = 3,
         .enterTo = u"RadioGroup1"_qs,
         .required = u"请录入是第几作者"_qs},
        correspondingAuthor(true),
    };
    // The year stands before the journal name here, unlike in the fields above. Edit4 and Edit5
    // carry no required message and are not listed.
    w.checkOrder = {u"Edit2"_qs, u"datetimepicker1"_qs, u"Edit3"_qs, u"Edit6"_qs, u"RadioGroup1"_qs};
    // The entries are positional: on l_num the 0 must stay in place for 国际排名 to land in the fourth
    // member. aliasOf returns the longer second one.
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

// Like the SCI window but without ranking and impact factor, so l_num and l_num1 are not used. The
// author position stays in l_num2, the same column as there, and the year leads straight on to it.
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
         .enterTo = u"Edit6"_qs,
         .required = u"请录入发表时间"_qs,
         .clearedOnAdd = false},
        // The author position takes any two characters here and no key handling.
        {.name = u"Edit6"_qs,
         .label = u"第"_qs,
         .suffix = u"作者"_qs,
         .column = u"l_num2"_qs,
         .row = 2,
         .required = u"请录入是第几作者"_qs,
         .clearedOnAdd = false},
        correspondingAuthor(false),
    };
    // Brings the radio group from the helper's row 3 up beside the author position on row 2. It
    // relies on the group being the last field; one added after it would be moved in its place.
    w.fields.last().row = 2;
    w.checkOrder = {u"Edit2"_qs, u"datetimepicker1"_qs, u"Edit3"_qs, u"Edit6"_qs, u"RadioGroup1"_qs};
    w.list = {
        {u"xh"_qs, u"第几篇"_qs, 41},   {u"name"_qs, u"论文名称"_qs, 143}, {u"name1"_qs, u"杂志名称"_qs},
        {u"l_date"_qs, u"发表时间"_qs}, {u"l_num2"_qs, u"第几作者"_qs},    {u"l_sfzr"_qs, u"是否通讯作者"_qs, 91},
    };
    return w;
}

// One window serves four categories, which share all fields except ComboBox2: that belongs to the
// two contributing-editor codes, 4 and 6. Here l_num holds the publication year, l_num1 the pages
// and l_num2 the book format, so the columns mean something else than for papers.
WindowDescriptor makeZbcbzz()
{
    WindowDescriptor w;
    w.objectName = u"frm_ktcc_zbcbzz"_qs;
    w.unitWord = u"部"_qs;
    w.categories = {{u"3"_qs, u"主编出版著作"_qs},
                    {u"4"_qs, u"参编出版著作"_qs},
                    {u"5"_qs, u"主编本科统编教材"_qs},
                    {u"6"_qs, u"参编本科统编教材"_qs}};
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
         .enterTo = u"Edit4"_qs,
         .required = u"请录入出版年限"_qs},
        {.name = u"Edit4"_qs,
         .label = u"总页数："_qs,
         .column = u"l_num1"_qs,
         .row = 2,
         .enterTo = u"btn_save"_qs,
         .required = u"请录入总页数"_qs},
        {.name = u"ComboBox1"_qs,
         .label = u"开本大小："_qs,
         .kind = FieldKind::Choice,
         .column = u"l_num2"_qs,
         .row = 2,
         .required = u"请录入开本大小"_qs},
        {.name = u"ComboBox2"_qs,
         .label = u"参编情况："_qs,
         .kind = FieldKind::Choice,
         .column = u"l_sfzr"_qs,
         .row = 2,
         .required = u"请选择参编情况"_qs,
         .onlyFor = {u"4"_qs, u"6"_qs}},
    };
    // ComboBox2 is listed although it belongs to codes 4 and 6 only; its onlyFor says when it
    // applies.
    w.checkOrder = {u"Edit2"_qs, u"Edit3"_qs, u"Edit6"_qs, u"Edit4"_qs, u"ComboBox1"_qs, u"ComboBox2"_qs};
    w.list = {
        {u"xh"_qs, u"第几部"_qs, 41},       {u"name"_qs, u"名称"_qs, 172},    {u"name1"_qs, u"出版社"_qs, 158},
        {u"l_num"_qs, u"出版年限"_qs, 69},  {u"l_num1"_qs, u"总页数"_qs, 66}, {u"l_num2"_qs, u"开本大小"_qs, 57},
        {u"l_sfzr"_qs, u"参编情况"_qs, 52},
    };
    return w;
}

// Four text fields and no choices: l_num holds the starting year and l_num1 the funds, labelled in
// units of 万元.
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
         .enterTo = u"Edit5"_qs,
         .required = u"请录入时间"_qs},
        {.name = u"Edit5"_qs,
         .label = u"经费："_qs,
         .suffix = u"万元"_qs,
         .column = u"l_num1"_qs,
         .row = 2,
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

// Both patent kinds share these fields. There is no source or publisher, so name1 is not used, and
// the whole form sits on row 0.
WindowDescriptor makeKtzl()
{
    WindowDescriptor w;
    w.objectName = u"frm_ktcc_ktzl"_qs;
    w.unitWord = u"项"_qs;
    w.categories = {{u"8"_qs, u"发明专利"_qs}, {u"9"_qs, u"实用新型专利"_qs}};
    // The defaultIndex of ComboBox1 is a position among the options that fromModel loads, so
    // reordering them in the catalogue changes which one it means.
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
         .enterTo = u"ComboBox1"_qs,
         .required = u"请录入时间"_qs},
        {.name = u"ComboBox1"_qs,
         .label = u"是否转让："_qs,
         .kind = FieldKind::Choice,
         .column = u"l_num1"_qs,
         .row = 0,
         .enterTo = u"btn_save"_qs,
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

// The grade is kept in l_num, the year in l_num1 and the rank in l_num2; the list shows them in
// that order, while the form puts the grade on row 1 beside the source.
WindowDescriptor makeKtcg()
{
    WindowDescriptor w;
    w.objectName = u"frm_ktcc_ktcg"_qs;
    w.unitWord = u"项"_qs;
    w.categories = {{u"10"_qs, u"国家级成果"_qs}, {u"11"_qs, u"省部级成果"_qs}, {u"12"_qs, u"其它成果"_qs}};
    // For ComboBox1 the encoding and the load rule are a pair: the first item, position 0, is
    // stored as 1, and 1 is turned back into position 0. Changing one without the other would
    // shift every grade by one.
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
         .enterTo = u"Edit4"_qs,
         .required = u"请录入时间"_qs},
        {.name = u"Edit4"_qs,
         .label = u"名次："_qs,
         .column = u"l_num2"_qs,
         .row = 2,
         .enterTo = u"btn_save"_qs,
         .required = u"请录入名次"_qs},
        {.name = u"ComboBox1"_qs,
         .label = u"等级："_qs,
         .kind = FieldKind::Choice,
         .column = u"l_num"_qs,
         .row = 1,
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

// The only window whose name1 comes from a choice instead of typed text. ComboBox3, the range of
// application, is tied by its gate to ComboBox2 having the value 是.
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
         .required = u"请选择类别"_qs},
        {.name = u"ComboBox2"_qs,
         .label = u"是否应用："_qs,
         .kind = FieldKind::Choice,
         .column = u"l_num"_qs,
         .row = 1,
         .required = u"请选择是否应用"_qs},
        {.name = u"ComboBox3"_qs,
         .label = u"应用范围："_qs,
         .kind = FieldKind::Choice,
         .column = u"l_num1"_qs,
         .row = 2,
         .required = u"请选择应用范围"_qs,
         .gate = {u"ComboBox2"_qs, u"是"_qs}},
    };
    w.checkOrder = {u"Edit2"_qs, u"ComboBox1"_qs, u"ComboBox2"_qs, u"ComboBox3"_qs};
    w.list = {
        {u"xh"_qs, u"第几个"_qs, 41},  {u"name"_qs, u"名称"_qs, 143},  {u"name1"_qs, u"类别"_qs},
        {u"l_num"_qs, u"是否应用"_qs}, {u"l_num1"_qs, u"应用范围"_qs},
    };
    // The same field as in ComboBox3's gate, so a rename has to reach both places.
    w.changedGate = u"ComboBox2"_qs;
    return w;
}

#pragma GCC diagnostic pop

// What a field takes is its column's question in the model, for the window's (first) category: a
// choice's items (by their labels where the stored text is a code), a number, its length and year bounds.
WindowDescriptor fromModel(WindowDescriptor w)
{
    // Works on its own copy of the descriptor and overwrites the fields in place, so values for
    // these members written in the tables above would be lost.
    for (FieldDescriptor &f : w.fields) {
        // A field limited to certain categories is looked up under the first of them, since the
        // window's first category may lack its question. In the book window ComboBox2 uses code 4,
        // the other fields code 3.
        const QString code = f.onlyFor.isEmpty() ? w.categories.first().code : f.onlyFor.first();
        const catalogue::OutputCategory *category = catalogue::outputCategory(code);
        Q_ASSERT(category);
        const catalogue::Question *q = nullptr;
        for (const catalogue::Question &column : category->columns)
            if (column.column == f.column)
                q = &column;
        // Every column named in a table must exist in the catalogue for that code. A mismatch
        // leaves q null and stops a debug build here with the field's name.
        Q_ASSERT_X(q, qPrintable(f.name), "a column the category's model does not have");
        if (f.kind == FieldKind::Text) {
            f.numeric = q->type == catalogue::AnswerType::Number;
            f.maxLength = q->maxLength;
            f.yearFrom = q->yearFrom;
        } else {
            // Radio groups and choices both come this way. Items keep the order of the options, so
            // item i is option i, which fields stored by position depend on.
            f.items.clear();
            for (int i = 0; i < q->options.size(); ++i)
                f.items << q->optionLabel(i);
        }
    }
    return w;
}

} // namespace

// The local static is built once, on the first call, even if several threads arrive together, and
// lives until the program ends. Callers may therefore keep the reference and pointers into it. The
// functions below work the same way.
const WindowDescriptor &sciWindow()
{
    static const WindowDescriptor w = fromModel(makeSci());
    return w;
}

const WindowDescriptor &tjyqkWindow()
{
    static const WindowDescriptor w = fromModel(makeTjyqk());
    return w;
}

// The items are settled here once for all four codes, not anew when the window changes category.
const WindowDescriptor &zbcbzzWindow()
{
    static const WindowDescriptor w = fromModel(makeZbcbzz());
    return w;
}

const WindowDescriptor &sbjktWindow()
{
    static const WindowDescriptor w = fromModel(makeSbjkt());
    return w;
}

const WindowDescriptor &ktzlWindow()
{
    static const WindowDescriptor w = fromModel(makeKtzl());
    return w;
}

// All three achievement levels get the grade items of code 10, the first category.
const WindowDescriptor &ktcgWindow()
{
    static const WindowDescriptor w = fromModel(makeKtcg());
    return w;
}

// With a single category, all three choices take their items from code 13.
const WindowDescriptor &ktccWindow()
{
    static const WindowDescriptor w = fromModel(makeKtcc());
    return w;
}

} // namespace outputs
