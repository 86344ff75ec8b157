#pragma once

#include "ui/Dialogs.h"

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace db {
class Connection;
}
namespace jobs {
class Job;
}

// Writes every stored research-manager questionnaire, output row and performance questionnaire into
// one exchange workbook, or the analysis files into a folder.  The work runs on a worker thread with a
// connection of its own; closing the window meanwhile asks, then cancels it.
class ExportWindow : public QDialog {
    Q_OBJECT
public:
    explicit ExportWindow(db::Connection &connection, QWidget *parent = nullptr);
    ~ExportWindow() override;

    QPushButton *exportButton = nullptr; // "导出成EXCEL文件"
    QWidget *Panel1 = nullptr;           // the wait panel
    QProgressBar *ProgressBar1 = nullptr;
    QLabel *ProgressText = nullptr; // the rows written so far

    // Analysis files beside the workbook: the format, and the button that asks for a folder.
    QComboBox *AnalysisFormat = nullptr;
    QPushButton *AnalysisButton = nullptr;

    bool isWorking() const;

public slots:
    void exportClicked();
    void AnalysisButtonClick();

signals:
    void workFinished(); // after the outcome was shown, or after a cancel

protected:
    void done(int result) override;

private:
    void startWork(std::function<QString(qint64 done, qint64 total)> describe);
    void endWork();

    db::Connection &m_connection;
    std::function<QString(qint64, qint64)> m_describe;
    std::unique_ptr<jobs::Job> m_job; // last: stopped before the controls go
};
