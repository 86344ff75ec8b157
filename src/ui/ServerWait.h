#pragma once

#include <QPointer>
#include <QString>

#include <memory>

class QDialog;
class QWidget;

namespace db {
class Connection;
}

namespace ui {

// For as long as it lives, a save on a server that waits longer than a moment (for another station's
// save, which holds the write lock) keeps the window alive: a wait cursor and a small box with 取消,
// which cancels the waiting statement; the save then fails with db::kCancelledCode and writes nothing.
// The events of the application go on meanwhile; the box keeps the user's input from the windows.  On
// the local file it does nothing: the file's engine waits as it always has.
class ServerWait {
public:
    ServerWait(QWidget *window, db::Connection &connection);
    ~ServerWait();
    ServerWait(const ServerWait &) = delete;
    ServerWait &operator=(const ServerWait &) = delete;

    // How long a statement waits before the box shows.
    static constexpr int kQuietMs = 300;
    static QString waitingText() { return QStringLiteral("正在等待其他工作站完成保存……"); }
    // What a form says when its save or deletion was cancelled so.
    static QString saveCancelled() { return QStringLiteral("保存已取消，未保存任何内容"); }
    static QString deleteCancelled() { return QStringLiteral("删除已取消，未删除任何内容"); }

private:
    bool waited(qint64 ms);

    db::Connection *m_connection = nullptr;
    QPointer<QWidget> m_window;
    std::unique_ptr<QDialog> m_box;
    bool m_cancelled = false;
};

} // namespace ui
