// Figures for the windows at 1,000 / 10,000 / 50,000 stored questionnaires of each kind: start-up to
// the login window shown, the entry windows' tree refills, the two queries with no criterion (first
// rows on screen, and all rows read), one save by replacement, export and import.
// Usage: bench_windows [N ...]
#include "BenchSupport.h"
#include "Synthetic.h"

#include "Application.h"
#include "Startup.h"
#include "db/Connection.h"
#include "db/Settings.h"
#include "exchange/Exchange.h"
#include "queries/CognitionQueryWindow.h"
#include "queries/PerformanceQueryWindow.h"
#include "questionnaires/NonStakeholderForm.h"
#include "questionnaires/PerformanceForm.h"
#include "questionnaires/ResearchManagerForm.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTreeWidget>
#include <QWindow>

#include <cstdio>
#include <set>

using bench::fmt;
using bench::median;
using bench::timeRuns;

namespace {

// Drives the real windows, queries and workbook exchange over generated databases and prints a
// Markdown table of medians, one column per size. With --startup as its first argument the process
// is a timed child that opens the login window and prints two times. Otherwise main() fills a
// database for each size, launches itself five times for the start-up figures, then takes the
// windows and the exchange in turn over one shared connection. Figures reach the table by row
// number through put(), so the order of the rows and those numbers must agree.
const QString kKey = QStringLiteral("bench-key");

// Answers every box at once (是 / OK) and notes when the last one came.
class Answers : public ui::DialogProvider {
public:
    // main() restarts this before each save, which makes lastBoxMs the time from the call of
    // SaveRecord() to its last box.
    QElapsedTimer sinceStart;
    double lastBoxMs = 0;
    QString lastText;
    ui::Answer show(QWidget *, const ui::Message &m) override
    {
        // Noted before the answer is returned, so what the caller does after the box is left out.
        // A later box in the same action overwrites an earlier one.
        lastBoxMs = double(sinceStart.nsecsElapsed()) / 1e6;
        lastText = m.text;
        return m.buttons == ui::Buttons::Ok ? ui::Answer::Ok : ui::Answer::Yes;
    }
    QString fileName(QWidget *, const ui::FileRequest &) override { return {}; }
};

void settle()
{
    // The second pass can pick up events that handlers posted during the first, such as a repaint
    // after a layout change.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void showAndWait(QWidget *w)
{
    w->show();
    // The window handle is null until the native window exists, hence the first test. The limit of
    // 100 passes keeps a platform that never exposes the window from hanging the run.
    for (int i = 0; i < 100 && !(w->windowHandle() && w->windowHandle()->isExposed()); ++i)
        settle();
    settle();
}

int treeRecords(const QTreeWidget *tree)
{
    int n = 0;
    // Counts the second level only: top-level items are taken as groups, and anything deeper is
    // not counted.
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        n += tree->topLevelItem(i)->childCount();
    return n;
}

// Child: as main() does, from the application object to the login window on screen.
int startupChild(int argc, char **argv)
{
    // Started before the application object, whose construction belongs to appMs. Loading the
    // process comes earlier still and is seen only by the parent's clock.
    QElapsedTimer t;
    t.start();
    QsdApplication app(argc, argv);
    app.setApplicationName(ui::applicationTitle());
    ui::applyApplicationFont();
    const double appMs = double(t.nsecsElapsed()) / 1e6;
    Session session = startSession(db::Settings::load(app.arguments()));
    showAndWait(session.login.get());
    // The parent splits this line at the space and accepts exactly two fields, so nothing else may
    // be written to standard output here.
    std::printf("%.2f %.2f\n", appMs, double(t.nsecsElapsed()) / 1e6);
    return session.dataModule->openError().isEmpty() ? 0 : 1;
}

// A search with no criterion, timed from the click: until every grid of the window has painted once
// (the first rows on screen), and until the last row has been read and shown.
class SearchTimes : public QObject {
public:
    std::vector<double> firstShown, allLoaded;

    template <typename Window>
    void run(Window &w, int runs)
    {
        // The template keyword is needed because the type of w depends on Window; without it the <
        // would be read as a comparison.
        const QList<QTableView *> grids = w.template findChildren<QTableView *>();
        for (QTableView *grid : grids)
            grid->viewport()->installEventFilter(this);
        for (int i = 0; i < runs; ++i) {
            // Refilled before the click, so that a paint which happens inside searchClicked() is
            // already counted.
            m_unpainted.clear();
            for (QTableView *grid : grids)
                m_unpainted.insert(grid->viewport());
            m_clock.start();
            w.searchClicked();
            // Asked for after the click in each run, so a model put in place by the search is the
            // one followed. Only the first grid is followed to its last row; the others need only
            // paint.
            QAbstractItemModel *model = grids.first()->model();
            // Nothing here fetches rows: they have to arrive through the events processed. The
            // 60,000 ms limit ends a run that would otherwise never finish.
            while ((!m_unpainted.empty() || model->canFetchMore({})) && m_clock.elapsed() < 60000)
                QCoreApplication::processEvents();
            settle();
            if (!m_unpainted.empty())
                std::fprintf(stderr, "a grid was never painted\n");
            allLoaded.push_back(double(m_clock.nsecsElapsed()) / 1e6);
            firstShown.push_back(m_shownMs);
        }
        for (QTableView *grid : grids)
            grid->viewport()->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // erase() returns 1 only for a viewport's first paint of the run, so the time is stamped
        // once, when the last grid is struck off. A filter runs before the widget handles the
        // event, so this is the start of that paint.
        if (event->type() == QEvent::Paint && m_unpainted.erase(watched) && m_unpainted.empty())
            m_shownMs = double(m_clock.nsecsElapsed()) / 1e6;
        // Returning true would swallow the event and the grid would stay unpainted.
        return false;
    }

private:
    QElapsedTimer m_clock;
    std::set<QObject *> m_unpainted;
    double m_shownMs = 0;
};

// One line of the printed table; figures gains one entry per size, in the order of the columns.
struct Row {
    QString what;
    QString target;
    std::vector<QString> figures;
};

} // namespace

int main(int argc, char **argv)
{
    // The platform is chosen when the application object is built, so this must come first. A
    // value already set is kept, and the child processes inherit it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Decided before any application object exists, because the child builds and times its own.
    if (argc > 1 && QByteArray(argv[1]) == "--startup")
        return startupChild(argc, argv);

    QsdApplication app(argc, argv);
    ui::applyApplicationFont();
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QByteArray(argv[i]).toInt());
    if (sizes.empty())
        sizes = {1000, 10000, 50000};

