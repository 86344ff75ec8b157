/*
 * Keeps a question's tables and chart in step with the chosen form, crossing and filters. A change
 * of choice leads to refresh(), which takes figures from m_counts where it can, reads the others
 * on the interface thread, and then has the whole form counted on a worker. Both kinds of reading
 * may use the same readers, so refresh() stops or waits for the count before it reads over them,
 * and interrupted readers are resumed before their next use. m_result holds what is shown, and the
 * views, the clipboard and the saved files are made from it. The report is a separate job with its
 * own progress bar.
 */
#include "StatisticsWindow.h"

#include "ChartBuilder.h"
#include "FilterPanel.h"
#include "ReportDialog.h"
#include "TableFiles.h"

#include "db/Connection.h"
#include "jobs/Job.h"
#include "statistics/Analysis.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"
#include "ui/Jobs.h"
#include "ui/WaitCursor.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

using catalogue::Kind;

using ui::WaitCursor;

// A push button in a dialog is an auto-default one unless told otherwise, and Enter pressed in
// another control could then click it.
QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

// Adds the suffix only where the path has none: "a" becomes "a.csv", while "a.xls" stays as it is.
QString withSuffix(QString path, const QString &suffix)
{
    if (QFileInfo(path).suffix().isEmpty())
        path += u'.' + suffix;
    return path;
}

// The name a save dialog proposes: what it is, of which question, made today.
QString proposedName(const QString &what, const catalogue::Question *question, const QString &suffix)
{
    const QString day = QDate::currentDate().toString(u"yyyyMMdd"_qs);
    // With a question the column name goes in the middle, as in 统计图-column-yyyyMMdd.png; without
    // one, as for the report, that part and its dash drop out.
    return (question ? what + u'-' + question->column + u'-' + day : what + u'-' + day) + u'.' + suffix;
}

} // namespace

