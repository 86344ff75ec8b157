#pragma once

#include "catalogue/Catalogue.h"
#include "statistics/Presentation.h"
#include "statistics/StatisticsSource.h"

#include <QDialog>

#include <optional>

class FilterPanel;
class QChartView;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QThread;
class ReportRunner;

namespace db {
class Connection;
}

// 统计分析: choose a questionnaire and one of its questions (or two, crossed); the window shows the
// question's tables and chart for the filtered questionnaires.  Tables copy to the clipboard and save
// as CSV or .xls, charts as PNG or SVG; the study report is written from here too.
class StatisticsWindow : public QDialog {
    Q_OBJECT
public:
    explicit StatisticsWindow(db::Connection &connection, QWidget *parent = nullptr);
    ~StatisticsWindow() override;

    const stats::Result &result() const { return m_result; }

signals:
    // The whole form has been counted in the background: its other questions now show at once.
    void formCounted();

public slots:
    void copyTable();
    void saveTable();
    void saveChart();
    void writeReport();
    void reject() override;

private:
    void chooseKind();
    void refresh();
    void showTable(int index);
    void showChart();
    // Counts every question of the form on a worker thread with its own connection (a table larger
    // than the connection's page cache is read from the file again on every scan).
    void countFormInBackground();
    void takeFormCount(catalogue::Kind kind, const stats::Filter &filter, std::optional<stats::Counted> counted);
    catalogue::Kind kind() const;
    const catalogue::Question *selectedQuestion() const;

    db::Connection &m_connection;
    stats::Result m_result;
    // What the questions shown so far counted, for the chosen form and filter: coming back to a
    // question reads nothing again.
    struct Counts {
        catalogue::Kind kind;
        stats::Filter filter;
        QHash<QString, stats::Counted> questions; // by column
        std::optional<stats::Counted> form;       // every question, once the background count is in
    };
    std::optional<Counts> m_counts;
    QThread *m_counting = nullptr;
    FilterPanel *m_filters;
    QComboBox *m_kind, *m_cross, *m_tableChoice;
    QListWidget *m_questions;
    QTableWidget *m_table;
    QLabel *m_notes;
    QChartView *m_chart;
    QCheckBox *m_pie;
    QPushButton *m_copy, *m_saveTable, *m_saveChart, *m_report;
    QProgressBar *m_progress;
    ReportRunner *m_runner;
};
