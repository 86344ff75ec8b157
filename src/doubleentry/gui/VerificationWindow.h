#pragma once

#include "doubleentry/Verification.h"

#include <QDialog>

class QPushButton;
class QTableWidget;

namespace db {
class Connection;
}

// "核对情况": how many questionnaires of each kind have been typed a second time and checked, which
// fields the two typings disagree on most often across the study, and the questionnaires still to check.
class VerificationWindow : public QDialog {
    Q_OBJECT
public:
    explicit VerificationWindow(db::Connection &connection, QWidget *parent = nullptr); // throws db::Error

    QTableWidget *kinds = nullptr;
    QTableWidget *fields = nullptr;
    QTableWidget *unverified = nullptr;
    QPushButton *refreshButton = nullptr;
    QPushButton *saveButton = nullptr;

public slots:
    void refresh(); // throws db::Error
    void save();

private:
    db::Connection &m_connection;
    doubleentry::VerificationStatus m_status;
};
