// Export and import through their windows, on Qt's offscreen platform: how long each takes, and how
// often the window's event loop and its progress bar moved meanwhile (the work runs on a worker thread).
// A database of N performance questionnaires with 10 output rows each (fewer above 6,000, so that the
// outputs fit one sheet: one each at 50,000) and N/5 research-manager ones is exported by the window,
// then imported by the window into the same file, every stored row replaced.
// Usage: bench_exchange_window [N ...]   (default 1000 6000)
#include "BenchSupport.h"
#include "Synthetic.h"

#include "db/Connection.h"
#include "exchange/ExportWindow.h"
#include "exchange/ImportWindow.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

using bench::fmt;

namespace {

const QString kKey = QStringLiteral("bench-key");

// Answers every question 是 and every file dialog with `file`.
class Answers : public ui::DialogProvider {
public:
    QString file;
    QStringList shown;
    ui::Answer show(QWidget *, const ui::Message &m) override
    {
        shown << m.text;
        // The synthetic answers are no form's: their list is not saved.
        if (m.text.startsWith(u"工作簿中有"))
            return ui::Answer::No;
        return m.buttons == ui::Buttons::YesNo ? ui::Answer::Yes : ui::Answer::Ok;
    }
    QString fileName(QWidget *, const ui::FileRequest &) override { return file; }
};

struct Run {
    double ms = 0;
    double longestTickGapMs = 0;     // the event loop: between two 5 ms timer ticks
    double longestProgressGapMs = 0; // between two moves of the progress bar
    double longestShownGapMs = 0;    // between two changes of the bar or of the rows and steps beside it
    int progressMoves = 0;
    std::vector<std::pair<double, int>> moves; // ms since the click, the bar's new value
};

// The import window's steps by the share of the bar each ends in (ImportWindow::showProgress): a
// pause of the bar counts for the step whose work moved it on.
struct Share {
    const char *step;
    int to;
};
const Share kImportShares[] = {{"reading", 6},       {"staging", 12}, {"searching", 15}, {"backup", 30},
                               {"backup check", 41}, {"recheck", 43}, {"deletes", 55},   {"inserts", 79},
                               {"record", 85},       {"commit", 100}};

// The longest pause of the bar before a move into each step's share, in ms.
QString gapsByStep(const Run &r)
{
    std::vector<double> longest(std::size(kImportShares), 0);
    double last = 0;
    for (const auto &[ms, value] : r.moves) {
        std::size_t i = 0;
        while (i + 1 < std::size(kImportShares) && value > kImportShares[i].to)
            ++i;
        longest[i] = std::max(longest[i], ms - last);
        last = ms;
    }
    QStringList parts;
    for (std::size_t i = 0; i < std::size(kImportShares); ++i)
        parts << QString::fromLatin1(kImportShares[i].step) + u' ' + fmt(longest[i], 0);
    return parts.join(u", "_qs);
}

// Clicks `button` and runs the event loop until `working` says the work has ended.
template <typename Window>
Run measure(Window &w, QPushButton *button, QProgressBar *bar)
{
    Run run;
    QElapsedTimer clock;
    qint64 lastTick = 0, lastMove = 0, lastShown = 0;
    const QLabel *text = w.template findChild<QLabel *>(u"ProgressText"_qs);
    QString shownText;
    int shownValue = -1;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        run.longestTickGapMs = std::max(run.longestTickGapMs, double(now - lastTick) / 1e6);
        lastTick = now;
        // What the window shows of its progress, looked at every tick.
        const QString t = text ? text->text() : QString();
        if (t != shownText || bar->value() != shownValue) {
            run.longestShownGapMs = std::max(run.longestShownGapMs, double(now - lastShown) / 1e6);
            lastShown = now;
            shownText = t;
            shownValue = bar->value();
        }
    });
    const auto moved = QObject::connect(bar, &QProgressBar::valueChanged, [&] {
        const qint64 now = clock.nsecsElapsed();
        run.longestProgressGapMs = std::max(run.longestProgressGapMs, double(now - lastMove) / 1e6);
        lastMove = now;
        ++run.progressMoves;
        run.moves.emplace_back(double(now) / 1e6, bar->value());
    });
    clock.start();
    timer.start(5);
    button->click();
    while (w.isWorking())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    run.ms = double(clock.nsecsElapsed()) / 1e6;
    QObject::disconnect(moved);
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLocal8Bit(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {1000, 6000};

    Answers answers;
    ui::setDialogProvider(&answers);
    std::printf("| N | rows | export s | longest event-loop gap ms | longest progress gap ms | progress moves | "
                "import+merge s | longest event-loop gap ms | longest progress gap ms | progress moves | "
                "longest gap of the bar or its text ms |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    QStringList byStep;
    for (int n : sizes) {
        QTemporaryDir dir;
        const QString file = bench::createDatabase(dir.path(), u"bench.db"_qs, kKey);
        db::Connection c;
        c.open(file, kKey);
        const int outputs = std::clamp(60000 / n, 1, 10);
        synthetic::fill(c, {n / 5, 0, n, outputs}, u"甲"_qs);
        answers.file = dir.path() + u"/book.xls"_qs;

        ExportWindow exportWindow(c);
        exportWindow.show();
        const Run e = measure(exportWindow, exportWindow.exportButton, exportWindow.ProgressBar1);

        ImportWindow importWindow(c);
        importWindow.show();
        importWindow.pathEdit->setText(answers.file);
        const Run i = measure(importWindow, importWindow.importButton, importWindow.ProgressBar1);
        if (answers.shown.size() < 2 || !answers.shown.first().startsWith(u"系统完毕"_qs)
            || !answers.shown.contains(u"批量导入EXCEL成功!"_qs)) {
            std::fprintf(stderr, "unexpected: %s\n", qPrintable(answers.shown.join(u" | "_qs)));
            return 1;
        }
        answers.shown.clear();
        const qint64 rows = n / 5 + n + qint64(outputs) * n;
        std::printf("| %d | %lld | %s | %s | %s | %d | %s | %s | %s | %d | %s |\n", n, rows,
                    qPrintable(fmt(e.ms / 1000, 2)), qPrintable(fmt(e.longestTickGapMs)),
                    qPrintable(fmt(e.longestProgressGapMs)), e.progressMoves, qPrintable(fmt(i.ms / 1000, 2)),
                    qPrintable(fmt(i.longestTickGapMs)), qPrintable(fmt(i.longestProgressGapMs)), i.progressMoves,
                    qPrintable(fmt(i.longestShownGapMs)));
        std::fflush(stdout);
        byStep << QStringLiteral("| %1 | %2 |").arg(n).arg(gapsByStep(i));
    }
    std::printf("\n| N | import: longest pause of the progress bar by step, ms |\n|---|---|\n%s\n",
                qPrintable(byStep.join(u'\n')));
    ui::setDialogProvider(nullptr);
    return 0;
}
