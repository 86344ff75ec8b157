/*
 * Runs the cognition and performance query windows, and the batch-reading model behind result
 * grids, against a temporary database. A typical test stores rows whose texts tell where they came
 * from, drives the window with real keys and clicks, then reads the grids back through their
 * models. Searches show a first batch at once and take in the rest from the event loop, so many
 * tests check the state right after the click and again once loaded() holds. Each test gets its
 * own database and dialog script from init(), and cleanup() fails it if a message box appeared.
 * Statement counts are compared only on the local engine, since a server result is read whole at
 * once.
 */
#include "DialogScript.h"
#include "Gui.h"
#include "TempDatabase.h"

#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Sql.h"
#include "db/Transaction.h"
#include "queries/CognitionQueryWindow.h"
#include "queries/PerformanceQueryWindow.h"
#include "queries/QueryGrid.h"
#include "queries/ResultModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <atomic>
#include <functional>
#include <memory>

using testsupport::child;
using testsupport::DialogScript;
using testsupport::TempDatabase;

namespace {

using Row = testsupport::ColumnValues;
using testsupport::insertRow;

// Every column holding "v" and its own name, so that a shown cell tells which column it came from.
Row everyColumn(const QString &table, const QString &date)
{
    // The pairs keep the order of db::schema::columns, so a caller can replace one value by its
    // column's index there, as performanceControlsAndColumns does for the second project's name.
    Row row;
    for (const QString &c : db::schema::columns(table))
        row << qMakePair(c, c == u"填写日期" ? date : u"v"_qs + c);
    return row;
}

// Reads the titles as displayed, which may be shortened with "…"; the full question is under the
// tool tip role and has to be asked for separately.
QStringList titlesOf(QTableView *grid)
{
    QStringList t;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        t << grid->model()->headerData(c, Qt::Horizontal).toString();
    return t;
}

// Asks the model and not the painted view, so a row scrolled out of sight or a window never shown
// can be read just as well.
QString cell(QTableView *grid, int row, int column)
{
    return grid->model()->index(row, column).data().toString();
}

QStringList rowOf(QTableView *grid, int row)
{
    QStringList r;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        r << cell(grid, row, c);
    return r;
}

// Gives the first row whose text equals the value exactly, or -1 when there is none. Callers use
// it where the order of rows is not assumed, and must check for -1 before reading a cell.
int findRow(QTableView *grid, const QString &title, const QString &value)
{
    const int column = int(titlesOf(grid).indexOf(title));
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (cell(grid, r, column) == value)
            return r;
    return -1;
}

// The values under one title, sorted: rows come in the engine's order.
QStringList found(QTableView *grid, const QString &title)
{
    // An unknown title throws, since looking up column -1 would compare meaningless texts instead
    // of naming the mistake. Duplicates are kept in the list, so comparing it with an expected
    // list also checks the number of rows.
    const int column = int(titlesOf(grid).indexOf(title));
    if (column < 0)
        throw std::runtime_error("no column titled " + title.toStdString());
    QStringList v;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        v << cell(grid, r, column);
    v.sort();
    return v;
}

// Takes its list by value, so the caller's stays as it was. Expected lists pass through here to
// get the same order as found() gives.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// The focus moves first, as when a user enters the field before typing; the text then arrives as
// key strokes and not through setText.
void typeInto(QLineEdit *edit, const QString &text)
{
    testsupport::focusTo(edit);
    testsupport::typeText(edit, text);
}

// Steps through the list with the arrow keys, as a user picks an item.
void choose(QComboBox *box, const QString &item)
{
    // The whole text has to match, so that 其它 could not stand for a longer item that merely
    // contains it.
    const int target = box->findText(item, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Without this check the loop below would never end: for a target of -1 it would press Up
    // forever on the first item, whose index is 0.
    if (target < 0)
        throw std::runtime_error("no item " + item.toStdString());
    testsupport::focusTo(box);
    // The index is read again after every key, so the walk works in both directions. From item 0
    // to item 2 it sends Down twice; from item 3 to item 2 it sends Up once.
    while (box->currentIndex() != target)
        QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
}

// The row is scrolled into view first, because the rectangle of a row outside the viewport lies
// outside it too and the click would miss. The click goes to the viewport, which is the widget
// that receives an item view's mouse events, and lands in the first column.
void clickRow(QTableView *grid, int row)
{
    const QModelIndex index = grid->model()->index(row, 0);
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
}

// True only when the whole height of the row is inside the viewport. A row cut off at the top has
// a negative position, and one cut off at the bottom ends beyond the viewport's height.
bool rowVisible(QTableView *grid, int row)
{
    const int top = grid->rowViewportPosition(row);
    return top >= 0 && top + grid->rowHeight(row) <= grid->viewport()->height();
}

// Includes the empty first item, so a comparison with this list checks both the items and their
// order.
QStringList itemsOf(QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Every search has read its last row.
bool loaded(QTableView *grid)
{
    // This says only that nothing more will come, not that the result is complete: a read that
    // failed or was ended by closing the window also counts, and then the grid has no rows. Tests
    // therefore check the row count as well.
    return !grid->model()->canFetchMore({});
}

int openStatements(db::Connection &connection)
{
    return connection.openStatements();
}

// n rows in rowid order: key column "<prefix>00000" …, each extra column its prefix and the number, and
// every third row at level 三级, the others at 二级.  Returns the keys.
QStringList fillRows(db::Connection &connection, const QString &table, const QString &key, int n,
                     const QList<QPair<QString, QString>> &extra = {})
{
    // The prefix of a key is the first two characters of its column name: for 项目名称 row 7 is
    // 项目00007, for 单位名称 it is 单位00007. Since both prefixes are two characters long, a test can get
    // the number back with mid(2).
    QStringList keys;
    // All rows go in under a single commit, which matters with the thousands of rows that some
    // tests store.
    db::Transaction tx(connection);
    for (int i = 0; i < n; ++i) {
        // The zero padding to five digits makes the order as text the same as the order of
        // insertion.
        const QString number = QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
        // The key must stay the first pair, because its value is taken from row.first() below.
        // Rows 0, 3, 6 and so on get 三级, so 3000 rows hold 1000 of them and 40 rows hold 14.
        Row row{{key, key.left(2) + number}, {u"单位级别"_qs, i % 3 == 0 ? u"三级"_qs : u"二级"_qs}};
        for (const auto &[column, prefix] : extra)
            row << qMakePair(column, prefix + number);
        insertRow(connection, table, row);
        keys << row.first().second;
    }
    tx.commit();
    return keys;
}

// Picks the keys of the rows that fillRows stored at level 三级. The step and the start at 0 must
// agree with the i % 3 test there.
QStringList everyThird(const QStringList &keys)
{
    QStringList third;
    for (qsizetype i = 0; i < keys.size(); i += 3)
        third << keys[i];
    return third;
}

// The values of one column in the grid's order.
QStringList columnOf(QTableView *grid, const QString &title)
{
    // Unlike found(), this does not sort, so comparing it with the keys from fillRows also proves
    // the order. It does not check the title either; pass one that the grid has.
    const int column = int(titlesOf(grid).indexOf(title));
    QStringList v;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        v << cell(grid, r, column);
    return v;
}

// Both query windows, for the tests of rows that arrive in batches.
struct QueryWindow {
    // The table the window searches; tests fill it before the search and one drops it at the end.
    QString table;
    QString key;          // shown in DBGrid1 under its own name
    const char *levelBox; // the 单位级别 criterion
    // Makes a new window without a parent, so the caller owns it and has to delete it; the tests
    // put it straight into a unique_ptr. The connection has to outlive the window.
    std::function<QDialog *(db::Connection &)> open;
};

// Any name other than PerformanceQueryWindow gives the cognition window, so a misspelt name in a
// data row would not be noticed here.
QueryWindow queryWindow(const QString &name)
{
    if (name == u"PerformanceQueryWindow")
        return {u"tdc_xmfzr"_qs, u"项目名称"_qs, "ComboBox3",
                [](db::Connection &c) { return new PerformanceQueryWindow(c); }};
    return {u"tdc_kyglz"_qs, u"单位名称"_qs, "ComboBox2",
            [](db::Connection &c) { return new CognitionQueryWindow(c); }};
}

// The 单位性质 items of both windows, in the order of their lists. The empty first one stands for no
// criterion and is where a box starts and returns to on reset.
const QStringList kNatures{u""_qs,           u"中央单位"_qs, u"行业单位"_qs, u"市直属单位"_qs,
                           u"区县级单位"_qs, u"军队单位"_qs, u"其它"_qs};

} // namespace

// Qt Test runs the private slots as tests in the order they are declared, calling init() and
// cleanup() around each one and, for a test with a _data slot, around each of its rows. A test can
// therefore drop a table or leave rows behind without touching the next.
class TestQueries : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void cognitionControlsAndColumns();
    void cognitionCriteria_data();
    void cognitionCriteria();
    void cognitionResetExitAndFailure();
    void countsAndContainsMatch_data();
    void countsAndContainsMatch();
    void performanceNamesContainMatch();

    void performanceControlsAndColumns();
    void performanceCriteria_data();
    void performanceCriteria();
    void performanceGridsShareTheCurrentRow();
    void performanceResetExitAndFailure();
    void performanceLargeResult();
    void performanceGridsStayInStepWhileRowsArrive();

    void batchesMatchOneRead_data();
    void batchesMatchOneRead();
    void windowsShowFirstRowsThenAll_data();
    void windowsShowFirstRowsThenAll();
    void columnsFitTitlesAndFirstRows_data();
    void columnsFitTitlesAndFirstRows();
    void laterBatchFailureEmptiesTheGrids_data();
    void laterBatchFailureEmptiesTheGrids();
    void newSearchWhileFillingShowsOnlyItsRows_data();
    void newSearchWhileFillingShowsOnlyItsRows();
    void leavingMidFillEndsTheRead_data();
    void leavingMidFillEndsTheRead();

private:
    // Replaced for every test and data row. Windows are given a reference to its connection, so
    // they must be gone before it is; the tests keep them as locals, which end before cleanup()
    // runs.
    std::unique_ptr<TempDatabase> m_db;
    std::unique_ptr<DialogScript> m_boxes;

    // These helpers stand outside the private slots on purpose: as slots, Qt Test would run them
    // as tests of their own.
    void addCognitionUnits();
    void addPerformanceProjects();
};

void TestQueries::init()
{
    // A new database each time, so row counts in the tests can be exact numbers.
    m_db = std::make_unique<TempDatabase>();
    // No box is expected anywhere: a search shows none, not even when it fails.
    m_boxes = std::make_unique<DialogScript>();
}

// Looks at the recorded boxes before letting the script go, then releases the script ahead of the
// database. The texts of any boxes become the failure message, which tells what went wrong in the
// window.
void TestQueries::cleanup()
{
    if (m_boxes)
        QVERIFY2(m_boxes->shown().isEmpty(), qPrintable(m_boxes->texts().join(u" / ")));
    m_boxes.reset();
    m_db.reset();
}

// ---- 认知信息调查表查询 ----

void TestQueries::addCognitionUnits()
{
    // Each entry is name, nature and level. The rows are picked to separate near matches: 其它
    // stands beside 其它(民营), one name has an apostrophe and one is in lower-case ASCII letters.
    const QStringList units[] = {
        {u"北京医院"_qs, u"市直属单位"_qs, u"三级"_qs},  {u"上海医院"_qs, u"中央单位"_qs, u"二级"_qs},
        {u"民营医院"_qs, u"其它(民营)"_qs, u"一级"_qs},  {u"其他医院"_qs, u"其它"_qs, u"社区"_qs},
        {u"O'Brien医院"_qs, u"军队单位"_qs, u"三级"_qs}, {u"abc医院"_qs, u"行业单位"_qs, u"二级"_qs},
    };
    for (const QStringList &u : units)
        insertRow(m_db->connection(), u"tdc_kyglz"_qs,
                  {{u"填写日期"_qs, u"2011-07-01 10:00:00"_qs},
                   {u"单位名称"_qs, u[0]},
                   {u"单位性质"_qs, u[1]},
                   {u"单位级别"_qs, u[2]}});
}

// Each stored value names its own column, so a title standing over the wrong column shows up as a
// wrong text in the cell. The titles are read before the search and compared again after it,
// because a search must not change them.
void TestQueries::cognitionControlsAndColumns()
{
    // Stored before the window opens, so that the empty grid below proves that opening the window
    // does not search.
    insertRow(m_db->connection(), u"tdc_kyglz"_qs, everyColumn(u"tdc_kyglz"_qs, u"2011-07-01 00:00:00"_qs));
    CognitionQueryWindow w(m_db->connection());
    QCOMPARE(w.objectName(), u"Frm_rzxxcx"_qs);
    QCOMPARE(w.windowTitle(), u"认知信息调查表查询"_qs);
    QCOMPARE(child<QGroupBox>(&w, "GroupBox1")->title(), u"查询条件"_qs);
    QCOMPARE(child<QPushButton>(&w, "Button1")->text(), u"查  询"_qs);
    QCOMPARE(child<QPushButton>(&w, "Button2")->text(), u"重  置"_qs);
    QCOMPARE(child<QPushButton>(&w, "Button3")->text(), u"退  出"_qs);
    auto *nature = child<QComboBox>(&w, "ComboBox1");
    auto *level = child<QComboBox>(&w, "ComboBox2");
    QCOMPARE(itemsOf(nature), kNatures);
    QCOMPARE(itemsOf(level), (QStringList{u""_qs, u"三级"_qs, u"二级"_qs, u"一级"_qs, u"社区"_qs}));
    // Both boxes accept typed text here, unlike those of the performance window, which allow only
    // a choice.
    for (QComboBox *box : {nature, level}) {
        QVERIFY(box->isEditable());
        QCOMPARE(box->currentIndex(), 0);
        QCOMPARE(box->currentText(), QString());
    }

    auto *grid = child<QTableView>(&w, "DBGrid1");
    QCOMPARE(grid->model()->rowCount(), 0); // empty until the first search
    QStringList titles{u"填写日期"_qs, u"技术职称"_qs, u"是否科研部门负责人"_qs, u"科研工作年限"_qs, u"单位名称"_qs,
                       u"单位性质"_qs, u"单位级别"_qs};
    // The questions by their number on paper and their words, the whole question as the tool tip.
    const QStringList shownTitles = titlesOf(grid);
    // Seven columns about the person and the unit, then seventeen questions: 24 in all.
    QCOMPARE(shownTitles.size(), titles.size() + 17);
    QCOMPARE(shownTitles.mid(0, 7), titles);
    // Question i stands at index 6 + i, so question 1 is at 7 and question 17 at 23. The "、" after
    // the number keeps 11 from passing as 1.
    for (int i = 1; i <= 17; ++i)
        QVERIFY2(shownTitles[6 + i].startsWith(QString::number(i) + u"、"_qs), qPrintable(shownTitles[6 + i]));
    QCOMPARE(shownTitles[7], u"1、澄岳基金的目标导向是"_qs);
    QCOMPARE(shownTitles[23], u"17、您对澄岳基金的其它看法…"_qs);
    // The header cuts this title off with "…", so the full wording must remain available as the
    // tool tip.
    QCOMPARE(grid->model()->headerData(23, Qt::Horizontal, Qt::ToolTipRole).toString(),
             u"17、您对澄岳基金的其它看法和建议："_qs);
    // From here the list holds stored column names and no longer shown titles: the first seven are
    // the same in both, the questions are Q1 to Q16 and then Q18.
    for (int i = 1; i <= 16; ++i)
        titles << u"Q"_qs + QString::number(i);
    titles << u"Q18"_qs;

    // Called directly, since this window is never shown and so has no button to click on screen.
    w.searchClicked();
    QCOMPARE(titlesOf(grid), shownTitles);
    QCOMPARE(grid->model()->rowCount(), 1);
    QStringList shown = rowOf(grid, 0);
    // Taking the date out leaves 23 cells, which all follow the pattern of "v" and the column
    // name.
    QCOMPARE(shown.takeFirst(), u"2011-07-01 00:00:00"_qs); // a date text shows as stored
    QStringList expected;
    // Entries 1 to 22 are the six other columns about person and unit and Q1 to Q16. Entry 0 is
    // the date, checked above, and the last one is added below.
    for (const QString &t : titles.mid(1, 22))
        expected << u"v"_qs + t;
    expected << u"vQ18"_qs; // item 17 of the printed form; the hidden Q17 is not shown
    QCOMPARE(shown, expected);
    QVERIFY(!grid->editTriggers().testFlags(QAbstractItemView::AllEditTriggers));
}

// Each row gives the criteria and the names it must find. A box gets either a typed or a chosen
// text, never both, since a typed text would compete with the choice.
void TestQueries::cognitionCriteria_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("typedNature");
    QTest::addColumn<QString>("chosenNature");
    QTest::addColumn<QString>("typedLevel");
    QTest::addColumn<QString>("chosenLevel");
    QTest::addColumn<QStringList>("units");

