#pragma once

#include <QFont>

namespace ui {

// 宋体 where it exists, else the CJK fonts a Debian desktop has.
QFont songti(int pixelSize = 13);
// Makes 宋体 with its fallbacks the application's font.
void applyApplicationFont();

} // namespace ui
