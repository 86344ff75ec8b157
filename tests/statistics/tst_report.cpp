// The study report: what pdftotext and pdfinfo find in it, written by the library and by qsd-admin.
#include "Fixture.h"
#include "TempDatabase.h"

#include "statistics/Analysis.h"
#include "statistics/Inference.h"
#include "statistics/report/ChartPainter.h"
#include "statistics/report/ReportWriter.h"

#include <QFile>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

using catalogue::Kind;
using testsupport::TempDatabase;

namespace {

// An exit code of -1 stands for a process that did not end normally, so a crash or a kill can't
// pass for one of the program's own codes, 0 and 1, that the tests compare with.
struct Run {
    int exitCode = -1;
    QString out, err;
};

// Runs a program to its end and collects its output as UTF-8. `env` replaces the child's whole
// environment, so a caller that wants only a few changes starts from a copy of the system's. An
// empty `directory` leaves the child in the test's own working directory.
Run run(const QString &program, const QStringList &args,
        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(), const QString &directory = {})
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!directory.isEmpty())
        p.setWorkingDirectory(directory);
    p.start(program, args);
    // A program still running after 60 seconds is killed. The second wait collects the killed
    // process, so that its exit status is known below and turns into -1; whatever it had written
    // by then is still returned.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Throws when the tool isn't installed. An empty text in its place would look like a report
// without its contents, and the checks would blame the report.
QString tool(const char *name)
{
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (path.isEmpty())
        throw std::runtime_error(std::string(name) + " is missing (poppler-utils, see scripts/deps)");
    return path;
}

// The text of pages `first`..`last` (0: to the end), without white space: lines break inside long titles.
QString pdfText(const QString &pdf, int first = 1, int last = 0)
{
    QStringList args{u"-f"_qs, QString::number(first)};
    if (last)
        args << u"-l"_qs << QString::number(last);
    // The lone "-" makes pdftotext write to standard output instead of a file beside the PDF.
    args << pdf << u"-"_qs;
    QString text = run(tool("pdftotext"), args).out;
    // The form feeds between pages go too, so the pages run together. Strings looked for in this
    // text must be written without spaces or go through squeezed() first.
    text.remove(QRegularExpression(u"\\s"_qs));
    return text;
}

