#pragma once

#include "catalogue/Catalogue.h"
#include "statistics/Presentation.h"
#include "statistics/StatisticsSource.h"
#include "ui/Dialogs.h"

#include <QDialog>

#include <memory>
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

namespace db {
class Connection;
}
namespace jobs {
class Job;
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
    bool pieShown() const; // the chart shown as a pie
    // Counts every question of the form (or the outputs) on a worker thread over the readers, as soon
    // as the form and the filters are chosen and the readers have warmed their caches; a question is
    // then shown from that count.
    void countFormInBackground();
    struct Counting;
    // Takes the count's figures when they are still wanted; then starts the count of what is chosen
    // now, where that count was of something else (unless the count was waited for).
    void collectCount(Counting done);
    // The readers read for one count at a time: a question stops the count under way (or, the outputs'
    // own count, waits for it).
    void stopCount();
    stats::Readers *readersFor(catalogue::Kind kind);
    catalogue::Kind kind() const;
    const catalogue::Question *selectedQuestion() const;

    db::Connection &m_connection;
    stats::Result m_result;
    // What was counted for the chosen form and filter: coming back to a question reads nothing again.
    struct Counts {
        catalogue::Kind kind;
        stats::Filter filter;
        QHash<QString, stats::Counted> questions; // by column, read before the form's count was in
        std::optional<stats::Counted> form;       // every question, once the background count is in
        std::optional<stats::Outputs> outputs;    // the outputs per category, for the outputs
    };
    std::optional<Counts> m_counts;
    struct Counting {
        catalogue::Kind kind;
        stats::Filter filter;
        std::optional<stats::Counted> form;
        std::optional<stats::Outputs> outputs;
    };
    // Connections of the window's own: its counts read the survey tables in parallel over them.
    std::unique_ptr<stats::Readers> m_readers;
    // The count in the background, over the readers (no connection of its own); what it counts.
    jobs::Job *m_countJob;
    std::optional<Counting> m_counting;
    bool m_countAgain = true;
    FilterPanel *m_filters;
    QComboBox *m_kind, *m_cross, *m_tableChoice;
    QListWidget *m_questions;
    QTableWidget *m_table;
    QLabel *m_notes;
    QChartView *m_chart;
    QCheckBox *m_pie;
    QPushButton *m_copy, *m_saveTable, *m_saveChart, *m_report;
    QProgressBar *m_progress;
    jobs::Job *m_reportJob;
};
