// Every kind of long work, held mid-way in its real window and cancelled as a user would: nothing has
// changed, and the window does its next piece of work.
#include "DialogScript.h"
#include "Fixture.h"
#include "Fixtures.h"
#include "Gui.h"
#include "JobPause.h"
#include "Synthetic.h"
#include "TempDatabase.h"

#include "analysis/AnalysisExport.h"
#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Sql.h"
#include "doubleentry/gui/CompareWindow.h"
#include "exchange/Exchange.h"
#include "exchange/ExportWindow.h"
#include "exchange/ImportWindow.h"
#include "maintenance/Backup.h"
#include "management/MaintenanceMenu.h"
#include "statistics/window/ReportDialog.h"
#include "statistics/window/StatisticsWindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <memory>

using namespace testsupport;

namespace {

const QStringList kTables{u"tdc_kyglz"_qs, u"tdc_flyxgz"_qs, u"tdc_xmfzr"_qs, u"tdc_ktcc"_qs};

// Every row of the survey tables and the trail (made with its first row), in row order.
QString everything(db::Connection &c)
{
    return dumpTables(c, kTables) + (c.hasTable(u"tdc_log"_qs) ? dumpTables(c, {u"tdc_log"_qs}) : QString());
}

QByteArray contents(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

void write(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The folder's files, hidden ones (a writer's temporary file) included.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

struct Shell {
    QMainWindow window;
    MaintenanceMenu *menu;
    explicit Shell(db::Connection &c)
        : menu(new MaintenanceMenu(&window, window.menuBar(), c, [] { return u"admin"_qs; }))
    {}
    // 取消 of the small window the menu's work runs under.
    void cancel()
    {
        auto *dialog = window.findChild<QDialog *>(u"JobDialog"_qs);
        QVERIFY(dialog && dialog->isVisible());
        QTest::mouseClick(child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
    }
};

// The import's step that inserts the workbook's rows (ImportWindow's Merging).
constexpr int kMergingStep = 9;

} // namespace

class TestCancel : public QObject {
    Q_OBJECT
private slots:
    void exportCancelledMidway()
    {
        TempDatabase t;
        synthetic::fill(t.connection(), {50, 0, 300, 10}, u"甲"_qs);
        const QString file = t.directory() + u"/out.xls"_qs;
        write(file, "old");
        const QString before = everything(t.connection());
        const QStringList files = filesIn(t.directory());
        auto pause = std::make_unique<JobPause>(u"export"_qs, midway);
        DialogScript script;
        ExportWindow w(t.connection());
        w.show();
        script.expectFile(file).expectYes(u"正在导出数据，是否取消导出？"_qs);
        QTest::mouseClick(w.exportButton, Qt::LeftButton);
        QVERIFY(pause->waitUntilReached());
        QVERIFY(w.ProgressBar1->isVisible());
        w.close();
        QVERIFY(script.done());
        QVERIFY(!w.isVisible());
        QVERIFY(!w.isWorking());
        QCOMPARE(contents(file), QByteArray("old"));
        QCOMPARE(filesIn(t.directory()), files);
        QCOMPARE(everything(t.connection()), before);

        pause.reset();
        w.show();
        script.expectFile(file).expectOk(u"系统完毕，请到"_qs + file + u"里查看！"_qs);
        QTest::mouseClick(w.exportButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w.isWorking(), 60000);
        QVERIFY(script.done());
        QVERIFY(contents(file).startsWith("\xD0\xCF\x11\xE0")); // a workbook now
    }

    void importCancelledMidMerge()
    {
        TempDatabase source;
        synthetic::fill(source.connection(), {50, 0, 300, 10}, u"甲"_qs);
        const QString book = source.directory() + u"/book.xls"_qs;
        QCOMPARE(exchange::writeWorkbook(exchange::readForExport(source.connection()), book), QString());
        TempDatabase t;
        synthetic::fill(t.connection(), {2, 0, 2, 2}, u"乙"_qs);
        // The backup before the merge is done and kept (with its row in the trail); the merge is not.
        const QString before = dumpTables(t.connection(), kTables);
        const QByteArray bookBytes = contents(book);
        // Held at the merge's second report, so that its first one is on its way to the window.
        auto pause =
            std::make_unique<JobPause>(u"import"_qs, [reports = 0](int step, qint64 done, qint64 total) mutable {
                return step == kMergingStep && midway(step, done, total) && ++reports == 2;
            });
        DialogScript script;
        ImportWindow w(t.connection());
        w.show();
        w.pathEdit->setText(book);
        script.expectYes(u"正在导入数据，是否取消导入？"_qs);
        QTest::mouseClick(w.importButton, Qt::LeftButton);
        QVERIFY(pause->waitUntilReached());
        // The step's earlier reports are queued before the pause; they show while the job waits.
        QTRY_VERIFY(w.ProgressText->text().startsWith(u"已合并 "_qs));
        w.close();
        QVERIFY(script.done());
        QVERIFY(!w.isVisible());
        QVERIFY(!w.isWorking());
        QCOMPARE(dumpTables(t.connection(), kTables), before); // the merge's transaction rolled back
        QCOMPARE(contents(book), bookBytes);

        pause.reset();
        w.show();
        script.expectOk(u"批量导入EXCEL成功!"_qs).expectNo(); // then: save the refused values? no
        QTest::mouseClick(w.importButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w.isWorking(), 60000);
        QVERIFY(script.done());
        QCOMPARE(t.count(u"tdc_xmfzr"_qs), 302);
    }

    void analysisExportCancelledBeforeAnyFileIsReplaced()
    {
        TempDatabase t;
        synthetic::fill(t.connection(), {50, 0, 300, 10}, u"甲"_qs);
        const QString folder = t.directory() + u"/analysis"_qs;
        QVERIFY(QDir().mkdir(folder));
        const QString old = analysis::targetFiles(folder, analysis::Format::Csv).first();
        write(old, "old");
        const QStringList files = filesIn(folder);
        const QString before = dumpTables(t.connection(), kTables);
        // Held where each table's file would replace the old one.
        auto pause = std::make_unique<JobPause>(u"export"_qs, [](int step, qint64, qint64) { return step == -1; });
        DialogScript script;
        ExportWindow w(t.connection());
        w.show();
        w.AnalysisFormat->setCurrentIndex(w.AnalysisFormat->findData(int(analysis::Format::Csv)));
        script.expectFile(folder).expectYes().expectYes(u"正在导出数据，是否取消导出？"_qs);
        QTest::mouseClick(w.AnalysisButton, Qt::LeftButton);
        QVERIFY(pause->waitUntilReached());
        w.close();
        QVERIFY(script.done());
        QVERIFY(!w.isWorking());
        QCOMPARE(filesIn(folder), files);
        QCOMPARE(contents(old), QByteArray("old"));
        QCOMPARE(dumpTables(t.connection(), kTables), before);

        pause.reset();
        w.show();
        script.expectFile(folder).expectYes().expectOk();
        QTest::mouseClick(w.AnalysisButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w.isWorking(), 60000);
        QVERIFY(script.done());
        QVERIFY(contents(old).startsWith("\xEF\xBB\xBF") || contents(old).size() > 3);
        for (const QString &file : analysis::targetFiles(folder, analysis::Format::Csv))
            QVERIFY2(QFile::exists(file), qPrintable(file));
    }

    void reportCancelledMidway()
    {
        TempDatabase t;
        fixture::addPerformance(t);
        const QString path = t.directory() + u"/r.pdf"_qs;
        write(path, "before");
        const QString before = dumpTables(t.connection(), kTables);
        auto pause = std::make_unique<JobPause>(u"report"_qs, midway);
        DialogScript script;
        ReportDialog dialog(t.connection());
        dialog.show();
        auto *bar = child<QProgressBar>(&dialog, "reportProgress");
        script.expectFile(path).expectYes(u"统计报告正在生成，是否停止生成并关闭窗口？"_qs);
        QTest::mouseClick(child<QPushButton>(&dialog, "writeButton"), Qt::LeftButton);
        QVERIFY(pause->waitUntilReached());
        QVERIFY(bar->isVisible());
        QTest::mouseClick(child<QPushButton>(&dialog, "closeButton"), Qt::LeftButton);
        QVERIFY(script.done());
        QVERIFY(!dialog.isVisible());
        QCOMPARE(contents(path), QByteArray("before"));
        QCOMPARE(filesIn(t.directory()).filter(u"r.pdf"_qs), QStringList{u"r.pdf"_qs});
        QCOMPARE(dumpTables(t.connection(), kTables), before);

        pause.reset();
        dialog.show();
        script.expectFile(path).expectOk();
        QTest::mouseClick(child<QPushButton>(&dialog, "writeButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(script.done(), 60000);
        QVERIFY2(script.last().text.startsWith(u"统计报告已生成：r.pdf"_qs), qPrintable(script.last().text));
        QVERIFY(contents(path).startsWith("%PDF"));
    }

    // The form's count in the background, held at its start: a question is shown meanwhile from its own
    // read, and closing the window stops the count; the readers it leaves serve the next window.
    void statisticsCountCancelledByClosing()
    {
        TempDatabase t;
        fixture::addResearchManagers(t);
        const QString before = everything(t.connection());
        DialogScript script;
        {
            JobPause pause(u"counting"_qs, [](int step, qint64 done, qint64) { return step == 0 && done == 0; });
            auto w = std::make_unique<StatisticsWindow>(t.connection());
            QSignalSpy counted(w.get(), &StatisticsWindow::formCounted);
            w->show();
            QVERIFY(pause.waitUntilReached());
            auto *list = child<QListWidget>(w.get(), "questionList");
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->data(Qt::UserRole).toString() == u"Q2")
                    list->setCurrentRow(i);
            QVERIFY(w->result().tables.size() > 0);
            w->close();
            w.reset(); // freed as the menu frees it: the held count is cancelled
            QCOMPARE(counted.count(), 0);
        }
        QCOMPARE(everything(t.connection()), before);
        StatisticsWindow again(t.connection());
        QSignalSpy counted(&again, &StatisticsWindow::formCounted);
        again.show();
        QVERIFY(counted.wait(30000));
        QVERIFY(script.shown().isEmpty());
    }

    void compareCancelledByClosing()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath(u"a.db"_qs), b = dir.filePath(u"b.db"_qs);
        for (const QString &file : {a, b}) {
            db::Connection c;
            c.create(file, u"k"_qs);
            db::schema::create(c);
            file == a ? fixtures::fillFirst(c) : fixtures::fillSecond(c);
        }
        const QByteArray bytesA = contents(a), bytesB = contents(b);
        DialogScript script;
        CompareWindow w(u"k"_qs);
        w.show();
        w.sourceA->setText(a);
        w.sourceB->setText(b);
        {
            // Held once A is read; the click waits for the comparison, so the window is closed from there.
            JobPause pause(
                u"compare"_qs, [](int step, qint64, qint64) { return step == -1; }, [&w] { w.close(); });
            QTest::mouseClick(w.compareButton, Qt::LeftButton);
            QVERIFY(pause.reached());
        }
        QVERIFY(!w.isVisible());
        QVERIFY(!w.isComparing());
        QVERIFY(!w.comparison());
        QCOMPARE(w.differences->rowCount(), 0);
        QVERIFY(script.shown().isEmpty());
        QCOMPARE(contents(a), bytesA);
        QCOMPARE(contents(b), bytesB);

        w.show();
        QVERIFY(w.compareButton->isEnabled());
        QTest::mouseClick(w.compareButton, Qt::LeftButton);
        QVERIFY(w.comparison());
        QVERIFY(w.differences->rowCount() > 0);
    }

    void backupCancelledMidway()
    {
        if (onServer())
            QSKIP("the file's backups: the server's own tools there");
        TempDatabase t;
        synthetic::fill(t.connection(), {200, 50, 500, 10}, u"甲"_qs);
        const QString target = t.directory() + u"/copy.db"_qs;
        const QString before = everything(t.connection());
        const QStringList files = filesIn(t.directory());
        Shell shell(t.connection());
        DialogScript script;
        {
            // Held in the page copy (the second half of the first step); once cancelled the copy stops
            // at its next step and no more of the file is copied or checked.
            std::atomic<int> reportsAfter{0};
            std::atomic<bool> held{false};
            JobPause pause(
                u"backup"_qs,
                [&](int step, qint64 done, qint64 total) {
                    if (held && step >= 0)
                        ++reportsAfter;
                    return !held && step == 0 && 2 * done > total && done < total && (held = true);
                },
                [&shell] { shell.cancel(); });
            script.expectFile(target);
            shell.menu->backupAction->trigger(); // returns once the backup has ended
            QVERIFY(pause.reached());
            QCOMPARE(reportsAfter.load(), 0);
        }
        QVERIFY(script.done());
        QCOMPARE(script.shown().size(), 0); // no outcome after the cancel
        QCOMPARE(filesIn(t.directory()), files);
        QCOMPARE(everything(t.connection()), before);

        script.expectFile(target).expectOk(u"数据库已备份到 %1，备份已校验"_qs.arg(target));
        shell.menu->backupAction->trigger();
        QVERIFY(script.done());
        maintenance::verifyCopy(target, t.key());
    }

    void restoreCancelledBeforeTheNewFileComesIn()
    {
        if (onServer())
            QSKIP("the file's restore: the server's own tools there");
        TempDatabase t;
        synthetic::fill(t.connection(), {20, 5, 30, 3}, u"甲"_qs);
        const QString backupFile = t.directory() + u"/b.db"_qs;
        maintenance::backup(t.connection(), backupFile);
        const QString backedUp = dumpTables(t.connection(), kTables);
        t.connection().exec(u"delete from tdc_xmfzr"_qs);
        const QString changed = everything(t.connection());
        const QStringList files = filesIn(t.directory());
        Shell shell(t.connection());
        DialogScript script;
        {
            // The second look at the cancel: the backup checked and copied, the database not yet replaced.
            int looks = 0;
            JobPause pause(
                u"restore"_qs, [&looks](int step, qint64, qint64) { return step == -1 && ++looks == 2; },
                [&shell] { shell.cancel(); });
            script.expectFile(backupFile).expectYes();
            shell.menu->restoreAction->trigger();
            QVERIFY(pause.reached());
        }
        QVERIFY(script.done());
        QCOMPARE(script.shown().size(), 1); // the question only: no outcome after the cancel
        QCOMPARE(everything(t.connection()), changed);
        QCOMPARE(filesIn(t.directory()), files);

        script.expectFile(backupFile).expectYes().expectOk();
        shell.menu->restoreAction->trigger();
        QVERIFY(script.done());
        QVERIFY2(script.last().text.startsWith(u"数据库已从备份恢复"_qs), qPrintable(script.last().text));
        QCOMPARE(dumpTables(t.connection(), kTables), backedUp);
    }
};

QTEST_MAIN(TestCancel)
#include "tst_cancel.moc"