int pdfPages(const QString &pdf)
{
    const QString info = run(tool("pdfinfo"), {pdf}).out;
    // "Pages:" is not the first line of pdfinfo's output, so `^` has to match at each line start.
    // With no such line the result is -1, which equals no real page count, and the caller's
    // comparison fails.
    const QRegularExpressionMatch m =
        QRegularExpression(u"^Pages:\\s+(\\d+)"_qs, QRegularExpression::MultilineOption).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Brings an expected string to the form pdfText() and pageTexts() return, so that the two can be
// compared.
QString squeezed(QString s)
{
    s.remove(QRegularExpression(u"\\s"_qs));
    return s;
}

// Each page's text without white space (pdftotext ends every page with a form feed).
QStringList pageTexts(const QString &pdf)
{
    QStringList pages = run(tool("pdftotext"), {pdf, u"-"_qs}).out.split(u'\f');
    // The form feed after the last page leaves one empty piece at the end: 3 pages split into 4.
    // Only that piece goes, so a blank page in the middle keeps its place and page n stays at
    // index n - 1.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    for (QString &p : pages)
        p = squeezed(p);
    return pages;
}

// Pages count from 1 as in the PDF; depth 0 is the outermost level of the outline.
struct Bookmark {
    int page = 0;
    int depth = 0;
    QString title;
};

// The PDF's outline as poppler reads it (pdftohtml's XML lists it with each item's page).
QList<Bookmark> bookmarks(const QString &pdf)
{
    const QString xml = run(tool("pdftohtml"), {u"-xml"_qs, u"-stdout"_qs, u"-i"_qs, u"-q"_qs, pdf}).out;
    QList<Bookmark> out;
    // Starts below zero because the outermost <outline> tag raises it once before any item is
    // read, which puts the top items at depth 0.
    int depth = -1;
    // Matches opening tags, closing tags and items in document order, so the depth is right when
    // an item is reached. The lazy `.*?` ends a title at its own closing tag and not at the last
    // one of the line.
    static const QRegularExpression token(u"<outline>|</outline>|<item page=\"(\\d+)\">(.*?)</item>"_qs);
    for (const QRegularExpressionMatch &m : token.globalMatch(xml)) {
        if (m.captured(0) == u"<outline>")
            ++depth;
        else if (m.captured(0) == u"</outline>")
            --depth;
        else {
            QString title = m.captured(2);
            title.replace(u"&lt;"_qs, u"<"_qs).replace(u"&gt;"_qs, u">"_qs).replace(u"&quot;"_qs, u"\""_qs);
            // &amp; is decoded last. Done first, it would turn a title's "&amp;lt;" into "&lt;"
            // and the next replacement into "<", though the title reads "&lt;".
            title.replace(u"&apos;"_qs, u"'"_qs).replace(u"&amp;"_qs, u"&"_qs);
            out.push_back({m.captured(1).toInt(), depth, title});
        }
    }
    return out;
}

// A paint device that keeps what is drawn on it: the texts, and the colours of the filled areas.
class Recorder : public QPaintDevice {
public:
    class Engine : public QPaintEngine {
    public:
        // Claims every feature, so that QPainter hands the drawing over as it is instead of
        // emulating parts of it in other calls.
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &state) override
        {
            // The painter reports several changes through one call; the brush in `state` counts
            // only when its dirty flag is set. It is kept because the draw calls below don't carry
            // it.
            if (state.state() & QPaintEngine::DirtyBrush)
                brush = state.brush();
        }
        void drawRects(const QRectF *rects, int count) override
        {
            // Rectangles drawn without a brush are mere outlines and are left out, so `fills`
            // holds filled areas alone.
            for (int i = 0; i < count; ++i)
                if (brush.style() != Qt::NoBrush)
                    fills.push_back({rects[i], brush.color().rgb()});
        }
        void drawPath(const QPainterPath &path) override
        {
            // A path is kept as its bounding box, which is enough to check that a filled shape
            // stays inside the chart's height.
            if (brush.style() != Qt::NoBrush)
                fills.push_back({path.boundingRect(), brush.color().rgb()});
        }
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        // Pieces are joined in drawing order with nothing between them, so a name broken over two
        // lines can still be found as one once white space is removed.
        void drawTextItem(const QPointF &, const QTextItem &item) override { text += item.text(); }
        Type type() const override { return QPaintEngine::User; }

        QBrush brush;
        QList<QPair<QRectF, QRgb>> fills;
        QString text;
    };
    QPaintEngine *paintEngine() const override { return &m_engine; }
    Engine &engine() { return m_engine; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return 595;
        case PdmHeight:
            return 2000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            // At 72 dots per inch one point is one pixel, so font sizes in points and the chart's
            // measures share one unit.
            return 72;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // metric() returns whole numbers, so Qt takes the pixel ratio multiplied by a fixed
            // scale; the bare scale means a ratio of 1.
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return 1000;
        }
    }

private:
    // paintEngine() is const in QPaintDevice but has to return a pointer through which the painter
    // changes the engine.
    mutable Engine m_engine;
};

} // namespace

