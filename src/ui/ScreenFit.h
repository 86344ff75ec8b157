#pragma once

class QWidget;

namespace ui {

// Shrinks and moves a window so that its frame lies inside the available area of its screen (a
// maximised one fills that area).  A window whose layout cannot shrink that far must scroll.
void fitToScreen(QWidget *window);

// From now on every window of the application is fitted as it is shown, whatever size it asked for.
void fitWindowsAsShown();

} // namespace ui