    // The names stored by addCognitionUnits; a row added there has to be added here as well.
    const QStringList all{u"北京医院"_qs, u"上海医院"_qs,    u"民营医院"_qs,
                          u"其他医院"_qs, u"O'Brien医院"_qs, u"abc医院"_qs};
    QTest::newRow("no criterion") << ""
                                  << ""
                                  << ""
                                  << ""
                                  << "" << all;
    // Blanks alone count as no criterion. Compared as they stand, they would match no unit and the
    // grid would be empty.
    QTest::newRow("only blanks") << "   "
                                 << " "
                                 << ""
                                 << "  "
                                 << "" << all;
    QTest::newRow("unit with blanks") << "  北京医院 "
                                      << ""
                                      << ""
                                      << ""
                                      << "" << QStringList{u"北京医院"_qs};
    // The blanks here are the ideographic kind that Chinese input methods produce, and they must
    // be trimmed like ordinary ones.
    QTest::newRow("unit with full-width blanks") << u"　北京医院　"_qs << ""
                                                 << ""
                                                 << ""
                                                 << "" << QStringList{u"北京医院"_qs};
    // Without 包含匹配 a name has to match as a whole, so a part finds nothing.
    QTest::newRow("part of a name") << "北京"
                                    << ""
                                    << ""
                                    << ""
                                    << "" << QStringList{};
    QTest::newRow("typed nature") << ""
                                  << "军队单位"
                                  << ""
                                  << ""
                                  << "" << QStringList{u"O'Brien医院"_qs};
    // A nature that is not among the items can still be searched for by typing it; the blanks
    // around it are dropped.
    QTest::newRow("typed other with text") << ""
                                           << " 其它(民营) "
                                           << ""
                                           << ""
                                           << "" << QStringList{u"民营医院"_qs};
    // 民营医院 is stored with 其它(民营) and must not be found: the choice compares the whole value, not
    // its beginning.
    QTest::newRow("chosen 其它 is exact") << ""
                                          << ""
                                          << "其它"
                                          << ""
                                          << "" << QStringList{u"其他医院"_qs};
    QTest::newRow("typed level") << ""
                                 << ""
                                 << ""
                                 << "三级"
                                 << "" << QStringList{u"北京医院"_qs, u"O'Brien医院"_qs};
    QTest::newRow("nature and level") << ""
                                      << ""
                                      << "中央单位"
                                      << ""
                                      << "二级" << QStringList{u"上海医院"_qs};
    // 北京医院 exists but is at level 三级, so the two criteria together find nothing. Joined by "or"
    // they would find three units.
    QTest::newRow("all must hold") << "北京医院"
                                   << ""
                                   << ""
                                   << "二级"
                                   << "" << QStringList{};
    QTest::newRow("apostrophe") << "O'Brien医院"
                                << ""
                                << ""
                                << ""
                                << "" << QStringList{u"O'Brien医院"_qs};
    // Placed in the statement as plain text, this would make the condition true for every row.
    // Finding nothing shows that it is taken as a value.
    QTest::newRow("quote is no SQL") << "x' or '1'='1"
                                     << ""
                                     << ""
                                     << ""
                                     << "" << QStringList{};
    // Letters A to Z match without regard to case, so the stored lower-case name is found.
    QTest::newRow("ASCII case") << "ABC医院"
                                << ""
                                << ""
                                << ""
                                << "" << QStringList{u"abc医院"_qs};
}