// The slots share no members: each one that needs data fills a TempDatabase of its own, so they
// can run alone or in any order. Most follow one path: analyseStudy() counts the stored rows,
// writeReport() draws the PDF, and the poppler helpers above read it back.
class TestReport : public QObject {
    Q_OBJECT
private slots:
    void everyQuestionAndTheTotals()
    {
        TempDatabase db;
        fixture::addResearchManagers(db);
        fixture::addPerformance(db);
        const QString pdf = db.directory() + u"/report.pdf"_qs;
        const report::Written written =
            report::writeReport(pdf, stats::analyseStudy(stats::Source(db.connection()), {}));
        QVERIFY2(written.ok(), qPrintable(written.error));
        // The page count the writer returns is held against the file itself, since later checks
        // rely on it.
        QCOMPARE(pdfPages(pdf), written.pages);
        QVERIFY(written.pages > 20);

        const QString title = pdfText(pdf, 1, 1);
        QVERIFY(title.contains(u"澄岳医学科研基金相关调查统计报告"));
        QVERIFY(title.contains(u"筛选条件：全部问卷"));
        QVERIFY(title.contains(u"生成日期："_qs + QDate::currentDate().toString(u"yyyy-MM-dd"_qs)));
        QVERIFY(title.contains(u"认知信息调查表-科研管理者8"));
        QVERIFY(title.contains(u"认知信息调查表-非利益相关者0"));
        QVERIFY(title.contains(u"项目绩效调查表-项目承担人100"));
        // 8 + 0 + 100 questionnaires. The 11 outputs are no questionnaires and stand on a line of
        // their own.
        QVERIFY(title.contains(u"问卷合计108"));
        QVERIFY(title.contains(u"项目产出（条）11"));
        QVERIFY(title.contains(u"第1页"));

        const QString all = pdfText(pdf);
        // Searchable text: ideographs as themselves, not as the look-alike radicals some fonts map first.
        for (const QChar c : all)
            QVERIFY2(c.unicode() < 0x2E80 || c.unicode() > 0x2FDF,
                     qPrintable(u"radical U+%1"_qs.arg(c.unicode(), 4, 16)));
        QVERIFY(all.contains(u"一、认知信息调查表-科研管理者（问卷8份）"));
        QVERIFY(all.contains(u"二、认知信息调查表-非利益相关者（问卷0份）"));
        QVERIFY(all.contains(u"三、项目绩效调查表-项目承担人（问卷100份）"));
        QVERIFY(all.contains(u"四、项目产出（产出11条）"));
        // Counts instead of failing at the first one, so that a single run names every title that
        // is not in the PDF.
        int missing = 0;
        for (const Kind kind : {Kind::ResearchManager, Kind::NonStakeholder, Kind::Performance, Kind::Outputs})
            for (const catalogue::Question *q : stats::questions(kind))
                if (!all.contains(squeezed(stats::questionTitle(*q)))) {
                    qWarning() << "missing" << stats::questionTitle(*q);
                    ++missing;
                }
        QCOMPARE(missing, 0);
        // A table's figures and its total, as the window shows them.
        QVERIFY(all.contains(u"满意337.550.0"));
        // Cells run together once white space is gone. This is the total row, 8 and 100.0; the row
        // checked above is 3, 37.5 and 50.0, that is 3 of all 8 questionnaires and 3 of the 6 with
        // a valid answer.
        QVERIFY(all.contains(u"总计8100.0"));
        QVERIFY(all.contains(u"第%1页"_qs.arg(written.pages)));
    }

