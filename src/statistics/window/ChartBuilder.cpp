#include "ChartBuilder.h"

#include "platform/Os.h"
#include "ui/Fonts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsWidget>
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

QColor colour(int i)
{
    return QColor(QRgb(stats::chartColour(i)));
}

// An answer longer than `width` pixels broken into lines.
QString wrapped(const QString &label, const QFontMetricsF &fm, double width)
{
    if (fm.horizontalAdvance(label) <= width)
        return label;
    QStringList lines{QString()};
    for (const QChar c : label) {
        if (!lines.last().isEmpty() && fm.horizontalAdvance(lines.last() + c) > width)
            lines << QString();
        lines.last() += c;
    }
    return lines.join(u'\n');
}

// The legend of a pie: every answer with its colour, in as many columns as the chart's height needs,
// the pie to its left.  Qt Charts' own legend lays a pie's entries out in one column and leaves off those
// that do not fit (9 of the outputs' 13 categories in the window).
class PieLegend : public QGraphicsWidget {
public:
    PieLegend(QChart *chart, QPieSeries *series, const QList<QPair<QString, QColor>> &entries, const QFont &font)
        : QGraphicsWidget(chart), m_chart(chart), m_series(series), m_font(font)
    {
        setObjectName(u"pieLegend"_qs);
        for (const auto &[text, colour] : entries) {
            auto *box = new QGraphicsRectItem(0, 0, 10, 10, this);
            box->setBrush(colour);
            box->setPen(Qt::NoPen);
            auto *label = new QGraphicsSimpleTextItem(text, this);
            label->setFont(font);
            m_entries.push_back({box, label});
        }
        connect(chart, &QGraphicsWidget::geometryChanged, this, &PieLegend::place);
        connect(chart, &QChart::plotAreaChanged, this, &PieLegend::place);
    }

    void place()
    {
        const QRectF area = m_chart->rect();
        if (area.width() < 100 || area.height() < 60 || m_entries.empty())
            return;
        const QFontMetricsF fm(m_font);
        const double rowHeight = fm.height() + 6;
        const double top = QFontMetricsF(m_chart->titleFont()).height() + 30, bottom = area.bottom() - 12;
        const int rows = std::max(1, int((bottom - top) / rowHeight));
        const int count = int(m_entries.size()), columns = (count + rows - 1) / rows;
        std::vector<double> widths(std::size_t(columns), 0);
        for (int i = 0; i < count; ++i)
            widths[std::size_t(i / rows)] =
                std::max(widths[std::size_t(i / rows)], m_entries[std::size_t(i)].second->boundingRect().width() + 28);
        double x = area.right() - 12;
        for (const double w : widths)
            x -= w;
        const double legendLeft = x;
        for (int c = 0; c < columns; ++c) {
            for (int i = c * rows; i < std::min(count, (c + 1) * rows); ++i) {
                const double y = top + (i % rows) * rowHeight;
                m_entries[std::size_t(i)].first->setPos(x, y + (rowHeight - 10) / 2);
                m_entries[std::size_t(i)].second->setPos(x + 14, y + (rowHeight - fm.height()) / 2);
            }
            x += widths[std::size_t(c)];
        }
        // The pie in the room left of the legend.
        const QRectF plot = m_chart->plotArea();
        if (plot.width() < 1 || plot.height() < 1)
            return;
        const double room = std::max(40.0, legendLeft - 12 - plot.left());
        m_series->setHorizontalPosition(std::clamp(room / 2 / plot.width(), 0.0, 1.0));
        m_series->setPieSize(
            std::clamp(0.9 * std::min(room, plot.height()) / std::min(plot.width(), plot.height()), 0.1, 1.0));
    }

private:
    QChart *m_chart;
    QPieSeries *m_series;
    QFont m_font;
    std::vector<std::pair<QGraphicsRectItem *, QGraphicsSimpleTextItem *>> m_entries;
};

