#pragma once

#include <QIcon>
#include <QPixmap>
#include <QWidget>

// The login window's pictures, drawn rather than stored, so they stay sharp at any scale.
QPixmap loginBanner(const QSize &size);
QPixmap loginBackground(const QSize &size);
// The application's icon: a questionnaire on a clipboard, ticked, in the study's blues.
QPixmap applicationIconPixmap(int size);
QIcon applicationIcon();

// Text with an outline and a soft shadow, for the login window's titles.
class DecoratedLabel : public QWidget {
public:
    DecoratedLabel(const QString &text, int pixelSize, const QColor &fill, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QFont m_font;
    QColor m_fill;
};
