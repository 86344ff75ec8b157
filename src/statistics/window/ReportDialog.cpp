/*
 * Collects the filters and a target path in a dialog and has a background job write the PDF. A
 * click on the write button goes through reportWanted, which counts the matches, then the file
 * prompt, then startReport, which ties the progress bar to the job and shows the outcome. Both
 * helpers take the window, job or connection as arguments and touch no member of the dialog. The
 * write button stays disabled from the start of a run until the job's end calls back.
 */
#include "ReportDialog.h"

#include "FilterPanel.h"

#include "db/Settings.h"
#include "jobs/Job.h"
#include "statistics/Analysis.h"
#include "statistics/StatisticsSource.h"
#include "statistics/report/ReportTrail.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"
#include "ui/Jobs.h"

#include <QCoreApplication>

#include <QDate>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

ReportDialog::ReportDialog(db::Connection &connection, QWidget *parent) : QDialog(parent), m_connection(connection)
{
    setObjectName(u"ReportDialog"_qs);
    setWindowTitle(u"生成统计报告"_qs);
    setFont(ui::songti(13));
    m_filters = new FilterPanel(this);
    m_write = new QPushButton(u"生成报告(&G)…"_qs, this);
    m_write->setObjectName(u"writeButton"_qs);
    auto *close = new QPushButton(u"关闭"_qs, this);
    close->setObjectName(u"closeButton"_qs);
    // Push buttons in a dialog are auto-default; without this, Enter could close the window
    // instead of going to the report button.
    close->setAutoDefault(false);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(u"reportProgress"_qs);
    m_progress->setVisible(false);
    m_job = new jobs::Job(u"report"_qs, &m_connection, this);

    auto *layout = new QVBoxLayout(this);
    auto *about =
        new QLabel(u"报告包括封面（研究、筛选条件、日期、各类问卷数）、目录和每份问卷每道题的统计表与图。"_qs, this);
    about->setWordWrap(true);
    layout->addWidget(about);
    layout->addWidget(m_filters);
    layout->addWidget(m_progress);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_write);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(m_write, &QPushButton::clicked, this, &ReportDialog::writeReport);
    connect(close, &QPushButton::clicked, this, &ReportDialog::reject);
    ui::guarded(this, [this] { m_filters->fillChoices(stats::Source(m_connection)); });
}

namespace {

struct ReportOutcome {
    QString error; // empty on success
    int pages = 0;
};

} // namespace

void startReport(QWidget *window, jobs::Job &job, QProgressBar *bar, const QString &path, const stats::Filter &filter,
                 std::function<void()> ended)
{
    // The cross-tables as qsd.ini chooses them, read where the program read its settings at start.
    const QStringList crosses =
        db::Settings::load(QCoreApplication::arguments()).reportCrosses.value_or(stats::defaultCrosses());
    bar->setValue(0);
    bar->setVisible(true);
    // The total arrives with each step, so the maximum is set before the value. With `bar` as
    // context, the connection goes when the bar is destroyed.
    const auto progress = QObject::connect(&job, &jobs::Job::progress, bar, [bar](int, qint64 done, qint64 total) {
        bar->setMaximum(int(total));
        bar->setValue(int(done));
    });
    // The handler must disconnect itself, but its handle exists only once connect has returned;
    // the shared pointer is captured first and filled after. Left connected, a second report on
    // the same job would run the first one's `ended` again.
    const auto over = std::make_shared<QMetaObject::Connection>();
    *over = QObject::connect(&job, &jobs::Job::ended, bar, [bar, progress, over, ended] {
        QObject::disconnect(progress);
        QObject::disconnect(*over);
        bar->setVisible(false);
        ended();
    });
    const auto show = [window, path](const ReportOutcome &outcome) {
        if (outcome.error.isEmpty())
            ui::info(window, u"统计报告已生成：%1（共 %2 页）"_qs.arg(QFileInfo(path).fileName()).arg(outcome.pages));
        else
            ui::warning(window, u"警告"_qs, u"生成统计报告失败：%1"_qs.arg(outcome.error));
    };
    // The work outlives this call, so path, filter and cross-tables are captured by value.
    job.run<ReportOutcome>(
        [path, filter, crosses](jobs::Context &c) {
            report::Progress steps;
            steps.cancel = c.cancelFlag();
            steps.step = [&c](int done, int total) { c.progress(done, total); };
            const stats::Study study = stats::analyseStudy(stats::Source(c.connection()), filter, {}, crosses);
            const report::Written written = report::writeRecordedReport(c.connection(), path, study, steps);
            return ReportOutcome{written.error, written.pages};
        },
        show,
        [show](const QString &error) {
            // A failure the job hands over as text becomes an outcome with 0 pages, and so ends in
            // the same warning as an error the writer returned.
            show({error, 0});
        });
}

bool reportWanted(QWidget *parent, db::Connection &connection, const stats::Filter &filter)
{
    qint64 matched = -1;
    try {
        matched = stats::matching(stats::Source(connection), filter);
    } catch (const std::exception &) {
        return true; // the report's own reading reports the failure
    }
    // With 3 matches the question is skipped; with 0 the answer decides.
    return matched > 0 || ui::ask(parent, u"没有符合条件的调查表，仍要生成报告吗？"_qs);
}

void ReportDialog::writeReport()
{
    if (m_job->isRunning())
        return;
    if (!reportWanted(this, m_connection, m_filters->filter()))
        return;
    QString path = ui::saveFileName(this, u"生成统计报告"_qs, u"PDF 文件 (*.pdf)"_qs,
                                    u"统计报告-"_qs + QDate::currentDate().toString(u"yyyyMMdd"_qs) + u".pdf"_qs);
    if (path.isEmpty())
        return;
    // "study" becomes "study.pdf", while "study.v2" already has a suffix and stays as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += u".pdf"_qs;
    m_write->setEnabled(false);
    startReport(this, *m_job, m_progress, path, m_filters->filter(), [this] { m_write->setEnabled(true); });
}

// Esc and the title bar's close button also end up here through QDialog, so a running job is asked
// about on those ways out too.
void ReportDialog::reject()
{
    // Taken back when the report is done meanwhile: its outcome shows and the window stays.
    if (m_job->isRunning() && !ui::stopToClose(this, *m_job, u"统计报告正在生成，是否停止生成并关闭窗口？"_qs))
        return;
    QDialog::reject();
}
