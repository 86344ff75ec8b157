#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace db {
class Connection;
}

// Writes every stored research-manager questionnaire, output row and performance questionnaire into
// one exchange workbook.
class TFrm_export : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_export(db::Connection &connection, QWidget *parent = nullptr);

    QPushButton *Button1 = nullptr; // "导出成EXCEL文件"
    QWidget *Panel1 = nullptr;      // the wait panel
    QProgressBar *ProgressBar1 = nullptr;

    // Analysis files beside the workbook: the format, and the button that asks for a folder.
    QComboBox *AnalysisFormat = nullptr;
    QPushButton *AnalysisButton = nullptr;

public slots:
    void Button1Click();
    void AnalysisButtonClick();

private:
    db::Connection &m_connection;
};
