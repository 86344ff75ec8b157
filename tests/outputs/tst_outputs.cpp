/*
 * Exercises the output list windows directly, with no questionnaire around them, from the required
 * fields to the question asked on exit. openList sets the fixture's category, lets OutputLists
 * prepare the rows and shows the window without a nested loop, so a test can act in it line by
 * line. The helpers fill, choose, click and clickRow act as a user would; shown, gridRows and
 * focusName read the window back, and stored and numbers read the working table. Comparing both
 * sides is the core of the tests, many of which run once per row of a _data function.
 */
#include "DialogScript.h"
#include "Gui.h"
#include "TempDatabase.h"

#include "db/Connection.h"
#include "db/Sql.h"
#include "outputs/NewTechniqueListWindow.h"
#include "outputs/OutputListWindow.h"
#include "outputs/OutputLists.h"
#include "outputs/SciPaperListWindow.h"

#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

#include <memory>

using namespace testsupport;
using outputs::OutputListWindow;

namespace {

// One entry field as the clerk fills it: what is typed or chosen (empty: left alone), the message the save
// gives while it is still empty (empty: none), and what the field shows after 添 加.
struct Entry {
    QString field;
    QString input;
    // The save stops at the first empty field, so the entries of a list stand in the order of the
    // checks. That need not be the order on screen: for papers the year is checked before the
    // journal.
    QString missing;
    QString afterAdd;
};
using Entries = QList<Entry>;
using Columns = QHash<QString, QString>;

// Fixes the column order for stored() and for the expected rows. As stored() puts xh in front,
// index 1 is name, 2 is name1, 4 is l_num and 7 is l_sfzr.
const QStringList kColumns = {u"name"_qs,   u"name1"_qs,  u"l_date"_qs, u"l_num"_qs,
                              u"l_num1"_qs, u"l_num2"_qs, u"l_sfzr"_qs};

struct Fixture {
    TempDatabase db;
    DialogScript script;
    QString curDm = u"1"_qs;
    // The lambda reads curDm when it is called and not when it is made, so changing the member is
    // enough to switch category. Declared after db and curDm, which it uses.
    OutputLists lists{db.connection(), [this] { return curDm; }};

    // The cast is unchecked, so whatever windowFor returns has to be an OutputListWindow; a null
    // for an unknown category stays null.
    OutputListWindow *window(const QString &dm) const { return static_cast<OutputListWindow *>(lists.windowFor(dm)); }

    // Writes a row past the windows, with just the columns a test cares about; the rest are left
    // to the table's defaults.
    void insert(const QString &dm, int xh, const Columns &values)
    {
        QStringList names{u"dm"_qs, u"xh"_qs};
        db::Params params{dm, xh};
        // A QHash has no fixed order, which does no harm here: name and value come from the same
        // iterator, so the nth parameter belongs to the nth column.
        for (auto it = values.begin(); it != values.end(); ++it) {
            names << it.key();
            params << it.value();
        }
        // Column names become part of the statement, values are bound. With a single value there
        // are three columns, and parameters(1, 3) is asked for the placeholders.
        db.connection().exec(u"insert into tdc_ktcc_temp (%1) values (%2)"_qs.arg(
                                 names.join(u','), db::sql::parameters(1, int(names.size()))),
                             params);
    }

    // Returns the rows sorted by xh as the grid shows them, so a grid row and an index into this
    // result mean the same entry.
    QList<QStringList> stored(const QString &dm)
    {
        const db::RowSet r = db.connection().query(
            u"select xh,%1 from tdc_ktcc_temp where dm=$1 order by xh"_qs.arg(kColumns.join(u',')), {dm});
        QList<QStringList> rows;
        for (qsizetype i = 0; i < r.rowCount(); ++i)
            rows << r.row(i);
        return rows;
    }