// Enters one data row as a user would, clicks the search button and compares the names found, in
// sorted order since none is promised.
void TestQueries::cognitionCriteria()
{
    QFETCH(QString, unit);
    QFETCH(QString, typedNature);
    QFETCH(QString, chosenNature);
    QFETCH(QString, typedLevel);
    QFETCH(QString, chosenLevel);
    QFETCH(QStringList, units);
    addCognitionUnits();

    CognitionQueryWindow w(m_db->connection());
    QVERIFY(testsupport::showActive(&w));
    auto *nature = child<QComboBox>(&w, "ComboBox1");
    auto *level = child<QComboBox>(&w, "ComboBox2");
    typeInto(child<QLineEdit>(&w, "Edit1"), unit);
    // The choice comes before the typing step. For a chosen item the typed text is empty, and the
    // search must still use the choice afterwards.
    if (!chosenNature.isEmpty())
        choose(nature, chosenNature);
    typeInto(nature->lineEdit(), typedNature);
    if (!chosenLevel.isEmpty())
        choose(level, chosenLevel);
    typeInto(level->lineEdit(), typedLevel);
    QTest::mouseClick(child<QPushButton>(&w, "Button1"), Qt::LeftButton);

    auto *grid = child<QTableView>(&w, "DBGrid1");
    QCOMPARE(found(grid, u"单位名称"_qs), sorted(units));
    QCOMPARE(nature->count(), kNatures.size()); // a typed text is no new item
}

// How many were found stands beside the buttons; with 包含匹配 a typed part finds every name holding
// it, % and _ only themselves.
void TestQueries::countsAndContainsMatch_data()
{
    // With contains set, the text may stand anywhere in the name. The last column is the text of
    // the count label, which says 无记录 rather than a zero.
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("contains");
    QTest::addColumn<QStringList>("units");
    QTest::addColumn<QString>("count");
    const QStringList all{u"北京医院"_qs, u"上海医院"_qs, u"民营医院"_qs, u"其他医院"_qs, u"O'Brien医院"_qs,
                          u"abc医院"_qs,  u"100%医院"_qs, u"a_b医院"_qs,  u"axb医院"_qs};
    // Six units from addCognitionUnits and the three that the test adds itself make nine.
    QTest::newRow("all") << "" << false << all << u"共 9 条"_qs;
    QTest::newRow("part, whole match") << "北京" << false << QStringList{} << u"无记录"_qs;
    QTest::newRow("part, contains") << "北京" << true << QStringList{u"北京医院"_qs} << u"共 1 条"_qs;
    QTest::newRow("end, contains") << "医院" << true << all << u"共 9 条"_qs;
    // As a wildcard, % would find all nine names; as itself it is in one only.
    QTest::newRow("percent is itself") << "%" << true << QStringList{u"100%医院"_qs} << u"共 1 条"_qs;
    // The name axb医院 is stored for this case: it would be found too if the underscore stood for
    // any character.
    QTest::newRow("underscore is itself") << "a_b" << true << QStringList{u"a_b医院"_qs} << u"共 1 条"_qs;
    // No stored name holds a backslash, so the right answer is nothing, and the search must not
    // fail on it either.
    QTest::newRow("backslash is itself") << "\\" << true << QStringList{} << u"无记录"_qs;
    QTest::newRow("ASCII case") << "ABC" << true << QStringList{u"abc医院"_qs} << u"共 1 条"_qs;
    QTest::newRow("quote is no SQL") << "' or '1'='1" << true << QStringList{} << u"无记录"_qs;
}

void TestQueries::countsAndContainsMatch()
{
    QFETCH(QString, unit);
    QFETCH(bool, contains);
    QFETCH(QStringList, units);
    QFETCH(QString, count);
    addCognitionUnits();
    // These rows have only a name. The columns left out do not keep them from being found, because
    // an empty criterion puts no condition on its column.
    for (const QString &name : {u"100%医院"_qs, u"a_b医院"_qs, u"axb医院"_qs})
        insertRow(m_db->connection(), u"tdc_kyglz"_qs, {{u"单位名称"_qs, name}});
    CognitionQueryWindow w(m_db->connection());
    QVERIFY(testsupport::showActive(&w));
    auto *label = child<QLabel>(&w, "CountLabel");
    QCOMPARE(label->text(), QString()); // nothing searched yet
    // Set through the widget and not by a click; the setting is read when the search button is
    // pressed.
    child<QCheckBox>(&w, "ContainsBox")->setChecked(contains);
    typeInto(child<QLineEdit>(&w, "Edit1"), unit);
    QTest::mouseClick(child<QPushButton>(&w, "Button1"), Qt::LeftButton);
    QCOMPARE(found(child<QTableView>(&w, "DBGrid1"), u"单位名称"_qs), sorted(units));
    QCOMPARE(label->text(), count);
}

// Walks through one session in order: a search by Enter, a reset, a search for everything, a
// failing search and the exit. The steps depend on each other, since the table is gone after the
// failure.
void TestQueries::cognitionResetExitAndFailure()
{
    if (testsupport::onServer())
        QSKIP("drops a stored table, which only its owner may do on a server");
    addCognitionUnits();
    CognitionQueryWindow w(m_db->connection());
    QVERIFY(testsupport::showActive(&w));
    auto *unit = child<QLineEdit>(&w, "Edit1");
    auto *nature = child<QComboBox>(&w, "ComboBox1");
    auto *level = child<QComboBox>(&w, "ComboBox2");
    auto *grid = child<QTableView>(&w, "DBGrid1");

    // All three criteria fit the same unit, so its being the only one found also shows that they
    // work together.
    typeInto(unit, u"北京医院"_qs);
    choose(nature, u"市直属单位"_qs);
    typeInto(level->lineEdit(), u"三级"_qs);
    testsupport::pressEnter(unit); // Enter searches
    QCOMPARE(found(grid, u"单位名称"_qs), QStringList{u"北京医院"_qs});

    // Reset has to clear typed and chosen criteria alike: an editable box could keep its typed
    // text even with the index back at 0, so both are checked.
    QTest::mouseClick(child<QPushButton>(&w, "Button2"), Qt::LeftButton);
    QCOMPARE(unit->text(), QString());
    for (QComboBox *box : {nature, level}) {
        QCOMPARE(box->currentIndex(), 0);
        QCOMPARE(box->currentText(), QString());
    }
    QCOMPARE(grid->model()->rowCount(), 1); // rows stay until the next search
    QTest::mouseClick(child<QPushButton>(&w, "Button1"), Qt::LeftButton);
    // Six rows are every stored unit, which shows that no criterion survived the reset in the
    // search itself.
    QCOMPARE(grid->model()->rowCount(), 6);

    // A failing search empties the grid and shows nothing (the script fails on any box).
    m_db->connection().exec(u"drop table tdc_kyglz"_qs);
    QTest::mouseClick(child<QPushButton>(&w, "Button1"), Qt::LeftButton);
    QCOMPARE(grid->model()->rowCount(), 0);
    // The rows go but the titles stay, so the grid looks as it did before the first search.
    QCOMPARE(titlesOf(grid).size(), 24);

    QTest::mouseClick(child<QPushButton>(&w, "Button3"), Qt::LeftButton);
    QTRY_VERIFY(!w.isVisible());
}

// ---- 绩效调查表查询 ----

