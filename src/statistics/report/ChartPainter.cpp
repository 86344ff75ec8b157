/*
 * Charts are drawn in two steps that share their arithmetic: chartHeight says how tall a chart
 * becomes at a given width and font, and paintChart draws it into an area the caller has made.
 * Both choose bars, histogram or pie by the same tests and break texts with the same helpers, so
 * the area fits only if width, font and the pie flag are the same in both calls. Lengths are in
 * points, as pointMetrics measures them, so the painter's units must be points too.
 */
#include "ChartPainter.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace report {

namespace {

constexpr double kRow = 15;  // a bar's line
constexpr double kAxis = 16; // the value axis under the bars
constexpr double kHistogram = 190;
constexpr double kPieMin = 150;

QColor colour(int i)
{
    return QColor(QRgb(stats::chartColour(i)));
}

// The share of the width the answers' texts may take beside the bars.
constexpr double kLabelShare = 0.42;

// A text broken into lines no wider than `width`: whole, never cut to "…".
QStringList lines(const QString &text, const QFontMetricsF &fm, double width)
{
    // Starting with one empty line means that an empty text still counts as one line in the height
    // sums.
    QStringList out{QString()};
    for (const QChar c : text) {
        // A line takes at least one character even where that alone is wider than `width`, so a
        // very narrow column gives long output but no endless run of empty lines.
        if (!out.last().isEmpty() && fm.horizontalAdvance(out.last() + c) > width)
            out << QString();
        out.last() += c;
    }
    return out;
}

// Includes a gap of 6 between text and bars, which callers take off again before breaking the
// text. At width 500 a widest label of 80 gives 86, while one of 300 is capped at 210 and wraps at
// 204.
double labelWidth(const stats::Chart &chart, const QFontMetricsF &fm, double width)
{
    double w = 0;
    for (const QString &l : chart.labels)
        w = std::max(w, fm.horizontalAdvance(l));
    return std::min(w + 6, width * kLabelShare);
}

// The height of each answer's group of bars: its bars, or its text where that takes more lines.
std::vector<double> groupHeights(const stats::Chart &chart, const QFontMetricsF &fm, double width)
{
    const int series = std::max<int>(1, int(chart.series.size()));
    // Three series need 15 * 3 + 4 = 49, a single one 15. paintBars repeats this sum to centre the
    // bars, so the two must change together.
    const double bars = kRow * series + (series > 1 ? 4 : 0);
    const double text = labelWidth(chart, fm, width) - 6;
    std::vector<double> heights;
    for (const QString &l : chart.labels)
        heights.push_back(std::max(bars, double(lines(l, fm, text).size()) * fm.height() + 4));
    return heights;
}

// Starts from 0, so a chart without values gives 0; the painters raise that to 1 before they
// divide by the scale.
double maxValue(const stats::Chart &chart)
{
    double m = 0;
    for (const auto &s : chart.series)
        for (const double v : s)
            m = std::max(m, v);
    return m;
}

// A round step for about `ticks` grid lines up to `max`.
double niceStep(double max, int ticks)
{
    if (max <= 0)
        return 1;
    // For a maximum of 230 and 5 ticks, raw is 46 and magnitude 10, so the step is 50 and the
    // callers' scale ends at 250. Steps stay at 1 or more: a maximum of 3 gives raw 0.6 and step
    // 1.
    const double raw = max / ticks;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * magnitude)
            return std::max(1.0, m * magnitude);
    return std::max(1.0, 10 * magnitude);
}

QString shortNumber(double v)
{
    return stats::number(v, 1);
}

// At least 1, so that labels without any series still get their row, with a bar of length zero.
int seriesCount(const stats::Chart &chart)
{
    return std::max<int>(1, int(chart.series.size()));
}

