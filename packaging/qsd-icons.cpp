// Build-time tool: writes the application's icon, as the program itself draws it, into a hicolor
// icon tree (DIR/NxN/apps/qsd.png), so the desktop menu shows the same picture as the windows.
#include "Pictures.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // It draws only; it must run on a build machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: qsd-icons DIR\n");
        return 2;
    }
    const QDir root(args.at(1));
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString dir = root.filePath(u"%1x%1/apps"_qs.arg(size));
        const QString file = dir + u"/qsd.png"_qs;
        if (!QDir().mkpath(dir) || !applicationIconPixmap(size).save(file, "PNG")) {
            std::fprintf(stderr, "qsd-icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
