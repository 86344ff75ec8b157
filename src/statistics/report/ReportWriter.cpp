#include "ReportWriter.h"

#include "ChartPainter.h"
#include "platform/Os.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>

namespace report {

namespace {

// Points on A4 (the writer runs at 72 dots per inch, so one unit is one point).
constexpr double kPageWidth = 595, kPageHeight = 842;
constexpr double kLeft = 56, kRight = kPageWidth - 56, kTop = 56, kBottom = kPageHeight - 60;
constexpr int kCellChars = 300; // a free text longer than this is cut in a table cell

const QString kHeading = QStringLiteral("澄岳医学科研基金相关调查统计报告");

QString chineseNumber(int n)
{
    static const QString digits = QStringLiteral("一二三四五六七八九十");
    return n >= 1 && n <= 10 ? QString(digits.at(n - 1)) : QString::number(n);
}

class Writer {
public:
    explicit Writer(QPdfWriter &pdf) : m_pdf(pdf), m_painter(&pdf) {}

    bool isActive() const { return m_painter.isActive(); }
    int pages() const { return m_page; }

    void titlePage(const stats::Study &study)
    {
        m_y = 200;
        paragraph(kHeading, reportFont(22, true), 24, Qt::AlignHCenter);
        paragraph(u"澄岳医学科研基金评价研究"_qs, reportFont(13), 40, Qt::AlignHCenter);
        paragraph(u"筛选条件：%1"_qs.arg(study.filter.describe()), reportFont(11), 8);
        paragraph(u"生成日期：%1"_qs.arg(study.made.toString(u"yyyy-MM-dd hh:mm"_qs)), reportFont(11), 20);
        stats::Table counts;
        counts.title = u"各类问卷数"_qs;
        counts.header = QStringList{u"问卷"_qs, u"份数"_qs};
        qint64 total = 0;
        for (const stats::FormResults &f : study.forms) {
            if (f.kind == catalogue::Kind::Outputs) {
                counts.rows << QStringList{u"%1（条）"_qs.arg(f.title), QString::number(f.questionnaires)};
                continue;
            }
            counts.rows << QStringList{f.title, QString::number(f.questionnaires)};
            total += f.questionnaires;
        }
        counts.rows.insert(counts.rows.size() - 1, QStringList{u"问卷合计"_qs, QString::number(total)});
        table(counts);
        newPage();
    }

    void form(int index, const stats::FormResults &f, const Progress &progress, int &done, int total)
    {
        if (m_y > kTop)
            newPage();
        const QString count = f.kind == catalogue::Kind::Outputs ? u"产出 %1 条"_qs.arg(f.questionnaires)
                                                                 : u"问卷 %1 份"_qs.arg(f.questionnaires);
        paragraph(u"%1、%2（%3）"_qs.arg(chineseNumber(index), f.title, count), reportFont(15, true), 6);
        for (const QString &note : f.notes)
            paragraph(note, reportFont(9), 4);
        m_y += 6;
        for (const stats::Result &r : f.results) {
            if (progress.cancel && progress.cancel->load())
                return;
            question(r);
            if (progress.step)
                progress.step(++done, total);
        }
    }

    void finish()
    {
        footer();
        m_painter.end();
    }

private:
    void question(const stats::Result &r)
    {
        ensure(90);
        paragraph(r.title, reportFont(11, true), 6);
        for (const stats::Table &t : r.tables)
            table(t, t.title == r.title ? QString() : t.title);
        if (r.chart.isEmpty()) {
            paragraph(u"（无数据，不作图）"_qs, reportFont(9), 14);
            return;
        }
        m_painter.setFont(reportFont(8));
        const double h = chartHeight(r.chart, kRight - kLeft);
        ensure(h);
        paintChart(m_painter, QRectF(kLeft, m_y, kRight - kLeft, h), r.chart);
        m_y += h + 18;
    }

    void footer()
    {
        m_painter.setFont(reportFont(9));
        m_painter.setPen(Qt::black);
        m_painter.drawText(QRectF(kLeft, kPageHeight - 44, kRight - kLeft, 16), Qt::AlignHCenter,
                           u"第 %1 页"_qs.arg(m_page));
    }

    void newPage()
    {
        footer();
        m_pdf.newPage();
        ++m_page;
        m_y = kTop;
    }

    void ensure(double height)
    {
        if (m_y + height > kBottom && m_y > kTop)
            newPage();
    }

    double heightOf(const QString &text, const QFont &font, double width) const
    {
        const QFontMetricsF fm(font);
        return fm.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).height();
    }