    // After the forms, the cross-tables: by default each form's key question by 单位性质 and by 单位级别,
    // each with its tests; a list of the study's own in place of it, its unreadable entries said.
    void crossTablesSection()
    {
        TempDatabase db;
        fixture::addResearchManagers(db);
        fixture::addPerformance(db);
        // 单位级别 × qq4 of 12 projects: [[4, 2, 0], [0, 1, 5]], every cell expecting fewer than 5.
        const std::pair<const char16_t *, const char16_t *> rows[] = {
            {u"三级", u"很大"}, {u"三级", u"很大"}, {u"三级", u"很大"}, {u"三级", u"很大"},
            {u"三级", u"较大"}, {u"三级", u"较大"}, {u"二级", u"较大"}, {u"二级", u"一般"},
            {u"二级", u"一般"}, {u"二级", u"一般"}, {u"二级", u"一般"}, {u"二级", u"一般"}};
        // The row totals are 6 and 6, the column totals 4, 3 and 5, so the cells expect 2, 1.5 and
        // 2.5 in both rows. That is what brings Fisher's test into the report below.
        for (const auto &[level, effect] : rows)
            testsupport::insertRow(db.connection(), u"tdc_xmfzr"_qs,
                                   {{u"填写日期"_qs, u"2012-01-01 00:00:00"_qs},
                                    {u"单位级别"_qs, QString::fromUtf16(level)},
                                    {u"qq4"_qs, QString::fromUtf16(effect)}});
        const stats::Study study = stats::analyseStudy(stats::Source(db.connection()), {});
        QCOMPARE(study.crosses.size(), stats::defaultCrosses().size());
        QVERIFY(study.crossNotes.isEmpty());
        const QString pdf = db.directory() + u"/report.pdf"_qs;
        QVERIFY(report::writeReport(pdf, study).ok());
        const QString all = pdfText(pdf);
        // The heading also stands on the contents page. Taking the last occurrence starts
        // `crosses` at the section itself, so a title listed only in the contents can't satisfy
        // the checks that follow.
        const qsizetype section = all.lastIndexOf(u"五、交叉分析");
        QVERIFY(section > all.indexOf(u"四、项目产出"));
        const QString crosses = all.mid(section);
        for (const QString &text : stats::defaultCrosses()) {
            const std::optional<stats::CrossChoice> c = stats::parseCross(text);
            QVERIFY2(c, qPrintable(text));
            // Built from the same labels the report uses, then squeezed like the PDF's text.
            const QString title = squeezed(stats::questionLabel(c->kind, *c->rows) + u" × "_qs
                                           + stats::questionLabel(c->kind, *c->columns));
            QVERIFY2(crosses.contains(title), qPrintable(title));
        }
        const catalogue::Question &level = *stats::findQuestion(Kind::Performance, u"单位级别");
        // Compares addresses: parseCross() has to return the catalogue's own question, not an
        // equal copy.
        QCOMPARE(stats::parseCross(u"xmfzr:单位级别×qq4")->rows, &level);
        // The table of the 12 projects padded with zeros to all 4 levels and 5 answers. The P
        // value is worked out here and looked for in the PDF with three decimals, so the report
        // must have used the same test on the same counts.
        const stats::Fisher fisher =
            stats::fisherTest({{4, 2, 0, 0, 0}, {0, 1, 5, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}});
        QVERIFY(fisher.exact);
        QVERIFY2(crosses.contains(squeezed(
                     u"Fisher精确检验（本表采用）：P = %1（精确计算）"_qs.arg(QString::number(fisher.p, 'f', 3)))),
                 qPrintable(crosses));
        QVERIFY(crosses.contains(u"超过20%的单元格期望频数小于5，采用Fisher精确检验。"));
        QVERIFY(crosses.contains(u"调整后标准化残差"));
        QVERIFY(crosses.contains(u"Cramér'sV="));

        // The study's own list: an unreadable entry is said on the section's page, the others shown.
        const stats::Study own = stats::analyseStudy(stats::Source(db.connection()), {}, {},
                                                     {u"xmfzr:qq1×性别"_qs, u"xmfzr:q2a×性别"_qs, u"abc"_qs});
        // Of the three entries only the first can be read. The second names a numeric question,
        // the third lacks the form and the ×. Their notes keep the order of the list.
        QCOMPARE(own.crosses.size(), 1);
        QCOMPARE(own.crossNotes, (QStringList{u"交叉表“xmfzr:q2a×性别”未列出：q2a 不是单选题，不能做交叉表。"_qs,
                                              u"交叉表“abc”未列出：应写作“问卷:行题目×列题目”。"_qs}));
        QVERIFY(report::writeReport(pdf, own).ok());
        const QString ownText = pdfText(pdf);
        QVERIFY(ownText.contains(squeezed(own.crossNotes.at(0))));
        // From [[10, 20], [30, 40]]: 100 × (10 × 40 - 20 × 30)² / (30 × 70 × 40 × 60) = 0.794. The
        // 12 projects added above answer neither question and don't change it.
        QVERIFY(ownText.contains(u"Pearson卡方=0.794，自由度=1，P=0.373"));
        // A list of its own replaces the default cross-tables; it is not added to them.
        QVERIFY(!ownText.contains(squeezed(u"单位级别 × "_qs)));
        // None chosen: no section.
        QVERIFY(report::writeReport(pdf, stats::analyseStudy(stats::Source(db.connection()), {}, {}, {})).ok());
        // An empty list passed as the last argument means no cross-tables, while leaving the
        // argument out, as in the first study above, means the default ones.
        QVERIFY(!pdfText(pdf).contains(u"交叉分析"));
    }

