/*
 * Imports an exchange workbook into the survey tables on the interface thread. The rows first go
 * into staging tables, then those that clash with stored rows are looked up, the user is asked
 * about them, the database is backed up, and only then are the staged rows merged. Staging, search
 * and merge share the window's one connection and must run in that order. If the clashes change
 * while the questions are open, the search and the questions are repeated without reading the
 * workbook again. Button1Click locks the controls around the whole run, and runImport reports each
 * outcome itself.
 */
#include "Unit_import.h"

#include "exchange/Exchange.h"
#include "db/Connection.h"
#include "db/Settings.h"
#include "maintenance/Backup.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"
#include "ui/Inputs.h"
#include "ui/StatusHint.h"
#include "ui/WaitCursor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TFrm_import::TFrm_import(db::Connection &connection, QWidget *parent) : QDialog(parent), m_connection(connection)
{
    setObjectName(u"Frm_import"_qs);
    setWindowTitle(u"数据导入"_qs);
    setFont(ui::songti(13));
    resize(520, 200);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(u"请选择要导入的EXCEL文件："_qs, this));
    auto *row = new QHBoxLayout;
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(u"Edit1"_qs);
    Edit1->setReadOnly(true);
    SpeedButton1 = new QPushButton(u"浏览"_qs, this);
    SpeedButton1->setObjectName(u"SpeedButton1"_qs);
    SpeedButton1->setFlat(true);
    row->addWidget(Edit1, 1);
    row->addWidget(SpeedButton1);
    layout->addLayout(row);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(u"ProgressBar1"_qs);
    ProgressBar1->hide();
    layout->addWidget(ProgressBar1);
    BackupLabel = new QLabel(this);
    BackupLabel->setObjectName(u"Label2"_qs);
    BackupLabel->setWordWrap(true);
    BackupLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(BackupLabel);
    Button1 = new QPushButton(u"导  入(&I)"_qs, this);
    Button1->setObjectName(u"Button1"_qs);
    // Push buttons in a dialog are auto-default, so Enter could otherwise start an import from
    // another control.
    Button1->setAutoDefault(false);
    layout->addWidget(Button1, 0, Qt::AlignRight);

    connect(SpeedButton1, &QPushButton::clicked, this, &TFrm_import::SpeedButton1Click);
    connect(Button1, &QPushButton::clicked, this, &TFrm_import::Button1Click);
    // QLineEdit has no signal for gaining focus, hence the helper instead of a connect.
    ui::onFocusIn(Edit1, [this] { Edit1Enter(); });
}

// The hint is kept outside this window, so it is cleared here too, for a window destroyed without
// passing through done().
TFrm_import::~TFrm_import()
{
    ui::setStatusHint(QString());
}

// Accepting, rejecting and closing a dialog all end up here, which makes it the one place to take
// the hint away.
void TFrm_import::done(int result)
{
    ui::setStatusHint(QString());
    QDialog::done(result);
}

void TFrm_import::Edit1Enter()
{
    ui::setStatusHint(u"点击浏览按钮选择要导入的文件"_qs);
}

void TFrm_import::SpeedButton1Click()
{
    // Two entries, both shown as "Excel(*.xls)": the first lists .xls files, the second .xlsx files.
    const QString file = ui::openFileName(this, u"请选择相应的Excel文件"_qs,
                                          u"Excel(*.xls) (*.xls);;Excel(*.xls) (*.xlsx)"_qs);
    // Cancelling the dialog returns an empty name, and the path chosen before stays.
    if (!file.isEmpty())
        Edit1->setText(file);
}

void TFrm_import::Button1Click()
{
    if (Edit1->text().isEmpty()) {
        ui::warning(this, u"警告"_qs, u"请选择相应的Excel文件路径！"_qs);
        return;
    }
    const QString path = Edit1->text().trimmed();
    Button1->setEnabled(false);
    SpeedButton1->setEnabled(false);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    // Returns in the same way after success, refusal or failure, so the controls are restored here
    // once instead of at each of its exits.
    runImport(path);
    ProgressBar1->hide();
    Button1->setEnabled(true);
    SpeedButton1->setEnabled(true);
}

using ui::WaitCursor;

