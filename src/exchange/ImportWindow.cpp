/*
 * Carries a chosen workbook through one import: staging it, asking before stored rows are
 * replaced, backing up, merging and reporting. Control runs from importClicked through stage to
 * askAndMerge, and findAgain leads back to askAndMerge when the stored rows changed during the
 * questions. Each of these three steps starts a job whose work fills a shared outcome object,
 * which the callback after it reads to choose the next step or message. The import stays marked as
 * running across the steps until finish() ends it, so every way out has to pass through there.
 */
#include "ImportWindow.h"

#include "db/Connection.h"
#include "db/Settings.h"
#include "jobs/Job.h"
#include "maintenance/Backup.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"
#include "ui/Inputs.h"
#include "ui/Jobs.h"
#include "ui/StatusHint.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <optional>

namespace {

// Built on the first call and handed out by reference afterwards, so the callbacks that report a
// failed import share one wording.
const QString &failedText()
{
    static const QString text = u"批量导入EXCEL失败!"_qs;
    return text;
}

} // namespace

// Both the window and its job keep hold of the connection passed in, so it must outlive the
// window. The controls used only during an import start hidden, and the job's progress signal
// feeds showProgress directly.
ImportWindow::ImportWindow(db::Connection &connection, QWidget *parent)
    : QDialog(parent), m_connection(connection), m_job(std::make_unique<jobs::Job>(u"import"_qs, &connection))
{
    setObjectName(u"Frm_import"_qs);
    setWindowTitle(u"数据导入"_qs);
    setFont(ui::songti(13));
    resize(520, 200);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(u"请选择要导入的EXCEL文件："_qs, this));
    auto *row = new QHBoxLayout;
    pathEdit = new QLineEdit(this);
    pathEdit->setObjectName(u"Edit1"_qs);
    pathEdit->setReadOnly(true);
    browseButton = new QPushButton(u"浏览"_qs, this);
    browseButton->setObjectName(u"SpeedButton1"_qs);
    browseButton->setFlat(true);
    row->addWidget(pathEdit, 1);
    row->addWidget(browseButton);
    layout->addLayout(row);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(u"ProgressBar1"_qs);
    ProgressBar1->hide();
    layout->addWidget(ProgressBar1);
    ProgressText = new QLabel(this);
    ProgressText->setObjectName(u"ProgressText"_qs);
    ProgressText->hide();
    layout->addWidget(ProgressText);
    // Stays visible but empty until a backup has been written. The text can be selected so that
    // the path can be copied.
    BackupLabel = new QLabel(this);
    BackupLabel->setObjectName(u"Label2"_qs);
    BackupLabel->setWordWrap(true);
    BackupLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(BackupLabel);
    importButton = new QPushButton(u"导  入(&I)"_qs, this);
    importButton->setObjectName(u"Button1"_qs);
    // Push buttons in a QDialog are auto-default unless told otherwise; switching that off keeps
    // Enter from starting an import through this button.
    importButton->setAutoDefault(false);
    layout->addWidget(importButton, 0, Qt::AlignRight);

    connect(browseButton, &QPushButton::clicked, this, &ImportWindow::browseClicked);
    connect(importButton, &QPushButton::clicked, this, &ImportWindow::importClicked);
    connect(m_job.get(), &jobs::Job::progress, this, &ImportWindow::showProgress);
    ui::onFocusIn(pathEdit, [this] { pathFieldEntered(); });
}

// Clears the hint here as well as in done(), because a window can be destroyed without being
// closed through done().
ImportWindow::~ImportWindow()
{
    ui::setStatusHint(QString());
}

// Answers from the flag and not from the job, since no job needs to be running while the overwrite
// questions are open.
bool ImportWindow::isWorking() const
{
    return m_importing;
}

db::Connection *ImportWindow::workConnection()
{
    return m_job->connection();
}

void ImportWindow::done(int result)
{
    if (m_job->isRunning()) {
        // The work may end while the clerk reads the question: then it is taken back, the outcome
        // shows instead and the window stays.  Else statements stop at once; the merge's transaction
        // rolls back, the tables stay as they were.
        if (!ui::stopToClose(this, *m_job, u"正在导入数据，是否取消导入？"_qs))
            return;
        // Puts the controls back and emits workFinished for the cancelled import before the dialog
        // closes, so the same window object is idle if it is shown again.
        finish();
    }
    ui::setStatusHint(QString());
    QDialog::done(result);
}

void ImportWindow::pathFieldEntered()
{
    ui::setStatusHint(u"点击浏览按钮选择要导入的文件"_qs);
}

