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
#include <QTemporaryDir>

#include <cstdio>

namespace {

void line(const QString &text)
{
    std::puts(text.toLocal8Bit().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> sizes;
    QStringList args = app.arguments().mid(1);
    // --report FILE: only the report of 1,000 questionnaires of each kind, to look at.
    if (const qsizetype at = args.indexOf(u"--report"_qs); at >= 0 && at + 1 < args.size()) {
        QTemporaryDir dir;
        const QString file = bench::createDatabase(dir.path(), u"stats.db"_qs, u"bench-key"_qs);
        db::Connection connection;
        connection.open(file, u"bench-key"_qs);
        bench::fillAnswered(connection, 1000);
        const report::Written written = report::writeReport(args[at + 1], stats::analyseStudy(stats::Source(connection), {}));
        line(written.ok() ? u"%1 pages"_qs.arg(written.pages) : written.error);
        return written.ok() ? 0 : 1;
    }
    for (const QString &a : args)
        sizes << a.toInt();
    if (sizes.isEmpty())
        sizes = {1000, 10000, 50000};

    line(u"| questionnaires of each kind | Q15 (multi-choice) table and chart, window (ms) | 性别 (choice), window (ms) | q2a (numeric), window (ms) | outputs, window (ms) | qq4 × 性别 cross-table, core (ms) | study counted (ms) | whole PDF report (ms) | pages | PDF MB |"_qs);
    line(u"|---|---|---|---|---|---|---|---|---|---|"_qs);
    for (const int n : sizes) {
        QTemporaryDir dir;
        const QString key = u"bench-key"_qs;
        const QString file = bench::createDatabase(dir.path(), u"stats.db"_qs, key);
        db::Connection connection;
        connection.open(file, key);
        bench::fillAnswered(connection, n);

        StatisticsWindow window(connection);
        window.show();
        QApplication::processEvents();
        auto *kinds = window.findChild<QComboBox *>(u"kindBox"_qs);
        auto *list = window.findChild<QListWidget *>(u"questionList"_qs);
        // One question shown: from choosing it in the list until its table and chart have painted.
        auto showQuestion = [&](int kindIndex, const QString &column) {
            kinds->setCurrentIndex(kindIndex);
            QApplication::processEvents();
            int row = -1;
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->data(Qt::UserRole).toString() == column)
                    row = i;
            return bench::median(bench::timeRuns(5, [&] {
                list->setCurrentRow(-1);
                list->setCurrentRow(row);
                window.repaint();
                QApplication::processEvents();
            }));
        };
        const double multi = showQuestion(0, u"Q15"_qs);
        const double choice = showQuestion(2, u"性别"_qs);
        const double number = showQuestion(2, u"q2a"_qs);
        const double outputs = showQuestion(3, u"dm"_qs);

        const stats::Source source(connection);
        using catalogue::Kind;
        const double cross = bench::median(bench::timeRuns(5, [&] {
            stats::analyseCross(source, Kind::Performance, *stats::findQuestion(Kind::Performance, u"qq4"),
                                *stats::findQuestion(Kind::Performance, u"性别"), {});
        }));
        const double study = bench::median(bench::timeRuns(3, [&] { stats::analyseStudy(source, {}); }));
        const QString pdf = QDir(dir.path()).filePath(u"report.pdf"_qs);
        int pages = 0;
        const double whole = bench::median(bench::timeRuns(3, [&] {
            pages = report::writeReport(pdf, stats::analyseStudy(source, {})).pages;
        }));
        line(u"| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 | %10 |"_qs.arg(n)
                 .arg(bench::fmt(multi))
                 .arg(bench::fmt(choice))
                 .arg(bench::fmt(number))
                 .arg(bench::fmt(outputs))
                 .arg(bench::fmt(cross))
                 .arg(bench::fmt(study))
                 .arg(bench::fmt(whole))
                 .arg(pages)
                 .arg(bench::fmt(QFileInfo(pdf).size() / 1e6)));
    }
    return 0;
}
