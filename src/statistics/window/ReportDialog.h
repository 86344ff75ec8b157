#pragma once

#include "statistics/Filters.h"
#include "ui/Dialogs.h"

#include <QDialog>

#include <functional>

class FilterPanel;
class QProgressBar;
class QPushButton;

namespace db {
class Connection;
}
namespace jobs {
class Job;
}

// Before a report: where no questionnaire passes the filter, asks whether to write it all the same.
// False where the user says no.
bool reportWanted(QWidget *parent, db::Connection &connection, const stats::Filter &filter);

// Writes the study report as `job` (on the job's own connection) into `path`, with `bar` following its
// pages; the outcome is shown over `window`, and `ended` runs before it.
void startReport(QWidget *window, jobs::Job &job, QProgressBar *bar, const QString &path, const stats::Filter &filter,
                 std::function<void()> ended);

// 生成统计报告: the filters, then the PDF report of the whole study written in the background.
class ReportDialog : public QDialog {
    Q_OBJECT
public:
    explicit ReportDialog(db::Connection &connection, QWidget *parent = nullptr);

public slots:
    void writeReport();
    void reject() override;

private:
    db::Connection &m_connection;
    FilterPanel *m_filters;
    QPushButton *m_write;
    QProgressBar *m_progress;
    jobs::Job *m_job;
};
