/*
 * Searches tdc_kyglz by unit name, nature and level and shows the rows in one grid. The
 * constructor gives the base class the table and columns, then builds the controls and registers
 * the grid. After that the base drives the window: a search click asks for criteria(), and a reset
 * click calls clearCriteria().
 */
#include "queries/CognitionQueryWindow.h"

#include "db/Connection.h"
#include "queries/QueryGrid.h"
#include "queries/ResultModel.h"
#include "ui/Inputs.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString kTable = u"tdc_kyglz"_qs;

// Both boxes take typed text as well as a choice; a typed text must stay a criterion, not become an item.
QComboBox *criterionBox(QWidget *parent, const char *name, const QStringList &items)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    // The empty entry comes first, so index 0 starts the box without a value.
    box->addItem(QString());
    box->addItems(items);
    box->setCurrentIndex(0);
    return box;
}

} // namespace

CognitionQueryWindow::CognitionQueryWindow(db::Connection &connection, QWidget *parent)
    : QueryWindow(connection, kTable, queries::listedColumns(catalogue::Kind::ResearchManager),
                  catalogue::Kind::ResearchManager, parent)
{
    setObjectName(u"Frm_rzxxcx"_qs);
    setWindowTitle(u"认知信息调查表查询"_qs);
    resize(1000, 640);

    QGroupBox *box = criteriaBox();
    unitName = new QLineEdit(box);
    unitName->setObjectName(u"Edit1"_qs);
    unitNature =
        criterionBox(box, "ComboBox1",
                     {u"中央单位"_qs, u"行业单位"_qs, u"市直属单位"_qs, u"区县级单位"_qs, u"军队单位"_qs, u"其它"_qs});
    unitLevel = criterionBox(box, "ComboBox2", {u"三级"_qs, u"二级"_qs, u"一级"_qs, u"社区"_qs});
    layOutCriteria({{u"单位名称"_qs, unitName}, {u"单位性质"_qs, unitNature}, {u"医院级别"_qs, unitLevel}}, 3);

    grid = queries::makeGrid(this, u"DBGrid1"_qs, result());
    setFirstGrid(grid);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addWidget(grid, 1);
}

QList<queries::Criterion> CognitionQueryWindow::criteria() const
{
    // The names on the left are table columns, not labels: the box labelled 医院级别 is compared with
    // 单位级别. Only the unit name follows the contains box.
    return {
        {u"单位名称"_qs, queries::criterionText(unitName->text()), containsMatch()},
        {u"单位性质"_qs, queries::criterionText(unitNature->currentText())},
        {u"单位级别"_qs, queries::criterionText(unitLevel->currentText())},
    };
}

void CognitionQueryWindow::clearCriteria()
{
    // Reset empties these three controls only; the contains box and the rows already found stay as
    // they are.
    unitName->clear();
    // These boxes are editable, so typed text has to be emptied as well as a chosen item.
    ui::setComboText(unitNature, QString());
    ui::setComboText(unitLevel, QString());
}
