// copy: every table from a database file onto a server, or back.
#include "Command.h"

#include "db/Connection.h"
#include "db/Schema.h"
#include "db/Settings.h"
#include "maintenance/DatabaseCopy.h"

#include <QFile>
#include <QFileInfo>

namespace admin {

namespace {

// A server is named by a libpq connection string (key=value …) or URI; anything else is a file.
bool namesServer(const QString &place)
{
    return place.startsWith(u"postgres://") || place.startsWith(u"postgresql://") || place.contains(u'=');
}

// The file side takes the file's key as the other commands do; the server side libpq's own password
// (PGPASSWORD, the password file, or the string's).
void openPlace(db::Connection &connection, const QString &place, const db::Settings &settings, bool create)
{
    if (namesServer(place)) {
        connection.openServer(place, {});
        return;
    }
    QString key = settings.password;
    if (!settings.server.isEmpty() || key.isEmpty())
        key = qEnvironmentVariable("QSD_DB_PASSWORD", db::Settings::defaultPassword());
    if (create && !QFileInfo::exists(place)) {
        connection.create(place, key);
        db::schema::create(connection);
        return;
    }
    connection.open(place, key);
}

class CopyCommand : public Command {
public:
    QString name() const override { return u"copy"_qs; }
    QString usage() const override
    {
        return u"  copy --from A --to B [--replace]\n"
               "                                copy every table from a database file to a server or back\n"
               "                                (a server: a libpq connection string or URI)\n"_qs;
    }
    Opens opens() const override { return Opens::Nothing; }

    std::optional<int> takeArguments(QStringList args) override
    {
        m_replace = args.removeAll(u"--replace"_qs) > 0;
        if (args.size() != 4 || args[0] != u"--from" || args[2] != u"--to")
            return admin::usage();
        m_from = args[1];
        m_to = args[3];
        if (namesServer(m_from) == namesServer(m_to))
            return fail(
                u"copy 在一个数据库文件和一个数据库服务器之间复制：--from 和 --to 须一个是文件、一个是服务器"_qs);
        return {};
    }

    int run(db::Connection &, const db::Settings &settings) override
    {
        db::Connection source, target;
        openPlace(source, m_from, settings, false);
        const bool newFile = !namesServer(m_to) && !QFileInfo::exists(m_to);
        openPlace(target, m_to, settings, true);
        std::vector<maintenance::CopiedTable> counts;
        try {
            counts = maintenance::copyDatabase(source, target, m_replace);
        } catch (const db::Error &) {
            if (newFile) {
                target.close();
                QFile::remove(m_to); // nothing of a failed copy stays behind
            }
            throw;
        }
        qint64 total = 0;
        for (const maintenance::CopiedTable &c : counts) {
            print(stdout, c.table + u'\t' + QString::number(c.rows));
            total += c.rows;
        }
        print(stdout, u"已复制 %1 个表，共 %2 行"_qs.arg(counts.size()).arg(total));
        return 0;
    }

private:
    bool m_replace = false;
    QString m_from, m_to;
};

} // namespace

std::unique_ptr<Command> copyCommand()
{
    return std::make_unique<CopyCommand>();
}

} // namespace admin
