#pragma once

#include "statistics/Presentation.h"

#include <QSize>
#include <QString>

class QChart;

namespace statswindow {

// A Qt Charts chart of a result: horizontal bars for answers (their texts are long), side-by-side bars
// for a histogram, grouped bars for a cross-table, a pie on request.
QChart *makeChart(const stats::Chart &chart, bool pie);

// The size a saved chart is drawn at (its text as large as on screen), and the PNG's pixels per unit.
inline constexpr QSize kSavedChartSize{800, 500};
inline constexpr int kSavedChartScale = 2;

// Saves the chart drawn anew at kSavedChartSize: PNG (at kSavedChartScale) or SVG by the file's suffix.
// Empty text on success.
QString saveChart(const stats::Chart &chart, bool pie, const QString &path);

} // namespace statswindow
