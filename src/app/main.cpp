/*
 * Starts the application, builds its session and runs the event loop until the login window
 * closes.
 */
#include "Application.h"
#include "Startup.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"

int main(int argc, char *argv[])
{
    QsdApplication app(argc, argv);
    app.setApplicationName(ui::applicationTitle());
    app.setQuitOnLastWindowClosed(false); // the application ends with the login window, not before
    ui::applyApplicationFont();

    // Declared after app, so the windows are destroyed before QsdApplication is.
    Session session = startSession(db::Settings::load(app.arguments()));
    QObject::connect(session.login.get(), &LoginWindow::applicationEnds, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    return app.exec();
}