    QStringList numbers(const QString &dm)
    {
        QStringList n;
        for (const QStringList &row : stored(dm))
            n << row.first();
        return n;
    }
};

// Prepares and shows the window of category dm as the questionnaire window would, without the nested loop.
OutputListWindow *openList(Fixture &f, const QString &dm)
{
    // Has to come before prepare, because the lists ask for the current category through the
    // fixture's callback.
    f.curDm = dm;
    OutputListWindow *w = f.window(dm);
    // Stops at the first step that fails, so a window is shown only after its rows are loaded.
    // Callers check for null before they use the window.
    if (!w || !f.lists.prepare(dm) || !showActive(w))
        return nullptr;
    return w;
}

// What a control shows: a line edit's text, a list's chosen item, a radio group's ticked item.
QString shown(QWidget *w, const QString &name)
{
    QWidget *c = w->findChild<QWidget *>(name);
    // Throws because an empty result would pass for an empty field, and a misspelt name would go
    // unnoticed.
    if (!c)
        throw std::runtime_error("no control named " + name.toStdString());
    if (auto *edit = qobject_cast<QLineEdit *>(c))
        return edit->text();
    // No choice reads as an empty string, the same as an empty line edit, so expectations can use
    // one value for both.
    if (auto *combo = qobject_cast<QComboBox *>(c))
        return combo->currentIndex() < 0 ? QString() : combo->currentText();
    // Falls through to the empty result when no button of the group is ticked, as in a fresh paper
    // entry.
    for (QRadioButton *r : c->findChildren<QRadioButton *>())
        if (r->isChecked())
            return r->text();
    return {};
}

void click(QWidget *w, const char *button)
{
    QTest::mouseClick(child<QPushButton>(w, button), Qt::LeftButton);
}

// Chooses an item as a user does with the keyboard, so the list reports a user choice.
void choose(QComboBox *combo, const QString &text)
{
    const int target = combo->findText(text);
    QVERIFY2(target >= 0, qPrintable(text));
    // Home goes to the first item wherever the list stood, so the item at index 2 is reached by
    // two presses of Down. Every item passed on the way is chosen for a moment.
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < target; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    // Catches a list that ignored the keys, for example because it is disabled. A failure here
    // returns to the caller, which goes on.
    QCOMPARE(combo->currentText(), text);
}

void fill(QWidget *w, const QString &name, const QString &value)
{
    QWidget *c = w->findChild<QWidget *>(name);
    QVERIFY2(c, qPrintable(name));
    if (auto *edit = qobject_cast<QLineEdit *>(c)) {
        edit->setFocus();
        // Selects the old text so that typing replaces it; a field already filled to its maximum
        // length would otherwise refuse the new characters.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        typeText(edit, value);
    } else if (auto *combo = qobject_cast<QComboBox *>(c)) {
        choose(combo, value);
    } else {
        // Without this flag a misspelt radio text would tick nothing and the test would fail
        // later, at a less telling place.
        bool found = false;
        for (QRadioButton *r : c->findChildren<QRadioButton *>())
            if (r->text() == value) {
                QTest::mouseClick(r, Qt::LeftButton);
                found = true;
            }
        QVERIFY2(found, qPrintable(value));
    }
}

void clickRow(QWidget *w, int row)
{
    auto *grid = child<QTableView>(w, "DBGrid1");
    const QRect cell = grid->visualRect(grid->model()->index(row, 1));
    // A row scrolled out of view has its rectangle outside the viewport, and a click there would
    // reach nothing.
    QVERIFY2(grid->viewport()->rect().contains(cell.center()), "row not on screen");
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

int gridRows(QWidget *w)
{
    return child<QTableView>(w, "DBGrid1")->model()->rowCount();
}

// Gives -1 when no row is current, because an invalid index reports that as its row.
int gridCurrent(QWidget *w)
{
    return child<QTableView>(w, "DBGrid1")->currentIndex().row();
}

// A complete SCI paper, ready to be saved again by 添 加.
Columns sciPaper(const QString &title)
{
    // l_sfzr holds the position of the ticked button and not its text: 是 is "0" and 否 is "1". The
    // optional l_num and l_num1 are left out.
    return {{u"name"_qs, title},
            {u"name1"_qs, u"柳叶刀"_qs},
            {u"l_date"_qs, u"2005"_qs},
            {u"l_num2"_qs, u"1"_qs},
            {u"l_sfzr"_qs, u"0"_qs}};
}

// A ticked or focused radio button is reported by the name of its group, so RadioGroup1 can stand
// in a focus chain like any other field.
QString focusName()
{
    QWidget *f = QApplication::focusWidget();
    if (!f)
        return {};
    if (qobject_cast<QRadioButton *>(f))
        return f->parentWidget()->objectName();
    return f->objectName();
}

} // namespace

// Lets the types travel through QVariant, which addColumn and QFETCH rely on. The macro has to
// stand outside the anonymous namespace, and the alias Columns keeps the comma of QHash<QString,
// QString> out of its argument.
Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(Entries)
Q_DECLARE_METATYPE(Columns)

class TestOutputs : public QObject {
    Q_OBJECT
private slots:
    // Qt Test does not run a slot ending in _data as a test; it calls it first and then runs the
    // slot of the same name once for each row added.
    void everyCategoryChecksSavesAndAdds_data();
    void everyCategoryChecksSavesAndAdds();
    void opensOnTheNextNumberAndSteps();
    void emptyListOpensOnOne();
    void saveInsertsThenUpdatesTheSameRow();
    void deleteKeepsThePosition_data();
    void deleteKeepsThePosition();
    void deletingTheOnlyRow();
    void loadedRowSetsTheChoices_data();
    void loadedRowSetsTheChoices();
    void yearCheckOnLeaving_data();
    void yearCheckOnLeaving();
    void enterChains_data();
    void enterChains();
    void numberFieldsTakeDigitsAndOnePoint_data();
    void numberFieldsTakeDigitsAndOnePoint();
    void appliedChoiceGatesTheScope();
    void failedOpeningShowsNothing();
    void failedWriteIsReportedAndKeepsTheEntry();
    void windowsBelongToTheirCategories();
    void exitAsksAboutATypedEntry();
};

// Describes all thirteen categories as data: window, caption, grid headers, the fields in checking
// order with their messages, and the row a save must leave.
void TestOutputs::everyCategoryChecksSavesAndAdds_data()
{
    // Names and types have to match the QFETCH calls in the test, and the values of each row are
    // streamed in this same order.
    QTest::addColumn<QString>("dm");
    QTest::addColumn<QString>("windowName");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<Columns>("stored");
    QTest::addColumn<QStringList>("hidden");

    const QStringList sciHeaders{u"第几篇"_qs,   u"论文名称"_qs,       u"杂志名称"_qs, u"发表时间"_qs,
                                 u"国际排名"_qs, u"杂志的影响因子"_qs, u"第几作者"_qs, u"是否通讯作者"_qs};
    // The quotation marks in the title must come back unchanged from the database, and 否 is stored
    // as position "1". After 添 加 the year alone stays for the next paper.
    QTest::newRow("1 SCI") << u"1"_qs << u"frm_ktcc_sci"_qs << u"SCI论文数"_qs << sciHeaders
                           << Entries{{u"Edit4"_qs, u"12"_qs, {}, {}},
                                      {u"Edit5"_qs, u"3.5"_qs, {}, {}},
                                      {u"Edit2"_qs, u"关于'创新'的研究"_qs, u"请录入论文名称"_qs, {}},
                                      {u"datetimepicker1"_qs, u"2005"_qs, u"请录入发表时间"_qs, u"2005"_qs},
                                      {u"Edit3"_qs, u"柳叶刀"_qs, u"请录入杂志名称"_qs, {}},
                                      {u"Edit6"_qs, u"2"_qs, u"请录入是第几作者"_qs, {}},
                                      {u"RadioGroup1"_qs, u"否"_qs, u"请选择是否通讯作者"_qs, {}}}
                           << Columns{{u"name"_qs, u"关于'创新'的研究"_qs},
                                      {u"name1"_qs, u"柳叶刀"_qs},
                                      {u"l_date"_qs, u"2005"_qs},
                                      {u"l_num"_qs, u"12"_qs},
                                      {u"l_num1"_qs, u"3.5"_qs},
                                      {u"l_num2"_qs, u"2"_qs},
                                      {u"l_sfzr"_qs, u"1"_qs}}
                           << QStringList{};

    // Unlike in category 1, the author field takes letters here, and it keeps its value after 添 加
    // together with the year and the radio choice.
    QTest::newRow("2 statistics source") << u"2"_qs << u"frm_ktcc_tjyqk"_qs << u"统计源期刊"_qs
                                         << QStringList{u"第几篇"_qs,   u"论文名称"_qs, u"杂志名称"_qs,
                                                        u"发表时间"_qs, u"第几作者"_qs, u"是否通讯作者"_qs}
                                         << Entries{{u"Edit2"_qs, u"统计源论文"_qs, u"请录入论文名称"_qs, {}},
                                                    {u"datetimepicker1"_qs, u"2010"_qs, u"请录入发表时间"_qs,
                                                     u"2010"_qs},
                                                    {u"Edit3"_qs, u"中华医学杂志"_qs, u"请录入杂志名称"_qs, {}},
                                                    {u"Edit6"_qs, u"a1"_qs, u"请录入是第几作者"_qs, u"a1"_qs},
                                                    {u"RadioGroup1"_qs, u"是"_qs, u"请选择是否通讯作者"_qs, u"是"_qs}}
                                         << Columns{{u"name"_qs, u"统计源论文"_qs},
                                                    {u"name1"_qs, u"中华医学杂志"_qs},
                                                    {u"l_date"_qs, u"2010"_qs},
                                                    {u"l_num2"_qs, u"a1"_qs},
                                                    {u"l_sfzr"_qs, u"0"_qs}}
                                         << QStringList{};

    const QStringList bookHeaders{u"第几部"_qs, u"名称"_qs,     u"出版社"_qs,  u"出版年限"_qs,
                                  u"总页数"_qs, u"开本大小"_qs, u"参编情况"_qs};
    // The four book categories share these entries. The chosen format is stored as its text in
    // l_num2, not as a position.
    const Entries book{{u"Edit2"_qs, u"内科学"_qs, u"请录入名称"_qs, {}},
                       {u"Edit3"_qs, u"人民卫生出版社"_qs, u"请录入出版社"_qs, {}},
                       {u"Edit6"_qs, u"1949"_qs, u"请录入出版年限"_qs, {}},
                       {u"Edit4"_qs, u"320"_qs, u"请录入总页数"_qs, {}},
                       {u"ComboBox1"_qs, u"A4一半大小"_qs, u"请录入开本大小"_qs, {}}};
    const Columns bookRow{{u"name"_qs, u"内科学"_qs},
                          {u"name1"_qs, u"人民卫生出版社"_qs},
                          {u"l_num"_qs, u"1949"_qs},
                          {u"l_num1"_qs, u"320"_qs},
                          {u"l_num2"_qs, u"A4一半大小"_qs}};
    // Takes the list by value, so the role is added to a copy and the shared entries stay usable
    // for the categories without one.
    auto withRole = [](Entries e, const QString &role) {
        e << Entry{u"ComboBox2"_qs, role, u"请选择参编情况"_qs, {}};
        return e;
    };
    // Copies bookRow for the same reason, then adds the role under l_sfzr, the column in which
    // papers keep their radio position.
    auto roleRow = [&](const QString &role) {
        Columns c = bookRow;
        c[u"l_sfzr"_qs] = role;
        return c;
    };
    // Categories 3 and 5 hide the role list, so there is no check for it and l_sfzr stays empty; 4
    // and 6 show it and demand a choice.
    QTest::newRow("3 chief editor") << u"3"_qs << u"frm_ktcc_zbcbzz"_qs << u"主编出版著作"_qs << bookHeaders << book
                                    << bookRow << QStringList{u"ComboBox2"_qs};
    QTest::newRow("4 contributor") << u"4"_qs << u"frm_ktcc_zbcbzz"_qs << u"参编出版著作"_qs << bookHeaders
                                   << withRole(book, u"编委"_qs) << roleRow(u"编委"_qs) << QStringList{};
    QTest::newRow("5 textbook chief") << u"5"_qs << u"frm_ktcc_zbcbzz"_qs << u"主编本科统编教材"_qs << bookHeaders
                                      << book << bookRow << QStringList{u"ComboBox2"_qs};
    QTest::newRow("6 textbook contributor") << u"6"_qs << u"frm_ktcc_zbcbzz"_qs << u"参编本科统编教材"_qs << bookHeaders
                                            << withRole(book, u"副主编"_qs) << roleRow(u"副主编"_qs) << QStringList{};

    QTest::newRow("7 later project") << u"7"_qs << u"frm_ktcc_sbjkt"_qs << u"省部级及以上课题"_qs
                                     << QStringList{u"第几项"_qs, u"题目"_qs, u"来源"_qs, u"时间"_qs, u"经费"_qs}
                                     << Entries{{u"Edit2"_qs, u"后续课题"_qs, u"请录入课题名称"_qs, {}},
                                                {u"Edit3"_qs, u"国家自然科学基金"_qs, u"请录入来源名称"_qs, {}},
                                                {u"Edit4"_qs, u"2008"_qs, u"请录入时间"_qs, {}},
                                                {u"Edit5"_qs, u"12.5"_qs, u"请录经费金额"_qs, {}}}
                                     << Columns{{u"name"_qs, u"后续课题"_qs},
                                                {u"name1"_qs, u"国家自然科学基金"_qs},
                                                {u"l_num"_qs, u"2008"_qs},
                                                {u"l_num1"_qs, u"12.5"_qs}}
                                     << QStringList{};

    const QStringList patentHeaders{u"第几项"_qs, u"名称"_qs, u"时间"_qs, u"是否转让"_qs};
    // The transfer list opens on a choice and therefore has no message of its own. After 添 加 it is
    // back on 否, even when the saved patent had 是.
    QTest::newRow("8 invention patent") << u"8"_qs << u"frm_ktcc_ktzl"_qs << u"发明专利"_qs << patentHeaders
                                        << Entries{{u"Edit2"_qs, u"一种检测方法"_qs, u"请录入专利名称"_qs, {}},
                                                   {u"Edit3"_qs, u"2011"_qs, u"请录入时间"_qs, {}},
                                                   {u"ComboBox1"_qs, u"是"_qs, {}, u"否"_qs}}
                                        << Columns{{u"name"_qs, u"一种检测方法"_qs},
                                                   {u"l_num"_qs, u"2011"_qs},
                                                   {u"l_num1"_qs, u"是"_qs}}
                                        << QStringList{};
    // Left alone, the transfer list keeps its opening "否".
    QTest::newRow("9 utility model") << u"9"_qs << u"frm_ktcc_ktzl"_qs << u"实用新型专利"_qs << patentHeaders
                                     << Entries{{u"Edit2"_qs, u"一种装置"_qs, u"请录入专利名称"_qs, {}},
                                                {u"Edit3"_qs, u"2012"_qs, u"请录入时间"_qs, {}},
                                                {u"ComboBox1"_qs, {}, {}, u"否"_qs}}
                                     << Columns{{u"name"_qs, u"一种装置"_qs},
                                                {u"l_num"_qs, u"2012"_qs},
                                                {u"l_num1"_qs, u"否"_qs}}
                                     << QStringList{};

    const QStringList awardHeaders{u"第几项"_qs, u"名称"_qs, u"来源"_qs, u"等级"_qs, u"时间"_qs, u"名次"_qs};
    // An empty level means that the list is left alone. It then keeps its opening "1", which is
    // why category 12 passes {} here and expects awardRow("1").
    auto award = [](const QString &level) {
        return Entries{{u"Edit2"_qs, u"诊疗成果"_qs, u"请录入课题成果名称"_qs, {}},
                       {u"Edit3"_qs, u"科技部"_qs, u"请录入课题来源名称"_qs, {}},
                       {u"Edit6"_qs, u"2001"_qs, u"请录入时间"_qs, {}},
                       {u"Edit4"_qs, u"2"_qs, u"请录入名次"_qs, {}},
                       {u"ComboBox1"_qs, level, {}, u"1"_qs}};
    };
    // Awards keep the level in l_num and the year in l_num1, whereas books, projects and patents
    // have their year in l_num.
    auto awardRow = [](const QString &level) {
        return Columns{{u"name"_qs, u"诊疗成果"_qs},
                       {u"name1"_qs, u"科技部"_qs},
                       {u"l_num"_qs, level},
                       {u"l_num1"_qs, u"2001"_qs},
                       {u"l_num2"_qs, u"2"_qs}};
    };
    QTest::newRow("10 national award") << u"10"_qs << u"frm_ktcc_ktcg"_qs << u"国家级成果"_qs << awardHeaders
                                       << award(u"3"_qs) << awardRow(u"3"_qs) << QStringList{};
    QTest::newRow("11 provincial award") << u"11"_qs << u"frm_ktcc_ktcg"_qs << u"省部级成果"_qs << awardHeaders
                                         << award(u"5"_qs) << awardRow(u"5"_qs) << QStringList{};
    QTest::newRow("12 other award") << u"12"_qs << u"frm_ktcc_ktcg"_qs << u"其它成果"_qs << awardHeaders << award({})
                                    << awardRow(u"1"_qs) << QStringList{};

    // With 是 in ComboBox2 the scope becomes a required field, so this row covers all four checks
    // of the window.
    QTest::newRow("13 new technique") << u"13"_qs << u"frm_ktcc"_qs << u"项目产出情况"_qs
                                      << QStringList{u"第几个"_qs, u"名称"_qs, u"类别"_qs, u"是否应用"_qs,
                                                     u"应用范围"_qs}
                                      << Entries{{u"Edit2"_qs, u"新疗法"_qs, u"请录入名称"_qs, {}},
                                                 {u"ComboBox1"_qs, u"新方法"_qs, u"请选择类别"_qs, {}},
                                                 {u"ComboBox2"_qs, u"是"_qs, u"请选择是否应用"_qs, {}},
                                                 {u"ComboBox3"_qs, u"全国"_qs, u"请选择应用范围"_qs, {}}}
                                      << Columns{{u"name"_qs, u"新疗法"_qs},
                                                 {u"name1"_qs, u"新方法"_qs},
                                                 {u"l_num"_qs, u"是"_qs},
                                                 {u"l_num1"_qs, u"全国"_qs}}
                                      << QStringList{};
}

// Each category: the required checks in their order, one saved entry in the right columns, and what 添 加
// keeps for the next entry.
void TestOutputs::everyCategoryChecksSavesAndAdds()
{
    QFETCH(QString, dm);
    QFETCH(QString, windowName);
    QFETCH(QString, caption);
    QFETCH(QStringList, headers);
    QFETCH(Entries, entries);
    QFETCH(Columns, stored);
    QFETCH(QStringList, hidden);

    Fixture f;
    OutputListWindow *w = openList(f, dm);
    QVERIFY(w);
    QCOMPARE(w->objectName(), windowName);
    QCOMPARE(w->windowTitle(), caption);
    // An empty category starts counting at 1.
    QCOMPARE(shown(w, u"Edit1"_qs), u"1"_qs);
    auto *grid = child<QTableView>(w, "DBGrid1");
    QStringList titles;
    for (int i = 0; i < grid->model()->columnCount(); ++i)
        titles << grid->model()->headerData(i, Qt::Horizontal).toString();
    QCOMPARE(titles, headers);
    // isVisible is false for a child of a shown window only if it, or a parent between, was
    // hidden, so this sees the role list being taken away.
    for (const QString &name : hidden)
        QVERIFY2(!w->findChild<QWidget *>(name)->isVisible(), qPrintable(name));

    // Saving and adding stop at the same checks; a stopped 添 加 clears nothing.
    for (int i = 0; i < entries.size(); ++i) {
        // In round i the fields before i are filled and this one is still empty, so the save must
        // stop at exactly this field's message. Optional fields skip the check and are just
        // filled.
        const Entry &e = entries[i];
        if (!e.missing.isEmpty()) {
            f.script.expectOk(e.missing);
            // Even rounds press 添 加 and odd ones 保 存, so both buttons meet the checks without
            // running each one twice.
            click(w, i % 2 ? "btn_save" : "btn_clear");
            QVERIFY2(f.script.done(), qPrintable(e.field));
            QCOMPARE(f.script.last().caption, u"提示"_qs);
            // A stopped save must not leave a partial row behind.
            QVERIFY(f.stored(dm).isEmpty());
            QCOMPARE(shown(w, u"Edit1"_qs), u"1"_qs);
            // Goes over the fields filled so far and proves that the refused click cleared none of
            // them.
            for (int j = 0; j < i; ++j)
                if (!entries[j].input.isEmpty())
                    QCOMPARE(shown(w, entries[j].field), entries[j].input);
        }
        if (!e.input.isEmpty())
            fill(w, e.field, e.input);
    }
    click(w, "btn_save");

    // The number comes first and the other values follow in the order of kColumns; a column the
    // data does not mention yields an empty string.
    QStringList expected{u"1"_qs};
    for (const QString &column : kColumns)
        expected << stored.value(column);
    QCOMPARE(f.stored(dm), QList<QStringList>{expected});
    QCOMPARE(gridRows(w), 1);
    QCOMPARE(grid->model()->index(0, 1).data().toString(), stored.value(u"name"_qs));

    // 添 加 saves the same entry again (an update) and starts the next one.
    click(w, "btn_clear");
    QCOMPARE(f.stored(dm), QList<QStringList>{expected});
    QCOMPARE(shown(w, u"Edit1"_qs), u"2"_qs);
    for (const Entry &e : entries)
        QCOMPARE(shown(w, e.field), e.afterAdd);
    QCOMPARE(focusName(), u"Edit2"_qs);
    QStringList messages;
    for (const Entry &e : entries)
        if (!e.missing.isEmpty())
            messages << e.missing;
    // Compares the complete record of boxes, so an extra one from the two successful saves would
    // show up.
    QCOMPARE(f.script.texts(), messages); // and no box from the saves that went through
}

// The questionnaire's way in: prepare, then a modal exec that returns when the window closes.
void TestOutputs::opensOnTheNextNumberAndSteps()
{
    Fixture f;
    // The gap is deliberate: the next number is the highest plus one, 5 + 1 = 6, and not the row
    // count plus one, which would give 4.
    for (int xh : {1, 2, 5})
        f.insert(u"1"_qs, xh, sciPaper(u"论文%1"_qs.arg(xh)));
    // Its 9 must not push the number for category 1 up to 10.
    f.insert(u"2"_qs, 9, sciPaper(u"别的类别"_qs));

    QVERIFY(f.lists.prepare(u"1"_qs));
    SciPaperListWindow *w = f.lists.frm_ktcc_sci();
    bool drove = false;
    // Registered before exec, which blocks; the callback runs inside its loop.
    whenModal([&](QWidget *modal) {
        // A failed QCOMPARE returns from the function it stands in. Thanks to this inner lambda
        // that is just drive, and btn_exit is still clicked, so exec can end.
        auto drive = [&] {
            QCOMPARE(modal, static_cast<QWidget *>(w));
            QCOMPARE(shown(w, u"Edit1"_qs), u"6"_qs);
            QCOMPARE(shown(w, u"Edit2"_qs), QString());
            QCOMPARE(gridRows(w), 3);
            // The grid already has a current row while the fields show a new entry; the steps
            // below start from that row.
            QCOMPARE(gridCurrent(w), 0);

            click(w, "btn_pre"); // at the beginning: nothing happens
            QCOMPARE(shown(w, u"Edit1"_qs), u"6"_qs);
            QCOMPARE(shown(w, u"Edit2"_qs), QString());

            // Moves from row 0 to row 1 and loads it, so the first step forward shows number 2 and
            // not number 1.
            click(w, "btn_next");
            QCOMPARE(shown(w, u"Edit1"_qs), u"2"_qs);
            QCOMPARE(shown(w, u"Edit2"_qs), u"论文2"_qs);
            QCOMPARE(shown(w, u"RadioGroup1"_qs), u"是"_qs);
            QCOMPARE(gridCurrent(w), 1);
            click(w, "btn_next");
            click(w, "btn_next"); // past the end: stays on the last row
            QCOMPARE(shown(w, u"Edit1"_qs), u"5"_qs);
            QCOMPARE(gridCurrent(w), 2);
            click(w, "btn_pre");
            QCOMPARE(shown(w, u"Edit1"_qs), u"2"_qs);
            // Reached only if the checks above all passed; tested after exec, it also catches a
            // callback that was not run at all.
            drove = true;
        };
        drive();
        click(w, "btn_exit");
    });
    f.lists.exec(u"1"_qs);
    QVERIFY(drove);
    QVERIFY(!w->isVisible());
    // Stepping through the rows and leaving has changed nothing in the table.
    QCOMPARE(f.numbers(u"1"_qs), (QStringList{u"1"_qs, u"2"_qs, u"5"_qs}));
}

void TestOutputs::emptyListOpensOnOne()
{
    Fixture f;
    // A single row with number 4, so the window opens on 5 and not on 2.
    f.insert(u"8"_qs, 4, {{u"name"_qs, u"发明"_qs}});
    // Opening category 9 after 8 must not carry the patent window's rows over.
    OutputListWindow *w = openList(f, u"8"_qs);
    QVERIFY(w);
    QCOMPARE(shown(w, u"Edit1"_qs), u"5"_qs);
    w->close();
    // Categories 8 and 9 share frm_ktcc_ktzl, so this shows the same window again with another
    // category's rows, here none.
    w = openList(f, u"9"_qs);
    QVERIFY(w);
    QCOMPARE(gridRows(w), 0);
    QCOMPARE(shown(w, u"Edit1"_qs), u"1"_qs);
    QCOMPARE(shown(w, u"Edit2"_qs), QString());
    QCOMPARE(shown(w, u"ComboBox1"_qs), u"否"_qs);

    fill(w, u"Edit2"_qs, u"未保存"_qs);
    auto *grid = child<QTableView>(w, "DBGrid1");
    // A click on the empty grid drops the typed name and starts the entry afresh, without a
    // question.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(shown(w, u"Edit1"_qs), u"1"_qs);
    QCOMPARE(shown(w, u"Edit2"_qs), QString());
    // With no rows there is nothing to step to or delete; all three buttons must do nothing and
    // raise no box.
    click(w, "btn_pre");
    click(w, "btn_next");
    click(w, "btn_delete");
    QCOMPARE(shown(w, u"Edit1"_qs), u"1"_qs);
    QVERIFY(f.script.shown().isEmpty());
}

// A number not yet in the table is inserted, one that is there is updated; the window stays on the
// saved entry so that it can be corrected at once.
void TestOutputs::saveInsertsThenUpdatesTheSameRow()
{
    Fixture f;
    f.insert(u"1"_qs, 1, sciPaper(u"第一篇"_qs));
    OutputListWindow *w = openList(f, u"1"_qs);
    QVERIFY(w);
    QCOMPARE(shown(w, u"Edit1"_qs), u"2"_qs);
    // Spaces in front and a tab behind, to be cut off by the save; fill compares nothing for a
    // line edit, so the untrimmed text is no problem.
    fill(w, u"Edit2"_qs, u"  第二篇\t"_qs);
    fill(w, u"Edit3"_qs, u"自然"_qs);
    fill(w, u"datetimepicker1"_qs, u"2009"_qs);
    fill(w, u"Edit6"_qs, u"3"_qs);
    fill(w, u"RadioGroup1"_qs, u"是"_qs);
    click(w, "btn_save");
    QCOMPARE(f.numbers(u"1"_qs), (QStringList{u"1"_qs, u"2"_qs}));
    QCOMPARE(f.stored(u"1"_qs).at(1).at(1), u"第二篇"_qs); // trimmed
    QCOMPARE(gridCurrent(w), 1);                           // the new row is current
    QCOMPARE(focusName(), u"btn_clear"_qs);
    QCOMPARE(shown(w, u"Edit1"_qs), u"2"_qs);

    fill(w, u"Edit2"_qs, u"第二篇（修订）"_qs);
    click(w, "btn_save");
    // Still two rows: the second save found number 2 and changed it.
    QCOMPARE(f.numbers(u"1"_qs), (QStringList{u"1"_qs, u"2"_qs}));
    QCOMPARE(f.stored(u"1"_qs).at(1).at(1), u"第二篇（修订）"_qs);
    // The neighbouring row is checked too, since an update with too wide a condition would have
    // changed it as well.
    QCOMPARE(f.stored(u"1"_qs).at(0).at(1), u"第一篇"_qs);
    QCOMPARE(gridCurrent(w), 1);
    // The table alone would not show whether the grid was reloaded after the update.
    QCOMPARE(child<QTableView>(w, "DBGrid1")->model()->index(1, 1).data().toString(), u"第二篇（修订）"_qs);
}

void TestOutputs::deleteKeepsThePosition_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("showsNumber");
    QTest::addColumn<QString>("nextNumber");
    // Rows 1, 2, 3 without the middle one leave 1 and 3. The row that moves up, number 3, becomes
    // current, and the next new entry gets 3 + 1 = 4.
    QTest::newRow("middle row") << 1 << QStringList{u"1"_qs, u"3"_qs} << u"3"_qs << u"4"_qs;
    // Nothing moves up after the last row, so the row before it becomes current, and the next
    // entry takes the freed number 3 again.
    QTest::newRow("last row") << 2 << QStringList{u"1"_qs, u"2"_qs} << u"2"_qs << u"3"_qs;
    QTest::newRow("first row") << 0 << QStringList{u"2"_qs, u"3"_qs} << u"2"_qs << u"4"_qs;
}