    // A contents page and bookmarks, each on the page of its heading; questions numbered and ordered as
    // on paper; a question's title, tables and chart on one page.
    void contentsBookmarksAndLayout()
    {
        TempDatabase db;
        fixture::addResearchManagers(db);
        fixture::addPerformance(db);
        // Suggestions enough for a table of typed texts and its chart taller than a page.
        for (int i = 0; i < 40; ++i)
            testsupport::insertRow(db.connection(), u"tdc_kyglz"_qs,
                                   {{u"填写日期"_qs, u"2012-01-01 00:00:00"_qs}, {u"Q18"_qs, u"建议%1"_qs.arg(i)}});
        const QString pdf = db.directory() + u"/report.pdf"_qs;
        const stats::Study study = stats::analyseStudy(stats::Source(db.connection()), {});
        const report::Written written = report::writeReport(pdf, study);
        QVERIFY2(written.ok(), qPrintable(written.error));
        // The bookmarks are an incremental update to the writer's file: a reader checks it whole.
        const Run check = run(tool("qpdf"), {u"--check"_qs, pdf});
        QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
        QCOMPARE(pdfPages(pdf), written.pages);
        const QStringList pages = pageTexts(pdf);
        QCOMPARE(pages.size(), written.pages);

        const QList<Bookmark> marks = bookmarks(pdf);
        QVERIFY(marks.size() > 100);
        QCOMPARE(marks.first().title, u"目录"_qs);
        // The title page is page 1, so the contents begin on page 2, which is index 1 in `pages`.
        QCOMPARE(marks.first().page, 2);
        QVERIFY(pages.at(1).startsWith(u"目录"));
        QStringList titles;
        for (const Bookmark &m : marks) {
            titles << m.title;
            // value() gives an empty string for a page out of range, so a wrong bookmark fails
            // below with its title and page instead of stopping on an assertion.
            const QString &page = pages.value(m.page - 1);
            QVERIFY2(page.contains(squeezed(m.title)), qPrintable(u"%1 not on page %2"_qs.arg(m.title).arg(m.page)));
            // No heading alone at the foot of a page.
            QVERIFY2(!page.endsWith(squeezed(m.title) + u"第%1页"_qs.arg(m.page)), qPrintable(m.title));
        }
        // The pages from the contents up to the one before the first form. If that form starts on
        // page 5, mid(1, 3) takes pages 2, 3 and 4.
        const QString contents = pages.mid(1, marks.at(1).page - 2).join(QString());
        int forms = 0;
        for (const Bookmark &m : marks) {
            // Only the top level is checked against the contents, whose own bookmark is passed
            // over.
            if (m.depth != 0 || m.title == u"目录")
                continue;
            ++forms;
            // In the contents the page number follows the title directly once white space is
            // removed, so title and number are checked as one string.
            QVERIFY2(contents.contains(squeezed(m.title) + QString::number(m.page)), qPrintable(m.title));
        }
        QCOMPARE(forms, 5); // the four forms and the cross-tables
        QVERIFY(titles.contains(u"三、项目绩效调查表-项目承担人（问卷 100 份）"_qs));
        for (const Kind kind : {Kind::ResearchManager, Kind::NonStakeholder, Kind::Performance, Kind::Outputs})
            for (const catalogue::Question *q : stats::questions(kind))
                QVERIFY2(titles.contains(stats::questionTitle(*q)), qPrintable(stats::questionTitle(*q)));
        // The performance form under its paper's sections, each numbered from 1; the textbooks with the
        // other books.
        const qsizetype perf = titles.indexOf(u"三、项目绩效调查表-项目承担人（问卷 100 份）"_qs);
        const QStringList performance = titles.mid(perf);
        const qsizetype outcome = performance.indexOf(u"课题的绩效信息"_qs),
                        fund = performance.indexOf(u"澄岳基金的相关信息"_qs);
        // Index 0 is the form's own title and -1 would mean not found, so both headings must come
        // after the form's title, in the paper's order.
        QVERIFY(outcome > 0 && fund > outcome);
        QCOMPARE(performance.at(outcome + 1), u"1、课题计划完成情况："_qs);
        QCOMPARE(performance.at(fund + 1), u"1、本项目是否为您首次获得的科研课题："_qs);
        const qsizetype textbooks = performance.indexOf(u"4.2 主编本科统编教材（部）"_qs);
        // Two items carry the paper's number 4.2; the textbooks must come directly after the other
        // one.
        QCOMPARE(performance.at(textbooks - 1), u"4.2 参编出版著作（部）"_qs);
        QVERIFY(textbooks < performance.indexOf(u"4.3 后续作为项目负责人承担省部级及以上课题（项）"_qs));
        // The form's last question is followed at once by the next form's heading, so nothing of
        // the performance form comes after it.
        QCOMPARE(performance.at(performance.indexOf(u"13、您对澄岳基金的其它看法和建议："_qs) + 1),
                 u"四、项目产出（产出 11 条）"_qs);
        QVERIFY(!pages.join(QString()).contains(u"2.12、"));

        // Nothing of a question runs over onto the next page where it fits on one: its table's last
        // row and its chart (whose labels repeat the answers) stand on its title's page.
        for (const QString &page : pages)
            QVERIFY(!page.contains(u"最小值") || page.contains(u"最大值"));
        for (const Bookmark &m : marks) {
            const QString &page = pages.at(m.page - 1);
            if (m.title == u"2、您对澄岳基金的项目立项审评方式的评价：")
                QCOMPARE(page.count(u"很不满意"), 2); // table and chart
            if (m.title == u"2.1 课题经费获得情况：拨款（万元）") {
                // 10 is the largest valid amount among the fixture's projects. The row and the
                // note on the intervals must both stand on the page of the title.
                QVERIFY(page.contains(u"最大值10"));
                QVERIFY(page.contains(u"区间含下限、不含上限，最后一个区间含上限。"));
            }
        }
    }

