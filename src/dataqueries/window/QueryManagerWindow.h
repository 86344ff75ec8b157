#pragma once

#include "dataqueries/DataQueries.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace db {
class Connection;
}

// The answer to a query: its text and, ticked, the corrected value, which is checked by the question's
// rules before anything is stored (a value the form would refuse is refused with the rule).
class QueryAnswerDialog : public QDialog {
    Q_OBJECT
public:
    QueryAnswerDialog(db::Connection &connection, const dataqueries::Query &query, QWidget *parent = nullptr);

    QPlainTextEdit *answerText = nullptr;
    QCheckBox *correctBox = nullptr; // "改正答案"
    QLineEdit *newValue = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;

public slots:
    void accept() override;

private:
    db::Connection &m_connection;
    dataqueries::Query m_query;
};

// 质疑管理: the queries, filtered by status, unit, question and person; a double-click opens the
// questionnaire at the field; answer, close, reopen the chosen one; the list to CSV or .xls.
class QueryManagerWindow : public QDialog {
    Q_OBJECT
public:
    explicit QueryManagerWindow(db::Connection &connection, QWidget *parent = nullptr);

    QComboBox *statusFilter = nullptr; // 全部, 待回复, 已回复, 已关闭
    QLineEdit *unitFilter = nullptr;
    QLineEdit *questionFilter = nullptr;
    QLineEdit *personFilter = nullptr;
    QPushButton *searchButton = nullptr;
    QTableView *grid = nullptr;
    QLabel *countLabel = nullptr;
    QPushButton *answerButton = nullptr;
    QPushButton *closeQueryButton = nullptr;
    QPushButton *reopenButton = nullptr;
    QPushButton *exportButton = nullptr;
    QPushButton *closeButton = nullptr;

    const std::vector<dataqueries::Query> &queries() const { return m_queries; }

public slots:
    void refresh();
    void answerChosen();
    void closeChosen();
    void reopenChosen();
    void exportList();
    void openQuery(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const dataqueries::Query *chosen() const;
    void updateButtons();

    db::Connection &m_connection;
    QStandardItemModel *m_model = nullptr;
    std::vector<dataqueries::Query> m_queries;
};
