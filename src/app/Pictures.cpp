/*
 * Paints the login pictures, the application icon and the outlined title text with QPainter. The
 * banner and the background take their measures from the requested size, while the icon is drawn
 * on a fixed grid that is scaled. Paint order matters throughout, since later shapes cover earlier
 * ones.
 */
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
    // Circles of radius 60, 98, 136, 174 and 212 around a point 20 pixels below the bottom edge
    // and 40 in from the right; the pixmap clips them to arcs.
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
    // The cross follows from the badge size: a banner 100 high gives a badge of 40, bars 8 thick
    // and 40 - 2 * 8 = 24 long, which leaves 8 pixels clear at each end.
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
    // The white glow fades to full transparency at its rim, so it leaves no visible edge on the
    // gradient beneath.
    QRadialGradient glow(size.width() * 0.8, size.height() * 0.2, size.width() * 0.6);
    glow.setColorAt(0, QColor(255, 255, 255, 160));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(pixmap.rect(), glow);
    return pixmap;
}

QPixmap applicationIconPixmap(int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap's content is undefined; without this fill the area around the board would not
    // be transparent.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The divisor is a floating-point number because an integer division would give 0 for the
    // sizes below 64.
    p.scale(size / 64.0, size / 64.0); // drawn on a 64 × 64 grid
    const QColor navy(0x0b, 0x3d, 0x91), sky(0x3f, 0x8e, 0xd8), pale(0xa6, 0xca, 0xf0);

    // The board, the sheet on it and the clip at its top.
    p.setPen(Qt::NoPen);
    p.setBrush(navy);
    p.drawRoundedRect(QRectF(8, 6, 48, 56), 6, 6);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(13, 13, 38, 44), 2.5, 2.5);
    p.setBrush(pale);
    p.drawRoundedRect(QRectF(22, 2, 20, 11), 3.5, 3.5);
    p.setBrush(navy);
    p.drawEllipse(QPointF(32, 6.5), 2.2, 2.2);

    // Three questions, each with its answer box; the first answered.
    for (int i = 0; i < 3; ++i) {
        // Rows at y = 22, 33 and 44; the last answer line ends at 38 instead of 45.
        const qreal y = 22 + i * 11;
        p.setPen(QPen(sky, 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(18, y - 3, 6.5, 6.5));
        p.setPen(QPen(pale, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(29, y + 0.25), QPointF(i == 2 ? 38 : 45, y + 0.25));
    }
    QPainterPath tick;
    tick.moveTo(17.5, 20.5);
    tick.lineTo(21, 24.5);
    tick.lineTo(27.5, 15.5);
    // Green, never red: a red mark on white reads as the protected red-cross emblem.
    p.setPen(QPen(QColor(0x1e, 0x8c, 0x3c), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tick);
    return pixmap;
}

QIcon applicationIcon()
{
    QIcon icon;
    // Each size is painted anew from the shapes, not scaled from another bitmap, so the small ones
    // keep clean edges.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(applicationIconPixmap(size));
    return icon;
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
    // The extra 8 and 6 pixels hold the 2-pixel text offset, the shadow and the outline that
    // paintEvent adds around the glyphs.
    return {fm.horizontalAdvance(m_text) + 8, fm.height() + 6};
}

// Draws shadow, outline and fill in that order. The 3-pixel outline is centred on the glyph's
// edge, so the fill drawn last covers its inner half and the letters keep their weight.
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