// The answers beside horizontal bars, drawn by items of the chart's own: Qt Charts hides an axis label
// that would touch the one before, which leaves every other name off where many answers share a small
// chart.  These stand each in the middle of its row, in the largest type (up to the chart's) whose lines
// fit the row, and the chart keeps room for them left of the bars.
class BarLabels : public QGraphicsWidget {
public:
    BarLabels(QChart *chart, const QStringList &labels, int pixelSize)
        : QGraphicsWidget(chart), m_chart(chart), m_pixelSize(pixelSize)
    {
        setObjectName(u"barLabels"_qs);
        for (const QString &label : labels) {
            auto *item = new QGraphicsSimpleTextItem(label, this);
            item->setBrush(Qt::black);
            m_items.push_back(item);
            m_lines = std::max(m_lines, int(label.count(u'\n')) + 1);
        }
        connect(chart, &QChart::plotAreaChanged, this, &BarLabels::place);
        // Room for the names in the chart's type from the first layout on, which a small chart then
        // narrows once.
        const QFont font = ui::songti(pixelSize);
        double widest = 0;
        for (QGraphicsSimpleTextItem *item : m_items) {
            item->setFont(font);
            widest = std::max(widest, item->boundingRect().width());
        }
        QMargins margins = chart->margins();
        margins.setLeft(int(std::ceil(widest)) + 14);
        chart->setMargins(margins);
    }

    void place()
    {
        const QRectF plot = m_chart->plotArea();
        if (plot.height() < 1 || m_items.empty())
            return;
        const double row = plot.height() / double(m_items.size());
        // Measured as the items draw: one line of the type, times the most lines a name has.
        QGraphicsSimpleTextItem probe(u"国"_qs);
        int size = m_pixelSize;
        for (; size > 8; --size) {
            probe.setFont(ui::songti(size));
            if (probe.boundingRect().height() * m_lines <= row)
                break;
        }
        const QFont font = ui::songti(size);
        double widest = 0;
        for (QGraphicsSimpleTextItem *item : m_items) {
            if (item->font() != font)
                item->setFont(font);
            widest = std::max(widest, item->boundingRect().width());
        }
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            const QRectF r = m_items[i]->boundingRect();
            m_items[i]->setPos(plot.left() - 6 - r.width(), plot.top() + row * double(i) + (row - r.height()) / 2);
        }
        QMargins margins = m_chart->margins();
        const int room = int(std::ceil(widest)) + 14;
        if (margins.left() != room) {
            margins.setLeft(room);
            m_chart->setMargins(margins); // lays the chart out again, and so calls this again
        }
    }

private:
    QChart *m_chart;
    int m_pixelSize;
    int m_lines = 1;
    std::vector<QGraphicsSimpleTextItem *> m_items;
};

QChart *pieChart(const stats::Chart &data, const QFont &font)
{
    auto *chart = new QChart;
    auto *series = new QPieSeries(chart);
    const QList<double> values = data.series.value(0);
    double total = 0;
    for (const double v : values)
        total += v;
    // Every answer has its slice and its line in the legend (an empty slice too: the legend is the
    // table in short), each in a colour of its own; the legend names them, not labels beside the slices.
    for (int i = 0; i < values.size() && i < data.labels.size(); ++i) {
        QPieSlice *slice = series->append(data.labels[i], std::max(0.0, values[i]));
        slice->setLabel(
            u"%1 %2（%3%）"_qs.arg(data.labels[i], stats::number(values[i]),
                                   total > 0 ? QString::number(100 * values[i] / total, 'f', 1) : u"0.0"_qs));
        slice->setBrush(colour(i));
        slice->setPen(QPen(Qt::white));
        slice->setLabelVisible(false);
    }
    chart->addSeries(series);
    chart->legend()->hide();
    // The legend names each answer and its share; the table has the counts.
    QList<QPair<QString, QColor>> entries;
    for (int i = 0; i < values.size() && i < data.labels.size(); ++i)
        entries.push_back(
            {u"%1 %2%"_qs.arg(data.labels[i], total > 0 ? QString::number(100 * values[i] / total, 'f', 1) : u"0.0"_qs),
             colour(i)});
    new PieLegend(chart, series, entries, font);
    return chart;
}

} // namespace