namespace {

// The title shown and the column stored, in the order of DBGrid2, so a position in this list is
// also a column number of that grid. The stored names have gaps, for example q41d follows q41b, so
// they cannot be counted up.
const QList<QPair<QString, QString>> kPerformanceTitles{{u"课题计划完成情况"_qs, u"q1"_qs},
                                                        {u"经费拨款"_qs, u"q2a"_qs},
                                                        {u"经费匹配"_qs, u"q2b"_qs},
                                                        {u"经费自筹"_qs, u"q2c"_qs},
                                                        {u"经费总计"_qs, u"q2d"_qs},
                                                        {u"参加课题三级医院"_qs, u"q3a"_qs},
                                                        {u"二级医院"_qs, u"q3b"_qs},
                                                        {u"一级医院及以下"_qs, u"q3c"_qs},
                                                        {u"其他"_qs, u"q3d"_qs},
                                                        {u"总计"_qs, u"q3e"_qs},
                                                        {u"论文篇数"_qs, u"q41a"_qs},
                                                        {u"SCI篇数"_qs, u"q41b"_qs},
                                                        {u"统计源期刊"_qs, u"q41d"_qs},
                                                        {u"主编出版著作"_qs, u"q42a"_qs},
                                                        {u"参编出版著作"_qs, u"q42b"_qs},
                                                        {u"主编本科统编教材"_qs, u"q42c"_qs},
                                                        {u"参编本科统编教材"_qs, u"q42d"_qs},
                                                        {u"省部级以上课题"_qs, u"q43b"_qs},
                                                        {u"专利"_qs, u"q44a"_qs},
                                                        {u"发明专利"_qs, u"q44b"_qs},
                                                        {u"实用新型专利"_qs, u"q44c"_qs},
                                                        {u"培养人才"_qs, u"q45a"_qs},
                                                        {u"博士后"_qs, u"q45b"_qs},
                                                        {u"博士"_qs, u"q45c"_qs},
                                                        {u"硕士"_qs, u"q45d"_qs},
                                                        {u"成果"_qs, u"q46a"_qs},
                                                        {u"国家级成果"_qs, u"q46b"_qs},
                                                        {u"省部级成果"_qs, u"q46c"_qs},
                                                        {u"其它成果"_qs, u"q46d"_qs},
                                                        {u"课题产出的新技术、新方法、新规范、新政策"_qs, u"q47a"_qs},
                                                        {u"详细情况"_qs, u"q47b"_qs},
                                                        {u"课题的其它产出"_qs, u"q48"_qs}};

// The titles of DBGrid1 in order. Here each title is also the stored column's name, which lets the
// test below build the expected cell text from the title alone.
const QStringList kLeaderTitles{
    u"填写日期"_qs,     u"项目名称"_qs,     u"项目编号"_qs,     u"项目类别"_qs,   u"项目分类"_qs,
    u"项目分类其他"_qs, u"姓名"_qs,         u"性别"_qs,         u"出生日期"_qs,   u"学位"_qs,
    u"研究生导师"_qs,   u"技术职称"_qs,     u"业务职务"_qs,     u"行政职务"_qs,   u"工作年限"_qs,
    u"单位名称"_qs,     u"单位性质"_qs,     u"单位性质其他"_qs, u"单位级别"_qs,   u"现技术职称"_qs,
    u"现学位"_qs,       u"现研究生导师"_qs, u"现业务职务"_qs,   u"现行政职务"_qs, u"现工作年限"_qs};

// The three grids show different columns of the same questionnaires, so a row number means the
// same questionnaire in all of them. The pointers belong to the window and are valid only as long
// as it lives.
struct Grids {
    QTableView *leader;
    QTableView *performance;
    QTableView *fund;
    std::vector<QTableView *> all() const { return {leader, performance, fund}; }
};

Grids gridsOf(QWidget *w)
{
    return {child<QTableView>(w, "DBGrid1"), child<QTableView>(w, "DBGrid2"), child<QTableView>(w, "DBGrid3")};
}

} // namespace

void TestQueries::addPerformanceProjects()
{
    // 项目名称, 项目类别, 姓名, 单位名称 (at the start), 单位名称1 (present), 单位性质, 单位性质其他, 单位级别
    const QStringList projects[] = {
        {u"肝癌早期诊断"_qs, u"联合攻关"_qs, u"张三"_qs, u"北京医院"_qs, u"上海医院"_qs, u"市直属单位"_qs, u""_qs,
         u"三级"_qs},
        {u"糖尿病干预"_qs, u"重点"_qs, u"李四"_qs, u"上海医院"_qs, u"北京医院"_qs, u"中央单位"_qs, u""_qs,
         u"不适用"_qs},
        {u"O'Neil方法"_qs, u"自主创新"_qs, u"王五"_qs, u"北京医院"_qs, u"北京医院"_qs, u"其它"_qs, u"民营"_qs,
         u"社区"_qs},
        {u"社区筛查"_qs, u"重点"_qs, u"赵六"_qs, u"朝阳医院"_qs, u"朝阳医院"_qs, u"区县级单位"_qs, u""_qs, u"二级"_qs},
    };
    // The names must stay in the order of the texts in each entry above, since the loop pairs them
    // by position.
    const QStringList columns{u"项目名称"_qs,  u"项目类别"_qs, u"姓名"_qs,         u"单位名称"_qs,
                              u"单位名称1"_qs, u"单位性质"_qs, u"单位性质其他"_qs, u"单位级别"_qs};
    for (const QStringList &p : projects) {
        // The date is the same in every row, so it cannot tell the projects apart; tests go by
        // 项目名称.
        Row row{{u"填写日期"_qs, u"2011-07-01 00:00:00"_qs}};
        for (int i = 0; i < columns.size(); ++i)
            row << qMakePair(columns[i], p[i]);
        insertRow(m_db->connection(), u"tdc_xmfzr"_qs, row);
    }
}

// Stores two rows, one with midnight and one with a real time of day, to check both forms of the
// date. Every other cell tells its column's name, as in the cognition test.
void TestQueries::performanceControlsAndColumns()
{
    insertRow(m_db->connection(), u"tdc_xmfzr"_qs, everyColumn(u"tdc_xmfzr"_qs, u"2011-07-01 00:00:00"_qs));
    Row second = everyColumn(u"tdc_xmfzr"_qs, u"2011-07-02 08:30:00"_qs);
    // Gives the second row a name of its own so that it can be found again. The index is valid
    // because everyColumn follows the schema's order.
    second[db::schema::columns(u"tdc_xmfzr").indexOf(u"项目名称")].second = u"第二"_qs;
    insertRow(m_db->connection(), u"tdc_xmfzr"_qs, second);

    PerformanceQueryWindow w(m_db->connection());
    QCOMPARE(w.objectName(), u"frm_jxcx"_qs);
    QCOMPARE(w.windowTitle(), u"绩效调查表查询"_qs);
    QCOMPARE(child<QGroupBox>(&w, "GroupBox1")->title(), u"查询条件"_qs);
    QCOMPARE(child<QPushButton>(&w, "Button1")->text(), u"查  询"_qs);
    QCOMPARE(child<QPushButton>(&w, "Button2")->text(), u"重  置"_qs);
    QCOMPARE(child<QPushButton>(&w, "Button3")->text(), u"退  出"_qs);
    const std::pair<const char *, QStringList> boxes[] = {
        {"ComboBox1", {u""_qs, u"联合攻关"_qs, u"重点"_qs, u"自主创新"_qs}},
        {"ComboBox2", kNatures},
        {"ComboBox3", {u""_qs, u"三级"_qs, u"二级"_qs, u"一级"_qs, u"社区"_qs, u"不适用"_qs}}};
    for (const auto &[name, items] : boxes) {
        auto *box = child<QComboBox>(&w, name);
        QCOMPARE(itemsOf(box), items);
        QCOMPARE(box->currentIndex(), 0);
        QVERIFY2(!box->isEditable(), name); // only a choice takes part
    }

    const Grids g = gridsOf(&w);
    // Kept from before the search in order to see that the search leaves the titles alone.
    QStringList fundTitles = titlesOf(g.fund);
    QCOMPARE(fundTitles.size(), 13);
    for (int i = 1; i <= 13; ++i)
        QVERIFY2(fundTitles[i - 1].startsWith(QString::number(i) + u"、"_qs), qPrintable(fundTitles[i - 1]));
    QCOMPARE(fundTitles[0], u"1、本项目是否为您首次获得…"_qs);
    QStringList performanceTitles;
    for (const auto &p : kPerformanceTitles)
        performanceTitles << p.first;
    for (QTableView *grid : g.all())
        QCOMPARE(grid->model()->rowCount(), 0);

    w.searchClicked();
    QCOMPARE(titlesOf(g.leader), kLeaderTitles);
    QCOMPARE(titlesOf(g.performance), performanceTitles);
    QCOMPARE(titlesOf(g.fund), fundTitles);

    // The rows are looked up by name since their order is not assumed. The numbers found in
    // DBGrid1 are then used for the other two grids, which must have the same questionnaire at the
    // same row.
    const int first = findRow(g.leader, u"项目名称"_qs, u"v项目名称"_qs);
    const int other = findRow(g.leader, u"项目名称"_qs, u"第二"_qs);
    QVERIFY(first >= 0 && other >= 0);
    // The date-time shows without a midnight time of day.
    QCOMPARE(cell(g.leader, first, 0), u"2011-07-01"_qs);
    // Only a midnight time is dropped; 08:30:00 stays. The cognition window differs here and shows
    // the date text as stored, midnight included.
    QCOMPARE(cell(g.leader, other, 0), u"2011-07-02 08:30:00"_qs);
    // Starts at 1 because column 0 is the date, which does not follow the pattern.
    for (int c = 1; c < kLeaderTitles.size(); ++c)
        QCOMPARE(cell(g.leader, first, c), u"v"_qs + kLeaderTitles[c]);
    for (int c = 0; c < kPerformanceTitles.size(); ++c)
        QCOMPARE(cell(g.performance, first, c), u"v"_qs + kPerformanceTitles[c].second);
    // The thirteen fund questions are stored as qq1 to qq13, so column 0 shows vqq1.
    for (int c = 0; c < 13; ++c)
        QCOMPARE(cell(g.fund, first, c), u"vqq"_qs + QString::number(c + 1));
}