    Answers answers;
    ui::setDialogProvider(&answers);
    QTemporaryDir dir;
    qputenv("QSD_DB_PASSWORD", kKey.toUtf8());

    // The put() calls below use positions in this list: put(9, ...) fills the save row and put(10,
    // ...) the one under it. Targets are only printed, not compared.
    std::vector<Row> table = {
        {u"start-up, process launch → login window shown (ms)"_qs, u"< 300"_qs, {}},
        {u"  of which startSession → shown (ms)"_qs, QString(), {}},
        {u"ResearchManagerForm RefreshTree (ms)"_qs, u"< 50 at 10,000"_qs, {}},
        {u"NonStakeholderForm RefreshTree (ms)"_qs, u"< 50 at 10,000"_qs, {}},
        {u"PerformanceForm RefreshTree (ms)"_qs, u"< 50 at 10,000"_qs, {}},
        {u"CognitionQueryWindow query, no criterion, first rows shown (ms)"_qs, u"< 200 at 50,000"_qs, {}},
        {u"  all rows loaded (ms)"_qs, QString(), {}},
        {u"PerformanceQueryWindow query, no criterion, first rows shown (ms)"_qs, u"< 200 at 50,000"_qs, {}},
        {u"  all rows loaded (ms)"_qs, QString(), {}},
        {u"ResearchManagerForm save by replacement, until 保存成功 (ms)"_qs, u"< 20"_qs, {}},
        {u"  whole SaveRecord with reset and tree refill (ms)"_qs, QString(), {}},
        {u"export, all tables (ms)"_qs, QString(), {}},
        {u"import with merge, replacing every row (ms)"_qs, QString(), {}},
    };
    auto put = [&](int row, double v) { table[size_t(row)].figures.push_back(fmt(v)); };

