#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace jobs {
class Job;
}

namespace ui {

// Closing a window while its job runs: asks `question`; 是 cancels the job and returns true (close
// now).  When the job ends while the question is open, the question is taken back and false is
// returned: its outcome shows and the window stays.
bool stopToClose(QWidget *window, jobs::Job &job, const QString &question);

// A small modal window over work that has no window of its own (a backup): the step's text, a bar, and
// 取消, which cancels the job, as closing the window does.  exec() returns once the job has ended.
class JobDialog : public QDialog {
    Q_OBJECT
public:
    JobDialog(QWidget *parent, jobs::Job &job, const QString &title);

    QLabel *stepText = nullptr;
    QProgressBar *bar = nullptr;
    QPushButton *cancelButton = nullptr;
    bool wasCancelled() const { return m_cancelled; }
    int exec() override;

public slots:
    void reject() override;

private:
    jobs::Job &m_job;
    bool m_cancelled = false;
};

} // namespace ui
