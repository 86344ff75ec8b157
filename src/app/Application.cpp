/*
 * Wraps each event delivery in a try block; an exception caught there goes to the error box and
 * the event is reported as not handled.
 */
#include "Application.h"

#include "ui/Dialogs.h"

#include <exception>

QsdApplication::QsdApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool QsdApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        ui::engineError(nullptr, QString::fromUtf8(e.what()));
    } catch (...) {
        ui::engineError(nullptr, QStringLiteral("未知错误"));
    }
    return false;
}