// The first, third and fourth values are typed, the others are chosen from lists. An empty choice
// leaves its box on the empty first item.
void TestQueries::performanceCriteria_data()
{
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("leader");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("nature");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QStringList>("projects");

    const QStringList all{u"肝癌早期诊断"_qs, u"糖尿病干预"_qs, u"O'Neil方法"_qs, u"社区筛查"_qs};
    QTest::newRow("no criterion") << ""
                                  << ""
                                  << ""
                                  << ""
                                  << ""
                                  << "" << all;
    QTest::newRow("only blanks") << "  "
                                 << ""
                                 << " "
                                 << "   "
                                 << ""
                                 << "" << all;
    QTest::newRow("project with blanks") << "  糖尿病干预 "
                                         << ""
                                         << ""
                                         << ""
                                         << ""
                                         << "" << QStringList{u"糖尿病干预"_qs};
    QTest::newRow("part of a project") << "糖尿病"
                                       << ""
                                       << ""
                                       << ""
                                       << ""
                                       << "" << QStringList{};
    QTest::newRow("leader is 姓名") << ""
                                    << ""
                                    << " 李四"
                                    << ""
                                    << ""
                                    << "" << QStringList{u"糖尿病干预"_qs};
    // 北京医院 is the starting unit of two projects. 糖尿病干预 has it only as its present unit in 单位名称1,
    // so it must stay out.
    QTest::newRow("unit at the start, not the present one") << ""
                                                            << ""
                                                            << ""
                                                            << "北京医院"
                                                            << ""
                                                            << "" << QStringList{u"肝癌早期诊断"_qs, u"O'Neil方法"_qs};
    // The reverse case: 肝癌早期诊断 has 上海医院 only as its present unit and is not found.
    QTest::newRow("present unit finds nothing more") << ""
                                                     << ""
                                                     << ""
                                                     << "上海医院"
                                                     << ""
                                                     << "" << QStringList{u"糖尿病干预"_qs};
    QTest::newRow("不适用") << ""
                            << ""
                            << ""
                            << ""
                            << ""
                            << "不适用" << QStringList{u"糖尿病干预"_qs};
    // Unlike in the cognition table, the free text 民营 has a column of its own, so the nature is
    // stored as plain 其它 and matches exactly.
    QTest::newRow("其它") << ""
                          << ""
                          << ""
                          << ""
                          << "其它"
                          << "" << QStringList{u"O'Neil方法"_qs};
    QTest::newRow("category") << ""
                              << "重点"
                              << ""
                              << ""
                              << ""
                              << "" << QStringList{u"糖尿病干预"_qs, u"社区筛查"_qs};
    // Two projects are in category 重点; the level leaves only the one at 二级.
    QTest::newRow("category and level") << ""
                                        << "重点"
                                        << ""
                                        << ""
                                        << ""
                                        << "二级" << QStringList{u"社区筛查"_qs};
    // The two 重点 projects started at 上海医院 and 朝阳医院, so no project meets both criteria.
    QTest::newRow("all must hold") << ""
                                   << "重点"
                                   << ""
                                   << "北京医院"
                                   << ""
                                   << "" << QStringList{};
    QTest::newRow("apostrophe") << "O'Neil方法"
                                << ""
                                << ""
                                << ""
                                << ""
                                << "" << QStringList{u"O'Neil方法"_qs};
    QTest::newRow("quote is no SQL") << ""
                                     << ""
                                     << "x' or 'a'='a"
                                     << ""
                                     << ""
                                     << "" << QStringList{};
}

// Enters the criteria in the window, searches, and checks the names in DBGrid1 and the number of
// rows in all three grids.
void TestQueries::performanceCriteria()
{
    QFETCH(QString, project);
    QFETCH(QString, category);
    QFETCH(QString, leader);
    QFETCH(QString, unit);
    QFETCH(QString, nature);
    QFETCH(QString, level);
    QFETCH(QStringList, projects);
    addPerformanceProjects();

    PerformanceQueryWindow w(m_db->connection());
    QVERIFY(testsupport::showActive(&w));
    typeInto(child<QLineEdit>(&w, "Edit1"), project);
    typeInto(child<QLineEdit>(&w, "Edit2"), leader);
    typeInto(child<QLineEdit>(&w, "Edit3"), unit);
    const std::pair<const char *, QString> choices[] = {
        {"ComboBox1", category}, {"ComboBox2", nature}, {"ComboBox3", level}};
    // choose() is skipped for an empty item; the box then stays on its empty first item and adds
    // no criterion.
    for (const auto &[name, item] : choices)
        if (!item.isEmpty())
            choose(child<QComboBox>(&w, name), item);
    QTest::mouseClick(child<QPushButton>(&w, "Button1"), Qt::LeftButton);

    const Grids g = gridsOf(&w);
    QCOMPARE(found(g.leader, u"项目名称"_qs), sorted(projects));
    // The criteria concern columns of DBGrid1, but the other grids must be narrowed to the same
    // questionnaires.
    for (QTableView *grid : g.all())
        QCOMPARE(grid->model()->rowCount(), projects.size());
}

// The three name boxes of the performance query all follow 包含匹配.
void TestQueries::performanceNamesContainMatch()
{
    addPerformanceProjects();
    PerformanceQueryWindow w(m_db->connection());
    QVERIFY(testsupport::showActive(&w));
    child<QCheckBox>(&w, "ContainsBox")->setChecked(true);
    const Grids g = gridsOf(&w);
    // None of these texts is a whole stored value, so a box that ignored 包含匹配 would find nothing.
    // 三 occurs only in the leader 张三, and 北京 in the starting unit of two projects.
    const std::tuple<const char *, QString, QStringList> cases[] = {
        {"Edit1", u"诊断"_qs, {u"肝癌早期诊断"_qs}},
        {"Edit2", u"三"_qs, {u"肝癌早期诊断"_qs}},
        {"Edit3", u"北京"_qs, {u"O'Neil方法"_qs, u"肝癌早期诊断"_qs}},
    };
    for (const auto &[box, text, projects] : cases) {
        // Clears the text of the case before, which would otherwise count as a second criterion.
        // The reset has to leave 包含匹配 set, because it is switched on only once, before the loop.
        w.resetClicked();
        typeInto(child<QLineEdit>(&w, box), text);
        QTest::mouseClick(child<QPushButton>(&w, "Button1"), Qt::LeftButton);
        QCOMPARE(found(g.leader, u"项目名称"_qs), sorted(projects));
        QCOMPARE(child<QLabel>(&w, "CountLabel")->text(), u"共 %1 条"_qs.arg(projects.size()));
    }
}

// Checks that moving in one grid, by mouse or keyboard, moves the other two to the same row and
// scrolls it into view there.
void TestQueries::performanceGridsShareTheCurrentRow()
{
    {
        db::Transaction tx(m_db->connection());
        // The three columns belong to one grid each and carry the same number, so a row can be
        // checked across the grids. 300 rows are also too many for the first batch, as
        // columnsFitTitlesAndFirstRows requires.
        for (int i = 0; i < 300; ++i) {
            const QString n = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
            insertRow(m_db->connection(), u"tdc_xmfzr"_qs,
                      {{u"项目名称"_qs, u"项目"_qs + n}, {u"q1"_qs, u"完成"_qs + n}, {u"qq1"_qs, u"甲"_qs + n}});
        }
        tx.commit();
    }
    PerformanceQueryWindow w(m_db->connection());
    QVERIFY(testsupport::showActive(&w));
    QTest::mouseClick(child<QPushButton>(&w, "Button1"), Qt::LeftButton);
    const Grids g = gridsOf(&w);
    // The clicks go as far as row 299, which exists only once the last batch is in.
    QTRY_VERIFY(loaded(g.leader));

    // A fresh result stands on its first row in every grid.
    for (QTableView *grid : g.all())
        QCOMPARE(grid->currentIndex().row(), 0);

    // Takes the number out of the project name in DBGrid1 by cutting its two-character prefix, and
    // expects the same number in the other grids.
    auto sameQuestionnaireEverywhere = [&](int row) {
        const QString n = cell(g.leader, row, 1).mid(2);
        QCOMPARE(cell(g.performance, row, 0), u"完成"_qs + n);
        QCOMPARE(cell(g.fund, row, 0), u"甲"_qs + n);
        for (QTableView *grid : g.all()) {
            QCOMPARE(grid->currentIndex().row(), row);
            // selectedRows lists only rows selected over their full width, so one entry means
            // exactly one whole row is marked.
            const QModelIndexList selected = grid->selectionModel()->selectedRows();
            QCOMPARE(selected.size(), 1);
            QCOMPARE(selected.first().row(), row);
            QVERIFY2(rowVisible(grid, row), qPrintable(grid->objectName()));
        }
    };
    // The clicks change between the grids and jump far up and down, so each grid has to lead as
    // well as follow, and the followers have to scroll each time.
    const std::pair<QTableView *, int> clicks[] = {{g.fund, 250}, {g.leader, 10}, {g.performance, 120}, {g.fund, 299}};
    for (const auto &[grid, row] : clicks) {
        clickRow(grid, row);
        sameQuestionnaireEverywhere(row);
    }
    // The last click was on row 299 in the fund grid. That Up in the performance grid leads to 298
    // shows that its own current row had moved along, not just its highlight.
    QTest::keyClick(g.performance, Qt::Key_Up);
    sameQuestionnaireEverywhere(298);
}

