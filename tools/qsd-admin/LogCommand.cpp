// log: the audit trail.
#include "Command.h"

#include "db/Connection.h"
#include "maintenance/AuditTrail.h"

#include <QDate>

namespace admin {

namespace {

// Prints the audit trail, from a given day on or without a starting date; the filter set by
// takeArguments is passed on as it is by run.
class LogCommand : public Command {
public:
    QString name() const override { return u"log"_qs; }
    QString usage() const override
    {
        return u"  log [--since yyyy-MM-dd]      print the audit trail, newest first\n"_qs;
    }

    std::optional<int> takeArguments(QStringList args) override
    {
        if (args.isEmpty())
            return {};
        if (args.size() != 2 || args[0] != u"--since")
            return admin::usage();
        // fromString gives an invalid date both for another notation and for a day that does not
        // exist, so "2011/03/01" and "2011-02-30" are refused here and do not reach the query as
        // an empty limit.
        m_filter.from = QDate::fromString(args[1], u"yyyy-MM-dd"_qs);
        if (!m_filter.from.isValid())
            return fail(u"日期应写成 yyyy-MM-dd：%1"_qs.arg(args[1]));
        return {};
    }

    int run(db::Connection &connection, const db::Settings &) override
    {
        const db::RowSet rows = maintenance::audit::list(connection, m_filter);
        for (qsizetype r = 0; r < rows.rowCount(); ++r)
            print(stdout, rows.row(r).join(u'\t'));
        return 0;
    }

private:
    maintenance::audit::Filter m_filter;
};

} // namespace

std::unique_ptr<Command> logCommand()
{
    return std::make_unique<LogCommand>();
}

} // namespace admin