void TestOutputs::deleteKeepsThePosition()
{
    QFETCH(int, current);
    QFETCH(QStringList, left);
    QFETCH(QString, showsNumber);
    QFETCH(QString, nextNumber);

    Fixture f;
    for (int xh : {1, 2, 3})
        f.insert(u"1"_qs, xh, sciPaper(u"论文%1"_qs.arg(xh)));
    // Has the number of the middle row but another category; a deletion by number alone would take
    // it along.
    f.insert(u"2"_qs, 2, sciPaper(u"同号的别类论文"_qs));
    OutputListWindow *w = openList(f, u"1"_qs);
    QVERIFY(w);
    clickRow(w, current);
    // The rows are numbered 1 to 3 without a gap, so row index 1 shows number 2.
    QCOMPARE(shown(w, u"Edit1"_qs), QString::number(current + 1));

    click(w, "btn_delete");
    QCOMPARE(f.numbers(u"1"_qs), left);
    QCOMPARE(f.numbers(u"2"_qs), QStringList{u"2"_qs});
    QCOMPARE(gridRows(w), 2);
    QCOMPARE(shown(w, u"Edit1"_qs), showsNumber);
    QCOMPARE(shown(w, u"Edit2"_qs), u"论文"_qs + showsNumber);
    QCOMPARE(gridCurrent(w), int(left.indexOf(showsNumber)));

    // The fields show a complete stored row, so 添 加 first updates it unchanged and then moves to a
    // new number; the numbers in the table stay as they were.
    click(w, "btn_clear");
    QCOMPARE(shown(w, u"Edit1"_qs), nextNumber);
    QCOMPARE(f.numbers(u"1"_qs), left);
    QVERIFY(f.script.shown().isEmpty());
}

