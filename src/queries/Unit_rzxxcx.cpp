/*
 * Builds the search window for the cognition questionnaire: three criteria above one grid. A
 * search turns the criteria into a statement over kTable and hands it to the result model, which
 * feeds the grid. shownColumns() serves both the grid titles and the statement, so the titles
 * match the columns read by position. Closing the window ends a read still in progress through the
 * dialog's finished signal.
 */
#include "queries/Unit_rzxxcx.h"

#include "db/Connection.h"
#include "queries/QueryGrid.h"
#include "queries/ResultModel.h"
#include "ui/Inputs.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString kTable = u"tdc_kyglz"_qs;

QList<queries::Column> shownColumns()
{
    // The order here is the order of the grid's columns. The titles are set once in the
    // constructor while the statement is built at each search, so the list must come out the same
    // on each call.
    QList<queries::Column> c{{u"填写日期"_qs}, {u"技术职称"_qs}, {u"是否科研部门负责人"_qs}, {u"科研工作年限"_qs},
                             {u"单位名称"_qs}, {u"单位性质"_qs}, {u"单位级别"_qs}};
    for (int i = 1; i <= 16; ++i)
        c.append({u"Q"_qs + QString::number(i)});
    // Q18 holds item 17 of the printed form; Q17 belongs to an item the entry window keeps hidden.
    c.append({u"Q18"_qs, u"Q17"_qs});
    return c;
}

// Both boxes take typed text as well as a choice; a typed text must stay a criterion, not become an item.
QComboBox *criterionBox(QWidget *parent, const char *name, const QStringList &items)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    // The empty first item is where the box starts, and lets a user take back a choice without the
    // reset button.
    box->addItem(QString());
    box->addItems(items);
    box->setCurrentIndex(0);
    return box;
}

} // namespace

TFrm_rzxxcx::TFrm_rzxxcx(db::Connection &connection, QWidget *parent)
    : QDialog(parent), m_connection(connection)
{
    setObjectName(u"Frm_rzxxcx"_qs);
    setWindowTitle(u"认知信息调查表查询"_qs);
    resize(1000, 640);

    auto *criteria = new QGroupBox(u"查询条件"_qs, this);
    criteria->setObjectName(u"GroupBox1"_qs);
    Edit1 = new QLineEdit(criteria);
    Edit1->setObjectName(u"Edit1"_qs);
    ComboBox1 = criterionBox(criteria, "ComboBox1",
                             {u"中央单位"_qs, u"行业单位"_qs, u"市直属单位"_qs, u"区县级单位"_qs, u"军队单位"_qs, u"其它"_qs});
    ComboBox2 = criterionBox(criteria, "ComboBox2", {u"三级"_qs, u"二级"_qs, u"一级"_qs, u"社区"_qs});
    Button1 = new QPushButton(u"查  询"_qs, criteria);
    Button1->setObjectName(u"Button1"_qs);
    // Enter in a criterion box starts the search.
    Button1->setDefault(true);
    Button2 = new QPushButton(u"重  置"_qs, criteria);
    Button2->setObjectName(u"Button2"_qs);
    Button3 = new QPushButton(u"退  出"_qs, criteria);
    Button3->setObjectName(u"Button3"_qs);

    auto *form = new QGridLayout(criteria);
    const std::pair<QString, QWidget *> rows[] = {
        {u"单位名称"_qs, Edit1}, {u"单位性质"_qs, ComboBox1}, {u"医院级别"_qs, ComboBox2}};
    // Counts grid columns, two to a criterion: the first label takes 0 and its control 1, so
    // column - 1 is the control's column when the stretch is set. After three criteria it is 6,
    // the width the button row spans.
    int column = 0;
    for (const auto &[label, control] : rows) {
        auto *l = new QLabel(label, criteria);
        l->setBuddy(control);
        form->addWidget(l, 0, column++);
        form->addWidget(control, 0, column++);
        form->setColumnStretch(column - 1, 1);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    form->addLayout(buttons, 1, 0, 1, column);

    m_result = new queries::ResultModel(queries::titles(shownColumns()), this);
    // A closed window reads no further.
    connect(this, &QDialog::finished, m_result, &queries::ResultModel::abandon);
    DBGrid1 = queries::makeGrid(this, u"DBGrid1"_qs, m_result);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(criteria);
    layout->addWidget(DBGrid1, 1);

    connect(Button1, &QPushButton::clicked, this, &TFrm_rzxxcx::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFrm_rzxxcx::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TFrm_rzxxcx::Button3Click);
}

void TFrm_rzxxcx::Button1Click()
{
    // The names are table columns, not screen labels: the box labelled 医院级别 searches 单位级别.
    const QList<queries::Criterion> criteria{
        {u"单位名称"_qs, queries::criterionText(Edit1->text())},
        {u"单位性质"_qs, queries::criterionText(ComboBox1->currentText())},
        {u"单位级别"_qs, queries::criterionText(ComboBox2->currentText())},
    };
    // start() shows the first batch before it returns, so the grid already has its rows when the
    // next line picks the first one.
    m_result->start(m_connection, stores::search::build(kTable, shownColumns(), criteria));
    queries::standOnFirstRow(DBGrid1);
}

void TFrm_rzxxcx::Button2Click()
{
    // Clears the criteria alone; the rows found last stay in the grid.
    Edit1->clear();
    ui::setComboText(ComboBox1, QString());
    ui::setComboText(ComboBox2, QString());
}

void TFrm_rzxxcx::Button3Click()
{
    close();
}