QChart *makeChart(const stats::Chart &data, bool pie)
{
    QChart *chart = nullptr;
    const QFont font = ui::songti(12);
    if (pie || data.type == stats::Chart::Type::Pie) {
        chart = pieChart(data, font);
    } else {
        chart = new QChart;
        const bool histogram = data.type == stats::Chart::Type::Histogram;
        QAbstractBarSeries *series = histogram ? static_cast<QAbstractBarSeries *>(new QBarSeries(chart))
                                               : static_cast<QAbstractBarSeries *>(new QHorizontalBarSeries(chart));
        // Qt Charts lists horizontal categories from the bottom up (and reverses no bar axis); the
        // questionnaire's order reads from the top down, so the bars go in last first.  Inside a group
        // too: the first series goes in last, so that it stands on top, as it stands first in the legend.
        QStringList labels;
        const QFontMetricsF fm(font);
        for (const QString &label : data.labels)
            labels << label;
        if (!histogram)
            std::reverse(labels.begin(), labels.end());
        double max = 0;
        const int count = int(data.series.size());
        for (int k = 0; k < count; ++k) {
            const int s = histogram ? k : count - 1 - k;
            auto *set = new QBarSet(s < data.seriesNames.size() ? data.seriesNames[s] : data.valueTitle, series);
            QList<double> values = data.series[s];
            if (!histogram)
                std::reverse(values.begin(), values.end());
            for (const double v : values) {
                set->append(v);
                max = std::max(max, v);
            }
            set->setColor(colour(s));
            set->setBorderColor(colour(s));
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
        // Long answers are wrapped above, never cut to "…"; beside horizontal bars the chart's own
        // items show them.
        categories->setTruncateLabels(false);
        if (!histogram) {
            categories->setLabelsVisible(false);
            QStringList topDown;
            for (const QString &label : data.labels)
                topDown << wrapped(label, fm, 480); // only an imported value is as long
            new BarLabels(chart, topDown, font.pixelSize());
        }
        if (histogram && labels.size() > 8)
            categories->setLabelsAngle(-45); // "[1990, 1995)" side by side would run into each other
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
        // A legend only where several series need telling apart; the table names the one figure.
        chart->legend()->setVisible(data.series.size() > 1);
        chart->legend()->setAlignment(Qt::AlignBottom);
        chart->legend()->setReverseMarkers(!histogram); // the series in their own order again
    }
    chart->setTitle(data.title);
    QFont title = ui::songti(14);
    title.setBold(true);
    chart->setTitleFont(title);
    if (chart->legend()->isVisible())
        chart->legend()->setFont(font);
    chart->setAnimationOptions(QChart::NoAnimation);
    return chart;
}

QString saveChart(const stats::Chart &data, bool pie, const QString &path)
{
    // Drawn anew at a size of its own, whatever the window's size: a figure for a document.
    QGraphicsScene scene;
    QChart *chart = makeChart(data, pie);
    scene.addItem(chart);
    chart->setGeometry(QRectF(QPointF(0, 0), kSavedChartSize));
    chart->setBackgroundRoundness(0);
    // A chart lays its items out in posted events: finish that first, or the bars would stand where the
    // first geometry put them.
    QCoreApplication::sendPostedEvents();
    if (const QString problem = platform::writeTargetProblem(path); !problem.isEmpty())
        return problem;
    const QRectF area(QPointF(0, 0), kSavedChartSize);
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"svg") {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(kSavedChartSize);
        svg.setViewBox(area);
        svg.setTitle(data.title);
        QPainter painter;
        if (!painter.begin(&svg))
            return u"无法写入文件 %1"_qs.arg(path);
        scene.render(&painter, area, area);
        painter.end();
        return {};
    }
    QImage image(kSavedChartSize * kSavedChartScale, QImage::Format_ARGB32);
    image.setDevicePixelRatio(kSavedChartScale);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        scene.render(&painter, area, area);
    }
    if (!image.save(path, "PNG"))
        return u"无法写入文件 %1"_qs.arg(path);
    return {};
}

} // namespace statswindow
