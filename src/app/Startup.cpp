#include "Startup.h"

#include "Pictures.h"
#include "ui/Dialogs.h"
#include "ui/ScreenFit.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

void prepareApplication()
{
    static QPointer<QTranslator> installed;
    if (installed)
        return;
    // Without the catalogue (Qt's translations not installed) the standard texts stay in English.
    auto *qtTexts = new QTranslator(qApp);
    if (qtTexts->load(u"qtbase_zh_CN"_qs, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);
    installed = qtTexts;
    // Month and day names of the calendar pop-ups and the file dialog's dates.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
    QApplication::setWindowIcon(applicationIcon());
    ui::fitWindowsAsShown();
}

Session startSession(const db::Settings &settings)
{
    prepareApplication();
    Session s;
    s.dataModule = std::make_unique<DataModule>(settings);
    if (!s.dataModule->openError().isEmpty())
        ui::engineError(nullptr, s.dataModule->openError());
    s.login = std::make_unique<LoginWindow>(s.dataModule->connection());
    s.login->show();
    return s;
}
