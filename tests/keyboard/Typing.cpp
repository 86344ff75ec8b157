#include "Typing.h"

#include <QDate>

namespace typing {

namespace {

// The keys that differ with the setting.
struct Keys {
    testsupport::KeyScript &k;
    bool on;

    // To the next field: Enter, or Tab without the setting.
    void next() { on ? k.enter() : k.tab(); }
    // An answer typed, then on to the next field.
    void answer(const QString &text)
    {
        k.type(text);
        next();
    }
    // A field of fixed length moves on by itself once full; without the setting it takes a Tab.
    void full(const QString &text)
    {
        k.type(text);
        if (!on)
            k.tab();
    }
    // A date as eight digits (the date's parts take them in turn), then on by itself or by Tab.
    void date(const QString &digits) { full(digits); }
    // A list item by the arrow keys (0: the first), then on.
    void choose(int item)
    {
        k.down(item + 1);
        next();
    }
    // A box ticked by Space, then on; or passed over.
    void tick()
    {
        k.key(Qt::Key_Space);
        next();
    }
    void pass() { next(); }
    // The entry saved and the next one started: Enter on the last field, or Ctrl+N without the setting.
    void nextRow() { on ? k.enter() : k.key(Qt::Key_N, Qt::ControlModifier); }
    // Closing a list: Escape; without the setting, Tab on to 退 出 and Enter there, from the first field
    // (over the `fields` after it and five buttons) or from 添 加 (`fields` < 0).
    void closeList(int fields)
    {
        if (on)
            k.key(Qt::Key_Escape);
        else
            k.tab(fields < 0 ? 2 : fields + 6).enter();
    }
};

} // namespace

// Page 2's fields in the order Tab takes them.
const QStringList &page2()
{
    static const QStringList order =
        QString::fromLatin1("q1 q2a q2b q2c q3a q3b q3c q3d SpeedButton1 SpeedButton2 SpeedButton3 "
                            "SpeedButton4 SpeedButton5 SpeedButton6 SpeedButton7 SpeedButton8 SpeedButton9 "
                            "q45b q45c q45d SpeedButton10 SpeedButton11 SpeedButton12 RadioButton1 "
                            "SpeedButton13 q48")
            .split(u' ');
    return order;
}

void performance(Form &form, bool on)
{
    Keys t{form.keys, on};
    auto &k = form.keys;
    // Back on page 2 after a list: with the setting the focus is where the list was opened from; without
    // it, on page 2's first field (the project number of page 1, where the opening put it, is hidden).
    auto after = [&](const QString &opener, const QString &to) {
        const int from = on ? int(page2().indexOf(opener)) : 0;
        k.tab(int(page2().indexOf(to)) - from);
    };

    // Page 1.  With the setting the window opens in its first field; without it, in the tree.
    if (!on)
        k.tab(2);
    t.date(u"20110705"_qs);
    t.answer(u"社区高血压综合防治研究"_qs);
    t.answer(u"2007-1001-0012"_qs);
    t.full(u"2007"_qs);
    t.answer(u"王建华"_qs);
    t.choose(0); // ComboBox1 联合攻关
    t.choose(1); // ComboBox2 卫生管理
    t.choose(0); // ComboBox3 男
    t.date(u"19650312"_qs);
    for (int item : {0, 1, 0, 0, 0, 1}) // ComboBox4 5 6 9 7 8
        t.choose(item);
    t.answer(u"20"_qs);
    t.answer(u"北京市朝阳区第二人民医院"_qs);
    t.choose(1);                  // dwxz 市直属单位
    t.choose(1);                  // dwjb 二级
    for (int item : {0, 0, 0, 0}) // ComboBox10 … 13
        t.choose(item);
    t.choose(3); // ComboBox14 " 副处长"
    k.type(u"24"_qs);
    k.key(Qt::Key_PageDown, Qt::ControlModifier);

    // Page 2, from q1.
    t.choose(1);
    t.answer(u"30"_qs);
    t.answer(u"10"_qs);
    t.answer(u"5.5"_qs);
    t.answer(u"2"_qs);
    t.answer(u"1"_qs);
    t.answer(u"1"_qs);
    t.pass(); // q3d left empty
    // Three SCI papers; Add keeps the year.
    k.key(Qt::Key_F4);
    for (int i = 1; i <= 3; ++i) {
        t.answer(u"SCI论文%1"_qs.arg(i));
        t.answer(u"Hypertension"_qs);
        t.full(u"2009"_qs);
        t.answer(u"12"_qs);
        t.answer(u"2.5"_qs);
        k.type(QString::number(i)).enter(); // the field's own Enter goes to the group
        k.key(Qt::Key_Space);               // 是
        t.nextRow();
    }
    t.closeList(6);
    // Two papers in statistics-source journals: Add keeps the year, the author and the choice.
    after(u"SpeedButton1"_qs, u"SpeedButton2"_qs);
    k.key(Qt::Key_F4);
    t.answer(u"统计源论文1"_qs);
    t.answer(u"中华医学杂志"_qs);
    k.type(u"2010"_qs); // full: the field's own Enter goes on to the author
    if (!on)
        k.enter();
    t.answer(u"1"_qs);
    k.key(Qt::Key_Space);
    t.nextRow();
    t.answer(u"统计源论文2"_qs);
    k.type(u"中国全科医学"_qs).enter(); // to the year, kept
    if (on)
        k.enter().enter().enter(); // year, author, group: the next row
    else
        k.enter().tab().key(Qt::Key_N, Qt::ControlModifier);
    t.closeList(4);
    // A book as chief editor: the pages' Enter goes to 保 存, so the format is reached by Tab.
    after(u"SpeedButton2"_qs, u"SpeedButton3"_qs);
    k.key(Qt::Key_F4);
    t.answer(u"社区慢病管理手册"_qs);
    t.answer(u"人民卫生出版社"_qs);
    t.full(u"2010"_qs);
    k.type(u"320"_qs).tab().down();
    t.nextRow();
    t.closeList(4);
    // A later project: the funds' Enter goes to 保 存, and Enter there saves.
    after(u"SpeedButton3"_qs, u"SpeedButton7"_qs);
    k.key(Qt::Key_F4);
    t.answer(u"社区心血管病防治"_qs);
    t.answer(u"国家自然科学基金"_qs);
    t.full(u"2010"_qs);
    k.type(u"50"_qs).enter().enter();
    t.closeList(-1);
    // An invention patent, not transferred (the list's default).
    after(u"SpeedButton7"_qs, u"SpeedButton8"_qs);
    k.key(Qt::Key_F4);
    t.answer(u"一种血压监测装置"_qs);
    k.type(u"2011"_qs);
    if (!on)
        k.enter();
    k.enter().enter(); // the list's Enter to 保 存, which saves
    t.closeList(-1);
    // A national-level achievement of level 1 (the list's default).
    after(u"SpeedButton8"_qs, u"SpeedButton10"_qs);
    k.key(Qt::Key_F4);
    t.answer(u"社区高血压防治模式"_qs);
    t.answer(u"北京市科委"_qs);
    t.full(u"2011"_qs);
    k.type(u"1"_qs).enter().enter();
    t.closeList(-1);
    // "是" to new techniques opens their list by itself.
    after(u"SpeedButton10"_qs, u"RadioButton1"_qs);
    k.key(Qt::Key_Space);
    t.answer(u"社区筛查方法"_qs);
    t.choose(1); // 新方法
    t.choose(0); // 是否应用: 是, which opens the scope
    k.down();    // 本单位, the last field
    t.nextRow();
    t.closeList(2); // the scope is closed again once the kind of use is cleared
    after(u"RadioButton1"_qs, u"q48"_qs);
    k.type(u"培训社区医生"_qs);
    k.key(Qt::Key_PageDown, Qt::ControlModifier);

    // Page 3, from CheckBox1.
    t.tick();                        // CheckBox1 是
    t.pass();                        // CheckBox2
    t.pass();                        // CheckBox4
    t.tick();                        // CheckBox3 否
    t.tick();                        // CheckBox12 是
    t.pass();                        // CheckBox13
    for (int item : {0, 1, 1, 0, 1}) // qq4 … qq8
        t.choose(item);
    t.pass();             // CheckBox10
    t.tick();             // CheckBox5
    t.pass();             // CheckBox6
    t.pass();             // CheckBox7
    t.pass();             // CheckBox8
    k.key(Qt::Key_Space); // CheckBox9 其它: its text box takes the focus
    t.answer(u"义诊"_qs);
    t.pass();                  // CheckBox11
    for (int item : {2, 2, 3}) // qq10 … qq12
        t.choose(item);
    k.type(u"希望继续资助"_qs);
    k.key(Qt::Key_S, Qt::ControlModifier);
    form.boxes.push_back({u"保存成功"_qs, true});

    form.row = {
        {u"填写日期"_qs, u"2011-07-05 00:00:00"_qs},
        {u"项目名称"_qs, u"社区高血压综合防治研究"_qs},
        {u"项目编号"_qs, u"2007-1001-0012"_qs},
        {u"立项时间"_qs, u"2007"_qs},
        {u"姓名"_qs, u"王建华"_qs},
        {u"项目类别"_qs, u"联合攻关"_qs},
        {u"项目分类"_qs, u"卫生管理"_qs},
        {u"性别"_qs, u"男"_qs},
        {u"出生日期"_qs, u"1965-03-12"_qs},
        {u"研究生导师"_qs, u"硕导"_qs},
        {u"行政职务"_qs, u"副院长"_qs},
        {u"工作年限"_qs, u"20"_qs},
        {u"单位名称"_qs, u"北京市朝阳区第二人民医院"_qs},
        {u"单位性质"_qs, u"市直属单位"_qs},
        {u"单位级别"_qs, u"二级"_qs},
        {u"现行政职务"_qs, u" 副处长"_qs},
        {u"现工作年限"_qs, u"24"_qs},
        {u"q1"_qs, u"全部按计划完成  "_qs},
        {u"q2d"_qs, u"45.5"_qs},
        {u"q3e"_qs, u"4"_qs},
        {u"q41b"_qs, u"3"_qs},
        {u"q41d"_qs, u"2"_qs},
        {u"q42a"_qs, u"1"_qs},
        {u"q43b"_qs, u"1"_qs},
        {u"q44a"_qs, u"1"_qs},
        {u"q44b"_qs, u"1"_qs},
        {u"q46a"_qs, u"1"_qs},
        {u"q46b"_qs, u"1"_qs},
        {u"q47a"_qs, u"是"_qs},
        {u"q48"_qs, u"培训社区医生"_qs},
        {u"qq1"_qs, u"是"_qs},
        {u"qq2"_qs, u"否"_qs},
        {u"qq3"_qs, u"是"_qs},
        {u"qq5"_qs, u"较大"_qs},
        {u"qq9"_qs, u"社区的医疗与服务能力|其它(义诊)"_qs},
        {u"qq12"_qs, u"不大"_qs},
        {u"qq13"_qs, u"希望继续资助"_qs},
    };
    form.outputs = 10;
}

void researchManager(Form &form, bool on)
{
    Keys t{form.keys, on};
    auto &k = form.keys;
    // Without the setting the window opens with the focus in the frame around it (as the application
    // shows it), one Tab before the first field.
    if (!on)
        k.tab();
    t.choose(0); // jszc 正高
    t.choose(0); // sfkyfzr 是
    t.choose(2); // kygznx 5年以下
    t.answer(u"北京市朝阳区第二人民医院"_qs);
    t.choose(1);                           // dwxz 市直属单位
    t.choose(1);                           // dwjb 二级
    for (int item : {1, 0, 1, 1, 0, 1, 2}) // q1 … q7
        t.choose(item);
    // q8 无: the arrows pass "有", which sends the focus into its text box; without the setting the
    // arrows stay there, and Shift+Tab goes back to the list.
    if (on)
        t.choose(1);
    else
        k.down().key(Qt::Key_Backtab).down().tab();
    for (int item : {0, 1, 1, 2, 1, 0}) // q9 … q14
        t.choose(item);
    t.tick();    // CheckBox1
    t.pass();    // CheckBox2
    t.pass();    // CheckBox3
    t.tick();    // CheckBox4
    t.pass();    // CheckBox5
    t.pass();    // CheckBox6
    t.choose(1); // q16
    k.type(u"建议加强中期检查"_qs);
    k.key(Qt::Key_S, Qt::ControlModifier);
    form.boxes.push_back({u"保存成功"_qs, true});
    form.row = {
        {u"技术职称"_qs, u"正高"_qs},
        {u"是否科研部门负责人"_qs, u"是"_qs},
        {u"科研工作年限"_qs, u"5年以下"_qs},
        {u"单位名称"_qs, u"北京市朝阳区第二人民医院"_qs},
        {u"单位性质"_qs, u"市直属单位"_qs},
        {u"单位级别"_qs, u"二级"_qs},
        {u"Q1"_qs, u"促进首都临床医学应用研究"_qs},
        {u"Q7"_qs, u"30%-50%"_qs},
        {u"Q8"_qs, u"无"_qs},
        {u"Q12"_qs, u"一般"_qs},
        {u"Q15"_qs, u"社区的医疗与服务能力|提高并普及了首都基层医疗机构的科研意识与能力"_qs},
        {u"Q16"_qs, u"较大"_qs},
        {u"Q17"_qs, u""_qs},
        {u"Q18"_qs, u"建议加强中期检查"_qs},
    };
}

} // namespace typing
