/*
 * Dialog that writes the stored questionnaires either to one exchange workbook or to a folder of
 * analysis files. Each click handler first checks that rows are stored, then asks for a target,
 * then calls startWork and hands three callables to the job: the work, its normal end and its
 * error. The work leaves its result in a shared outcome object that the normal end reads and
 * reports. Both exports share one job and one progress panel, so they exclude each other, and each
 * ending has to go through endWork before the controls are usable again.
 */
#include "ExportWindow.h"

#include "analysis/AnalysisExport.h"
#include "db/Connection.h"
#include "exchange/Exchange.h"
#include "jobs/Job.h"
#include "maintenance/AuditTrail.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"
#include "ui/Jobs.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

ExportWindow::ExportWindow(db::Connection &connection, QWidget *parent)
    : QDialog(parent), m_connection(connection), m_job(std::make_unique<jobs::Job>(u"export"_qs, &connection))
{
    setObjectName(u"Frm_export"_qs);
    setWindowTitle(u"数据导出"_qs);
    setFont(ui::songti(13));
    resize(420, 220);

    auto *layout = new QVBoxLayout(this);
    exportButton = new QPushButton(u"导出成EXCEL文件"_qs, this);
    exportButton->setObjectName(u"Button1"_qs);
    exportButton->setMinimumHeight(36);
    layout->addStretch();
    layout->addWidget(exportButton, 0, Qt::AlignHCenter);
    layout->addStretch();

    auto *analysis = new QHBoxLayout;
    auto *formatLabel = new QLabel(u"分析用文件格式："_qs, this);
    AnalysisFormat = new QComboBox(this);
    AnalysisFormat->setObjectName(u"AnalysisFormat"_qs);
    // The item data carries the format that AnalysisButtonClick casts back, so the texts and their
    // order can change without touching the handler.
    AnalysisFormat->addItem(u"SPSS (.sav)"_qs, int(analysis::Format::Sav));
    AnalysisFormat->addItem(u"Stata (.dta)"_qs, int(analysis::Format::Dta));
    AnalysisFormat->addItem(u"CSV (UTF-8，附编码表)"_qs, int(analysis::Format::Csv));
    formatLabel->setBuddy(AnalysisFormat);
    AnalysisButton = new QPushButton(u"导出分析用文件(&A)"_qs, this);
    AnalysisButton->setObjectName(u"AnalysisButton"_qs);
    analysis->addWidget(formatLabel);
    analysis->addWidget(AnalysisFormat, 1);
    analysis->addWidget(AnalysisButton);
    layout->addLayout(analysis);
    layout->addStretch();

    Panel1 = new QWidget(this);
    Panel1->setObjectName(u"Panel1"_qs);
    auto *panelLayout = new QVBoxLayout(Panel1);
    auto *label = new QLabel(u"系统正在导出,     请稍候......"_qs, Panel1);
    label->setObjectName(u"Panel1Caption"_qs);
    label->setAlignment(Qt::AlignCenter);
    ProgressBar1 = new QProgressBar(Panel1);
    ProgressBar1->setObjectName(u"ProgressBar1"_qs);
    ProgressText = new QLabel(Panel1);
    ProgressText->setObjectName(u"ProgressText"_qs);
    ProgressText->setAlignment(Qt::AlignCenter);
    panelLayout->addWidget(label);
    panelLayout->addWidget(ProgressBar1);
    panelLayout->addWidget(ProgressText);
    Panel1->hide();
    layout->addWidget(Panel1);

    connect(exportButton, &QPushButton::clicked, this, &ExportWindow::exportClicked);
    connect(AnalysisButton, &QPushButton::clicked, this, &ExportWindow::AnalysisButtonClick);
    connect(m_job.get(), &jobs::Job::progress, this, [this](int, qint64 done, qint64 total) {
        ProgressBar1->setValue(int(done * 100 / total));
        // The line of text comes from whichever function startWork stored last, since this one
        // connection serves both exports.
        if (m_describe)
            ProgressText->setText(m_describe(done, total));
    });
}