void paintBars(QPainter &p, const QRectF &area, const stats::Chart &chart)
{
    const QFontMetricsF fm = pointMetrics(p.font());
    const int n = int(chart.labels.size()), series = seriesCount(chart);
    const std::vector<double> heights = groupHeights(chart, fm, area.width());
    const double labels = labelWidth(chart, fm, area.width());
    // The room kept on the right, six digits wide, holds the figure written after the longest bar.
    const double x0 = area.left() + labels, x1 = area.right() - fm.horizontalAdvance(u"000000"_qs);
    const double top = area.top() + 4;
    double bottom = top;
    for (const double h : heights)
        bottom += h;
    const double max = std::max(1.0, maxValue(chart));
    const double step = niceStep(max, 5), scaleMax = std::ceil(max / step) * step;
    auto xAt = [&](double v) { return x0 + (x1 - x0) * v / scaleMax; };

    p.setPen(QColor(0xdd, 0xdd, 0xdd));
    // The half step of tolerance keeps the last grid line when repeated addition lands slightly
    // above scaleMax.
    for (double v = step; v <= scaleMax + step / 2; v += step)
        p.drawLine(QPointF(xAt(v), top), QPointF(xAt(v), bottom));
    p.setPen(Qt::black);
    for (double v = 0; v <= scaleMax + step / 2; v += step) {
        const QString t = shortNumber(v);
        p.drawText(QRectF(xAt(v) - 30, bottom + 2, 60, kAxis - 2), Qt::AlignHCenter | Qt::AlignTop, t);
    }
    double y = top;
    for (int i = 0; i < n; ++i) {
        const double group = heights[std::size_t(i)];
        p.setPen(Qt::black);
        p.drawText(QRectF(area.left(), y, labels - 6, group), Qt::AlignRight | Qt::AlignVCenter,
                   lines(chart.labels[i], fm, labels - 6).join(u'\n'));
        // The bars of a group stand in the legend's order, the first series on top.
        const double barsTop = y + (group - (kRow * series + (series > 1 ? 4 : 0))) / 2;
        // Where the label is taller than the bars, they are centred beside it: a group of 52 with
        // one series starts 18.5 down. A series shorter than the labels counts as 0 for the rest.
        for (int s = 0; s < series; ++s) {
            const double v = s < chart.series.size() && i < chart.series[s].size() ? chart.series[s][i] : 0;
            const QRectF bar(x0, barsTop + 2 + kRow * s, std::max(0.0, xAt(v) - x0), kRow - 4);
            p.fillRect(bar, colour(series > 1 ? s : 0));
            p.drawText(QRectF(bar.right() + 3, bar.top() - 2, 80, kRow), Qt::AlignLeft | Qt::AlignVCenter,
                       shortNumber(v));
        }
        y += group;
    }
    p.drawLine(QPointF(x0, top), QPointF(x0, bottom));
    if (series > 1) {
        double x = x0;
        const double legend = bottom + kAxis + 2;
        // The names stand in one row without wrapping, in the 20 points chartHeight adds for
        // several series.
        for (int s = 0; s < series && s < chart.seriesNames.size(); ++s) {
            p.fillRect(QRectF(x, legend + 3, 9, 9), colour(s));
            p.drawText(QPointF(x + 12, legend + 11), chart.seriesNames[s]);
            x += 20 + fm.horizontalAdvance(chart.seriesNames[s]);
        }
    }
}