// The order matters: the controls exist before they are laid out and connected, and the readers
// are taken before anything can call refresh(), which relies on them.
StatisticsWindow::StatisticsWindow(db::Connection &connection, QWidget *parent)
    : QDialog(parent), m_connection(connection)
{
    setObjectName(u"StatisticsWindow"_qs);
    setWindowTitle(u"统计分析"_qs);
    setFont(ui::songti(13));
    resize(1180, 780);
    setWindowFlag(Qt::WindowMaximizeButtonHint);

    m_filters = new FilterPanel(this);
    m_kind = new QComboBox(this);
    m_kind->setObjectName(u"kindBox"_qs);
    // The kind travels as item data, so kind() does not depend on the order of the entries. The
    // box is filled before its signal is connected, so filling it does not run chooseKind().
    for (const catalogue::Form &f : catalogue::forms())
        m_kind->addItem(f.title, int(f.kind));
    m_questions = new QListWidget(this);
    m_questions->setObjectName(u"questionList"_qs);
    m_questions->setWordWrap(true);
    m_cross = new QComboBox(this);
    m_cross->setObjectName(u"crossBox"_qs);

    m_tableChoice = new QComboBox(this);
    m_tableChoice->setObjectName(u"tableChoice"_qs);
    m_table = new QTableWidget(this);
    m_table->setObjectName(u"resultTable"_qs);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_notes = new QLabel(this);
    m_notes->setObjectName(u"notesLabel"_qs);
    m_notes->setWordWrap(true);
    m_chart = new QChartView(this);
    m_chart->setObjectName(u"chartView"_qs);
    m_chart->setRenderHint(QPainter::Antialiasing);
    m_chart->setMinimumHeight(300);
    m_pie = new QCheckBox(u"饼图"_qs, this);
    m_pie->setObjectName(u"pieBox"_qs);

    m_copy = button(this, "copyButton", u"复制表格(&C)"_qs);
    m_saveTable = button(this, "saveTableButton", u"保存表格(&T)…"_qs);
    m_saveChart = button(this, "saveChartButton", u"保存图表(&P)…"_qs);
    m_report = button(this, "reportButton", u"生成统计报告(&R)…"_qs);
    auto *close = button(this, "closeButton", u"关闭"_qs);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(u"reportProgress"_qs);
    m_progress->setVisible(false);
    m_reportJob = new jobs::Job(u"report"_qs, &m_connection, this);
    m_countJob = new jobs::Job(u"counting"_qs, nullptr, this);

    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto *kindLabel = new QLabel(u"问卷(&K)："_qs, left);
    kindLabel->setBuddy(m_kind);
    auto *questionLabel = new QLabel(u"题目(&Q)："_qs, left);
    questionLabel->setBuddy(m_questions);
    auto *crossLabel = new QLabel(u"交叉分析(&X)："_qs, left);
    crossLabel->setBuddy(m_cross);
    leftLayout->addWidget(kindLabel);
    leftLayout->addWidget(m_kind);
    leftLayout->addWidget(questionLabel);
    leftLayout->addWidget(m_questions, 1);
    leftLayout->addWidget(crossLabel);
    leftLayout->addWidget(m_cross);

    auto *tablePart = new QWidget(this);
    auto *tableLayout = new QVBoxLayout(tablePart);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    auto *tableRow = new QHBoxLayout;
    auto *tableLabel = new QLabel(u"表格："_qs, tablePart);
    tableLabel->setBuddy(m_tableChoice);
    tableRow->addWidget(tableLabel);
    tableRow->addWidget(m_tableChoice, 1);
    tableRow->addWidget(m_copy);
    tableRow->addWidget(m_saveTable);
    tableLayout->addLayout(tableRow);
    tableLayout->addWidget(m_table, 1);
    tableLayout->addWidget(m_notes);
    auto *chartPart = new QWidget(this);
    auto *chartLayout = new QVBoxLayout(chartPart);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    auto *chartRow = new QHBoxLayout;
    chartRow->addWidget(m_pie);
    chartRow->addStretch(1);
    chartRow->addWidget(m_saveChart);
    chartLayout->addLayout(chartRow);
    chartLayout->addWidget(m_chart, 1);
    auto *right = new QSplitter(Qt::Vertical, this);
    right->addWidget(tablePart);
    right->addWidget(chartPart);
    auto *body = new QSplitter(Qt::Horizontal, this);
    body->addWidget(left);
    body->addWidget(right);
    body->setStretchFactor(1, 1);
    body->setSizes({330, 850});

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_report);
    bottom->addWidget(m_progress, 1);
    bottom->addStretch();
    bottom->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_filters);
    layout->addWidget(body, 1);
    layout->addLayout(bottom);

    connect(m_kind, &QComboBox::currentIndexChanged, this, &StatisticsWindow::chooseKind);
    connect(m_questions, &QListWidget::currentRowChanged, this, &StatisticsWindow::refresh);
    connect(m_cross, &QComboBox::currentIndexChanged, this, &StatisticsWindow::refresh);
    connect(m_filters, &FilterPanel::changed, this, &StatisticsWindow::refresh);
    connect(m_tableChoice, &QComboBox::currentIndexChanged, this, &StatisticsWindow::showTable);
    connect(m_pie, &QCheckBox::toggled, this, &StatisticsWindow::showChart);
    connect(m_copy, &QPushButton::clicked, this, &StatisticsWindow::copyTable);
    connect(m_saveTable, &QPushButton::clicked, this, &StatisticsWindow::saveTable);
    connect(m_saveChart, &QPushButton::clicked, this, &StatisticsWindow::saveChart);
    connect(m_report, &QPushButton::clicked, this, &StatisticsWindow::writeReport);
    connect(close, &QPushButton::clicked, this, &StatisticsWindow::reject);

    m_readers = stats::Readers::take(m_connection);
    // A count of what is no longer shown stops at its next statement.
    m_countJob->setWhenCancelled([this] { m_readers->interrupt(); });
    // Comes after the readers are set, as a change signalled by the panel runs refresh(), which
    // uses them.
    ui::guarded(this, [this] { m_filters->fillChoices(stats::Source(m_connection)); });
    // The kind box chose its first entry before it was connected, so the first form has to be
    // loaded by an explicit call.
    chooseKind();
}

