#pragma once

#include "statistics/Filters.h"
#include "ui/Dialogs.h"

#include <QDialog>

#include <memory>

class FilterPanel;
class QProgressBar;
class QPushButton;
class ReportRunner;

namespace db {
class Connection;
}

// Before a report: where no questionnaire passes the filter, asks whether to write it all the same.
// False where the user says no.
bool reportWanted(QWidget *parent, db::Connection &connection, const stats::Filter &filter);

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
    ReportRunner *m_runner;
    std::shared_ptr<ui::Withdrawal> m_closeQuestion; // "stop the report?" while it is open
};