void TestOutputs::deletingTheOnlyRow()
{
    Fixture f;
    // 否 needs no scope, so l_num1 can stay out of the row.
    f.insert(u"13"_qs, 1, {{u"name"_qs, u"唯一"_qs}, {u"name1"_qs, u"新技术"_qs}, {u"l_num"_qs, u"否"_qs}});
    OutputListWindow *w = openList(f, u"13"_qs);
    QVERIFY(w);
    QCOMPARE(shown(w, u"Edit1"_qs), u"2"_qs);
    clickRow(w, 0);
    QCOMPARE(shown(w, u"ComboBox1"_qs), u"新技术"_qs);
    click(w, "btn_delete");
    QVERIFY(f.stored(u"13"_qs).isEmpty());
    QCOMPARE(gridRows(w), 0);
    // With the table empty the numbering starts again at 1, and the loop below makes sure that no
    // choice of the deleted row remains.
    QCOMPARE(shown(w, u"Edit1"_qs), u"1"_qs);
    for (const char *name : {"Edit2", "ComboBox1", "ComboBox2", "ComboBox3"})
        QCOMPARE(shown(w, QString::fromLatin1(name)), QString());
}

void TestOutputs::loadedRowSetsTheChoices_data()
{
    QTest::addColumn<QString>("dm");
    QTest::addColumn<Columns>("row");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("before"); // chosen by the user before the row is loaded
    QTest::addColumn<QString>("after");

    // The stored "1" is a position, so the second button 否 has to replace the 是 ticked before.
    QTest::newRow("SCI stored position 1")
        << u"1"_qs << Columns{{u"l_sfzr"_qs, u"1"_qs}} << u"RadioGroup1"_qs << u"是"_qs << u"否"_qs;
    // An empty position ticks nothing, so the choice made earlier stays.
    QTest::newRow("SCI empty keeps the choice")
        << u"1"_qs << Columns{{u"l_sfzr"_qs, {}}} << u"RadioGroup1"_qs << u"是"_qs << u"是"_qs;
    QTest::newRow("level 3") << u"10"_qs << Columns{{u"l_num"_qs, u"3"_qs}} << u"ComboBox1"_qs << u"1"_qs << u"3"_qs;
    // An empty level clears the list, in contrast to the radio group, whose choice survives an
    // empty value.
    QTest::newRow("empty level") << u"11"_qs << Columns{{u"l_num"_qs, {}}} << u"ComboBox1"_qs << u"2"_qs << QString();
    QTest::newRow("transfer 否") << u"8"_qs << Columns{{u"l_num1"_qs, u"否"_qs}} << u"ComboBox1"_qs << u"是"_qs
                                 << u"否"_qs;
    // The transfer list ignores a text it does not know and keeps its choice.
    QTest::newRow("unknown transfer keeps")
        << u"9"_qs << Columns{{u"l_num1"_qs, u"不详"_qs}} << u"ComboBox1"_qs << u"是"_qs << u"是"_qs;
    QTest::newRow("book role by text") << u"4"_qs << Columns{{u"l_sfzr"_qs, u"编委"_qs}} << u"ComboBox2"_qs
                                       << u"副主编"_qs << u"编委"_qs;
    // The format list treats an unknown text the other way and ends with no choice.
    QTest::newRow("unknown format clears")
        << u"6"_qs << Columns{{u"l_num2"_qs, u"B5"_qs}} << u"ComboBox1"_qs << u"A4大小"_qs << QString();
    // l_num has to be 是 here, because a row with 否 would be shown with its scope closed and empty.
    QTest::newRow("technique scope") << u"13"_qs << Columns{{u"l_num"_qs, u"是"_qs}, {u"l_num1"_qs, u"北京市"_qs}}
                                     << u"ComboBox3"_qs << u"全国"_qs << u"北京市"_qs;
}