    void paragraph(const QString &text, const QFont &font, double after, Qt::Alignment align = Qt::AlignLeft)
    {
        const double h = heightOf(text, font, kRight - kLeft);
        ensure(h);
        m_painter.setFont(font);
        m_painter.setPen(Qt::black);
        m_painter.drawText(QRectF(kLeft, m_y, kRight - kLeft, h), int(align) | Qt::TextWordWrap, text);
        m_y += h + after;
    }

    std::vector<double> columnWidths(const stats::Table &t) const
    {
        const int n = std::max<int>(1, int(t.header.size()));
        const double width = kRight - kLeft;
        std::vector<double> w(std::size_t(n), 0);
        if (n == 1) {
            w[0] = width;
            return w;
        }
        const double first = n == 2 ? width * 0.6 : std::min(width * 0.42, width * 2.2 / (n + 1.2));
        w[0] = first;
        for (int i = 1; i < n; ++i)
            w[std::size_t(i)] = (width - first) / (n - 1);
        return w;
    }

    double rowHeight(const QStringList &cells, const std::vector<double> &w, const QFont &font) const
    {
        double h = 0;
        for (std::size_t c = 0; c < w.size(); ++c)
            h = std::max(h, heightOf(cells.value(qsizetype(c)).left(kCellChars), font, w[c] - 6));
        return h + 5;
    }

    void row(const QStringList &cells, const std::vector<double> &w, const QFont &font, double h, bool header)
    {
        double x = kLeft;
        m_painter.setFont(font);
        for (std::size_t c = 0; c < w.size(); ++c) {
            const QRectF cell(x, m_y, w[c], h);
            if (header)
                m_painter.fillRect(cell, QColor(0xe8, 0xee, 0xf4));
            m_painter.setPen(QColor(0xb0, 0xb0, 0xb0));
            m_painter.drawRect(cell);
            m_painter.setPen(Qt::black);
            const Qt::Alignment align = c == 0 || header ? Qt::AlignLeft : Qt::AlignRight;
            m_painter.drawText(cell.adjusted(3, 2, -3, -2), int(align | Qt::AlignVCenter) | Qt::TextWordWrap,
                               cells.value(qsizetype(c)).left(kCellChars));
            x += w[c];
        }
        m_y += h;
    }

    void table(const stats::Table &t, const QString &caption = {})
    {
        const QFont font = reportFont(8.5), bold = reportFont(8.5, true);
        const std::vector<double> w = columnWidths(t);
        const double headerHeight = rowHeight(t.header, w, bold);
        if (!caption.isEmpty()) {
            ensure(headerHeight * 3 + 14);
            paragraph(caption, reportFont(9.5, true), 3);
        }
        ensure(headerHeight * 2);
        row(t.header, w, bold, headerHeight, true);
        for (const QStringList &cells : t.rows) {
            const double h = rowHeight(cells, w, font);
            if (m_y + h > kBottom) {
                newPage();
                row(t.header, w, bold, headerHeight, true); // the header again on the next page
            }
            row(cells, w, font, h, false);
        }
        m_y += 4;
        for (const QString &note : t.notes)
            paragraph(note, reportFont(8), 2);
        m_y += 8;
    }

    QPdfWriter &m_pdf;
    QPainter m_painter;
    double m_y = kTop;
    int m_page = 1;
};

} // namespace

QFont reportFont(double pointSize, bool bold)
{
    QFont f;
    f.setFamilies({u"WenQuanYi Micro Hei"_qs, u"Noto Sans CJK SC"_qs, u"Noto Serif CJK SC"_qs, u"SimSun"_qs});
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

Written writeReport(const QString &path, const stats::Study &study, const Progress &progress)
{
    Written written;
    if (const QString problem = platform::writeTargetProblem(path); !problem.isEmpty())
        return {problem};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {u"无法写入文件 %1：%2"_qs.arg(path, file.errorString())};
    {
        QPdfWriter pdf(&file);
        pdf.setResolution(72);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setTitle(kHeading);
        pdf.setCreator(u"澄岳医学科研基金相关调查表"_qs);
        Writer writer(pdf);
        if (!writer.isActive())
            return {u"无法生成PDF文件 %1"_qs.arg(path)};
        writer.titlePage(study);
        int total = 0, done = 0;
        for (const stats::FormResults &f : study.forms)
            total += int(f.results.size());
        int index = 0;
        for (const stats::FormResults &f : study.forms) {
            writer.form(++index, f, progress, done, total);
            if (progress.cancel && progress.cancel->load()) {
                writer.finish();
                file.cancelWriting();
                return {u"已取消"_qs};
            }
        }
        writer.finish();
        written.pages = writer.pages();
    }
    if (!file.commit())
        return {u"无法写入文件 %1：%2"_qs.arg(path, file.errorString())};
    return written;
}

} // namespace report