void TFrm_import::runImport(const QString &path)
{
    if (!exchange::emptyStaging(m_connection)) {
        ui::plain(this, u"清空临时表信息失败"_qs);
        return; // rows of an earlier import may still be there: merging them would undo later changes
    }

    QElapsedTimer shown;
    shown.start();
    auto progress = [&](qint64 done, qint64 total) {
        if (total <= 0 || shown.elapsed() < 50)
            return;
        shown.restart();
        // Staging fills the bar only to 90, leaving the rest for the merge: 500 of 1000 rows gives
        // 45. The jump to 100 comes after the merge has succeeded.
        ProgressBar1->setValue(int(done * 90 / total));
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    const QString failed = u"批量导入EXCEL失败!"_qs;
    exchange::Duplicates duplicates;
    try {
        // Declared inside the try block so that it is gone before a handler opens its message box;
        // the same holds for the blocks below.
        WaitCursor wait;
        exchange::stageWorkbook(m_connection, path, progress);
        // Compares what has just been staged with the stored rows, so it can only follow
        // stageWorkbook.
        duplicates = exchange::findDuplicates(m_connection);
    } catch (const exchange::WorkbookError &e) {
        ui::warning(this, u"警告"_qs, failed, QString::fromUtf8(e.what())); // what is wrong with the file
        return;
    } catch (const std::exception &) {
        ui::warning(this, u"警告"_qs, failed);
        return;
    }
    ProgressBar1->setValue(90);

    // Kept outside the loop so that a repeated round does not make a second backup of tables this
    // import has not yet changed.
    bool backedUp = false;
    // Each round asks, backs up if that is still to do, and tries the merge. A successful merge
    // breaks out, a refusal or an error returns, and only changed duplicates lead to another
    // round.
    for (;;) {
        // Pairs each question with whether its kind of duplicate occurred. If only xmfzr has some,
        // just that question is asked; with no duplicates at all the import goes on unasked.
        const std::pair<bool, QString> questions[] = {{!duplicates.kyglz.empty(), exchange::kyglzQuestion()},
                                                      {!duplicates.xmfzr.empty(), exchange::xmfzrQuestion()},
                                                      {!duplicates.ktcc.empty(), exchange::ktccQuestion()}};
        for (const auto &[asked, text] : questions)
            if (asked && !ui::ask(this, text))
                return; // nothing has changed in the survey tables
        // A way back besides the undo: the whole file as it was, in the backup folder.
        if (!backedUp) {
            // Comes after the questions, so a refusal costs no backup, and before the merge, so a
            // failed backup stops the import while the survey tables are unchanged.
            try {
                WaitCursor wait;
                const db::Settings settings = db::Settings::load(QCoreApplication::arguments());
                BackupLabel->setText(u"导入前已备份到 "_qs
                                     + maintenance::automaticBackup(m_connection, settings.backupFolder,
                                                                    settings.backupKeep));
            } catch (const db::Error &e) {
                ui::warning(this, u"警告"_qs, u"导入前备份数据库失败，未导入：%1"_qs.arg(e.message()));
                return;
            }
            backedUp = true;
        }
        try {
            WaitCursor wait;
            // Takes the duplicates the user agreed to replace, and throws DuplicatesChanged if
            // they no longer match, so that no row is replaced without having been asked about.
            exchange::merge(m_connection, duplicates);
            break;
        } catch (const exchange::DuplicatesChanged &) {
            // Another copy stored or removed some of them while the questions were open.
        } catch (const db::Error &e) {
            ui::warning(this, u"警告"_qs, failed, e.message()); // a locked file or a full disk says so
            return;
        } catch (const std::exception &) {
            ui::warning(this, u"警告"_qs, failed);
            return;
        }
        ui::plain(this, exchange::duplicatesChangedNotice());
        try {
            // The new list replaces the old one, and the next round asks about it from the first
            // question on, since earlier answers applied to other rows.
            duplicates = exchange::findDuplicates(m_connection);
        } catch (const std::exception &) {
            ui::warning(this, u"警告"_qs, failed);
            return;
        }
    }
    ProgressBar1->setValue(100);
    ui::warning(this, u"警告"_qs, u"批量导入EXCEL成功!"_qs);
}
