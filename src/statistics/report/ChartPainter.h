#pragma once

#include "statistics/Presentation.h"

#include <QFont>
#include <QRectF>

class QFontMetricsF;
class QPainter;

namespace report {

// Font metrics in points, as the report's pages (72 dots per inch) draw text, whatever the screen: the
// layout measured with them is the same on every machine.
QFontMetricsF pointMetrics(const QFont &font);

// Draws a chart of the statistics with QPainter alone, so that the report needs Qt Gui and no widgets:
// bars are horizontal (the answers' texts are long, and wrap rather than being cut), a histogram's bars stand side by
// side, a pie has its legend on the right.  `pie` draws a bar chart's data as a pie.
void paintChart(QPainter &painter, const QRectF &area, const stats::Chart &chart, bool pie = false);
// The height a chart needs at `width` in `font` (bars grow with the number of answers and the lines of
// their texts).
double chartHeight(const stats::Chart &chart, double width, const QFont &font, bool pie = false);

} // namespace report