void ImportWindow::browseClicked()
{
    // Two entries, both shown as "Excel(*.xls)": the first lists .xls files, the second .xlsx files.
    const QString file =
        ui::openFileName(this, u"请选择相应的Excel文件"_qs, u"Excel(*.xls) (*.xls);;Excel(*.xls) (*.xlsx)"_qs);
    // An empty result means that no file was chosen; the path picked earlier then stays.
    if (!file.isEmpty())
        pathEdit->setText(file);
}

void ImportWindow::importClicked()
{
    // The slot is public, so disabling the button alone would not keep a second call from starting
    // another import over the first.
    if (m_importing)
        return;
    if (pathEdit->text().isEmpty()) {
        ui::warning(this, u"警告"_qs, u"请选择相应的Excel文件路径！"_qs);
        return;
    }
    m_importing = true;
    // Forgets the backup of the previous import, so that each import takes its own, while repeated
    // question rounds within one import share it.
    m_backedUp = false;
    importButton->setEnabled(false);
    browseButton->setEnabled(false);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    ProgressText->clear();
    ProgressText->show();
    setCursor(Qt::BusyCursor);
    stage(pathEdit->text().trimmed());
}

// The common end of an import, whatever its outcome. The signal comes last, so a listener already
// finds isWorking() false and the buttons enabled. Callers with a message to show call this first,
// so listeners may hear of the end before the message is dismissed.
void ImportWindow::finish()
{
    unsetCursor();
    ProgressBar1->hide();
    ProgressText->hide();
    importButton->setEnabled(true);
    browseButton->setEnabled(true);
    m_importing = false;
    emit workFinished();
}

void ImportWindow::showProgress(int step, qint64 done, qint64 total)
{
    // The bar's share of each step, as long as the step took of the whole import at 50,000
    // questionnaires (bench_exchange_window), so that the bar moves evenly.
    const auto bar = [this, done, total](int from, int to) {
        // Multiplies before dividing, in 64 bits, so small fractions are not lost. With Merging at
        // 500 of 2,000 rows, 55 + 500 * 24 / 2000 gives 61. The total must not be zero.
        ProgressBar1->setValue(from + int(done * (to - from) / total));
    };
    const auto rows = [done, total](const QString &text) { return text.arg(done).arg(total); };
    switch (Step(step)) {
    case Reading:
        bar(0, 6);
        ProgressText->setText(u"正在读取工作簿：%1%"_qs.arg(done * 100 / total));
        break;
    case Staging:
        bar(6, 12);
        ProgressText->setText(rows(u"正在暂存工作簿：%1 / %2 行"_qs));
        break;
    case Staged:
        ProgressBar1->setValue(12);
        ProgressText->setText(u"正在查找库中同名的信息"_qs);
        break;
    // Sets no text of its own, so the one set by Staged stays up during the search.
    case Searching:
        bar(12, 15);
        break;
    // Not reported by the work: stage() calls this directly once the search has ended, before the
    // questions appear.
    case Found:
        ProgressBar1->setValue(15);
        break;
    case BackingUp:
        bar(15, 30);
        ProgressText->setText(u"正在备份数据库：%1%"_qs.arg(done * 100 / total));
        break;
    case CheckingBackup:
        bar(30, 41);
        ProgressText->setText(u"正在检查备份：%1%"_qs.arg(done * 100 / total));
        break;
    case Checking:
        bar(41, 43);
        ProgressText->setText(u"正在核对库中同名的信息"_qs);
        break;
    case Deleting:
        bar(43, 55);
        ProgressText->setText(rows(u"正在删除要覆盖的 %1 / %2 行"_qs));
        break;
    case Merging:
        bar(55, 79);
        ProgressText->setText(rows(u"已合并 %1 / %2 行"_qs));
        break;
    case Recording:
        bar(79, 85);
        ProgressText->setText(rows(u"正在记录本次导入以备撤销：%1 / %2 行"_qs));
        break;
    case Committing:
        bar(85, 100);
        ProgressText->setText(u"正在写入数据库文件：%1%"_qs.arg(done * 100 / total));
        break;
    // Comes between Staging and Staged, although it stands last in the enum. It holds the bar at
    // 12, where Staging ended, and changes only the text.
    case Screening:
        ProgressBar1->setValue(12);
        ProgressText->setText(u"正在按问卷规则核对工作簿中的答案"_qs);
        break;
    }
}

