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
    // --fill FILE N: only a database of N answered questionnaires of each kind (key "bench-key"), kept.
    if (const qsizetype at = args.indexOf(u"--fill"_qs); at >= 0 && at + 2 < args.size()) {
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
        const report::Written written = report::writeReport(args[at + 1], stats::analyseStudy(stats::Source(connection), {}));
        line(written.ok() ? u"%1 pages"_qs.arg(written.pages) : written.error);
        return written.ok() ? 0 : 1;
    }
    for (const QString &a : args)
        sizes << a.toInt();
    if (sizes.isEmpty())
        sizes = {1000, 10000, 50000};

    line(u"| questionnaires of each kind | kyglz Q15 multi-choice (ms) | xmfzr 性别 choice (ms) | xmfzr q2a numeric (ms) | outputs per category (ms) | qq4 × 性别 cross-table (ms) | a question shown again (ms) | whole PDF report (ms) | of it counting the study (ms) | pages |"_qs);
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
        auto *cross = window.findChild<QComboBox *>(u"crossBox"_qs);
        auto rowOf = [&](const QString &column) {
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->data(Qt::UserRole).toString() == column)
                    return i;
            return -1;
        };
        // From choosing a question in the list until its table and chart have painted.
        auto choose = [&](const QString &column) {
            list->setCurrentRow(rowOf(column));
            window.repaint();
            QApplication::processEvents();
        };
        // A question not shown before reads and counts its column(s); the window keeps the count, so
        // each run comes in afresh from another form.
        auto first = [&](int kindIndex, const QString &column) {
            std::vector<double> ms;
            for (int run = 0; run < 5; ++run) {
                kinds->setCurrentIndex(kindIndex == 0 ? 1 : 0);
                choose(list->item(0)->data(Qt::UserRole).toString()); // counted there, forgotten here
                kinds->setCurrentIndex(kindIndex);
                QApplication::processEvents();
                QElapsedTimer t;
                t.start();
                choose(column);
                ms.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            return bench::median(ms);
        };
        auto again = [&](const QString &column) {
            return bench::median(bench::timeRuns(5, [&] {
                list->setCurrentRow(-1);
                choose(column);
            }));
        };
        const double multi = first(0, u"Q15"_qs);
        const double choice = first(2, u"性别"_qs);
        const double number = first(2, u"q2a"_qs);
        const double shownAgain = again(u"q2a"_qs);
        choose(u"qq4"_qs);
        const int sex = cross->findData(u"性别"_qs);
        const double crossed = bench::median(bench::timeRuns(5, [&] {
            cross->setCurrentIndex(0);
            cross->setCurrentIndex(sex);
            window.repaint();
            QApplication::processEvents();
        }));
        cross->setCurrentIndex(0);
        const double outputs = first(3, u"dm"_qs);

        const stats::Source source(connection);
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
                 .arg(bench::fmt(crossed))
                 .arg(bench::fmt(shownAgain))
                 .arg(bench::fmt(whole))
                 .arg(bench::fmt(study))
                 .arg(pages));
    }
    return 0;
}
