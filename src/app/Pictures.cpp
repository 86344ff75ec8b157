#include "Pictures.h"

#include "ui/Fonts.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

QPixmap loginBanner(const QSize &size)
{
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, QColor(0x0b, 0x3d, 0x91));
    sky.setColorAt(1, QColor(0x3f, 0x8e, 0xd8));
    p.fillRect(pixmap.rect(), sky);
    // A few light arcs: the sweep of a caduceus ribbon, kept abstract.
    p.setPen(QPen(QColor(255, 255, 255, 60), 2));
    for (int i = 0; i < 5; ++i) {
        const int r = 60 + i * 38;
        p.drawEllipse(QPoint(size.width() - 40, size.height() + 20), r, r);
    }
    // A red cross badge on the left.
    const int s = size.height() * 2 / 5;
    const QRect badge(18, (size.height() - s) / 2, s, s);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(badge);
    p.setBrush(QColor(0xc8, 0x1e, 0x1e));
    const int t = s / 5;
    p.drawRect(badge.center().x() - t / 2, badge.top() + t, t, s - 2 * t);
    p.drawRect(badge.left() + t, badge.center().y() - t / 2, s - 2 * t, t);
    return pixmap;
}

QPixmap loginBackground(const QSize &size)
{
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, QColor(0xf3, 0xf8, 0xfe));
    g.setColorAt(1, QColor(0xd6, 0xe6, 0xf7));
    p.fillRect(pixmap.rect(), g);
    QRadialGradient glow(size.width() * 0.8, size.height() * 0.2, size.width() * 0.6);
    glow.setColorAt(0, QColor(255, 255, 255, 160));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(pixmap.rect(), glow);
    return pixmap;
}

DecoratedLabel::DecoratedLabel(const QString &text, int pixelSize, const QColor &fill, QWidget *parent)
    : QWidget(parent), m_text(text), m_font(ui::songti(pixelSize)), m_fill(fill)
{
    m_font.setBold(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize DecoratedLabel::sizeHint() const
{
    const QFontMetrics fm(m_font);
    return {fm.horizontalAdvance(m_text) + 8, fm.height() + 6};
}

void DecoratedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm(m_font);
    QPainterPath path;
    path.addText(2, fm.ascent() + 2, m_font, m_text);
    p.translate(2, 2);
    p.fillPath(path, QColor(0, 0, 0, 70)); // shadow
    p.translate(-2, -2);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path); // outline
    p.fillPath(path, m_fill);
}