StatisticsWindow::~StatisticsWindow()
{
    // Both jobs first: the count reads over the readers, the report on a connection of its own.
    m_reportJob->cancel();
    // The worker holds a plain pointer to the readers, so its job has to be over before they are
    // moved away below.
    m_countJob->cancel();
    // Cancelling the count interrupts the readers; this lifts the interrupt before they are handed
    // to keep(), the counterpart of take() in the constructor.
    m_readers->resume();
    stats::Readers::keep(m_connection, std::move(m_readers));
}

// Does nothing while a count runs, before a form is chosen, or when the figures are already in, so
// refresh() and collectCount() can call it freely.
void StatisticsWindow::countFormInBackground()
{
    if (m_countJob->isRunning() || !m_counts || m_counts->form || m_counts->outputs)
        return;
    // Remembers what is being counted, so that stopCount() can tell whether the running count is
    // the one the question needs.
    m_counting = Counting{m_counts->kind, m_counts->filter, std::nullopt, std::nullopt};
    stats::Readers *readers = m_readers.get();
    const db::Connection *window = &m_connection;
    // The worker gets its own copy of the form and filter and returns it with the figures filled
    // in. It does not touch m_counts or m_counting, which the interface thread may change
    // meanwhile.
    m_countJob->run<Counting>(
        [counting = *m_counting, readers, window](jobs::Context &c) mutable {
            c.progress(0, 1); // under way: a test holds the count here
            try {
                const std::vector<db::Connection *> &open = readers->connections();
                db::Connection own;
                // Stays unopened when there are readers. It is declared ahead of the source, which
                // may refer to it, so that it is destroyed after it.
                if (open.empty())
                    own.openSameAs(*window); // no reader opened: one connection of its own, as a last try
                // The source is built on the first reader, not on the window's connection, which
                // the interface thread may be using at the same moment.
                const stats::Source source(open.empty() ? own : *open.front(), readers);
                if (counting.kind == Kind::Outputs)
                    counting.outputs = stats::countOutputs(source, counting.filter);
                else
                    counting.form = stats::countForm(source, counting.kind, counting.filter);
            } catch (const std::exception &) {
                // Left to the question's own read, which reports it.
            }
            // Also reached after a caught failure: the copy then goes back with neither figure
            // set, and collectCount() has nothing to store.
            c.progress(1, 1);
            return counting;
        },
        [this](Counting done) { collectCount(std::move(done)); },
        [this](const QString &) {
            // Without a result collectCount() is not called, so its clearing up is done here:
            // otherwise m_counting would name a count that is over, and the readers would stay
            // interrupted.
            m_counting.reset();
            m_readers->resume();
        });
}

// Receives the worker's copy, which may be out of date or, after a failure, without figures.
void StatisticsWindow::collectCount(Counting done)
{
    // refresh() may have interrupted the readers because the choice changed; the next count could
    // not read over them without this.
    m_readers->resume();
    m_counting.reset();
    if (!m_counts)
        return;
    // The user may have chosen another form or filter since the count began, and figures for the
    // old choice must not land in the new m_counts.
    if (m_counts->kind == done.kind && m_counts->filter == done.filter) {
        // Copied only when present, so a count that failed does not wipe figures refresh() has
        // read itself.
        if (done.form)
            m_counts->form = std::move(done.form);
        if (done.outputs)
            m_counts->outputs = std::move(done.outputs);
        if (m_counts->form || m_counts->outputs)
            emit formCounted();
        // Returns even when the count brought nothing, so a failing count is not repeated in a
        // loop; the next refresh() tries again.
        return;
    }
    // The flag is false only while stopCount() waits, as its caller refresh() starts the next
    // count itself.
    if (m_countAgain)
        countFormInBackground(); // the form or the filters changed meanwhile
}

