/*
 * Runs the stored-answer checks as a job and lists what they find in a read-only grid, from which
 * findings can be exported, queried or opened in their form. startCheck() reads the choices from
 * the controls, lets the job fill a shared result, and its callback passes that through
 * setChecking() to list(), which hands it to FindingModel. The actions take a grid row as an index
 * into the model's findings, so raiseQuery() and openFinding() do nothing while a check runs.
 * openFinding() leaves the row in m_keepRow and starts the check again; list() selects near that
 * row and forgets it.
 */
#include "DataCheckWindow.h"

#include "dataqueries/DataQueries.h"
#include "dataqueries/FieldMarks.h"
#include "db/Connection.h"
#include "db/RowSet.h"
#include "db/Sql.h"
#include "jobs/Job.h"
#include "questionnaires/NonStakeholderForm.h"
#include "questionnaires/PerformanceForm.h"
#include "questionnaires/ResearchManagerForm.h"
#include "statistics/StatisticsSource.h"
#include "statistics/window/FilterPanel.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

// The findings as the grid shows them, one line of checks::toLine() a row.
class FindingModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The reset makes the view drop its selection and current row along with the old lines, which
    // is why list() has to select a row again afterwards.
    void setFindings(std::vector<checks::Finding> findings)
    {
        beginResetModel();
        m_findings = std::move(findings);
        endResetModel();
    }
    const std::vector<checks::Finding> &findings() const { return m_findings; }

    // A flat table: Qt asks for the children of a valid index too, and a cell has none.
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_findings.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_headers.size());
    }
    // The whole line is made anew for each cell asked for; nothing is kept. The tool tip gives the
    // same text, so a value cut off by the column width can still be read.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        return checks::toLine(m_findings[std::size_t(index.row())]).value(index.column());
    }
    // Rows are numbered from 1: section 0 shows "1". These are places in the list, not numbers
    // stored with the finding.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return orientation == Qt::Horizontal ? QVariant(m_headers.value(section)) : QVariant(section + 1);
    }

private:
    // Matched to toLine() by position only, so both must keep the same order and length.
    const QStringList m_headers = checks::headers();
    std::vector<checks::Finding> m_findings;
};

namespace {

// Written as Finding::table carries them: startCheck() filters by these names and openForm() picks
// the form by them.
const QString kKyglz = u"tdc_kyglz"_qs, kFlyxgz = u"tdc_flyxgz"_qs, kXmfzr = u"tdc_xmfzr"_qs, kKtcc = u"tdc_ktcc"_qs;

// The kind choice: its text and the table its findings are of (empty: every table).
const std::pair<const char16_t *, const QString *> kKinds[] = {{u"全部", nullptr},
                                                               {u"认知信息调查表-科研管理者", &kKyglz},
                                                               {u"认知信息调查表-非利益相关者", &kFlyxgz},
                                                               {u"项目绩效调查表-项目承担人", &kXmfzr},
                                                               {u"课题产出", &kKtcc}};

} // namespace

