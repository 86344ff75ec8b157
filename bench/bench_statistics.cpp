// Statistics at 1,000 / 10,000 / 50,000 questionnaires of each kind: one question's table and chart in
// the window, and the whole PDF report.  Prints figures; not a test.
#include "BenchSupport.h"
#include "StatisticsData.h"

#include "db/Connection.h"
#include "statistics/Analysis.h"
#include "statistics/report/ReportWriter.h"
#include "statistics/window/StatisticsWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Flushes after each line, so finished rows can be read while a larger size is still being
// measured.
void line(const QString &text)
{
    std::puts(text.toLocal8Bit().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to happen before the QApplication is constructed, because Qt picks its platform plugin
    // there. A platform set by the caller is kept, which allows the run to be watched on a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> sizes;
    QStringList args = app.arguments().mid(1);
    // --fill FILE N: only a database of N answered questionnaires of each kind (key "bench-key"), kept.
    if (const qsizetype at = args.indexOf(u"--fill"_qs); at >= 0 && at + 2 < args.size()) {
        // createDatabase takes directory and name separately, so the given path is split; a
        // relative path is resolved against the current directory.
        const QFileInfo target(args[at + 1]);
        bench::createDatabase(target.absolutePath(), target.fileName(), u"bench-key"_qs);
        db::Connection connection;
        connection.open(target.absoluteFilePath(), u"bench-key"_qs);
        bench::fillAnswered(connection, args[at + 2].toInt());
        return 0;
    }
    // --report FILE: only the report of 1,000 questionnaires of each kind, to look at.
    if (const qsizetype at = args.indexOf(u"--report"_qs); at >= 0 && at + 1 < args.size()) {
        QTemporaryDir dir;
        const QString file = bench::createDatabase(dir.path(), u"stats.db"_qs, u"bench-key"_qs);
        db::Connection connection;
        connection.open(file, u"bench-key"_qs);
        bench::fillAnswered(connection, 1000);
        const report::Written written =
            report::writeReport(args[at + 1], stats::analyseStudy(stats::Source(connection), {}));
        // On success prints the page count, otherwise the writer's error text, and the exit code
        // follows the same test.
        line(written.ok() ? u"%1 pages"_qs.arg(written.pages) : written.error);
        return written.ok() ? 0 : 1;
    }
    // --outputs N...: only the outputs per category table, of all questionnaires and of one year's.
    const bool outputsOnly = args.removeAll(u"--outputs"_qs) > 0;
    // The option has already been removed from the list, so what remains is read as sizes; left
    // in, "--outputs" would convert to 0 and be measured as a size.
    for (const QString &a : args)
        sizes << a.toInt();
    if (sizes.isEmpty())
        sizes = {1000, 10000, 50000};

    // The number of columns here must match the row printed at the end of the matching branch:
    // three for outputs alone, twelve for the full run.
    if (outputsOnly) {
        line(
            u"| questionnaires of each kind | outputs per category (ms) | outputs per category, filled in 2010 (ms) |"_qs);
        line(u"|---|---|---|"_qs);
    } else {
        line(
            u"| questionnaires of each kind | xmfzr 性别, first question after opening the database (ms) | kyglz Q15 multi-choice, its column read (ms) | xmfzr 性别 choice, its column read (ms) | xmfzr q2a numeric, after the background count (ms) | xmfzr qq9 multi-choice, after the background count (ms) | background count of xmfzr (ms) | outputs per category (ms) | qq4 × 性别 cross-table (ms) | whole PDF report (ms) | of it counting the study (ms) | pages |"_qs);
        line(u"|---|---|---|---|---|---|---|---|---|---|---|---|"_qs);
    }
    // Each size gets a fresh database in its own temporary directory, so nothing from a smaller
    // size counts towards a larger one.
    for (const int n : sizes) {
        QTemporaryDir dir;
        const QString key = u"bench-key"_qs;
        const QString file = bench::createDatabase(dir.path(), u"stats.db"_qs, key);
        db::Connection connection;
        connection.open(file, key);
        bench::fillAnswered(connection, n);

        // A window of its own for each run: nothing counted yet.
        std::unique_ptr<StatisticsWindow> window;
        // These point to children of the current window. They become invalid when it is replaced
        // or reset, and open() has to run before they are used again.
        QComboBox *kinds = nullptr, *cross = nullptr;
        QListWidget *list = nullptr;
        // Callers use index 0 for the kyglz questions, 2 for xmfzr and 3 for the outputs. Events
        // are processed before returning, so the work of showing the window and switching the kind
        // stays mostly outside the time measured afterwards.
        auto open = [&](int kindIndex) {
            window = std::make_unique<StatisticsWindow>(connection);
            window->show();
            kinds = window->findChild<QComboBox *>(u"kindBox"_qs);
            list = window->findChild<QListWidget *>(u"questionList"_qs);
            cross = window->findChild<QComboBox *>(u"crossBox"_qs);
            kinds->setCurrentIndex(kindIndex);
            QApplication::processEvents();
        };
        // From choosing a question in the list until its table and chart have painted.
        auto choose = [&](const QString &column) {
            // Items are found by the column name in their user data, not by their visible text.
            // Choosing the row that is already current would emit no change, so a measured
            // question must differ from the current one.
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->data(Qt::UserRole).toString() == column)
                    list->setCurrentRow(i);
            // repaint() paints at once, where update() would only queue it, so the painting falls
            // within the measured time. The event loop then handles what the selection has posted.
            window->repaint();
            QApplication::processEvents();
        };
        auto timed = [&](const std::function<void()> &f) {
            QElapsedTimer t;
            t.start();
            f();
            return double(t.nsecsElapsed()) / 1e6;
        };
        // Median of five runs, each in a new window. Opening stays outside the timer, so the
        // figure covers the choice of the question alone.
        auto first = [&](int kindIndex, const QString &column) {
            std::vector<double> ms;
            for (int run = 0; run < 5; ++run) {
                open(kindIndex);
                ms.push_back(timed([&] { choose(column); }));
            }
            return bench::median(ms);
        };
        if (outputsOnly) {
            const double all = first(3, u"dm"_qs);
            // A filter on the performance questionnaires: their projects are read from the table.
            std::vector<double> ms;
            for (int run = 0; run < 5; ++run) {
                open(3);
                auto *year = window->findChild<QComboBox *>(u"yearFilter"_qs);
                // The filter is set and its events are handled before the timer starts, so this
                // figure, like the unfiltered one, begins with the choice of the question.
                year->setCurrentIndex(year->findData(u"2010"_qs));
                QApplication::processEvents();
                ms.push_back(timed([&] { choose(u"dm"_qs); }));
            }
            line(u"| %1 | %2 | %3 |"_qs.arg(n).arg(bench::fmt(all)).arg(bench::fmt(bench::median(ms))));
            continue;
        }
        // The first read of a table after the database is opened decrypts all of it; later reads find
        // its pages in the connection's cache.
        std::vector<double> cold;
        for (int run = 0; run < 3; ++run) {
            // The window works on this connection, so it is destroyed before the connection
            // closes. Reopening then starts with an empty page cache, which the runs in first() do
            // not do.
            window.reset();
            connection.close();
            connection.open(file, key);
            open(2);
            cold.push_back(timed([&] { choose(u"性别"_qs); }));
        }
        // Measured after the cold runs on the same open connection, so the difference between this
        // choice figure and the cold one shows what the first read of the table costs.
        const double multi = first(0, u"Q15"_qs);
        const double choice = first(2, u"性别"_qs);
        // The other questions of the form, once the window has counted it in the background.
        std::vector<double> background, number, multiple;
        for (int run = 0; run < 3; ++run) {
            open(2);
            // The spy is attached before the question is chosen, so a signal sent during that
            // choice is caught as well. The loop below ends only when one has arrived.
            QSignalSpy counted(window.get(), &StatisticsWindow::formCounted);
            QElapsedTimer t;
            t.start();
            choose(u"性别"_qs);
            while (counted.isEmpty())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            // The clock started before the choice of 性别, so this figure includes showing that
            // first question as well as the count that follows.
            background.push_back(double(t.nsecsElapsed()) / 1e6);
            // Both questions are asked in the window that has just finished counting; a new window
            // would have to read their columns first.
            number.push_back(timed([&] { choose(u"q2a"_qs); }));
            multiple.push_back(timed([&] { choose(u"qq9"_qs); }));
        }
        const double outputs = first(3, u"dm"_qs);
        open(2);
        choose(u"qq4"_qs);
        const int sex = cross->findData(u"性别"_qs);
        const double crossed = bench::median(bench::timeRuns(5, [&] {
            // Setting a combo box to its current index emits no change, so each run goes back to
            // the first entry before choosing 性别 again. The figure therefore includes that switch
            // back.
            cross->setCurrentIndex(0);
            cross->setCurrentIndex(sex);
            window->repaint();
            QApplication::processEvents();
        }));
        cross->setCurrentIndex(0);
        window.reset();

        const stats::Source source(connection);
        const double study = bench::median(bench::timeRuns(3, [&] { stats::analyseStudy(source, {}); }));
        const QString pdf = QDir(dir.path()).filePath(u"report.pdf"_qs);
        int pages = 0;
        // Analyses the study anew in each run, so the time contains the counting measured just
        // above; the difference between the two is roughly the cost of laying out and writing the
        // PDF.
        const double whole = bench::median(
            bench::timeRuns(3, [&] { pages = report::writeReport(pdf, stats::analyseStudy(source, {})).pages; }));
        // Each arg() fills the lowest-numbered place left, so the calls must follow the order of
        // the columns, which is not the order of measurement: the background count is taken before
        // the two questions but printed after them.
        line(u"| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 | %10 | %11 | %12 |"_qs.arg(n)
                 .arg(bench::fmt(bench::median(cold)))
                 .arg(bench::fmt(multi))
                 .arg(bench::fmt(choice))
                 .arg(bench::fmt(bench::median(number)))
                 .arg(bench::fmt(bench::median(multiple)))
                 .arg(bench::fmt(bench::median(background)))
                 .arg(bench::fmt(outputs))
                 .arg(bench::fmt(crossed))
                 .arg(bench::fmt(whole))
                 .arg(bench::fmt(study))
                 .arg(pages));
    }
    return 0;
}
