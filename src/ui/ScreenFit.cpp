#include "ui/ScreenFit.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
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

// The least size the window's contents need: its layout's, or for controls placed by hand, their extent.
QSize leastSize(QWidget *window)
{
    if (window->layout())
        return window->minimumSize().expandedTo(window->layout()->totalMinimumSize());
    const QRect placed = window->childrenRect();
    return QSize(placed.right() + 1, placed.bottom() + 1).expandedTo(window->minimumSize());
}

// Moves what a window shows into a scroll area filling it, for a screen smaller than its contents.
// A layout of boxes keeps its items in their order; controls placed by hand keep their places.
bool scrollContents(QWidget *window)
{
    if (window->property("qsdScrolls").toBool() || qobject_cast<QMainWindow *>(window))
        return false;
    auto *top = qobject_cast<QBoxLayout *>(window->layout());
    if (window->layout() && !top)
        return false;
    auto *content = new QWidget;
    content->setObjectName(u"qsd_fit_content"_qs);
    if (top) {
        auto *inner = new QBoxLayout(top->direction(), content);
        inner->setContentsMargins(top->contentsMargins());
        inner->setSpacing(top->spacing());
        while (top->count() > 0) {
            const int stretch = top->stretch(0);
            QLayoutItem *item = top->takeAt(0);
            if (QWidget *w = item->widget()) {
                const Qt::Alignment alignment = item->alignment();
                delete item;
                inner->addWidget(w, stretch, alignment);
            } else if (QLayout *l = item->layout()) {
                inner->addLayout(l, stretch); // its controls follow it into `content`
            } else {
                inner->addItem(item);
                inner->setStretch(inner->count() - 1, stretch);
            }
        }
        top->setContentsMargins(0, 0, 0, 0);
    } else {
        const QSize extent = leastSize(window);
        for (QObject *o : window->children()) {
            auto *w = qobject_cast<QWidget *>(o);
            if (!w || w->isWindow())
                continue;
            const QRect at = w->geometry();
            const bool hidden = w->isHidden();
            w->setParent(content);
            w->setGeometry(at);
            if (!hidden)
                w->show();
        }
        content->setMinimumSize(extent);
        top = new QVBoxLayout(window);
        top->setContentsMargins(0, 0, 0, 0);
    }
    auto *area = new QScrollArea(window);
    area->setObjectName(u"qsd_fit_scroll"_qs);
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus); // Tab goes from field to field; the area follows the focus
    area->setWidgetResizable(true);
    area->setWidget(content);
    top->addWidget(area);
    area->show();
    window->setProperty("qsdScrolls", true);
    top->activate();
    return true;
}

} // namespace

void fitToScreen(QWidget *window)
{
    QScreen *screen = screenOf(window);
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QMargins frame = frameOf(window);
    const QRect room = available.marginsRemoved(frame);
    const QSize least = leastSize(window);
    if (least.width() > room.width() || least.height() > room.height())
        scrollContents(window);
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
