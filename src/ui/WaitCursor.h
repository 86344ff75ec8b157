#pragma once

#include <QApplication>

namespace ui {

// The wait cursor for as long as a window works; a scope of its own, so that it is gone again before
// any message box the work ends with.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace ui
