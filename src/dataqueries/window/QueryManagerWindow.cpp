/*
 * Lists the queries that pass four filters and lets the user answer, close, reopen or export them,
 * or open the questionnaire a query is about. refresh() fills m_queries and the grid in the same
 * order, so the row number is the link between them: chosen() turns the current row into its
 * query, and the buttons and actions work from that. Answering, closing and reopening each end in
 * refresh() when they succeed, since the changed query may no longer pass the status filter.
 */
#include "QueryManagerWindow.h"

#include "dataqueries/FieldMarks.h"
#include "db/Connection.h"
#include "db/RowSet.h"
#include "db/Sql.h"
#include "doubleentry/Report.h"
#include "questionnaires/NonStakeholderForm.h"
#include "questionnaires/PerformanceForm.h"
#include "questionnaires/ResearchManagerForm.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

namespace {

// Buttons in a QDialog are auto-default unless told otherwise, and a focused one would take Enter
// from the dialog's default button (确定 or 查询). Turning it off here leaves Enter to that one.
QPushButton *button(QWidget *parent, const QString &name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

} // namespace

QueryAnswerDialog::QueryAnswerDialog(db::Connection &connection, const dataqueries::Query &query, QWidget *parent)
    : QDialog(parent), m_connection(connection), m_query(query)
{
    setObjectName(u"Frm_zyhf"_qs);
    setWindowTitle(u"回复质疑"_qs);
    setFont(ui::songti(13));
    // The five values go in with one arg() call, which fills the places in a single pass; in
    // chained calls a “%5” typed in a query's text would be taken for a place to fill.
    auto *about = new QLabel(u"%1 %2\n%3，质疑时的值：“%4”\n质疑：%5"_qs.arg(
                                 query.subject, dataqueries::questionTitle(query.table, query.column),
                                 query.raisedBy + u' ' + query.raisedAt, query.raisedValue, query.text),
                             this);
    about->setWordWrap(true);
    answerText = new QPlainTextEdit(this);
    answerText->setObjectName(u"answerText"_qs);
    answerText->setTabChangesFocus(true);
    correctBox = new QCheckBox(u"改正答案为："_qs, this);
    correctBox->setObjectName(u"correctBox"_qs);
    // Starts from the value at the time the query was raised, which need not be the one stored
    // now.
    newValue = new QLineEdit(query.raisedValue, this);
    newValue->setObjectName(u"newValue"_qs);
    // Matches the box, which starts unticked; toggled is emitted only on a change, so the first
    // state has to be set by hand.
    newValue->setEnabled(false);
    connect(correctBox, &QCheckBox::toggled, newValue, &QLineEdit::setEnabled);
    okButton = new QPushButton(u"确定"_qs, this);
    okButton->setObjectName(u"okButton"_qs);
    okButton->setDefault(true);
    cancelButton = button(this, u"cancelButton"_qs, u"取消"_qs);
    connect(okButton, &QPushButton::clicked, this, &QueryAnswerDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QueryAnswerDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(about);
    layout->addWidget(new QLabel(u"回复："_qs, this));
    layout->addWidget(answerText);
    auto *correct = new QHBoxLayout;
    correct->addWidget(correctBox);
    correct->addWidget(newValue, 1);
    layout->addLayout(correct);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    resize(520, 320);
}

// Closes the dialog only after the answer is stored. Each early return leaves it open with what
// was typed, so a refused value or a database error can be put right and tried again.
void QueryAnswerDialog::accept()
{
    const QString text = answerText->toPlainText();
    if (text.trimmed().isEmpty()) {
        ui::info(this, u"请填写回复的内容"_qs);
        answerText->setFocus();
        return;
    }
    // Stays without a value while the box is unticked, whatever the line edit holds. A ticked box
    // with an empty line edit passes an empty string, which is still a correction to be checked
    // and not the same as none.
    std::optional<QString> corrected;
    if (correctBox->isChecked()) {
        corrected = newValue->text();
        // The rule the form applies, said before anything is stored.
        if (const QString problem = dataqueries::valueProblem(m_query.table, m_query.column, *corrected);
            !problem.isEmpty()) {
            ui::info(this, problem);
            newValue->setFocus();
            return;
        }
    }
    try {
        dataqueries::answer(m_connection, m_query.id, text, corrected, dataqueries::userRights());
    } catch (const db::Error &e) {
        ui::info(this, e.message());
        return;
    }
    QDialog::accept();
}

QueryManagerWindow::QueryManagerWindow(db::Connection &connection, QWidget *parent)
    : QDialog(parent), m_connection(connection)
{
    setObjectName(u"Frm_zygl"_qs);
    setWindowTitle(u"质疑管理"_qs);
    setFont(ui::songti(13));
    resize(1000, 600);

    statusFilter = new QComboBox(this);
    statusFilter->setObjectName(u"statusFilter"_qs);
    // The item's data, not its label, becomes the filter's status, and an empty status means all.
    statusFilter->addItem(u"全部"_qs, QString());
    for (const QString &s : dataqueries::statuses())
        statusFilter->addItem(s, s);
    statusFilter->setCurrentIndex(1); // what waits for an answer first
    unitFilter = new QLineEdit(this);
    unitFilter->setObjectName(u"unitFilter"_qs);
    questionFilter = new QLineEdit(this);
    questionFilter->setObjectName(u"questionFilter"_qs);
    personFilter = new QLineEdit(this);
    personFilter->setObjectName(u"personFilter"_qs);
    searchButton = new QPushButton(u"查询(&Q)"_qs, this);
    searchButton->setObjectName(u"searchButton"_qs);
    searchButton->setDefault(true);

    m_model = new QStandardItemModel(this);
    m_model->setHorizontalHeaderLabels(dataqueries::headers());
    grid = new QTableView(this);
    grid->setObjectName(u"queriesGrid"_qs);
    grid->setModel(m_model);
    // A double-click opens the questionnaire, so it must not start editing the cell.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setWordWrap(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->installEventFilter(this);
    countLabel = new QLabel(this);
    countLabel->setObjectName(u"countLabel"_qs);
    answerButton = button(this, u"answerButton"_qs, u"回复(&A)"_qs);
    closeQueryButton = button(this, u"closeQueryButton"_qs, u"关闭质疑(&G)"_qs);
    reopenButton = button(this, u"reopenButton"_qs, u"重新打开(&R)"_qs);
    exportButton = button(this, u"exportButton"_qs, u"导出(&E)"_qs);
    closeButton = button(this, u"closeButton"_qs, u"关闭"_qs);

    auto *layout = new QVBoxLayout(this);
    auto *filters = new QHBoxLayout;
    const auto labelled = [&](const QString &text, QWidget *w) {
        auto *label = new QLabel(text, this);
        label->setBuddy(w);
        filters->addWidget(label);
        filters->addWidget(w);
    };
    labelled(u"状态(&S)："_qs, statusFilter);
    labelled(u"单位或项目(&U)："_qs, unitFilter);
    labelled(u"问题(&W)："_qs, questionFilter);
    labelled(u"人员(&P)："_qs, personFilter);
    filters->addWidget(searchButton);
    layout->addLayout(filters);
    auto *about =
        new QLabel(u"双击一行，打开该份调查表并停在被质疑的问题上（课题产出打开其项目的绩效调查表）。"_qs, this);
    about->setWordWrap(true);
    layout->addWidget(about);
    layout->addWidget(grid, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(countLabel, 1);
    for (QPushButton *b : {answerButton, closeQueryButton, reopenButton, exportButton, closeButton})
        bottom->addWidget(b);
    layout->addLayout(bottom);

    connect(searchButton, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { refresh(); }); });
    connect(answerButton, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { answerChosen(); }); });
    connect(closeQueryButton, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { closeChosen(); }); });
    connect(reopenButton, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { reopenChosen(); }); });
    connect(exportButton, &QPushButton::clicked, this, [this] { ui::guarded(this, [this] { exportList(); }); });
    connect(closeButton, &QPushButton::clicked, this, &QueryManagerWindow::reject);
    connect(grid, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            ui::guarded(this, [&] { openQuery(index.row()); });
    });
    // setModel() gives the grid its selection model, so this connection has to come after it. The
    // current row is watched, since that is what chosen() reads.
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { updateButtons(); });
    // Closing and reopening are the study office's: an account of every right.
    const bool office = dataqueries::hasEveryRight(dataqueries::userRights());
    closeQueryButton->setVisible(office);
    reopenButton->setVisible(office);
    // Comes last because refresh() uses the model, the label and the buttons made above.
    ui::guarded(this, [this] { refresh(); });
}

