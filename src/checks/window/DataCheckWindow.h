#pragma once

#include "checks/DataChecks.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class FilterPanel;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

namespace db {
class Connection;
}
namespace jobs {
class Job;
}

class FindingModel;

// 数据核查: every stored answer that fails its question's rules, for the questionnaires the filters and
// the kind choose.  The check runs on a worker with a connection of its own; a double-click on a finding
// opens its questionnaire in its form (an output: its project's performance questionnaire), and the
// list is checked again when the form closes.
class DataCheckWindow : public QDialog {
    Q_OBJECT
public:
    // `mayEnter(table)`: whether the user holds the entry right of that questionnaire's table.
    DataCheckWindow(db::Connection &connection, std::function<bool(const QString &table)> mayEnter,
                    QWidget *parent = nullptr);
    ~DataCheckWindow() override;

    FilterPanel *filters = nullptr;
    QComboBox *kindBox = nullptr;       // 全部, each questionnaire, 课题产出
    QPushButton *checkButton = nullptr; // "开始核查"
    QPushButton *cancelButton = nullptr;
    QPushButton *exportButton = nullptr; // "导出CSV"
    QPushButton *raiseButton = nullptr;  // a query on the chosen finding
    QPushButton *closeButton = nullptr;
    QProgressBar *progress = nullptr;
    QLabel *countLabel = nullptr; // "共 N 处"
    QTableView *grid = nullptr;

    bool isChecking() const;
    const std::vector<checks::Finding> &findings() const;

public slots:
    void startCheck();
    void cancelCheck();
    void exportCsv();
    // A query (质疑) on the answer of the finding in that row, its rule as the text.
    void raiseQuery(int row);
    // Opens the questionnaire of the finding in that row of the grid.
    void openFinding(int row);

signals:
    void checkFinished(); // listed, failed or cancelled

protected:
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setChecking(bool checking);
    void list(std::vector<checks::Finding> found);
    // The form of `table` with the questionnaire `key` open; true when it was shown.
    bool openForm(const QString &table, const QString &key, const QString &column);

    db::Connection &m_connection;
    std::function<bool(const QString &)> m_mayEnter;
    FindingModel *m_model = nullptr;
    int m_keepRow = -1;               // the row chosen before a check again, chosen again after it
    std::unique_ptr<jobs::Job> m_job; // last: stopped before the controls go
};
