#include "exchange/Worker.h"

#include "db/Connection.h"

#include <QThread>

namespace exchange {

Worker::Worker(const db::Connection &source, QObject *parent) : QObject(parent), m_source(source) {}

Worker::~Worker()
{
    cancel();
    if (m_connection)
        m_connection->setCancelFlag(nullptr);
}

void Worker::start(std::function<void(db::Connection &)> work, std::function<void()> done,
                   std::function<void(const QString &)> failed)
{
    if (m_thread)
        return;
    m_cancel = false;
    const int run = ++m_run;
    if (!m_connection)
        m_connection = std::make_unique<db::Connection>();
    db::Connection *connection = m_connection.get();
    const db::Connection *source = &m_source;
    m_thread = QThread::create(
        [this, run, connection, source, work = std::move(work), done = std::move(done), failed = std::move(failed)] {
            QString error;
            try {
                if (!connection->isOpen()) {
                    connection->openSameAs(*source);
                    connection->setCancelFlag(&m_cancel);
                }
            } catch (const db::Error &e) {
                error = e.message();
            }
            if (error.isEmpty()) {
                try {
                    work(*connection);
                } catch (const std::exception &e) {
                    error = QString::fromUtf8(e.what()); // not expected: work says what went wrong itself
                }
            }
            QMetaObject::invokeMethod(
                this,
                [this, run, error, done, failed] {
                    if (!m_thread || run != m_run)
                        return; // cancelled meanwhile
                    m_thread->wait();
                    delete m_thread;
                    m_thread = nullptr;
                    if (error.isEmpty())
                        done();
                    else
                        failed(error);
                },
                Qt::QueuedConnection);
        });
    m_thread->start();
}

void Worker::cancel()
{
    if (!m_thread)
        return;
    m_cancel = true;
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    ++m_run;
    m_cancel = false; // the connection serves the next piece of work
}

Progress Worker::reporter(int step)
{
    // Called on the worker thread only while the work runs, and the worker outlives the work.  The
    // reader, the writer and the merge report seldom enough (every megabyte, every few thousand rows,
    // every table) that each report is passed on.
    return [this, step](qint64 done, qint64 total) {
        if (total > 0)
            QMetaObject::invokeMethod(
                this, [this, step, done, total] { emit progress(step, done, total); }, Qt::QueuedConnection);
    };
}

} // namespace exchange