// One session from a full set of criteria through reset and failure to exit. It also checks that
// column widths set by hand outlive a search.
void TestQueries::performanceResetExitAndFailure()
{
    if (testsupport::onServer())
        QSKIP("drops a stored table, which only its owner may do on a server");
    addPerformanceProjects();
    PerformanceQueryWindow w(m_db->connection());
    QVERIFY(testsupport::showActive(&w));
    const char *edits[] = {"Edit1", "Edit2", "Edit3"};
    const char *boxes[] = {"ComboBox1", "ComboBox2", "ComboBox3"};
    typeInto(child<QLineEdit>(&w, "Edit1"), u"糖尿病干预"_qs);
    typeInto(child<QLineEdit>(&w, "Edit2"), u"李四"_qs);
    typeInto(child<QLineEdit>(&w, "Edit3"), u"上海医院"_qs);
    choose(child<QComboBox>(&w, "ComboBox1"), u"重点"_qs);
    choose(child<QComboBox>(&w, "ComboBox2"), u"中央单位"_qs);
    choose(child<QComboBox>(&w, "ComboBox3"), u"不适用"_qs);
    QTest::mouseClick(child<QPushButton>(&w, "Button1"), Qt::LeftButton);
    const Grids g = gridsOf(&w);
    QCOMPARE(found(g.leader, u"项目名称"_qs), QStringList{u"糖尿病干预"_qs});

    QTest::mouseClick(child<QPushButton>(&w, "Button2"), Qt::LeftButton);
    for (const char *name : edits)
        QCOMPARE(child<QLineEdit>(&w, name)->text(), QString());
    for (const char *name : boxes)
        QCOMPARE(child<QComboBox>(&w, name)->currentIndex(), 0);
    for (QTableView *grid : g.all())
        QCOMPARE(grid->model()->rowCount(), 1);               // rows stay until the next search
    g.performance->horizontalHeader()->resizeSection(2, 321); // as the user drags a column wider
    QTest::mouseClick(child<QPushButton>(&w, "Button1"), Qt::LeftButton);
    // All four stored projects are back, so the reset removed the criteria and not only their
    // texts.
    QCOMPARE(g.fund->model()->rowCount(), 4);
    QCOMPARE(g.performance->horizontalHeader()->sectionSize(2), 321);
    // Long titles are not cut off.
    QHeaderView *header = g.performance->horizontalHeader();
    // The position in kPerformanceTitles, here 29, serves as the section number because the grid
    // shows its columns in that order.
    const int longest =
        int(kPerformanceTitles.indexOf(qMakePair(u"课题产出的新技术、新方法、新规范、新政策"_qs, u"q47a"_qs)));
    // The width has to be greater than the bare text and not equal to it, since the header needs
    // some margin around it.
    QVERIFY(header->sectionSize(longest) > header->fontMetrics().horizontalAdvance(kPerformanceTitles[longest].first));

    m_db->connection().exec(u"drop table tdc_xmfzr"_qs);
    QTest::mouseClick(child<QPushButton>(&w, "Button1"), Qt::LeftButton);
    for (QTableView *grid : g.all())
        QCOMPARE(grid->model()->rowCount(), 0);
    QCOMPARE(titlesOf(g.fund).size(), 13);

    QTest::mouseClick(child<QPushButton>(&w, "Button3"), Qt::LeftButton);
    QTRY_VERIFY(!w.isVisible());
}

// Guards against work that grows with the number of rows: a search must show its first rows at
// once, and no header may measure every row.
void TestQueries::performanceLargeResult()
{
    const int rows = 30000;
    {
        db::Transaction tx(m_db->connection());
        const QStringList columns = db::schema::columns(u"tdc_xmfzr");
        // One prepared statement serves all 30000 rows, so the SQL text is built and prepared only
        // once.
        db::Statement insert = m_db->connection().prepare(db::sql::insertStatement(u"tdc_xmfzr"_qs, columns));
        for (int r = 0; r < rows; ++r) {
            // Parameters count from 1, hence c + 1. Each text is the column's name and the row
            // number, such as 项目名称-29999 in the last row.
            for (int c = 0; c < columns.size(); ++c)
                insert.bindText(c + 1, QStringLiteral("%1-%2").arg(columns[c]).arg(r));
            insert.execute();
            // The statement has to be reset after each run before new values can be bound for the
            // next row.
            insert.reset();
        }
        tx.commit();
    }
    PerformanceQueryWindow w(m_db->connection());
    QVERIFY(testsupport::showActive(&w));
    const Grids g = gridsOf(&w);

    QTest::mouseClick(child<QPushButton>(&w, "Button1"), Qt::LeftButton);
    // Checked before the event loop runs again, so no later batch can have been added yet.
    QCOMPARE(g.fund->model()->rowCount(), queries::Batches{}.first); // the first rows at once
    QTRY_VERIFY(loaded(g.fund));
    clickRow(g.fund, rows - 1);
    // Lets the scrolling and layout that the click set off finish before the grids are checked.
    QApplication::processEvents();
    // A grid that measured every row would stall on this many; none sizes to contents.
    for (QTableView *grid : g.all()) {
        QCOMPARE(grid->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            QVERIFY(grid->horizontalHeader()->sectionResizeMode(c) != QHeaderView::ResizeToContents);
    }
    for (QTableView *grid : g.all())
        QCOMPARE(grid->model()->rowCount(), rows);
    QCOMPARE(cell(g.leader, rows - 1, 1), u"项目名称-%1"_qs.arg(rows - 1));
    // The click was in the fund grid, so the leader grid can show its last row only if it
    // followed.
    QVERIFY(rowVisible(g.leader, rows - 1));
}

// Checks the shared current row while the model is still growing, where an insertion could move or
// clear a selection. Rows are used at three stages: from the first batch, just arrived, and after
// the end.
void TestQueries::performanceGridsStayInStepWhileRowsArrive()
{
    // Enough rows that the read is still going on after row 1200 has been clicked, as checked
    // below.
    const int rows = 3000;
    fillRows(m_db->connection(), u"tdc_xmfzr"_qs, u"项目名称"_qs, rows,
             {{u"q1"_qs, u"完成"_qs}, {u"qq1"_qs, u"甲"_qs}});
    PerformanceQueryWindow w(m_db->connection());
    QVERIFY(testsupport::showActive(&w));
    const Grids g = gridsOf(&w);
    QTest::mouseClick(child<QPushButton>(&w, "Button1"), Qt::LeftButton);
    QVERIFY(!loaded(g.leader));

    auto inStepAt = [&](int row) {
        const QString n = cell(g.leader, row, 1).mid(2);
        // Besides agreeing between the grids, the number must equal the row itself: later batches
        // are added at the end, in the order the rows were stored.
        QCOMPARE(n, QStringLiteral("%1").arg(row, 5, 10, QLatin1Char('0')));
        QCOMPARE(cell(g.performance, row, 0), u"完成"_qs + n);
        QCOMPARE(cell(g.fund, row, 0), u"甲"_qs + n);
        for (QTableView *grid : g.all()) {
            QCOMPARE(grid->currentIndex().row(), row);
            const QModelIndexList selected = grid->selectionModel()->selectedRows();
            QCOMPARE(selected.size(), 1);
            QCOMPARE(selected.first().row(), row);
        }
    };
    clickRow(g.fund, 100);
    inStepAt(100);
    // A grid asks for more, as when scrolled to its end: every grid gets the rows, none moves.
    g.performance->model()->fetchMore({});
    // At least, not exactly, because the event loop may have brought further rows during the
    // click.
    for (QTableView *grid : g.all())
        QVERIFY(grid->model()->rowCount() >= queries::Batches{}.first + queries::Batches{}.next);
    inStepAt(100);
    // A row that has just arrived.
    clickRow(g.leader, 1200);
    inStepAt(1200);
    QVERIFY(!loaded(g.leader));

    QTRY_VERIFY(loaded(g.leader));
    QCoreApplication::processEvents(); // the grids lay out the last rows, as after any batch
    for (QTableView *grid : g.all())
        QCOMPARE(grid->model()->rowCount(), rows);
    // The rows that came in since the click must not have moved the current row or the selection.
    inStepAt(1200);
    clickRow(g.performance, rows - 1);
    inStepAt(rows - 1);
    for (QTableView *grid : g.all())
        QVERIFY2(rowVisible(grid, rows - 1), qPrintable(grid->objectName()));
}

// ---- Rows that arrive in batches ----

void TestQueries::batchesMatchOneRead_data()
{
    // With level empty this is also the number of rows expected; with 三级 it is about a third.
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("level");
    QTest::addColumn<bool>("askedFor"); // read by fetchMore alone, without the event loop
    // At 0 each batch shows as soon as it is read. The value 60000 is far longer than such a read
    // takes, so rows read in the background are held back until the end.
    QTest::addColumn<int>("showEveryMs");

    // Batches of 3, then 5: the cases around the ends of the batches.
    QTest::newRow("nothing") << 0 << "" << false << 0;
    QTest::newRow("less than the first batch") << 2 << "" << false << 0;
    QTest::newRow("the first batch exactly") << 3 << "" << false << 0;
    // The smallest result that needs a second batch, and that batch holds a single row.
    QTest::newRow("one more") << 4 << "" << false << 0;
    // 3 + 5 rows: the read ends exactly with a batch, so no empty batch may follow.
    QTest::newRow("a later batch exactly") << 8 << "" << false << 0;
    // 3 rows, then four batches of 5, then one with the last row: five insertions.
    QTest::newRow("several batches and a row") << 24 << "" << false << 0;
    // The long interval is deliberate: rows a grid asks for must show at once and not wait for it.
    QTest::newRow("several batches, asked for") << 24 << "" << true << 60000;
    QTest::newRow("shown together at the end") << 24 << "" << false << 60000;
    // 14 of the 40 rows are at 三级, so they come as 3, 5, 5 and 1.
    QTest::newRow("bound criterion") << 40 << "三级" << false << 0;
}

// Reads the same search once as a whole and once through the model, and expects the same titles,
// cells and order. In between it checks the steps: how many rows come at a time, and when the
// statement is closed.
void TestQueries::batchesMatchOneRead()
{
    QFETCH(int, stored);
    QFETCH(QString, level);
    QFETCH(bool, askedFor);
    QFETCH(int, showEveryMs);
    db::Connection &c = m_db->connection();
    fillRows(c, u"tdc_kyglz"_qs, u"单位名称"_qs, stored, {{u"技术职称"_qs, u"职称"_qs}});
    // The second column is shown under a title different from its stored name, so the header
    // comparison below covers renamed columns too.
    const QList<queries::Column> columns{{u"单位名称"_qs}, {u"技术职称"_qs, u"职称"_qs}, {u"单位级别"_qs}};
    // An empty level must act as no criterion, which most of the data rows rely on.
    const QList<queries::Criterion> criteria{{u"单位级别"_qs, level}};
    const db::RowSet once = stores::search::run(c, u"tdc_kyglz"_qs, columns, criteria);
    // Rounds up, because row 0 is already at 三级: 40 rows give 42 / 3 = 14.
    const qsizetype expected = level.isEmpty() ? stored : (stored + 2) / 3;
    QCOMPARE(once.rowCount(), expected);

    queries::ResultModel model(queries::titles(columns), nullptr, {3, 5, showEveryMs});
    QList<QPair<int, int>> inserted;
    // Connected before start(), so an insertion reported for the first batch would be recorded too
    // and fail the check for row 3 below.
    connect(&model, &QAbstractItemModel::rowsInserted, this,
            [&](const QModelIndex &, int first, int last) { inserted << qMakePair(first, last); });
    model.start(c, stores::search::build(u"tdc_kyglz"_qs, columns, criteria, c));
    QCOMPARE(model.rowCount(), int(std::min<qsizetype>(expected, 3)));
    // With exactly 3 rows the model must already know that no fourth follows, so it has to look
    // past the end of the batch.
    QCOMPARE(model.canFetchMore({}), expected > 3);
    if (!testsupport::onServer())                          // a server result is read whole at once
        QCOMPARE(openStatements(c), expected > 3 ? 1 : 0); // closed as soon as its last row is read

    if (askedFor) {
        // Events are not processed here, so every row must come from fetchMore. The limit of 100
        // turns a model that never finishes into a failed check instead of an endless loop.
        for (int i = 0; i < 100 && model.canFetchMore({}); ++i)
            model.fetchMore({});
        QVERIFY(!model.canFetchMore({}));
    } else {
        QTRY_VERIFY(!model.canFetchMore({}));
    }
    if (!testsupport::onServer()) // a server result is read whole at once
        QCOMPARE(openStatements(c), 0);
    // Each batch shown as it is read, or all of the background's rows at once at the end; a grid
    // that asks for rows gets them at once.
    const bool eachBatch = askedFor || showEveryMs == 0;
    // The first three rows come without rowsInserted, so the insertions start at row 3. Each must
    // begin right after the one before, with no gap and no overlap.
    int next = 3;
    for (const auto &[first, last] : inserted) {
        QCOMPARE(first, next);
        // A batch has at most 5 rows, so first and last differ by 4 at most. Rows held back and
        // shown together may exceed that.
        QVERIFY(!eachBatch || last - first < 5);
        next = last + 1;
    }
    // Adding 4 before dividing by 5 rounds up: 24 rows give 25 / 5 = 5 insertions, 8 rows give 9 /
    // 5 = 1. Rows held back arrive in a single insertion, and a result that fits the first batch
    // causes none.
    QCOMPARE(inserted.size(), expected <= 3 ? 0 : eachBatch ? int(expected - 3 + 4) / 5 : 1);

    QCOMPARE(model.rowCount(), int(expected));
    QCOMPARE(model.columnCount(), 3);
    for (int col = 0; col < 3; ++col)
        QCOMPARE(model.headerData(col, Qt::Horizontal).toString(), once.columns()[col]);
    for (int r = 0; r < expected; ++r)
        for (int col = 0; col < 3; ++col)
            QCOMPARE(model.index(r, col).data().toString(), once.value(r, col));
}

// One row for each window. Other _data slots call this one, so a row added here also runs in their
// tests.
void TestQueries::windowsShowFirstRowsThenAll_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("PerformanceQueryWindow") << "PerformanceQueryWindow";
    QTest::newRow("CognitionQueryWindow") << "CognitionQueryWindow";
}