namespace {

// Filled by the staging work and read by the callback after it. If emptied is false, nothing else
// in it was filled; if failed is set, workbookError may still be empty, because only a
// WorkbookError supplies a text.
struct StageOutcome {
    bool emptied = true;
    QString workbookError; // what is wrong with the file
    bool failed = false;
    exchange::Duplicates duplicates;
    std::vector<checks::Finding> findings;
    QString leftEmpty;
};

// A backupError means that the merge was not attempted. The backup path can be set along with
// failed or changed, since the backup is written before the merge begins.
struct MergeOutcome {
    QString backup; // the file written before the merge, when this step wrote one
    QString backupError;
    bool changed = false; // other stored rows match now than those asked about
    bool failed = false;
    QString error;
    exchange::MergeCounts counts;
};

} // namespace

void ImportWindow::stage(const QString &path)
{
    auto staged = std::make_shared<StageOutcome>();
    // Drops what the previous workbook left behind, so its findings cannot be shown after this
    // import.
    m_findings.clear();
    m_leftEmpty.clear();
    m_job->start(
        [staged, path](jobs::Context &job) {
            db::Connection &c = job.connection();
            const jobs::Progress progress = job.reporter(Reading), staging = job.reporter(Staging),
                                 stagedStep = job.reporter(Staged), searching = job.reporter(Searching),
                                 screening = job.reporter(Screening);
            if (!exchange::emptyStaging(c)) {
                staged->emptied = false; // rows of an earlier import may still be there: merging them
                return;                  // would undo later changes
            }
            try {
                const exchange::StagedWorkbook layout = exchange::stageWorkbook(c, path, progress, staging);
                // Named by the workbook's sheet and row, which only the staged rows still know.  The columns
                // an earlier layout lacks are reported once, not row by row.
                screening(1, 1);
                staged->findings = checks::checkStaged(c, 0, layout.leftOut());
                staged->leftEmpty = exchange::missingColumnsNote(layout);
                stagedStep(1, 1);
                staged->duplicates = exchange::findDuplicates(c, searching);
            } catch (const exchange::WorkbookError &e) {
                staged->workbookError = QString::fromUtf8(e.what());
                staged->failed = true;
            } catch (const std::exception &) {
                staged->failed = true;
            }
        },
        [this, staged] {
            if (!staged->emptied) {
                finish();
                ui::plain(this, u"清空临时表信息失败"_qs);
            } else if (staged->failed) {
                finish();
                ui::warning(this, u"警告"_qs, failedText(), staged->workbookError);
            } else {
                m_findings = std::move(staged->findings);
                m_leftEmpty = staged->leftEmpty;
                showProgress(Found, 1, 1);
                askAndMerge(staged->duplicates);
            }
        },
        [this](const QString &) {
            // The file could not be opened: the first step, emptying the staging, is what failed.
            finish();
            ui::plain(this, u"清空临时表信息失败"_qs);
        });
}

