#include "ui/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace ui {

namespace {

QScreen *screenOf(QWidget *window)
{
    if (QWidget *parent = window->parentWidget(); parent && parent->window()->isVisible())
        return parent->window()->screen();
    if (QScreen *s = QGuiApplication::screenAt(window->frameGeometry().center()))
        return s;
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

// Until the window manager has framed the window, its frame is a guess: a title bar and thin borders.
QMargins frameOf(QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    const QMargins known = handle ? handle->frameMargins() : QMargins();
    if (!known.isNull() || (window->windowFlags() & Qt::FramelessWindowHint))
        return known;
    return QMargins(4, 30, 4, 4);
}

class Fitter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            const Qt::WindowType type = w->windowType();
            if (w->isWindow() && (type == Qt::Window || type == Qt::Dialog))
                fitToScreen(w);
        }
        return false;
    }
};

} // namespace

void fitToScreen(QWidget *window)
{
    QScreen *screen = screenOf(window);
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QMargins frame = frameOf(window);
    const QRect room = available.marginsRemoved(frame);
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        // Without a window manager nobody else maximises it.
        window->setGeometry(window->isFullScreen() ? screen->geometry() : room);
        return;
    }
    const QSize size = window->size().boundedTo(room.size()).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
    const QSize outer = window->size().grownBy(frame);
    QPoint at = window->pos(); // the frame's corner
    at.setX(std::max(available.left(), std::min(at.x(), available.right() + 1 - outer.width())));
    at.setY(std::max(available.top(), std::min(at.y(), available.bottom() + 1 - outer.height())));
    if (at != window->pos())
        window->move(at);
}

void fitWindowsAsShown()
{
    static QPointer<Fitter> installed;
    if (installed || !qApp)
        return;
    installed = new Fitter(qApp);
    qApp->installEventFilter(installed);
}

} // namespace ui