void TestOutputs::loadedRowSetsTheChoices()
{
    QFETCH(QString, dm);
    QFETCH(Columns, row);
    QFETCH(QString, field);
    QFETCH(QString, before);
    QFETCH(QString, after);

    Fixture f;
    // QFETCH gives a local copy, so the name can be added to it; seeing that name in Edit2
    // afterwards proves that the row was loaded.
    row.insert(u"name"_qs, u"已存"_qs);
    f.insert(dm, 1, row);
    OutputListWindow *w = openList(f, dm);
    QVERIFY(w);
    // The opposite choice is made first, so the result shows whether loading replaced it or left
    // it.
    fill(w, field, before);
    QCOMPARE(shown(w, field), before);
    clickRow(w, 0);
    QCOMPARE(shown(w, u"Edit2"_qs), u"已存"_qs);
    QCOMPARE(shown(w, u"Edit1"_qs), u"1"_qs);
    QCOMPARE(shown(w, field), after);
    QCOMPARE(focusName(), u"Edit2"_qs);
}

void TestOutputs::yearCheckOnLeaving_data()
{
    QTest::addColumn<QString>("dm");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("message");

    // Taken from the clock, so that the year lies in the future whenever the test is run.
    const QString nextYear = QString::number(QDate::currentDate().year() + 1);
    // Papers, projects and patents share the lower limit 1996; each limit is tried just below, and
    // for papers also exactly on it.
    QTest::newRow("SCI before 1996") << u"1"_qs << u"datetimepicker1"_qs << u"1995"_qs << u"年份输入错误"_qs;
    QTest::newRow("SCI 1996") << u"1"_qs << u"datetimepicker1"_qs << u"1996"_qs << QString();
    QTest::newRow("SCI next year") << u"1"_qs << u"datetimepicker1"_qs << nextYear << u"年份不应大于当前年度"_qs;
    QTest::newRow("SCI three digits") << u"1"_qs << u"datetimepicker1"_qs << u"202"_qs << u"年份应该为4位"_qs;
    // Leaving an empty year field is allowed; the missing year is reported by the save instead.
    QTest::newRow("SCI empty") << u"1"_qs << u"datetimepicker1"_qs << QString() << QString();
    QTest::newRow("journal before 1996") << u"2"_qs << u"datetimepicker1"_qs << u"1995"_qs << u"年份输入错误"_qs;
    // Books and awards go back further, with 1949 as their first accepted year.
    QTest::newRow("book 1948") << u"5"_qs << u"Edit6"_qs << u"1948"_qs << u"年份输入错误"_qs;
    QTest::newRow("book 1949") << u"3"_qs << u"Edit6"_qs << u"1949"_qs << QString();
    QTest::newRow("project 1995") << u"7"_qs << u"Edit4"_qs << u"1995"_qs << u"年份输入错误"_qs;
    QTest::newRow("patent 1995") << u"8"_qs << u"Edit3"_qs << u"1995"_qs << u"年份输入错误"_qs;
    QTest::newRow("award 1948") << u"12"_qs << u"Edit6"_qs << u"1948"_qs << u"年份输入错误"_qs;
    QTest::newRow("award 1949") << u"10"_qs << u"Edit6"_qs << u"1949"_qs << QString();
}

