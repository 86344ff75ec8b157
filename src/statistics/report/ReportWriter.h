#pragma once

#include "statistics/Analysis.h"

#include <QFont>
#include <QString>

#include <atomic>
#include <functional>

namespace report {

struct Progress {
    std::function<void(int done, int total)> step; // after each question
    const std::atomic<bool> *cancel = nullptr;     // set from another thread to stop
};

struct Written {
    QString error; // for the user; empty on success
    int pages = 0;
    bool ok() const { return error.isEmpty(); }
};

// Writes the study as a PDF: a title page (study, filters, date, questionnaires of each kind), then
// every question of every questionnaire with its tables and chart, then the chosen cross-tables with
// their tests, page numbers at the foot.  The file appears only when complete; a failure or a cancel
// leaves whatever was at `path` before.
Written writeReport(const QString &path, const stats::Study &study, const Progress &progress = {});

// The CJK font the report and its charts use.
QFont reportFont(double pointSize, bool bold = false);

} // namespace report
