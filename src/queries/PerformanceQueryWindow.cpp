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

const QList<Column> &leaderColumns()
{
    static const QList<Column> c{{u"填写日期"_qs, {}, true},
                                 {u"项目名称"_qs},
                                 {u"项目编号"_qs},
                                 {u"项目类别"_qs},
                                 {u"项目分类"_qs},
                                 {u"项目分类其他"_qs},
                                 {u"姓名"_qs},
                                 {u"性别"_qs},
                                 {u"出生日期"_qs},
                                 {u"学位"_qs},
                                 {u"研究生导师"_qs},
                                 {u"技术职称"_qs},
                                 {u"业务职务"_qs},
                                 {u"行政职务"_qs},
                                 {u"工作年限"_qs},
                                 {u"单位名称"_qs},
                                 {u"单位性质"_qs},
                                 {u"单位性质其他"_qs},
                                 {u"单位级别"_qs},
                                 {u"现技术职称"_qs},
                                 {u"现学位"_qs},
                                 {u"现研究生导师"_qs},
                                 {u"现业务职务"_qs},
                                 {u"现行政职务"_qs},
                                 {u"现工作年限"_qs}};
    return c;
}

const QList<Column> &performanceColumns()
{
    static const QList<Column> c{{u"q1"_qs, u"课题计划完成情况"_qs},
                                 {u"q2a"_qs, u"经费拨款"_qs},
                                 {u"q2b"_qs, u"经费匹配"_qs},
                                 {u"q2c"_qs, u"经费自筹"_qs},
                                 {u"q2d"_qs, u"经费总计"_qs},
                                 {u"q3a"_qs, u"参加课题三级医院"_qs},
                                 {u"q3b"_qs, u"二级医院"_qs},
                                 {u"q3c"_qs, u"一级医院及以下"_qs},
                                 {u"q3d"_qs, u"其他"_qs},
                                 {u"q3e"_qs, u"总计"_qs},
                                 {u"q41a"_qs, u"论文篇数"_qs},
                                 {u"q41b"_qs, u"SCI篇数"_qs},
                                 {u"q41d"_qs, u"统计源期刊"_qs},
                                 {u"q42a"_qs, u"主编出版著作"_qs},
                                 {u"q42b"_qs, u"参编出版著作"_qs},
                                 {u"q42c"_qs, u"主编本科统编教材"_qs},
                                 {u"q42d"_qs, u"参编本科统编教材"_qs},
                                 {u"q43b"_qs, u"省部级以上课题"_qs},
                                 {u"q44a"_qs, u"专利"_qs},
                                 {u"q44b"_qs, u"发明专利"_qs},
                                 {u"q44c"_qs, u"实用新型专利"_qs},
                                 {u"q45a"_qs, u"培养人才"_qs},
                                 {u"q45b"_qs, u"博士后"_qs},
                                 {u"q45c"_qs, u"博士"_qs},
                                 {u"q45d"_qs, u"硕士"_qs},
                                 {u"q46a"_qs, u"成果"_qs},
                                 {u"q46b"_qs, u"国家级成果"_qs},
                                 {u"q46c"_qs, u"省部级成果"_qs},
                                 {u"q46d"_qs, u"其它成果"_qs},
                                 {u"q47a"_qs, u"课题产出的新技术、新方法、新规范、新政策"_qs},
                                 {u"q47b"_qs, u"详细情况"_qs},
                                 {u"q48"_qs, u"课题的其它产出"_qs}};
    return c;
}

const QList<Column> &fundColumns()
{
    static const QList<Column> c = [] {
        QList<Column> f;
        for (int i = 1; i <= 13; ++i)
            f.append({u"qq"_qs + QString::number(i), u"q"_qs + QString::number(i)});
        return f;
    }();
    return c;
}

// The one search reads the three grids' columns side by side; each grid shows its own stretch.
QList<Column> allColumns()
{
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

    const int leader = int(leaderColumns().size()), performance = int(performanceColumns().size());
    leaderGrid = queries::makeGrid(this, u"DBGrid1"_qs, queries::columnSlice(result(), 0, leader, this));
    performanceGrid = queries::makeGrid(this, u"DBGrid2"_qs, queries::columnSlice(result(), leader, performance, this));
    fundGrid = queries::makeGrid(this, u"DBGrid3"_qs,
                                 queries::columnSlice(result(), leader + performance, int(fundColumns().size()), this));
    queries::shareCurrentRow({leaderGrid, performanceGrid, fundGrid});
    setFirstGrid(leaderGrid);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(box);
    const std::pair<QString, QTableView *> grids[] = {{u"项目及承担人信息"_qs, leaderGrid},
                                                      {u"课题的绩效信息"_qs, performanceGrid},
                                                      {u"澄岳基金的相关信息"_qs, fundGrid}};
    for (const auto &[heading, grid] : grids) {
        layout->addWidget(new QLabel(heading, this));
        layout->addWidget(grid, 1);
    }
}

QList<queries::Criterion> PerformanceQueryWindow::criteria() const
{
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
    for (QComboBox *box : {projectCategory, unitNature, unitLevel})
        box->setCurrentIndex(0);
}