// Checks in the real windows what batchesMatchOneRead checks on the model alone, with the batch
// sizes they use by default.
void TestQueries::windowsShowFirstRowsThenAll()
{
    QFETCH(QString, window);
    const QueryWindow kind = queryWindow(window);
    const QStringList keys = fillRows(m_db->connection(), kind.table, kind.key, 2500);
    std::unique_ptr<QDialog> w(kind.open(m_db->connection()));
    QVERIFY(testsupport::showActive(w.get()));
    const QList<QTableView *> grids = w->findChildren<QTableView *>();
    QTest::mouseClick(child<QPushButton>(w.get(), "Button1"), Qt::LeftButton);
    for (QTableView *grid : grids) {
        QCOMPARE(grid->model()->rowCount(), queries::Batches{}.first);
        QCOMPARE(grid->currentIndex().row(), 0); // stands on the first row before the rest is there
    }

    // Waiting for one grid is enough; the loop then checks that the others have the full number of
    // rows as well.
    QTRY_VERIFY(loaded(grids.first()));
    for (QTableView *grid : grids) {
        QCOMPARE(grid->model()->rowCount(), keys.size());
        QCOMPARE(grid->currentIndex().row(), 0);
    }
    QCOMPARE(columnOf(child<QTableView>(w.get(), "DBGrid1"), kind.key), keys); // the engine's order
    if (!testsupport::onServer())                                              // a server result is read whole at once
        QCOMPARE(openStatements(m_db->connection()), 0);
}

void TestQueries::columnsFitTitlesAndFirstRows_data()
{
    windowsShowFirstRowsThenAll_data();
}

// Column widths come from the titles and the rows of the first batch. The stored texts cover three
// cases: an ordinary value, one too wide for the limit, and a wide one that arrives only later.
void TestQueries::columnsFitTitlesAndFirstRows()
{
    QFETCH(QString, window);
    const QueryWindow kind = queryWindow(window);
    const int rows = 300, late = rows - 1; // the late row comes after the first batch
    // Fails clearly if the first batch ever grows to take in the late row, because the check that
    // it widens nothing would then make no sense.
    QVERIFY(late >= queries::Batches{}.first);
    const QString title = u"主任医师"_qs, lateTitle = u"主任医师（兼任研究所副所长）"_qs;
    {
        db::Transaction tx(m_db->connection());
        // Row 0 gets a 单位性质 of 62 characters to reach the limit, and only row 299 gets the long
        // 技术职称. The seconds run from 00 to 59 by i % 60, so each time is valid.
        for (int i = 0; i < rows; ++i)
            insertRow(m_db->connection(), kind.table,
                      {{kind.key, u"澄岳市第一人民医院心血管病研究所%1"_qs.arg(i)},
                       {u"填写日期"_qs, u"2011-07-15 14:30:%1"_qs.arg(i % 60, 2, 10, QLatin1Char('0'))},
                       {u"技术职称"_qs, i == late ? lateTitle : title},
                       {u"单位性质"_qs, i == 0 ? u"其它"_qs + QString(60, QChar(0x6c11)) : u"中央单位"_qs}});
        tx.commit();
    }
    std::unique_ptr<QDialog> w(kind.open(m_db->connection()));
    // A fixed size, so that the widths do not depend on the size the window would choose by
    // itself.
    w->resize(1366, 768);
    QVERIFY(testsupport::showActive(w.get()));
    QTest::mouseClick(child<QPushButton>(w.get(), "Button1"), Qt::LeftButton);
    QTRY_VERIFY(loaded(child<QTableView>(w.get(), "DBGrid1")));
    QCoreApplication::processEvents();

    for (QTableView *grid : w->findChildren<QTableView *>()) {
        const QHeaderView *header = grid->horizontalHeader();
        const QFontMetrics fm = grid->fontMetrics();
        for (int c = 0; c < grid->model()->columnCount(); ++c) {
            const QString name = grid->objectName() + u" "_qs + titlesOf(grid)[c];
            // Every title needs more room than its bare text, also in columns where no value was
            // stored.
            QVERIFY2(header->sectionSize(c) > header->fontMetrics().horizontalAdvance(titlesOf(grid)[c]),
                     qPrintable(name));
            int longest = 0;
            // Only the rows of the first batch count, since they are all that is there when the
            // widths are set.
            for (int r = 0; r < queries::Batches{}.first; ++r)
                longest = std::max(longest, fm.horizontalAdvance(cell(grid, r, c)));
            // Room for the text and the cell's margins, unless capped.
            QVERIFY2(header->sectionSize(c) >= std::min(queries::kWidestValueColumn, longest + 8), qPrintable(name));
        }
    }
    auto *grid = child<QTableView>(w.get(), "DBGrid1");
    const QHeaderView *header = grid->horizontalHeader();
    const QFontMetrics fm = grid->fontMetrics();
    const QStringList titles = titlesOf(grid);
    QVERIFY(header->sectionSize(int(titles.indexOf(u"填写日期"))) > fm.horizontalAdvance(u"2011-07-15 14:30:00"_qs));
    QVERIFY(header->sectionSize(int(titles.indexOf(kind.key)))
            > fm.horizontalAdvance(u"澄岳市第一人民医院心血管病研究所299"_qs));
    // A very long value is capped; a value after the first rows widens nothing.
    QCOMPARE(header->sectionSize(int(titles.indexOf(u"单位性质"))), queries::kWidestValueColumn);
    const int job = header->sectionSize(int(titles.indexOf(u"技术职称")));
    // Wider than the usual value but narrower than the late one: the column was fitted to the
    // first rows and not again when row 299 came.
    QVERIFY(job > fm.horizontalAdvance(title));
    QVERIFY2(job < fm.horizontalAdvance(lateTitle), qPrintable(QString::number(job)));
    // The column is too narrow for it, but the model still holds the full text.
    QCOMPARE(cell(grid, late, int(titles.indexOf(u"技术职称"))), lateTitle);
}

