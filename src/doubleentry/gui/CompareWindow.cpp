/*
 * Compares two chosen files on a job and shows the differences in a table, from which a report can
 * be saved or a query raised. runCompare hands copies of the paths and keys to the job, whose
 * result comes back into m_comparison and m_databases and is shown by showResult; a failure clears
 * the display instead. Saving works from m_comparison, while raising a query goes from the text of
 * a table row back to the matching entry in m_comparison and on to the stored questionnaire. The
 * table's rows must therefore belong to the comparison currently held.
 */
#include "CompareWindow.h"

#include "dataqueries/DataQueries.h"
#include "dataqueries/FieldMarks.h"
#include "db/Connection.h"
#include "db/RowSet.h"

#include "doubleentry/Report.h"
#include "jobs/Job.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// What the job hands back in one piece, so that the window replaces the comparison and the list of
// its databases together.
struct Compared {
    doubleentry::Comparison comparison;
    std::vector<doubleentry::ComparedDatabase> databases;
};

QLineEdit *keyBox(QWidget *parent, const char *name)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEchoMode(QLineEdit::Password);
    box->setPlaceholderText(u"数据库文件的密码（不填则用本系统的数据库密码）"_qs);
    return box;
}

} // namespace

CompareWindow::CompareWindow(const QString &defaultKey, QWidget *parent, db::Connection *connection)
    : QDialog(parent), m_defaultKey(defaultKey), m_connection(connection),
      m_job(new jobs::Job(u"compare"_qs, nullptr, this))
{
    setObjectName(u"CompareWindow"_qs);
    setWindowTitle(u"双录入比对"_qs);
    setFont(ui::songti(13));
    resize(1000, 640);

    sourceA = new QLineEdit(this);
    sourceA->setObjectName(u"sourceA"_qs);
    sourceB = new QLineEdit(this);
    sourceB->setObjectName(u"sourceB"_qs);
    keyA = keyBox(this, "keyA");
    keyB = keyBox(this, "keyB");
    browseA = new QPushButton(u"浏览"_qs, this);
    browseA->setObjectName(u"browseA"_qs);
    browseB = new QPushButton(u"浏览"_qs, this);
    browseB->setObjectName(u"browseB"_qs);
    compareButton = new QPushButton(u"比  对(&C)"_qs, this);
    compareButton->setObjectName(u"compareButton"_qs);
    compareButton->setDefault(true);
    saveButton = new QPushButton(u"保存结果(&S)"_qs, this);
    saveButton->setObjectName(u"saveButton"_qs);
    saveButton->setEnabled(false);
    raiseButton = new QPushButton(u"提出质疑(&Z)"_qs, this);
    raiseButton->setObjectName(u"raiseQueryButton"_qs);
    raiseButton->setEnabled(false);
    // Without a connection there is no database to raise a query in, so the button is not shown at
    // all.
    raiseButton->setVisible(connection != nullptr);
    summary = new QLabel(this);
    summary->setObjectName(u"summary"_qs);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    differences = new QTableWidget(this);
    differences->setObjectName(u"differences"_qs);
    differences->setEditTriggers(QAbstractItemView::NoEditTriggers);
    differences->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The column count and the titles come from the same header as the saved report; the handlers
    // below rely on its positions 0, 1, 3 and 7.
    differences->setColumnCount(int(doubleentry::reportHeader().size()));
    differences->setHorizontalHeaderLabels(doubleentry::reportHeader());
    differences->verticalHeader()->hide();

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(u"第一次录入（A）："_qs, this), 0, 0);
    grid->addWidget(sourceA, 0, 1);
    grid->addWidget(browseA, 0, 2);
    grid->addWidget(keyA, 1, 1);
    grid->addWidget(new QLabel(u"第二次录入（B）："_qs, this), 2, 0);
    grid->addWidget(sourceB, 2, 1);
    grid->addWidget(browseB, 2, 2);
    grid->addWidget(keyB, 3, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(compareButton);
    buttons->addWidget(saveButton);
    buttons->addWidget(raiseButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addWidget(summary);
    layout->addWidget(differences, 1);

    connect(browseA, &QPushButton::clicked, this, [this] { browse(sourceA, u"请选择第一次录入的文件"_qs); });
    connect(browseB, &QPushButton::clicked, this, [this] { browse(sourceB, u"请选择第二次录入的文件"_qs); });
    connect(compareButton, &QPushButton::clicked, this, &CompareWindow::runCompare);
    connect(saveButton, &QPushButton::clicked, this, &CompareWindow::saveResult);
    connect(raiseButton, &QPushButton::clicked, this, [this] {
        // With no current cell the row is -1 and the click does nothing. The guard takes errors
        // that raiseQuery does not catch itself.
        if (differences->currentRow() >= 0)
            ui::guarded(this, [this] { raiseQuery(differences->currentRow()); });
    });
    connect(differences, &QTableWidget::currentCellChanged, this, [this](int row) {
        // Only a row with a column name (7) and no output category (3) is about a single answer.
        // The row test has to come before the item() calls, because the row is -1 when no cell is
        // current and item() then returns null.
        raiseButton->setEnabled(m_connection && row >= 0 && !differences->item(row, 7)->text().isEmpty()
                                && differences->item(row, 3)->text().isEmpty());
    });
}

void CompareWindow::browse(QLineEdit *target, const QString &caption)
{
    const QString file = ui::openFileName(this, caption, u"交换工作簿或数据库文件 (*.xls *.db);;所有文件 (*)"_qs);
    if (!file.isEmpty())
        target->setText(file);
}

bool CompareWindow::isComparing() const
{
    return m_job->isRunning();
}

// The one exit that closing, Esc and accept() pass through, so the job is cancelled whichever way
// the dialog ends.
void CompareWindow::done(int result)
{
    m_job->cancel(); // a comparison only reads: closing stops it without asking
    QDialog::done(result);
}

void CompareWindow::runCompare()
{
    // The wait at the end of this method keeps processing events, so a second call can arrive
    // while the first is still waiting; it is dropped here.
    if (m_job->isRunning())
        return;
    // Blanks around a path are cut off, so a box holding only spaces counts as empty. The focus
    // then goes to the first box that is empty, A before B.
    const QString a = sourceA->text().trimmed(), b = sourceB->text().trimmed();
    if (a.isEmpty() || b.isEmpty()) {
        ui::warning(this, u"警告"_qs, u"请选择要比对的两个文件！"_qs);
        (a.isEmpty() ? sourceA : sourceB)->setFocus();
        return;
    }
    // An empty box stands for the default key. The key is not trimmed, so a box with a single
    // space is passed on as that space.
    auto keyOf = [this](QLineEdit *box) { return box->text().isEmpty() ? m_defaultKey : box->text(); };
    compareButton->setEnabled(false);
    setCursor(Qt::BusyCursor);
    // The files are read on the job's thread, each on a connection of its own; a cancel stops the
    // comparison between its steps.
    m_job->run<std::optional<Compared>>(
        [a, b, keyA = keyOf(keyA), keyB = keyOf(keyB)](jobs::Context &c) -> std::optional<Compared> {
            // This function runs on the job's thread and uses only its captured strings and the
            // job's context; the widgets belong to the window's thread and were read beforehand.
            const doubleentry::Source sa = doubleentry::load(a, keyA);
            // The flag is looked at only between steps, so a cancel during a load takes effect
            // once that load has returned.
            if (c.cancelled())
                return std::nullopt;
            const doubleentry::Source sb = doubleentry::load(b, keyB);
            if (c.cancelled())
                return std::nullopt;
            Compared compared{doubleentry::compare(sa, sb), {}};
            // Only sources that are databases are listed, each with the key it was opened with.
            // Two workbooks leave the list empty, a workbook and a database give one entry.
            if (sa.database)
                compared.databases.push_back({a, keyA});
            if (sb.database)
                compared.databases.push_back({b, keyB});
            return compared;
        },
        [this](std::optional<Compared> compared) {
            // A cancelled comparison brings no value; the earlier result and its table then stay
            // as they are.
            if (compared) {
                m_comparison = std::move(compared->comparison);
                m_databases = std::move(compared->databases);
                showResult();
                if (!m_comparison->anyDifference())
                    ui::info(this, u"两次录入完全一致"_qs);
            }
            emit compareFinished();
        },
        [this](const QString &failure) {
            showFailure(failure);
            emit compareFinished();
        });
    // The click returns with the outcome shown, as a comparison of small files always did; meanwhile
    // the window paints, and closing it stops the comparison.
    QEventLoop waiting;
    // Connected before the running test, so an end cannot slip in between. The loop is entered
    // only while the job runs, since after the end nothing would be left to quit it.
    connect(m_job, &jobs::Job::ended, &waiting, &QEventLoop::quit);
    if (m_job->isRunning())
        waiting.exec();
    // Reached after success, failure and cancel alike, so the button and cursor are restored in
    // each case.
    compareButton->setEnabled(true);
    unsetCursor();
}

void CompareWindow::showFailure(const QString &failure)
{
    // The grid must not go on showing another pair's differences under the new file names.
    m_comparison.reset();
    summary->clear();
    differences->setRowCount(0);
    saveButton->setEnabled(false);
    ui::warning(this, u"警告"_qs, failure);
}

// Needs m_comparison to be set; runCompare stores it just before calling.
void CompareWindow::showResult()
{
    const std::vector<QStringList> rows = doubleentry::reportRows(*m_comparison);
    summary->setText(doubleentry::summaryLines(*m_comparison).join(u'\n'));
    // Going through zero rows drops the old items and the current cell. Setting the new count
    // alone would keep old cells wherever a new row has fewer values.
    differences->setRowCount(0);
    differences->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < int(rows[size_t(r)].size()); ++c)
            differences->setItem(r, c, new QTableWidgetItem(rows[size_t(r)][c]));
    differences->resizeColumnsToContents();
    // A comparison without differences can be saved too.
    saveButton->setEnabled(true);
}