// Frees the readers for a read on the interface thread. Afterwards refresh() has to look at
// m_counts again, since a count that was waited for may have filled it.
void StatisticsWindow::stopCount()
{
    if (!m_countJob->isRunning())
        return;
    const WaitCursor wait;
    // The outputs' count is all their one question needs; a form's count is stopped, as it reads every
    // column of the form and the question needs one.
    if (m_counting && m_counting->kind == Kind::Outputs && m_counts && m_counts->kind == Kind::Outputs
        && m_counts->filter == m_counting->filter) {
        m_countAgain = false;
        // If the outputs are still missing after the wait, refresh() counts them itself.
        m_countJob->wait();
        m_countAgain = true;
        return;
    }
    // Cancelling interrupts the readers, so they are resumed below; otherwise the question's own
    // read, which comes next, would be stopped too.
    m_countJob->cancel();
    m_counting.reset();
    m_readers->resume();
}

// Returns the readers for a question's read, or null to read on the window's connection alone.
// Once ready, three open readers are used, but one or none gives null; before that the size of the
// table decides.
stats::Readers *StatisticsWindow::readersFor(Kind kind)
{
    // One reader is no quicker than the window's own connection, whose cache the filters' choices have
    // just filled: it counts in the background only.
    if (m_readers->ready())
        return m_readers->opened() > 1 ? m_readers.get() : nullptr;
    // Until the readers are open (deriving their keys takes a moment), a small table is read on the
    // window's own connection, sooner than they would be ready; a large one waits for them.
    constexpr qint64 kWorthWaiting = 20000; // rows
    const QString table = kind == Kind::Outputs ? u"tdc_ktcc"_qs : catalogue::form(kind).table;
    // The highest rowid stands in for the number of rows, so gaps left by deleted rows count as
    // well. An empty table yields no number, which toLongLong() turns into 0, and so counts as
    // small.
    const qint64 rows = m_connection.query(u"select max(rowid) from %1"_qs.arg(table)).value(0, 0).toLongLong();
    // A highest rowid of 19999 gives null and the window's connection; 20000 gives the readers,
    // though they are not ready yet.
    return rows >= kWorthWaiting ? m_readers.get() : nullptr;
}

Kind StatisticsWindow::kind() const
{
    return Kind(m_kind->currentData().toInt());
}

// Null while the list has no current row, as after chooseKind() has refilled it; refresh() then
// shows an empty result but still starts the background count.
const catalogue::Question *StatisticsWindow::selectedQuestion() const
{
    const QListWidgetItem *item = m_questions->currentItem();
    return item ? stats::findQuestion(kind(), item->data(Qt::UserRole).toString()) : nullptr;
}

void StatisticsWindow::chooseKind()
{
    {
        // Clearing and filling change the current entry, and each such change would run refresh()
        // on half-filled lists. The one call after this block replaces them.
        const QSignalBlocker a(m_questions), b(m_cross);
        m_questions->clear();
        m_cross->clear();
        // Its empty column is what refresh() takes to mean no crossing.
        m_cross->addItem(u"（不交叉）"_qs, QString());
        for (const catalogue::Question *q : stats::questions(kind())) {
            auto *item = new QListWidgetItem(stats::questionLabel(kind(), *q), m_questions);
            item->setData(Qt::UserRole, q->column);
            if (stats::crossable(*q))
                m_cross->addItem(stats::questionLabel(kind(), *q), q->column);
        }
        // The entry for no crossing is always there, so a count of 1 means that the form has no
        // question to cross with.
        m_cross->setEnabled(m_cross->count() > 1);
    }
    refresh();
}

