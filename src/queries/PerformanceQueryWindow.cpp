/*
 * Runs one search over tdc_xmfzr and spreads each found row across three grids. allColumns() joins
 * the leader, performance and fund columns, the base class reads them as a single result, and the
 * constructor cuts that result into slices by the same order and counts. The grids share a current
 * row, so they show parts of the same record. On a search or reset click the base calls criteria()
 * or clearCriteria().
 */
#include "queries/PerformanceQueryWindow.h"

#include "db/Connection.h"
#include "queries/QueryGrid.h"
#include "queries/ResultModel.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

namespace {

using queries::Column;

const QString kTable = u"tdc_xmfzr"_qs;

// The three grids, each the questions of its pages' sections.
const QList<Column> &leaderColumns()
{
    // Built once, on the first call, and kept for the life of the program, so the returned
    // reference stays valid.
    static const QList<Column> c = [] {
        // listedColumns picks questions whose section equals one of these texts exactly, then
        // sorts them by question number, so the order of the three names has no effect. A text
        // that matches no section adds no columns.
        QList<Column> columns = queries::listedColumns(
            catalogue::Kind::Performance,
            {u"项目及承担人信息"_qs, u"项目承担人信息：（为课题申报时内容）"_qs, u"承担人现信息"_qs});
        for (Column &column : columns)
            column.dateTime = column.column == u"填写日期"; // shown by its day
        return columns;
    }();
    return c;
}

const QList<Column> &performanceColumns()
{
    // A separate call for each grid keeps its columns together; one call for all sections would
    // mix them by question number.
    static const QList<Column> c = queries::listedColumns(catalogue::Kind::Performance, {u"课题的绩效信息"_qs});
    return c;
}

const QList<Column> &fundColumns()
{
    static const QList<Column> c = queries::listedColumns(catalogue::Kind::Performance, {u"澄岳基金的相关信息"_qs});
    return c;
}

// The one search reads the three grids' columns side by side; each grid shows its own stretch.
QList<Column> allColumns()
{
    // The constructor's slices rely on this order, so a change here needs the same change there.
    return leaderColumns() + performanceColumns() + fundColumns();
}

// Only a choice after the empty first one is a criterion, so the boxes take no typed text.
QComboBox *choiceBox(QWidget *parent, const char *name, const QStringList &items)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->addItem(QString());
    box->addItems(items);
    box->setCurrentIndex(0);
    return box;
}

QString chosenText(const QComboBox *box)
{
    // Index 0 is the empty entry and -1 means no selection; both give an empty string.
    return box->currentIndex() > 0 ? queries::criterionText(box->currentText()) : QString();
}

QLineEdit *textBox(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

} // namespace

PerformanceQueryWindow::PerformanceQueryWindow(db::Connection &connection, QWidget *parent)
    : QueryWindow(connection, kTable, allColumns(), catalogue::Kind::Performance, parent)
{
    setObjectName(u"frm_jxcx"_qs);
    setWindowTitle(u"绩效调查表查询"_qs);
    resize(1000, 720);

    QGroupBox *box = criteriaBox();
    projectName = textBox(box, "Edit1");
    projectCategory = choiceBox(box, "ComboBox1", {u"联合攻关"_qs, u"重点"_qs, u"自主创新"_qs});
    leaderName = textBox(box, "Edit2");
    unitName = textBox(box, "Edit3");
    unitNature =
        choiceBox(box, "ComboBox2",
                  {u"中央单位"_qs, u"行业单位"_qs, u"市直属单位"_qs, u"区县级单位"_qs, u"军队单位"_qs, u"其它"_qs});
    unitLevel = choiceBox(box, "ComboBox3", {u"三级"_qs, u"二级"_qs, u"一级"_qs, u"社区"_qs, u"不适用"_qs});
    layOutCriteria({{u"项目名称:"_qs, projectName},
                    {u"项目类别:"_qs, projectCategory},
                    {u"负责人:"_qs, leaderName},
                    {u"单位:"_qs, unitName},
                    {u"单位性质:"_qs, unitNature},
                    {u"医院级别:"_qs, unitLevel}},
                   3);

    // With 10 leader and 6 performance columns, for example, the slices start at 0, 10 and 16.
    const int leader = int(leaderColumns().size()), performance = int(performanceColumns().size());
    leaderGrid = queries::makeGrid(this, u"DBGrid1"_qs, queries::columnSlice(result(), 0, leader, this));
    performanceGrid = queries::makeGrid(this, u"DBGrid2"_qs, queries::columnSlice(result(), leader, performance, this));
    fundGrid = queries::makeGrid(this, u"DBGrid3"_qs,
                                 queries::columnSlice(result(), leader + performance, int(fundColumns().size()), this));
    // Without this, each grid could stand on a different record and the three parts would no
    // longer belong together.
    queries::shareCurrentRow({leaderGrid, performanceGrid, fundGrid});
    // After a search the base moves only this grid to the first row; the other two follow through
    // the shared current row.
    setFirstGrid(leaderGrid);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(box);
    const std::pair<QString, QTableView *> grids[] = {{u"项目及承担人信息"_qs, leaderGrid},
                                                      {u"课题的绩效信息"_qs, performanceGrid},
                                                      {u"澄岳基金的相关信息"_qs, fundGrid}};
    // The grids have equal stretch and the headings none, so spare height is divided among the
    // grids.
    for (const auto &[heading, grid] : grids) {
        layout->addWidget(new QLabel(heading, this));
        layout->addWidget(grid, 1);
    }
}

QList<queries::Criterion> PerformanceQueryWindow::criteria() const
{
    // The keys are column names and differ from some labels: 负责人 is searched in 姓名 and 医院级别 in
    // 单位级别. The three typed names follow the contains box, while the choices leave that setting at
    // its default.
    return {
        {u"项目名称"_qs, queries::criterionText(projectName->text()), containsMatch()},
        {u"项目类别"_qs, chosenText(projectCategory)},
        {u"姓名"_qs, queries::criterionText(leaderName->text()), containsMatch()},
        {u"单位名称"_qs, queries::criterionText(unitName->text()), containsMatch()},
        {u"单位性质"_qs, chosenText(unitNature)},
        {u"单位级别"_qs, chosenText(unitLevel)},
    };
}

void PerformanceQueryWindow::clearCriteria()
{
    for (QLineEdit *edit : {projectName, leaderName, unitName})
        edit->clear();
    // Going back to the empty entry is enough, as these boxes hold no typed text; chosenText then
    // returns an empty string. The contains box and the shown result are left alone.
    for (QComboBox *box : {projectCategory, unitNature, unitLevel})
        box->setCurrentIndex(0);
}
