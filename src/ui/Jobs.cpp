/*
 * Ties windows to a running job: a function that asks before a window closes over it, and a modal
 * dialog that shows its progress. Both follow the job's ended signal. A wish to close the dialog
 * only cancels the job; the window goes when ended arrives.
 */
#include "ui/Jobs.h"

#include "jobs/Job.h"
#include "ui/Dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

bool stopToClose(QWidget *window, jobs::Job &job, const QString &question)
{
    auto withdrawal = std::make_shared<Withdrawal>();
    const QMetaObject::Connection ended =
        QObject::connect(&job, &jobs::Job::ended, window, [withdrawal] { withdrawal->withdraw(); });
    const Answer answer = askWhileRunning(window, question, withdrawal);
    QObject::disconnect(ended);
    // The job may have ended just as 是 was given; then there is nothing to cancel and the window
    // stays.
    if (answer != Answer::Yes || !job.isRunning())
        return false;
    job.cancel();
    return true;
}

JobDialog::JobDialog(QWidget *parent, jobs::Job &job, const QString &title) : QDialog(parent), m_job(job)
{
    setObjectName(u"JobDialog"_qs);
    setWindowTitle(title);
    setModal(true);
    stepText = new QLabel(this);
    stepText->setObjectName(u"jobStep"_qs);
    stepText->setMinimumWidth(320);
    bar = new QProgressBar(this);
    bar->setObjectName(u"jobProgress"_qs);
    bar->setValue(0);
    cancelButton = new QPushButton(u"取消"_qs, this);
    cancelButton->setObjectName(u"cancelButton"_qs);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(stepText);
    layout->addWidget(bar);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, this, &JobDialog::reject);
    connect(&job, &jobs::Job::stepChanged, stepText, &QLabel::setText);
    connect(&job, &jobs::Job::progress, bar,
            [this](int, qint64 done, qint64 total) { bar->setValue(int(done * 100 / total)); });
    // A cancelled job gives Accepted too, so only wasCancelled() tells the two apart.
    connect(&job, &jobs::Job::ended, this, [this] { QDialog::accept(); });
}

int JobDialog::exec()
{
    // With the job already over, no ended signal would be left to close the dialog.
    if (!m_job.isRunning())
        return Accepted; // over before the window could show
    return QDialog::exec();
}

void JobDialog::reject()
{
    if (!m_job.isRunning())
        return; // ends with the job
    // Set before cancel(), so it already holds should the job end during that call.
    m_cancelled = true;
    m_job.cancel(); // its end closes the window
}

} // namespace ui