void paintHistogram(QPainter &p, const QRectF &area, const stats::Chart &chart)
{
    const QFontMetricsF fm = pointMetrics(p.font());
    const int n = int(chart.labels.size());
    // Both the division by n and labels.first() below need at least one bin.
    if (n == 0)
        return;
    const double max = std::max(1.0, maxValue(chart));
    const double step = niceStep(max, 5), scaleMax = std::ceil(max / step) * step;
    const double x0 = area.left() + fm.horizontalAdvance(shortNumber(scaleMax)) + 8, x1 = area.right() - 10;
    const double top = area.top() + 6, bottom = area.bottom() - kAxis - 4;
    auto yAt = [&](double v) { return bottom - (bottom - top) * v / scaleMax; };
    p.setPen(QColor(0xdd, 0xdd, 0xdd));
    for (double v = step; v <= scaleMax + step / 2; v += step)
        p.drawLine(QPointF(x0, yAt(v)), QPointF(x1, yAt(v)));
    p.setPen(Qt::black);
    for (double v = 0; v <= scaleMax + step / 2; v += step)
        p.drawText(QRectF(area.left(), yAt(v) - 8, x0 - area.left() - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                   shortNumber(v));
    const double w = (x1 - x0) / n;
    // Label the bins by their lower bounds, as many as fit.
    const double labelWidth = fm.horizontalAdvance(chart.labels.first()) / 2 + 8;
    // With a label width of 30 and bins 12 wide, every is 3, so bins 0, 3 and 6 are labelled.
    const int every = std::max(1, int(std::ceil(labelWidth / w)));
    for (int i = 0; i < n; ++i) {
        const double v = chart.series.value(0).value(i);
        const QRectF bar(x0 + w * i, yAt(v), w, bottom - yAt(v));
        p.fillRect(bar, colour(0));
        p.setPen(Qt::white);
        p.drawRect(bar);
        p.setPen(Qt::black);
        if (i % every == 0) {
            // "[10, 20)" becomes "10", centred under the bin's left edge.
            const QString low = chart.labels[i].mid(1).section(u',', 0, 0); // "[a, b)"
            p.drawText(QRectF(x0 + w * i - 40, bottom + 2, 80, kAxis), Qt::AlignHCenter | Qt::AlignTop, low);
        }
    }
    // The axes come after the bars, whose white outlines would otherwise cover them.
    p.drawLine(QPointF(x0, bottom), QPointF(x1, bottom));
    p.drawLine(QPointF(x0, top), QPointF(x0, bottom));
}

// Measured by chartHeight and drawn by paintPie, so both break the same text. A value of 30 in a
// total of 120 reads 25.0%; a total of 0 gives 0.0 instead of a division by zero.
QString legendText(const stats::Chart &chart, int i, double total)
{
    const double v = chart.series.value(0).value(i);
    return u"%1  %2（%3%）"_qs.arg(chart.labels[i], shortNumber(v),
                                   QString::number(total > 0 ? 100 * v / total : 0.0, 'f', 1));
}

// The pie's circle takes up to 40 % of the width; its legend the rest, whatever the circle's size, so
// that the legend's lines are those its height was measured for.
constexpr double kPieShare = 0.4;
double legendWidth(double width)
{
    // Takes off the circle's left margin, its largest diameter, a gap of 20, and 14 for the colour
    // square: width 500 leaves 256.
    return width - 10 - width * kPieShare - 20 - 14;
}

void paintPie(QPainter &p, const QRectF &area, const stats::Chart &chart)
{
    const QFontMetricsF fm = pointMetrics(p.font());
    const QList<double> values = chart.series.value(0);
    double total = 0;
    for (const double v : values)
        total += v;
    const double d = std::min(area.height() - 10, area.width() * kPieShare);
    const QRectF circle(area.left() + 10, area.top() + 5, d, d);
    // Leaves before the slices divide by the total; no legend is drawn then.
    if (total <= 0) {
        p.setPen(Qt::black);
        p.drawEllipse(circle);
        p.drawText(circle, Qt::AlignCenter, u"无数据"_qs);
        return;
    }
    // Angles are kept in sixteenths of a degree and divided by 16 for arcTo, which takes degrees.
    // The first slice starts at the top and negative spans run clockwise: 30 of 120 gives -1440, a
    // quarter turn ending at three o'clock.
    double angle = 90 * 16;
    for (int i = 0; i < values.size(); ++i) {
        const double span = -360 * 16 * values[i] / total;
        QPainterPath slice;
        slice.moveTo(circle.center());
        slice.arcTo(circle, angle / 16, span / 16);
        slice.closeSubpath();
        p.fillPath(slice, colour(i));
        angle += span;
    }
    // Every answer has its line in the legend, in its slice's colour, its text whole.
    double y = area.top() + 8;
    const double legend = legendWidth(area.width()), x = area.right() - legend - 14;
    p.setPen(Qt::black);
    for (int i = 0; i < values.size() && i < chart.labels.size(); ++i) {
        p.fillRect(QRectF(x, y + 2, 10, 10), colour(i));
        const QStringList text = lines(legendText(chart, i, total), fm, legend);
        p.drawText(QRectF(x + 14, y, legend, 14 * text.size()), Qt::AlignLeft | Qt::AlignTop, text.join(u'\n'));
        // The 14 per line must match the figure in chartHeight, or the legend outgrows its area.
        y += 14 * text.size();
    }
}

} // namespace

QFontMetricsF pointMetrics(const QFont &font)
{
    // The image only lends its resolution to the metrics, so text measures the same whatever the
    // screen's. Each thread builds its own once.
    thread_local const QImage points = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        image.setDotsPerMeterX(2835); // 72 dots per inch
        image.setDotsPerMeterY(2835);
        return image;
    }();
    return QFontMetricsF(font, &points);
}

double chartHeight(const stats::Chart &chart, double width, const QFont &font, bool pie)
{
    const QFontMetricsF fm = pointMetrics(font);
    if (chart.type == stats::Chart::Type::Histogram)
        return kHistogram;
    if (pie || chart.type == stats::Chart::Type::Pie) {
        // The legend's lines, each as many as its text needs.
        const double legend = legendWidth(width);
        double total = 0;
        for (const double v : chart.series.value(0))
            total += v;
        double lineCount = 0;
        for (int i = 0; i < chart.labels.size() && i < chart.series.value(0).size(); ++i)
            lineCount += double(lines(legendText(chart, i, total), fm, legend).size());
        // Five lines need 86 and get the minimum of 150; twelve need 184.
        return std::max(kPieMin, 14.0 * lineCount + 16);
    }
    const int series = seriesCount(chart);
    double bars = 0;
    for (const double h : groupHeights(chart, fm, width))
        bars += h;
    // Two series with three answers on one line each give groups of 34, so 8 + 102 + 16 + 20 =
    // 146.
    return 8 + bars + kAxis + (series > 1 ? 20 : 0);
}

void paintChart(QPainter &painter, const QRectF &area, const stats::Chart &chart, bool pie)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Histogram is tested first, so `pie` has no effect on one; chartHeight keeps the same order.
    if (chart.type == stats::Chart::Type::Histogram)
        paintHistogram(painter, area, chart);
    else if (pie || chart.type == stats::Chart::Type::Pie)
        paintPie(painter, area, chart);
    else
        paintBars(painter, area, chart);
    painter.restore();
}

} // namespace report
