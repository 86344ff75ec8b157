#pragma once

#include <QString>

#include <functional>

namespace ui {

// The middle panel of the main window's status bar, open to every window for a hint.
void setStatusHint(const QString &text);
QString statusHint();
// The main window registers where hints go; empty to detach.
void setStatusHintSink(std::function<void(const QString &)> sink);

} // namespace ui
