#include "db/Settings.h"

#include <QDir>
#include <QFile>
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

// Splits the arguments after the program name into the database options' values and the rest.
template <typename OnOption, typename OnOther>
void forEachArgument(const QStringList &arguments, OnOption onOption, OnOther onOther)
{
    // Starts at 1 to pass over the program name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        bool taken = false;
        for (const QString &option : {u"--database"_qs, u"--server"_qs}) {
            if (a == option) {
                // The next argument is taken as the value whatever it looks like. An option at the
                // very end has no value: it is dropped without a call.
                if (i + 1 < arguments.size())
                    onOption(option, arguments[i + 1]);
                ++i;
                taken = true;
            } else if (a.startsWith(option + u'=')) {
                // For --database=a.db the option has 10 characters, so the value starts at 11,
                // after the equals sign.
                onOption(option, a.mid(option.size() + 1));
                taken = true;
            }
            if (taken)
                break;
        }
        if (!taken)
            onOther(a);
    }
}

} // namespace

bool Settings::saveEnterMovesOn(bool on, QString *reason)
{
    // Edited line by line: QSettings would rewrite the whole file and drop a site's comments.
    QFile file(QDir::current().filePath(QStringLiteral("qsd.ini")));
    QStringList lines;
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            if (reason)
                *reason = file.errorString();
            return false;
        }
        lines = QString::fromUtf8(file.readAll()).split(u'\n');
        file.close();
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
    }
    const QString entry = QStringLiteral("enter_moves_on=") + (on ? u"yes"_qs : u"no"_qs);
    qsizetype section = -1;
    qsizetype end = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(u'[')) {
            if (section >= 0) {
                end = i;
                break;
            }
            if (line.compare(u"[entry]"_qs, Qt::CaseInsensitive) == 0)
                section = i;
        }
    }
    bool written = false;
    if (section >= 0) {
        for (qsizetype i = section + 1; i < end; ++i)
            if (lines[i].trimmed().section(u'=', 0, 0).trimmed() == u"enter_moves_on") {
                lines[i] = entry;
                written = true;
                break;
            }
        if (!written) {
            // After the section's last setting, before the blank lines that part it from the next.
            qsizetype at = end;
            while (at > section + 1 && lines[at - 1].trimmed().isEmpty())
                --at;
            lines.insert(at, entry);
        }
    } else {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << QStringLiteral("[entry]") << entry;
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)
        || file.write((lines.join(u'\n') + u'\n').toUtf8()) < 0 || !file.flush()) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    return true;
}

QStringList Settings::otherArguments(const QStringList &arguments)
{
    QStringList rest;
    forEachArgument(
        arguments, [](const QString &, const QString &) {}, [&](const QString &a) { rest << a; });
    return rest;
}

Settings Settings::load(const QStringList &arguments)
{
    Settings s;
    s.databaseFile = defaultFile();
    s.password = defaultPassword();
    const QString ini = QDir::current().filePath(QStringLiteral("qsd.ini"));
    bool iniPassword = false;
    if (QFileInfo::exists(ini)) {
        QSettings file(ini, QSettings::IniFormat);
        s.databaseFile = file.value(QStringLiteral("database/file"), s.databaseFile).toString();
        s.server = file.value(QStringLiteral("database/server")).toString().trimmed();
        s.password = file.value(QStringLiteral("database/password"), s.password).toString();
        iniPassword = file.contains(QStringLiteral("database/password"));
        s.insecure =
            file.value(QStringLiteral("database/insecure")).toString().trimmed().compare(u"yes"_qs, Qt::CaseInsensitive)
            == 0;
        s.enterMovesOn = file.value(QStringLiteral("entry/enter_moves_on"))
                             .toString()
                             .trimmed()
                             .compare(u"no"_qs, Qt::CaseInsensitive)
                         != 0;
        s.backupFolder = file.value(QStringLiteral("backup/folder"), s.backupFolder).toString();
        if (file.contains(QStringLiteral("backup/keep"))) {
            // Anything but a positive number is refused where it is used (0), never taken for another.
            bool number = false;
            const int keep = file.value(QStringLiteral("backup/keep")).toString().trimmed().toInt(&number);
            s.backupKeep = number && keep >= 1 ? keep : 0;
        }
        // A list of several is split at its commas by QSettings; one entry comes as a plain text.
        if (file.contains(QStringLiteral("report/crosses")))
            s.reportCrosses = file.value(QStringLiteral("report/crosses")).toStringList();
    }
    bool fileGiven = false;
    bool serverGiven = false;
    forEachArgument(
        arguments,
        [&](const QString &option, const QString &value) {
            if (option == u"--server") {
                s.server = value.trimmed();
                serverGiven = true;
            } else {
                s.databaseFile = value;
                fileGiven = true;
            }
        },
        [](const QString &) {});
    // A file named on the command line is meant, whatever server qsd.ini names.
    if (fileGiven && !serverGiven)
        s.server.clear();
    if (!s.server.isEmpty()) {
        // The file's key is never a server's password; on a server each person logs in with their own.
        s.password.clear();
        if (iniPassword)
            s.notes << QStringLiteral("qsd.ini 的 [database] password= 是数据库文件的密码，使用数据库服务器时不使用："
                                      "服务器上每人以自己的用户名和密码登录（管理工具用 libpq 的密码文件或 "
                                      "PGPASSWORD）。");
    }
    if (qEnvironmentVariableIsSet("QSD_DB_PASSWORD"))
        s.password = qEnvironmentVariable("QSD_DB_PASSWORD");
    return s;
}

} // namespace db