// A public slot, so it checks its row and state again and does not rely on the button having been
// enabled.
void CompareWindow::raiseQuery(int row)
{
    if (!m_connection || !m_comparison || row < 0 || row >= differences->rowCount())
        return;
    // A row of a questionnaire's own answer: its title, key and column (an output's row names its category).
    const QString title = differences->item(row, 0)->text(), key = differences->item(row, 1)->text();
    const QString column = differences->item(row, 7)->text();
    if (column.isEmpty() || !differences->item(row, 3)->text().isEmpty()) {
        ui::info(this, u"请选择一份调查表中一个答案的差异"_qs);
        return;
    }
    // The table holds only text, so the entry is looked up again by form title and key. The title
    // is needed because the same key may occur under more than one kind.
    const doubleentry::QuestionnaireDifference *item = nullptr;
    for (const doubleentry::QuestionnaireDifference &d : m_comparison->items)
        if (catalogue::form(d.kind).title == title && d.key == key)
            item = &d;
    const doubleentry::FieldDifference *field = nullptr;
    if (item)
        for (const doubleentry::FieldDifference &f : item->fields)
            if (f.column == column)
                field = &f;
    // No entry of the comparison matches the row, so there are no two typed values to quote and
    // nothing is raised.
    if (!field)
        return;
    // The questionnaire of the same key in this database, found as the comparison pairs them.
    const catalogue::Form &form = catalogue::form(item->kind);
    // Only the performance form is asked for its project name. The others select an empty text in
    // its place, so every result has four columns and index 3 exists for each kind.
    const db::RowSet stored = m_connection->query(
        uR"(select "GUID", "单位名称", "填写日期", )"_qs
        + (item->kind == catalogue::Kind::Performance ? u"\"项目名称\""_qs : u"''"_qs) + u" from "_qs + form.table);
    QString guid;
    // The key is worked out for each stored row with the function of its kind and compared as
    // text; the scan ends at the first row that yields a GUID.
    for (qsizetype r = 0; r < stored.rowCount() && guid.isEmpty(); ++r) {
        const QString here = item->kind == catalogue::Kind::ResearchManager
                                 ? doubleentry::researchManagerKey(stored.value(r, 1))
                             : item->kind == catalogue::Kind::NonStakeholder
                                 ? doubleentry::nonStakeholderKey(stored.value(r, 1), stored.value(r, 2))
                                 : doubleentry::performanceKey(stored.value(r, 3));
        if (here == key)
            guid = stored.value(r, 0);
    }
    if (guid.isEmpty()) {
        ui::info(this, u"本库中没有“%1”的%2，不能提出质疑"_qs.arg(key, form.title));
        return;
    }
    // Both values go into one arg() call, which fills the places in a single pass. With two
    // chained calls, a typed answer containing "%2" would itself be filled in.
    const QString text = u"两次录入不一致：A“%1”，B“%2”"_qs.arg(field->a, field->b);
    try {
        dataqueries::raise(*m_connection, {form.table, guid, column, text}, dataqueries::userRights());
    } catch (const db::Error &e) {
        // A refusal by the database layer is shown as its own message, and the window stays open
        // with its result.
        ui::info(this, e.message());
        return;
    }
    ui::info(this, u"已提出质疑：%1"_qs.arg(text));
}

void CompareWindow::saveResult()
{
    if (!m_comparison)
        return;
    QString file = ui::saveFileName(this, u"保存比对结果"_qs, u"CSV 文件 (*.csv);;Excel(*.xls) (*.xls)"_qs);
    if (file.isEmpty())
        return;
    // A name without an ending gets the first filter's: "result" becomes "result.csv", while
    // "result.xls" stays as it is.
    if (QFileInfo(file).suffix().isEmpty())
        file += u".csv"_qs;
    try {
        // The databases go along with the comparison they were read for; both were set by the same
        // run.
        doubleentry::saveRecordedReport(*m_comparison, file, m_databases);
    } catch (const doubleentry::ReportError &e) {
        ui::warning(this, u"警告"_qs, e.message());
        return;
    }
    ui::info(this, u"比对结果已保存"_qs);
}