// Order of work: drop figures of another choice, get the selected question's result, start the
// background count, then fill the views. The views are filled from m_result even if the read
// failed.
void StatisticsWindow::refresh()
{
    // Emptied first, so a failed read leaves an empty view and not the figures of the previous
    // question.
    m_result = {};
    // The form is counted in the background as soon as it and the filters are chosen, so that its
    // questions are ready when the user picks them.
    const stats::Filter filter = m_filters->filter();
    // Changing only the question or the crossing keeps m_counts; another form or filter discards
    // all its figures.
    if (!m_counts || m_counts->kind != kind() || !(m_counts->filter == filter)) {
        m_counts = Counts{kind(), filter, {}, std::nullopt, std::nullopt};
        // The job is interrupted but not cancelled here. When it ends, collectCount() sees that
        // its form or filter no longer matches and starts the new count.
        if (m_countJob->isRunning())
            m_readers->interrupt(); // a count of what is no longer shown
    }
    const catalogue::Question *question = selectedQuestion();
    if (question) {
        ui::guarded(this, [&] {
            stats::Readers *readers = readersFor(kind());
            const stats::Source source(m_connection, readers);
            const QString crossColumn = m_cross->currentData().toString();
            const catalogue::Question *cross =
                crossColumn.isEmpty() ? nullptr : stats::findQuestion(kind(), crossColumn);
            // A question that cannot be crossed, or is chosen on both sides, is shown alone.
            const bool crossed = cross && stats::crossable(*question) && cross != question;
            // The readers read for one thing at a time: what the question needs is read first.
            const bool counted = kind() == Kind::Outputs
                                     ? m_counts->outputs.has_value()
                                     : m_counts->form || m_counts->questions.contains(question->column);
            // With no readers to use, the question is read on the window's connection and the
            // background count can go on. A question already counted needs no read, unless it is
            // crossed.
            if (readers && (crossed || !counted)) {
                readers->stopWarming(); // what is warm so far stays so
                stopCount();
            }
            const WaitCursor wait;
            if (crossed) {
                // Crossed results are not kept in m_counts, so they are read again on each
                // refresh.
                m_result = stats::analyseCross(source, kind(), *question, *cross, filter);
            } else if (kind() == Kind::Outputs) {
                // Checked again because stopCount() may have waited for this very figure.
                if (!m_counts->outputs)
                    m_counts->outputs = stats::countOutputs(source, filter);
                m_result = stats::analyseOutputs(*m_counts->outputs);
            } else if (m_counts->form) {
                m_result = stats::analyse(*m_counts->form, kind(), *question, filter);
            } else {
                // Figures are kept by column until the form or filter changes. If countQuestion()
                // throws, nothing is inserted and the next visit reads again.
                auto counted = m_counts->questions.constFind(question->column);
                if (counted == m_counts->questions.constEnd())
                    counted = m_counts->questions.insert(question->column,
                                                         stats::countQuestion(source, kind(), *question, filter));
                m_result = stats::analyse(*counted, kind(), *question, filter);
            }
        });
    }
    // Started only after the question's own read, as both may need the readers.
    countFormInBackground();
    {
        // Blocked because refilling the box would call showTable() for entries still being added;
        // showTable(0) follows once.
        const QSignalBlocker block(m_tableChoice);
        m_tableChoice->clear();
        // One entry per table, in the same order, so the index in the box is also the index in
        // m_result.tables.
        for (const stats::Table &t : m_result.tables)
            m_tableChoice->addItem(t.title == m_result.title ? u"主表"_qs : t.title);
    }
    showTable(0);
    showChart();
    const bool shown = !m_result.tables.isEmpty();
    m_copy->setEnabled(shown);
    m_saveTable->setEnabled(shown);
    m_saveChart->setEnabled(shown);
}

