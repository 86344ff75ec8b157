/*
 * Runs one piece of work at a time on its own thread and brings its reports and outcome back to
 * the thread the Job lives in. start launches the work with a Context; progress and step texts
 * return as queued calls, and deliver ends the run and calls done or failed. Each run has a
 * number, so calls still queued from a cancelled or finished run are ignored.
 */
#include "jobs/Job.h"

#include "core/Error.h"
#include "db/Connection.h"

#include <QThread>

#include <mutex>
#include <stdexcept>

namespace jobs {

namespace {

std::atomic<bool> g_hooked{false};
std::mutex g_hookMutex;
PauseHook g_hook;

// The flag spares unhooked runs the lock. The hook is copied and called outside the lock, so a
// hook that blocks does not hold up setPauseHook.
void pausePoint(const QString &job, int step, qint64 done, qint64 total, const std::atomic<bool> &cancel)
{
    if (!g_hooked.load())
        return;
    PauseHook hook;
    {
        const std::lock_guard lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook)
        hook(job, step, done, total, cancel);
}

} // namespace

void setPauseHook(PauseHook hook)
{
    const std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
    g_hooked = bool(g_hook);
}

db::Connection &Context::connection()
{
    if (!m_connection)
        throw std::logic_error("job without a connection of its own");
    return *m_connection;
}

// Also a pause point, with step -1, so a hook can stop the work wherever it asks.
bool Context::cancelled() const
{
    pausePoint(m_job.m_name, -1, 0, 0, m_job.m_cancel);
    return m_job.m_cancel.load();
}

const std::atomic<bool> *Context::cancelFlag() const
{
    return &m_job.m_cancel;
}

void Context::progress(qint64 done, qint64 total, int step)
{
    pausePoint(m_job.m_name, step, done, total, m_job.m_cancel);
    if (total <= 0)
        return;
    Job *job = &m_job;
    m_job.post(m_run, [job, step, done, total] { emit job->progress(step, done, total); });
}

Progress Context::reporter(int step)
{
    // Used only while the work runs, and the job outlives its work.
    Context self = *this;
    return [self, step](qint64 done, qint64 total) mutable { self.progress(done, total, step); };
}

void Context::step(const QString &text)
{
    Job *job = &m_job;
    m_job.post(m_run, [job, text] { emit job->stepChanged(text); });
}

Job::Job(const QString &name, const db::Connection *source, QObject *parent)
    : QObject(parent), m_name(name), m_source(source)
{}

Job::~Job()
{
    cancel();
    if (m_connection)
        m_connection->setCancelFlag(nullptr);
}

// Both conditions are tested when the queued call arrives, not when it is posted: after cancel or
// wait, m_thread is null and the report is dropped.
void Job::post(int run, std::function<void()> report)
{
    QMetaObject::invokeMethod(
        this,
        [this, run, report = std::move(report)] {
            if (m_thread && run == m_run)
                report();
        },
        Qt::QueuedConnection);
}

// Ignored while a run is in progress; the callbacks passed then are dropped.
void Job::start(std::function<void(Context &)> work, std::function<void()> done, Failed failed)
{
    if (m_thread)
        return;
    m_cancel = false;
    const int run = ++m_run;
    m_done = std::move(done);
    m_failedCall = std::move(failed);
    m_error.clear();
    m_failed = false;
    if (m_source && !m_connection)
        m_connection = std::make_unique<db::Connection>();
    m_thread = QThread::create([this, run, work = std::move(work)] {
        QString error;
        bool failed = false;
        try {
            // The connection is opened on the worker thread, at the first run, and kept for later
            // ones. A failure to open it reaches failed like an error of the work.
            if (m_connection && !m_connection->isOpen()) {
                m_connection->openSameAs(*m_source);
                m_connection->setCancelFlag(&m_cancel);
            }
            Context context(*this, m_connection.get(), run);
            work(context);
        } catch (const core::Error &e) {
            error = e.message();
            failed = true;
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
            failed = true;
        }
        // Read on the owner's thread only after this thread has ended (deliver waits for it).
        m_error = error;
        m_failed = failed;
        QMetaObject::invokeMethod(
            this, [this, run] { deliver(run); }, Qt::QueuedConnection);
    });
    m_thread->start();
}

void Job::deliver(int run)
{
    if (!m_thread || run != m_run)
        return; // cancelled, or waited for, meanwhile
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    // Thread and callbacks are cleared from the members before the call, so done may itself start
    // the next run.
    const std::function<void()> done = std::move(m_done);
    const Failed failed = std::move(m_failedCall);
    emit ended();
    if (!m_failed) {
        if (done)
            done();
    } else if (failed) {
        failed(m_error);
    }
}

// Blocks, then calls done or failed before returning; the deliver still queued for this run finds
// nothing left to do.
void Job::wait()
{
    if (m_thread)
        deliver(m_run);
}

// Blocks until the work returns, so the work has to poll the flag. Neither done nor failed is
// called, only ended is emitted.
void Job::cancel()
{
    if (!m_thread)
        return;
    m_cancel = true;
    if (m_whenCancelled)
        m_whenCancelled();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    // If run 1 is cancelled, m_run becomes 2 and the next start takes 3, so a late deliver(1)
    // matches nothing.
    ++m_run;
    m_cancel = false; // the connection serves the next piece of work
    m_done = nullptr;
    m_failedCall = nullptr;
    emit ended();
}

} // namespace jobs
