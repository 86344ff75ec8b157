/*
 * Parks a job's worker thread inside the pause hook and lets it go on release() or once the job's
 * cancel flag is seen. The worker and the interface thread share the two atomic flags; the mutex
 * and condition only serve the wait.
 */
#include "JobPause.h"

#include "jobs/Job.h"

#include <QCoreApplication>
#include <QTest>

namespace testsupport {

JobPause::JobPause(const QString &job, At at, std::function<void()> then)
    : m_job(job), m_at(std::move(at)), m_then(std::move(then))
{
    jobs::setPauseHook(
        [this](const QString &name, int step, qint64 done, qint64 total, const std::atomic<bool> &cancel) {
            if (name != m_job || m_released || !m_at(step, done, total))
                return;
            // exchange() gives the old value, so only the first hold queues `then`; later matching
            // reports still wait.
            if (!m_reached.exchange(true) && m_then)
                QMetaObject::invokeMethod(qApp, m_then, Qt::QueuedConnection);
            std::unique_lock lock(m_mutex);
            // The cancel flag wakes nobody: it is looked at every few milliseconds.
            while (!cancel.load() && !m_released)
                m_wake.wait_for(lock, std::chrono::milliseconds(5));
        });
}

JobPause::~JobPause()
{
    release();
    jobs::setPauseHook({});
}

void JobPause::release()
{
    {
        // Under the mutex the flag cannot change between the worker's test and its sleep, where
        // the notify would be missed.
        const std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_wake.notify_all();
}

bool JobPause::waitUntilReached(int ms) const
{
    return QTest::qWaitFor([this] { return reached(); }, ms);
}

} // namespace testsupport
