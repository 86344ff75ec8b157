#pragma once

#include "checks/DataChecks.h"
#include "exchange/Exchange.h"

#include "ui/Dialogs.h"

#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace db {
class Connection;
}
namespace jobs {
class Job;
}

// Merges an exchange workbook into the survey tables, asking before stored rows are replaced.  The
// work runs on a worker thread with a connection of its own, which keeps the staged workbook while the
// questions are asked here; closing the window meanwhile asks, then cancels with the tables unchanged.
class ImportWindow : public QDialog {
    Q_OBJECT
public:
    explicit ImportWindow(db::Connection &connection, QWidget *parent = nullptr);
    ~ImportWindow() override;

    QLineEdit *pathEdit = nullptr;       // the chosen path, read-only
    QPushButton *browseButton = nullptr; // "浏览"
    QPushButton *importButton = nullptr; // "导  入(&I)"
    QProgressBar *ProgressBar1 = nullptr;
    QLabel *ProgressText = nullptr; // what the work is at: the workbook read, the rows merged
    QLabel *BackupLabel = nullptr;  // where the backup before the last import went

    bool isWorking() const;
    // The worker's connection, which holds the staged workbook; between imports only.
    db::Connection *workConnection();

public slots:
    void browseClicked();
    void importClicked();
    void pathFieldEntered();

signals:
    void workFinished(); // the import ended: merged, left, failed or cancelled

protected:
    void done(int result) override;

private:
    void stage(const QString &path);
    void askAndMerge(const exchange::Duplicates &duplicates);
    void findAgain();
    // The import's steps as its progress shows them; Merging is the merge's inserts.
    enum Step {
        Reading,
        Staging,
        Staged,
        Searching,
        Found,
        BackingUp,
        CheckingBackup,
        Checking,
        Deleting,
        Merging,
        Recording,
        Committing,
        Screening // the workbook's answers checked against their questions' rules
    };
    void showProgress(int step, qint64 done, qint64 total);
    void finish();
    // After the merge: the workbook's values a form would have refused, and the offer to save them.
    void showFindings();

    db::Connection &m_connection;
    bool m_importing = false; // from the click until the outcome, questions included
    bool m_backedUp = false;
    std::vector<checks::Finding> m_findings; // of the workbook being imported
    QString m_leftEmpty;                     // its columns of later layouts, which it lacks
    std::unique_ptr<jobs::Job> m_job;        // last: stopped before the controls go
};
