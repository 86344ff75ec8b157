#include "JobPause.h"
#include "TempDatabase.h"

#include "db/Connection.h"
#include "db/Transaction.h"
#include "jobs/Job.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace testsupport;

namespace {

// A statement that runs for minutes unless it is stopped.
QString endlessStatement(const db::Connection &c)
{
    return c.isServer() ? u"select pg_sleep(600)"_qs
                        : u"with recursive n(i) as (select 1 union all select i + 1 from n limit 2000000000) "
                          "select count(*) from n"_qs;
}

} // namespace

class TestJobs : public QObject {
    Q_OBJECT
private slots:
    // The result, or the error, arrives on the interface thread; the work ran on another one, on a
    // connection of its own to the same database.
    void resultAndErrorArriveOnTheInterfaceThread()
    {
        TempDatabase t;
        insertRow(t.connection(), u"tdc_kyglz"_qs, {{u"单位名称"_qs, u"甲医院"_qs}});
        jobs::Job job(u"test"_qs, &t.connection());
        QThread *workThread = nullptr;
        const db::Connection *workConnection = nullptr;
        QThread *doneThread = nullptr;
        QString unit;
        bool doneCalled = false;
        job.run<QString>(
            [&](jobs::Context &c) {
                workThread = QThread::currentThread();
                workConnection = &c.connection();
                return c.connection().query(u"select \"单位名称\" from tdc_kyglz"_qs).value(0, 0);
            },
            [&](QString result) {
                doneThread = QThread::currentThread();
                unit = result;
                doneCalled = true;
            },
            [](const QString &error) { QFAIL(qPrintable(error)); });
        QVERIFY(job.isRunning());
        QTRY_VERIFY(doneCalled);
        QVERIFY(!job.isRunning());
        QCOMPARE(unit, u"甲医院"_qs);
        QVERIFY(workThread && workThread != QThread::currentThread());
        QCOMPARE(doneThread, QThread::currentThread());
        QVERIFY(workConnection && workConnection != &t.connection());

        QString error;
        QThread *failedThread = nullptr;
        job.start([](jobs::Context &c) { c.connection().query(u"select * from no_such_table"_qs); },
                  [] { QFAIL("done after a failed statement"); },
                  [&](const QString &e) {
                      error = e;
                      failedThread = QThread::currentThread();
                  });
        QTRY_VERIFY(!error.isEmpty());
        QVERIFY2(error.contains(u"no_such_table"_qs), qPrintable(error));
        QCOMPARE(failedThread, QThread::currentThread());
    }

    // cancel() stops a statement of the job's connection at once; nothing of that piece of work arrives,
    // and the connection serves the next one.
    void cancelStopsAStatementOfTheJobsConnection()
    {
        TempDatabase t;
        jobs::Job job(u"test"_qs, &t.connection());
        QSignalSpy steps(&job, &jobs::Job::stepChanged);
        QSignalSpy ended(&job, &jobs::Job::ended);
        std::atomic<bool> statementFailed{false};
        bool arrived = false;
        const QString sql = endlessStatement(t.connection());
        job.start(
            [&statementFailed, sql](jobs::Context &c) {
                c.step(u"running"_qs);
                try {
                    c.connection().query(sql);
                } catch (const db::Error &) {
                    statementFailed = true;
                    throw;
                }
            },
            [&] { arrived = true; }, [&](const QString &) { arrived = true; });
        QVERIFY(steps.wait(30000)); // the statement is under way
        job.cancel();
        QVERIFY(!job.isRunning());
        QVERIFY(statementFailed.load());
        QCOMPARE(ended.size(), 1);
        QTest::qWait(50);
        QVERIFY(!arrived);

        int one = 0;
        job.run<int>([](jobs::Context &c) { return c.connection().query(u"select 1"_qs).value(0, 0).toInt(); },
                     [&](int v) { one = v; }, [](const QString &error) { QFAIL(qPrintable(error)); });
        QTRY_COMPARE(one, 1);
    }