void QueryManagerWindow::refresh()
{
    // The id is copied now, because chosen() points into m_queries, which is replaced below.
    const qint64 keep = chosen() ? chosen()->id : 0;
    dataqueries::Filter filter;
    filter.status = statusFilter->currentData().toString();
    filter.unit = unitFilter->text();
    filter.column = questionFilter->text();
    filter.person = personFilter->text();
    // If list() throws, neither m_queries nor the grid has changed yet, so the rows shown still
    // match their queries.
    m_queries = dataqueries::list(m_connection, filter);
    m_model->removeRows(0, m_model->rowCount());
    int again = -1;
    for (const dataqueries::Query &q : m_queries) {
        QList<QStandardItem *> items;
        for (const QString &text : dataqueries::toLine(q))
            items << new QStandardItem(text);
        // The row count before the append is the index this query is about to get: with two rows
        // in the grid it becomes row 2. If the query no longer passes the filter, again stays -1
        // and the first row is selected.
        if (q.id == keep)
            again = m_model->rowCount();
        m_model->appendRow(items);
    }
    countLabel->setText(m_queries.empty() ? u"没有符合条件的质疑"_qs : u"共 %1 条"_qs.arg(m_queries.size()));
    grid->resizeColumnsToContents();
    // Long texts are cut to 260 pixels so that one column cannot push the others out of view: 400
    // becomes 260, 90 stays. The last column still stretches to the edge.
    for (int c = 0; c < m_model->columnCount(); ++c)
        grid->setColumnWidth(c, std::min(grid->columnWidth(c), 260));
    if (!m_queries.empty())
        grid->selectRow(again >= 0 ? again : 0);
    exportButton->setEnabled(!m_queries.empty());
    // Needed even after selectRow(): with an empty list no row is selected, and the buttons must
    // still be set.
    updateButtons();
}

