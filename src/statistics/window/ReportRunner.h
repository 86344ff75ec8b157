#pragma once

#include "statistics/Filters.h"

#include <QObject>
#include <QString>

#include <atomic>

class QThread;

namespace db {
class Connection;
}

// Writes the study report on a worker thread with its own connection, so that the window stays
// responsive; progress and the outcome come back on the interface thread.
class ReportRunner : public QObject {
    Q_OBJECT
public:
    explicit ReportRunner(db::Connection &connection, QObject *parent = nullptr);
    ~ReportRunner() override; // cancels and waits

    void start(const QString &path, const stats::Filter &filter);
    bool isRunning() const { return m_thread != nullptr; }
    // Stops the work and waits for the worker; the file is not written.
    void cancel();

signals:
    void progress(int done, int total);
    // error empty on success.
    void finished(const QString &path, const QString &error, int pages);

private:
    db::Connection &m_connection;
    QThread *m_thread = nullptr;
    std::atomic<bool> m_cancel{false};
    int m_run = 0; // tells a finished worker's late message from the current run's
};
