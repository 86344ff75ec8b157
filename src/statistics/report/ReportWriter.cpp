#include "ReportWriter.h"

#include "ChartPainter.h"
#include "PdfOutline.h"
#include "platform/Os.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <memory>

namespace report {

namespace {

// Points on A4 (the writer runs at 72 dots per inch, so one unit is one point).
constexpr double kPageWidth = 595, kPageHeight = 842;
constexpr double kLeft = 56, kRight = kPageWidth - 56, kTop = 56, kBottom = kPageHeight - 60;
constexpr double kWidth = kRight - kLeft;
constexpr int kCellChars = 300; // a free text longer than this is cut in a table cell
constexpr double kTocLine = 15; // a line of the contents
constexpr double kTocIndent = 14;

const QString kHeading = QStringLiteral("澄岳医学科研基金相关调查统计报告");

// Covers 1 to 10 with one character each, so 3 gives 三; anything else falls back to ordinary
// digits, so 11 gives "11".
QString chineseNumber(int n)
{
    static const QString digits = QStringLiteral("一二三四五六七八九十");
    return n >= 1 && n <= 10 ? QString(digits.at(n - 1)) : QString::number(n);
}

// Texts are measured for the layout and again while drawing, and most cells repeat ("0", "—", "未填"):
// each measured once per report.
thread_local QHash<QString, double> measured;

double heightOf(const QString &text, const QFont &font, double width)
{
    // The report's fonts differ only in size and weight.
    const QString key =
        QString::number(font.pointSizeF()) + (font.bold() ? u'b' : u'r') + QString::number(width) + u'\x1f' + text;
    if (const auto it = measured.constFind(key); it != measured.constEnd())
        return *it;
    const QFontMetricsF fm = pointMetrics(font);
    const double h = fm.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).height();
    measured.insert(key, h);
    return h;
}

// A heading of the body, for the contents and the bookmarks.
struct Entry {
    int level = 0;
    QString title;
    int page = 0; // from 1
    double y = 0;
};

QString formHeading(int index, const stats::FormResults &f)
{
    const QString count = f.kind == catalogue::Kind::Outputs ? u"产出 %1 条"_qs.arg(f.questionnaires)
                                                             : u"问卷 %1 份"_qs.arg(f.questionnaires);
    return u"%1、%2（%3）"_qs.arg(chineseNumber(index), f.title, count);
}

// Whether the form's questions stand under headings of their sections (more than one section).
bool sectioned(const stats::FormResults &f)
{
    QStringList seen;
    for (const QString &s : f.sections)
        if (!s.isEmpty() && !seen.contains(s))
            seen << s;
    return seen.size() > 1;
}

// Lays the report out, and draws it where it has a PDF writer: the same code measures the pages for
// the contents first and then draws them, so the page numbers of the contents are those of the body.
class Writer {
public:
    explicit Writer(QPdfWriter *pdf) : m_pdf(pdf)
    {
        if (pdf)
            m_painter = std::make_unique<QPainter>(pdf);
    }

    bool isActive() const { return !m_pdf || m_painter->isActive(); }
    int pages() const { return m_page; }
    const QList<Entry> &entries() const { return m_entries; }