// The query of the current row, or null. It relies on the grid keeping the order of m_queries, so
// sorting the grid would make it return the wrong query. The pointer holds only until the next
// refresh().
const dataqueries::Query *QueryManagerWindow::chosen() const
{
    const QModelIndex current = grid->currentIndex();
    // refresh() replaces m_queries before it rebuilds the rows, so for a moment the current row
    // can lie past the end of a shorter list.
    if (!current.isValid() || current.row() >= int(m_queries.size()))
        return nullptr;
    return &m_queries[std::size_t(current.row())];
}

// Sets each button from the chosen query's status: a pending one can be answered or closed, an
// answered one only closed, a closed one only reopened. With nothing chosen all three are off.
void QueryManagerWindow::updateButtons()
{
    const dataqueries::Query *q = chosen();
    // Answered by who may enter that kind of questionnaire (the server checks it again).
    answerButton->setEnabled(q && q->status == dataqueries::pending()
                             && dataqueries::mayEnter(dataqueries::userRights(), q->table));
    closeQueryButton->setEnabled(q && q->status != dataqueries::closed());
    reopenButton->setEnabled(q && q->status == dataqueries::closed());
}

void QueryManagerWindow::answerChosen()
{
    const dataqueries::Query *q = chosen();
    if (!q || q->status != dataqueries::pending())
        return;
    QueryAnswerDialog dialog(m_connection, *q, this);
    // The list is reloaded only after the dialog is done, as q points into m_queries.
    if (dialog.exec() == QDialog::Accepted)
        refresh();
}

void QueryManagerWindow::closeChosen()
{
    const dataqueries::Query *q = chosen();
    if (!q)
        return;
    try {
        // The namespace is needed: a bare close() here would be QWidget::close() and shut the
        // window.
        dataqueries::close(m_connection, q->id, dataqueries::userRights());
    } catch (const db::Error &e) {
        ui::info(this, e.message());
        return;
    }
    refresh();
}