// Defined here, where the full jobs::Job type is included, because destroying the unique_ptr that
// holds it needs the complete type.
ExportWindow::~ExportWindow() = default;

bool ExportWindow::isWorking() const
{
    return m_job->isRunning();
}

// QDialog sends accept, reject and the title bar's close through done, so this one override guards
// them all. While the job runs, the window closes only if stopToClose returns true.
void ExportWindow::done(int result)
{
    if (m_job->isRunning()) {
        // Taken back when the export ends meanwhile: its outcome shows and the window stays.
        if (!ui::stopToClose(this, *m_job, u"正在导出数据，是否取消导出？"_qs))
            return;
        endWork(); // the file is left as it was; nothing else was changed
    }
    QDialog::done(result);
}

// Call it before the job starts, so that the reset bar and text cannot wipe out the first figures.
// `describe` turns raw figures into the text under the bar: for the workbook, 600 of 1000 reads
// 300 / 500 while the bar stands at 60.
void ExportWindow::startWork(std::function<QString(qint64, qint64)> describe)
{
    m_describe = std::move(describe);
    Panel1->show();
    exportButton->setEnabled(false);
    AnalysisButton->setEnabled(false);
    ProgressBar1->setValue(0);
    ProgressText->clear();
    setCursor(Qt::BusyCursor);
}

// Undoes startWork, except that m_describe stays until the next start replaces it. The endings
// call it before they open a message box, so the box does not appear over a busy cursor and a
// visible progress panel.
void ExportWindow::endWork()
{
    unsetCursor();
    Panel1->hide();
    exportButton->setEnabled(true);
    AnalysisButton->setEnabled(true);
    emit workFinished();
}

namespace {

// Held by a shared_ptr that both the work and the normal end capture, so it outlives
// exportClicked. readFailed is a flag of its own, so a failed read counts even when the engine
// gave no text.
struct ExportOutcome {
    bool readFailed = false;
    QString readError; // the engine's words when the read failed
    bool empty = false;
    QString failure; // empty on success
    exchange::ExportResult written;
};

// Nothing to export; a stored kind the workbook cannot hold is named, so that nobody looks for it there.
void nothingToExport(QWidget *parent, qint64 leftOut)
{
    // exportSummary takes a whole result, so a blank one is filled with just these two facts and
    // its row counts stay 0.
    exchange::ExportResult none;
    none.empty = true;
    none.flyxgzLeftOut = leftOut;
    ui::message(parent, {ui::Icon::Information, u"提示"_qs, u"没有需要导出的数据，请先填写完调查问卷后再导出"_qs,
                         ui::Buttons::Ok, exchange::exportSummary(none).join(u'\n')});
}

} // namespace