// The buttons that need findings start disabled, as the model is still empty. The filter choices
// are read from the database last, under ui::guarded(), so that a failed read is reported with the
// window already built.
DataCheckWindow::DataCheckWindow(db::Connection &connection, std::function<bool(const QString &)> mayEnter,
                                 QWidget *parent)
    : QDialog(parent), m_connection(connection), m_mayEnter(std::move(mayEnter)),
      m_job(std::make_unique<jobs::Job>(u"checks"_qs, &connection))
{
    setObjectName(u"Frm_sjhc"_qs);
    setWindowTitle(u"数据核查"_qs);
    setFont(ui::songti(13));
    resize(980, 600);

    filters = new FilterPanel(this);
    kindBox = new QComboBox(this);
    kindBox->setObjectName(u"kindFilter"_qs);
    // The table name travels as the item's data; 全部 carries an empty one, which startCheck() takes
    // as no restriction.
    for (const auto &[text, table] : kKinds)
        kindBox->addItem(QString::fromUtf16(text), table ? *table : QString());
    checkButton = new QPushButton(u"开始核查(&K)"_qs, this);
    checkButton->setObjectName(u"checkButton"_qs);
    // Enter in the dialog presses this button. The others switch auto-default off, since a QDialog
    // button that has it becomes the default as soon as it gets the focus.
    checkButton->setDefault(true);
    cancelButton = new QPushButton(u"停止核查"_qs, this);
    cancelButton->setObjectName(u"cancelButton"_qs);
    cancelButton->setAutoDefault(false);
    cancelButton->hide();
    progress = new QProgressBar(this);
    progress->setObjectName(u"checkProgress"_qs);
    progress->setRange(0, 0); // the checks tell no figures: busy until done
    progress->hide();
    countLabel = new QLabel(this);
    countLabel->setObjectName(u"countLabel"_qs);
    grid = new QTableView(this);
    grid->setObjectName(u"findingsGrid"_qs);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setWordWrap(false);
    m_model = new FindingModel(this);
    grid->setModel(m_model);
    grid->horizontalHeader()->setStretchLastSection(true);
    // The view passes Enter on to the dialog, which would press the default button; eventFilter()
    // takes the key first.
    grid->installEventFilter(this);
    exportButton = new QPushButton(u"导出CSV(&E)"_qs, this);
    exportButton->setObjectName(u"exportButton"_qs);
    exportButton->setAutoDefault(false);
    exportButton->setEnabled(false);
    raiseButton = new QPushButton(u"提出质疑(&Z)"_qs, this);
    raiseButton->setObjectName(u"raiseQueryButton"_qs);
    raiseButton->setAutoDefault(false);
    raiseButton->setEnabled(false);
    closeButton = new QPushButton(u"关闭"_qs, this);
    closeButton->setObjectName(u"closeButton"_qs);
    closeButton->setAutoDefault(false);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(filters);
    auto *run = new QHBoxLayout;
    auto *kindLabel = new QLabel(u"核查范围："_qs, this);
    kindLabel->setBuddy(kindBox);
    run->addWidget(kindLabel);
    run->addWidget(kindBox);
    run->addWidget(checkButton);
    run->addWidget(progress, 1);
    run->addWidget(cancelButton);
    run->addStretch();
    layout->addLayout(run);
    auto *about = new QLabel(u"双击一行，打开该份调查表修改（课题产出打开其项目的绩效调查表）。"_qs, this);
    about->setWordWrap(true);
    layout->addWidget(about);
    layout->addWidget(grid, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(countLabel, 1);
    bottom->addWidget(raiseButton);
    bottom->addWidget(exportButton);
    bottom->addWidget(closeButton);
    layout->addLayout(bottom);

    connect(checkButton, &QPushButton::clicked, this, &DataCheckWindow::startCheck);
    connect(cancelButton, &QPushButton::clicked, this, &DataCheckWindow::cancelCheck);
    connect(exportButton, &QPushButton::clicked, this, &DataCheckWindow::exportCsv);
    // raiseQuery() reports a db::Error itself; ui::guarded() is there for what else it may throw.
    connect(raiseButton, &QPushButton::clicked, this, [this] {
        if (grid->currentIndex().isValid())
            ui::guarded(this, [this] { raiseQuery(grid->currentIndex().row()); });
    });
    connect(closeButton, &QPushButton::clicked, this, &DataCheckWindow::reject);
    connect(grid, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            ui::guarded(this, [&] { openFinding(index.row()); });
    });
    ui::guarded(this, [this] { filters->fillChoices(stats::Source(m_connection)); });
}

// Defined here, where jobs::Job is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
DataCheckWindow::~DataCheckWindow() = default;

bool DataCheckWindow::isChecking() const
{
    return m_job->isRunning();
}

const std::vector<checks::Finding> &DataCheckWindow::findings() const
{
    return m_model->findings();
}

// Both finding buttons depend on what the model holds now: after a stopped or failed check the
// earlier list is still there and can be used again. The label is set only at the start; whoever
// ends a check writes the closing text.
void DataCheckWindow::setChecking(bool checking)
{
    checkButton->setEnabled(!checking);
    exportButton->setEnabled(!checking && !m_model->findings().empty());
    raiseButton->setEnabled(!checking && !m_model->findings().empty());
    progress->setVisible(checking);
    cancelButton->setVisible(checking);
    if (checking)
        countLabel->setText(u"正在核查……"_qs);
}

