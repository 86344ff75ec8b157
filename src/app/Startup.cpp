#include "Startup.h"

#include "Pictures.h"
#include "ui/Dialogs.h"
#include "ui/KeyboardEntry.h"
#include "ui/ScreenFit.h"

#include <QApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace {

// The kinds of the file dialog's list, which Qt's Chinese catalogue of this version lacks.
class FileKindTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        static const QHash<QByteArray, QString> texts{{"Folder", u"文件夹"_qs},   {"File", u"文件"_qs},
                                                      {"%1 File", u"%1 文件"_qs}, {"Drive", u"驱动器"_qs},
                                                      {"Alias", u"替身"_qs},      {"Shortcut", u"快捷方式"_qs}};
        return texts.value(QByteArray(source));
    }
    bool isEmpty() const override { return false; }
};

} // namespace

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
    QCoreApplication::installTranslator(new FileKindTexts(qApp));
    // Month and day names of the calendar pop-ups and the file dialog's dates.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
    QApplication::setWindowIcon(applicationIcon());
    ui::fitWindowsAsShown();
}

Session startSession(const db::Settings &settings)
{
    prepareApplication();
    ui::setEnterMovesOn(settings.enterMovesOn);
    Session s;
    s.dataModule = std::make_unique<DataModule>(settings);
    if (!s.dataModule->openError().isEmpty())
        ui::engineError(nullptr, s.dataModule->openError());
    s.login = std::make_unique<LoginWindow>(s.dataModule->connection());
    s.login->show();
    return s;
}
