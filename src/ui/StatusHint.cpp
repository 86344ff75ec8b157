/*
 * Keeps the latest hint and passes each new one to the registered sink; registering does not
 * replay it.
 */
#include "ui/StatusHint.h"

namespace ui {

namespace {
QString g_hint;
std::function<void(const QString &)> g_sink;
} // namespace

void setStatusHint(const QString &text)
{
    g_hint = text;
    if (g_sink)
        g_sink(text);
}

QString statusHint()
{
    return g_hint;
}

void setStatusHintSink(std::function<void(const QString &)> sink)
{
    g_sink = std::move(sink);
}

} // namespace ui