void TestQueries::laterBatchFailureEmptiesTheGrids_data()
{
    windowsShowFirstRowsThenAll_data();
}

// Lets the first batch succeed and the read fail afterwards. Part of a result could pass for the
// whole, so the rows already shown must go too.
void TestQueries::laterBatchFailureEmptiesTheGrids()
{
    if (testsupport::onServer())
        QSKIP("interrupts the local engine's statement");
    QFETCH(QString, window);
    const QueryWindow kind = queryWindow(window);
    const QStringList keys = fillRows(m_db->connection(), kind.table, kind.key, 1500);
    std::unique_ptr<QDialog> w(kind.open(m_db->connection()));
    QVERIFY(testsupport::showActive(w.get()));
    const QList<QTableView *> grids = w->findChildren<QTableView *>();
    // Noted before the search, because the number of columns differs from grid to grid and must be
    // the same after the failure.
    QList<int> columns;
    for (QTableView *grid : grids)
        columns << grid->model()->columnCount();

    QTest::mouseClick(child<QPushButton>(w.get(), "Button1"), Qt::LeftButton);
    QCOMPARE(grids.first()->model()->rowCount(), queries::Batches{}.first);
    // The engine fails from the next step on ("interrupted"), as a damaged page would.
    const std::atomic<bool> failing = true;
    // The connection is given the address of a local variable, so the flag has to be taken off
    // again before the test ends, and also before the next search, which would fail in the same
    // way.
    m_db->connection().setCancelFlag(&failing);
    // The failure ends the read, so canFetchMore turns false although most of the rows were never
    // read.
    QTRY_VERIFY(loaded(grids.first()));
    m_db->connection().setCancelFlag(nullptr);
    for (int i = 0; i < grids.size(); ++i) {
        QCOMPARE(grids[i]->model()->rowCount(), 0);
        QCOMPARE(grids[i]->model()->columnCount(), columns[i]); // titles stay
    }
    if (!testsupport::onServer()) // a server result is read whole at once
        QCOMPARE(openStatements(m_db->connection()), 0);

    // The window stays usable (and the cleanup checks that no box was shown).
    QTest::mouseClick(child<QPushButton>(w.get(), "Button1"), Qt::LeftButton);
    // The same search now gives all rows in order, so the failed one left nothing behind in the
    // window or on the connection.
    QTRY_VERIFY(loaded(grids.first()));
    QCOMPARE(columnOf(child<QTableView>(w.get(), "DBGrid1"), kind.key), keys);
}

void TestQueries::newSearchWhileFillingShowsOnlyItsRows_data()
{
    windowsShowFirstRowsThenAll_data();
}

// Starts a second search while the first is still being read. Rows of the first must not turn up
// among those of the second, whether already shown or still to come.
void TestQueries::newSearchWhileFillingShowsOnlyItsRows()
{
    QFETCH(QString, window);
    const QueryWindow kind = queryWindow(window);
    const QStringList keys = fillRows(m_db->connection(), kind.table, kind.key, 3000);
    std::unique_ptr<QDialog> w(kind.open(m_db->connection()));
    QVERIFY(testsupport::showActive(w.get()));
    QTableView *grid = child<QTableView>(w.get(), "DBGrid1");
    auto *search = child<QPushButton>(w.get(), "Button1");

    QTest::mouseClick(search, Qt::LeftButton);
    QVERIFY(!loaded(grid));
    // Changing the criterion does not touch the read in progress; it takes effect with the next
    // click.
    choose(child<QComboBox>(w.get(), kind.levelBox), u"三级"_qs);
    QTest::mouseClick(search, Qt::LeftButton);
    // If the first read were still going on beside the new one, two statements would be open.
    if (!testsupport::onServer())                        // a server result is read whole at once
        QCOMPARE(openStatements(m_db->connection()), 1); // the first search's read has ended
    QCOMPARE(grid->model()->rowCount(), queries::Batches{}.first);
    QVERIFY(!loaded(grid)); // the new result comes in batches as well
    QTRY_VERIFY(loaded(grid));
    // Keys 0, 3, 6 and so on, in order: 1000 of the 3000. A left-over row of the first search
    // would break the sequence.
    QCOMPARE(columnOf(grid, kind.key), everyThird(keys));
    for (QTableView *other : w->findChildren<QTableView *>())
        QCOMPARE(other->model()->rowCount(), 1000);
}

// The second value says how the window is left: by its exit button, by the Escape key, or by
// deleting it without closing it first.
void TestQueries::leavingMidFillEndsTheRead_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("how");
    QTest::newRow("PerformanceQueryWindow 退出") << "PerformanceQueryWindow"
                                                 << "Button3";
    QTest::newRow("CognitionQueryWindow 退出") << "CognitionQueryWindow"
                                               << "Button3";
    QTest::newRow("PerformanceQueryWindow Escape") << "PerformanceQueryWindow"
                                                   << "Escape";
    QTest::newRow("PerformanceQueryWindow destroyed") << "PerformanceQueryWindow"
                                                      << "destroyed";
    QTest::newRow("CognitionQueryWindow destroyed") << "CognitionQueryWindow"
                                                    << "destroyed";
}

// Leaves a window while its statement is still open, and checks that the statement is closed at
// once and that no later event goes on reading.
void TestQueries::leavingMidFillEndsTheRead()
{
    if (testsupport::onServer())
        QSKIP("counts the local engine's open statements");
    QFETCH(QString, window);
    QFETCH(QString, how);
    const QueryWindow kind = queryWindow(window);
    // Too many rows for one batch, so that the read is certain to be unfinished when the window is
    // left.
    fillRows(m_db->connection(), kind.table, kind.key, 3000);
    std::unique_ptr<QDialog> w(kind.open(m_db->connection()));
    QVERIFY(testsupport::showActive(w.get()));
    QTest::mouseClick(child<QPushButton>(w.get(), "Button1"), Qt::LeftButton);
    if (!testsupport::onServer()) // a server result is read whole at once
        QCOMPARE(openStatements(m_db->connection()), 1);

    if (how == u"destroyed") {
        // The pointer is null after this, so the checks of the window and its grids are in the
        // other branch only.
        w.reset();
    } else {
        if (how == u"Escape")
            QTest::keyClick(w.get(), Qt::Key_Escape);
        else
            QTest::mouseClick(child<QPushButton>(w.get(), "Button3"), Qt::LeftButton);
        // Checked without waiting: the window has to be hidden as soon as the key or click has
        // been handled.
        QVERIFY(!w->isVisible());
        // Closing only hides the window, as the test still owns it, so its grids can be looked at
        // and must be empty.
        for (QTableView *grid : w->findChildren<QTableView *>()) {
            QVERIFY(loaded(grid));
            QCOMPARE(grid->model()->rowCount(), 0); // no part of a result left behind
        }
    }
    if (!testsupport::onServer()) // a server result is read whole at once
        QCOMPARE(openStatements(m_db->connection()), 0);
    // Nothing reads on from the event loop, and the table is no longer in use: dropping it would fail
    // with "database table is locked" while a read of it were still running.
    QCoreApplication::processEvents();
    // Counted once more after the events have run, in case one that was already queued took up the
    // read again.
    if (!testsupport::onServer()) // a server result is read whole at once
        QCOMPARE(openStatements(m_db->connection()), 0);
    m_db->connection().exec(u"drop table "_qs + kind.table);
}

// Supplies main() with an application object, which the widgets need. The moc file is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestQueries)
#include "tst_queries.moc"