    // The charts of the report: every category's name whole beside its bar, and in the pie every
    // category with a legend line and a colour of its own.
    void chartsOfTheOutputs()
    {
        stats::Outputs outputs;
        outputs.projects = 20;
        int k = 0;
        // The counts run from 1 to 13, so that each category has a bar and a slice. The smallest
        // slice is 1 of 91, which is where a label or legend line would be dropped first.
        for (const catalogue::OutputCategory &c : catalogue::outputCategories())
            outputs.categories.push_back({c.code, c.name, ++k, 1, {}});
        const stats::Chart chart = stats::analyseOutputs(outputs).chart;
        QCOMPARE(chart.labels.size(), 13);
        // The page's width, and a narrow one where the longest name needs two lines.
        for (const double width : {483.0, 280.0})
            for (const bool pie : {false, true}) {
                // A new recorder for each width and chart type, so that texts and fills of one
                // drawing can't satisfy the checks of another.
                Recorder device;
                const QFont font = report::reportFont(8);
                // The height is asked for with the same width, font and type as the drawing; with
                // any of them different the bounds checked below would mean nothing.
                const double h = report::chartHeight(chart, width, font, pie);
                {
                    // The inner block ends the painter before the recorder is read and before the
                    // device it paints on goes away.
                    QPainter painter(&device);
                    painter.setFont(font);
                    report::paintChart(painter, QRectF(0, 0, width, h), chart, pie);
                }
                const QString text = squeezed(device.engine().text);
                // An ellipsis would mean that a name was cut to fit.
                QVERIFY(!text.contains(u'…'));
                for (const QString &name : chart.labels)
                    QVERIFY2(text.contains(squeezed(name)), qPrintable(name));
                QSet<QRgb> colours;
                for (const auto &[rect, rgb] : device.engine().fills) {
                    QVERIFY(rect.bottom() <= h + 0.5); // inside the height it asked for
                    // The legend's squares are told from the slices by their size, 10 by 10. If
                    // the painter's size changes, this has to change with it, or the set stays
                    // empty and the count fails.
                    if (pie && rect.width() == 10 && rect.height() == 10)
                        colours.insert(rgb); // a legend's square
                }
                if (pie)
                    QCOMPARE(colours.size(), 13);
            }
    }

    void filtersOnTheTitlePageAndInTheFigures()
    {
        TempDatabase db;
        fixture::addResearchManagers(db);
        stats::Filter f;
        f.year = u"2011"_qs;
        f.unitLevel = u"三级"_qs;
        const QString pdf = db.directory() + u"/filtered.pdf"_qs;
        QVERIFY(report::writeReport(pdf, stats::analyseStudy(stats::Source(db.connection()), f)).ok());
        const QString text = pdfText(pdf);
        QVERIFY(text.contains(u"筛选条件：填写年份：2011；单位级别：三级"));
        // Rows 3, 5 and 8 of the fixture.
        QVERIFY(text.contains(u"一、认知信息调查表-科研管理者（问卷3份）"));
        // 3 questionnaires and 100.0: the percentages are of the filtered questionnaires, not of
        // all 8.
        QVERIFY(text.contains(u"总计3100.0"));
    }

    void failureLeavesNothing()
    {
        TempDatabase db;
        // The folder doesn't exist and the writer must not create it. The database holds no
        // questionnaires, so the study is also analysed empty here.
        const QString pdf = db.directory() + u"/no/such/folder/r.pdf"_qs;
        const report::Written w = report::writeReport(pdf, stats::analyseStudy(stats::Source(db.connection()), {}));
        QVERIFY(!w.ok());
        QVERIFY(w.error.startsWith(u"无法写入文件"));
        QVERIFY(!QFile::exists(pdf));
    }

