#pragma once

#include "doubleentry/Comparison.h"
#include "doubleentry/Report.h"

#include <QDialog>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace db {
class Connection;
}
namespace jobs {
class Job;
}

// "双录入比对": two typings of the same papers (exchange workbooks or database files) side by side,
// every field that differs listed with its question, savable as CSV or .xls.
class CompareWindow : public QDialog {
    Q_OBJECT
public:
    // `defaultKey`: the key a database file is opened with when its key box is left empty.
    // `connection`, when given: the database a query (质疑) on a chosen difference is raised in.
    explicit CompareWindow(const QString &defaultKey, QWidget *parent = nullptr, db::Connection *connection = nullptr);

    QLineEdit *sourceA = nullptr;
    QLineEdit *sourceB = nullptr;
    QLineEdit *keyA = nullptr; // the database file's key, when it is not the default
    QLineEdit *keyB = nullptr;
    QPushButton *browseA = nullptr;
    QPushButton *browseB = nullptr;
    QPushButton *compareButton = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *raiseButton = nullptr; // a query on the chosen difference, in this database
    QLabel *summary = nullptr;
    QTableWidget *differences = nullptr;

    const std::optional<doubleentry::Comparison> &comparison() const { return m_comparison; }
    bool isComparing() const;

public slots:
    void runCompare();
    void saveResult();
    // A query on the answer that row's difference is about, in the questionnaire of that key stored here.
    void raiseQuery(int row);

signals:
    void compareFinished(); // shown, failed or cancelled

protected:
    void done(int result) override;

private:
    void browse(QLineEdit *target, const QString &caption);
    void showResult();
    void showFailure(const QString &failure);

    QString m_defaultKey;
    db::Connection *m_connection = nullptr;
    std::optional<doubleentry::Comparison> m_comparison;
    std::vector<doubleentry::ComparedDatabase> m_databases; // of m_comparison, for the trail
    jobs::Job *m_job;                                       // reads and compares both files
};