    for (const int n : sizes) {
        const QString file = bench::createDatabase(dir.path(), QStringLiteral("bench-%1.db").arg(n), kKey);
        {
            db::Connection c;
            c.open(file, kKey);
            // One output row per performance questionnaire. The connection ends with this block,
            // before the children open the file.
            synthetic::fill(c, {n, n, n, 1});
        }
        std::fprintf(stderr, "filled %d of each questionnaire\n", n);

        std::vector<double> launch, session;
        for (int i = 0; i < 5; ++i) {
            QProcess p;
            QElapsedTimer t;
            t.start();
            p.start(QCoreApplication::applicationFilePath(), {u"--startup"_qs, u"--database"_qs, file});
            p.waitForFinished(60000);
            const QStringList f = QString::fromLatin1(p.readAllStandardOutput()).split(u' ');
            if (p.exitCode() != 0 || f.size() != 2) {
                std::fprintf(stderr, "start-up child failed\n");
                return 1;
            }
            launch.push_back(double(t.nsecsElapsed()) / 1e6 - 0); // includes the child's exit
            // Both times count from the child's start: a child printing "40.00 130.00" gives 90 ms
            // from startSession() to the window shown.
            session.push_back(f[1].toDouble() - f[0].toDouble());
        }
        put(0, median(launch));
        put(1, median(session));

        db::Connection c;
        c.open(file, kKey);
        {
            ResearchManagerForm w(c);
            showAndWait(&w);
            // settle() is inside the timed part, so the repainting that a refill causes counts
            // too.
            put(2, median(timeRuns(5, [&] {
                    w.RefreshTree();
                    settle();
                })));
            if (treeRecords(w.findChild<QTreeWidget *>(u"TreeView1"_qs)) != n)
                std::fprintf(stderr, "kyglz tree incomplete\n");

            // Save by replacement of the first stored questionnaire, as after loading it.
            std::vector<double> saved, whole;
            for (int i = 0; i < 5; ++i) {
                // Asked again in each pass, as a replacement may change which row comes first; the
                // clock starts only after this query.
                w.cur_guid = c.query(uR"(select "GUID" from tdc_kyglz order by rowid limit 1)"_qs).value(0, 0);
                answers.sinceStart.start();
                w.SaveRecord();
                whole.push_back(double(answers.sinceStart.nsecsElapsed()) / 1e6);
                saved.push_back(answers.lastBoxMs);
                // Another text means the last box was not the success message, and its time would
                // not be that of a save.
                if (answers.lastText != u"保存成功")
                    std::fprintf(stderr, "save failed\n");
                settle();
            }
            put(9, median(saved));
            put(10, median(whole));
        }
        {
            NonStakeholderForm w(c);
            showAndWait(&w);
            put(3, median(timeRuns(5, [&] {
                    w.RefreshTree();
                    settle();
                })));
        }
        {
            PerformanceForm w(c);
            showAndWait(&w);
            put(4, median(timeRuns(5, [&] {
                    w.RefreshTree();
                    settle();
                })));
            w.close();
        }
        {
            CognitionQueryWindow w(c);
            showAndWait(&w);
            SearchTimes times;
            times.run(w, 5);
            put(5, median(times.firstShown));
            put(6, median(times.allLoaded));
            if (w.findChild<QTableView *>()->model()->rowCount() != n)
                std::fprintf(stderr, "rzxxcx grid incomplete\n");
        }
        {
            PerformanceQueryWindow w(c);
            showAndWait(&w);
            SearchTimes times;
            times.run(w, 5);
            put(7, median(times.firstShown));
            put(8, median(times.allLoaded));
            if (w.findChild<QTableView *>()->model()->rowCount() != n)
                std::fprintf(stderr, "jxcx grid incomplete\n");
        }
        const QString workbook = dir.filePath(QStringLiteral("bench-%1.xls").arg(n));
        // The workbook left by the last pass is the input of the import below, so the export has
        // to come first.
        put(11, median(timeRuns(3, [&] {
                const QString error = exchange::writeWorkbook(exchange::readForExport(c), workbook);
                if (!error.isEmpty())
                    std::fprintf(stderr, "export failed: %s\n", qPrintable(error));
            })));
        // Staging is emptied in every pass, or the rows staged by the pass before would be merged
        // again.
        put(12, median(timeRuns(3, [&] {
                exchange::emptyStaging(c);
                exchange::stageWorkbook(c, workbook);
                exchange::merge(c, exchange::findDuplicates(c));
            })));
        c.close();
        QFile::remove(file);
    }
    // The provider was registered by address, so it is withdrawn while answers still exists.
    ui::setDialogProvider(nullptr);

    QTextStream out(stdout);
    out << "| | target |";
    for (int n : sizes)
        out << ' ' << n << " |";
    // Two fixed columns and one per size: three sizes give five column marks.
    out << "\n|---|---|" << QString(u"---|"_qs).repeated(int(sizes.size())) << '\n';
    for (const Row &r : table) {
        out << "| " << r.what << " | " << r.target << " |";
        for (const QString &f : r.figures)
            out << ' ' << f << " |";
        out << '\n';
    }
    return 0;
}