void TestOutputs::yearCheckOnLeaving()
{
    QFETCH(QString, dm);
    QFETCH(QString, field);
    QFETCH(QString, year);
    QFETCH(QString, message);

    Fixture f;
    OutputListWindow *w = openList(f, dm);
    QVERIFY(w);
    auto *edit = child<QLineEdit>(w, field.toLatin1().constData());
    focusTo(edit);
    typeText(edit, year);
    // Announced before the focus moves, because the check runs, and its box appears, while the
    // field is being left.
    if (!message.isEmpty())
        f.script.expectOk(message);
    focusTo(child<QLineEdit>(w, "Edit2"));
    QVERIFY(f.script.done());
    if (message.isEmpty()) {
        QVERIFY(f.script.shown().isEmpty());
        // Waits for the focus to settle, as it may be moved from the event loop after the box has
        // closed.
        QTRY_COMPARE(focusName(), u"Edit2"_qs);
    } else {
        QCOMPARE(f.script.last().caption, u"提示"_qs);
        // A rejected year brings the focus back to its field, with the text kept so that it can be
        // corrected.
        QTRY_COMPARE(focusName(), field);
    }
    QCOMPARE(edit->text(), year);
}

void TestOutputs::enterChains_data()
{
    QTest::addColumn<QString>("dm");
    QTest::addColumn<QStringList>("chain");
    QTest::addColumn<QString>("enterAtTheEnd"); // the save's message when the chain ends on 保 存

    // This chain ends on the radio group, where another Enter must neither move on nor save, hence
    // no message.
    QTest::newRow("SCI") << u"1"_qs << QStringList{u"Edit2"_qs, u"Edit3"_qs, u"datetimepicker1"_qs, u"Edit4"_qs,
                                                   u"Edit5"_qs, u"Edit6"_qs, u"RadioGroup1"_qs}
                         << QString();
    QTest::newRow("journal") << u"2"_qs << QStringList{u"Edit2"_qs, u"Edit3"_qs, u"datetimepicker1"_qs, u"Edit6"_qs}
                             << QString();
    // Ends on the save button. Nothing has been typed, so the last Enter raises the message for
    // the first missing field.
    QTest::newRow("book") << u"4"_qs << QStringList{u"Edit2"_qs, u"Edit3"_qs, u"Edit6"_qs, u"Edit4"_qs, u"btn_save"_qs}
                          << u"请录入名称"_qs;
    QTest::newRow("project") << u"7"_qs
                             << QStringList{u"Edit2"_qs, u"Edit3"_qs, u"Edit4"_qs, u"Edit5"_qs, u"btn_save"_qs}
                             << u"请录入课题名称"_qs;
    // The transfer list is part of this chain, while the book and award chains pass over their
    // combo boxes.
    QTest::newRow("patent") << u"9"_qs << QStringList{u"Edit2"_qs, u"Edit3"_qs, u"ComboBox1"_qs, u"btn_save"_qs}
                            << u"请录入专利名称"_qs;
    QTest::newRow("award") << u"11"_qs
                           << QStringList{u"Edit2"_qs, u"Edit3"_qs, u"Edit6"_qs, u"Edit4"_qs, u"btn_save"_qs}
                           << u"请录入课题成果名称"_qs;
    QTest::newRow("technique") << u"13"_qs << QStringList{u"Edit2"_qs, u"ComboBox1"_qs} << QString();
}

