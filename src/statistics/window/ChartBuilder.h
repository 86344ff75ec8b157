#pragma once

#include "statistics/Presentation.h"

#include <QString>

class QChart;
class QWidget;

namespace statswindow {

// A Qt Charts chart of a result: horizontal bars for answers (their texts are long), side-by-side bars
// for a histogram, grouped bars for a cross-table, a pie on request.
QChart *makeChart(const stats::Chart &chart, bool pie);

// Saves what `view` shows at its own size: PNG or SVG by the file's suffix.  Empty text on success.
QString saveChart(QWidget *view, const QString &path);

} // namespace statswindow