// An index out of range empties the view; that covers the -1 of an empty box and the 0 refresh()
// passes when there are no tables.
void StatisticsWindow::showTable(int index)
{
    m_table->clear();
    if (index < 0 || index >= m_result.tables.size()) {
        // clear() removes the items and headers but keeps the dimensions, so the empty grid has to
        // be taken away separately.
        m_table->setRowCount(0);
        m_table->setColumnCount(0);
        m_notes->clear();
        return;
    }
    const stats::Table &t = m_result.tables.at(index);
    m_table->setColumnCount(int(t.header.size()));
    m_table->setRowCount(int(t.rows.size()));
    m_table->setHorizontalHeaderLabels(t.header);
    for (int r = 0; r < int(t.rows.size()); ++r) {
        for (int c = 0; c < int(t.header.size()); ++c) {
            // value() gives an empty text where a row is shorter than the header. The first column
            // keeps the default alignment, the others are aligned right.
            auto *item = new QTableWidgetItem(t.rows.at(r).value(c));
            if (c > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_table->setItem(r, c, item);
        }
    }
    m_table->resizeColumnsToContents();
    m_notes->setText(t.notes.join(u'\n'));
}

void StatisticsWindow::showChart()
{
    QChart *old = m_chart->chart();
    if (m_result.tables.isEmpty()) {
        m_chart->setChart(new QChart);
    } else {
        m_chart->setChart(statswindow::makeChart(m_result.chart, pieShown()));
    }
    // setChart() leaves the previous chart to the caller. It is deleted only after the view has
    // let go of it.
    delete old;
}

// A pie can show a single series only, so a ticked box has no effect on a bar chart with two
// series or on another chart type. Saving asks here too, so the file matches the screen.
bool StatisticsWindow::pieShown() const
{
    return m_pie->isChecked() && m_result.chart.type == stats::Chart::Type::Bar && m_result.chart.series.size() == 1;
}

void StatisticsWindow::copyTable()
{
    const int index = m_tableChoice->currentIndex();
    if (index >= 0 && index < m_result.tables.size())
        QApplication::clipboard()->setText(m_result.tables.at(index).toTabText());
}

void StatisticsWindow::saveTable()
{
    const int index = m_tableChoice->currentIndex();
    if (index < 0 || index >= m_result.tables.size())
        return;
    QString path = ui::saveFileName(this, u"保存表格"_qs, u"CSV 文件 (*.csv);;Excel 97-2003 工作簿 (*.xls)"_qs,
                                    proposedName(u"统计表"_qs, selectedQuestion(), u"csv"_qs));
    if (path.isEmpty())
        return;
    // The suffix decides the format that is written, so a path must have one before it is passed
    // on.
    path = withSuffix(path, u"csv"_qs);
    if (const QString error = statswindow::saveTable(m_result.tables.at(index), path); !error.isEmpty())
        ui::warning(this, u"警告"_qs, u"保存表格失败：%1"_qs.arg(error));
}

void StatisticsWindow::saveChart()
{
    if (m_result.tables.isEmpty())
        return;
    const QSize size = statswindow::kSavedChartSize;
    const QSize pixels = size * statswindow::kSavedChartScale;
    // The PNG entry names the size in pixels, the SVG entry the unscaled size: at a scale of 2,
    // the first shows twice the width and height of the second.
    QString path = ui::saveFileName(this, u"保存图表"_qs,
                                    u"PNG 图片，%1×%2 像素 (*.png);;SVG 图形，%3×%4 (*.svg)"_qs.arg(pixels.width())
                                        .arg(pixels.height())
                                        .arg(size.width())
                                        .arg(size.height()),
                                    proposedName(u"统计图"_qs, selectedQuestion(), u"png"_qs));
    if (path.isEmpty())
        return;
    path = withSuffix(path, u"png"_qs);
    // The file is made from the result's figures, not from the chart in the view.
    if (const QString error = statswindow::saveChart(m_result.chart, pieShown(), path); !error.isEmpty())
        ui::warning(this, u"警告"_qs, u"保存图表失败：%1"_qs.arg(error));
}

void StatisticsWindow::writeReport()
{
    // The button is disabled during a report, but this is a public slot and can be called without
    // it.
    if (m_reportJob->isRunning())
        return;
    if (!reportWanted(this, m_connection, m_filters->filter()))
        return;
    QString path = ui::saveFileName(this, u"生成统计报告"_qs, u"PDF 文件 (*.pdf)"_qs,
                                    proposedName(u"统计报告"_qs, nullptr, u"pdf"_qs));
    if (path.isEmpty())
        return;
    path = withSuffix(path, u"pdf"_qs);
    // Disabled only after the dialogs, so backing out of one leaves the button usable. The
    // callback given to startReport() enables it again.
    m_report->setEnabled(false);
    startReport(this, *m_reportJob, m_progress, path, m_filters->filter(), [this] { m_report->setEnabled(true); });
}

// The close button, Escape and the title bar's close all arrive here. A running background count
// needs no question, as the destructor cancels it.
void StatisticsWindow::reject()
{
    // Taken back when the report is done meanwhile: its outcome shows and the window stays.
    if (m_reportJob->isRunning()
        && !ui::stopToClose(this, *m_reportJob, u"统计报告正在生成，是否停止生成并关闭窗口？"_qs))
        return;
    QDialog::reject();
}
