#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace testsupport {

// Holds a job at a known point of its work until it is cancelled: at each report of the job named
// `job` where `at(step, done, total)` holds (step -1: a look at the cancel flag), the job's thread
// waits.  `then` runs once on the interface thread as soon as the job is held there, which is how a
// test cancels work that a click waits for.  Going away releases the job.
class JobPause {
public:
    using At = std::function<bool(int step, qint64 done, qint64 total)>;
    JobPause(const QString &job, At at, std::function<void()> then = {});
    ~JobPause();
    JobPause(const JobPause &) = delete;
    JobPause &operator=(const JobPause &) = delete;

    bool reached() const { return m_reached.load(); }
    // Waits in the event loop until the job is held (false after `ms`).
    bool waitUntilReached(int ms = 60000) const;
    // Lets the job on, now and from here on.
    void release();

private:
    QString m_job;
    At m_at;
    std::function<void()> m_then;
    std::atomic<bool> m_reached{false};
    std::atomic<bool> m_released{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

// Mid-way: a report of some but not all of a step's work.
inline bool midway(int step, qint64 done, qint64 total)
{
    return step >= 0 && done > 0 && done < total;
}

} // namespace testsupport