// Enter walks the chain; where it ends on a field, Enter stays there, and on 保 存 it saves.
void TestOutputs::enterChains()
{
    QFETCH(QString, dm);
    QFETCH(QStringList, chain);
    QFETCH(QString, enterAtTheEnd);

    // A named variable, so that the setting lasts until the test returns; a temporary would end
    // with its statement.
    const testsupport::EnterMovesOn off(false);
    Fixture f;
    OutputListWindow *w = openList(f, dm);
    QVERIFY(w);
    focusTo(child<QWidget>(w, "Edit2"));
    QStringList walked{focusName()};
    for (int i = 1; i < chain.size(); ++i) {
        // Sent to whatever has the focus now, so one wrong jump changes the rest of the walk and
        // shows in the comparison as a whole.
        pressEnter(QApplication::focusWidget());
        walked << focusName();
    }
    QCOMPARE(walked, chain);
    if (!enterAtTheEnd.isEmpty())
        f.script.expectOk(enterAtTheEnd);
    pressEnter(QApplication::focusWidget());
    QVERIFY(f.script.done());
    // A chain that ends on a field must not have saved, and one that ends on the button must have
    // tried it once.
    QCOMPARE(f.script.shown().size(), enterAtTheEnd.isEmpty() ? 0 : 1);
    if (enterAtTheEnd.isEmpty())
        QCOMPARE(focusName(), chain.last());
    // Only 退 出 and the close box close the window; a stray Escape keeps the input.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(w->isVisible());
    // The entry was empty throughout, so no Enter on the way can have stored a row.
    QVERIFY(f.stored(dm).isEmpty());
}

void TestOutputs::numberFieldsTakeDigitsAndOnePoint_data()
{
    QTest::addColumn<QString>("dm");
    QTest::addColumn<QString>("field");
    // How many characters the field is expected to keep; the point counts as one of them.
    QTest::addColumn<int>("maxLength");
    QTest::newRow("SCI year") << u"1"_qs << u"datetimepicker1"_qs << 4;
    QTest::newRow("SCI rank") << u"1"_qs << u"Edit4"_qs << 3;
    QTest::newRow("SCI impact factor") << u"1"_qs << u"Edit5"_qs << 5;
    QTest::newRow("SCI author") << u"1"_qs << u"Edit6"_qs << 2;
    QTest::newRow("journal year") << u"2"_qs << u"datetimepicker1"_qs << 4;
    QTest::newRow("book year") << u"3"_qs << u"Edit6"_qs << 4;
    QTest::newRow("book pages") << u"3"_qs << u"Edit4"_qs << 4;
    QTest::newRow("project year") << u"7"_qs << u"Edit4"_qs << 4;
    QTest::newRow("project funds") << u"7"_qs << u"Edit5"_qs << 5;
    QTest::newRow("patent year") << u"8"_qs << u"Edit3"_qs << 4;
    QTest::newRow("award year") << u"10"_qs << u"Edit6"_qs << 4;
    QTest::newRow("award rank") << u"10"_qs << u"Edit4"_qs << 3;
}

void TestOutputs::numberFieldsTakeDigitsAndOnePoint()
{
    QFETCH(QString, dm);
    QFETCH(QString, field);
    QFETCH(int, maxLength);

    Fixture f;
    OutputListWindow *w = openList(f, dm);
    QVERIFY(w);
    auto *edit = child<QLineEdit>(w, field.toLatin1().constData());
    // Letters, the Chinese character, the minus and the second point are refused, which leaves
    // 1.2345678. The length limit then cuts it: 4 gives 1.23 and 2 gives "1.".
    typeText(edit, u"1a.2年.3-45678"_qs);
    QCOMPARE(edit->text(), u"1.2345678"_qs.left(maxLength));
    // Free-text fields take anything.
    auto *name = child<QLineEdit>(w, "Edit2");
    typeText(name, u"a.b.1"_qs);
    QCOMPARE(name->text(), u"a.b.1"_qs);
}

void TestOutputs::appliedChoiceGatesTheScope()
{
    Fixture f;
    OutputListWindow *w = openList(f, u"13"_qs);
    QVERIFY(w);
    auto *scope = child<QComboBox>(w, "ComboBox3");
    fill(w, u"Edit2"_qs, u"新规范甲"_qs);
    fill(w, u"ComboBox1"_qs, u"新规范"_qs);
    fill(w, u"ComboBox2"_qs, u"是"_qs);
    fill(w, u"ComboBox3"_qs, u"本单位"_qs);
    // Going back to 否 must both empty the scope and disable it, or the scope chosen above would be
    // saved with a technique that is not applied.
    fill(w, u"ComboBox2"_qs, u"否"_qs);
    QVERIFY(!scope->isEnabled());
    QCOMPARE(scope->currentIndex(), -1);
    click(w, "btn_save");
    // The fifth value is l_num with 否, and l_num1 after it, the place of the scope, is empty.
    QCOMPARE(f.stored(u"13"_qs),
             (QList<QStringList>{{u"1"_qs, u"新规范甲"_qs, u"新规范"_qs, {}, u"否"_qs, {}, {}, {}}}));

    fill(w, u"ComboBox2"_qs, u"是"_qs);
    // The scope opens again without its former choice, which is why the save below asks for one.
    QVERIFY(scope->isEnabled());
    f.script.expectOk(u"请选择应用范围"_qs);
    click(w, "btn_save");
    QVERIFY(f.script.done());
    // Index 4 is l_num: the refused save left the stored 否 in place.
    QCOMPARE(f.stored(u"13"_qs).at(0).at(4), u"否"_qs);

    // A loaded row that was not applied shows the scope closed, so no scope can be added to it.
    fill(w, u"ComboBox3"_qs, u"全国"_qs);
    clickRow(w, 0);
    // Loading the row has thrown away the 全国 that was chosen but not saved.
    QCOMPARE(scope->currentIndex(), -1);
    QCOMPARE(shown(w, u"ComboBox2"_qs), u"否"_qs);
    QVERIFY(!scope->isEnabled());
}

void TestOutputs::failedOpeningShowsNothing()
{
    if (testsupport::onServer())
        QSKIP("drops the stored working table, which only its owner may do on a server");
    Fixture f;
    // The working copy, and then the stored table of the same name it hid.
    f.db.connection().exec(u"drop table tdc_ktcc_temp"_qs);
    // The same statement again: the first one removed the working copy, so the name now means the
    // stored table.
    f.db.connection().exec(u"drop table tdc_ktcc_temp"_qs);
    f.script.expectOk();
    // The error is shown inside prepare, which then returns false; the caller just has to leave
    // the window closed.
    QVERIFY(!f.lists.prepare(u"7"_qs));
    QCOMPARE(f.script.last().icon, ui::Icon::Critical);
    QVERIFY2(f.script.last().text.contains(u"no such table"), qPrintable(f.script.last().text));
    QVERIFY(!f.lists.windowFor(u"7"_qs)->isVisible());
}

