#include "ReportDialog.h"

#include "FilterPanel.h"
#include "ReportRunner.h"

#include "statistics/Analysis.h"
#include "statistics/StatisticsSource.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"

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
    close->setAutoDefault(false);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(u"reportProgress"_qs);
    m_progress->setVisible(false);
    m_runner = new ReportRunner(m_connection, this);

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
    connect(m_runner, &ReportRunner::progress, this, [this](int done, int total) {
        m_progress->setMaximum(total);
        m_progress->setValue(done);
    });
    connect(m_runner, &ReportRunner::finished, this, [this](const QString &path, const QString &error, int pages) {
        if (m_closeQuestion)
            m_closeQuestion->withdraw();
        m_progress->setVisible(false);
        m_write->setEnabled(true);
        if (error.isEmpty())
            ui::info(this, u"统计报告已生成：%1（共 %2 页）"_qs.arg(QFileInfo(path).fileName()).arg(pages));
        else
            ui::warning(this, u"警告"_qs, u"生成统计报告失败：%1"_qs.arg(error));
    });
    ui::guarded(this, [this] { m_filters->fillChoices(stats::Source(m_connection)); });
}

bool reportWanted(QWidget *parent, db::Connection &connection, const stats::Filter &filter)
{
    qint64 matched = -1;
    try {
        matched = stats::matching(stats::Source(connection), filter);
    } catch (const std::exception &) {
        return true; // the report's own reading reports the failure
    }
    return matched > 0 || ui::ask(parent, u"没有符合条件的调查表，仍要生成报告吗？"_qs);
}

void ReportDialog::writeReport()
{
    if (m_runner->isRunning())
        return;
    if (!reportWanted(this, m_connection, m_filters->filter()))
        return;
    QString path = ui::saveFileName(this, u"生成统计报告"_qs, u"PDF 文件 (*.pdf)"_qs,
                                    u"统计报告-"_qs + QDate::currentDate().toString(u"yyyyMMdd"_qs) + u".pdf"_qs);
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += u".pdf"_qs;
    m_write->setEnabled(false);
    m_progress->setValue(0);
    m_progress->setVisible(true);
    m_runner->start(path, m_filters->filter());
}

void ReportDialog::reject()
{
    if (m_runner->isRunning()) {
        // Taken back when the report is done meanwhile: its outcome shows and the window stays.
        m_closeQuestion = std::make_shared<ui::Withdrawal>();
        const ui::Answer answer =
            ui::askWhileRunning(this, u"统计报告正在生成，是否停止生成并关闭窗口？"_qs, m_closeQuestion);
        m_closeQuestion.reset();
        if (answer != ui::Answer::Yes || !m_runner->isRunning())
            return;
        m_runner->cancel();
    }
    QDialog::reject();
}