    void adminStatsAndReport()
    {
        TempDatabase db;
        fixture::addResearchManagers(db);
        fixture::addPerformance(db);
        db.connection().close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The key goes through the environment; the arguments in `base` carry only the database's
        // path.
        env.insert(u"QSD_DB_PASSWORD"_qs, db.key());
        // No display and no platform chosen: the report still draws.
        env.remove(u"QT_QPA_PLATFORM"_qs);
        env.remove(u"DISPLAY"_qs);
        env.remove(u"WAYLAND_DISPLAY"_qs);
        const QString admin = QStringLiteral(QSD_ADMIN);
        const QStringList base{u"--database"_qs, db.path()};

        Run r = run(admin, base + QStringList{u"stats"_qs, u"kyglz"_qs, u"Q2"_qs, u"--csv"_qs}, env);
        // 1 of 8 is 12.5 % and 1 of the 6 valid answers 16.7 %. The bounds are those of the Wilson
        // score interval, for 3 of 6 50.0 ± 31.2, and lines end in CR LF as CSV has them.
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.startsWith(u"2、您对澄岳基金的项目立项审评方式的评价：\r\n答案,频数,百分比(%),有效百分比(%),"
                                 u"95%置信区间下限(%),95%置信区间上限(%)"
                                 u"\r\n很满意,1,12.5,16.7,3.0,56.4\r\n满意,3,37.5,50.0,18.8,81.2\r\n"));
        QVERIFY(r.out.contains(u"\r\n总计,8,100.0,,,\r\n"));
        r = run(admin, base + QStringList{u"stats"_qs, u"xmfzr"_qs, u"q2a"_qs, u"--csv"_qs}, env);
        // From the 6 valid amounts: mean 5.42, standard error 1.28, and t with 5 degrees of
        // freedom 2.571 give 5.42 ± 3.29.
        QVERIFY(r.out.contains(u"\r\n均值的95%置信区间下限,2.12\r\n均值的95%置信区间上限,8.71\r\n"));

        r = run(admin, base + QStringList{u"stats"_qs, u"kyglz"_qs, u"q15"_qs, u"--year"_qs, u"2011"_qs}, env);
        QCOMPARE(r.exitCode, 0);
        // Without --csv the columns are separated by tabs. 60.0 is the share of respondents: 3 of
        // the 5 who answered in 2011.
        QVERIFY(r.out.contains(u"社区的医疗与服务能力\t3\t60.0\t"));

