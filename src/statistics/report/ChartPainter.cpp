#include "ChartPainter.h"

#include <QFontMetricsF>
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
    static const QColor palette[] = {QColor(0x4e, 0x79, 0xa7), QColor(0xf2, 0x8e, 0x2b), QColor(0xe1, 0x57, 0x59),
                                     QColor(0x76, 0xb7, 0xb2), QColor(0x59, 0xa1, 0x4f), QColor(0xed, 0xc9, 0x48),
                                     QColor(0xb0, 0x7a, 0xa1), QColor(0xff, 0x9d, 0xa7), QColor(0x9c, 0x75, 0x5f),
                                     QColor(0xba, 0xb0, 0xac)};
    return palette[i % int(std::size(palette))];
}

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

int seriesCount(const stats::Chart &chart)
{
    return std::max<int>(1, int(chart.series.size()));
}

void paintBars(QPainter &p, const QRectF &area, const stats::Chart &chart)
{
    const QFontMetricsF fm(p.font());
    const int n = int(chart.labels.size()), series = seriesCount(chart);
    const double group = kRow * series + (series > 1 ? 4 : 0);
    double labelWidth = 0;
    for (const QString &l : chart.labels)
        labelWidth = std::max(labelWidth, fm.horizontalAdvance(l));
    labelWidth = std::min(labelWidth + 6, area.width() * 0.42);
    const double x0 = area.left() + labelWidth, x1 = area.right() - fm.horizontalAdvance(u"000000"_qs);
    const double top = area.top() + 4, bottom = top + group * n;
    const double max = std::max(1.0, maxValue(chart));
    const double step = niceStep(max, 5), scaleMax = std::ceil(max / step) * step;
    auto xAt = [&](double v) { return x0 + (x1 - x0) * v / scaleMax; };

    p.setPen(QColor(0xdd, 0xdd, 0xdd));
    for (double v = step; v <= scaleMax + step / 2; v += step)
        p.drawLine(QPointF(xAt(v), top), QPointF(xAt(v), bottom));
    p.setPen(Qt::black);
    for (double v = 0; v <= scaleMax + step / 2; v += step) {
        const QString t = shortNumber(v);
        p.drawText(QRectF(xAt(v) - 30, bottom + 2, 60, kAxis - 2), Qt::AlignHCenter | Qt::AlignTop, t);
    }
    for (int i = 0; i < n; ++i) {
        const double y = top + group * i;
        const QString label = fm.elidedText(chart.labels[i], Qt::ElideRight, labelWidth - 6);
        p.setPen(Qt::black);
        p.drawText(QRectF(area.left(), y, labelWidth - 6, group), Qt::AlignRight | Qt::AlignVCenter, label);
        for (int s = 0; s < series; ++s) {
            const double v = s < chart.series.size() && i < chart.series[s].size() ? chart.series[s][i] : 0;
            const QRectF bar(x0, y + 2 + kRow * s, std::max(0.0, xAt(v) - x0), kRow - 4);
            p.fillRect(bar, colour(series > 1 ? s : 0));
            p.drawText(QRectF(bar.right() + 3, bar.top() - 2, 80, kRow), Qt::AlignLeft | Qt::AlignVCenter,
                       shortNumber(v));
        }
    }
    p.drawLine(QPointF(x0, top), QPointF(x0, bottom));
    if (series > 1) {
        double x = x0;
        const double y = bottom + kAxis + 2;
        for (int s = 0; s < series && s < chart.seriesNames.size(); ++s) {
            p.fillRect(QRectF(x, y + 3, 9, 9), colour(s));
            p.drawText(QPointF(x + 12, y + 11), chart.seriesNames[s]);
            x += 20 + fm.horizontalAdvance(chart.seriesNames[s]);
        }
    }
}

void paintHistogram(QPainter &p, const QRectF &area, const stats::Chart &chart)
{
    const QFontMetricsF fm(p.font());
    const int n = int(chart.labels.size());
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
    const int every = std::max(1, int(std::ceil(labelWidth / w)));
    for (int i = 0; i < n; ++i) {
        const double v = chart.series.value(0).value(i);
        const QRectF bar(x0 + w * i, yAt(v), w, bottom - yAt(v));
        p.fillRect(bar, colour(0));
        p.setPen(Qt::white);
        p.drawRect(bar);
        p.setPen(Qt::black);
        if (i % every == 0) {
            const QString low = chart.labels[i].mid(1).section(u',', 0, 0); // "[a, b)"
            p.drawText(QRectF(x0 + w * i - 40, bottom + 2, 80, kAxis), Qt::AlignHCenter | Qt::AlignTop, low);
        }
    }
    p.drawLine(QPointF(x0, bottom), QPointF(x1, bottom));
    p.drawLine(QPointF(x0, top), QPointF(x0, bottom));
}

void paintPie(QPainter &p, const QRectF &area, const stats::Chart &chart)
{
    const QFontMetricsF fm(p.font());
    const QList<double> values = chart.series.value(0);
    double total = 0;
    for (const double v : values)
        total += v;
    const double d = std::min(area.height() - 10, area.width() * 0.4);
    const QRectF circle(area.left() + 10, area.top() + 5, d, d);
    if (total <= 0) {
        p.setPen(Qt::black);
        p.drawEllipse(circle);
        p.drawText(circle, Qt::AlignCenter, u"无数据"_qs);
        return;
    }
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
    double y = area.top() + 8;
    const double x = circle.right() + 20;
    p.setPen(Qt::black);
    for (int i = 0; i < values.size() && i < chart.labels.size(); ++i) {
        p.fillRect(QRectF(x, y + 2, 10, 10), colour(i));
        const QString text = u"%1  %2（%3%）"_qs.arg(chart.labels[i], shortNumber(values[i]),
                                                     QString::number(100 * values[i] / total, 'f', 1));
        p.drawText(QRectF(x + 14, y, area.right() - x - 14, 14), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(text, Qt::ElideMiddle, area.right() - x - 14));
        y += 14;
    }
}

} // namespace

double chartHeight(const stats::Chart &chart, double width, bool pie)
{
    Q_UNUSED(width);
    if (chart.type == stats::Chart::Type::Histogram)
        return kHistogram;
    if (pie || chart.type == stats::Chart::Type::Pie)
        return std::max(kPieMin, 14.0 * chart.labels.size() + 16);
    const int series = seriesCount(chart);
    return 8 + (kRow * series + (series > 1 ? 4 : 0)) * chart.labels.size() + kAxis + (series > 1 ? 20 : 0);
}

void paintChart(QPainter &painter, const QRectF &area, const stats::Chart &chart, bool pie)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (chart.type == stats::Chart::Type::Histogram)
        paintHistogram(painter, area, chart);
    else if (pie || chart.type == stats::Chart::Type::Pie)
        paintPie(painter, area, chart);
    else
        paintBars(painter, area, chart);
    painter.restore();
}

} // namespace report