// Asks only about the kinds of duplicates that were found; with none, the merge starts without a
// question. One refusal ends the whole import and leaves the later questions unasked.
void ImportWindow::askAndMerge(const exchange::Duplicates &duplicates)
{
    // The overwrite questions come next, each with its own 否.
    const std::pair<bool, QString> questions[] = {{!duplicates.kyglz.empty(), exchange::kyglzQuestion()},
                                                  {!duplicates.xmfzr.empty(), exchange::xmfzrQuestion()},
                                                  {!duplicates.ktcc.empty(), exchange::ktccQuestion()}};
    // Asked here while the worker waits with the staged workbook.
    for (const auto &[asked, text] : questions)
        if (asked && !ui::askDestructive(this, text)) {
            finish();
            return; // nothing has changed in the survey tables
        }

    auto merged = std::make_shared<MergeOutcome>();
    // A way back besides the undo: the whole file as it was, in the backup folder.
    const bool backUp = !m_backedUp;
    const db::Settings settings = db::Settings::load(QCoreApplication::arguments());
    // The duplicates are copied into the work because the reference belongs to the caller's
    // outcome object, while the work runs on after this method has returned.
    m_job->start(
        [merged, found = duplicates, backUp, settings](jobs::Context &job) mutable {
            db::Connection &c = job.connection();
            const jobs::Progress backupProgress = job.reporter(BackingUp),
                                 checkingBackup = job.reporter(CheckingBackup);
            // By the merge's steps, in their order.
            const std::array<jobs::Progress, 5> mergeSteps{job.reporter(Checking), job.reporter(Deleting),
                                                           job.reporter(Merging), job.reporter(Recording),
                                                           job.reporter(Committing)};
            // Uses the merge step's value as an index without a bounds check, so the array must
            // keep the order and number of the MergeStep values.
            const exchange::StepProgress steps = [mergeSteps](exchange::MergeStep step, qint64 done, qint64 total) {
                mergeSteps[std::size_t(step)](done, total);
            };
            if (backUp) {
                try {
                    exchange::carryAcross(c, found, [&] {
                        merged->backup =
                            maintenance::automaticBackup(c, settings.backupFolder, settings.backupKeep, backupProgress,
                                                         QDateTime::currentDateTime(), checkingBackup);
                    });
                } catch (const db::Error &e) {
                    merged->backupError = e.message();
                    // Without its backup the import goes no further: merge() is not reached.
                    return;
                }
            }
            try {
                merged->counts = exchange::merge(c, found, {}, steps);
            } catch (const exchange::DuplicatesChanged &) {
                merged->changed = true; // another copy stored or removed some of them while we asked
            } catch (const db::Error &e) {
                merged->failed = true;
                merged->error = e.message(); // a locked file or a full disk says so
            } catch (const std::exception &) {
                merged->failed = true;
            }
        },
        [this, merged] {
            // Handled before the outcome is judged, so the clerk sees where the backup is even if
            // the merge then failed, and a further round does not write a second one.
            if (!merged->backup.isEmpty()) {
                m_backedUp = true;
                BackupLabel->setText(u"导入前已备份到 "_qs + merged->backup);
            }
            if (!merged->backupError.isEmpty()) {
                finish();
                ui::warning(this, u"警告"_qs, u"导入前备份数据库失败，未导入：%1"_qs.arg(merged->backupError));
            } else if (merged->failed) {
                finish();
                ui::warning(this, u"警告"_qs, failedText(), merged->error);
            } else if (merged->changed) {
                // No finish() here: the import goes on, with its controls still disabled, into a
                // new search and new questions.
                ui::plain(this, exchange::duplicatesChangedNotice());
                findAgain();
            } else {
                ProgressBar1->setValue(100);
                finish();
                QStringList summary = exchange::importSummary(merged->counts);
                if (!m_leftEmpty.isEmpty())
                    summary << m_leftEmpty;
                ui::message(this, {ui::Icon::Information, u"提示"_qs, u"批量导入EXCEL成功!"_qs, ui::Buttons::Ok,
                                   summary.join(u'\n')});
                showFindings();
            }
        },
        [this](const QString &) {
            finish();
            ui::warning(this, u"警告"_qs, failedText());
        });
}

// Repeats only the search for duplicates, because the staged rows are still in the worker's
// connection. The workbook is not read again, and its findings stay valid.
void ImportWindow::findAgain()
{
    // Left without a value when the search throws, which the callback takes as a failed import.
    auto found = std::make_shared<std::optional<exchange::Duplicates>>();
    m_job->start(
        [found](jobs::Context &job) {
            try {
                *found = exchange::findDuplicates(job.connection());
            } catch (const std::exception &) {
                found->reset(); // the import fails
            }
        },
        [this, found] {
            if (*found) {
                askAndMerge(**found);
                return;
            }
            finish();
            ui::warning(this, u"警告"_qs, failedText());
        },
        [this](const QString &) {
            finish();
            ui::warning(this, u"警告"_qs, failedText());
        });
}

void ImportWindow::showFindings()
{
    if (m_findings.empty())
        return;
    // Limits the lines in the message box, not the saved list: with 23 findings, 20 are listed and
    // the last line says 3 more.
    const std::size_t shown = 20;
    QStringList lines;
    for (std::size_t i = 0; i < std::min(shown, m_findings.size()); ++i) {
        const checks::Finding &f = m_findings[i];
        // One arg() call fills all six places in a single pass, so a cell value that itself
        // contains something like %2 is not replaced.
        lines << u"%1 %2 %3 %4：%5（%6）"_qs.arg(f.table, f.key, f.subject, f.column, f.value, f.rule);
    }
    if (m_findings.size() > shown)
        lines << u"……另有 %1 处"_qs.arg(m_findings.size() - shown);
    const QString text =
        u"工作簿中有 %1 处答案不符合问卷规则（已照原样导入，请核对）。是否将完整清单保存为CSV文件？"_qs.arg(
            m_findings.size());
    if (ui::message(this, {ui::Icon::Question, u"操作提示"_qs, text, ui::Buttons::YesNo, lines.join(u'\n')})
        != ui::Answer::Yes)
        return;
    const QString file = ui::csvTarget(this, u"保存核查清单"_qs, u"导入核查-"_qs);
    if (file.isEmpty())
        return;
    QSaveFile out(file);
    const QByteArray bytes = checks::toCsv(m_findings);
    // QSaveFile puts the bytes under the chosen name only at commit(), so a failed open or a short
    // write leaves a file already there as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        ui::failure(this, u"写入文件失败：%1"_qs.arg(file), out.errorString());
        return;
    }
    ui::info(this, u"已保存 %1 处到 %2"_qs.arg(m_findings.size()).arg(file));
}