void QueryManagerWindow::reopenChosen()
{
    const dataqueries::Query *q = chosen();
    if (!q)
        return;
    try {
        // The text is passed empty, as this window asks for none when reopening.
        dataqueries::reopen(m_connection, q->id, {}, dataqueries::userRights());
    } catch (const db::Error &e) {
        ui::info(this, e.message());
        return;
    }
    refresh();
}

// Writes m_queries as last loaded, so filter values typed since the last search have no effect on
// the file.
void QueryManagerWindow::exportList()
{
    if (m_queries.empty())
        return;
    QString file = ui::saveFileName(this, u"导出质疑"_qs, u"CSV (*.csv);;Excel (*.xls)"_qs,
                                    u"质疑-"_qs + QDate::currentDate().toString(u"yyyyMMdd"_qs) + u".csv"_qs);
    if (file.trimmed().isEmpty())
        return;
    // save() picks the format by the suffix, so a name with neither gets .csv: “list.txt” becomes
    // “list.txt.csv”, while “list.XLS” is kept.
    if (!file.endsWith(u".csv", Qt::CaseInsensitive) && !file.endsWith(u".xls", Qt::CaseInsensitive))
        file += u".csv"_qs;
    try {
        dataqueries::save(m_queries, file);
    } catch (const core::Error &e) {
        ui::failure(this, u"写入文件失败：%1"_qs.arg(file), e);
        return;
    }
    ui::info(this, u"已导出 %1 条质疑到 %2"_qs.arg(m_queries.size()).arg(file));
}

void QueryManagerWindow::openQuery(int row)
{
    if (row < 0 || row >= int(m_queries.size()))
        return;
    // A copy, so it does not depend on m_queries staying unchanged while the messages and the form
    // are open.
    const dataqueries::Query q = m_queries[std::size_t(row)];
    QString table = q.table, key = q.key, column = q.column;
    if (table == u"tdc_ktcc") {
        // An output is corrected in its project's questionnaire.
        const db::RowSet project = m_connection.query(
            uR"(select "GUID" from tdc_xmfzr where trim("项目名称", $1) = $2 order by "填写日期")"_qs,
            {db::sql::blanks(), q.subject.trimmed()});
        if (project.isEmpty()) {
            ui::info(this, u"库中没有项目名称为“%1”的项目绩效调查表"_qs.arg(q.subject.trimmed()));
            return;
        }
        table = u"tdc_xmfzr"_qs;
        key = project.value(0, 0);
        // The column belongs to the output's table, not to the questionnaire opened in its place.
        column.clear();
    }
    // Checked after an output has been replaced by its project, so the right asked for is that of
    // the questionnaire really opened.
    if (!dataqueries::mayEnter(dataqueries::userRights(), table)) {
        ui::info(this, u"您没有录入这类调查表的权限，不能打开它"_qs);
        return;
    }
    // A query can outlive its questionnaire, so the row is counted before a form is built. A table
    // name cannot be a bound parameter and is joined into the text; the key is bound.
    const db::RowSet stored =
        m_connection.query(u"select count(*) from "_qs + table + uR"( where "GUID" = $1)"_qs, {key});
    if (stored.value(0, 0) == u"0") {
        ui::info(this, u"这份调查表已不在库中"_qs);
        return;
    }
    // The forms have this window as parent and would otherwise live as long as it does; the
    // pointer deletes each one when this function ends.
    std::unique_ptr<QDialog> form;
    if (table == u"tdc_kyglz") {
        auto *f = new ResearchManagerForm(m_connection, this);
        f->openStored(key, column);
        form.reset(f);
    } else if (table == u"tdc_flyxgz") {
        auto *f = new NonStakeholderForm(m_connection, this);
        f->openStored(key, column);
        form.reset(f);
    } else {
        auto *f = new PerformanceForm(m_connection, this);
        f->openStored(key, column);
        form.reset(f);
    }
    form->exec();
    // Runs whatever exec() returned, since the list was read before the form was opened.
    refresh();
}

bool QueryManagerWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Enter on a query opens it, as a double-click does.
    if (watched == grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && grid->currentIndex().isValid()) {
            const int row = grid->currentIndex().row();
            ui::guarded(this, [&] { openQuery(row); });
            // Stops the key here; passed on, it would reach the dialog and press the default 查询
            // button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