void DataCheckWindow::startCheck()
{
    if (m_job->isRunning())
        return;
    // Filter and kind are read before the job starts, because widgets may only be touched from the
    // GUI thread; the worker gets copies.
    const stats::Filter filter = filters->filter();
    const QString table = kindBox->currentData().toString();
    // Shared by the worker, which writes them, and the callback, which reads them; the last holder
    // frees them, so neither depends on a local of this function.
    auto found = std::make_shared<std::vector<checks::Finding>>();
    auto error = std::make_shared<QString>();
    setChecking(true);
    m_job->start(
        [found, error, filter, table](jobs::Context &c) {
            // An exception becomes text here and is reported by the first callback; the second one
            // receives errors as the job's own text.
            try {
                *found = checks::checkStored(c.connection(), filter);
                // All tables are checked first and the others' findings dropped after, so choosing
                // one kind shortens the list, not the work.
                if (!table.isEmpty())
                    found->erase(std::remove_if(found->begin(), found->end(),
                                                [&](const checks::Finding &f) { return f.table != table; }),
                                 found->end());
            } catch (const std::exception &e) {
                *error = QString::fromUtf8(e.what());
            }
        },
        [this, found, error] {
            // Goes before list(): it sets the buttons by the old findings, and list() then sets
            // them by the new ones.
            setChecking(false);
            if (error->isEmpty()) {
                list(std::move(*found));
            } else {
                countLabel->clear();
                ui::failure(this, u"数据核查失败"_qs, *error);
            }
            emit checkFinished();
        },
        [this](const QString &error) {
            setChecking(false);
            countLabel->clear();
            ui::failure(this, u"数据核查失败"_qs, error);
            emit checkFinished();
        });
}

// The findings of the previous check stay listed. The kept row is forgotten, so that a later check
// started by hand doesn't jump to it.
void DataCheckWindow::cancelCheck()
{
    if (!m_job->isRunning())
        return;
    m_job->cancel();
    m_keepRow = -1;
    setChecking(false);
    countLabel->setText(u"已停止核查"_qs);
    emit checkFinished();
}

void DataCheckWindow::list(std::vector<checks::Finding> found)
{
    // Taken before the move, which gives the contents away.
    const qsizetype n = qsizetype(found.size());
    m_model->setFindings(std::move(found));
    countLabel->setText(n == 0 ? u"没有发现不符合规则的答案"_qs : u"共 %1 处"_qs.arg(n));
    exportButton->setEnabled(n > 0);
    raiseButton->setEnabled(n > 0);
    grid->resizeColumnsToContents();
    // Each column is fitted to its contents, then capped: 500 pixels become 320, while 90 stay 90.
    // One long value can't push the other columns out of view.
    for (int c = 0; c < m_model->columnCount(); ++c)
        grid->setColumnWidth(c, std::min(grid->columnWidth(c), 320));
    // The next finding moves up into the place of a corrected one. If row 7 was opened and 12
    // findings remain, row 7 is selected; if only 7 remain, min(7, 6) gives the last row.
    if (m_keepRow >= 0 && n > 0)
        grid->selectRow(std::min(m_keepRow, int(n) - 1));
    m_keepRow = -1;
}

void DataCheckWindow::exportCsv()
{
    if (m_model->findings().empty())
        return;
    const QString file = ui::csvTarget(this, u"导出核查结果"_qs, u"数据核查-"_qs);
    if (file.isEmpty())
        return;
    // QSaveFile writes to a temporary file and puts it in place only at commit(), so a failed
    // export leaves an existing file of that name as it was.
    QSaveFile out(file);
    const QByteArray bytes = checks::toCsv(m_model->findings());
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        ui::failure(this, u"写入文件失败：%1"_qs.arg(file), out.errorString());
        return;
    }
    ui::info(this, u"已导出 %1 处到 %2"_qs.arg(m_model->findings().size()).arg(file));
}

