#include "db/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace db {

QString Settings::defaultPassword()
{
    // The key every copy of the study's database has always had; a site may set its own in qsd.ini.
    return QStringLiteral("wexlorup");
}

namespace {

// Splits the arguments after the program name into the database option's value and the rest.
template <typename OnDatabase, typename OnOther>
void forEachArgument(const QStringList &arguments, OnDatabase onDatabase, OnOther onOther)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == u"--database") {
            if (i + 1 < arguments.size())
                onDatabase(arguments[i + 1]);
            ++i;
        } else if (a.startsWith(u"--database=")) {
            onDatabase(a.mid(qsizetype(sizeof "--database=") - 1));
        } else {
            onOther(a);
        }
    }
}

} // namespace

QStringList Settings::otherArguments(const QStringList &arguments)
{
    QStringList rest;
    forEachArgument(
        arguments, [](const QString &) {}, [&](const QString &a) { rest << a; });
    return rest;
}

Settings Settings::load(const QStringList &arguments)
{
    Settings s;
    s.databaseFile = defaultFile();
    s.password = defaultPassword();
    const QString ini = QDir::current().filePath(QStringLiteral("qsd.ini"));
    if (QFileInfo::exists(ini)) {
        QSettings file(ini, QSettings::IniFormat);
        s.databaseFile = file.value(QStringLiteral("database/file"), s.databaseFile).toString();
        s.password = file.value(QStringLiteral("database/password"), s.password).toString();
        s.backupFolder = file.value(QStringLiteral("backup/folder"), s.backupFolder).toString();
        s.backupKeep = std::max(1, file.value(QStringLiteral("backup/keep"), s.backupKeep).toInt());
    }
    forEachArgument(
        arguments, [&](const QString &file) { s.databaseFile = file; }, [](const QString &) {});
    if (qEnvironmentVariableIsSet("QSD_DB_PASSWORD"))
        s.password = qEnvironmentVariable("QSD_DB_PASSWORD");
    return s;
}

} // namespace db
