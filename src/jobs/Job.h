#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace db {
class Connection;
}

namespace jobs {

class Job;

// Progress of one step of the work: done of total.
using Progress = std::function<void(qint64 done, qint64 total)>;

// What the work sees on its thread.  Every report is passed on to the interface thread in order.
class Context {
public:
    // The job's own connection, opened the same as the owner's, with the cancel flag installed: once
    // the job is cancelled every statement of it fails.  Throws std::logic_error for a job without one.
    db::Connection &connection();
    bool cancelled() const;
    // For code that takes the flag itself (a report writer, a connection of the work's own).
    const std::atomic<bool> *cancelFlag() const;
    void progress(qint64 done, qint64 total, int step = 0);
    // progress() of that step, for the work's own functions (callable from any thread of the work
    // while it runs).
    Progress reporter(int step = 0);
    void step(const QString &text);

private:
    friend class Job;
    Context(Job &job, db::Connection *connection, int run) : m_job(job), m_connection(connection), m_run(run) {}
    Job &m_job;
    db::Connection *m_connection;
    int m_run;
};

// One piece of long work at a time on a worker thread.  With a source connection the job keeps a
// connection of its own to the same database, opened on the worker the first time (deriving the key
// takes a moment the interface should not wait for) and kept between pieces of work: an import stages
// its workbook there and merges it after the questions are asked here.  Outcomes arrive on the
// owner's thread; after cancel() nothing of that piece of work arrives.
class Job : public QObject {
    Q_OBJECT
public:
    // `name` tells the job apart in tests; `source` (may be null: no connection of its own) must
    // outlive the job, and no statement is run on it.
    Job(const QString &name, const db::Connection *source, QObject *parent = nullptr);
    ~Job() override; // cancels and waits

    using Failed = std::function<void(const QString &error)>;
    // Runs `work` on the worker thread, then `done` on this object's thread.  What `work` throws
    // (or the opening of the connection) reaches `failed` with its message instead.
    void start(std::function<void(Context &)> work, std::function<void()> done, Failed failed);
    // The same with a result handed over.
    template <typename T>
    void run(std::function<T(Context &)> work, std::function<void(T)> done, Failed failed)
    {
        auto result = std::make_shared<std::optional<T>>();
        start([result, work = std::move(work)](Context &c) { result->emplace(work(c)); },
              [result, done = std::move(done)] { done(std::move(**result)); }, std::move(failed));
    }

    bool isRunning() const { return m_thread != nullptr; }
    // Stops the running work and waits for it: the cancel flag is set, `whenCancelled` runs, every
    // statement of the job's connection fails from then on.  Neither `done` nor `failed` is called.
    void cancel();
    // Waits for the running work and hands its outcome over now.
    void wait();
    // Run on this thread by cancel(), before it waits: what else stops the work (readers of its own).
    void setWhenCancelled(std::function<void()> stop) { m_whenCancelled = std::move(stop); }

    const QString &name() const { return m_name; }
    // Between pieces of work only (null before the first has opened it, or without a source).
    db::Connection *connection() { return isRunning() ? nullptr : m_connection.get(); }

signals:
    void progress(int step, qint64 done, qint64 total);
    void stepChanged(const QString &text);
    // The piece of work is over, just before its outcome is handed over, or cancelled.
    void ended();

private:
    friend class Context;
    void deliver(int run);
    void post(int run, std::function<void()> report);

    QString m_name;
    const db::Connection *m_source;
    std::unique_ptr<db::Connection> m_connection;
    QThread *m_thread = nullptr;
    std::atomic<bool> m_cancel{false};
    int m_run = 0; // tells a cancelled run's late report from the current run's
    QString m_error;
    bool m_failed = false;
    std::function<void()> m_done;
    Failed m_failedCall;
    std::function<void()> m_whenCancelled;
};

// For tests: called on the work's thread at each report of progress (step >= 0) and each look at the
// cancel flag (step -1), with the job's name; it may block there, and should return once `cancel` is
// set.  Null: none (the default).
using PauseHook =
    std::function<void(const QString &job, int step, qint64 done, qint64 total, const std::atomic<bool> &cancel)>;
void setPauseHook(PauseHook hook);

} // namespace jobs