// A save the engine refuses is reported, and 添 加 then keeps what was typed instead of clearing it.
void TestOutputs::failedWriteIsReportedAndKeepsTheEntry()
{
    Fixture f;
    // Set up before the window opens. Reading still works, so the failure comes with the save and
    // carries the text given here.
    f.db.refuse(f.db.connection(), u"before insert"_qs, u"tdc_ktcc_temp"_qs, false, u"refuse"_qs, u"写入被拒绝"_qs);
    OutputListWindow *w = openList(f, u"7"_qs);
    QVERIFY(w);
    fill(w, u"Edit2"_qs, u"课题甲"_qs);
    fill(w, u"Edit3"_qs, u"来源甲"_qs);
    fill(w, u"Edit4"_qs, u"2010"_qs);
    fill(w, u"Edit5"_qs, u"20"_qs);
    f.script.expectOk();
    // 添 加 saves first and clears only if that succeeded, so a failed write must stop it.
    click(w, "btn_clear");
    QVERIFY(f.script.done());
    QCOMPARE(f.script.last().icon, ui::Icon::Critical);
    QVERIFY2(f.script.last().text.contains(u"写入被拒绝"), qPrintable(f.script.last().text));
    QVERIFY(f.stored(u"7"_qs).isEmpty());
    // The number has not moved on either, so the entry can be saved again as it stands.
    QCOMPARE(shown(w, u"Edit1"_qs), u"1"_qs);
    QCOMPARE(shown(w, u"Edit2"_qs), u"课题甲"_qs);
    QCOMPARE(shown(w, u"Edit5"_qs), u"20"_qs);
}

// Checks which window serves which category and who owns the windows, destroying the lists first
// in one half and the parent first in the other.
void TestOutputs::windowsBelongToTheirCategories()
{
    auto parent = std::make_unique<QWidget>();
    TempDatabase db;
    auto lists = std::make_unique<OutputLists>(
        db.connection(), [] { return u"3"_qs; }, parent.get());
    // Indexed by code minus one, so the category 13 window is the last element.
    const QStringList names{u"frm_ktcc_sci"_qs,    u"frm_ktcc_tjyqk"_qs,  u"frm_ktcc_zbcbzz"_qs, u"frm_ktcc_zbcbzz"_qs,
                            u"frm_ktcc_zbcbzz"_qs, u"frm_ktcc_zbcbzz"_qs, u"frm_ktcc_sbjkt"_qs,  u"frm_ktcc_ktzl"_qs,
                            u"frm_ktcc_ktzl"_qs,   u"frm_ktcc_ktcg"_qs,   u"frm_ktcc_ktcg"_qs,   u"frm_ktcc_ktcg"_qs,
                            u"frm_ktcc"_qs};
    for (int code = 1; code <= 13; ++code) {
        QDialog *w = lists->windowFor(QString::number(code));
        QVERIFY(w);
        QCOMPARE(w->objectName(), names[code - 1]);
        QCOMPARE(w->parentWidget(), parent.get());
    }
    // Codes outside 1 to 13, and an empty one, have no window. No dialog script exists in this
    // test, so prepare has to refuse such a code without a box.
    QVERIFY(!lists->windowFor(u"0"_qs));
    QVERIFY(!lists->windowFor(u"14"_qs));
    QVERIFY(!lists->windowFor(QString()));
    QVERIFY(!lists->prepare(u"14"_qs));
    QCOMPARE(static_cast<QDialog *>(lists->frm_ktcc()), lists->windowFor(u"13"_qs));
    // Seven windows for thirteen categories: one serves the four book categories, one the two
    // kinds of patent and one the three kinds of award.
    QCOMPARE(parent->findChildren<OutputListWindow *>().size(), 7);

    // The parent is still alive here, so it is the lists object that has to delete the windows.
    lists.reset();
    QCOMPARE(parent->findChildren<OutputListWindow *>().size(), 0);
    // And the other way round: the questionnaire window going first takes its list windows along.
    lists = std::make_unique<OutputLists>(
        db.connection(), [] { return u"3"_qs; }, parent.get());
    // A QPointer turns null when its object is deleted, which makes the deletion by the parent
    // visible.
    QPointer<QDialog> sci = lists->windowFor(u"1"_qs);
    parent.reset();
    QVERIFY(sci.isNull());
    // The windows are already gone, so this must not delete them a second time.
    lists.reset();
}

void TestOutputs::exitAsksAboutATypedEntry()
{
    const QString question = u"录入信息还未保存，是否保存"_qs;
    Fixture f;
    // The pointer stays good for the whole test: the later openList calls show this same window
    // again.
    OutputListWindow *w = openList(f, u"1"_qs);
    QVERIFY(w);
    click(w, "btn_exit"); // nothing typed: no question
    QVERIFY(f.script.shown().isEmpty());
    QVERIFY(!w->isVisible());

    // 取消 keeps the window and the entry; 否 drops it.
    QVERIFY(openList(f, u"1"_qs));
    fill(w, u"Edit2"_qs, u"新论文"_qs);
    f.script.expectCancel(question);
    click(w, "btn_exit");
    QVERIFY(f.script.done());
    QVERIFY(w->isVisible());
    QCOMPARE(shown(w, u"Edit2"_qs), u"新论文"_qs);
    f.script.expectNo(question);
    w->close(); // the close box asks the same
    QVERIFY(f.script.done());
    QVERIFY(!w->isVisible());
    // Neither the cancelled exit nor the one answered with 否 has written anything.
    QCOMPARE(f.numbers(u"1"_qs), QStringList());

    // 是 saves the entry, then closes; a missing field keeps the window open.
    QVERIFY(openList(f, u"1"_qs));
    fill(w, u"Edit2"_qs, u"新论文"_qs);
    // Two boxes in a row: the question, and after 是 the message of the save, which fails because
    // the name alone has been filled in.
    f.script.expectYes(question).expectOk();
    click(w, "btn_exit");
    QVERIFY(f.script.done());
    QVERIFY(w->isVisible());
    // The window kept the name typed before, so just the remaining required fields are filled.
    fill(w, u"Edit3"_qs, u"自然"_qs);
    fill(w, u"datetimepicker1"_qs, u"2009"_qs);
    fill(w, u"Edit6"_qs, u"3"_qs);
    fill(w, u"RadioGroup1"_qs, u"是"_qs);
    f.script.expectYes(question);
    click(w, "btn_exit");
    QVERIFY(f.script.done());
    QVERIFY(!w->isVisible());
    QCOMPARE(f.numbers(u"1"_qs), QStringList{u"1"_qs});

    // A stored row shown as it is closes without a question.
    QVERIFY(openList(f, u"1"_qs));
    // Loading a row also fills the fields; that must not count as typing, or leaving would ask
    // about an entry nobody changed.
    clickRow(w, 0);
    QCOMPARE(shown(w, u"Edit2"_qs), u"新论文"_qs);
    click(w, "btn_exit");
    QVERIFY(!w->isVisible());
    // One box for the cancel, one for 否, two for the incomplete save and one for the successful
    // one; the last exit added none.
    QCOMPARE(f.script.shown().size(), 5);
}

// Qt Test's main(), with a QApplication for the windows; the moc output of the test class is
// compiled in through the include below.
QTEST_MAIN(TestOutputs)
#include "tst_outputs.moc"