void ExportWindow::exportClicked()
{
    if (m_job->isRunning())
        return;
    try {
        if (!exchange::anythingToExport(m_connection)) {
            nothingToExport(this, exchange::leftOutOfExport(m_connection));
            return;
        }
    } catch (const db::Error &e) {
        ui::failure(this, u"返回信息失败"_qs, e);
        return;
    }
    // The format by the extension: .xlsx for Excel 2007 and later, else Excel 97-2003.
    QString file = ui::saveFileName(this, QString(), u"*.xls (*.xls);;*.xlsx (*.xlsx)"_qs);
    // A blank name ends the export here, before startWork, so there is no state to restore.
    if (file.trimmed().isEmpty())
        return;
    // Assigned back to the same variable, so the name written to and the name shown in the closing
    // message are the same.
    file = exchange::withXlsExtension(file);

    // The writer's figures count every row twice: once as it is read, once as its cells are written.
    startWork([](qint64 done, qint64 total) { return u"已写出 %1 / %2 行"_qs.arg(done / 2).arg(total / 2); });
    auto outcome = std::make_shared<ExportOutcome>();
    m_job->start(
        [outcome, file](jobs::Context &c) {
            exchange::ExportResult written;
            try {
                written = exchange::exportWorkbook(c.connection(), file, c.reporter(), [&c] { return c.cancelled(); });
            } catch (const db::Error &e) {
                // Caught inside the work so that the normal end can show it under the read-failure
                // title. The early return leaves the other fields at their defaults, which look
                // like success, so readFailed has to be tested first.
                outcome->readFailed = true;
                outcome->readError = e.message();
                return;
            }
            outcome->empty = written.empty; // removed meanwhile by another copy
            outcome->failure = written.error;
            outcome->written = written;
        },
        [this, outcome, file] {
            // Of the tests below, `empty` must come before the last branch, which would otherwise
            // send the user to a file that was not written.
            endWork();
            if (outcome->readFailed)
                ui::failure(this, u"返回信息失败"_qs, outcome->readError);
            else if (outcome->empty)
                nothingToExport(this, outcome->written.flyxgzLeftOut);
            else if (!outcome->failure.isEmpty())
                ui::engineError(this, outcome->failure);
            else
                ui::message(this, {ui::Icon::None, ui::applicationTitle(), u"系统完毕，请到"_qs + file + u"里查看！"_qs,
                                   ui::Buttons::Ok, exchange::exportSummary(outcome->written).join(u'\n')});
        },
        [this](const QString &error) {
            endWork();
            ui::engineError(this, error);
        });
}

namespace {

struct AnalysisOutcome {
    QString failure;
    analysis::Summary summary;
};

} // namespace

void ExportWindow::AnalysisButtonClick()
{
    if (m_job->isRunning())
        return;
    // Read once and captured by value, so the files checked for overwriting and the files written
    // are of the same format.
    const auto format = analysis::Format(AnalysisFormat->currentData().toInt());
    try {
        if (analysis::storedRows(m_connection) == 0) {
            ui::info(this, u"没有需要导出的数据，请先填写完调查问卷后再导出"_qs);
            return;
        }
    } catch (const db::Error &e) {
        ui::failure(this, u"返回信息失败"_qs, e);
        return;
    }
    const QString folder = ui::folderName(this, u"选择保存分析用文件的文件夹"_qs);
    if (folder.trimmed().isEmpty())
        return;
    // Existing targets are gathered first and put into a single question, by file name without the
    // folder. Refusing it returns before startWork, with no file touched.
    QStringList existing;
    for (const QString &file : analysis::targetFiles(folder, format))
        if (QFileInfo::exists(file))
            existing << QFileInfo(file).fileName();
    if (!existing.isEmpty()
        && !ui::askDestructive(this, u"文件夹中已有 %1，是否覆盖？"_qs.arg(existing.join(u"、"_qs))))
        return;

    // These figures are shown as they come, without the workbook's halving: 40 of 200 reads 40 /
    // 200.
    startWork([](qint64 done, qint64 total) { return u"已写出 %1 / %2 行"_qs.arg(done).arg(total); });
    auto outcome = std::make_shared<AnalysisOutcome>();
    m_job->start(
        [outcome, folder, format](jobs::Context &c) {
            // Each file is replaced whole or not at all, and none once the export is cancelled.
            try {
                outcome->summary = analysis::exportAll(c.connection(), folder, format, c.reporter(),
                                                       {c.cancelFlag(), [&c] { return c.cancelled(); }});
            } catch (const analysis::FileError &e) {
                // Both kinds of error end as plain text in `failure` and are shown alike, whereas
                // the workbook export gives db::Error a title of its own.
                outcome->failure = e.message();
            } catch (const db::Error &e) {
                outcome->failure = e.message();
            }
        },
        [this, outcome] {
            endWork();
            if (!outcome->failure.isEmpty())
                ui::engineError(this, outcome->failure);
            else
                ui::info(this, outcome->summary.lines(20).join(u'\n'));
        },
        [this](const QString &error) {
            // This ending shows the job's own text and does not look at `outcome`. Without endWork
            // here both buttons would stay disabled after an error.
            endWork();
            ui::engineError(this, error);
        });
}