    void titlePage(const stats::Study &study)
    {
        m_y = 200;
        paragraph(kHeading, reportFont(22, true), 24, Qt::AlignHCenter);
        paragraph(u"澄岳医学科研基金评价研究"_qs, reportFont(13), 40, Qt::AlignHCenter);
        paragraph(u"筛选条件：%1"_qs.arg(study.filter.describe()), reportFont(11), 8);
        paragraph(u"生成日期：%1"_qs.arg(study.made.toString(u"yyyy-MM-dd hh:mm"_qs)), reportFont(11), 20);
        if (study.isEmpty())
            paragraph(u"没有符合筛选条件的调查表，以下各表均为空。"_qs, reportFont(11, true), 20);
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

    // The pages the contents take: known before their page numbers are.
    static int contentsPages(const QList<Entry> &entries)
    {
        Writer w(nullptr);
        w.contents(entries, 0);
        return w.m_page - 1; // it ends by opening the body's first page
    }

    // The contents, each heading's page numbers shifted by `offset` (the pages before the body).
    void contents(const QList<Entry> &entries, int offset)
    {
        m_y = kTop;
        paragraph(u"目　录"_qs, reportFont(16, true), 14, Qt::AlignHCenter);
        for (const Entry &e : entries) {
            const QFont font = reportFont(e.level == 0 ? 10.5 : 9, e.level == 0);
            const double indent = kTocIndent * e.level, numberWidth = 30;
            const double textWidth = kWidth - indent - numberWidth - 6;
            const double h = std::max(kTocLine, heightOf(e.title, font, textWidth) + 3);
            if (m_y + h > kBottom)
                newPage();
            if (m_painter) {
                m_painter->setFont(font);
                m_painter->setPen(Qt::black);
                const QRectF text(kLeft + indent, m_y, textWidth, h);
                m_painter->drawText(text, int(Qt::AlignLeft | Qt::AlignTop) | Qt::TextWordWrap, e.title);
                m_painter->drawText(QRectF(kRight - numberWidth, m_y, numberWidth, h), Qt::AlignRight | Qt::AlignTop,
                                    QString::number(e.page + offset));
                // Dot leaders from the end of the text's last line to the number, measured as drawn.
                const QFontMetricsF fm = m_painter->fontMetrics();
                const QRectF used =
                    m_painter->boundingRect(text, int(Qt::AlignLeft | Qt::AlignTop) | Qt::TextWordWrap, e.title);
                const bool wrappedTitle = used.height() > fm.height() * 1.5;
                const double from =
                    (wrappedTitle ? text.left() + lastLineWidth(e.title, fm, textWidth) : used.right()) + 4;
                const double base = used.bottom() - fm.descent();
                m_painter->setPen(QPen(QColor(0x90, 0x90, 0x90), 0.6, Qt::DotLine));
                if (from < kRight - numberWidth - 4)
                    m_painter->drawLine(QPointF(from, base), QPointF(kRight - numberWidth - 4, base));
            }
            m_y += h + (e.level == 0 ? 4 : 0);
        }
        newPage();
    }

    void form(int index, const stats::FormResults &f, const Progress &progress, int &done, int total)
    {
        if (m_y > kTop)
            newPage();
        mark(0, formHeading(index, f));
        paragraph(formHeading(index, f), reportFont(15, true), 6);
        for (const QString &note : f.notes)
            paragraph(note, reportFont(9), 4);
        m_y += 6;
        const bool sections = sectioned(f);
        QString section;
        for (qsizetype i = 0; i < f.results.size(); ++i) {
            if (progress.cancel && progress.cancel->load())
                return;
            const stats::Result &r = f.results.at(i);
            if (sections && f.sections.value(i) != section) {
                section = f.sections.value(i);
                // A section's heading stays with its first question.
                ensure(sectionHeight(section) + questionHeight(r));
                mark(1, section);
                paragraph(section, reportFont(12.5, true), 6);
            }
            question(r, sections ? 2 : 1);
            if (progress.step)
                progress.step(++done, total);
        }
    }

    // The chosen cross-tables after the forms, each with its tests under it.
    void crosses(int index, const stats::Study &study, const Progress &progress)
    {
        if (study.crosses.isEmpty() && study.crossNotes.isEmpty())
            return;
        if (m_y > kTop)
            newPage();
        const QString heading = u"%1、交叉分析"_qs.arg(chineseNumber(index));
        mark(0, heading);
        paragraph(heading, reportFont(15, true), 6);
        paragraph(u"各表的检验见表下的说明；期望频数小于5的单元格超过20%时以 Fisher 精确检验为准，"
                  "有序等级的题目另有趋势检验与秩和检验。"_qs,
                  reportFont(9), 4);
        for (const QString &note : study.crossNotes)
            paragraph(note, reportFont(9), 4);
        m_y += 6;
        for (const stats::Result &r : study.crosses) {
            if (progress.cancel && progress.cancel->load())
                return;
            question(r, 1);
        }
    }

    void finish()
    {
        footer();
        if (m_painter)
            m_painter->end();
    }

private:
    double sectionHeight(const QString &section) const { return heightOf(section, reportFont(12.5, true), kWidth) + 6; }

    static double lastLineWidth(const QString &text, const QFontMetricsF &fm, double width)
    {
        // Word wrap breaks ideographs anywhere: the last line is what remains of whole lines' widths.
        QString line;
        for (const QChar c : text) {
            if (!line.isEmpty() && fm.horizontalAdvance(line + c) > width)
                line.clear();
            line += c;
        }
        return fm.horizontalAdvance(line);
    }

    void mark(int level, const QString &title) { m_entries.push_back({level, title, m_page, m_y}); }

    double chartBlock(const stats::Result &r) const
    {
        if (r.chart.isEmpty())
            return heightOf(u"（无数据，不作图）"_qs, reportFont(9), kWidth) + 14;
        return chartHeight(r.chart, kWidth, reportFont(8)) + 18;
    }

    // The table a question's chart draws: the first whose first column holds all the chart's labels (the
    // histogram draws its second table, the bins); the chart stands right under it.
    static qsizetype chartTable(const stats::Result &r)
    {
        for (qsizetype i = 0; i < r.tables.size(); ++i) {
            QStringList first;
            for (const QStringList &row : r.tables.at(i).rows)
                first << row.value(0);
            if (std::all_of(r.chart.labels.begin(), r.chart.labels.end(),
                            [&](const QString &l) { return first.contains(l); }))
                return i;
        }
        return r.tables.size() - 1;
    }

    static QString captionOf(const stats::Result &r, const stats::Table &t)
    {
        return t.title == r.title ? QString() : t.title;
    }

    // The height of a question's title, the tables down to its chart's, and its chart: what stays
    // together.
    double questionHeight(const stats::Result &r) const
    {
        double h = heightOf(r.title, reportFont(11, true), kWidth) + 6;
        const qsizetype anchor = chartTable(r);
        for (qsizetype i = 0; i <= anchor && i < r.tables.size(); ++i)
            h += tableHeight(r.tables.at(i), captionOf(r, r.tables.at(i)));
        return h + chartBlock(r);
    }

    // A question keeps its title, its tables and its chart on one page where they fit on one; else it
    // starts a page, its tables break with their header repeated, and its chart follows the table it
    // draws.  Further tables (typed texts, invalid values) follow, each kept whole where it fits.
    void question(const stats::Result &r, int level)
    {
        const double head = questionHeight(r);
        double whole = head;
        const qsizetype anchor = chartTable(r);
        for (qsizetype i = anchor + 1; i < r.tables.size(); ++i)
            whole += tableHeight(r.tables.at(i), captionOf(r, r.tables.at(i)));
        const bool tall = head > kBottom - kTop;
        if (whole <= kBottom - kTop)
            ensure(whole);
        else if (!tall)
            ensure(head);
        else
            ensure(heightOf(r.title, reportFont(11, true), kWidth) + 6 + firstRows(r));
        mark(level, r.title);
        paragraph(r.title, reportFont(11, true), 6);
        for (qsizetype i = 0; i <= anchor && i < r.tables.size(); ++i)
            table(r.tables.at(i), captionOf(r, r.tables.at(i)), !(tall && i == 0)); // the first under its title
        if (r.chart.isEmpty()) {
            paragraph(u"（无数据，不作图）"_qs, reportFont(9), 14);
        } else {
            const double h = chartHeight(r.chart, kWidth, reportFont(8));
            ensure(h);
            if (m_painter) {
                m_painter->setFont(reportFont(8));
                paintChart(*m_painter, QRectF(kLeft, m_y, kWidth, h), r.chart);
            }
            m_y += h + 18;
        }
        for (qsizetype i = anchor + 1; i < r.tables.size(); ++i)
            table(r.tables.at(i), captionOf(r, r.tables.at(i)));
    }

    // The first table's caption, header and first rows: what must stand under a title.
    double firstRows(const stats::Result &r) const
    {
        if (r.tables.isEmpty())
            return 0;
        const stats::Table &t = r.tables.first();
        const std::vector<double> w = columnWidths(t);
        double h = rowHeight(t.header, w, reportFont(8.5, true));
        for (qsizetype i = 0; i < std::min<qsizetype>(3, t.rows.size()); ++i)
            h += rowHeight(t.rows.at(i), w, reportFont(8.5));
        return h + 20;
    }

    void footer()
    {
        if (!m_painter)
            return;
        m_painter->setFont(reportFont(9));
        m_painter->setPen(Qt::black);
        m_painter->drawText(QRectF(kLeft, kPageHeight - 44, kWidth, 16), Qt::AlignHCenter, u"第 %1 页"_qs.arg(m_page));
    }

    void newPage()
    {
        footer();
        if (m_pdf)
            m_pdf->newPage();
        ++m_page;
        m_y = kTop;
    }

    void ensure(double height)
    {
        // At the top of a page nothing would be gained by another break, so a block taller than a
        // page does not leave a blank one before it.
        if (m_y + height > kBottom && m_y > kTop)
            newPage();
    }

    void paragraph(const QString &text, const QFont &font, double after, Qt::Alignment align = Qt::AlignLeft)
    {
        const double h = heightOf(text, font, kWidth);
        ensure(h);
        if (m_painter) {
            m_painter->setFont(font);
            m_painter->setPen(Qt::black);
            m_painter->drawText(QRectF(kLeft, m_y, kWidth, h), int(align) | Qt::TextWordWrap, text);
        }
        m_y += h + after;
    }

    std::vector<double> columnWidths(const stats::Table &t) const
    {
        const int n = std::max<int>(1, int(t.header.size()));
        std::vector<double> w(std::size_t(n), 0);
        if (n == 1) {
            w[0] = kWidth;
            return w;
        }
        const double first = n == 2 ? kWidth * 0.6 : std::min(kWidth * 0.42, kWidth * 2.2 / (n + 1.2));
        w[0] = first;
        for (int i = 1; i < n; ++i)
            w[std::size_t(i)] = (kWidth - first) / (n - 1);
        return w;
    }

    // Must measure what row() draws: the same cut at kCellChars, the same font, and the width less
    // 3 of padding on either side. The 5 added covers the padding above and below.
    double rowHeight(const QStringList &cells, const std::vector<double> &w, const QFont &font) const
    {
        double h = 0;
        for (std::size_t c = 0; c < w.size(); ++c)
            h = std::max(h, heightOf(cells.value(qsizetype(c)).left(kCellChars), font, w[c] - 6));
        return h + 5;
    }

    double tableHeight(const stats::Table &t, const QString &caption) const
    {
        const std::vector<double> w = columnWidths(t);
        double h = caption.isEmpty() ? 0 : heightOf(caption, reportFont(9.5, true), kWidth) + 3;
        h += rowHeight(t.header, w, reportFont(8.5, true));
        for (const QStringList &cells : t.rows)
            h += rowHeight(cells, w, reportFont(8.5));
        h += 4;
        for (const QString &note : t.notes)
            h += heightOf(note, reportFont(8), kWidth) + 2;
        return h + 8;
    }

    void row(const QStringList &cells, const std::vector<double> &w, const QFont &font, double h, bool header)
    {
        if (m_painter) {
            double x = kLeft;
            m_painter->setFont(font);
            for (std::size_t c = 0; c < w.size(); ++c) {
                const QRectF cell(x, m_y, w[c], h);
                if (header)
                    m_painter->fillRect(cell, QColor(0xe8, 0xee, 0xf4));
                m_painter->setPen(QColor(0xb0, 0xb0, 0xb0));
                m_painter->drawRect(cell);
                m_painter->setPen(Qt::black);
                const Qt::Alignment align = c == 0 || header ? Qt::AlignLeft : Qt::AlignRight;
                m_painter->drawText(cell.adjusted(3, 2, -3, -2), int(align | Qt::AlignVCenter) | Qt::TextWordWrap,
                                    cells.value(qsizetype(c)).left(kCellChars));
                x += w[c];
            }
        }
        m_y += h;
    }

    // `movable`: a table that fits on a page may go whole to the next one.
    void table(const stats::Table &t, const QString &caption = {}, bool movable = true)
    {
        const QFont font = reportFont(8.5), bold = reportFont(8.5, true);
        const std::vector<double> w = columnWidths(t);
        const double headerHeight = rowHeight(t.header, w, bold);
        // A table that fits on a page stays whole with its caption; a longer one starts with its
        // caption, header and a few rows together, and repeats its header where it breaks.
        const double whole = tableHeight(t, caption);
        if (movable && whole <= kBottom - kTop)
            ensure(whole);
        double firstRows = headerHeight;
        for (qsizetype i = 0; i < std::min<qsizetype>(3, t.rows.size()); ++i)
            firstRows += rowHeight(t.rows.at(i), w, font);
        if (!caption.isEmpty()) {
            ensure(heightOf(caption, reportFont(9.5, true), kWidth) + 3 + firstRows);
            paragraph(caption, reportFont(9.5, true), 3);
        }
        ensure(firstRows);
        row(t.header, w, bold, headerHeight, true);
        for (qsizetype i = 0; i < t.rows.size(); ++i) {
            const QStringList &cells = t.rows.at(i);
            const double h = rowHeight(cells, w, font);
            // Not the last row alone on a page: the one before goes with it.
            const bool last = i + 1 == t.rows.size();
            const double needed = last || i + 2 != t.rows.size() ? h : h + rowHeight(t.rows.at(i + 1), w, font);
            if (m_y + needed > kBottom) {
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

    QPdfWriter *m_pdf;
    std::unique_ptr<QPainter> m_painter;
    double m_y = kTop;
    int m_page = 1;
    QList<Entry> m_entries;
};

// The body laid out without drawing: the headings and their pages, counted from the body's first page.
QList<Entry> bodyEntries(const stats::Study &study)
{
    Writer measure(nullptr);
    int done = 0, index = 0;
    for (const stats::FormResults &f : study.forms)
        measure.form(++index, f, {}, done, 0);
    measure.crosses(++index, study, {});
    return measure.entries();
}

} // namespace

QFont reportFont(double pointSize, bool bold)
{
    // Asked for at every cell: made once per size and weight.
    thread_local QHash<QPair<double, bool>, QFont> made;
    const auto it = made.constFind({pointSize, bold});
    if (it != made.constEnd())
        return *it;
    QFont f;
    f.setFamilies({u"WenQuanYi Micro Hei"_qs, u"Noto Sans CJK SC"_qs, u"Noto Serif CJK SC"_qs, u"SimSun"_qs});
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    made.insert({pointSize, bold}, f);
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
    measured.clear();
    // The headings' pages first: the contents stand before the body and list them.
    QList<Entry> entries = bodyEntries(study);
    const int before = 1 + Writer::contentsPages(entries); // the title page and the contents
    for (Entry &e : entries)
        e.page += before;
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter pdf(&buffer);
        pdf.setResolution(72);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setTitle(kHeading);
        pdf.setCreator(u"澄岳医学科研基金相关调查表"_qs);
        Writer writer(&pdf);
        if (!writer.isActive())
            return {u"无法生成PDF文件 %1"_qs.arg(path)};
        writer.titlePage(study);
        writer.contents(entries, 0);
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
        writer.crosses(++index, study, progress);
        if (progress.cancel && progress.cancel->load()) {
            writer.finish();
            file.cancelWriting();
            return {u"已取消"_qs};
        }
        writer.finish();
        written.pages = writer.pages();
    }
    QList<OutlineItem> outline{{u"目录"_qs, 0, 1, kTop}};
    for (const Entry &e : entries)
        outline.push_back({e.title, e.level, e.page - 1, e.y});
    QString problem;
    if (!addOutline(bytes, outline, kPageHeight, &problem))
        qWarning("report: no bookmarks (%s)", qPrintable(problem)); // the report itself is whole
    measured.clear();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return {u"无法写入文件 %1：%2"_qs.arg(path, file.errorString())};
    return written;
}

} // namespace report