void DataCheckWindow::raiseQuery(int row)
{
    // A public slot, so the row may be any number; it must lie within the list, and the list must
    // not be about to change.
    if (m_job->isRunning() || row < 0 || row >= m_model->rowCount())
        return;
    const checks::Finding f = m_model->findings()[std::size_t(row)];
    int raised = 0;
    try {
        raised = dataqueries::raiseFromFindings(m_connection, {f}, dataqueries::userRights());
    } catch (const db::Error &e) {
        ui::info(this, e.message());
        return;
    }
    ui::info(this, raised ? u"已对这个答案提出质疑：%1"_qs.arg(f.rule) : u"这个答案已有未关闭的质疑，未再提出"_qs);
}

// Finds the questionnaire behind the finding, asks for the right, makes sure it is still stored,
// shows its form and checks again. Each refusal before that returns without a new check.
void DataCheckWindow::openFinding(int row)
{
    if (m_job->isRunning() || row < 0 || row >= m_model->rowCount())
        return;
    const checks::Finding f = m_model->findings()[std::size_t(row)];
    QString table = f.table, key = f.key, column = f.column;
    // An output's key is its category and number, not a GUID, so the project's questionnaire has
    // to be looked up by name.
    if (table == kKtcc) {
        // An output is corrected in its project's questionnaire, joined as the checks join it.
        const db::RowSet projects = m_connection.query(
            uR"(select "GUID" from tdc_xmfzr where trim("项目名称", $1) = $2 order by "填写日期")"_qs,
            {db::sql::blanks(), f.subject.trimmed()});
        if (projects.isEmpty()) {
            ui::info(this, u"库中没有项目名称为“%1”的项目绩效调查表"_qs.arg(f.subject.trimmed()));
            return;
        }
        // From here on the project's questionnaire stands in for the output. Of several with the
        // same name, the first by 填写日期 is taken.
        table = kXmfzr;
        key = projects.value(0, 0);
        // The column belongs to tdc_ktcc and means nothing to the performance form.
        column.clear();
    }
    // Asked after the switch above, so opening an output needs the right for tdc_xmfzr. Without a
    // mayEnter function nothing opens.
    if (!m_mayEnter || !m_mayEnter(table)) {
        ui::info(this, u"您没有录入这类调查表的权限，不能打开它"_qs);
        return;
    }
    // The list shows the state at the time of the check; the row may have been deleted since. If
    // so, no form opens, but the check below still runs and renews the list.
    const db::RowSet stored =
        m_connection.query(u"select count(*) from "_qs + table + uR"( where "GUID" = $1)"_qs, {key});
    if (stored.value(0, 0) == u"0") {
        ui::info(this, u"这份调查表已不在库中，将重新核查"_qs);
    } else if (!openForm(table, key, column)) {
        return;
    }
    // What was corrected there leaves the list; the clerk goes on near where they were.
    m_keepRow = row;
    // Runs once the modal form has closed, whether or not anything was saved in it.
    startCheck();
}

// The form is deleted on return instead of staying a child until this window goes. Until reset()
// takes it, the parent owns it, so it isn't lost if openStored() throws. True means it was shown,
// whatever the user did there; false means the table has no form.
bool DataCheckWindow::openForm(const QString &table, const QString &key, const QString &column)
{
    std::unique_ptr<QDialog> form;
    if (table == kKyglz) {
        auto *f = new ResearchManagerForm(m_connection, this);
        f->openStored(key, column);
        form.reset(f);
    } else if (table == kFlyxgz) {
        auto *f = new NonStakeholderForm(m_connection, this);
        f->openStored(key, column);
        form.reset(f);
    } else if (table == kXmfzr) {
        auto *f = new PerformanceForm(m_connection, this);
        f->openStored(key, column);
        form.reset(f);
    } else {
        return false;
    }
    form->exec();
    return true;
}

// QDialog brings accept() and reject() here, so Esc, the close button and the window frame all
// pass through this one place.
void DataCheckWindow::done(int result)
{
    // Checking only reads: closing stops it without asking.
    if (m_job->isRunning())
        m_job->cancel();
    QDialog::done(result);
}

bool DataCheckWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Enter on a finding opens it, as a double-click does.
    if (watched == grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Return is the main key, Enter the one on the number pad. Returning true uses the key up,
        // so that it doesn't also press the default button and start a check.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && grid->currentIndex().isValid()) {
            const int row = grid->currentIndex().row();
            ui::guarded(this, [&] { openFinding(row); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
