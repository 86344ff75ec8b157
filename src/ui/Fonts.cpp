/*
 * Builds a font from an ordered family list, SimSun first and CJK fallbacks after it, and sets its
 * 13-pixel form application-wide.
 */
#include "ui/Fonts.h"

#include <QApplication>

namespace ui {

QFont songti(int pixelSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(pixelSize);
    return font;
}

void applyApplicationFont()
{
    QApplication::setFont(songti(13));
}

} // namespace ui
