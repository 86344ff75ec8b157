/*
 * Lets the user export the stored survey data either as one Excel workbook or as analysis files
 * for SPSS, Stata or CSV. Both handlers run on the interface thread in the same order: check that
 * there is data, ask for the target, show the wait panel, write while a callback moves the bar,
 * put the controls back, report the outcome. Backing out of a target dialog returns before the
 * panel or any file is touched. The workbook export ends with an audit entry and keeps its file
 * only if that entry could be stored.
 */
#include "Unit_export.h"

#include "exchange/Exchange.h"
#include "analysis/AnalysisExport.h"
#include "db/Connection.h"
#include "maintenance/AuditTrail.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TFrm_export::TFrm_export(db::Connection &connection, QWidget *parent) : QDialog(parent), m_connection(connection)
{
    setObjectName(u"Frm_export"_qs);
    setWindowTitle(u"数据导出"_qs);
    setFont(ui::songti(13));
    resize(420, 220);

    auto *layout = new QVBoxLayout(this);
    Button1 = new QPushButton(u"导出成EXCEL文件"_qs, this);
    Button1->setObjectName(u"Button1"_qs);
    Button1->setMinimumHeight(36);
    layout->addStretch();
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    layout->addStretch();

    auto *analysis = new QHBoxLayout;
    auto *formatLabel = new QLabel(u"分析用文件格式："_qs, this);
    AnalysisFormat = new QComboBox(this);
    AnalysisFormat->setObjectName(u"AnalysisFormat"_qs);
    // Each entry carries its format as item data, which AnalysisButtonClick casts back, so the
    // texts and their order can change without affecting the export.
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
    panelLayout->addWidget(label);
    panelLayout->addWidget(ProgressBar1);
    // A hidden widget takes no room in the layout, so the panel appears only while a handler is
    // writing.
    Panel1->hide();
    layout->addWidget(Panel1);

    connect(Button1, &QPushButton::clicked, this, &TFrm_export::Button1Click);
    connect(AnalysisButton, &QPushButton::clicked, this, &TFrm_export::AnalysisButtonClick);
}

// Reads all rows into memory before asking for a file name, so the workbook holds the data as it
// stood at the click and the writing itself needs no connection.
void TFrm_export::Button1Click()
{
    exchange::ExportData data;
    try {
        data = exchange::readForExport(m_connection);
    } catch (const db::Error &) {
        ui::plain(this, u"返回信息失败"_qs);
        return;
    }
    if (data.isEmpty()) {
        ui::info(this, u"没有需要导出的数据，请先填写完调查问卷后再导出"_qs);
        return;
    }
    QString file = ui::saveFileName(this, QString(), u"*.xls (*.xls)"_qs);
    if (file.trimmed().isEmpty())
        return;
    // From here on this completed name is the one written, recorded, removed on failure and shown
    // to the user.
    file = exchange::withXlsExtension(file);

    Panel1->show();
    Button1->setEnabled(false);
    ProgressBar1->setValue(0);
    // Paints the panel at once: the handler blocks the event loop, and the callback lets nothing
    // be painted for the first 50 ms.
    repaint();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QElapsedTimer shown;
    shown.start();
    const QString failure = exchange::writeWorkbook(data, file, [&](qint64 done, qint64 total) {
        // An unknown or zero total would divide by zero below, and redrawing at each report would
        // slow the writing, so at least 50 ms pass between updates.
        if (total <= 0 || shown.elapsed() < 50)
            return;
        shown.restart();
        // Multiplying before dividing keeps the integer result useful: 300 of 1200 gives 30000 /
        // 1200 = 25, while 300 / 1200 would give 0.
        ProgressBar1->setValue(int(done * 100 / total));
        // Only paint events: the window must not take other input while it writes.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    // Qt stacks override cursors, so this must match the one set above, and it comes before any
    // message box opens.
    QApplication::restoreOverrideCursor();
    Panel1->hide();
    Button1->setEnabled(true);
    // An empty string means the workbook was written.
    if (!failure.isEmpty()) {
        ui::engineError(this, failure);
        return;
    }
    try {
        // Recorded only after the file is complete, so a failed write leaves no entry for an
        // export that never happened.
        maintenance::audit::recordAlone(m_connection, {maintenance::audit::exported(), {}, {}, {}, file});
    } catch (const db::Error &e) {
        QFile::remove(file); // an export the trail does not know of does not stay
        ui::engineError(this, e.message());
        return;
    }
    ui::plain(this, u"系统完毕，请到"_qs + file + u"里查看！"_qs);
}

void TFrm_export::AnalysisButtonClick()
{
    const auto format = analysis::Format(AnalysisFormat->currentData().toInt());
    try {
        // Only the number of rows is needed here; exportAll reads the data itself from the
        // connection.
        if (analysis::storedRows(m_connection) == 0) {
            ui::info(this, u"没有需要导出的数据，请先填写完调查问卷后再导出"_qs);
            return;
        }
    } catch (const db::Error &) {
        ui::plain(this, u"返回信息失败"_qs);
        return;
    }
    const QString folder = ui::folderName(this, u"选择保存分析用文件的文件夹"_qs);
    if (folder.trimmed().isEmpty())
        return;
    // The user picks a folder, not file names, so the save dialog cannot ask about overwriting.
    // The names this format will use are checked here and all those found go into a single
    // question; a refusal leaves them untouched.
    QStringList existing;
    for (const QString &file : analysis::targetFiles(folder, format))
        if (QFileInfo::exists(file))
            existing << QFileInfo(file).fileName();
    if (!existing.isEmpty() && !ui::ask(this, u"文件夹中已有 %1，是否覆盖？"_qs.arg(existing.join(u"、"_qs))))
        return;

    Panel1->show();
    Button1->setEnabled(false);
    AnalysisButton->setEnabled(false);
    ProgressBar1->setValue(0);
    repaint();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QElapsedTimer shown;
    shown.start();
    QString failure;
    analysis::Summary summary;
    // Here errors arrive as exceptions rather than as a returned text. Both kinds are turned into
    // one message, so that the cursor, panel and buttons are restored below before it is shown.
    try {
        summary = analysis::exportAll(m_connection, folder, format, [&](qint64 done, qint64 total) {
            if (total <= 0 || shown.elapsed() < 50)
                return;
            shown.restart();
            ProgressBar1->setValue(int(done * 100 / total));
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    } catch (const analysis::FileError &e) {
        failure = e.message();
    } catch (const db::Error &e) {
        failure = e.message();
    }
    QApplication::restoreOverrideCursor();
    Panel1->hide();
    Button1->setEnabled(true);
    AnalysisButton->setEnabled(true);
    if (!failure.isEmpty()) {
        ui::engineError(this, failure);
        return;
    }
    ui::info(this, summary.lines(20).join(u'\n'));
}
