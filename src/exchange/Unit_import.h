#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace db {
class Connection;
}

// Merges an exchange workbook into the survey tables, asking before stored rows are replaced.
class TFrm_import : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_import(db::Connection &connection, QWidget *parent = nullptr);
    ~TFrm_import() override;

    QLineEdit *Edit1 = nullptr;       // the chosen path, read-only
    QPushButton *SpeedButton1 = nullptr; // "浏览"
    QPushButton *Button1 = nullptr;   // "导  入(&I)"
    QProgressBar *ProgressBar1 = nullptr;
    QLabel *BackupLabel = nullptr; // where the backup before the last import went

public slots:
    void SpeedButton1Click();
    void Button1Click();
    void Edit1Enter();

protected:
    void done(int result) override;

private:
    void runImport(const QString &path);

    db::Connection &m_connection;
};