        r = run(admin, base + QStringList{u"stats"_qs, u"xmfzr"_qs, u"qq1"_qs, u"--cross"_qs, u"性别"_qs}, env);
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains(u"Pearson卡方 = 0.794，自由度 = 1，P = 0.373"));
        // 重点 only, [[4, 6], [10, 14]]: 1 of 4 cells expects fewer than 5 (10 × 14 / 34 = 4.1), Fisher's test is used
        // (p 1.000, by hand: the observed table is the likeliest of its margins).
        r = run(admin,
                base
                    + QStringList{u"stats"_qs, u"xmfzr"_qs, u"qq1"_qs, u"--cross"_qs, u"性别"_qs, u"--category"_qs,
                                  u"重点"_qs},
                env);
        QCOMPARE(r.exitCode, 0);
        // Chi-square is 34 × (4 × 14 - 6 × 10)² / (10 × 24 × 14 × 20) = 0.008. Yates' correction
        // takes 34 / 2 = 17 off a difference of 4, which stops at 0, hence P = 1.000. One cell of
        // 4 is 25 %, over the 20 % at which Fisher's test is used.
        QVERIFY2(r.out.contains(
                     u"Fisher精确检验（本表采用）：P = 1.000（精确计算）\nPearson卡方 = 0.008，自由度 = 1，P = 0.928\n"
                     u"连续性校正卡方(Yates) = 0.000，自由度 = 1，P = 1.000\nCramér's V = 0.015\n"
                     u"注意：1 个单元格（占 25.0%）的期望频数小于5。超过 20% 的单元格期望频数小于 5，采用 Fisher "
                     u"精确检验。"),
                 qPrintable(r.out));
        QVERIFY(r.out.contains(u"调整后标准化残差\n"));

        // The outputs of a project no questionnaire names are said to be left out.
        r = run(admin, base + QStringList{u"stats"_qs, u"ktcc"_qs, u"dm"_qs, u"--csv"_qs}, env);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(u"另有 2 条产出的项目名称不是任何项目绩效调查表的项目名称，未计入。"),
                 qPrintable(r.out));
        // The row of empty codes is shown even at 0.
        QVERIFY(r.out.contains(u"\r\n未填,0,,,\r\n"));

        r = run(admin, base + QStringList{u"stats"_qs, u"kyglz"_qs, u"Q99"_qs}, env);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains(u"认知信息调查表-科研管理者 中没有题目 Q99"));
        r = run(admin, base + QStringList{u"stats"_qs, u"xmfzr"_qs, u"q2a"_qs, u"--cross"_qs, u"性别"_qs}, env);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains(u"交叉表只用于单选题"));
        r = run(admin, base + QStringList{u"stats"_qs, u"kyglz"_qs, u"Q2"_qs, u"--year"_qs}, env);
        // --year as the last argument has no value and is refused, not taken as no filter.
        QCOMPARE(r.exitCode, 1);
        // A malformed year, and filters that nothing passes: said, not shown as tables of zeros.
        struct Refused {
            QStringList args;
            QString message;
        };
        // Two of the refused commands below would write here; after the loop the file must still
        // not exist.
        const QString report = db.directory() + u"/nothing.pdf"_qs;
        const Refused refused[] = {
            {{u"stats"_qs, u"kyglz"_qs, u"Q2"_qs, u"--year"_qs, u"abcd"_qs},
             u"--year 应为4位数字的年份（如 2011）：abcd"_qs},
            {{u"report"_qs, report, u"--year"_qs, u"20111"_qs}, u"--year 应为4位数字的年份（如 2011）：20111"_qs},
            {{u"stats"_qs, u"kyglz"_qs, u"Q2"_qs, u"--unit"_qs, u"不存在"_qs},
             u"没有符合条件的调查表（筛选条件：单位名称：不存在）"_qs},
            {{u"stats"_qs, u"xmfzr"_qs, u"qq1"_qs, u"--cross"_qs, u"性别"_qs, u"--year"_qs, u"1999"_qs},
             u"没有符合条件的调查表（筛选条件：填写年份：1999）"_qs},
            {{u"stats"_qs, u"ktcc"_qs, u"dm"_qs, u"--category"_qs, u"自主创新"_qs},
             u"没有符合条件的调查表（筛选条件：项目类别：自主创新）"_qs},
            {{u"report"_qs, report, u"--unit"_qs, u"不存在"_qs},
             u"没有符合条件的调查表（筛选条件：单位名称：不存在），未生成报告"_qs},
            {{u"stats"_qs, u"kyglz"_qs, u"Q2"_qs, u"--level"_qs, u"四级"_qs},
             u"--level 应为其中之一：三级、二级、一级、社区（不是“四级”）"_qs},
        };
        for (const Refused &c : refused) {
            r = run(admin, base + c.args, env);
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.contains(c.message), qPrintable(r.err));
            // A refusal writes to standard error alone, so output sent to a file holds no part of
            // a table.
            QVERIFY(r.out.isEmpty());
        }
        QVERIFY(!QFile::exists(report));

        const QString pdf = db.directory() + u"/admin"_qs; // ".pdf" is added
        // The cross-tables qsd.ini chooses, in the working directory.
        QFile ini(db.directory() + u"/qsd.ini"_qs);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(u"[report]\ncrosses=xmfzr:qq1×性别\n"_qs.toUtf8());
        // Closing writes the buffered text out before qsd-admin reads the file.
        ini.close();
        // The last argument makes the database's folder the working directory, where qsd-admin
        // finds the qsd.ini just written. The earlier runs used the test's own directory.
        r = run(admin, base + QStringList{u"report"_qs, pdf, u"--category"_qs, u"重点"_qs}, env, db.directory());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(r.out.startsWith(u"已生成统计报告 "_qs + pdf + u".pdf"_qs));
        const QString text = pdfText(pdf + u".pdf"_qs);
        QVERIFY(text.contains(u"筛选条件：项目类别：重点"));
        // Every third of the 100 projects, P0, P3 up to P99, is of this category: 34. The forms
        // without a category are reported whole and say so, as checked next.
        QVERIFY(text.contains(u"三、项目绩效调查表-项目承担人（问卷34份）"));
        QVERIFY(text.contains(u"本问卷没有项目类别，项目类别的筛选条件未用于本问卷。"));
        const QString crosses = text.mid(text.lastIndexOf(u"五、交叉分析"));
        QVERIFY(crosses.contains(u"Fisher精确检验（本表采用）：P=1.000（精确计算）"));
        // The list in qsd.ini replaces the default cross-tables, so none by 单位性质 may appear.
        QVERIFY(!crosses.contains(u"单位性质×"));
        QVERIFY(r.out.contains(u"（%1 页）"_qs.arg(pdfPages(pdf + u".pdf"_qs))));

        // The other commands run on Qt Core alone, display or not.
        r = run(admin, base + QStringList{u"user"_qs, u"list"_qs}, env);
        QCOMPARE(r.exitCode, 0);
    }
};

// QTEST_MAIN creates a GUI application, which the fonts and painting of the reports and charts
// drawn inside this process need; a guiless one would not do.
QTEST_MAIN(TestReport)
#include "tst_report.moc"
