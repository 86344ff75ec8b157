#include "ChartBuilder.h"

#include "platform/Os.h"
#include "ui/Fonts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <QSvgGenerator>
#include <QValueAxis>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace statswindow {

namespace {

// A whole, round step (1, 2 or 5 times a power of ten) giving about five grid lines up to `max`.
double niceStep(double max)
{
    if (max <= 5)
        return 1;
    const double raw = max / 5;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0})
        if (raw <= m * magnitude)
            return m * magnitude;
    return 10 * magnitude;
}

QChart *pieChart(const stats::Chart &data)
{
    auto *chart = new QChart;
    auto *series = new QPieSeries(chart);
    const QList<double> values = data.series.value(0);
    double total = 0;
    for (const double v : values)
        total += v;
    for (int i = 0; i < values.size() && i < data.labels.size(); ++i) {
        if (values[i] <= 0)
            continue;
        QPieSlice *slice = series->append(data.labels[i], values[i]);
        slice->setLabel(u"%1 %2（%3%）"_qs.arg(data.labels[i], stats::number(values[i]),
                                               QString::number(100 * values[i] / total, 'f', 1)));
        slice->setLabelVisible(values.size() <= 12);
    }
    chart->addSeries(series);
    chart->legend()->setAlignment(Qt::AlignRight);
    return chart;
}

} // namespace

QChart *makeChart(const stats::Chart &data, bool pie)
{
    QChart *chart = nullptr;
    const QFont font = ui::songti(12);
    if (pie || data.type == stats::Chart::Type::Pie) {
        chart = pieChart(data);
    } else {
        chart = new QChart;
        const bool histogram = data.type == stats::Chart::Type::Histogram;
        QAbstractBarSeries *series = histogram ? static_cast<QAbstractBarSeries *>(new QBarSeries(chart))
                                               : static_cast<QAbstractBarSeries *>(new QHorizontalBarSeries(chart));
        // Qt Charts lists horizontal categories from the bottom up (and reverses no bar axis); the
        // questionnaire's order reads from the top down, so the bars go in last first.
        QStringList labels = data.labels;
        if (!histogram)
            std::reverse(labels.begin(), labels.end());
        double max = 0;
        for (int s = 0; s < data.series.size(); ++s) {
            auto *set = new QBarSet(s < data.seriesNames.size() ? data.seriesNames[s] : data.valueTitle, series);
            QList<double> values = data.series[s];
            if (!histogram)
                std::reverse(values.begin(), values.end());
            for (const double v : values) {
                set->append(v);
                max = std::max(max, v);
            }
            set->setLabelColor(Qt::black);
            set->setLabelFont(font);
            series->append(set);
        }
        if (histogram)
            series->setBarWidth(1.0);
        series->setLabelsVisible(data.labels.size() <= 30);
        series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
        chart->addSeries(series);
        auto *categories = new QBarCategoryAxis(chart);
        categories->append(labels);
        categories->setLabelsFont(font);
        auto *values = new QValueAxis(chart);
        // Counts: grid lines on whole, round numbers, room left for the figures beside the bars.
        const double step = niceStep(max * 1.15);
        const double top = std::max(step, std::ceil(max * 1.15 / step) * step);
        values->setRange(0, top);
        values->setTickCount(int(std::lround(top / step)) + 1);
        values->setLabelFormat(u"%d"_qs);
        // No axis title: Qt Charts hides the tick label that the centred title would touch; the
        // legend and the table name the figures.
        values->setLabelsFont(font);
        chart->addAxis(categories, histogram ? Qt::AlignBottom : Qt::AlignLeft);
        chart->addAxis(values, histogram ? Qt::AlignLeft : Qt::AlignBottom);
        series->attachAxis(categories);
        series->attachAxis(values);
        chart->legend()->setVisible(true);
        chart->legend()->setAlignment(Qt::AlignBottom);
    }
    chart->setTitle(data.title);
    QFont title = ui::songti(14);
    title.setBold(true);
    chart->setTitleFont(title);
    chart->legend()->setFont(font);
    chart->setAnimationOptions(QChart::NoAnimation);
    return chart;
}

QString saveChart(QWidget *view, const QString &path)
{
    // A chart lays its items out in posted events: finish that first, or a chart saved right after it
    // was shown would have its bars where the old geometry put them.
    QCoreApplication::sendPostedEvents();
    if (const QString problem = platform::writeTargetProblem(path); !problem.isEmpty())
        return problem;
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"svg") {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(view->size());
        svg.setViewBox(QRect(QPoint(0, 0), view->size()));
        svg.setTitle(view->windowTitle());
        QPainter painter;
        if (!painter.begin(&svg))
            return u"无法写入文件 %1"_qs.arg(path);
        view->render(&painter);
        painter.end();
        return {};
    }
    QImage image(view->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        view->render(&painter);
    }
    if (!image.save(path, "PNG"))
        return u"无法写入文件 %1"_qs.arg(path);
    return {};
}

} // namespace statswindow
