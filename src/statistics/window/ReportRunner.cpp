/*
 * Writes one report at a time on a worker thread with its own connection, and passes progress and
 * result back to the runner's thread as queued calls. A non-null m_thread marks a run in progress,
 * and start does nothing meanwhile. The destructor goes through cancel, which waits, because the
 * worker reads m_cancel and the window's connection by pointer.
 */
#include "ReportRunner.h"

#include "db/Connection.h"
#include "db/Settings.h"
#include "statistics/Analysis.h"
#include "statistics/report/ReportTrail.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

ReportRunner::ReportRunner(db::Connection &connection, QObject *parent) : QObject(parent), m_connection(connection) {}

ReportRunner::~ReportRunner()
{
    cancel();
}

void ReportRunner::start(const QString &path, const stats::Filter &filter)
{
    if (m_thread)
        return;
    // A cancelled run leaves the flag true, which would stop the next one too.
    m_cancel = false;
    const int run = ++m_run;
    // The worker opens the same file with the same key (deriving the key there, not on the interface
    // thread) and never uses the window's connection.
    QPointer<ReportRunner> self(this);
    const db::Connection *window = &m_connection;
    // The cross-tables as qsd.ini chooses them, read where the program read its settings at start.
    const QStringList crosses =
        db::Settings::load(QCoreApplication::arguments()).reportCrosses.value_or(stats::defaultCrosses());
    m_thread = QThread::create([this, self, run, window, path, filter, crosses] {
        QString error;
        int pages = 0;
        // An exception leaving the thread's function would end the program, so it is turned into
        // the error text.
        try {
            db::Connection connection;
            connection.openSameAs(*window);
            report::Progress steps;
            steps.cancel = &m_cancel;
            steps.step = [self](int done, int total) {
                QMetaObject::invokeMethod(
                    self,
                    [self, done, total] {
                        if (self)
                            emit self->progress(done, total);
                    },
                    Qt::QueuedConnection);
            };
            const stats::Study study = stats::analyseStudy(stats::Source(connection), filter, {}, crosses);
            const report::Written written = report::writeRecordedReport(connection, path, study, steps);
            error = written.error;
            pages = written.pages;
        } catch (const db::Error &e) {
            error = e.message();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            self,
            [self, run, path, error, pages] {
                // If run 1 is cancelled after posting its result and run 2 has started, this call
                // still carries 1 while m_run is 2, so it leaves the new thread alone.
                if (!self || !self->m_thread || self->m_run != run)
                    return; // cancelled meanwhile
                // The worker posts this as its last step and may still be finishing; a QThread
                // must not be destroyed while running.
                self->m_thread->wait();
                self->m_thread->deleteLater();
                // Cleared before the signal, so that a slot may call start again.
                self->m_thread = nullptr;
                emit self->finished(path, error, pages);
            },
            Qt::QueuedConnection);
    });
    m_thread->start();
}

void ReportRunner::cancel()
{
    if (!m_thread)
        return;
    // Set before the wait, which would otherwise last until the whole report is written.
    m_cancel = true;
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}
