#pragma once

#include "exchange/Exchange.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace db {
class Connection;
}

namespace exchange {

// Runs an export's or an import's work on a thread of its own, with a connection of its own to the
// file of the window's connection, so that the window stays responsive.  One piece of work at a time;
// the connection stays open between them, because it holds the staged workbook that the next step of
// an import merges.
class Worker : public QObject {
    Q_OBJECT
public:
    // `source` gives the file and the key; the worker never runs a statement on it.
    explicit Worker(const db::Connection &source, QObject *parent = nullptr);
    ~Worker() override; // cancels and waits

    // Runs `work` on the worker thread (opening the connection there the first time: deriving the key
    // takes a moment the interface should not wait for), then `done` on this object's thread.
    // `work` catches what it throws; a db::Error of the opening reaches `failed` instead of `work`.
    void start(std::function<void(db::Connection &)> work, std::function<void()> done,
               std::function<void(const QString &error)> failed);
    bool isRunning() const { return m_thread != nullptr; }
    // Stops the running work and waits for it: every statement of the connection fails from now on,
    // the workbook writer gives up before it renames its file.  Neither `done` nor `failed` is called.
    void cancel();
    bool cancelled() const { return m_cancel.load(); }
    // For the work: hands figures to progress() on this object's thread, with `step` saying which
    // step of the work they are of.
    Progress reporter(int step = 0);

    // Between pieces of work only (null before the first has opened it).
    db::Connection *connection() { return m_connection.get(); }

signals:
    void progress(int step, qint64 done, qint64 total);

private:
    const db::Connection &m_source;
    std::unique_ptr<db::Connection> m_connection;
    QThread *m_thread = nullptr;
    std::atomic<bool> m_cancel{false};
    int m_run = 0; // tells a cancelled run's late message from the current run's
};

} // namespace exchange