    // Work cancelled inside its transaction keeps nothing, though its next statements are too short
    // for the engine to notice the cancel, and its connection then serves the next piece of work.
    void cancelledWorkKeepsNothing()
    {
        TempDatabase t;
        jobs::Job job(u"test"_qs, &t.connection());
        bool arrived = false;
        {
            JobPause pause(u"test"_qs, [](int step, qint64 done, qint64) { return step == 0 && done == 1; });
            job.start(
                [](jobs::Context &c) {
                    db::Transaction tx(c.connection());
                    insertRow(c.connection(), u"tdc_kyglz"_qs, {{u"单位名称"_qs, u"甲医院"_qs}});
                    c.progress(1, 2); // held here until cancelled
                    insertRow(c.connection(), u"tdc_kyglz"_qs, {{u"单位名称"_qs, u"乙医院"_qs}});
                    tx.commit();
                },
                [&] { arrived = true; }, [&](const QString &) { arrived = true; });
            QVERIFY(pause.waitUntilReached());
            job.cancel();
        }
        QCOMPARE(t.count(u"tdc_kyglz"_qs), 0);
        job.start(
            [](jobs::Context &c) {
                insertRow(c.connection(), u"tdc_kyglz"_qs, {{u"单位名称"_qs, u"丙医院"_qs}});
            },
            [&] { arrived = true; }, [](const QString &error) { QFAIL(qPrintable(error)); });
        QTRY_VERIFY(arrived);
        QCOMPARE(t.count(u"tdc_kyglz"_qs), 1);
    }

    // Progress and step texts arrive in the order they were reported, then the end, then the result; a
    // job held at a report (as the tests of the windows hold theirs) goes on once cancelled.
    void progressArrivesInOrder()
    {
        jobs::Job job(u"test"_qs, nullptr);
        QList<qint64> seen;
        QStringList texts;
        QStringList order;
        connect(&job, &jobs::Job::progress, this, [&](int step, qint64 done, qint64 total) {
            QCOMPARE(step, 2);
            QCOMPARE(total, qint64(500));
            seen << done;
        });
        connect(&job, &jobs::Job::stepChanged, this, [&](const QString &text) { texts << text; });
        connect(&job, &jobs::Job::ended, this, [&] { order << u"ended"_qs; });
        bool refused = false;
        job.start(
            [&refused](jobs::Context &c) {
                try {
                    c.connection();
                } catch (const std::logic_error &) {
                    refused = true; // none of its own
                }
                const jobs::Progress report = c.reporter(2);
                for (int i = 1; i <= 500; ++i) {
                    report(i, 500);
                    if (i % 100 == 0)
                        c.step(QString::number(i));
                }
            },
            [&] { order << u"done"_qs; }, [](const QString &error) { QFAIL(qPrintable(error)); });
        QTRY_VERIFY(order.contains(u"done"_qs));
        QCOMPARE(order, (QStringList{u"ended"_qs, u"done"_qs}));
        QVERIFY(refused);
        QCOMPARE(seen.size(), 500);
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QCOMPARE(texts, (QStringList{u"100"_qs, u"200"_qs, u"300"_qs, u"400"_qs, u"500"_qs}));

        JobPause pause(u"test"_qs, midway);
        bool arrived = false;
        job.start(
            [](jobs::Context &c) {
                for (int i = 1; i <= 10 && !c.cancelled(); ++i)
                    c.progress(i, 10);
            },
            [&] { arrived = true; }, [&](const QString &) { arrived = true; });
        QVERIFY(pause.waitUntilReached());
        QVERIFY(job.isRunning());
        job.cancel();
        QTest::qWait(20);
        QVERIFY(!arrived);
    }
};

QTEST_GUILESS_MAIN(TestJobs)
#include "tst_jobs.moc"
